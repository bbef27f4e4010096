// What both USER halves (SDL2 and the page) share: classes, timers, contexts, painting, key bits.
//
// Each half keeps its own window, events and presents; these keep the Win32 meaning that does not
// depend on the platform, so that both give the game the same answers. Here too: RegisterClassExA,
// TranslateMessage, DispatchMessageA, DefWindowProcA, PostQuitMessage, EndPaint, LoadIconA and
// LoadCursorA.
#pragma once

#include <string>

#include "winlayer.h"

namespace winlayer {

// What Windows' frame and title bar take of the outer size that CreateWindowExA is given.
constexpr int FrameWidth = 10;
constexpr int FrameHeight = 36;
constexpr int MaxTimers = 8;

struct WindowClass {
  std::string name;
  WNDPROC procedure = nullptr;
  HBRUSH background = nullptr;
};
// The class registered under name (RegisterClassExA), or null.
const WindowClass *FindClass(LPCSTR name);

struct Timer {
  UINT_PTR id = 0;
  uint64_t period = 0;
  uint64_t deadline = 0;
  bool active = false;
};
typedef Timer Timers[MaxTimers];
// SetTimer's bookkeeping at the time now (ms): an existing id is restarted, the period is at least
// 10 ms (USER_TIMER_MINIMUM). Returns SetTimer's answer: 0 when all timers are taken.
UINT_PTR StartTimer(Timers &timers, UINT_PTR id, UINT milliseconds, uint64_t now);
BOOL StopTimer(Timers &timers, UINT_PTR id);
// The active timer with the earliest deadline, or null.
Timer *NextTimer(Timers &timers);
// The timer's message is taken at now: however many periods have passed, one message. The next
// deadline keeps to the timer's own beat, so that waking up a little late each time does not add
// up to fewer ticks; after a delay of a whole period or more it is a full period from now.
void TakeTimerMessage(Timer &timer, uint64_t now);

// A context over framebuffer with a new context's pen and brush, or null when 4 are held (more
// is a caller's leak). Contexts are reused.
HDC TakeContext(const WinLayerFramebuffer &framebuffer);
// Whether dc is a context that TakeContext gave and that is not given back yet.
bool IsHeld(HDC dc);
// Gives a held context back, its clip cleared.
void GiveBack(HDC dc);
// Calls each for every held context.
void ForEachHeld(void (*each)(HDC dc));
// Points every held context at no pixels: its window is gone, so it draws nothing.
void DetachHeldContexts();

// What the window's painting needs to know of it.
struct PaintState {
  bool invalid = false;
  bool needsErase = false;
};
// BeginPaint over the window's framebuffer: validates it, and gives a context clipped to what was
// invalid (all of it, or nothing); when the background needs erasing, first sends WM_ERASEBKGND
// with that context to procedure.
HDC BeginPaintOn(HWND window, WNDPROC procedure, PaintState &state,
                 const WinLayerFramebuffer &framebuffer, PAINTSTRUCT *paint);
// DefWindowProcA's WM_ERASEBKGND: paints the client area through dc with the class background
// (COLOR_WINDOW + 1 is white, a stock brush is itself); 1, or 0 when there is none.
LRESULT EraseBackground(HDC dc, HBRUSH background, const WinLayerFramebuffer &framebuffer);

// A key event as Windows' key message: one message per press or repeat (repeat count 1), Alt held
// makes it a system key as does F10, bit 24 for extended keys, bit 29 with Alt, bit 30 for repeats
// and releases, bit 31 for releases.
struct KeyMessage {
  UINT message;
  LPARAM lParam;
};
KeyMessage MakeKeyMessage(bool up, bool repeat, bool alt, bool extended, WPARAM virtualKey);

// What each half tells of its live window: its class and framebuffer; null for no live window.
const WindowClass *ClassOf(HWND window);
const WinLayerFramebuffer *FramebufferOf(HWND window);

// Calls the procedure of a live window; 0 for any other. Also behind DispatchMessageA.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// PostQuitMessage's quit, once: true with its code when one is posted.
bool TakeQuit(int *code);

}  // namespace winlayer
