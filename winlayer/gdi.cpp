// The GDI half of the layer: stock pens and brushes, Rectangle and TextOutA on 32-bit framebuffers.
#include <algorithm>
#include <cstdint>

#include "font.h"
#include "winlayer.h"

namespace {

constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xffffff;
constexpr uint32_t LightGrey = 0xc0c0c0;

enum class ObjectKind { Pen, Brush };

struct StockObject {
  ObjectKind kind;
  uint32_t colour;
};

StockObject whiteBrush = {ObjectKind::Brush, White};
StockObject lightGreyBrush = {ObjectKind::Brush, LightGrey};
StockObject whitePen = {ObjectKind::Pen, White};
StockObject blackPen = {ObjectKind::Pen, Black};

StockObject *AsStockObject(HGDIOBJ object) {
  for (StockObject *stock : {&whiteBrush, &lightGreyBrush, &whitePen, &blackPen}) {
    if (object == stock) return stock;
  }
  return nullptr;
}

// A box of pixels, right and bottom excluded, in 64 bits so that no coordinate overflows.
struct Box {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;

  bool IsEmpty() const { return left >= right || top >= bottom; }
  Box Intersect(const Box &other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
};

}  // namespace

struct HDC__ {
  WinLayerFramebuffer framebuffer;
  Box clip;  // already within the framebuffer
  StockObject *pen;
  StockObject *brush;
  Box damage;
};

namespace {

Box WholeFramebuffer(const WinLayerFramebuffer &framebuffer) {
  return {0, 0, framebuffer.width, framebuffer.height};
}

// Paints box, clipped, in colour, and counts it as damage.
void Fill(HDC dc, Box box, uint32_t colour) {
  box = box.Intersect(dc->clip);
  if (box.IsEmpty()) return;
  const WinLayerFramebuffer &fb = dc->framebuffer;
  const int64_t width = box.right - box.left;
  for (int64_t y = box.top; y < box.bottom; y++) {
    std::fill_n(fb.pixels + y * fb.stride + box.left, width, colour);
  }
  if (dc->damage.IsEmpty()) {
    dc->damage = box;
  } else {
    dc->damage = {std::min(dc->damage.left, box.left), std::min(dc->damage.top, box.top),
                  std::max(dc->damage.right, box.right), std::max(dc->damage.bottom, box.bottom)};
  }
}

}  // namespace

HDC WinLayerCreateDC(const WinLayerFramebuffer &framebuffer) {
  HDC dc = new HDC__;
  dc->framebuffer = framebuffer;
  dc->clip = WholeFramebuffer(framebuffer);
  dc->pen = &blackPen;
  dc->brush = &whiteBrush;
  dc->damage = {0, 0, 0, 0};
  return dc;
}

void WinLayerDeleteDC(HDC dc) { delete dc; }

void WinLayerRetargetDC(HDC dc, const WinLayerFramebuffer &framebuffer) {
  dc->framebuffer = framebuffer;
  dc->clip = WholeFramebuffer(framebuffer);
  dc->damage = {0, 0, 0, 0};
}

void WinLayerSetClip(HDC dc, const RECT &clip) {
  dc->clip = Box{clip.left, clip.top, clip.right, clip.bottom}.Intersect(
      WholeFramebuffer(dc->framebuffer));
}

void WinLayerClearClip(HDC dc) { dc->clip = WholeFramebuffer(dc->framebuffer); }

RECT WinLayerTakeDamage(HDC dc) {
  RECT damage = {0, 0, 0, 0};
  if (!dc->damage.IsEmpty()) {
    // Damage lies within the framebuffer, so it fits the 32-bit fields.
    damage = {static_cast<LONG>(dc->damage.left), static_cast<LONG>(dc->damage.top),
              static_cast<LONG>(dc->damage.right), static_cast<LONG>(dc->damage.bottom)};
  }
  dc->damage = {0, 0, 0, 0};
  return damage;
}

HGDIOBJ GetStockObject(int index) {
  switch (index) {
    case WHITE_BRUSH:
      return &whiteBrush;
    case LTGRAY_BRUSH:
      return &lightGreyBrush;
    case WHITE_PEN:
      return &whitePen;
    case BLACK_PEN:
      return &blackPen;
    default:
      return nullptr;
  }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  StockObject *stock = AsStockObject(object);
  if (dc == nullptr || stock == nullptr) return nullptr;
  StockObject *&slot = stock->kind == ObjectKind::Pen ? dc->pen : dc->brush;
  StockObject *previous = slot;
  slot = stock;
  return previous;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return FALSE;
  // GDI puts the corners in order first.
  Box box = {std::min(left, right), std::min(top, bottom), std::max(left, right),
             std::max(top, bottom)};
  if (box.IsEmpty()) return TRUE;
  // The inside first, then the one-pixel ring over its edge: every pixel is written once.
  Fill(dc, {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, dc->brush->colour);
  const uint32_t pen = dc->pen->colour;
  Fill(dc, {box.left, box.top, box.right, box.top + 1}, pen);
  Fill(dc, {box.left, box.bottom - 1, box.right, box.bottom}, pen);
  Fill(dc, {box.left, box.top + 1, box.left + 1, box.bottom - 1}, pen);
  Fill(dc, {box.right - 1, box.top + 1, box.right, box.bottom - 1}, pen);
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  if (dc == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
  const WinLayerFramebuffer &fb = dc->framebuffer;
  for (int64_t i = 0; i < length; i++) {
    const Box cell = {x + i * FontCellWidth, y, x + (i + 1) * FontCellWidth,
                      static_cast<int64_t>(y) + FontCellHeight};
    const Box visible = cell.Intersect(dc->clip);
    if (cell.left >= dc->clip.right) break;  // this and every later cell lie right of the clip
    if (visible.IsEmpty()) continue;
    Fill(dc, visible, White);
    const uint8_t *glyph = FontGlyph(static_cast<unsigned char>(text[i]));
    for (int64_t py = visible.top; py < visible.bottom; py++) {
      const uint8_t row = glyph[py - cell.top];
      for (int64_t px = visible.left; px < visible.right; px++) {
        if (row & (0x80 >> (px - cell.left))) fb.pixels[py * fb.stride + px] = Black;
      }
    }
  }
  return TRUE;
}
