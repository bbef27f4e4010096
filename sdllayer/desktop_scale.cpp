// The X desktop's scale: GDK_SCALE, else the Xft.dpi resource that the X server holds. The
// arithmetic of both values is winlayer/scale.cpp's.
#include "desktop_scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <cstring>

#include "scale.h"

namespace sdllayer {

std::string XftDpiOf(const char *display) {
  Display *x = XOpenDisplay(display);
  if (x == nullptr) return "";
  std::string dpi;
  // What Xlib read of RESOURCE_MANAGER when the connection opened; null when it is not set.
  const char *resources = XResourceManagerString(x);
  if (resources != nullptr) {
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char *type = nullptr;
    XrmValue value = {0, nullptr};
    if (database != nullptr &&
        XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True &&
        value.addr != nullptr) {
      dpi.assign(value.addr, strnlen(value.addr, value.size));
    }
    if (database != nullptr) XrmDestroyDatabase(database);
  }
  XCloseDisplay(x);
  return dpi;
}

int DesktopScale(const char *display) {
  const int fixed = winlayer::ScaleFromGdkScale(std::getenv("GDK_SCALE"));
  if (fixed != 0) return fixed;
  const int fromDpi = winlayer::ScaleFromXftDpi(XftDpiOf(display).c_str());
  return fromDpi != 0 ? fromDpi : 1;
}

}  // namespace sdllayer
