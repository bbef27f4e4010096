// What both USER halves share: the class table, timers, contexts, painting and key bits.
#include "user_core.h"

#include <algorithm>
#include <cstring>

namespace winlayer {
namespace {

// Windows raises shorter timer periods to this (USER_TIMER_MINIMUM).
constexpr UINT MinimumTimerPeriod = 10;
constexpr int MaxClasses = 8;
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

WindowClass classes[MaxClasses];
int classCount = 0;

bool quitPosted = false;
int quitCode = 0;

struct Context {
  HDC dc = nullptr;
  bool inUse = false;
};
Context contexts[MaxContexts];

// Where contexts still held when their window goes are pointed: nothing to draw on.
const WinLayerFramebuffer NoPixels = {nullptr, 0, 0, 0};

Timer *FindTimer(Timers &timers, UINT_PTR id) {
  for (Timer &timer : timers) {
    if (timer.active && timer.id == id) return &timer;
  }
  return nullptr;
}

Context *HeldContext(HDC dc) {
  for (Context &context : contexts) {
    if (context.inUse && context.dc == dc && dc != nullptr) return &context;
  }
  return nullptr;
}

// The brush that erases the background, or null when the class has none we can paint.
HGDIOBJ BackgroundBrush(HBRUSH background) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(background);
  // COLOR_WINDOW is white on a default Windows desktop; no other system colour is kept.
  if (value == COLOR_WINDOW + 1) return GetStockObject(WHITE_BRUSH);
  if (value < SystemColourLimit) return nullptr;
  return background;
}

}  // namespace

const WindowClass *FindClass(LPCSTR name) {
  for (int i = 0; i < classCount && name != nullptr; i++) {
    if (classes[i].name == name) return &classes[i];
  }
  return nullptr;
}

UINT_PTR StartTimer(Timers &timers, UINT_PTR id, UINT milliseconds, uint64_t now) {
  Timer *timer = FindTimer(timers, id);
  for (Timer &slot : timers) {
    if (timer == nullptr && !slot.active) timer = &slot;
  }
  if (timer == nullptr) return 0;
  timer->id = id;
  timer->period = std::max(milliseconds, MinimumTimerPeriod);
  timer->deadline = now + timer->period;
  timer->active = true;
  return id != 0 ? id : 1;
}

BOOL StopTimer(Timers &timers, UINT_PTR id) {
  Timer *timer = FindTimer(timers, id);
  if (timer == nullptr) return FALSE;
  *timer = Timer();
  return TRUE;
}

Timer *NextTimer(Timers &timers) {
  Timer *next = nullptr;
  for (Timer &timer : timers) {
    if (timer.active && (next == nullptr || timer.deadline < next->deadline)) next = &timer;
  }
  return next;
}

void TakeTimerMessage(Timer &timer, uint64_t now) {
  timer.deadline += timer.period;
  if (timer.deadline <= now) timer.deadline = now + timer.period;
}

HDC TakeContext(const WinLayerFramebuffer &framebuffer) {
  for (Context &context : contexts) {
    if (context.inUse) continue;
    if (context.dc == nullptr) {
      context.dc = WinLayerCreateDC(framebuffer);
    } else {
      WinLayerRetargetDC(context.dc, framebuffer);
      SelectObject(context.dc, GetStockObject(BLACK_PEN));
      SelectObject(context.dc, GetStockObject(WHITE_BRUSH));
    }
    context.inUse = true;
    return context.dc;
  }
  return nullptr;
}

bool IsHeld(HDC dc) { return HeldContext(dc) != nullptr; }

void GiveBack(HDC dc) {
  Context *context = HeldContext(dc);
  if (context == nullptr) return;
  WinLayerClearClip(dc);
  context->inUse = false;
}

void ForEachHeld(void (*each)(HDC dc)) {
  for (Context &context : contexts) {
    if (context.inUse) each(context.dc);
  }
}

void DetachHeldContexts() {
  for (Context &context : contexts) {
    if (context.inUse) WinLayerRetargetDC(context.dc, NoPixels);
  }
}

HDC BeginPaintOn(HWND window, WNDPROC procedure, PaintState &state,
                 const WinLayerFramebuffer &framebuffer, PAINTSTRUCT *paint) {
  // The window is valid from here on, even when no context can be had: otherwise WM_PAINT
  // would come back for ever and no timer message would ever follow it.
  const RECT whole = {0, 0, framebuffer.width, framebuffer.height};
  const RECT update = state.invalid ? whole : RECT{0, 0, 0, 0};
  const bool erase = state.invalid && state.needsErase;
  state.invalid = false;
  state.needsErase = false;
  HDC dc = TakeContext(framebuffer);
  if (dc == nullptr) return nullptr;
  WinLayerSetClip(dc, update);
  const bool erased =
      erase && procedure(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  paint->hdc = dc;
  paint->fErase = erase && !erased ? TRUE : FALSE;
  paint->rcPaint = update;
  return dc;
}

LRESULT EraseBackground(HDC dc, HBRUSH background, const WinLayerFramebuffer &framebuffer) {
  HGDIOBJ brush = BackgroundBrush(background);
  if (brush == nullptr) return 0;
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  if (oldBrush == nullptr) return 0;
  // One pixel beyond each edge, so that the pen's ring falls outside the client area.
  Rectangle(dc, -1, -1, framebuffer.width + 1, framebuffer.height + 1);
  SelectObject(dc, oldBrush);
  return 1;
}

KeyMessage MakeKeyMessage(bool up, bool repeat, bool alt, bool extended, WPARAM virtualKey) {
  const bool system = alt || virtualKey == VirtualKeyF10;
  uint32_t bits = KeyRepeatCountOne;
  if (extended) bits |= KeyExtendedBit;
  if (alt) bits |= KeyAltBit;
  if (up || repeat) bits |= KeyWasDownBit;
  if (up) bits |= KeyReleasedBit;
  UINT message = up ? WM_KEYUP : WM_KEYDOWN;
  if (system) message = up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
  return {message, static_cast<LPARAM>(bits)};
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowClass *windowClass = ClassOf(window);
  return windowClass != nullptr ? windowClass->procedure(window, message, wParam, lParam) : 0;
}

bool TakeQuit(int *code) {
  if (!quitPosted) return false;
  quitPosted = false;
  *code = quitCode;
  return true;
}

}  // namespace winlayer

using winlayer::WindowClass;

ATOM RegisterClassExA(const WNDCLASSEXA *windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->lpfnWndProc == nullptr || winlayer::classCount == winlayer::MaxClasses) {
    return 0;
  }
  if (winlayer::FindClass(windowClass->lpszClassName) != nullptr) return 0;  // already registered
  WindowClass &entry = winlayer::classes[winlayer::classCount++];
  entry.name = windowClass->lpszClassName;
  entry.procedure = windowClass->lpfnWndProc;
  entry.background = windowClass->hbrBackground;
  return static_cast<ATOM>(winlayer::classCount);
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
  return winlayer::Send(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  const WindowClass *windowClass = winlayer::ClassOf(window);
  if (windowClass == nullptr) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the window, as the system menu's Close does; other system keys do nothing.
      if (wParam == VK_F4) winlayer::Send(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_PAINT: {
      // A procedure that does not paint still validates the window.
      PAINTSTRUCT paint;
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return winlayer::EraseBackground(reinterpret_cast<HDC>(wParam), windowClass->background,
                                       *winlayer::FramebufferOf(window));
    default:
      return 0;
  }
}

void PostQuitMessage(int exitCode) {
  winlayer::quitPosted = true;
  winlayer::quitCode = exitCode;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *paint) {
  if (paint == nullptr) return FALSE;
  return ReleaseDC(window, paint->hdc) == 1 ? TRUE : FALSE;
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
