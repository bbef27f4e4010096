// What the SDL2 backend shows the test hooks (testing/): its window. Only they include it.
#pragma once

#include <SDL.h>

// The SDL window of the layer's open window, or null.
SDL_Window *WinLayerSdlWindow();
