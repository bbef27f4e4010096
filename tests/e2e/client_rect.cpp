// Tells the end-to-end suite where Wine puts the client area of the game's window.
//
// Run with wine in the suite's Wine session while the game shows its window. Prints one line:
// the insets of the client area in the whole window (left, top, right, bottom), then the client
// area's width and height. Each Wine version draws a frame of its own size around an unmanaged
// window, so the suite asks rather than assumes one.
#include <windows.h>

#include <cstdio>

int main() {
  HWND window = FindWindowA(nullptr, "Zeltorin");
  if (window == nullptr) {
    std::fputs("no window titled Zeltorin\n", stderr);
    return 1;
  }
  RECT whole;
  RECT client;
  POINT origin = {0, 0};
  if (!GetWindowRect(window, &whole) || !GetClientRect(window, &client) ||
      !ClientToScreen(window, &origin)) {
    std::fprintf(stderr, "cannot read the window's rectangles: error %lu\n", GetLastError());
    return 1;
  }
  const long left = origin.x - whole.left;
  const long top = origin.y - whole.top;
  std::printf("%ld %ld %ld %ld %ld %ld\n", left, top,
              whole.right - whole.left - left - client.right,
              whole.bottom - whole.top - top - client.bottom, client.right, client.bottom);
  return 0;
}
