// The SDL2 backend's window surface at a whole-pixel scale k: the pixels that contexts draw into,
// and the presents that show each damaged game pixel as k x k screen pixels. A scale of 1 is the
// plain case: contexts then draw straight into the surface when it is 32-bit XRGB. Only
// sdl_backend.cpp includes it.
#pragma once

#include <SDL.h>

#include <vector>

#include "winlayer.h"

namespace sdllayer {

// The scale for a new window whose outer size (the frame the layer allows for included) is
// outerWidth x outerHeight game pixels, placed at (x, y) or wherever SDL puts it: the X desktop's
// scale (desktop_scale.h) lowered until the window fits the usable area of its screen. 1 under
// any other video driver: under Wayland the compositor scales the window itself.
int ChooseWindowScale(int outerWidth, int outerHeight, bool placed, int x, int y);

class WindowSurface {
 public:
  // A surface of window at scale k, which the game sees as the window's size divided by k,
  // rounded up. Nothing is drawn on until Pixels is asked.
  void Attach(SDL_Window *window, int k);
  // Forgets the window and everything kept for it.
  void Detach();
  int Scale() const { return scale_; }

  // Where contexts draw now (SDL makes a new surface after a resize): the surface itself when
  // the scale is 1 and it is 32-bit XRGB, else a shadow of the game's size. False when the
  // window has no surface.
  bool Pixels(WinLayerFramebuffer *into);
  // Shows the damaged game pixels (not empty): copied at k x k, converted into the surface's
  // format where that is not 32-bit XRGB, and presented.
  void Present(const RECT &damage);

 private:
  SDL_Window *window_ = nullptr;
  int scale_ = 1;
  // The pixels that contexts draw into: the surface's, or the shadow's.
  WinLayerFramebuffer pixels_ = {nullptr, 0, 0, 0};
  bool direct_ = false;  // the pixels are the surface's own
  std::vector<uint32_t> shadow_;
  // Above 1, when the surface is not 32-bit XRGB: the picture at the surface's size, before it is
  // converted.
  std::vector<uint32_t> scaled_;
};

}  // namespace sdllayer
