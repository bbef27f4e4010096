// The memory drawing context for pixel tests: a DIB section under real GDI, our framebuffer here.
#include "pixel_canvas.h"

#include <sstream>

#ifndef _WIN32
#include <winlayer.h>
#endif

// Gives tests a drawing context backed by 32-bit pixels that they can read directly, row by row
// from the top. The constructor fills the pixels with Untouched, so whatever the drawing skipped
// stays recognisable. SameAs and Count read through At, so the top byte never affects a
// comparison. Coordinates must lie within the canvas.
PixelCanvas::PixelCanvas(int width, int height)
    : width_(width), height_(height), dc_(nullptr), pixels_(nullptr) {
#ifdef _WIN32
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top, as the framebuffer has them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  oldBitmap_ = SelectObject(dc_, bitmap_);
  pixels_ = static_cast<uint32_t *>(bits);
#else
  pixels_ = new uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)];
  dc_ = WinLayerCreateDC({pixels_, width, height, width});
#endif
  for (int i = 0; i < width * height; i++) pixels_[i] = Untouched;
}

PixelCanvas::~PixelCanvas() {
#ifdef _WIN32
  // GDI will not delete a bitmap that is still selected, so the old one goes back first. Deleting
  // the section also frees pixels_.
  SelectObject(dc_, oldBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
#else
  WinLayerDeleteDC(dc_);
  delete[] pixels_;
#endif
}

uint32_t PixelCanvas::At(int x, int y) const {
#ifdef _WIN32
  GdiFlush();
#endif
  // At width 460, (3, 2) reads index 2 * 460 + 3 = 923.
  return pixels_[y * width_ + x] & 0xffffff;
}

bool PixelCanvas::SameAs(const PixelCanvas &other, std::string *difference) const {
  for (int y = 0; y < height_; y++) {
    for (int x = 0; x < width_; x++) {
      // The loops use this canvas's size, so other must be at least as large.
      if (At(x, y) != other.At(x, y)) {
        std::ostringstream out;
        out << "first difference at (" << x << ", " << y << "): " << std::hex << At(x, y)
            << " against " << other.At(x, y);
        *difference = out.str();
        return false;
      }
    }
  }
  return true;
}

int PixelCanvas::Count(int left, int top, int right, int bottom, uint32_t colour) const {
  int count = 0;
  for (int y = top; y < bottom; y++) {
    for (int x = left; x < right; x++) count += At(x, y) == colour;
  }
  return count;
}

HGDIOBJ PixelCanvas::SelectedPen() const {
  // SelectObject returns the object it replaces, so a stock pen goes in briefly to reveal the
  // current one.
  HGDIOBJ pen = SelectObject(dc_, GetStockObject(WHITE_PEN));
  SelectObject(dc_, pen);
  return pen;
}

HGDIOBJ PixelCanvas::SelectedBrush() const {
  HGDIOBJ brush = SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  SelectObject(dc_, brush);
  return brush;
}
