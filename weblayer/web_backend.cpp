// The page's backend of the layer (winlayer/backend.h): the canvas, the page's key and visibility
// events, the one wait, presents and the box in the page. Game pads and the touch controls'
// holds: web_pads.cpp.
//
// Only calls into the page (weblayer/*.js) live here: the USER core (winlayer/user.cpp) makes every
// message, keeps the timers, the invalid window and the contexts, and runs the box's modal loop.
// The blocking wait works because the program is built with ASYNCIFY, which lets weblayer_wait
// return to the browser and resume later where it left off.
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "backend.h"
#include "page_events.h"
#include "web_pads.h"

extern "C" {
// The layer's scripts (wait.js, screen.js). Waits (timeoutMs < 0: without end) until an event
// is queued; 1 when one is.
// inProcedure: a window procedure is on the stack.
int weblayer_wait(int timeoutMs, int inProcedure);
int weblayer_take_event(int32_t *event);
int weblayer_hidden();
double weblayer_now();
void weblayer_show(int width, int height, const char *title);
// Puts the box x, y, width, height of rgba (the whole client area, canvas byte order) on the
// canvas.
void weblayer_present(const uint32_t *rgba, int x, int y, int width, int height);
void weblayer_box_show(const char *caption, const char *text);
void weblayer_text(int x, int y, const char *text, int length);
void weblayer_box_hide();
}

namespace {

using winlayer::backend::Event;

// The events' numbers and flags, as input.js and screen.js give them.
using weblayer::BoxDismissed;
using weblayer::EventAlt;
using weblayer::EventExtended;
using weblayer::EventRepeat;
using weblayer::Hidden;
using weblayer::KeyDown;
using weblayer::KeyUp;
using weblayer::Shown;

// The window: the page's one canvas, which keeps its pixels; hiding the window only stops
// painting, so the canvas is shown once it is first asked for.
// Its two buffers are cleared by memset, not by a loop over their pixels: the page's start runs
// code not yet optimised, where such loops over a window's 230,000 pixels cost a millisecond.
struct Canvas {
  const char *title = "";  // the core's, kept while the window lives
  bool shown = false;
  std::unique_ptr<uint32_t[]> pixels;  // black, as a new window's surface is
  // The same pixels in the canvas's byte order (R, G, B, A), which the page shows without a copy;
  // each box is written here before the page is given it, and what no box has reached yet is
  // transparent black.
  std::unique_ptr<uint32_t[]> rgba;
  WinLayerFramebuffer framebuffer = {nullptr, 0, 0, 0};
};
Canvas canvas;

// What TakeQueued took.
enum class Taken { Nothing, Event, Pads };

// Takes the oldest queued event: into *event, or to the pads (web_pads.cpp).
Taken TakeQueued(Event *event, uint64_t now) {
  int32_t queued[3];
  if (weblayer_take_event(queued) == 0) return Taken::Nothing;
  if (weblayer::pads::Take(queued, now)) return Taken::Pads;
  *event = Event();
  switch (queued[0]) {
    case KeyDown:
    case KeyUp:
      event->kind = Event::Key;
      event->virtualKey = static_cast<WPARAM>(queued[1]);
      event->up = queued[0] == KeyUp;
      event->repeat = (queued[2] & EventRepeat) != 0;
      event->alt = (queued[2] & EventAlt) != 0;
      event->extended = (queued[2] & EventExtended) != 0;
      break;
    case Hidden:
      event->kind = Event::Hidden;
      break;
    case Shown:
      event->kind = Event::Shown;
      break;
    case BoxDismissed:
      event->kind = Event::BoxClosed;
      break;
    default:
      break;
  }
  return Taken::Event;
}

}  // namespace

const char winlayer::backend::LayerName[] = "weblayer";

// Milliseconds of the page's clock, whole: the timers count in them.
uint64_t winlayer::backend::Now() { return static_cast<uint64_t>(weblayer_now()); }

bool winlayer::backend::Start(const char *, const char *) { return true; }

// The canvas is the client area; the page has no frame to take off, but the size is the one
// Windows would give the client area of a window of this outer size.
bool winlayer::backend::OpenWindow(const WindowSpec &wanted, bool *obscured) {
  *obscured = weblayer_hidden() != 0;
  canvas.title = wanted.title;
  canvas.shown = false;
  const size_t count = static_cast<size_t>(wanted.width) * static_cast<size_t>(wanted.height);
  canvas.pixels.reset(new uint32_t[count]());
  canvas.rgba.reset(new uint32_t[count]());
  canvas.framebuffer = {canvas.pixels.get(), wanted.width, wanted.height, wanted.width};
  return true;
}

void winlayer::backend::CloseWindow() {
  canvas.framebuffer = {nullptr, 0, 0, 0};
  canvas.pixels.reset();
  canvas.rgba.reset();
}

void winlayer::backend::SetWindowVisible(bool visible) {
  const WinLayerFramebuffer &fb = canvas.framebuffer;
  if (visible && !canvas.shown) weblayer_show(fb.width, fb.height, canvas.title);
  canvas.shown = visible;
}

bool winlayer::backend::WindowPixels(WinLayerFramebuffer *into) {
  if (canvas.framebuffer.pixels == nullptr) return false;
  *into = canvas.framebuffer;
  return true;
}

// Converts the box to the canvas's byte order and puts it on the canvas.
void winlayer::backend::Present(const RECT &box) {
  constexpr uint32_t Opaque = 0xff000000u;
  const size_t stride = static_cast<size_t>(canvas.framebuffer.stride);
  const LONG width = box.right - box.left;
  for (LONG y = box.top; y < box.bottom; y++) {
    const size_t start = static_cast<size_t>(y) * stride + static_cast<size_t>(box.left);
    const uint32_t *from = canvas.pixels.get() + start;
    uint32_t *to = canvas.rgba.get() + start;
    for (LONG x = 0; x < width; x++) {
      const uint32_t pixel = from[x];
      to[x] = Opaque | (pixel & 0xffu) << 16 | (pixel & 0xff00u) | (pixel >> 16 & 0xffu);
    }
  }
  weblayer_present(canvas.rgba.get(), box.left, box.top, box.right - box.left,
                   box.bottom - box.top);
}

// The page hears of the game's text lines as the game writes them, for its screen readers.
void winlayer::backend::WroteText(int x, int y, const char *text, int length) {
  weblayer_text(x, y, text, length);
}

// The pads come first at each turn: their key changes and repeats join the queue, which is then
// taken in order. While a pad is connected or an arrow held, the wait sleeps no longer than the
// pads allow; with neither it is the caller's wait alone, as it was before pads.
bool winlayer::backend::NextEvent(int timeoutMs, Event *event) {
  const uint64_t end = Now() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  // The last wait was the caller's whole wait, timed: nothing more comes by its deadline. (A
  // timer may fire a little before the millisecond clock says so; another wait of a millisecond
  // would cost a wake-up.) A wait without end ends only with an event.
  bool waitedAll = false;
  for (;;) {
    const uint64_t now = Now();
    weblayer::pads::Update(now);
    const Taken taken = TakeQueued(event, now);
    if (taken == Taken::Event) return true;
    if (taken == Taken::Pads) continue;
    if (timeoutMs == 0 || waitedAll) return false;
    const int left = timeoutMs < 0 ? -1 : static_cast<int>(end > now ? end - now : 0);
    if (left == 0) return false;
    const int pads = weblayer::pads::WaitLimit(now);
    const bool callers = pads < 0 || (left >= 0 && left <= pads);
    waitedAll = callers && left >= 0;
    weblayer_wait(callers ? left : pads, winlayer::InWindowProcedure() ? 1 : 0);
  }
}

// The page has no box of its own: the box is part of the page, and the core runs its loop.
winlayer::backend::Box winlayer::backend::ShowBox(const char *caption, const char *text, bool,
                                                  bool inWindowPossible) {
  if (!inWindowPossible) return Box::NotShown;
  weblayer_box_show(caption, text);
  return Box::InWindow;
}

void winlayer::backend::HideBox() { weblayer_box_hide(); }

// Called by the page when the program ends in the middle of a handler: what contexts still hold
// reaches the canvas, so the picture that stays is the last one drawn.
extern "C" EMSCRIPTEN_KEEPALIVE void weblayer_present_held() { winlayer::PresentHeldContexts(); }
