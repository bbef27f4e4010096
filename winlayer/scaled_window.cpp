// The SDL2 backend's window at a whole-pixel scale: choosing the scale, the game-sized shadow
// behind the surface, and the scaled presents of damaged game pixels.
#include "scaled_window.h"

#include <algorithm>

#include "scale.h"

namespace winlayer {

int ChooseWindowScale(int outerWidth, int outerHeight, bool placed, int x, int y) {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || SDL_strcasecmp(driver, "x11") != 0) return 1;
  const int asked = DesktopScale(nullptr);
  // FitScale only ever lowers a scale, so at 1 there is nothing left to fit.
  if (asked <= 1) return 1;
  int screen = 0;
  if (placed) {
    const SDL_Point at = {x, y};
    // SDL answers with a negative index on failure; the first display then stands in.
    screen = std::max(SDL_GetPointDisplayIndex(&at), 0);
  }
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(screen, &usable) != 0) return 1;
  // A 700 x 500 window asked to show at 3 on a 1920 x 1040 area gets 2: 2100 is too wide, 1400 x
  // 1000 fits.
  return FitScale(asked, outerWidth, outerHeight, usable.w, usable.h);
}

// Rounding up gives a cut-off pixel at the right or bottom edge a source: 1001 screen pixels at
// scale 2 need 501 game pixels. The sum is 64-bit so that it cannot overflow.
int GameSize(int screenSize, int k) { return static_cast<int>((int64_t{screenSize} + k - 1) / k); }

void AttachScaledShadow(const SDL_Surface &surface, int k, std::vector<uint32_t> &shadow,
                        WinLayerFramebuffer &pixels) {
  const int width = GameSize(surface.w, k);
  const int height = GameSize(surface.h, k);
  // A new size blanks the shadow and may move it, so pointers taken from it earlier no longer
  // hold. At the same size the picture stays.
  if (pixels.width != width || pixels.height != height || shadow.empty()) {
    shadow.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  }
  pixels = {shadow.data(), width, height, width};
}

void PresentScaled(SDL_Window *window, const WinLayerFramebuffer &pixels, int k, const RECT &damage,
                   std::vector<uint32_t> &scaled) {
  SDL_Surface *surface = SDL_GetWindowSurface(window);
  // After a resize the surface can differ from the shadow until AttachScaledShadow has run again;
  // nothing is shown until they match.
  if (surface == nullptr || GameSize(surface->w, k) != pixels.width ||
      GameSize(surface->h, k) != pixels.height) {
    return;
  }
  const RECT box = ScaledBox(damage, k, surface->w, surface->h);
  const SDL_Rect rect = {box.left, box.top, box.right - box.left, box.bottom - box.top};
  if (rect.w <= 0 || rect.h <= 0) return;
  // ScaleBox steps in whole 32-bit pixels, so the pitch must divide by 4.
  const bool direct = surface->format->format == SDL_PIXELFORMAT_XRGB8888 &&
                      surface->pitch % 4 == 0 && !SDL_MUSTLOCK(surface);
  if (direct) {
    ScaleBox(pixels, damage, k, static_cast<uint32_t *>(surface->pixels), surface->pitch / 4,
             surface->w, surface->h);
  } else {
    // Scaled into a buffer of the surface's size, then converted into the surface's format.
    const size_t size = static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h);
    // Old contents may stay, because just the part rewritten below is converted.
    if (scaled.size() != size) scaled.assign(size, 0);
    ScaleBox(pixels, damage, k, scaled.data(), surface->w, surface->w, surface->h);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const uint32_t *from = scaled.data() + static_cast<ptrdiff_t>(rect.y) * surface->w + rect.x;
    Uint8 *to = static_cast<Uint8 *>(surface->pixels) + rect.y * surface->pitch +
                rect.x * surface->format->BytesPerPixel;
    SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_XRGB8888, from, surface->w * 4,
                      surface->format->format, to, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

}  // namespace winlayer
