// Two counters linked around the game for benchmarks/run: its first picture and its ticks.
//
// The probe build is the game's own objects, linked with --wrap so that the layer's call of
// SDL_UpdateWindowSurfaceRects and the window procedure's call of GameTick pass through here
// first. Nothing of the game is compiled differently. It writes, to stderr, the same two lines as
// floor_sdl: "probe first-present <ns>" once the first present has returned, and on the way out
// (the window closed, SIGTERM, or game over) "probe ticks <count> <first ns> <last ns>", with
// CLOCK_MONOTONIC times.
#include <SDL.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool presented = false;
long long ticks = 0;
int64_t firstTick = 0;
int64_t lastTick = 0;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void ReportTicks() {
  std::fprintf(stderr, "probe ticks %lld %lld %lld\n", ticks, static_cast<long long>(firstTick),
               static_cast<long long>(lastTick));
}

// Registered before main, so it runs after everything the layer registers: last of all.
const bool reportAtExit = std::atexit(ReportTicks) == 0;

}  // namespace

extern "C" {

int __real_SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int count);

int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window *window, const SDL_Rect *rects, int count) {
  const int result = __real_SDL_UpdateWindowSurfaceRects(window, rects, count);
  if (!presented) {
    presented = true;
    std::fprintf(stderr, "probe first-present %lld\n", static_cast<long long>(MonotonicNs()));
  }
  return result;
}

// GameTick (HWND, HDC), by its C++ name, which is what the linker wraps.
void __real__Z8GameTickP6HWND__P5HDC__(HWND window, HDC dc);

void __wrap__Z8GameTickP6HWND__P5HDC__(HWND window, HDC dc) {
  lastTick = MonotonicNs();
  if (ticks++ == 0) firstTick = lastTick;
  __real__Z8GameTickP6HWND__P5HDC__(window, dc);
}

}  // extern "C"
