// The arithmetic of a whole-pixel scale: what a desktop's settings ask for, the fit to a screen,
// and showing game pixels k times their size. No platform here: a backend reads the settings.
//
// The game always sees 96-DPI pixels. Where the desktop asks for a larger scale, the window's
// client area is k times the game's in each direction and every game pixel is shown as k x k
// screen pixels: sharp, no filtering.
#pragma once

#include <cstdint>

#include "winlayer.h"

namespace winlayer {

// The DPI at which a game pixel is one screen pixel.
constexpr int BaseDpi = 96;
// No desktop asks for more; a larger GDK_SCALE is taken as this, then fitted to the screen.
constexpr int MaxScale = 16;

// GDK_SCALE's value as a scale: a whole number of at least 1, else 0 (not a scale: ignored, as
// GTK ignores it). Null for an unset variable.
int ScaleFromGdkScale(const char *value);
// The scale that an Xft.dpi value asks for: dpi / 96 rounded half up (144 gives 2), at least 1;
// 0 for a value that is not a positive number.
int ScaleFromXftDpi(const char *value);
// The largest scale from asked down to 1 at which a window of width x height pixels (frame
// included) fits an area of areaWidth x areaHeight; 1 at least, even when nothing fits.
int FitScale(int asked, int width, int height, int areaWidth, int areaHeight);
// The game's size of a screen size at scale k: divided by k, rounded up.
int GameSize(int screenSize, int k);

// The screen rectangle that shows game pixels [left, right) x [top, bottom) at scale k, cut to a
// target of targetWidth x targetHeight (a user's resize can leave a part of a game pixel).
RECT ScaledBox(const RECT &box, int k, int targetWidth, int targetHeight);
// Writes the game pixels of box (within from) at scale k into a target of 32-bit pixels with
// stride pixels a row, each as k x k of the same value, cut to targetWidth x targetHeight.
void ScaleBox(const WinLayerFramebuffer &from, const RECT &box, int k, uint32_t *target, int stride,
              int targetWidth, int targetHeight);

}  // namespace winlayer
