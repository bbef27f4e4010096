// Hooks into the USER core of the layer for its tests, the soak, the fuzzer and the benchmarks,
// the same over every backend (a backend's own hooks are in its folder: sdllayer_test.h).
//
// They live in winlayer_testing, which only those link: the program has none of them. With them,
// tests drive the real window and the real message loop, and step in only where a test cannot
// wait or cannot look: the clock, a failing timer, a message box nobody can click, and the
// window's pixels.
#pragma once

#include <windows.h>
#include <winlayer.h>

#include <cstdint>
#include <string>
#include <vector>

// The next SetTimer fails (returns 0, starts nothing), once; later calls work again. Tests use it
// to reach the game's "cannot start the timer" path.
void WinLayerTestFailNextSetTimer();

// Replaces the millisecond clock that timer deadlines and MSG::time are read from (the backend's
// by default); null puts the backend's clock back. Waiting still takes real time, so a test clock
// should run on with the real one: a test that adds an offset to steady time can jump over a stall
// of any length without sleeping through it.
void WinLayerTestSetClock(uint64_t (*clock)());

// One message box that MessageBoxA recorded instead of showing.
struct WinLayerTestMessageBox {
  std::string text;
  std::string caption;
  bool ownerVisible;  // whether the owner window was already shown when the box came up
};
// While on, MessageBoxA records each box (and answers IDOK) instead of waiting for a user.
void WinLayerTestRecordMessageBoxes(bool on);
// The boxes recorded since the last call, oldest first; forgets them.
std::vector<WinLayerTestMessageBox> WinLayerTestTakeMessageBoxes();

// The window's client area as the layer has drawn it, 0x00RRGGBB row by row.
struct WinLayerTestPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};
// Empty (0 x 0) when window is not the layer's live window.
WinLayerTestPixels WinLayerTestReadPixels(HWND window);
// The same into pixels that the caller keeps: reading after every event then allocates nothing.
void WinLayerTestReadPixelsInto(HWND window, WinLayerTestPixels &into);

// The window's own pixels as the layer draws them, to be read in place (0x00RRGGBB, or with any
// top byte, which is no part of the colour); all null and zero when window is not the layer's
// live window or has no surface.
WinLayerFramebuffer WinLayerTestViewPixels(HWND window);
// The bounding box of every pixel that may have changed in that framebuffer since the last call:
// what the window's contexts presented, or all of it after a new surface came. Empty (left >=
// right) when nothing changed. Pixels outside it are as they were at the last call.
RECT WinLayerTestTakePresented(HWND window);
