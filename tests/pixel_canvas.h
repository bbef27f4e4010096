// A memory drawing context whose pixels a test can read back: ours natively, real GDI on Windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "draw/draw.h"

// What a canvas holds before anything is drawn: a colour the game never uses.
constexpr uint32_t Untouched = 0x123456;

class PixelCanvas {
 public:
  explicit PixelCanvas(int width = 460, int height = 520);
  ~PixelCanvas();
  PixelCanvas(const PixelCanvas &) = delete;
  PixelCanvas &operator=(const PixelCanvas &) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Reads one pixel; drawing still queued in the GDI is finished first.
  uint32_t At(int x, int y) const;
  // True when every pixel of the two canvases is equal; otherwise says where they first differ.
  bool SameAs(const PixelCanvas &other, std::string *difference) const;
  // Counts the pixels of the box (right and bottom excluded) that hold colour.
  int Count(int left, int top, int right, int bottom, uint32_t colour) const;
  // The pen and the brush currently selected, as the objects that SelectObject hands back.
  HGDIOBJ SelectedPen() const;
  HGDIOBJ SelectedBrush() const;

 private:
  int width_;
  int height_;
  HDC dc_;
  uint32_t *pixels_;
#ifdef _WIN32
  HBITMAP bitmap_;
  HGDIOBJ oldBitmap_;
#endif
};
