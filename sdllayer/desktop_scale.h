// The scale that an X desktop asks for, read from the X server: only the SDL2 backend and the
// tests' X display include it.
#pragma once

#include <string>

namespace sdllayer {

// The Xft.dpi resource of the X display (the root window's RESOURCE_MANAGER, read with Xlib's
// resource manager), or "" when the display sets none or cannot be opened. Null display: DISPLAY.
std::string XftDpiOf(const char *display);
// The scale that the X desktop asks for, before it is fitted to the screen: GDK_SCALE when it is a
// scale (winlayer/scale.h), else Xft.dpi of the display, else 1.
int DesktopScale(const char *display);

}  // namespace sdllayer
