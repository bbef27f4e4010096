// The USER half of the browser layer: one window on the page's canvas, its message loop, timers,
// painting, keys and the message box.
//
// Everything runs on the page's one thread. GetMessageA is the only place that takes the page's
// events (weblayer.js queues them): keys become messages, a hidden page stops the timers, and
// when nothing waits, GetMessageA sleeps in weblayer_wait until the next timer deadline or the
// next event. The blocking loop works because the program is built with ASYNCIFY, which lets
// weblayer_wait return to the browser and resume later where it left off.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "winlayer.h"

extern "C" {
// weblayer.js. Waits (timeoutMs < 0: without end) until an event is queued; 1 when one is.
int weblayer_wait(int timeoutMs);
int weblayer_take_event(int32_t *event);
int weblayer_hidden();
double weblayer_now();
void weblayer_count_tick();
void weblayer_show(int width, int height, const char *title);
// Puts the box x, y, width, height of rgba (the whole client area, canvas byte order) on the
// canvas.
void weblayer_present(const uint32_t *rgba, int x, int y, int width, int height);
void weblayer_box_show(const char *caption, const char *text);
void weblayer_box_hide();
int weblayer_test_fail_timer();
}

namespace {

// The events weblayer.js queues, by the numbers it gives them.
enum EventKind : int32_t { KeyDown = 1, KeyUp = 2, Hidden = 3, Shown = 4, BoxDismissed = 5 };
constexpr int32_t EventRepeat = 1;
constexpr int32_t EventAlt = 2;
constexpr int32_t EventExtended = 4;

// What Windows' frame and title bar take of the outer size that CreateWindowExA is given.
constexpr int FrameWidth = 10;
constexpr int FrameHeight = 36;
// Windows raises shorter timer periods to this (USER_TIMER_MINIMUM).
constexpr UINT MinimumTimerPeriod = 10;
constexpr int MaxClasses = 8;
constexpr int MaxTimers = 8;
constexpr int MaxContexts = 4;
// Values of hbrBackground below this are system colour indexes plus one, not brushes.
constexpr uintptr_t SystemColourLimit = 64;
constexpr WPARAM VirtualKeyF10 = VK_F1 + 9;

// Bits of a key message's lParam.
constexpr uint32_t KeyRepeatCountOne = 1;
constexpr uint32_t KeyExtendedBit = 1u << 24;
constexpr uint32_t KeyAltBit = 1u << 29;
constexpr uint32_t KeyWasDownBit = 1u << 30;
constexpr uint32_t KeyReleasedBit = 1u << 31;

struct WindowClass {
  std::string name;
  WNDPROC procedure = nullptr;
  HBRUSH background = nullptr;
};

struct Timer {
  UINT_PTR id = 0;
  double period = 0;
  double deadline = 0;
  bool active = false;
};

WindowClass classes[MaxClasses];
int classCount = 0;

bool windowEverMade = false;
bool quitPosted = false;
int quitCode = 0;
// A message box is up: keys go to it, and GetMessageA returns when it goes.
bool boxOpen = false;
bool inBoxLoop = false;

}  // namespace

// The one window the layer runs: the page's canvas. HWND points here while the window lives.
struct HWND__ {
  bool live = false;
  const WindowClass *windowClass = nullptr;
  std::string title;
  bool visible = false;
  // The canvas keeps its pixels, so only showing makes the window invalid, and then all of it.
  bool invalid = false;
  bool needsErase = false;
  // The page is hidden: timers wait rather than fire, and start again on their beat when it
  // shows, without a burst for the time it was away.
  bool pageHidden = false;
  std::vector<uint32_t> pixels;
  // The same pixels in the canvas's byte order (R, G, B, A), which the page shows without a copy.
  std::vector<uint32_t> rgba;
  WinLayerFramebuffer framebuffer = {nullptr, 0, 0, 0};
  Timer timers[MaxTimers];
};

namespace {

HWND__ theWindow;

struct Context {
  HDC dc = nullptr;
  bool inUse = false;
};
Context contexts[MaxContexts];

const WinLayerFramebuffer NoPixels = {nullptr, 0, 0, 0};

bool IsLive(HWND window) { return window == &theWindow && theWindow.live; }

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(window)) return 0;
  return window->windowClass->procedure(window, message, wParam, lParam);
}

// Converts what the context damaged to the canvas's byte order and puts that box on the canvas.
void Present(HDC dc) {
  const RECT damage = WinLayerTakeDamage(dc);
  if (damage.left >= damage.right || damage.top >= damage.bottom) return;
  const WinLayerFramebuffer &fb = theWindow.framebuffer;
  constexpr uint32_t Opaque = 0xff000000u;
  for (LONG y = damage.top; y < damage.bottom; y++) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(fb.stride);
    for (LONG x = damage.left; x < damage.right; x++) {
      const uint32_t pixel = fb.pixels[row + static_cast<size_t>(x)];
      theWindow.rgba[row + static_cast<size_t>(x)] =
          Opaque | (pixel & 0xffu) << 16 | (pixel & 0xff00u) | (pixel >> 16 & 0xffu);
    }
  }
  weblayer_present(theWindow.rgba.data(), damage.left, damage.top, damage.right - damage.left,
                   damage.bottom - damage.top);
}

HDC TakeContext(HWND window) {
  if (!IsLive(window)) return nullptr;
  for (Context &context : contexts) {
    if (context.inUse) continue;
    if (context.dc == nullptr) {
      context.dc = WinLayerCreateDC(window->framebuffer);
    } else {
      WinLayerRetargetDC(context.dc, window->framebuffer);
      SelectObject(context.dc, GetStockObject(BLACK_PEN));
      SelectObject(context.dc, GetStockObject(WHITE_BRUSH));
    }
    context.inUse = true;
    return context.dc;
  }
  return nullptr;
}

Context *HeldContext(HDC dc) {
  for (Context &context : contexts) {
    if (context.inUse && context.dc == dc && dc != nullptr) return &context;
  }
  return nullptr;
}

HGDIOBJ BackgroundBrush(HBRUSH background) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(background);
  // COLOR_WINDOW is white on a default Windows desktop; no other system colour is kept.
  if (value == COLOR_WINDOW + 1) return GetStockObject(WHITE_BRUSH);
  if (value < SystemColourLimit) return nullptr;
  return background;
}

void MakeMessage(MSG *message, HWND window, UINT number, WPARAM wParam, LPARAM lParam) {
  message->hwnd = window;
  message->message = number;
  message->wParam = wParam;
  message->lParam = lParam;
  message->time = static_cast<DWORD>(static_cast<uint64_t>(weblayer_now()));
  message->pt = {0, 0};
}

// One key event as Windows' key message: one message per press or repeat (the repeat count is
// always 1), Alt held makes it a system key as does F10, bit 30 marks repeats and releases.
void MakeKeyMessage(MSG *message, bool up, WPARAM virtualKey, int32_t flags) {
  const bool alt = (flags & EventAlt) != 0;
  const bool system = alt || virtualKey == VirtualKeyF10;
  uint32_t bits = KeyRepeatCountOne;
  if ((flags & EventExtended) != 0) bits |= KeyExtendedBit;
  if (alt) bits |= KeyAltBit;
  if (up || (flags & EventRepeat) != 0) bits |= KeyWasDownBit;
  if (up) bits |= KeyReleasedBit;
  UINT number = up ? WM_KEYUP : WM_KEYDOWN;
  if (system) number = up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
  MakeMessage(message, &theWindow, number, virtualKey, static_cast<LPARAM>(bits));
}

// A timer that the page's return restarts: one full period from now, as if it had just been set.
void RestartTimers(HWND window) {
  const double now = weblayer_now();
  for (Timer &timer : window->timers) {
    if (timer.active) timer.deadline = now + timer.period;
  }
}

// Handles one queued event; true when it became a message for the caller of GetMessageA.
bool TakeEvent(const int32_t event[3], MSG *message) {
  HWND window = &theWindow;
  switch (event[0]) {
    case KeyDown:
    case KeyUp: {
      if (!window->live) return false;
      const WPARAM virtualKey = static_cast<WPARAM>(event[1]);
      if (boxOpen) {
        // The box has the keyboard while it is up: Enter, Escape and Space dismiss it.
        if (event[0] == KeyDown &&
            (virtualKey == VK_RETURN || virtualKey == VK_ESCAPE || virtualKey == VK_SPACE)) {
          boxOpen = false;
        }
        return false;
      }
      MakeKeyMessage(message, event[0] == KeyUp, virtualKey, event[2]);
      return true;
    }
    case Hidden:
      window->pageHidden = true;
      return false;
    case Shown:
      if (window->pageHidden) RestartTimers(window);
      window->pageHidden = false;
      return false;
    case BoxDismissed:
      boxOpen = false;
      return false;
    default:
      return false;
  }
}

Timer *NextTimer(HWND window) {
  if (!window->live || window->pageHidden) return nullptr;
  Timer *next = nullptr;
  for (Timer &timer : window->timers) {
    if (timer.active && (next == nullptr || timer.deadline < next->deadline)) next = &timer;
  }
  return next;
}

Timer *FindTimer(HWND window, UINT_PTR id) {
  for (Timer &timer : window->timers) {
    if (timer.active && timer.id == id) return &timer;
  }
  return nullptr;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA *windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->lpfnWndProc == nullptr || classCount == MaxClasses) {
    return 0;
  }
  for (int i = 0; i < classCount; i++) {
    if (classes[i].name == windowClass->lpszClassName) return 0;  // already registered
  }
  WindowClass &entry = classes[classCount++];
  entry.name = windowClass->lpszClassName;
  entry.procedure = windowClass->lpfnWndProc;
  entry.background = windowClass->hbrBackground;
  return static_cast<ATOM>(classCount);
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int, int width,
                     int height, HWND, HMENU, HINSTANCE, void *) {
  LPCSTR program = windowName != nullptr && *windowName != '\0' ? windowName : "weblayer";
  const WindowClass *windowClass = nullptr;
  for (int i = 0; i < classCount && className != nullptr; i++) {
    if (classes[i].name == className) windowClass = &classes[i];
  }
  if (windowClass == nullptr || theWindow.live) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program,
                 windowClass == nullptr ? "its window class is not registered"
                                        : "this layer runs one window, and it is open");
    return nullptr;
  }
  // The canvas is the client area; the page has no frame to take off, but the size is the one
  // Windows would give the client area of a window of this outer size.
  const int clientWidth = std::max(width - FrameWidth, 1);
  const int clientHeight = std::max(height - FrameHeight, 1);
  HWND window = &theWindow;
  window->windowClass = windowClass;
  window->title = windowName != nullptr ? windowName : "";
  window->visible = false;
  window->invalid = false;
  window->needsErase = false;
  window->pageHidden = weblayer_hidden() != 0;
  window->pixels.assign(static_cast<size_t>(clientWidth) * static_cast<size_t>(clientHeight), 0);
  window->rgba.assign(window->pixels.size(), 0);
  window->framebuffer = {window->pixels.data(), clientWidth, clientHeight, clientWidth};
  for (Timer &timer : window->timers) timer = Timer();
  window->live = true;
  windowEverMade = true;
  if (Send(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (!IsLive(window)) return FALSE;
  Send(window, WM_DESTROY, 0, 0);
  if (!window->live) return TRUE;  // destroyed again from within WM_DESTROY
  window->live = false;
  for (Timer &timer : window->timers) timer = Timer();
  for (Context &context : contexts) {
    if (context.inUse) WinLayerRetargetDC(context.dc, NoPixels);
  }
  window->framebuffer = NoPixels;
  window->pixels.clear();
  window->rgba.clear();
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  if (!theWindow.live) return nullptr;
  if (className != nullptr && theWindow.windowClass->name != className) return nullptr;
  if (windowName != nullptr && theWindow.title != windowName) return nullptr;
  return &theWindow;
}

BOOL ShowWindow(HWND window, int showCommand) {
  if (!IsLive(window)) return FALSE;
  const BOOL wasVisible = window->visible ? TRUE : FALSE;
  constexpr int Hide = 0;  // SW_HIDE
  // The canvas stays on the page: hiding only stops painting.
  window->visible = showCommand != Hide;
  if (window->visible && !wasVisible) {
    weblayer_show(window->framebuffer.width, window->framebuffer.height, window->title.c_str());
    window->invalid = true;
    window->needsErase = true;
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  if (!IsLive(window)) return FALSE;
  if (window->visible && window->invalid) Send(window, WM_PAINT, 0, 0);
  return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
  if (weblayer_test_fail_timer() != 0) return 0;
  if (!IsLive(window) || callback != nullptr) return 0;
  Timer *timer = FindTimer(window, id);
  for (Timer &slot : window->timers) {
    if (timer == nullptr && !slot.active) timer = &slot;
  }
  if (timer == nullptr) return 0;
  timer->id = id;
  timer->period = std::max(milliseconds, MinimumTimerPeriod);
  timer->deadline = weblayer_now() + timer->period;
  timer->active = true;
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!IsLive(window)) return FALSE;
  Timer *timer = FindTimer(window, id);
  if (timer == nullptr) return FALSE;
  *timer = Timer();
  return TRUE;
}

BOOL GetMessageA(MSG *message, HWND, UINT, UINT) {
  for (;;) {
    if (quitPosted) {
      quitPosted = false;
      MakeMessage(message, nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
      return FALSE;
    }
    if (!windowEverMade) {
      // No window was ever made and no quit is posted: nothing can ever arrive.
      std::fprintf(stderr, "weblayer: GetMessageA: no window, so no message can come\n");
      MakeMessage(message, nullptr, WM_QUIT, 1, 0);
      return FALSE;
    }
    // Input first, then paint, then timers: Windows' order.
    int32_t event[3];
    if (weblayer_take_event(event) != 0) {
      if (TakeEvent(event, message)) return TRUE;
      continue;
    }
    if (inBoxLoop && !boxOpen) {
      // The box went: its modal loop gets a message that no window handles, and ends.
      MakeMessage(message, nullptr, WM_NULL, 0, 0);
      return TRUE;
    }
    HWND window = &theWindow;
    if (window->live && window->visible && window->invalid) {
      MakeMessage(message, window, WM_PAINT, 0, 0);
      return TRUE;
    }
    Timer *timer = NextTimer(window);
    const double now = weblayer_now();
    if (timer != nullptr && timer->deadline <= now) {
      // However many periods have passed, one message. The next deadline keeps to the timer's
      // own beat; after a delay of a whole period or more it is a full period from now.
      timer->deadline += timer->period;
      if (timer->deadline <= now) timer->deadline = now + timer->period;
      weblayer_count_tick();
      MakeMessage(message, window, WM_TIMER, timer->id, 0);
      return TRUE;
    }
    // setTimeout takes whole milliseconds and never fires early, so the wait rounds up.
    const int timeout = timer != nullptr ? static_cast<int>(std::ceil(timer->deadline - now)) : -1;
    weblayer_wait(timeout);
  }
}

BOOL TranslateMessage(const MSG *message) {
  // No character messages are made: nothing here reads text. Windows answers nonzero for every
  // key message, translated or not.
  if (message == nullptr) return FALSE;
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT DispatchMessageA(const MSG *message) {
  if (message == nullptr) return 0;
  return Send(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      // A procedure that does not paint still validates the window.
      PAINTSTRUCT paint;
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      if (!IsLive(window)) return 0;
      HDC dc = reinterpret_cast<HDC>(wParam);
      HGDIOBJ brush = BackgroundBrush(window->windowClass->background);
      if (brush == nullptr) return 0;
      HGDIOBJ oldBrush = SelectObject(dc, brush);
      if (oldBrush == nullptr) return 0;
      // One pixel beyond each edge, so that the pen's ring falls outside the client area.
      const WinLayerFramebuffer &fb = window->framebuffer;
      Rectangle(dc, -1, -1, fb.width + 1, fb.height + 1);
      SelectObject(dc, oldBrush);
      return 1;
    }
    default:
      // A page cannot be closed by a key of its own: Alt+F4 is the browser's.
      return 0;
  }
}

void PostQuitMessage(int exitCode) {
  quitPosted = true;
  quitCode = exitCode;
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
  if (paint == nullptr) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  if (!IsLive(window)) return nullptr;
  // Valid from here on, even when no context can be had: otherwise WM_PAINT would come back for
  // ever and no timer message would ever follow it.
  const RECT whole = {0, 0, window->framebuffer.width, window->framebuffer.height};
  const RECT update = window->invalid ? whole : RECT{0, 0, 0, 0};
  const bool erase = window->invalid && window->needsErase;
  window->invalid = false;
  window->needsErase = false;
  HDC dc = TakeContext(window);
  if (dc == nullptr) return nullptr;
  WinLayerSetClip(dc, update);
  const bool erased = erase && Send(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  paint->hdc = dc;
  paint->fErase = erase && !erased ? TRUE : FALSE;
  paint->rcPaint = update;
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *paint) {
  if (paint == nullptr) return FALSE;
  return ReleaseDC(window, paint->hdc) == 1 ? TRUE : FALSE;
}

HDC GetDC(HWND window) { return TakeContext(window); }

int ReleaseDC(HWND window, HDC dc) {
  Context *context = HeldContext(dc);
  if (context == nullptr) return 0;
  if (IsLive(window)) Present(dc);
  WinLayerClearClip(dc);
  context->inUse = false;
  return 1;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  if (!windowEverMade || boxOpen) {
    // No loop can run for the box: the text still reaches the user, on the console.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
  }
  weblayer_box_show(caption, text);
  boxOpen = true;
  // The box's own modal loop: the window's paints and timers go on while it is up.
  const bool outerLoop = inBoxLoop;
  inBoxLoop = true;
  MSG message;
  while (boxOpen) {
    if (!GetMessageA(&message, nullptr, 0, 0)) {
      // A quit ends the box and stays posted for the program's own loop, as on Windows.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    DispatchMessageA(&message);
  }
  inBoxLoop = outerLoop;
  boxOpen = false;
  weblayer_box_hide();
  return IDOK;
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }

// Called by the page when the program ends in the middle of a handler: what contexts still hold
// reaches the canvas, so the picture that stays is the last one drawn.
extern "C" EMSCRIPTEN_KEEPALIVE void weblayer_present_held() {
  for (Context &context : contexts) {
    if (context.inUse && theWindow.live) Present(context.dc);
  }
}
