// Fuzz target for the layer's drawing: any sequence of GDI calls with any arguments, on
// framebuffers fenced by guard words, checked against a model of what each call may paint.
//
// Every call is checked pixel for pixel: Rectangle against the ring-and-inside rule within the
// clip, TextOutA against the character cells it covers within the clip, and every other call
// must paint nothing. Nothing may ever be written to the guards around and between the rows,
// and the damage a context reports must cover every pixel it changed.
#include <fuzzer/FuzzedDataProvider.h>
#include <winlayer.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "draw/draw.h"
#include "winlayer/font.h"

namespace {

// What the pixels hold before anything is drawn, and what the guards hold for ever.
constexpr uint32_t Untouched = 0x123456;
constexpr uint32_t Guard = 0xdeadbeef;
// Guard words before and after each framebuffer; stride padding adds more between the rows.
constexpr int GuardWords = 64;
constexpr int MaxWidth = 96;
constexpr int MaxHeight = 64;
constexpr int MaxPadding = 8;
// Calls per input, so that one input stays quick however long it is.
constexpr int MaxCalls = 256;
// The longest text one TextOutA takes from the input.
constexpr size_t MaxTextLength = 4096;

[[noreturn]] void Fail(const char *what, int64_t x, int64_t y) {
  std::fprintf(stderr, "gdi_fuzz: %s at (%lld, %lld)\n", what, static_cast<long long>(x),
               static_cast<long long>(y));
  std::abort();
}

// A framebuffer in the middle of a block whose every other word is a guard.
class GuardedFramebuffer {
 public:
  GuardedFramebuffer(int width, int height, int padding)
      : width_(width), height_(height), stride_(width + padding) {
    block_.assign(static_cast<size_t>(GuardWords * 2 + stride_ * height_), Guard);
    for (int y = 0; y < height_; y++) {
      for (int x = 0; x < width_; x++) Pixel(x, y) = Untouched;
    }
  }

  WinLayerFramebuffer Framebuffer() {
    return {block_.data() + GuardWords, width_, height_, stride_};
  }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t &Pixel(int x, int y) {
    return block_[static_cast<size_t>(GuardWords + y * stride_ + x)];
  }
  std::vector<uint32_t> Snapshot() const { return block_; }

  // Every word that is no pixel still holds the guard.
  void CheckGuards() const {
    for (size_t i = 0; i < block_.size(); i++) {
      const int64_t offset = static_cast<int64_t>(i) - GuardWords;
      const bool pixel = offset >= 0 && offset < stride_ * height_ && offset % stride_ < width_;
      if (!pixel && block_[i] != Guard) Fail("a guard word was written", offset, 0);
    }
  }

 private:
  int width_;
  int height_;
  int stride_;
  std::vector<uint32_t> block_;
};

// A box of pixels, right and bottom excluded.
struct Box {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  bool Contains(int64_t x, int64_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  bool IsEmpty() const { return left >= right || top >= bottom; }
};

Box Intersect(const Box &a, const Box &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// What the model knows of one context: where it draws, its clip, its pen and brush colours, and
// the damage it has not yet reported.
struct ContextModel {
  GuardedFramebuffer *target = nullptr;
  Box clip;
  uint32_t pen = Black;
  uint32_t brush = White;
  Box damage;  // every pixel changed since the last report lies inside
  bool anyDamage = false;
};

// The objects SelectObject may be handed: the stock ones, null, and things that are no object.
HGDIOBJ PickObject(FuzzedDataProvider &input, const std::vector<HGDIOBJ> &seen, HDC dc) {
  static uint32_t notAnObject = 0;
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return GetStockObject(input.ConsumeIntegralInRange(0, 9));
    case 1:
      return nullptr;
    case 2:
      return &notAnObject;
    case 3:
      return dc;  // a context is no pen or brush
    case 4:
      // Any address at all: the layer must recognise its objects without looking inside.
      return reinterpret_cast<HGDIOBJ>(input.ConsumeIntegral<uintptr_t>());
    default:
      if (seen.empty()) return nullptr;
      return seen[input.ConsumeIntegralInRange<size_t>(0, seen.size() - 1)];
  }
}

// A coordinate: the edges of the framebuffer, small numbers, or the ends of int.
int PickCoordinate(FuzzedDataProvider &input, const GuardedFramebuffer &fb) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return INT_MIN;
    case 1:
      return INT_MAX;
    case 2:
      return INT_MIN + input.ConsumeIntegralInRange(0, 40);
    case 3:
      return INT_MAX - input.ConsumeIntegralInRange(0, 40);
    case 4:
      return fb.width() + input.ConsumeIntegralInRange(-3, 3);
    case 5:
      return fb.height() + input.ConsumeIntegralInRange(-3, 3);
    case 6:
      return input.ConsumeIntegral<int>();
    default:
      return input.ConsumeIntegralInRange(-30, MaxWidth + 30);
  }
}

uint32_t ColourOf(HGDIOBJ object, uint32_t unchanged) {
  if (object == GetStockObject(WHITE_BRUSH) || object == GetStockObject(WHITE_PEN)) return White;
  if (object == GetStockObject(LTGRAY_BRUSH)) return LightGrey;
  if (object == GetStockObject(BLACK_PEN)) return Black;
  return unchanged;
}

bool IsPen(HGDIOBJ object) {
  return object != nullptr &&
         (object == GetStockObject(WHITE_PEN) || object == GetStockObject(BLACK_PEN));
}

bool IsBrush(HGDIOBJ object) {
  return object != nullptr &&
         (object == GetStockObject(WHITE_BRUSH) || object == GetStockObject(LTGRAY_BRUSH));
}

void AddDamage(ContextModel &model, int64_t x, int64_t y) {
  if (!model.anyDamage) {
    model.damage = {x, y, x + 1, y + 1};
    model.anyDamage = true;
    return;
  }
  model.damage = {std::min(model.damage.left, x), std::min(model.damage.top, y),
                  std::max(model.damage.right, x + 1), std::max(model.damage.bottom, y + 1)};
}

// Compares the framebuffer with what it held before the call: a pixel may differ only where
// expected() allows it, and must then hold the colour expected() gives.
template <typename Expected>
void CheckPixels(ContextModel &model, const std::vector<uint32_t> &before, Expected expected) {
  GuardedFramebuffer &fb = *model.target;
  fb.CheckGuards();
  const WinLayerFramebuffer pixels = fb.Framebuffer();
  for (int y = 0; y < fb.height(); y++) {
    for (int x = 0; x < fb.width(); x++) {
      const uint32_t old = before[static_cast<size_t>(GuardWords + y * pixels.stride + x)];
      const uint32_t now = fb.Pixel(x, y);
      const uint32_t want = expected(x, y, old, now);
      if (now != want) Fail("a pixel holds the wrong colour", x, y);
      if (now != old) AddDamage(model, x, y);
    }
  }
}

void CheckNothingPainted(ContextModel &model, const std::vector<uint32_t> &before) {
  CheckPixels(model, before, [](int64_t, int64_t, uint32_t old, uint32_t) { return old; });
}

void DoRectangle(HDC dc, ContextModel &model, FuzzedDataProvider &input) {
  GuardedFramebuffer &fb = *model.target;
  const int left = PickCoordinate(input, fb);
  const int top = PickCoordinate(input, fb);
  const int right = PickCoordinate(input, fb);
  const int bottom = PickCoordinate(input, fb);
  const std::vector<uint32_t> before = fb.Snapshot();
  if (Rectangle(dc, left, top, right, bottom) != TRUE) Fail("Rectangle failed", left, top);
  // GDI puts the corners in order; the ring is the box's outermost pixels.
  const Box box = {std::min(left, right), std::min(top, bottom), std::max(left, right),
                   std::max(top, bottom)};
  const Box painted = Intersect(box, model.clip);
  CheckPixels(model, before, [&](int64_t x, int64_t y, uint32_t old, uint32_t) {
    if (!painted.Contains(x, y)) return old;
    const bool ring = x == box.left || x == box.right - 1 || y == box.top || y == box.bottom - 1;
    return ring ? model.pen : model.brush;
  });
}

void DoTextOut(HDC dc, ContextModel &model, FuzzedDataProvider &input) {
  GuardedFramebuffer &fb = *model.target;
  const int x = PickCoordinate(input, fb);
  const int y = PickCoordinate(input, fb);
  int length = 0;
  // Exactly as long as the text, so that any read past its end is caught.
  std::unique_ptr<char[]> text;
  const char *pointer = nullptr;
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      length = input.ConsumeIntegralInRange(INT_MIN, -1);  // refused
      break;
    case 1:
      length = input.ConsumeIntegralInRange(0, 1);  // null text, nothing or one character
      break;
    default: {
      const std::vector<char> bytes =
          input.ConsumeBytes<char>(input.ConsumeIntegralInRange<size_t>(0, MaxTextLength));
      text.reset(new char[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), text.get());
      pointer = text.get();
      length = static_cast<int>(bytes.size());
      break;
    }
  }
  const std::vector<uint32_t> before = fb.Snapshot();
  const BOOL result = TextOutA(dc, x, y, pointer, length);
  const bool refused = length < 0 || (pointer == nullptr && length > 0);
  if ((result == TRUE) == refused) Fail("TextOutA answered wrongly", x, length);
  const int drawn = refused ? 0 : length;
  // The character cells form one strip; within it, each pixel becomes black or white.
  const Box strip = {x, y, static_cast<int64_t>(x) + static_cast<int64_t>(drawn) * FontCellWidth,
                     static_cast<int64_t>(y) + FontCellHeight};
  const Box painted = Intersect(strip, model.clip);
  CheckPixels(model, before, [&](int64_t px, int64_t py, uint32_t old, uint32_t now) {
    if (!painted.Contains(px, py)) return old;
    return now == Black ? Black : White;
  });
}

void DoSetClip(HDC dc, ContextModel &model, FuzzedDataProvider &input) {
  GuardedFramebuffer &fb = *model.target;
  const RECT clip = {PickCoordinate(input, fb), PickCoordinate(input, fb),
                     PickCoordinate(input, fb), PickCoordinate(input, fb)};
  WinLayerSetClip(dc, clip);
  model.clip =
      Intersect({clip.left, clip.top, clip.right, clip.bottom}, {0, 0, fb.width(), fb.height()});
}

void DoTakeDamage(HDC dc, ContextModel &model) {
  const RECT damage = WinLayerTakeDamage(dc);
  const Box reported = {damage.left, damage.top, damage.right, damage.bottom};
  const Box whole = {0, 0, model.target->width(), model.target->height()};
  if (!reported.IsEmpty()) {
    const Box inside = Intersect(reported, whole);
    if (inside.left != reported.left || inside.top != reported.top ||
        inside.right != reported.right || inside.bottom != reported.bottom) {
      Fail("damage reaches outside the framebuffer", damage.left, damage.top);
    }
  }
  if (model.anyDamage) {
    const Box covered = Intersect(reported, model.damage);
    if (reported.IsEmpty() || covered.left != model.damage.left ||
        covered.top != model.damage.top || covered.right != model.damage.right ||
        covered.bottom != model.damage.bottom) {
      Fail("damage misses a changed pixel", model.damage.left, model.damage.top);
    }
  }
  model.anyDamage = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  GuardedFramebuffer first(input.ConsumeIntegralInRange(0, MaxWidth),
                           input.ConsumeIntegralInRange(0, MaxHeight),
                           input.ConsumeIntegralInRange(0, MaxPadding));
  GuardedFramebuffer second(input.ConsumeIntegralInRange(0, MaxWidth / 2),
                            input.ConsumeIntegralInRange(0, MaxHeight / 2),
                            input.ConsumeIntegralInRange(0, MaxPadding));

  ContextModel model;
  model.target = &first;
  model.clip = {0, 0, first.width(), first.height()};
  HDC dc = WinLayerCreateDC(first.Framebuffer());
  std::vector<HGDIOBJ> seen;

  for (int call = 0; call < MaxCalls && input.remaining_bytes() > 0; call++) {
    switch (input.ConsumeIntegralInRange(0, 9)) {
      case 0:
        seen.push_back(GetStockObject(input.ConsumeIntegral<int>()));
        break;
      case 1: {
        HGDIOBJ object = PickObject(input, seen, dc);
        HGDIOBJ previous = SelectObject(dc, object);
        const bool pen = IsPen(object);
        const bool brush = IsBrush(object);
        if ((previous != nullptr) != (pen || brush)) Fail("SelectObject answered wrongly", 0, 0);
        if (pen) {
          if (ColourOf(previous, ~0u) != model.pen || !IsPen(previous)) {
            Fail("SelectObject gave back another pen", 0, 0);
          }
          model.pen = ColourOf(object, model.pen);
        }
        if (brush) {
          if (ColourOf(previous, ~0u) != model.brush || !IsBrush(previous)) {
            Fail("SelectObject gave back another brush", 0, 0);
          }
          model.brush = ColourOf(object, model.brush);
        }
        if (previous != nullptr) seen.push_back(previous);
        break;
      }
      case 2:
      case 3:
        DoRectangle(dc, model, input);
        break;
      case 4:
      case 5:
        DoTextOut(dc, model, input);
        break;
      case 6:
        if (input.ConsumeBool()) {
          DoSetClip(dc, model, input);
        } else {
          WinLayerClearClip(dc);
          model.clip = {0, 0, model.target->width(), model.target->height()};
        }
        break;
      case 7:
        DoTakeDamage(dc, model);
        break;
      case 8: {
        // After a resize the context moves to other pixels and keeps its pen and brush.
        GuardedFramebuffer &to = model.target == &first ? second : first;
        WinLayerRetargetDC(dc, to.Framebuffer());
        model.target = &to;
        model.clip = {0, 0, to.width(), to.height()};
        model.anyDamage = false;
        break;
      }
      default: {
        // No context at all: every call refuses and paints nothing.
        const std::vector<uint32_t> before = model.target->Snapshot();
        if (Rectangle(nullptr, 0, 0, 10, 10) != FALSE || TextOutA(nullptr, 0, 0, "x", 1) != FALSE ||
            SelectObject(nullptr, GetStockObject(BLACK_PEN)) != nullptr) {
          Fail("a call without a context did not refuse", 0, 0);
        }
        CheckNothingPainted(model, before);
        break;
      }
    }
  }
  DoTakeDamage(dc, model);
  WinLayerDeleteDC(dc);
  first.CheckGuards();
  second.CheckGuards();
  return 0;
}
