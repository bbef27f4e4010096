// The SDL2 backend's own test hooks, beside winlayer_test.h's: the window on the X server, and
// SDL's queue of key events. In sdllayer_testing, which only tests and benchmarks link.
#pragma once

#include <windows.h>

// The X11 id of the window, so that a test can send it real key events and read back what the X
// server shows; 0 when the window does not exist or does not run on X11.
unsigned long WinLayerTestX11Window(HWND window);

// Waits up to timeoutMs of real time until SDL has a key event queued for the layer, without
// taking it. True when one is queued. Tests call it after sending X key events, so that the order
// in which GetMessageA then hands out key, paint and timer messages is certain.
bool WinLayerTestWaitForKey(int timeoutMs);
