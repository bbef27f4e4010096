// The null backend's controls, for the tests that run the USER core on it: the time, the events,
// and what the core asked of the platform.
//
// The null backend (null_backend.cpp) has no display and no clock of its own. Its time stands
// still until a test moves it, or until the core waits with nothing queued: a wait then passes
// its whole timeout at once, as if nothing had happened meanwhile. Events come only from Queue.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backend.h"

namespace nulllayer {

// The backend's clock, which the core reads as the platform's (backend::Now).
uint64_t Time();
void SetTime(uint64_t ms);

// Adds an event to the back of the queue. A Resize takes effect as the core takes it: from then
// on the window's pixels are of the new size, black, as a new surface is.
void Queue(const winlayer::backend::Event &event);
// Each a key event of the virtual key, as a backend makes it.
winlayer::backend::Event KeyDown(WPARAM virtualKey, bool alt = false);
winlayer::backend::Event KeyUp(WPARAM virtualKey, bool alt = false);
// An event of kind alone (Close, Expose, Hidden, Shown, BoxClosed).
winlayer::backend::Event Of(winlayer::backend::Event::Kind kind);

// What the core has asked of the backend.
struct Window {
  bool open = false;
  bool visible = false;
  std::string title;
  int width = 0;  // the client area, as OpenWindow was asked or a Resize made it
  int height = 0;
  bool resizable = false;
};
const Window &OpenedWindow();
// The timeouts of every NextEvent that found nothing queued, since the last call (-1: without
// end, which the null backend cannot do: the core is told so).
std::vector<int> TakeWaits();
// The boxes of every Present since the last call.
std::vector<RECT> TakePresents();
// The text that TextOutA wrote on the window's contexts since the last call, where it stands.
struct WrittenText {
  int x;
  int y;
  std::string text;
};
std::vector<WrittenText> TakeTexts();
// One ShowBox as the core asked it.
struct ShownBox {
  std::string caption;
  std::string text;
  bool ownerVisible;
  bool inWindowPossible;
};
// The boxes since the last call, and how many times HideBox came.
std::vector<ShownBox> TakeBoxes();
int TakeHides();
// How ShowBox answers from now on (NotShown at first: the null backend has no box of its own).
void AnswerBoxesWith(winlayer::backend::Box answer);
// The next OpenWindow fails, once, as a platform that can open no window does.
void FailNextOpen();
// The next NextEvent that finds nothing queued takes ms longer than its timeout, once, as a
// platform that is slow to answer (a loaded machine) does.
void SlowNextAsk(uint64_t ms);

// Forgets every queued event, record and answer: a test's fresh start once it has destroyed its
// window. The time stays.
void Reset();

}  // namespace nulllayer
