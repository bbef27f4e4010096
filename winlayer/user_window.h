// What the USER core shares with the test hooks: where tests step in, and the window's pixels.
// Only user.cpp and the test hooks (winlayer/testing, weblayer/testing) include it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "winlayer.h"

// Where a test steps in. Each is null in the program, which then reads the backend's clock,
// starts every timer it can and shows every message box; only test hooks ever set them.
struct WinLayerSeams {
  // The millisecond clock of timer deadlines and MSG::time.
  uint64_t (*clock)() = nullptr;
  // Asked by every SetTimer first: true makes that call fail.
  bool (*refuseTimer)() = nullptr;
  // Given each message box instead of the screen (MessageBoxA then answers IDOK at once).
  void (*takeMessageBox)(LPCSTR text, LPCSTR caption, bool ownerVisible) = nullptr;
  // Told of each WM_TIMER that GetMessageA hands out.
  void (*tookTimer)() = nullptr;
  // Told of each present, once the backend has shown the damaged box.
  void (*presented)() = nullptr;
};
extern WinLayerSeams winLayerSeams;

// Whether window is the layer's window and open.
bool WinLayerIsLive(HWND window);
// The window's pixels where contexts draw now (the backend may move them after a resize); null
// when window is not the layer's live window or has no pixels.
const WinLayerFramebuffer *WinLayerWindowPixels(HWND window);
// The bounding box of every pixel of the window's framebuffer that may have changed since the
// last call (what contexts presented, or all of it after the backend gave new pixels); empty
// (left >= right) when nothing did, or when window is not the layer's live window.
RECT WinLayerTakePresented(HWND window);
