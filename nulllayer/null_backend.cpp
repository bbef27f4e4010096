// The null backend of the layer (winlayer/backend.h): no display and no clock of its own. Tests
// drive it through nulllayer.h, so that the USER core's messages, timers, paints and boxes run
// with nothing but memory below them.
#include <cstdio>
#include <deque>
#include <vector>

#include "backend.h"
#include "nulllayer.h"

namespace {

using winlayer::backend::Box;
using winlayer::backend::Event;

// Everything from here to slowAsk is shared: the core changes it through the backend functions,
// and a test reads or sets it through the nulllayer ones. There is no lock, so both must run on
// one thread.
uint64_t now = 0;
std::deque<Event> queue;
nulllayer::Window window;
std::vector<uint32_t> pixels;  // the client area, black when it is made
std::vector<int> waits;
std::vector<RECT> presents;
std::vector<nulllayer::ShownBox> boxes;
std::vector<nulllayer::WrittenText> texts;
int hides = 0;
Box boxAnswer = Box::NotShown;
bool failOpen = false;
uint64_t slowAsk = 0;

void MakePixels(int width, int height) {
  // The size and the buffer change together, because WindowPixels hands out the width as the row
  // length too. The assign may move the buffer, so a pointer obtained earlier must not be used
  // after this.
  window.width = width;
  window.height = height;
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

Event KeyEvent(WPARAM virtualKey, bool up, bool alt) {
  Event event;
  event.kind = Event::Key;
  event.virtualKey = virtualKey;
  event.up = up;
  event.alt = alt;
  return event;
}

}  // namespace

const char winlayer::backend::LayerName[] = "winlayer";

uint64_t winlayer::backend::Now() { return now; }

bool winlayer::backend::Start(const char *, const char *) { return true; }

bool winlayer::backend::OpenWindow(const WindowSpec &wanted, bool *obscured) {
  *obscured = false;
  if (failOpen) {
    // Cleared before returning, so only one open fails; the window record stays as it was.
    failOpen = false;
    std::fprintf(stderr, "%s: cannot open a window: the null backend was told to fail\n",
                 wanted.program);
    return false;
  }
  // A fresh record, so that visible does not carry over from an earlier window.
  window = nulllayer::Window();
  window.open = true;
  window.title = wanted.title;
  window.resizable = wanted.resizable;
  MakePixels(wanted.width, wanted.height);
  return true;
}

void winlayer::backend::CloseWindow() {
  window = nulllayer::Window();
  pixels.clear();
}

void winlayer::backend::SetWindowVisible(bool visible) { window.visible = visible; }

bool winlayer::backend::WindowPixels(WinLayerFramebuffer *into) {
  if (!window.open) return false;
  *into = {pixels.data(), window.width, window.height, window.width};
  return true;
}

void winlayer::backend::Present(const RECT &box) { presents.push_back(box); }

bool winlayer::backend::NextEvent(int timeoutMs, Event *event) {
  if (queue.empty()) {
    // The timeout is recorded as asked, before the clock moves. With now at 1000, slowAsk at 20
    // and a timeout of 100, the call leaves now at 1120 and returns false.
    waits.push_back(timeoutMs);
    now += slowAsk;
    slowAsk = 0;
    // A negative timeout must not reach the cast below: -1 would become the largest uint64_t and
    // set the clock back by one millisecond.
    if (timeoutMs < 0) {
      std::fprintf(stderr,
                   "winlayer: GetMessageA cannot wait for events: the null backend has "
                   "none queued and no timer to wait for\n");
    } else {
      now += static_cast<uint64_t>(timeoutMs);
    }
    return false;
  }
  *event = queue.front();
  queue.pop_front();
  // The new pixels exist before the caller sees the event, so it can draw at once. With no window
  // open the event is still delivered, but nothing is resized.
  if (event->kind == Event::Resize && window.open) MakePixels(event->width, event->height);
  return true;
}

Box winlayer::backend::ShowBox(const char *caption, const char *text, bool ownerVisible,
                               bool inWindowPossible) {
  // Recorded before the answer is chosen, so a box that ends as NotShown is listed too.
  boxes.push_back({caption, text, ownerVisible, inWindowPossible});
  if (boxAnswer == Box::InWindow && !inWindowPossible) return Box::NotShown;
  return boxAnswer;
}

void winlayer::backend::HideBox() { hides++; }

void winlayer::backend::WroteText(int x, int y, const char *text, int length) {
  // Copies exactly length characters, so the text needs no terminator and may change afterwards.
  texts.push_back({x, y, std::string(text, static_cast<size_t>(length))});
}

uint64_t nulllayer::Time() { return now; }

void nulllayer::SetTime(uint64_t ms) { now = ms; }

void nulllayer::Queue(const Event &event) { queue.push_back(event); }

Event nulllayer::KeyDown(WPARAM virtualKey, bool alt) { return KeyEvent(virtualKey, false, alt); }

Event nulllayer::KeyUp(WPARAM virtualKey, bool alt) { return KeyEvent(virtualKey, true, alt); }

Event nulllayer::Of(Event::Kind kind) {
  Event event;
  event.kind = kind;
  return event;
}

const nulllayer::Window &nulllayer::OpenedWindow() { return window; }

template <typename T>
static std::vector<T> Take(std::vector<T> &from) {
  // Swapping with an empty vector hands over the records and empties the list in one step, so each
  // record is returned once.
  std::vector<T> taken;
  taken.swap(from);
  return taken;
}

std::vector<int> nulllayer::TakeWaits() { return Take(waits); }

std::vector<RECT> nulllayer::TakePresents() { return Take(presents); }

std::vector<nulllayer::ShownBox> nulllayer::TakeBoxes() { return Take(boxes); }

std::vector<nulllayer::WrittenText> nulllayer::TakeTexts() { return Take(texts); }

int nulllayer::TakeHides() {
  const int taken = hides;
  hides = 0;
  return taken;
}

void nulllayer::AnswerBoxesWith(Box answer) { boxAnswer = answer; }

void nulllayer::FailNextOpen() { failOpen = true; }

void nulllayer::SlowNextAsk(uint64_t ms) { slowAsk = ms; }

// The window and its pixels are left alone, so a window still open here stays open.
void nulllayer::Reset() {
  queue.clear();
  waits.clear();
  presents.clear();
  boxes.clear();
  texts.clear();
  hides = 0;
  boxAnswer = Box::NotShown;
  failOpen = false;
  slowAsk = 0;
}
