// The test hooks of winlayer_test.h, over the seams of the USER core: the same with any backend.
#include "winlayer_test.h"

#include <cstring>

#include "user_window.h"

namespace {

std::vector<WinLayerTestMessageBox> recordedBoxes;

// Fails the SetTimer that asks, then lets the next ones work.
bool RefuseOnce() {
  winLayerSeams.refuseTimer = nullptr;
  return true;
}

void RecordBox(LPCSTR text, LPCSTR caption, bool ownerVisible) {
  recordedBoxes.push_back({text, caption, ownerVisible});
}

}  // namespace

void WinLayerTestFailNextSetTimer() { winLayerSeams.refuseTimer = RefuseOnce; }

void WinLayerTestSetClock(uint64_t (*clock)()) { winLayerSeams.clock = clock; }

void WinLayerTestRecordMessageBoxes(bool on) {
  winLayerSeams.takeMessageBox = on ? RecordBox : nullptr;
}

std::vector<WinLayerTestMessageBox> WinLayerTestTakeMessageBoxes() {
  std::vector<WinLayerTestMessageBox> boxes;
  boxes.swap(recordedBoxes);
  return boxes;
}

WinLayerTestPixels WinLayerTestReadPixels(HWND window) {
  WinLayerTestPixels result;
  WinLayerTestReadPixelsInto(window, result);
  return result;
}

void WinLayerTestReadPixelsInto(HWND window, WinLayerTestPixels &into) {
  const WinLayerFramebuffer *pixels = WinLayerWindowPixels(window);
  if (pixels == nullptr) {
    into = WinLayerTestPixels();
    return;
  }
  const WinLayerFramebuffer &fb = *pixels;
  into.width = fb.width;
  into.height = fb.height;
  // Whole rows copied, then the unused top byte cleared: a pixel at a time costs ten times as
  // much under the sanitizers, and the soak and the fuzzer read the window very often.
  into.pixels.resize(static_cast<size_t>(fb.width) * static_cast<size_t>(fb.height));
  for (int y = 0; y < fb.height; y++) {
    std::memcpy(into.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(fb.width),
                fb.pixels + static_cast<ptrdiff_t>(y) * fb.stride,
                static_cast<size_t>(fb.width) * sizeof(uint32_t));
  }
  for (uint32_t &pixel : into.pixels) pixel &= 0xffffff;
}

WinLayerFramebuffer WinLayerTestViewPixels(HWND window) {
  const WinLayerFramebuffer *pixels = WinLayerWindowPixels(window);
  return pixels != nullptr ? *pixels : WinLayerFramebuffer{nullptr, 0, 0, 0};
}

RECT WinLayerTestTakePresented(HWND window) { return WinLayerTakePresented(window); }
