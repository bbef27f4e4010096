// What the USER half shares with its test hooks (testing/): the window record and where tests
// step in. Only user.cpp and testing/test_hooks.cpp include it.
#pragma once

#include <SDL.h>
#include <windows.h>

#include <vector>

#include "user_core.h"
#include "winlayer.h"

// The one window the layer runs. HWND points here while the window lives.
struct HWND__ {
  bool live = false;
  SDL_Window *sdl = nullptr;
  Uint32 sdlId = 0;
  const winlayer::WindowClass *windowClass = nullptr;
  bool visible = false;
  // Only the whole client area is ever invalid: SDL reports exposures without a rectangle, and a
  // resize brings a new surface whose old contents are gone.
  winlayer::PaintState paint;
  // The pixels that contexts draw into: the surface itself when it is 32-bit XRGB, else a shadow
  // that presenting converts into the surface.
  WinLayerFramebuffer framebuffer = {nullptr, 0, 0, 0};
  // The bounding box of every pixel of the framebuffer that contexts presented, or that a new
  // surface brought, since the test hooks last took it (empty: left >= right).
  RECT presented = {0, 0, 0, 0};
  bool useShadow = false;
  std::vector<uint32_t> shadow;
  winlayer::Timers timers;
};

// Where a test steps in. Each is null in the program, which then reads SDL's clock, starts every
// timer it can and shows every message box; only the test hooks ever set them.
struct WinLayerSeams {
  // The millisecond clock of timer deadlines and MSG::time.
  uint64_t (*clock)() = nullptr;
  // Asked by every SetTimer first: true makes that call fail.
  bool (*refuseTimer)() = nullptr;
  // Given each message box instead of the screen (MessageBoxA then answers IDOK at once).
  void (*takeMessageBox)(LPCSTR text, LPCSTR caption, bool ownerVisible) = nullptr;
};
extern WinLayerSeams winLayerSeams;

// Whether window is the layer's window and open.
bool WinLayerIsLive(HWND window);
// Points the window's framebuffer at its current surface (SDL makes a new one after a resize);
// false when SDL has none.
bool WinLayerAttachSurface(HWND window);
