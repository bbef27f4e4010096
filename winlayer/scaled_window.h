// The SDL2 window at a whole-pixel scale: its scale chosen when it is made, its surface behind a
// game-sized shadow, and presents that show each damaged game pixel as k x k screen pixels.
// Only user.cpp includes it.
#pragma once

#include <SDL.h>

#include "user_window.h"

namespace winlayer {

// The scale for a new window whose outer size (the frame the layer allows for included) is
// outerWidth x outerHeight game pixels, placed at (x, y) or wherever SDL puts it: the X desktop's
// scale (scale.h) lowered until the window fits the usable area of its screen. 1 under any other
// video driver: under Wayland the compositor scales the window itself.
int ChooseWindowScale(int outerWidth, int outerHeight, bool placed, int x, int y);
// The game's size of a screen size at scale k: divided by k, rounded up.
int GameSize(int screenSize, int k);
// Points a scaled window's framebuffer at a shadow of the game's size of surface.
void AttachScaledSurface(HWND window, const SDL_Surface &surface);
// Shows the damaged game pixels of a scaled window at its scale; damage is not empty.
void PresentScaled(HWND window, const RECT &damage);

}  // namespace winlayer
