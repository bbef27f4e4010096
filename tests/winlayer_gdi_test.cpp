// The layer's software GDI on its own: clipping, damage, odd arguments, the built-in font.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <winlayer.h>

#include "draw/draw.h"
#include "winlayer/font.h"

namespace {

// Fills the whole block before any drawing, so a pixel still holding it counts as never written;
// it must therefore differ from the colours that the tests paint with.
constexpr uint32_t Sentinel = 0xabcdef;

// A framebuffer inside a larger block, so that writes outside it show in the margin.
class GuardedFramebuffer {
 public:
  // For 40 x 30 the block is 72 x 62 pixels, and pixel (0, 0) of the framebuffer lies at index 16
  // * 72 + 16 = 1168.
  GuardedFramebuffer(int width, int height)
      : width_(width), height_(height),
        block_(static_cast<size_t>((width + 2 * Margin) * (height + 2 * Margin)), Sentinel) {
    // The framebuffer points into block_, so the vector must keep its size for as long as the
    // context lives. A copied object would point into the first one's block and delete the same
    // context twice.
    framebuffer_ = {&block_[static_cast<size_t>(Margin * Stride() + Margin)], width, height,
                    Stride()};
    dc_ = WinLayerCreateDC(framebuffer_);
  }
  ~GuardedFramebuffer() { WinLayerDeleteDC(dc_); }

  HDC dc() const { return dc_; }
  // Does no range check: At(-1, 0) would read the margin and not fail.
  uint32_t At(int x, int y) const { return framebuffer_.pixels[y * Stride() + x]; }
  // Counts pixels outside the framebuffer (in the margin, between rows included) that changed.
  int Trespasses() const {
    int count = 0;
    for (int y = 0; y < height_ + 2 * Margin; y++) {
      for (int x = 0; x < Stride(); x++) {
        // The four tests cut the framebuffer out of the block in block coordinates, where its
        // first pixel is (Margin, Margin).
        const bool inside =
            x >= Margin && x < Margin + width_ && y >= Margin && y < Margin + height_;
        if (!inside && block_[static_cast<size_t>(y * Stride() + x)] != Sentinel) count++;
      }
    }
    return count;
  }
  int Count(uint32_t colour) const {
    int count = 0;
    for (int y = 0; y < height_; y++) {
      // The comparison adds 1 for a match and 0 otherwise.
      for (int x = 0; x < width_; x++) count += At(x, y) == colour;
    }
    return count;
  }

 private:
  static constexpr int Margin = 16;
  // Counted in pixels, not bytes. It takes in the margins on both sides, so a write past the end
  // of a row lands in the margin and not at the start of the next row.
  int Stride() const { return width_ + 2 * Margin; }
  int width_;
  int height_;
  std::vector<uint32_t> block_;
  WinLayerFramebuffer framebuffer_;
  HDC dc_;
};

// The stock objects' colours are the layer's (Windows' own); the game's picture names three of
// them in draw/draw.h and must paint with exactly those.
TEST(SoftwareGdi, StockObjectsPaintTheColoursThatTheDrawingNames) {
  struct StockCase {
    const char *name;
    int stock;
    // Decides which pixel is read below: the corner (0, 0) for a pen, the middle (2, 2) for a
    // brush.
    bool pen;
    uint32_t layer;    // winlayer.h
    uint32_t picture;  // draw/draw.h
  };
  const StockCase cases[] = {
      {"BLACK_PEN", BLACK_PEN, true, WinLayerStockBlack, Black},
      {"WHITE_PEN", WHITE_PEN, true, WinLayerStockWhite, White},
      {"WHITE_BRUSH", WHITE_BRUSH, false, WinLayerStockWhite, White},
      {"LTGRAY_BRUSH", LTGRAY_BRUSH, false, WinLayerStockLightGrey, LightGrey},
  };
  for (const StockCase &c : cases) {
    GuardedFramebuffer fb(5, 5);
    // SelectObject returns the object it replaces, so null here means that the layer refused the
    // stock object.
    ASSERT_NE(SelectObject(fb.dc(), GetStockObject(c.stock)), nullptr) << c.name;
    Rectangle(fb.dc(), 0, 0, 5, 5);
    // The pen paints the ring, the brush the inside.
    const uint32_t painted = c.pen ? fb.At(0, 0) : fb.At(2, 2);
    EXPECT_EQ(painted, c.layer) << c.name << " paints another colour than the layer names";
    EXPECT_EQ(c.picture, c.layer) << c.name << ": draw/draw.h names another colour";
  }
}

TEST(SoftwareGdi, RectanglesAnywhereStayInsideTheFramebuffer) {
  // With the extreme values a width taken as right - left no longer fits an int, so the layer has
  // to cope with the corners before it measures anything.
  const int far = INT_MAX;
  const int near = INT_MIN;
  const std::vector<std::vector<int>> rectangles = {
      {-50, -50, 500, 500}, {near, near, far, far}, {far, far, near, near}, {-5, 10, 3, 12},
      {45, 0, 70, 30},      {10, -20, 20, 5},       {39, 29, 1000, 1000},   {near, 5, 5, far},
  };
  for (const auto &r : rectangles) {
    GuardedFramebuffer fb(40, 30);
    Rectangle(fb.dc(), r[0], r[1], r[2], r[3]);
    EXPECT_EQ(fb.Trespasses(), 0) << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3];
  }
}

// Every small size, against every edge of a clip: the pixels are exactly those of the rule.
TEST(SoftwareGdi, SmallRectanglesMatchTheRuleAtEveryClipEdge) {
  constexpr int Size = 24;
  // Columns 5 to 18 and rows 4 to 19 may be written, since right and bottom are exclusive.
  const RECT clip = {5, 4, 19, 20};
  // Width or height 0 belongs to the rule too: inBox is then false everywhere and the whole
  // framebuffer must keep the sentinel.
  for (int width = 0; width <= 13; width++) {
    for (int height = 0; height <= 5; height++) {
      for (int left = 0; left + width <= Size; left += 3) {
        GuardedFramebuffer fb(Size, Size);
        WinLayerSetClip(fb.dc(), clip);
        SelectObject(fb.dc(), GetStockObject(WHITE_PEN));
        SelectObject(fb.dc(), GetStockObject(LTGRAY_BRUSH));
        // Varies the top from 1 to 7 around the clip's top edge at 4: left 0 gives 1, left 3 gives
        // 4, left 6 gives 7. The lowest box ends at 7 + 5 = 12, within the 24 rows.
        const int top = left % 7 + 1;
        Rectangle(fb.dc(), left, top, left + width, top + height);
        for (int y = 0; y < Size; y++) {
          for (int x = 0; x < Size; x++) {
            const bool inBox = x >= left && x < left + width && y >= top && y < top + height;
            const bool inClip =
                x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            // The ring belongs to the unclipped box, so a side cut off by the clip gets no outline
            // along the cut. At width 1 or 2 the left and right columns leave no inside at all.
            const bool ring =
                x == left || x == left + width - 1 || y == top || y == top + height - 1;
            const uint32_t expected = !(inBox && inClip) ? Sentinel : ring ? White : LightGrey;
            ASSERT_EQ(fb.At(x, y), expected) << width << "x" << height << " at " << left << ","
                                             << top << ": pixel " << x << ", " << y;
          }
        }
        ASSERT_EQ(fb.Trespasses(), 0);
      }
    }
  }
}

// Both calls must cover columns 5 to 19 and rows 6 to 24: the smaller coordinate is inclusive and
// the larger exclusive, whichever is passed first.
TEST(SoftwareGdi, InvertedCornersDrawTheSameRectangle) {
  GuardedFramebuffer straight(40, 30);
  GuardedFramebuffer inverted(40, 30);
  Rectangle(straight.dc(), 5, 6, 20, 25);
  Rectangle(inverted.dc(), 20, 25, 5, 6);
  for (int y = 0; y < 30; y++) {
    for (int x = 0; x < 40; x++) ASSERT_EQ(straight.At(x, y), inverted.At(x, y)) << x << ", " << y;
  }
}

TEST(SoftwareGdi, TinyRectanglesAreAllOutline) {
  GuardedFramebuffer fb(10, 10);
  SelectObject(fb.dc(), GetStockObject(WHITE_PEN));
  SelectObject(fb.dc(), GetStockObject(LTGRAY_BRUSH));
  Rectangle(fb.dc(), 2, 2, 3, 3);  // one pixel
  Rectangle(fb.dc(), 5, 5, 7, 7);  // two by two
  // Equal left and right enclose no column, so this one must add nothing to the count.
  Rectangle(fb.dc(), 8, 8, 8, 9);  // no width
  // One pixel, then four, then none make five, all from the pen.
  EXPECT_EQ(fb.Count(White), 5);
  EXPECT_EQ(fb.Count(LightGrey), 0);
}

TEST(SoftwareGdi, ClipLimitsDrawingAndDamageCoversWhatWasWritten) {
  GuardedFramebuffer fb(100, 80);
  // Empty damage is told by left not being less than right, which is what a context that has drawn
  // nothing must report.
  RECT nothing = WinLayerTakeDamage(fb.dc());
  EXPECT_GE(nothing.left, nothing.right);
  WinLayerSetClip(fb.dc(), {10, 10, 50, 40});
  // The box's own ring lies at the edges of the framebuffer, outside the clip, so only brush
  // pixels reach the screen area and the damage shrinks to the clip.
  Rectangle(fb.dc(), 0, 0, 100, 80);
  EXPECT_EQ(fb.At(9, 20), Sentinel);
  EXPECT_EQ(fb.At(10, 20), White);  // inside the rectangle: the brush
  EXPECT_EQ(fb.At(50, 20), Sentinel);
  RECT damage = WinLayerTakeDamage(fb.dc());
  EXPECT_EQ(damage.left, 10);
  EXPECT_EQ(damage.top, 10);
  EXPECT_EQ(damage.right, 50);
  EXPECT_EQ(damage.bottom, 40);
  damage = WinLayerTakeDamage(fb.dc());
  EXPECT_GE(damage.left, damage.right) << "damage is forgotten once taken";
  // Without this the text at (60, 60) would fall outside the clip, which ends at column 50 and row
  // 40, and leave no damage.
  WinLayerClearClip(fb.dc());
  TextOutA(fb.dc(), 60, 60, "ab", 2);
  damage = WinLayerTakeDamage(fb.dc());
  EXPECT_EQ(damage.left, 60);
  EXPECT_EQ(damage.top, 60);
  // Damage covers the two character cells in full, background included, not just the black pixels.
  EXPECT_EQ(damage.right, 60 + 2 * FontCellWidth);
  EXPECT_EQ(damage.bottom, 60 + FontCellHeight);
}

TEST(SoftwareGdi, TextAnywhereAndOfAnyLengthStaysInside) {
  std::vector<char> text(5000, 'W');
  // From INT_MAX - 3 the right edge of even one cell overflows an int, while -3 and 35 put text
  // across the left and right edges of the 40 columns.
  for (int x : {INT_MIN, -100, -3, 0, 35, 39, 1000, INT_MAX - 3}) {
    for (int y : {INT_MIN, -13, 0, 25, 29, INT_MAX}) {
      for (int length : {0, 1, 9, 5000}) {
        GuardedFramebuffer fb(40, 30);
        TextOutA(fb.dc(), x, y, text.data(), length);
        ASSERT_EQ(fb.Trespasses(), 0) << x << ", " << y << ", " << length;
      }
    }
  }
}

TEST(SoftwareGdi, TextIsBlackOnOpaqueWhiteCells) {
  GuardedFramebuffer fb(80, 20);
  // The trailing space counts: it draws no black, yet its cell must be painted white like the
  // others.
  TextOutA(fb.dc(), 3, 2, "H1 ", 3);
  EXPECT_EQ(fb.Count(White) + fb.Count(Black), 3 * FontCellWidth * FontCellHeight);
  EXPECT_GT(fb.Count(Black), 10);
  EXPECT_EQ(fb.At(2, 2), Sentinel);
  EXPECT_EQ(fb.At(3 + 3 * FontCellWidth, 2), Sentinel);
  // A negative length is refused with a false result.
  EXPECT_FALSE(TextOutA(fb.dc(), 0, 0, "x", -1));
}

// What the USER half hears of the window's text: each TextOutA's own arguments, clipped or not,
// and nothing once the listener is gone or the call is refused.
struct HeardText {
  int x;
  int y;
  std::string text;
};
std::vector<HeardText> heard;
void Hear(int x, int y, const char *text, int length) {
  heard.push_back({x, y, std::string(text, static_cast<size_t>(length))});
}

TEST(SoftwareGdi, ATextListenerHearsEachTextAsWritten) {
  GuardedFramebuffer fb(80, 20);
  heard.clear();
  WinLayerListenText(fb.dc(), Hear);
  TextOutA(fb.dc(), 3, 2, "scorce : 40", 6);
  TextOutA(fb.dc(), -500, 900, "High  : 0", 9);  // wholly outside: still what the game wrote
  EXPECT_FALSE(TextOutA(fb.dc(), 0, 0, "x", -1));
  WinLayerListenText(fb.dc(), nullptr);
  TextOutA(fb.dc(), 0, 0, "unheard", 7);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].x, 3);
  EXPECT_EQ(heard[0].y, 2);
  EXPECT_EQ(heard[0].text, "scorce");
  EXPECT_EQ(heard[1].x, -500);
  EXPECT_EQ(heard[1].y, 900);
  EXPECT_EQ(heard[1].text, "High  : 0");
}

TEST(SoftwareGdi, OnlyStockPensAndBrushesCanBeSelected) {
  GuardedFramebuffer fb(4, 4);
  // The layer offers no stock object under this index and answers null.
  EXPECT_EQ(GetStockObject(3), nullptr);
  int notAnObject = 0;
  // The refused call must also leave the selection alone, since the next check still gets the
  // black pen back.
  EXPECT_EQ(SelectObject(fb.dc(), &notAnObject), nullptr);
  // A new context starts with the black pen and the white brush.
  EXPECT_EQ(SelectObject(fb.dc(), GetStockObject(WHITE_PEN)), GetStockObject(BLACK_PEN));
  // Pens and brushes are held apart: the white pen selected just before has not displaced the
  // brush.
  EXPECT_EQ(SelectObject(fb.dc(), GetStockObject(LTGRAY_BRUSH)), GetStockObject(WHITE_BRUSH));
}

// Glyphs are compared by their bits, never by where they are stored.
std::vector<uint8_t> GlyphBits(unsigned char character) {
  // A glyph is one byte a row for FontCellHeight rows; the copy lets two glyphs be compared by
  // value.
  const uint8_t *rows = FontGlyph(character);
  return std::vector<uint8_t>(rows, rows + FontCellHeight);
}

TEST(BuiltInFont, PrintableCharactersHaveGlyphsOfTheirOwnAndOthersTheDefault) {
  EXPECT_NE(GlyphBits('A'), GlyphBits('B'));
  EXPECT_EQ(GlyphBits(' '), std::vector<uint8_t>(FontCellHeight, 0));
  // The minus sign, a known answer: five pixels in the middle row, one pixel in from the left.
  std::vector<uint8_t> minus(FontCellHeight, 0);
  // The highest bit is the leftmost pixel: 0x7c is 01111100.
  minus[7] = 0x7c;
  EXPECT_EQ(GlyphBits('-'), minus);
  const std::vector<uint8_t> fallback = GlyphBits(0);
  // 31 and 127 lie just outside the printable range from space to '~'. The values from 128 up need
  // the cast to unsigned char, as a plain char may be signed.
  for (int other : {1, 31, 127, 128, 200, 255}) {
    EXPECT_EQ(GlyphBits(static_cast<unsigned char>(other)), fallback) << other;
  }
  EXPECT_EQ(GlyphBits('\n'), fallback);
  for (int a = '!'; a <= '~'; a++) {
    const std::vector<uint8_t> bits = GlyphBits(static_cast<unsigned char>(a));
    EXPECT_NE(bits, GlyphBits(' ')) << "'" << static_cast<char>(a) << "' draws nothing";
    EXPECT_NE(bits, fallback) << "'" << static_cast<char>(a) << "' has the default glyph";
    // Starting at a + 1 compares each pair once: 94 characters make 4371 pairs.
    for (int b = a + 1; b <= '~'; b++) {
      EXPECT_NE(bits, GlyphBits(static_cast<unsigned char>(b)))
          << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b) << "' look the same";
    }
  }
}

}  // namespace
