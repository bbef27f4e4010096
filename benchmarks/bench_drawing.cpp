// The drawing and the ticks on the layer's software framebuffer, against one plain fill of it.
//
// The floor is the least any picture of the game area costs: every pixel of 452 x 502 written
// once, in one loop. The game's figures run the real rules and drawing on a real drawing
// context over such a framebuffer; no window and no display are involved. At 2x (a desktop at
// 200 %) each present also copies its box into the window at 2 x 2 screen pixels a game pixel:
// that copy is measured against one plain fill of the 904 x 1004 screen area.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_positions.h"
#include "draw/draw.h"
#include "game/game.h"
#include "ratio_table.h"
#include "winlayer.h"
#include "winlayer/scale.h"

namespace {

constexpr size_t AreaPixels = static_cast<size_t>(GameAreaWidth) * GameAreaHeight;

// The game area's pixels and a drawing context over them, as the layer gives to a handler.
class Canvas {
 public:
  Canvas() : pixels_(AreaPixels, 0) {
    dc_ = WinLayerCreateDC({pixels_.data(), GameAreaWidth, GameAreaHeight, GameAreaWidth});
  }
  ~Canvas() { WinLayerDeleteDC(dc_); }
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;
  HDC dc() const { return dc_; }
  uint32_t *pixels() { return pixels_.data(); }

 private:
  std::vector<uint32_t> pixels_;
  HDC dc_;
};

// A fresh game, painted once, as the window shows it after its first paint.
void StartGame(Canvas &canvas) {
  game = ProcessStartState;
  SeedRandom(1);
  NewGame();
  game.firstTickDone = 1;
  PaintAll(canvas.dc());
  WinLayerTakeDamage(canvas.dc());
}

void BM_PlainFill(benchmark::State &state) {
  Canvas canvas;
  for (auto _ : state) {
    std::fill_n(canvas.pixels(), AreaPixels, FillColour);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFill);

void BM_PaintAll(benchmark::State &state) {
  Canvas canvas;
  StartGame(canvas);
  for (auto _ : state) {
    PaintAll(canvas.dc());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintAll);

// Where PaintAll's time goes: its frames, its 200 cells, its texts.
void BM_DrawFrame(benchmark::State &state) {
  Canvas canvas;
  for (auto _ : state) {
    DrawFrame(canvas.dc());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawFrame);

void BM_DrawAllRows(benchmark::State &state) {
  Canvas canvas;
  StartGame(canvas);
  for (auto _ : state) {
    DrawRows(canvas.dc(), 0, BoardRows - 1, game.board);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawAllRows);

void BM_ShowTexts(benchmark::State &state) {
  Canvas canvas;
  for (auto _ : state) {
    ShowScore(canvas.dc(), game.score, game.score);
    ShowSpeed(canvas.dc(), game.speed);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShowTexts);

void BM_TickWithoutStep(benchmark::State &state) {
  Canvas canvas;
  StartGame(canvas);
  for (auto _ : state) {
    game.dropCountdown = CountdownFarFromStep;
    GameTick(nullptr, canvas.dc());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TickWithoutStep);

// Each iteration puts the record back (a copy of some 250 bytes) and makes the same step.
void BM_TickFallStep(benchmark::State &state) {
  Canvas canvas;
  StartGame(canvas);
  const GameState before = FallStepState(game);
  for (auto _ : state) {
    game = before;
    GameTick(nullptr, canvas.dc());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TickFallStep);

void BM_TickLandingThreeRows(benchmark::State &state) {
  Canvas canvas;
  StartGame(canvas);
  game = ThreeRowLandingState(game);
  PaintAll(canvas.dc());
  const GameState before = game;
  for (auto _ : state) {
    game = before;
    GameTick(nullptr, canvas.dc());
    benchmark::ClobberMemory();
  }
  if (game.score != before.score + 7) state.SkipWithError("the landing did not clear three rows");
}
BENCHMARK(BM_TickLandingThreeRows);

// ---- At 2x ----

constexpr int Scale = 2;
constexpr int ScreenWidth = GameAreaWidth * Scale;
constexpr int ScreenHeight = GameAreaHeight * Scale;
constexpr size_t ScreenPixels = static_cast<size_t>(ScreenWidth) * ScreenHeight;

void BM_PlainFill2x(benchmark::State &state) {
  std::vector<uint32_t> screen(ScreenPixels, 0);
  for (auto _ : state) {
    std::fill(screen.begin(), screen.end(), FillColour);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFill2x);

// The copy of a present's box at 2x: the whole area (a paint or a landing), or the box that a
// fall step damages (the tick's own damage box, taken from the drawing).
void CopyAt2x(benchmark::State &state, bool wholeArea) {
  Canvas canvas;
  StartGame(canvas);
  RECT box = {0, 0, GameAreaWidth, GameAreaHeight};
  if (!wholeArea) {
    game = FallStepState(game);
    GameTick(nullptr, canvas.dc());
    box = WinLayerTakeDamage(canvas.dc());
  }
  const WinLayerFramebuffer from = {canvas.pixels(), GameAreaWidth, GameAreaHeight, GameAreaWidth};
  std::vector<uint32_t> screen(ScreenPixels, 0);
  for (auto _ : state) {
    winlayer::ScaleBox(from, box, Scale, screen.data(), ScreenWidth, ScreenWidth, ScreenHeight);
    benchmark::ClobberMemory();
  }
  state.counters["box_pixels"] =
      static_cast<double>((box.right - box.left) * (box.bottom - box.top));
}

void BM_CopyWholeAreaAt2x(benchmark::State &state) { CopyAt2x(state, true); }
BENCHMARK(BM_CopyWholeAreaAt2x);

void BM_CopyFallStepAt2x(benchmark::State &state) { CopyAt2x(state, false); }
BENCHMARK(BM_CopyFallStepAt2x);

}  // namespace

int main(int argc, char **argv) {
  const std::vector<RatioFigure> figures = {
      {"PaintAll, whole game area", "BM_PaintAll", "BM_PlainFill", 0, 2},
      {"  of which DrawFrame (two rectangles over everything)", "BM_DrawFrame", "BM_PlainFill", 0,
       0},
      {"  of which DrawRows of all 20 rows (200 cells)", "BM_DrawAllRows", "BM_PlainFill", 0, 0},
      {"  of which the three text lines", "BM_ShowTexts", "BM_PlainFill", 0, 0},
      {"tick without a gravity step", "BM_TickWithoutStep", "BM_PlainFill", 0, 0.001},
      {"tick with a fall step", "BM_TickFallStep", "BM_PlainFill", 0, 0},
      {"tick with a landing that clears three rows", "BM_TickLandingThreeRows", "BM_PlainFill", 0,
       0},
      {"2x: the whole area copied at 2 x 2, against a fill of 904 x 1004", "BM_CopyWholeAreaAt2x",
       "BM_PlainFill2x", 0, 0},
      {"2x: a fall step's box copied at 2 x 2, against the same fill", "BM_CopyFallStepAt2x",
       "BM_PlainFill2x", 0, 0},
  };
  return RunWithRatioTable(argc, argv, figures);
}
