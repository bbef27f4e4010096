// The SDL2 backend's own test hooks, beside winlayer_test.h's: the window on the X server, SDL's
// queue of key events, and virtual game pads. In sdllayer_testing, which only tests and
// benchmarks link.
#pragma once

#include <windows.h>

// The X11 id of the window, so that a test can send it real key events and read back what the X
// server shows; 0 when the window does not exist or does not run on X11.
unsigned long WinLayerTestX11Window(HWND window);

// Waits up to timeoutMs of real time until SDL has a key event queued for the layer, without
// taking it. True when one is queued. Tests call it after sending X key events, so that the order
// in which GetMessageA then hands out key, paint and timer messages is certain.
bool WinLayerTestWaitForKey(int timeoutMs);

// Game pads, as SDL's virtual game controllers of the standard layout (SDL's button and axis
// numbers below), read by the layer as it reads real ones.
constexpr int WinLayerTestPadA = 0;
constexpr int WinLayerTestPadB = 1;
constexpr int WinLayerTestPadStart = 6;
constexpr int WinLayerTestPadDpadUp = 11;
constexpr int WinLayerTestPadDpadDown = 12;
constexpr int WinLayerTestPadDpadLeft = 13;
constexpr int WinLayerTestPadDpadRight = 14;
constexpr int WinLayerTestPadLeftX = 0;
constexpr int WinLayerTestPadLeftY = 1;
// Plugs a pad in, nothing pressed; its number for the calls below, or -1 (SDL's reason on
// standard error). The layer's window must exist: SDL's controllers start with it.
int WinLayerTestAttachPad();
// Presses or releases a button, or moves an axis (-32768 to 32767; y grows downwards). The
// layer sees it at its next read of the pads.
void WinLayerTestSetPadButton(int pad, int button, bool down);
void WinLayerTestSetPadAxis(int pad, int axis, int value);
// Unplugs the pad.
void WinLayerTestDetachPad(int pad);
// The first window of the process then finds that SDL cannot start its game controllers.
void WinLayerTestFailPadStart();
// Whether window has the keyboard focus, as SDL sees it (pads act only then, as keys do).
bool WinLayerTestHasFocus(HWND window);
