// The SDL2 backend's own test hooks (sdllayer_test.h): its window's X11 id, and SDL's queue.
#include "sdllayer_test.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include "sdl_backend.h"
#include "user_window.h"

unsigned long WinLayerTestX11Window(HWND window) {
  if (!WinLayerIsLive(window)) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(WinLayerSdlWindow(), &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return static_cast<unsigned long>(info.info.x11.window);
}

bool WinLayerTestWaitForKey(int timeoutMs) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  const uint64_t end = SDL_GetTicks64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0) return true;
    if (SDL_GetTicks64() >= end) return false;
    // Other events may wait in front of the key, which would end SDL_WaitEventTimeout at once:
    // a test-only wait may as well look again every millisecond.
    SDL_Delay(1);
  }
}
