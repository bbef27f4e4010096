// The SDL2 backend's window surface at a whole-pixel scale: choosing the scale, the game-sized
// shadow behind the surface, and the presents of damaged game pixels.
#include "window_surface.h"

#include <algorithm>

#include "desktop_scale.h"
#include "scale.h"

namespace sdllayer {

namespace {

// Whether contexts can draw into the surface's own memory, as 0x00RRGGBB rows.
bool IsXrgb(const SDL_Surface &surface) {
  return surface.format->format == SDL_PIXELFORMAT_XRGB8888 && surface.pitch % 4 == 0 &&
         !SDL_MUSTLOCK(&surface);
}

// Writes rect of picture (32-bit XRGB, stride pixels a row, at the surface's size) into the
// surface in the surface's own format.
void ConvertInto(SDL_Surface &surface, const uint32_t *picture, int stride, const SDL_Rect &rect) {
  if (SDL_MUSTLOCK(&surface)) SDL_LockSurface(&surface);
  const uint32_t *from = picture + static_cast<ptrdiff_t>(rect.y) * stride + rect.x;
  Uint8 *to = static_cast<Uint8 *>(surface.pixels) + rect.y * surface.pitch +
              rect.x * surface.format->BytesPerPixel;
  SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_XRGB8888, from, stride * 4,
                    surface.format->format, to, surface.pitch);
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
}

}  // namespace

int ChooseWindowScale(int outerWidth, int outerHeight, bool placed, int x, int y) {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || SDL_strcasecmp(driver, "x11") != 0) return 1;
  const int asked = DesktopScale(nullptr);
  if (asked <= 1) return 1;
  int screen = 0;
  if (placed) {
    const SDL_Point at = {x, y};
    screen = std::max(SDL_GetPointDisplayIndex(&at), 0);
  }
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(screen, &usable) != 0) return 1;
  return winlayer::FitScale(asked, outerWidth, outerHeight, usable.w, usable.h);
}

void WindowSurface::Attach(SDL_Window *window, int k) {
  Detach();
  window_ = window;
  scale_ = k;
}

void WindowSurface::Detach() {
  window_ = nullptr;
  scale_ = 1;
  pixels_ = {nullptr, 0, 0, 0};
  direct_ = false;
  shadow_.clear();
  scaled_.clear();
}

bool WindowSurface::Pixels(WinLayerFramebuffer *into) {
  SDL_Surface *surface = window_ != nullptr ? SDL_GetWindowSurface(window_) : nullptr;
  if (surface == nullptr) return false;
  direct_ = scale_ == 1 && IsXrgb(*surface);
  if (direct_) {
    shadow_.clear();
    pixels_ = {static_cast<uint32_t *>(surface->pixels), surface->w, surface->h,
               surface->pitch / 4};
  } else {
    const int width = winlayer::GameSize(surface->w, scale_);
    const int height = winlayer::GameSize(surface->h, scale_);
    if (pixels_.width != width || pixels_.height != height || shadow_.empty()) {
      shadow_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    }
    pixels_ = {shadow_.data(), width, height, width};
  }
  *into = pixels_;
  return true;
}

void WindowSurface::Present(const RECT &damage) {
  SDL_Surface *surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  if (!direct_ && (winlayer::GameSize(surface->w, scale_) != pixels_.width ||
                   winlayer::GameSize(surface->h, scale_) != pixels_.height)) {
    return;
  }
  const RECT box = winlayer::ScaledBox(damage, scale_, surface->w, surface->h);
  const SDL_Rect rect = {box.left, box.top, box.right - box.left, box.bottom - box.top};
  if (rect.w <= 0 || rect.h <= 0) return;
  if (direct_) {
    // Contexts drew into the surface itself.
  } else if (scale_ == 1) {
    ConvertInto(*surface, pixels_.pixels, pixels_.stride, rect);
  } else if (IsXrgb(*surface)) {
    winlayer::ScaleBox(pixels_, damage, scale_, static_cast<uint32_t *>(surface->pixels),
                       surface->pitch / 4, surface->w, surface->h);
  } else {
    // Scaled into a buffer of the surface's size, then converted into the surface's format.
    const size_t size = static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h);
    if (scaled_.size() != size) scaled_.assign(size, 0);
    winlayer::ScaleBox(pixels_, damage, scale_, scaled_.data(), surface->w, surface->w, surface->h);
    ConvertInto(*surface, scaled_.data(), surface->w, rect);
  }
  SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
}

}  // namespace sdllayer
