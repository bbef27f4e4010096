// The USER core of the layer: classes, the one window, the message loop, timers, painting, keys,
// the default procedure and message boxes, over the platform's backend (backend.h).
//
// Everything runs on the caller's thread. GetMessageA is the only place that takes the platform's
// events: it turns them into messages (or sends them straight to the window procedure, as Windows
// sends WM_CLOSE and WM_SIZE), makes WM_PAINT when the window is invalid and nothing else waits,
// and WM_TIMER last of all, sleeping in the backend's NextEvent until the next timer deadline.
// Contexts draw into the backend's pixels; each presents what it damaged when it is given back.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend.h"
#include "user_window.h"
#include "winlayer.h"

WinLayerSeams winLayerSeams;

namespace {

constexpr int Hide = 0;  // SW_HIDE

// Bits of a key message's lParam.
constexpr uint32_t KeyRepeatCountOne = 1;
constexpr uint32_t KeyExtendedBit = 1u << 24;
constexpr uint32_t KeyAltBit = 1u << 29;
constexpr uint32_t KeyWasDownBit = 1u << 30;
constexpr uint32_t KeyReleasedBit = 1u << 31;
constexpr WPARAM VirtualKeyF10 = VK_F1 + 9;

constexpr int MaxClasses = 8;
struct WindowClass {
  std::string name;
  WNDPROC procedure = nullptr;
  HBRUSH background = nullptr;
};
WindowClass classes[MaxClasses];
int classCount = 0;

// Windows raises shorter timer periods to this (USER_TIMER_MINIMUM).
constexpr UINT MinimumTimerPeriod = 10;
constexpr int MaxTimers = 8;
struct Timer {
  UINT_PTR id = 0;
  uint64_t period = 0;
  uint64_t deadline = 0;
  bool active = false;
};

constexpr int MaxContexts = 4;
struct Context {
  HDC dc = nullptr;
  bool inUse = false;
};
Context contexts[MaxContexts];

// Where contexts still held when their window goes are pointed: nothing to draw on.
const WinLayerFramebuffer NoPixels = {nullptr, 0, 0, 0};

bool quitPosted = false;
int quitCode = 0;

// The backend has started: a window was made once, so messages can come.
bool started = false;
// A message box is up in the window: keys go to it, and its modal loop ends when it goes.
bool boxOpen = false;
bool inBoxLoop = false;
// Window procedures running now, one inside another.
int procedureDepth = 0;

}  // namespace

// The one window the layer runs. HWND points here while the window lives.
struct HWND__ {
  bool live = false;
  const WindowClass *windowClass = nullptr;
  std::string title;
  bool visible = false;
  // Only the whole client area is ever invalid: platforms report exposures without a rectangle,
  // and a resize brings new pixels whose old contents are gone.
  bool invalid = false;
  bool needsErase = false;
  // The user cannot see the window (a hidden page): timers wait rather than fire, and start
  // again on their beat when it shows, without a burst for the time it was away.
  bool obscured = false;
  // Where contexts draw: the backend's pixels as it last gave them.
  WinLayerFramebuffer framebuffer = {nullptr, 0, 0, 0};
  // The bounding box of every pixel that contexts presented, or that new pixels from the backend
  // brought, since the test hooks last took it (empty: left >= right).
  RECT presented = {0, 0, 0, 0};
  Timer timers[MaxTimers];
};

namespace {

HWND__ theWindow;

uint64_t Now() {
  return winLayerSeams.clock != nullptr ? winLayerSeams.clock() : winlayer::backend::Now();
}

bool IsLive(HWND window) { return window == &theWindow && theWindow.live; }

void Fail(LPCSTR program, const char *what, const char *reason) {
  std::fprintf(stderr, "%s: %s: %s\n", program, what, reason);
}

const WindowClass *FindClass(LPCSTR name) {
  for (int i = 0; i < classCount && name != nullptr; i++) {
    if (classes[i].name == name) return &classes[i];
  }
  return nullptr;
}

// Calls the procedure of a live window; 0 for any other. Also behind DispatchMessageA.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(window)) return 0;
  procedureDepth++;
  const LRESULT result = window->windowClass->procedure(window, message, wParam, lParam);
  procedureDepth--;
  return result;
}

void Invalidate(HWND window) {
  window->invalid = true;
  window->needsErase = true;
}

void AddPresented(HWND window, const RECT &box) {
  RECT &all = window->presented;
  if (all.left >= all.right || all.top >= all.bottom) {
    all = box;
    return;
  }
  all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
         std::max(all.bottom, box.bottom)};
}

// Points the window's framebuffer at the backend's pixels; false when it has none. New pixels
// count as all presented, since nothing of the old ones is left in them.
bool AttachPixels(HWND window) {
  const WinLayerFramebuffer was = window->framebuffer;
  if (!winlayer::backend::WindowPixels(&window->framebuffer)) return false;
  const WinLayerFramebuffer &now = window->framebuffer;
  if (now.pixels != was.pixels || now.width != was.width || now.height != was.height ||
      now.stride != was.stride) {
    AddPresented(window, {0, 0, now.width, now.height});
  }
  return true;
}

// ---- Timers ----

Timer *FindTimer(HWND window, UINT_PTR id) {
  for (Timer &timer : window->timers) {
    if (timer.active && timer.id == id) return &timer;
  }
  return nullptr;
}

// The active timer with the earliest deadline, or null.
Timer *NextTimer(HWND window) {
  Timer *next = nullptr;
  for (Timer &timer : window->timers) {
    if (timer.active && (next == nullptr || timer.deadline < next->deadline)) next = &timer;
  }
  return next;
}

// The timer's message is taken at now: however many periods have passed, one message. The next
// deadline keeps to the timer's own beat, so that waking up a little late each time does not add
// up to fewer ticks; after a delay of a whole period or more it is a full period from now.
void TakeTimerMessage(Timer &timer, uint64_t now) {
  timer.deadline += timer.period;
  if (timer.deadline <= now) timer.deadline = now + timer.period;
}

// A timer that the window's return to the user restarts: one full period from now, as if it had
// just been set.
void RestartTimers(HWND window) {
  const uint64_t now = Now();
  for (Timer &timer : window->timers) {
    if (timer.active) timer.deadline = now + timer.period;
  }
}

void StopTimers(HWND window) {
  for (Timer &timer : window->timers) timer = Timer();
}

// ---- Contexts ----

Context *HeldContext(HDC dc) {
  for (Context &context : contexts) {
    if (context.inUse && context.dc == dc && dc != nullptr) return &context;
  }
  return nullptr;
}

// A context over framebuffer with a new context's pen and brush, or null when 4 are held (more
// is a caller's leak). Contexts are reused.
HDC TakeContext(const WinLayerFramebuffer &framebuffer) {
  for (Context &context : contexts) {
    if (context.inUse) continue;
    if (context.dc == nullptr) {
      context.dc = WinLayerCreateDC(framebuffer);
      WinLayerListenText(context.dc, winlayer::backend::WroteText);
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

// Gives a held context back, its clip cleared.
void GiveBack(Context &context) {
  WinLayerClearClip(context.dc);
  context.inUse = false;
}

// Shows what dc damaged; nothing when nothing was drawn.
void Present(HDC dc) {
  const RECT damage = WinLayerTakeDamage(dc);
  if (damage.left >= damage.right || damage.top >= damage.bottom) return;
  AddPresented(&theWindow, damage);
  winlayer::backend::Present(damage);
  if (winLayerSeams.presented != nullptr) winLayerSeams.presented();
}

// ---- Painting ----

// Values of hbrBackground below this are system colour indexes plus one, not brushes.
constexpr uintptr_t SystemColourLimit = 64;

// The brush that erases the background, or null when the class has none we can paint.
HGDIOBJ BackgroundBrush(HBRUSH background) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(background);
  // COLOR_WINDOW is white on a default Windows desktop; no other system colour is kept.
  if (value == COLOR_WINDOW + 1) return GetStockObject(WHITE_BRUSH);
  if (value < SystemColourLimit) return nullptr;
  return background;
}

// ---- Messages ----

void MakeMessageAt(MSG *message, HWND window, UINT number, WPARAM wParam, LPARAM lParam,
                   uint64_t time) {
  message->hwnd = window;
  message->message = number;
  message->wParam = wParam;
  message->lParam = lParam;
  message->time = static_cast<DWORD>(time);
  message->pt = {0, 0};
}

void MakeMessage(MSG *message, HWND window, UINT number, WPARAM wParam, LPARAM lParam) {
  MakeMessageAt(message, window, number, wParam, lParam, Now());
}

// A key event as Windows' key message: one message per press or repeat (the repeat count is
// always 1), Alt held makes it a system key as does F10, bit 24 for extended keys, bit 29 with
// Alt, bit 30 for repeats and releases, bit 31 for releases.
void MakeKeyMessage(MSG *message, HWND window, const winlayer::backend::Event &key) {
  const bool system = key.alt || key.virtualKey == VirtualKeyF10;
  uint32_t bits = KeyRepeatCountOne;
  if (key.extended) bits |= KeyExtendedBit;
  if (key.alt) bits |= KeyAltBit;
  if (key.up || key.repeat) bits |= KeyWasDownBit;
  if (key.up) bits |= KeyReleasedBit;
  UINT number = key.up ? WM_KEYUP : WM_KEYDOWN;
  if (system) number = key.up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
  MakeMessage(message, window, number, key.virtualKey, static_cast<LPARAM>(bits));
}

LPARAM SizeParameter(int width, int height) {
  return static_cast<LPARAM>((static_cast<uint32_t>(height & 0xffff) << 16) |
                             static_cast<uint32_t>(width & 0xffff));
}

// Handles one platform event; true when it became a message for the caller of GetMessageA.
// Events for the window itself (close, size) are sent to the procedure at once, as Windows sends
// them.
bool TakeEvent(const winlayer::backend::Event &event, MSG *message) {
  using Event = winlayer::backend::Event;
  HWND window = &theWindow;
  switch (event.kind) {
    case Event::Hidden:
      window->obscured = true;
      return false;
    case Event::Shown:
      if (window->obscured) RestartTimers(window);
      window->obscured = false;
      return false;
    case Event::BoxClosed:
      boxOpen = false;
      return false;
    default:
      break;
  }
  if (!window->live) return false;
  switch (event.kind) {
    case Event::Key:
      if (boxOpen) {
        // The box has the keyboard while it is up: Enter, Escape and Space dismiss it.
        if (!event.up && (event.virtualKey == VK_RETURN || event.virtualKey == VK_ESCAPE ||
                          event.virtualKey == VK_SPACE)) {
          boxOpen = false;
        }
        return false;
      }
      MakeKeyMessage(message, window, event);
      return true;
    case Event::Expose:
      Invalidate(window);
      return false;
    case Event::Resize:
      // The old pixels are gone; the new ones hold nothing yet.
      AttachPixels(window);
      Invalidate(window);
      Send(window, WM_SIZE, 0, SizeParameter(event.width, event.height));
      return false;
    case Event::Close:
      Send(window, WM_CLOSE, 0, 0);
      return false;
    default:
      return false;
  }
}

}  // namespace

bool WinLayerIsLive(HWND window) { return IsLive(window); }

const WinLayerFramebuffer *WinLayerWindowPixels(HWND window) {
  if (!IsLive(window) || !AttachPixels(window)) return nullptr;
  return &window->framebuffer;
}

RECT WinLayerTakePresented(HWND window) {
  RECT box = {0, 0, 0, 0};
  if (IsLive(window)) std::swap(box, window->presented);
  return box;
}

void winlayer::PresentHeldContexts() {
  if (!theWindow.live) return;
  for (Context &context : contexts) {
    if (context.inUse) Present(context.dc);
  }
}

bool winlayer::InWindowProcedure() { return procedureDepth > 0; }

// ---- Classes and the window ----

ATOM RegisterClassExA(const WNDCLASSEXA *windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->lpfnWndProc == nullptr || classCount == MaxClasses) {
    return 0;
  }
  if (FindClass(windowClass->lpszClassName) != nullptr) return 0;  // already registered
  WindowClass &entry = classes[classCount++];
  entry.name = windowClass->lpszClassName;
  entry.procedure = windowClass->lpfnWndProc;
  entry.background = windowClass->hbrBackground;
  return static_cast<ATOM>(classCount);
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void *) {
  LPCSTR program =
      windowName != nullptr && *windowName != '\0' ? windowName : winlayer::backend::LayerName;
  const WindowClass *windowClass = FindClass(className);
  if (windowClass == nullptr) {
    Fail(program, "cannot open a window", "its window class is not registered");
    return nullptr;
  }
  if (theWindow.live) {
    Fail(program, "cannot open a window", "this layer runs one window, and it is open");
    return nullptr;
  }
  if (!started && !winlayer::backend::Start(program, windowClass->name.c_str())) return nullptr;
  started = true;

  HWND window = &theWindow;
  window->title = windowName != nullptr ? windowName : "";
  winlayer::backend::WindowSpec wanted;
  wanted.program = program;
  wanted.title = window->title.c_str();
  wanted.placed = x != CW_USEDEFAULT;
  wanted.x = wanted.placed ? x : 0;
  wanted.y = wanted.placed ? y : 0;
  // In 64 bits: a size near INT_MIN (CW_USEDEFAULT) must not overflow.
  wanted.width = static_cast<int>(
      std::clamp<int64_t>(int64_t{width} - winlayer::backend::FrameWidth, 1, INT_MAX));
  wanted.height = static_cast<int>(
      std::clamp<int64_t>(int64_t{height} - winlayer::backend::FrameHeight, 1, INT_MAX));
  wanted.resizable = (style & WS_THICKFRAME) != 0;
  bool obscured = false;
  if (!winlayer::backend::OpenWindow(wanted, &obscured)) return nullptr;

  window->windowClass = windowClass;
  window->visible = false;
  window->invalid = false;
  window->needsErase = false;
  window->obscured = obscured;
  window->framebuffer = NoPixels;
  AttachPixels(window);
  StopTimers(window);
  window->live = true;
  // The procedure may refuse the window, as on Windows.
  if (Send(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL AdjustWindowRectEx(RECT *rect, DWORD, BOOL hasMenu, DWORD) {
  if (rect == nullptr || hasMenu) return FALSE;
  // The frame is the same for every style, as CreateWindowExA takes it; its split between the
  // edges matters to no one here, so it is Windows' shape: thin sides and a tall title bar.
  constexpr int side = winlayer::backend::FrameWidth / 2;
  rect->left -= side;
  rect->right += winlayer::backend::FrameWidth - side;
  rect->bottom += side;
  rect->top -= winlayer::backend::FrameHeight - side;
  return TRUE;
}

BOOL DestroyWindow(HWND window) {
  if (!IsLive(window)) return FALSE;
  // The procedure still has its window while it handles WM_DESTROY.
  Send(window, WM_DESTROY, 0, 0);
  if (!window->live) return TRUE;  // destroyed again from within WM_DESTROY
  window->live = false;
  StopTimers(window);
  for (Context &context : contexts) {
    if (context.inUse) WinLayerRetargetDC(context.dc, NoPixels);
  }
  winlayer::backend::CloseWindow();
  window->framebuffer = NoPixels;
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
  window->visible = showCommand != Hide;
  winlayer::backend::SetWindowVisible(window->visible);
  // Every show makes the whole window invalid, so that showing and UpdateWindow repaint it.
  if (window->visible) Invalidate(window);
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  if (!IsLive(window)) return FALSE;
  if (window->visible && window->invalid) Send(window, WM_PAINT, 0, 0);
  return TRUE;
}

// ---- Timers ----

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
  if (winLayerSeams.refuseTimer != nullptr && winLayerSeams.refuseTimer()) return 0;
  if (!IsLive(window) || callback != nullptr) return 0;
  Timer *timer = FindTimer(window, id);
  for (Timer &slot : window->timers) {
    if (timer == nullptr && !slot.active) timer = &slot;
  }
  if (timer == nullptr) return 0;
  timer->id = id;
  timer->period = std::max(milliseconds, MinimumTimerPeriod);
  timer->deadline = Now() + timer->period;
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

// ---- The message loop ----

BOOL GetMessageA(MSG *message, HWND, UINT, UINT) {
  // Set when the platform has just been asked for events and had none: a timer that is then due
  // comes at once, without asking again. On X each round of asking costs several reads of the
  // connection, and the loop asks once per tick, as a bare SDL event loop does.
  bool nothingQueued = false;
  for (;;) {
    if (quitPosted) {
      quitPosted = false;
      MakeMessage(message, nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
      return FALSE;
    }
    if (!started) {
      // No window was ever made and no quit is posted: nothing can ever arrive.
      std::fprintf(stderr, "%s: GetMessageA: no window, so no message can come\n",
                   winlayer::backend::LayerName);
      MakeMessage(message, nullptr, WM_QUIT, 1, 0);
      return FALSE;
    }
    // Posted and input messages first, then paint, then timers: Windows' order.
    HWND window = &theWindow;
    // The box in the window went: its modal loop gets a message that no window handles, and ends.
    const bool boxGone = inBoxLoop && !boxOpen;
    const bool paintDue = window->live && window->visible && window->invalid;
    Timer *timer = window->live && !window->obscured ? NextTimer(window) : nullptr;
    const uint64_t now = Now();
    const bool timerDue = timer != nullptr && timer->deadline <= now;
    winlayer::backend::Event event;
    if (boxGone || paintDue || timerDue) {
      if (!nothingQueued && winlayer::backend::NextEvent(0, &event)) {
        if (TakeEvent(event, message)) return TRUE;
        continue;
      }
      if (boxGone) {
        MakeMessage(message, nullptr, WM_NULL, 0, 0);
      } else if (paintDue) {
        MakeMessage(message, window, WM_PAINT, 0, 0);
      } else {
        // Asking the platform can take a while on a loaded machine: the tick is taken and stamped
        // at one reading of the clock after it, so that the next deadline is never behind the
        // message's own time (which would give the next tick at once).
        const uint64_t taken = Now();
        TakeTimerMessage(*timer, taken);
        if (winLayerSeams.tookTimer != nullptr) winLayerSeams.tookTimer();
        MakeMessageAt(message, window, WM_TIMER, timer->id, 0, taken);
      }
      return TRUE;
    }
    const int timeout = timer != nullptr
                            ? static_cast<int>(std::min<uint64_t>(timer->deadline - now, INT_MAX))
                            : -1;
    // Sleeps until an event comes or the deadline.
    if (winlayer::backend::NextEvent(timeout, &event)) {
      nothingQueued = false;
      if (TakeEvent(event, message)) return TRUE;
      continue;
    }
    if (timeout < 0) {
      MakeMessage(message, nullptr, WM_QUIT, 1, 0);
      return FALSE;
    }
    nothingQueued = true;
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

void PostQuitMessage(int exitCode) {
  quitPosted = true;
  quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (!IsLive(window)) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the window, as the system menu's Close does; other system keys do nothing.
      if (wParam == VK_F4) Send(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_PAINT: {
      // A procedure that does not paint still validates the window.
      PAINTSTRUCT paint;
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HGDIOBJ brush = BackgroundBrush(window->windowClass->background);
      if (brush == nullptr) return 0;
      HGDIOBJ oldBrush = SelectObject(dc, brush);
      if (oldBrush == nullptr) return 0;
      // One pixel beyond each edge, so that the pen's ring falls outside the client area.
      Rectangle(dc, -1, -1, window->framebuffer.width + 1, window->framebuffer.height + 1);
      SelectObject(dc, oldBrush);
      return 1;
    }
    default:
      return 0;
  }
}

// ---- Painting and contexts ----

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
  if (paint == nullptr) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  if (!IsLive(window)) return nullptr;
  // The window is valid from here on, even when no context can be had: otherwise WM_PAINT
  // would come back for ever and no timer message would ever follow it.
  const bool wasInvalid = window->invalid;
  const bool erase = window->invalid && window->needsErase;
  window->invalid = false;
  window->needsErase = false;
  if (!AttachPixels(window)) return nullptr;
  const WinLayerFramebuffer &framebuffer = window->framebuffer;
  const RECT update = wasInvalid ? RECT{0, 0, framebuffer.width, framebuffer.height} : RECT{};
  HDC dc = TakeContext(framebuffer);
  if (dc == nullptr) return nullptr;
  WinLayerSetClip(dc, update);
  const bool erased = erase && window->windowClass->procedure(window, WM_ERASEBKGND,
                                                              reinterpret_cast<WPARAM>(dc), 0) != 0;
  paint->hdc = dc;
  paint->fErase = erase && !erased ? TRUE : FALSE;
  paint->rcPaint = update;
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *paint) {
  if (paint == nullptr) return FALSE;
  return ReleaseDC(window, paint->hdc) == 1 ? TRUE : FALSE;
}

HDC GetDC(HWND window) {
  if (!IsLive(window) || !AttachPixels(window)) return nullptr;
  return TakeContext(window->framebuffer);
}

int ReleaseDC(HWND window, HDC dc) {
  Context *context = HeldContext(dc);
  if (context == nullptr) return 0;
  if (IsLive(window)) Present(dc);
  GiveBack(*context);
  return 1;
}

// ---- Message boxes ----

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
  const bool ownerVisible = IsLive(owner) && owner->visible;
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  if (winLayerSeams.takeMessageBox != nullptr) {
    winLayerSeams.takeMessageBox(text, caption, ownerVisible);
    return IDOK;
  }
  const winlayer::backend::Box shown =
      winlayer::backend::ShowBox(caption, text, ownerVisible, started && !boxOpen);
  if (shown == winlayer::backend::Box::NotShown) {
    // No box could be shown, or no loop can run for it: the text still reaches the user.
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }
  if (shown != winlayer::backend::Box::InWindow) return IDOK;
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
  winlayer::backend::HideBox();
  return IDOK;
}

// ---- Resources ----

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
