// The GDI half of the layer: stock pens and brushes, Rectangle and TextOutA on 32-bit framebuffers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "font.h"
#include "winlayer.h"

namespace {

enum class ObjectKind { Pen, Brush };

struct StockObject {
  ObjectKind kind;
  uint32_t colour;
};

StockObject whiteBrush = {ObjectKind::Brush, WinLayerStockWhite};
StockObject lightGreyBrush = {ObjectKind::Brush, WinLayerStockLightGrey};
StockObject whitePen = {ObjectKind::Pen, WinLayerStockWhite};
StockObject blackPen = {ObjectKind::Pen, WinLayerStockBlack};

// A new context's text colour and its opaque background: Windows' defaults.
constexpr uint32_t TextColour = WinLayerStockBlack;
constexpr uint32_t TextBackground = WinLayerStockWhite;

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
  void (*textListener)(int x, int y, const char *text, int length);
};

namespace {

Box WholeFramebuffer(const WinLayerFramebuffer &framebuffer) {
  return {0, 0, framebuffer.width, framebuffer.height};
}

// Counts box, already clipped and not empty, as damage.
void AddDamage(HDC dc, const Box &box) {
  if (dc->damage.IsEmpty()) {
    dc->damage = box;
  } else {
    dc->damage = {std::min(dc->damage.left, box.left), std::min(dc->damage.top, box.top),
                  std::max(dc->damage.right, box.right), std::max(dc->damage.bottom, box.bottom)};
  }
}

// Four pixels side by side, written with one 16-byte copy: rows of a cell are 24 pixels, and
// a loop that writes them one by one or peels off its ends costs more than the stores.
struct Quad {
  uint32_t pixels[4];
};
constexpr int QuadPixels = 4;

void StoreQuad(uint32_t *to, const Quad &quad) { std::memcpy(to, quad.pixels, sizeof quad.pixels); }

// Paints count pixels from row on in colour. From four pixels on, only whole quads are stored;
// the last one may overlap the one before it, which writes the same colour again.
void FillSpan(uint32_t *row, int64_t count, uint32_t colour) {
  if (count < QuadPixels) {
    for (int64_t i = 0; i < count; i++) row[i] = colour;
    return;
  }
  const Quad quad = {{colour, colour, colour, colour}};
  int64_t i = 0;
  for (; i + QuadPixels <= count; i += QuadPixels) StoreQuad(row + i, quad);
  if (i < count) StoreQuad(row + count - QuadPixels, quad);
}

// The pixels of four glyph bits, the highest bit leftmost: black where a bit is set, else white.
constexpr int LowNibble = 0xf;
struct GlyphQuadTable {
  Quad quads[16];
  constexpr GlyphQuadTable() : quads() {
    for (int bits = 0; bits < 16; bits++) {
      for (int k = 0; k < QuadPixels; k++)
        quads[bits].pixels[k] = bits & (8 >> k) ? TextColour : TextBackground;
    }
  }
  const Quad &operator[](int bits) const { return quads[bits]; }
};
constexpr GlyphQuadTable GlyphQuads;
// A glyph row is one byte, its leftmost pixel in bit 7; a cell holds two quads, overlapping.
static_assert(FontCellWidth > QuadPixels && FontCellWidth <= 2 * QuadPixels,
              "a cell row must be two overlapping quads");
constexpr int SecondQuadShift = 8 - FontCellWidth;

// A wide rectangle's rows are pieces of longer framebuffer rows, a pattern that the processor's
// own prefetching follows badly: asking a little ahead for the lines of a row, to be written,
// takes about a third off drawing the two frames. Rows as short as a cell's gain nothing.
constexpr int64_t PrefetchRows = 2;
constexpr int64_t PrefetchMinimumWidth = 64;
constexpr int64_t CacheLinePixels = 64 / sizeof(uint32_t);
constexpr int PrefetchForWrite = 1;

void PrefetchForWriting(const uint32_t *row, int64_t width) {
  for (int64_t x = 0; x < width; x += CacheLinePixels)
    __builtin_prefetch(row + x, PrefetchForWrite);
  __builtin_prefetch(row + width - 1, PrefetchForWrite);
}

// Paints box, clipped, in colour, and counts it as damage.
void Fill(HDC dc, Box box, uint32_t colour) {
  box = box.Intersect(dc->clip);
  if (box.IsEmpty()) return;
  const WinLayerFramebuffer &fb = dc->framebuffer;
  const int64_t width = box.right - box.left;
  for (int64_t y = box.top; y < box.bottom; y++) {
    FillSpan(fb.pixels + y * fb.stride + box.left, width, colour);
  }
  AddDamage(dc, box);
}

}  // namespace

HDC WinLayerCreateDC(const WinLayerFramebuffer &framebuffer) {
  HDC dc = new HDC__;
  dc->framebuffer = framebuffer;
  dc->clip = WholeFramebuffer(framebuffer);
  dc->pen = &blackPen;
  dc->brush = &whiteBrush;
  dc->damage = {0, 0, 0, 0};
  dc->textListener = nullptr;
  return dc;
}

void WinLayerListenText(HDC dc, void (*listener)(int x, int y, const char *text, int length)) {
  dc->textListener = listener;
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
  // A pixel is the pen's when it lies on the ring, else the brush's; the box is painted within
  // the clip in one pass, row by row, each pixel with its final colour.
  const Box visible = box.Intersect(dc->clip);
  if (visible.IsEmpty()) return TRUE;
  const WinLayerFramebuffer &fb = dc->framebuffer;
  const uint32_t pen = dc->pen->colour;
  const uint32_t brush = dc->brush->colour;
  const int64_t width = visible.right - visible.left;
  const bool prefetch = width >= PrefetchMinimumWidth;
  uint32_t *row = fb.pixels + visible.top * fb.stride + visible.left;
  if (box.left == visible.left && box.top == visible.top && box.right == visible.right &&
      box.bottom == visible.bottom && width >= 2 * QuadPixels && box.bottom - box.top >= 2) {
    // The whole rectangle, wide enough that each inside row is three kinds of quad: the left
    // end, the inside, the right end (written last, over any overlap).
    const Quad leftEnd = {{pen, brush, brush, brush}};
    const Quad inside = {{brush, brush, brush, brush}};
    const Quad rightEnd = {{brush, brush, brush, pen}};
    const int64_t lastQuad = width - QuadPixels;
    FillSpan(row, width, pen);
    for (int64_t y = box.top + 1; y < box.bottom - 1; y++) {
      row += fb.stride;
      if (prefetch && y + PrefetchRows < box.bottom) {
        PrefetchForWriting(row + PrefetchRows * fb.stride, width);
      }
      StoreQuad(row, leftEnd);
      for (int64_t x = QuadPixels; x < lastQuad; x += QuadPixels) StoreQuad(row + x, inside);
      StoreQuad(row + lastQuad, rightEnd);
    }
    FillSpan(row + fb.stride, width, pen);
    AddDamage(dc, visible);
    return TRUE;
  }
  // Cut by the clip, or too small for quads: the ring's columns only where the clip shows them.
  const bool leftRing = visible.left == box.left;
  const bool rightRing = visible.right == box.right;
  const int64_t insideLeft = leftRing ? 1 : 0;
  const int64_t insideRight = rightRing ? width - 1 : width;
  for (int64_t y = visible.top; y < visible.bottom; y++, row += fb.stride) {
    if (prefetch && y + PrefetchRows < visible.bottom) {
      PrefetchForWriting(row + PrefetchRows * fb.stride, width);
    }
    if (y == box.top || y == box.bottom - 1) {
      FillSpan(row, width, pen);
      continue;
    }
    if (leftRing) row[0] = pen;
    if (insideRight > insideLeft) FillSpan(row + insideLeft, insideRight - insideLeft, brush);
    if (rightRing) row[width - 1] = pen;
  }
  AddDamage(dc, visible);
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  if (dc == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
  if (dc->textListener != nullptr) dc->textListener(x, y, text, length);
  const WinLayerFramebuffer &fb = dc->framebuffer;
  for (int64_t i = 0; i < length; i++) {
    const Box cell = {x + i * FontCellWidth, y, x + (i + 1) * FontCellWidth,
                      static_cast<int64_t>(y) + FontCellHeight};
    const Box visible = cell.Intersect(dc->clip);
    if (cell.left >= dc->clip.right) break;  // this and every later cell lie right of the clip
    if (visible.IsEmpty()) continue;
    const uint8_t *glyph = FontGlyph(static_cast<unsigned char>(text[i]));
    if (visible.left == cell.left && visible.top == cell.top && visible.right == cell.right &&
        visible.bottom == cell.bottom) {
      // A whole cell: each glyph row is two quads looked up by its bits, which overlap on the
      // middle pixel; every pixel is written once or twice, but always with its final colour.
      for (int64_t py = 0; py < FontCellHeight; py++) {
        uint32_t *row = fb.pixels + (cell.top + py) * fb.stride + cell.left;
        StoreQuad(row, GlyphQuads[glyph[py] >> QuadPixels]);
        StoreQuad(row + FontCellWidth - QuadPixels,
                  GlyphQuads[(glyph[py] >> SecondQuadShift) & LowNibble]);
      }
      AddDamage(dc, visible);
      continue;
    }
    Fill(dc, visible, TextBackground);
    for (int64_t py = visible.top; py < visible.bottom; py++) {
      const uint8_t row = glyph[py - cell.top];
      for (int64_t px = visible.left; px < visible.right; px++) {
        if (row & (0x80 >> (px - cell.left))) fb.pixels[py * fb.stride + px] = TextColour;
      }
    }
  }
  return TRUE;
}
