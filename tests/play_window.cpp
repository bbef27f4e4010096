// The game's window on our layer for the soak and the fuzzer: messages in, pixels back.
#include "play_window.h"

#include <winlayer.h>
#include <winlayer_test.h>

#include <cstddef>
#include <cstdlib>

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

  play->expected_.assign(static_cast<size_t>(GameAreaWidth) * GameAreaHeight, 0);
  play->expectedDc_ =
      WinLayerCreateDC({play->expected_.data(), GameAreaWidth, GameAreaHeight, GameAreaWidth});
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

std::string PlayWindow::CheckScreen() {
  checker_.figures().screenChecks++;
  WinLayerTestReadPixelsInto(window_, shown_);
  if (shown_.width == 0) return "the window's pixels cannot be read";
  // A fresh PaintAll draws the same picture from the same fields (the record up to the speed:
  // board, pieces, position, score and speed), so it is drawn again only when they changed.
  std::string drawn(reinterpret_cast<const char *>(&game), offsetof(GameState, dropInterval));
  for (int cell : checker_.WhiteHoles()) drawn += std::to_string(cell) + ",";
  if (drawn != expectedFrom_) {
    checker_.DrawExpected(expectedDc_);
    expectedFrom_ = drawn;
  }
  return CompareGameArea(shown_.pixels.data(), shown_.width, shown_.height, shown_.width,
                         expected_.data(), GameAreaWidth);
}
