// What a platform gives the USER core (user.cpp): the clock, its one window, its events, presents
// and message boxes. One backend is linked with it, from a folder of its own that the top-level
// CMakeLists.txt chooses: sdllayer/ over SDL2, weblayer/ over the page, nulllayer/ for tests.
//
// A backend holds platform calls only. It makes no message and keeps no timer, no invalid region
// and no context: the core gives everything its Win32 meaning, and calls these from the one
// thread. Each backend opens at most one window at a time; the core asks for nothing else.
#pragma once

#include <windows.h>

#include <cstdint>

#include "winlayer.h"

namespace winlayer::backend {

// The layer's name in its own messages when the program gives no window title ("winlayer").
extern const char LayerName[];

// The platform's millisecond clock, steady, from some start.
uint64_t Now();

// Called once, by the first CreateWindowExA: makes the platform ready for windows of the class
// className (the program's class, as X11's WM_CLASS). False, having said why on standard error as
// "program: cannot open a window: reason", when no window can ever be had.
bool Start(const char *program, const char *className);

// What Windows' frame and title bar take of the outer size that CreateWindowExA is given: the core
// opens a client area of the rest, and a backend that fits a scaled window to its screen counts
// them in.
constexpr int FrameWidth = WinLayerFrameWidth;
constexpr int FrameHeight = WinLayerFrameHeight;

// What CreateWindowExA asks of the platform's window. Its strings live until CloseWindow.
struct WindowSpec {
  const char *program;  // for messages: the window's title, or LayerName
  const char *title;
  bool placed;  // at x, y; otherwise wherever the platform puts it
  int x;
  int y;
  int width;  // the client area
  int height;
  bool resizable;
};
// Opens the window, hidden, with pixels to draw on. False, having said why on standard error as
// Start does, when it cannot. *obscured tells whether the user cannot see it yet whatever
// ShowWindow does (a page in a background tab); later changes come as events.
bool OpenWindow(const WindowSpec &wanted, bool *obscured);
// Closes the window; what it showed is gone.
void CloseWindow();
// Maps or unmaps the window. Called by every ShowWindow.
void SetWindowVisible(bool visible);

// Where contexts draw now, 0x00RRGGBB: the platform may move the pixels after a resize. False
// when there are none to draw on.
bool WindowPixels(WinLayerFramebuffer *pixels);
// Shows box of the pixels on the screen (the core passes only boxes that hold something).
void Present(const RECT &box);
// Tells the platform of the length characters of text that TextOutA wrote at x, y of the window:
// what a screen reader of the platform's windows would read. A platform with none ignores it.
void WroteText(int x, int y, const char *text, int length);

// One event of the platform, as the core needs it.
struct Event {
  enum Kind {
    Other,      // nothing for the window: the core asks again
    Key,        // a key went down, repeated or went up
    Close,      // the user (or a signal) closes the window
    Resize,     // the client area is width x height now; what it showed is gone
    Expose,     // what the window showed is gone, all of it
    Hidden,     // the user cannot see the window any more (the page is hidden)
    Shown,      // ... and can again
    BoxClosed,  // the message box that ShowBox opened in the window was closed
  };
  Kind kind = Other;
  // Key: the Windows virtual-key code (0 for keys the game has no use for) and what Windows
  // marks in the key message.
  WPARAM virtualKey = 0;
  bool up = false;
  bool repeat = false;
  bool alt = false;
  bool extended = false;
  // Resize
  int width = 0;
  int height = 0;
};
// Takes the next event, waiting up to timeoutMs for one (0: not at all; -1: without end). False
// when none came; with timeoutMs -1 that means the platform cannot wait, and a line on standard
// error says why. This is the one place the program sleeps.
bool NextEvent(int timeoutMs, Event *event);

// How ShowBox went.
enum class Box {
  Answered,  // the platform's own box was shown and answered
  NotShown,  // no box could be shown
  InWindow,  // the box is up in the window until an event BoxClosed, or HideBox
};
// Shows a message box of caption and text. ownerVisible: the owner window is on the screen.
// inWindowPossible: the core can run a box in the window (its loop can run, and none is up), so
// a platform without boxes of its own may answer InWindow.
Box ShowBox(const char *caption, const char *text, bool ownerVisible, bool inWindowPossible);
// Takes the box that ShowBox put in the window away.
void HideBox();

}  // namespace winlayer::backend

namespace winlayer {

// What the core offers the platform's own entry points: presents what every context still held
// has drawn (the page calls it when the program ends inside a handler).
void PresentHeldContexts();
// Whether a window procedure runs now, called by the core: a wait there is one that the page may
// be unable to suspend.
bool InWindowProcedure();

}  // namespace winlayer
