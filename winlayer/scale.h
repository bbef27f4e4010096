// The whole-pixel scale of the Linux window on a HiDPI X desktop: finding it, and showing game
// pixels k times their size.
//
// The game always sees 96-DPI pixels. Where the desktop asks for a larger scale, the window's
// client area is k times the game's in each direction and every game pixel is shown as k x k
// screen pixels: sharp, no filtering. No SDL here; the X part opens a connection of its own.
#pragma once

#include <cstdint>
#include <string>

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
// The Xft.dpi resource of the X display (the root window's RESOURCE_MANAGER, read with Xlib's
// resource manager), or "" when the display sets none or cannot be opened. Null display: DISPLAY.
std::string XftDpiOf(const char *display);
// The scale that the X desktop asks for, before it is fitted to the screen: GDK_SCALE when it is a
// scale, else Xft.dpi of the display, else 1.
int DesktopScale(const char *display);

// The screen rectangle that shows game pixels [left, right) x [top, bottom) at scale k, cut to a
// target of targetWidth x targetHeight (a user's resize can leave a part of a game pixel).
RECT ScaledBox(const RECT &box, int k, int targetWidth, int targetHeight);
// Writes the game pixels of box (within from) at scale k into a target of 32-bit pixels with
// stride pixels a row, each as k x k of the same value, cut to targetWidth x targetHeight.
void ScaleBox(const WinLayerFramebuffer &from, const RECT &box, int k, uint32_t *target, int stride,
              int targetWidth, int targetHeight);

}  // namespace winlayer
