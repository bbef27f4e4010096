// The arithmetic of a whole-pixel scale: GDK_SCALE's and Xft.dpi's values, the fit to the screen,
// and the k x k copy of damaged game pixels into a window's pixels.
#include "scale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace winlayer {

int ScaleFromGdkScale(const char *value) {
  if (value == nullptr || *value == '\0') return 0;
  int scale = 0;
  for (const char *p = value; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return 0;
    scale = std::min(scale * 10 + (*p - '0'), MaxScale + 1);
  }
  return std::min(scale, MaxScale);
}

int ScaleFromXftDpi(const char *value) {
  if (value == nullptr) return 0;
  char *end = nullptr;
  errno = 0;
  const double dpi = std::strtod(value, &end);
  if (end == value || errno != 0 || !std::isfinite(dpi) || dpi <= 0) return 0;
  while (*end == ' ' || *end == '\t') end++;
  if (*end != '\0') return 0;
  const double scale = std::floor(dpi / BaseDpi + 0.5);
  return static_cast<int>(std::clamp(scale, 1.0, static_cast<double>(MaxScale)));
}

int FitScale(int asked, int width, int height, int areaWidth, int areaHeight) {
  for (int k = std::min(asked, MaxScale); k > 1; k--) {
    if (int64_t{width} * k <= areaWidth && int64_t{height} * k <= areaHeight) return k;
  }
  return 1;
}

int GameSize(int screenSize, int k) { return static_cast<int>((int64_t{screenSize} + k - 1) / k); }

RECT ScaledBox(const RECT &box, int k, int targetWidth, int targetHeight) {
  const auto cut = [k](LONG at, int limit) {
    return static_cast<LONG>(std::clamp<int64_t>(int64_t{at} * k, 0, limit));
  };
  return {cut(box.left, targetWidth), cut(box.top, targetHeight), cut(box.right, targetWidth),
          cut(box.bottom, targetHeight)};
}

void ScaleBox(const WinLayerFramebuffer &from, const RECT &box, int k, uint32_t *target, int stride,
              int targetWidth, int targetHeight) {
  const RECT to = ScaledBox(box, k, targetWidth, targetHeight);
  if (to.left >= to.right || to.top >= to.bottom) return;
  const size_t rowBytes = static_cast<size_t>(to.right - to.left) * sizeof(uint32_t);
  for (LONG y = to.top; y < to.bottom;) {
    const uint32_t *in = from.pixels + static_cast<ptrdiff_t>(y / k) * from.stride;
    uint32_t *first = target + static_cast<ptrdiff_t>(y) * stride;
    const LONG rows = std::min<LONG>(k - y % k, to.bottom - y);
    if (k == 2 && rows == 2 && to.right % 2 == 0) {
      // The usual case: each game pixel is one 64-bit store of itself twice into each of its two
      // rows, in one pass (the box starts at an even column and row, and here ends at one).
      uint32_t *second = first + stride;
      for (LONG g = to.left / 2; g < to.right / 2; g++) {
        const uint64_t pixel = in[g];
        const uint64_t pair = pixel | pixel << 32;
        std::memcpy(first + 2 * g, &pair, sizeof pair);
        std::memcpy(second + 2 * g, &pair, sizeof pair);
      }
    } else {
      // One screen row made from the game row, then copied to the other rows of its pixels.
      for (LONG x = to.left; x < to.right; x++) first[x] = in[x / k];
      for (LONG r = 1; r < rows; r++) {
        std::memcpy(target + static_cast<ptrdiff_t>(y + r) * stride + to.left, first + to.left,
                    rowBytes);
      }
    }
    y += rows;
  }
}

}  // namespace winlayer
