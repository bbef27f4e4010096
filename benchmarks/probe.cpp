// Two counters linked around the game for benchmarks/run: its first picture and its ticks.
//
// The probe build is the game's own objects, linked with --wrap so that the layer's call of
// SDL_UpdateWindowSurfaceRects and the window procedure's call of GameTick pass through here
// first. Nothing of the game is compiled differently. It writes, to stderr, the same two lines as
// floor_sdl: "probe first-present <ns>" once the first present has returned, and on the way out
// (the window closed, SIGTERM, or game over) "probe ticks <count> <first ns> <last ns>", with
// CLOCK_MONOTONIC times. With ZELTORIN_PROBE_PAD set, a pad is plugged in (one of SDL's virtual
// game controllers) once the first picture is up, and left untouched: "probe pad" says so.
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

// Plugs in a pad that nobody touches, as SDL's own virtual game controller; the layer opens it.
void PlugInAPad() {
  SDL_VirtualJoystickDesc pad;
  SDL_zero(pad);
  pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  pad.naxes = SDL_CONTROLLER_AXIS_MAX;
  pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  if (SDL_JoystickAttachVirtualEx(&pad) < 0) {
    std::fprintf(stderr, "probe: no virtual pad: %s\n", SDL_GetError());
    return;
  }
  std::fprintf(stderr, "probe pad\n");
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
    if (std::getenv("ZELTORIN_PROBE_PAD") != nullptr) PlugInAPad();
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
