// The floor of the Linux game: a bare SDL2 window of the game area, a 10 ms timer and a blocking
// event loop that draws nothing.
//
// It is set up the cheapest way SDL2 allows on X11: the video subsystem alone, the window surface
// on the native X11 framebuffer (no GL texture behind it), text input and the mouse ignored, the
// screen saver left alone. The timer is the game's own kind: the loop sleeps in
// SDL_WaitEventTimeout until the next deadline, with no thread of its own. It presents its whole
// surface once when shown and again on every exposure.
//
// With --scale K (benchmarks/run's desktop at 200 % gives 2) it is the floor of the game at Kx:
// a window of K times the area, which also presents, every 101 ticks as the untouched game's
// gravity steps, the box that a falling piece of three columns damages (three by three cells),
// K times its size, one row further down each time.
//
// For benchmarks/run it writes two lines to stderr, as the game's probe build does:
// "probe first-present <ns>" (CLOCK_MONOTONIC, just after the first present returned) and, on
// the way out, "probe ticks <count> <first ns> <last ns>". SIGTERM ends it in order.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

constexpr int AreaWidth = 452;
constexpr int AreaHeight = 502;
constexpr Uint64 TickMs = 10;
constexpr long long TicksPerStep = 101;  // a gravity step at speed 0
constexpr int CellPitch = 25;
constexpr int StepBoxCells = 3;
constexpr int StepColumn = 4;
constexpr int StepRows = 18;  // where the box can stand on the board of 20 rows

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void PresentWholeSurface(SDL_Window *window) {
  if (SDL_GetWindowSurface(window) != nullptr) SDL_UpdateWindowSurface(window);
}

}  // namespace

int main(int argc, char **argv) {
  int scale = 0;  // 0: no --scale, no step boxes
  if (argc == 3 && std::strcmp(argv[1], "--scale") == 0) scale = std::atoi(argv[2]);
  if (argc != 1 && scale < 1) {
    std::fprintf(stderr, "usage: floor_sdl [--scale K], K a whole number from 1\n");
    return 2;
  }
  const int k = scale > 0 ? scale : 1;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "floor_sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_StopTextInput();
  for (Uint32 type : {SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
                      SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  SDL_Window *window = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        AreaWidth * k, AreaHeight * k, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "floor_sdl: %s\n", SDL_GetError());
    return 1;
  }
  PresentWholeSurface(window);
  std::fprintf(stderr, "probe first-present %lld\n", static_cast<long long>(MonotonicNs()));

  long long ticks = 0;
  int64_t firstTick = 0;
  int64_t lastTick = 0;
  Uint64 deadline = SDL_GetTicks64() + TickMs;
  for (bool running = true; running;) {
    const Uint64 now = SDL_GetTicks64();
    if (now >= deadline) {
      // A tick: nothing to do but count it. The next deadline keeps to the beat, as the
      // game's timers do, unless a whole period was missed.
      lastTick = MonotonicNs();
      if (ticks++ == 0) firstTick = lastTick;
      if (scale > 0 && ticks % TicksPerStep == 0) {
        const int row = static_cast<int>(ticks / TicksPerStep) % StepRows;
        const SDL_Rect box = {StepColumn * CellPitch * k, row * CellPitch * k,
                              StepBoxCells * CellPitch * k, StepBoxCells * CellPitch * k};
        if (SDL_GetWindowSurface(window) != nullptr) SDL_UpdateWindowSurfaceRects(window, &box, 1);
      }
      deadline += TickMs;
      if (deadline <= now) deadline = now + TickMs;
      continue;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(deadline - now)) == 0) continue;
    if (event.type == SDL_QUIT) running = false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
      running = false;
    }
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      PresentWholeSurface(window);
    }
  }
  std::fprintf(stderr, "probe ticks %lld %lld %lld\n", ticks, static_cast<long long>(firstTick),
               static_cast<long long>(lastTick));
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
