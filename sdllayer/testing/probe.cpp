// Two counters over the USER core's seams for benchmarks/run: the game's first picture and its
// ticks.
//
// The probe build is the game's own objects with this one linked beside them; nothing of the game
// is compiled differently. Before main it hooks the seams (user_window.h) that the page's probe
// hooks too: each present, and each WM_TIMER that GetMessageA hands out, which the window
// procedure turns into one GameTick. It writes, to stderr, the same two lines as floor_sdl:
// "probe first-present <ns>" once the first present has returned, and on the way out (the window
// closed, SIGTERM, or game over) "probe ticks <count> <first ns> <last ns>", with CLOCK_MONOTONIC
// times. With ZELTORIN_PROBE_PAD set, a pad is plugged in (one of SDL's virtual game controllers)
// once the first picture is up, and left untouched: "probe pad" says so. That game is the one
// played, so its window keeps the keyboard focus (a pad acts only then): on an X server with no
// window manager each SDL window takes the focus as it is shown, and the game takes it back.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sdl_backend.h"
#include "user_window.h"
#include "virtual_pad.h"

namespace {

bool presented = false;
bool padPlugged = false;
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

// Plugs in a pad that nobody touches, as SDL's own virtual game controller; the layer opens it.
void PlugInAPad() {
  if (sdllayer::AttachVirtualPad("probe pad") < 0) {
    std::fprintf(stderr, "probe: no virtual pad: %s\n", SDL_GetError());
    return;
  }
  padPlugged = true;
  std::fprintf(stderr, "probe pad\n");
}

// Takes the focus back when a window shown later took it. SDL sees the focus come some ticks after
// it asked; twice a second at most, so that it never asks at every tick.
void KeepTheFocus() {
  static long long askedAt = -100;
  SDL_Window *window = WinLayerSdlWindow();
  if (window == nullptr || SDL_GetKeyboardFocus() == window || ticks - askedAt < 50) return;
  askedAt = ticks;
  SDL_SetWindowInputFocus(window);
}

void Presented() {
  if (presented) return;
  presented = true;
  std::fprintf(stderr, "probe first-present %lld\n", static_cast<long long>(MonotonicNs()));
  if (std::getenv("ZELTORIN_PROBE_PAD") != nullptr) PlugInAPad();
}

void TookTimer() {
  lastTick = MonotonicNs();
  if (ticks++ == 0) firstTick = lastTick;
  if (padPlugged) KeepTheFocus();
}

// Runs before main. Registered before main too, so the report runs after everything the layer
// registers: last of all.
struct Hooks {
  Hooks() {
    winLayerSeams.presented = Presented;
    winLayerSeams.tookTimer = TookTimer;
    std::atexit(ReportTicks);
  }
} hooks;

}  // namespace
