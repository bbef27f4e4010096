// The drawing of the game's handlers reaching the X server, and a key press to its picture.
//
// Needs a display (benchmarks/run starts an Xvfb). The game runs in this process on its real
// window, through the shell's own window procedure and the layer; its timer is stopped once the
// first tick has painted, so that every handler here runs because the benchmark asks for it.
// The floor of the presents is a bare SDL2 window of the game area, beside the game's, showing
// its whole surface, or the very rectangles that the game's handler presented (recorded through
// --wrap=SDL_UpdateWindowSurfaceRects). The floor of the key press is one tick of the game's
// timer, 10 ms. On a desktop at 200 % (benchmarks/run gives it one) the game's window is at 2x;
// the bare window is then of the same screen size, and the rectangles the same doubled ones.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_positions.h"
#include "draw/draw.h"
#include "game/game.h"
#include "ratio_table.h"
#include "sdllayer_test.h"
#include "shell/shell.h"
#include "winlayer_test.h"

namespace {

constexpr int ScreenGap = 10;  // pixels between the game's window and the bare one
// Ticks of this timer only end a wait for a key that never came; they are never dispatched.
constexpr UINT_PTR WatchdogTimerId = 99;
constexpr UINT WatchdogMs = 2000;
constexpr double TickNs = GameTimerPeriod * 1e6;
// Where the falling piece stands for a plain fall step: in open space, half way down.

HWND gameWindow = nullptr;
SDL_Window *bareWindow = nullptr;
Display *keyboard = nullptr;  // our own connection to the X server, for XTest's key events
KeyCode leftKey = 0;
KeyCode rightKey = 0;
int scale = 1;  // the game window's screen pixels per game pixel

// The rectangles of the game window's last present, in screen pixels, while recording is on.
bool recording = false;
std::vector<SDL_Rect> recorded;
// Those of one fall step and of one landing of three rows, presented again on the bare window.
std::vector<SDL_Rect> fallStepRects;
std::vector<SDL_Rect> landingRects;

}  // namespace

extern "C" {
int __real_SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int count);
int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int count) {
  if (recording && window != bareWindow) recorded.assign(rects, rects + count);
  return __real_SDL_UpdateWindowSurfaceRects(window, rects, count);
}
}

namespace {

// Fetches and dispatches the game's messages until one of the given kind has been dispatched.
// Timer messages are never dispatched: only the watchdog's can come, and it means "too late".
bool DispatchUntil(UINT wanted) {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    if (message.message == WM_TIMER) return false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    if (message.message == wanted) return true;
  }
  return false;
}

// Opens the game as WinMain does, lets its first paint and first tick happen, stops its timer,
// and opens the bare window beside it. False when there is no display.
bool OpenWindows() {
  static char moduleTag;
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&moduleTag);
  RegisterMainClass(instance);
  if (CreateMainWindow(instance, SW_SHOWDEFAULT) == 0) return false;
  gameWindow = FindWindowA(MainClassName, nullptr);
  if (gameWindow == nullptr) return false;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    DispatchMessageA(&message);
    if (message.message == WM_TIMER) break;  // the first tick has repainted everything
  }
  KillTimer(gameWindow, GameTimerId);

  keyboard = XOpenDisplay(nullptr);
  if (keyboard == nullptr) return false;
  const Window xid = WinLayerTestX11Window(gameWindow);
  Window root;
  int at = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  XGetGeometry(keyboard, xid, &root, &at, &at, &width, &height, &border, &depth);
  scale = std::max(1, static_cast<int>(width) / GameAreaWidth);
  const int areaWidth = GameAreaWidth * scale;
  const int areaHeight = GameAreaHeight * scale;
  Window child;
  int x = 0;
  int y = 0;
  XTranslateCoordinates(keyboard, xid, DefaultRootWindow(keyboard), 0, 0, &x, &y, &child);
  // Side by side, so that neither covers the other and every present is shown in full.
  const int screenWidth = DisplayWidth(keyboard, DefaultScreen(keyboard));
  int bareX = x + areaWidth + ScreenGap;
  if (bareX + areaWidth > screenWidth) bareX = x - areaWidth - ScreenGap;
  bareWindow = SDL_CreateWindow("floor", bareX, y, areaWidth, areaHeight, 0);
  if (bareWindow == nullptr || SDL_GetWindowSurface(bareWindow) == nullptr) return false;

  // What the handlers present, to be presented again on the bare window.
  const GameState start = game;
  recording = true;
  game = FallStepState(start);
  MainWndProc(gameWindow, WM_TIMER, GameTimerId, 0);
  fallStepRects = recorded;
  game = ThreeRowLandingState(start);
  MainWndProc(gameWindow, WM_TIMER, GameTimerId, 0);
  landingRects = recorded;
  recording = false;
  game = start;
  if (fallStepRects.empty() || landingRects.empty()) return false;
  XSetInputFocus(keyboard, xid, RevertToParent, CurrentTime);
  leftKey = XKeysymToKeycode(keyboard, XK_Left);
  rightKey = XKeysymToKeycode(keyboard, XK_Right);
  XSync(keyboard, False);
  return true;
}

// One plain fill of a buffer of the game area: the floor of the in-process figures.
void BM_PlainFill(benchmark::State &state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(GameAreaWidth) * GameAreaHeight);
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), FillColour);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFill)->UseRealTime();

void BM_PresentBareWindow(benchmark::State &state) {
  for (auto _ : state) SDL_UpdateWindowSurface(bareWindow);
}
BENCHMARK(BM_PresentBareWindow)->UseRealTime();

void PresentAgain(benchmark::State &state, const std::vector<SDL_Rect> &rects) {
  for (auto _ : state) {
    __real_SDL_UpdateWindowSurfaceRects(bareWindow, rects.data(), static_cast<int>(rects.size()));
  }
  int pixels = 0;
  for (const SDL_Rect &rect : rects) pixels += rect.w * rect.h;
  state.counters["screen_pixels"] = pixels;
}

void BM_PresentFallStepRects(benchmark::State &state) { PresentAgain(state, fallStepRects); }
BENCHMARK(BM_PresentFallStepRects)->UseRealTime();

void BM_PresentLandingRects(benchmark::State &state) { PresentAgain(state, landingRects); }
BENCHMARK(BM_PresentLandingRects)->UseRealTime();

// The whole timer handler: GetDC, the tick, ReleaseDC presenting what it drew.
void RunTimerHandler() { MainWndProc(gameWindow, WM_TIMER, GameTimerId, 0); }

void BM_HandlerTickWithoutStep(benchmark::State &state) {
  for (auto _ : state) {
    game.dropCountdown = CountdownFarFromStep;
    RunTimerHandler();
  }
}
BENCHMARK(BM_HandlerTickWithoutStep)->UseRealTime();

void BM_HandlerFallStep(benchmark::State &state) {
  const GameState before = FallStepState(game);
  for (auto _ : state) {
    game = before;
    RunTimerHandler();
  }
}
BENCHMARK(BM_HandlerFallStep)->UseRealTime();

void BM_HandlerLandingThreeRows(benchmark::State &state) {
  const GameState before = ThreeRowLandingState(game);
  for (auto _ : state) {
    game = before;
    RunTimerHandler();
  }
}
BENCHMARK(BM_HandlerLandingThreeRows)->UseRealTime();

// From the moment a real key event is sent to the X server to the moment the window procedure
// has handled it and its picture has been presented (the present waits for the server).
// Left and Right take turns, so that every press moves the piece.
void BM_KeyToPicture(benchmark::State &state) {
  const GameState before = FallStepState(game);
  game = before;
  game.dropCountdown = 50;
  SetTimer(gameWindow, WatchdogTimerId, WatchdogMs, nullptr);
  bool left = true;
  for (auto _ : state) {
    const KeyCode key = left ? leftKey : rightKey;
    left = !left;
    const auto start = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(keyboard, key, True, CurrentTime);
    XFlush(keyboard);
    if (!DispatchUntil(WM_KEYDOWN)) {
      state.SkipWithError("no key reached the window");
      break;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    XTestFakeKeyEvent(keyboard, key, False, CurrentTime);
    XFlush(keyboard);
    if (!DispatchUntil(WM_KEYUP)) {
      state.SkipWithError("no key release reached the window");
      break;
    }
  }
  KillTimer(gameWindow, WatchdogTimerId);
}
BENCHMARK(BM_KeyToPicture)->UseManualTime();

}  // namespace

int main(int argc, char **argv) {
  if (!OpenWindows()) {
    std::fprintf(stderr, "bench_screen: needs a display (DISPLAY) with the XTEST extension\n");
    return 1;
  }
  std::printf("The game's window at %dx: %d x %d screen pixels\n", scale, GameAreaWidth * scale,
              GameAreaHeight * scale);
  const std::vector<RatioFigure> figures = {
      {"fall step: handler's drawing presented", "BM_HandlerFallStep", "BM_PresentBareWindow", 0,
       1},
      {"tick without a step, GetDC to ReleaseDC, against a fill", "BM_HandlerTickWithoutStep",
       "BM_PlainFill", 0, 0},
      {"landing, three rows: handler's drawing presented", "BM_HandlerLandingThreeRows",
       "BM_PresentBareWindow", 0, 0},
      {"fall step, against a present of the same rectangles", "BM_HandlerFallStep",
       "BM_PresentFallStepRects", 0, 0},
      {"landing, three rows, against a present of the same rectangles",
       "BM_HandlerLandingThreeRows", "BM_PresentLandingRects", 0, 0},
      {"key press to its picture presented (floor: one tick)", "BM_KeyToPicture", "", TickNs,
       1.0 / 20},
  };
  return RunWithRatioTable(argc, argv, figures);
}
