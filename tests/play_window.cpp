// The game's window on our layer for the soak and the fuzzer: messages in, pixels back.
#include "play_window.h"

#include <winlayer.h>
#include <winlayer_test.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "draw/draw.h"
#include "game/game.h"
#include "shell/shell.h"

namespace {

// Stands for the module: only its address matters.
char moduleTag;
// More than the layer ever hands out at once; GetDC gives null when it has none left.
constexpr int MaxContextsAsked = 16;
// lParam of an arrow key press as Windows makes it: repeat count 1, extended key.
constexpr LPARAM ArrowKeyDown = 1 | (1 << 24);

}  // namespace

PlayWindow *PlayWindow::Open() {
  static PlayWindow *opened = nullptr;
  static bool tried = false;
  if (tried) return opened;
  tried = true;

  // The layer refuses the offscreen driver unless it is asked for, as here.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  WinLayerTestRecordMessageBoxes(true);
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&moduleTag);
  RegisterMainClass(instance);
  if (CreateMainWindow(instance, SW_SHOWDEFAULT) == 0) return nullptr;

  auto *play = new PlayWindow;
  play->window_ = FindWindowA(MainClassName, MainWindowTitle);
  if (play->window_ == nullptr) {
    delete play;
    return nullptr;
  }
  for (int i = 0; i < MaxContextsAsked; i++) {
    HDC dc = GetDC(play->window_);
    if (dc == nullptr) break;
    play->contexts_.push_back(dc);
  }
  play->GiveBackContexts();

  const size_t pixels = static_cast<size_t>(GameAreaWidth) * GameAreaHeight;
  play->expected_.assign(pixels, 0);
  play->expectedDc_ =
      WinLayerCreateDC({play->expected_.data(), GameAreaWidth, GameAreaHeight, GameAreaWidth});
  play->fresh_.assign(pixels, 0);
  play->freshDc_ =
      WinLayerCreateDC({play->fresh_.data(), GameAreaWidth, GameAreaHeight, GameAreaWidth});
  opened = play;
  return opened;
}

void PlayWindow::GiveBackContexts() {
  // ReleaseDC gives back a held context and refuses any other.
  for (HDC dc : contexts_) ReleaseDC(window_, dc);
}

void PlayWindow::NewRun(uint32_t seed) {
  GiveBackContexts();
  game = ProcessStartState;
  SeedRandom(1);
  NewGame();
  SeedRandom(seed);
  gameOver_ = false;
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  checker_.StartGame();
  expectedKept_ = false;
  checksInRun_ = 0;
}

std::string PlayWindow::Dispatch(PlayEvent event, UINT message, WPARAM wParam, LPARAM lParam) {
  checker_.Before(event, event == PlayEvent::Key ? wParam : 0);
  const MSG msg = {window_, message, wParam, lParam, 0, {0, 0}};
  bool ended = false;
  std::string broken;
  try {
    DispatchMessageA(&msg);
  } catch (const RunEnded &end) {
    ended = true;
    if (end.code != 0) broken = "game over ended the run with code " + std::to_string(end.code);
  }
  gameOver_ = ended;
  broken += checker_.After(ended);
  if (ended) GiveBackContexts();
  return broken;
}

std::string PlayWindow::Tick(WPARAM timerId) {
  return Dispatch(PlayEvent::Tick, WM_TIMER, timerId, 0);
}

std::string PlayWindow::KeyDown(WPARAM key) {
  return Dispatch(PlayEvent::Key, WM_KEYDOWN, key, ArrowKeyDown);
}

std::string PlayWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(PlayEvent::Other, message, wParam, lParam);
}

std::string PlayWindow::Repaint() {
  checker_.Before(PlayEvent::Repaint);
  // Showing the window makes all of it invalid; UpdateWindow then sends WM_PAINT at once.
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  return checker_.After();
}

namespace {

bool IsEmpty(const RECT &box) { return box.left >= box.right || box.top >= box.bottom; }

void Extend(RECT &box, const RECT &more) {
  if (IsEmpty(box)) {
    box = more;
    return;
  }
  box = {std::min(box.left, more.left), std::min(box.top, more.top),
         std::max(box.right, more.right), std::max(box.bottom, more.bottom)};
}

// The pixels of cell (column, row) of the 25-pixel grid, the preview's cells as the board's.
RECT CellBox(int column, int row) {
  return {CellPitch * column + 1, CellPitch * row + 1, CellPitch * (column + 1),
          CellPitch * (row + 1)};
}

}  // namespace

std::string PlayWindow::CheckScreen() {
  checker_.figures().screenChecks++;
  const WinLayerFramebuffer shown = WinLayerTestViewPixels(window_);
  if (shown.pixels == nullptr) return "the window's pixels cannot be read";
  const RECT presented = WinLayerTestTakePresented(window_);
  const RECT whole = {0, 0, GameAreaWidth, GameAreaHeight};
  bool filled[BoardCells];
  checker_.ExpectedCells(checker_.WhiteHoles(), filled);
  const bool first = !expectedKept_ || shown.pixels != lookedAt_.pixels ||
                     shown.width != lookedAt_.width || shown.height != lookedAt_.height ||
                     shown.stride != lookedAt_.stride;
  RECT compared[3] = {whole, {0, 0, 0, 0}, presented};
  if (first) {
    checker_.DrawExpected(expectedDc_);
  } else {
    // Drawn again where the record changed: the cells of the board and the preview that changed,
    // and the right-hand frame, as a fresh PaintAll draws it, when the score or the speed did.
    RECT &cells = compared[0];
    cells = {0, 0, 0, 0};
    for (int cell = 0; cell < BoardCells; cell++) {
      if (filled[cell] == keptCells_[cell]) continue;
      const int column = cell % BoardColumns;
      const int row = cell / BoardColumns;
      DrawCell(expectedDc_, column, row, filled[cell] ? CellFilled : CellEmpty);
      Extend(cells, CellBox(column, row));
    }
    for (int i = 0; i < BoxCells; i++) {
      const bool now = game.next[i] == '1';
      if (now == (expectedFrom_.next[i] == '1')) continue;
      const int column = PreviewColumn + i % BoxSize;
      const int row = PreviewRow + i / BoxSize;
      DrawCell(expectedDc_, column, row, now ? CellFilled : CellEmpty);
      Extend(cells, CellBox(column, row));
    }
    if (game.score != expectedFrom_.score || game.speed != expectedFrom_.speed) {
      compared[1] = {BoardColumns * CellPitch + 1, 0, GameAreaWidth, GameAreaHeight};
      WinLayerSetClip(expectedDc_, compared[1]);
      checker_.DrawExpected(expectedDc_);
      WinLayerClearClip(expectedDc_);
    }
  }
  expectedKept_ = true;
  expectedFrom_ = game;
  std::memcpy(keptCells_, filled, sizeof keptCells_);
  lookedAt_ = shown;
  if (!first && checksInRun_ % FullLookEvery == 0) {
    // The picture kept up to date against a fresh one, and then every pixel of the window.
    checker_.DrawExpected(freshDc_);
    const std::string kept = CompareGameArea(expected_.data(), GameAreaWidth, GameAreaHeight,
                                             GameAreaWidth, fresh_.data(), GameAreaWidth);
    if (!kept.empty()) return "the checks' own picture, kept up to date: " + kept;
    compared[0] = whole;
  }
  checksInRun_++;
  for (int i = 0; i < 3; i++) {
    const RECT &box = compared[i];
    if (IsEmpty(box)) continue;
    // A box that lies within another one is compared with that one.
    bool within = false;
    for (int j = 0; j < 3; j++) {
      const RECT &other = compared[j];
      within |= j != i && !IsEmpty(other) && other.left <= box.left && other.top <= box.top &&
                other.right >= box.right && other.bottom >= box.bottom &&
                (j < i || other.left != box.left || other.top != box.top ||
                 other.right != box.right || other.bottom != box.bottom);
    }
    if (within) continue;
    std::string differs = CompareGameArea(shown.pixels, shown.width, shown.height, shown.stride,
                                          expected_.data(), GameAreaWidth, box);
    if (!differs.empty()) return differs;
  }
  return "";
}
