// The SDL2 backend's window at a whole-pixel scale: its scale chosen when it opens, a game-sized
// shadow behind its surface, and presents that show each damaged game pixel as k x k screen
// pixels. Only sdl_backend.cpp includes it.
#pragma once

#include <SDL.h>

#include <vector>

#include "winlayer.h"

namespace winlayer {

// The scale for a new window whose outer size (the frame the layer allows for included) is
// outerWidth x outerHeight game pixels, placed at (x, y) or wherever SDL puts it: the X desktop's
// scale (scale.h) lowered until the window fits the usable area of its screen. 1 under any other
// video driver: under Wayland the compositor scales the window itself.
int ChooseWindowScale(int outerWidth, int outerHeight, bool placed, int x, int y);
// The game's size of a screen size at scale k: divided by k, rounded up.
int GameSize(int screenSize, int k);
// Points pixels at shadow, made the game's size of surface at scale k (kept when it already is).
void AttachScaledShadow(const SDL_Surface &surface, int k, std::vector<uint32_t> &shadow,
                        WinLayerFramebuffer &pixels);
// Shows the damaged game pixels (not empty) of the window at scale k; scaled holds the picture at
// the surface's size when the surface is not 32-bit XRGB.
void PresentScaled(SDL_Window *window, const WinLayerFramebuffer &pixels, int k, const RECT &damage,
                   std::vector<uint32_t> &scaled);

}  // namespace winlayer
