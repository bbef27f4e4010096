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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "user_core.h"
#include "winlayer.h"

extern "C" {
// weblayer.js. Waits (timeoutMs < 0: without end) until an event is queued; 1 when one is.
int weblayer_wait(int timeoutMs);
int weblayer_take_event(int32_t *event);
int weblayer_hidden();
double weblayer_now();
void weblayer_show(int width, int height, const char *title);
// Puts the box x, y, width, height of rgba (the whole client area, canvas byte order) on the
// canvas.
void weblayer_present(const uint32_t *rgba, int x, int y, int width, int height);
void weblayer_box_show(const char *caption, const char *text);
void weblayer_box_hide();

// The test pages' probe (weblayer/testing): defined only in what links that library, so in the
// game the symbol stays undefined, weak, and null; the layer then calls nothing.
__attribute__((weak)) int weblayer_probe(int event);
}

namespace {

// The events weblayer.js queues, by the numbers it gives them.
enum EventKind : int32_t { KeyDown = 1, KeyUp = 2, Hidden = 3, Shown = 4, BoxDismissed = 5 };
constexpr int32_t EventRepeat = 1;
constexpr int32_t EventAlt = 2;
constexpr int32_t EventExtended = 4;

using winlayer::Send;
using winlayer::Timer;
using winlayer::WindowClass;

// What the probe hears of; weblayer/testing knows them by the same numbers.
enum ProbeEvent : int { ProbeTick = 1, ProbePresent = 2, ProbeSetTimer = 3 };

// Tells a test page's probe of event; true when the probe asks for that event to fail. The one
// place the layer meets its test hooks.
bool Probe(ProbeEvent event) { return weblayer_probe != nullptr && weblayer_probe(event) != 0; }

bool windowEverMade = false;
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
  winlayer::PaintState paint;
  // The page is hidden: timers wait rather than fire, and start again on their beat when it
  // shows, without a burst for the time it was away.
  bool pageHidden = false;
  std::vector<uint32_t> pixels;
  // The same pixels in the canvas's byte order (R, G, B, A), which the page shows without a copy.
  std::vector<uint32_t> rgba;
  WinLayerFramebuffer framebuffer = {nullptr, 0, 0, 0};
  winlayer::Timers timers;
};

namespace {

HWND__ theWindow;

bool IsLive(HWND window) { return window == &theWindow && theWindow.live; }

}  // namespace

const WindowClass *winlayer::ClassOf(HWND window) {
  return IsLive(window) ? window->windowClass : nullptr;
}

const WinLayerFramebuffer *winlayer::FramebufferOf(HWND window) {
  return IsLive(window) ? &window->framebuffer : nullptr;
}

namespace {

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
  Probe(ProbePresent);
}

void MakeMessage(MSG *message, HWND window, UINT number, WPARAM wParam, LPARAM lParam) {
  message->hwnd = window;
  message->message = number;
  message->wParam = wParam;
  message->lParam = lParam;
  message->time = static_cast<DWORD>(static_cast<uint64_t>(weblayer_now()));
  message->pt = {0, 0};
}

// Milliseconds of the page's clock, whole: the timers count in them.
uint64_t Now() { return static_cast<uint64_t>(weblayer_now()); }

// A timer that the page's return restarts: one full period from now, as if it had just been set.
void RestartTimers(HWND window) {
  const uint64_t now = Now();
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
      const winlayer::KeyMessage key = winlayer::MakeKeyMessage(
          event[0] == KeyUp, (event[2] & EventRepeat) != 0, (event[2] & EventAlt) != 0,
          (event[2] & EventExtended) != 0, virtualKey);
      MakeMessage(message, window, key.message, virtualKey, key.lParam);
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

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int, int width,
                     int height, HWND, HMENU, HINSTANCE, void *) {
  LPCSTR program = windowName != nullptr && *windowName != '\0' ? windowName : "weblayer";
  const WindowClass *windowClass = winlayer::FindClass(className);
  if (windowClass == nullptr || theWindow.live) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program,
                 windowClass == nullptr ? "its window class is not registered"
                                        : "this layer runs one window, and it is open");
    return nullptr;
  }
  // The canvas is the client area; the page has no frame to take off, but the size is the one
  // Windows would give the client area of a window of this outer size.
  const int clientWidth = std::max(width - winlayer::FrameWidth, 1);
  const int clientHeight = std::max(height - winlayer::FrameHeight, 1);
  HWND window = &theWindow;
  window->windowClass = windowClass;
  window->title = windowName != nullptr ? windowName : "";
  window->visible = false;
  window->paint = winlayer::PaintState();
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
  winlayer::DetachHeldContexts();
  window->framebuffer = {nullptr, 0, 0, 0};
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
    window->paint = {true, true};
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  if (!IsLive(window)) return FALSE;
  if (window->visible && window->paint.invalid) Send(window, WM_PAINT, 0, 0);
  return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
  if (Probe(ProbeSetTimer)) return 0;
  if (!IsLive(window) || callback != nullptr) return 0;
  return winlayer::StartTimer(window->timers, id, milliseconds, Now());
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!IsLive(window)) return FALSE;
  return winlayer::StopTimer(window->timers, id);
}

BOOL GetMessageA(MSG *message, HWND, UINT, UINT) {
  for (;;) {
    int quitCode = 0;
    if (winlayer::TakeQuit(&quitCode)) {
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
    if (window->live && window->visible && window->paint.invalid) {
      MakeMessage(message, window, WM_PAINT, 0, 0);
      return TRUE;
    }
    Timer *timer =
        window->live && !window->pageHidden ? winlayer::NextTimer(window->timers) : nullptr;
    const uint64_t now = Now();
    if (timer != nullptr && timer->deadline <= now) {
      winlayer::TakeTimerMessage(*timer, now);
      Probe(ProbeTick);
      MakeMessage(message, window, WM_TIMER, timer->id, 0);
      return TRUE;
    }
    const int timeout = timer != nullptr ? static_cast<int>(timer->deadline - now) : -1;
    weblayer_wait(timeout);
  }
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
  if (paint == nullptr) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  if (!IsLive(window)) return nullptr;
  return winlayer::BeginPaintOn(window, window->windowClass->procedure, window->paint,
                                window->framebuffer, paint);
}

HDC GetDC(HWND window) {
  return IsLive(window) ? winlayer::TakeContext(window->framebuffer) : nullptr;
}

int ReleaseDC(HWND window, HDC dc) {
  if (!winlayer::IsHeld(dc)) return 0;
  if (IsLive(window)) Present(dc);
  winlayer::GiveBack(dc);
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

// Called by the page when the program ends in the middle of a handler: what contexts still hold
// reaches the canvas, so the picture that stays is the last one drawn.
extern "C" EMSCRIPTEN_KEEPALIVE void weblayer_present_held() {
  if (theWindow.live) winlayer::ForEachHeld(Present);
}
