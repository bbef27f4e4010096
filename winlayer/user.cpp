// The USER half of the layer: one window over SDL2, its message loop, timers, painting and keys.
//
// Everything runs on the caller's thread. GetMessageA is the only place that takes SDL events: it
// turns them into messages (or sends them straight to the window procedure, as Windows sends
// WM_CLOSE and WM_SIZE), makes WM_PAINT when the window is invalid and nothing else waits, and
// makes WM_TIMER last of all, waiting in SDL_WaitEventTimeout until the next timer deadline.
// Drawing goes straight into the SDL window surface; each context presents what it damaged.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "user_window.h"
#include "winlayer.h"

namespace {

using winlayer::Send;
using winlayer::Timer;
using winlayer::WindowClass;

bool videoReady = false;

uint64_t Now() { return winLayerSeams.clock != nullptr ? winLayerSeams.clock() : SDL_GetTicks64(); }

HWND__ theWindow;

}  // namespace

WinLayerSeams winLayerSeams;

bool WinLayerIsLive(HWND window) { return window == &theWindow && theWindow.live; }

const WindowClass *winlayer::ClassOf(HWND window) {
  return WinLayerIsLive(window) ? window->windowClass : nullptr;
}

const WinLayerFramebuffer *winlayer::FramebufferOf(HWND window) {
  return WinLayerIsLive(window) ? &window->framebuffer : nullptr;
}

namespace {

void AddPresented(HWND window, const RECT &box) {
  RECT &all = window->presented;
  if (all.left >= all.right || all.top >= all.bottom) {
    all = box;
    return;
  }
  all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
         std::max(all.bottom, box.bottom)};
}

}  // namespace

bool WinLayerAttachSurface(HWND window) {
  SDL_Surface *surface = SDL_GetWindowSurface(window->sdl);
  if (surface == nullptr) return false;
  const WinLayerFramebuffer was = window->framebuffer;
  const bool direct = surface->format->format == SDL_PIXELFORMAT_XRGB8888 &&
                      surface->pitch % 4 == 0 && !SDL_MUSTLOCK(surface);
  window->useShadow = !direct;
  if (direct) {
    window->shadow.clear();
    window->framebuffer = {static_cast<uint32_t *>(surface->pixels), surface->w, surface->h,
                           surface->pitch / 4};
  } else {
    if (window->framebuffer.width != surface->w || window->framebuffer.height != surface->h ||
        window->shadow.empty()) {
      window->shadow.assign(static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h), 0);
    }
    window->framebuffer = {window->shadow.data(), surface->w, surface->h, surface->w};
  }
  const WinLayerFramebuffer &now = window->framebuffer;
  if (now.pixels != was.pixels || now.width != was.width || now.height != was.height ||
      now.stride != was.stride) {
    AddPresented(window, {0, 0, now.width, now.height});
  }
  return true;
}

namespace {

void Invalidate(HWND window) { window->paint = {true, true}; }

// Shows the damaged box on the screen; nothing when nothing was drawn.
void Present(HWND window, HDC dc) {
  const RECT damage = WinLayerTakeDamage(dc);
  if (damage.left >= damage.right || damage.top >= damage.bottom) return;
  AddPresented(window, damage);
  const SDL_Rect box = {damage.left, damage.top, damage.right - damage.left,
                        damage.bottom - damage.top};
  if (window->useShadow) {
    SDL_Surface *surface = SDL_GetWindowSurface(window->sdl);
    if (surface == nullptr || surface->w != window->framebuffer.width ||
        surface->h != window->framebuffer.height) {
      return;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const WinLayerFramebuffer &fb = window->framebuffer;
    const uint32_t *from = fb.pixels + box.y * fb.stride + box.x;
    Uint8 *to = static_cast<Uint8 *>(surface->pixels) + box.y * surface->pitch +
                box.x * surface->format->BytesPerPixel;
    SDL_ConvertPixels(box.w, box.h, SDL_PIXELFORMAT_XRGB8888, from, fb.stride * 4,
                      surface->format->format, to, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurfaceRects(window->sdl, &box, 1);
}

// A context over the whole client area with a new context's pen and brush, or null.
HDC TakeContext(HWND window) {
  if (!WinLayerIsLive(window) || !WinLayerAttachSurface(window)) return nullptr;
  return winlayer::TakeContext(window->framebuffer);
}

void Fail(LPCSTR program, const char *what, const char *reason) {
  std::fprintf(stderr, "%s: %s: %s\n", program, what, reason);
}

bool Asked(const char *driver) {
  const char *asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked == nullptr) return false;
  // SDL_VIDEODRIVER may list several drivers, separated by commas.
  const size_t length = std::strlen(driver);
  for (const char *p = asked; *p != '\0';) {
    const char *end = std::strchr(p, ',');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == length && SDL_strncasecmp(p, driver, n) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

// Whether a Wayland compositor may be listening: WAYLAND_DISPLAY names it, or its default socket
// is there.
bool HasWaylandDisplay() {
  const char *name = SDL_getenv("WAYLAND_DISPLAY");
  if (name != nullptr && *name != '\0') return true;
  const char *runtime = SDL_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  const std::string socket = std::string(runtime) + "/wayland-0";
  return access(socket.c_str(), F_OK) == 0;
}

// Starts SDL's video once for the life of the process. The first window's class becomes the
// program's X11 WM_CLASS, which SDL reads only while it starts.
bool StartVideo(LPCSTR program, const std::string &className) {
  if (videoReady) return true;
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Closing the window is WM_CLOSE, which the window procedure may refuse; SDL must not add a
  // quit of its own. SDL_QUIT then comes only from SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");

  // Unless SDL_VIDEODRIVER names drivers, only those whose display the environment names are
  // tried: probing the others fails anyway, and some print warnings of their own on the way.
  std::string drivers;
  const char *display = SDL_getenv("DISPLAY");
  const bool hasDisplay = display != nullptr && *display != '\0';
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    if (hasDisplay) drivers = "x11";
    if (HasWaylandDisplay()) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      Fail(program, "cannot open a window", "no display (DISPLAY is not set)");
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }

  // The native framebuffer: no GL texture behind the window surface (10 MB and one thread, not
  // 100 MB and a software GL's threads). SDL 2.26 reads the hint in SDL_Init. Wayland has no
  // framebuffer of its own and needs the texture, so a run that can only be Wayland keeps it.
  const char *asked = SDL_getenv("SDL_VIDEODRIVER");
  const std::string only = asked != nullptr ? asked : drivers;
  if (SDL_strcasecmp(only.c_str(), "wayland") != 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }

  const bool ownClass = SDL_getenv("SDL_VIDEO_X11_WMCLASS") == nullptr && !className.empty();
  if (ownClass) setenv("SDL_VIDEO_X11_WMCLASS", className.c_str(), 1);
  // Video alone: the joystick and game-controller subsystems would bring polling back.
  const int started = SDL_Init(SDL_INIT_VIDEO);
  if (ownClass) unsetenv("SDL_VIDEO_X11_WMCLASS");
  if (started != 0) {
    std::string reason = std::string("SDL cannot start its video: ") + SDL_GetError();
    if (!drivers.empty()) {
      reason = std::string("no display (cannot connect to ") +
               (hasDisplay ? std::string("DISPLAY=") + display : std::string("Wayland")) + ": " +
               SDL_GetError() + ")";
    }
    Fail(program, "cannot open a window", reason.c_str());
    return false;
  }

  // SDL falls back to drivers that show nothing when it finds no display: those only on request.
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr &&
      (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0) &&
      !Asked(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const std::string reason = std::string("no display (SDL found only its \"") + driver +
                               "\" driver, which shows nothing)";
    Fail(program, "cannot open a window", reason.c_str());
    return false;
  }
  // No SDL_Quit at exit (game over leaves with std::exit from inside a tick): the X server
  // drops the window with the connection anyway, and SDL_Quit would do harm. It closes SDL's
  // second X connection, which carries the wake-up message that a close during
  // SDL_WaitEventTimeout sends to the window; when the server has destroyed the window first,
  // the BadWindow error surfaces there and Xlib ends the process with 1 instead of 0. And when
  // the X server is gone, SDL_Quit inside Xlib's own exit spins for ever in XIfEvent.
  // Text input and the mouse are not used; ignoring them saves waking up for them.
  SDL_StopTextInput();
  for (Uint32 type : {SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
                      SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  videoReady = true;
  return true;
}

// The keypad, which SDL reports by position: with Num Lock off it is a second set of arrows and
// editing keys, as on Windows (X11 then sends SDLK_KP_4 and friends, not SDLK_LEFT).
WPARAM KeypadKey(SDL_Scancode code, bool numLock) {
  struct KeypadEntry {
    SDL_Scancode code;
    WPARAM withNumLock;
    WPARAM withoutNumLock;
  };
  static const KeypadEntry keypad[] = {
      {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, VK_INSERT},
      {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
      {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},
      {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
      {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},
      {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, VK_CLEAR},
      {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},
      {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
      {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},
      {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
      {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
      {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, VK_DIVIDE},
      {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, VK_MULTIPLY},
      {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, VK_SUBTRACT},
      {SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD},
      {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN},
  };
  for (const KeypadEntry &entry : keypad) {
    if (entry.code == code) return numLock ? entry.withNumLock : entry.withoutNumLock;
  }
  return 0;
}

// Keys whose virtual-key code SDL's key code gives, whatever the layout's labels.
struct NamedKey {
  SDL_Keycode sym;
  WPARAM virtualKey;
};
const NamedKey namedKeys[] = {
    {SDLK_LEFT, VK_LEFT},         {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},       {SDLK_DOWN, VK_DOWN},
    {SDLK_BACKSPACE, VK_BACK},    {SDLK_TAB, VK_TAB},
    {SDLK_RETURN, VK_RETURN},     {SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_SPACE, VK_SPACE},       {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},     {SDLK_END, VK_END},
    {SDLK_HOME, VK_HOME},         {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},     {SDLK_PAUSE, VK_PAUSE},
    {SDLK_CAPSLOCK, VK_CAPITAL},  {SDLK_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDLK_SCROLLLOCK, VK_SCROLL}, {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},      {SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, VK_CONTROL},     {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},
};

// The Windows virtual-key code of a key; 0 for keys the game has no use for.
WPARAM VirtualKey(const SDL_Keysym &key) {
  const WPARAM keypad = KeypadKey(key.scancode, (key.mod & KMOD_NUM) != 0);
  if (keypad != 0) return keypad;
  const SDL_Keycode sym = key.sym;
  // Letters and digits are their upper-case characters, by the label of the key in the layout.
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<WPARAM>(sym - SDLK_a + 'A');
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<WPARAM>(sym);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<WPARAM>(VK_F1 + (sym - SDLK_F1));
  for (const NamedKey &named : namedKeys) {
    if (named.sym == sym) return named.virtualKey;
  }
  return 0;
}

// Windows marks the grey navigation keys (not the keypad's), the right Ctrl and Alt, and the
// keypad's Enter and divide as extended.
bool IsExtended(SDL_Scancode code) {
  static const SDL_Scancode extended[] = {
      SDL_SCANCODE_LEFT,     SDL_SCANCODE_UP,        SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN,
      SDL_SCANCODE_INSERT,   SDL_SCANCODE_DELETE,    SDL_SCANCODE_HOME,  SDL_SCANCODE_END,
      SDL_SCANCODE_PAGEUP,   SDL_SCANCODE_PAGEDOWN,  SDL_SCANCODE_RCTRL, SDL_SCANCODE_RALT,
      SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_KP_DIVIDE,
  };
  for (SDL_Scancode each : extended) {
    if (each == code) return true;
  }
  return false;
}

void MakeMessage(MSG *message, HWND window, UINT number, WPARAM wParam, LPARAM lParam) {
  message->hwnd = window;
  message->message = number;
  message->wParam = wParam;
  message->lParam = lParam;
  message->time = static_cast<DWORD>(Now());
  message->pt = {0, 0};
}

// One SDL key event as Windows' key message: one message per press or repeat (the repeat count
// is always 1), Alt held makes it a system key as does F10, bit 30 marks repeats and releases.
void MakeKeyMessage(MSG *message, const SDL_KeyboardEvent &key) {
  const WPARAM virtualKey = VirtualKey(key.keysym);
  const winlayer::KeyMessage made = winlayer::MakeKeyMessage(
      key.type == SDL_KEYUP, key.repeat != 0, (key.keysym.mod & KMOD_ALT) != 0,
      IsExtended(key.keysym.scancode), virtualKey);
  MakeMessage(message, &theWindow, made.message, virtualKey, made.lParam);
}

LPARAM SizeParameter(int width, int height) {
  return static_cast<LPARAM>((static_cast<uint32_t>(height & 0xffff) << 16) |
                             static_cast<uint32_t>(width & 0xffff));
}

// Handles one SDL event; true when it became a message for the caller of GetMessageA. Events for
// the window itself (close, size) are sent to the procedure at once, as Windows sends them.
bool TakeEvent(const SDL_Event &event, MSG *message) {
  HWND window = &theWindow;
  if (!window->live) return false;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Without keyboard focus SDL names no window; the keys can only be the one window's.
      if (event.key.windowID != window->sdlId && event.key.windowID != 0) return false;
      MakeKeyMessage(message, event.key);
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != window->sdlId) return false;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
          Invalidate(window);
          return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // The old surface is gone; the new one holds nothing yet.
          WinLayerAttachSurface(window);
          Invalidate(window);
          Send(window, WM_SIZE, 0, SizeParameter(event.window.data1, event.window.data2));
          return false;
        case SDL_WINDOWEVENT_CLOSE:
          Send(window, WM_CLOSE, 0, 0);
          return false;
        default:
          return false;
      }
    case SDL_QUIT:
      // SIGINT or SIGTERM: closed as the user would close the window.
      Send(window, WM_CLOSE, 0, 0);
      return false;
    default:
      return false;
  }
}

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void *) {
  LPCSTR program = windowName != nullptr && *windowName != '\0' ? windowName : "winlayer";
  const WindowClass *windowClass = winlayer::FindClass(className);
  if (windowClass == nullptr) {
    Fail(program, "cannot open a window", "its window class is not registered");
    return nullptr;
  }
  if (theWindow.live) {
    Fail(program, "cannot open a window", "this layer runs one window, and it is open");
    return nullptr;
  }
  if (!StartVideo(program, windowClass->name)) return nullptr;

  // In 64 bits: a size near INT_MIN (CW_USEDEFAULT) must not overflow.
  const int clientWidth =
      static_cast<int>(std::clamp<int64_t>(int64_t{width} - winlayer::FrameWidth, 1, INT_MAX));
  const int clientHeight =
      static_cast<int>(std::clamp<int64_t>(int64_t{height} - winlayer::FrameHeight, 1, INT_MAX));
  int left = SDL_WINDOWPOS_UNDEFINED;
  int top = SDL_WINDOWPOS_UNDEFINED;
  if (x != CW_USEDEFAULT) {
    left = x;
    top = y;
  }
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if ((style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
  SDL_Window *sdl = SDL_CreateWindow(windowName != nullptr ? windowName : "", left, top,
                                     clientWidth, clientHeight, flags);
  if (sdl == nullptr) {
    Fail(program, "cannot open a window", SDL_GetError());
    return nullptr;
  }

  HWND window = &theWindow;
  window->sdl = sdl;
  window->sdlId = SDL_GetWindowID(sdl);
  window->windowClass = windowClass;
  window->visible = false;
  window->paint = winlayer::PaintState();
  window->framebuffer = {nullptr, 0, 0, 0};
  for (Timer &timer : window->timers) timer = Timer();
  if (!WinLayerAttachSurface(window)) {
    Fail(program, "cannot open a window: no surface to draw on", SDL_GetError());
    SDL_DestroyWindow(sdl);
    window->sdl = nullptr;
    return nullptr;
  }
  window->live = true;
  // The procedure may refuse the window, as on Windows.
  if (Send(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (!WinLayerIsLive(window)) return FALSE;
  // The procedure still has its window while it handles WM_DESTROY.
  Send(window, WM_DESTROY, 0, 0);
  if (!window->live) return TRUE;  // destroyed again from within WM_DESTROY
  window->live = false;
  for (Timer &timer : window->timers) timer = Timer();
  winlayer::DetachHeldContexts();
  SDL_DestroyWindow(window->sdl);
  window->sdl = nullptr;
  window->framebuffer = {nullptr, 0, 0, 0};
  window->shadow.clear();
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  if (!theWindow.live) return nullptr;
  if (className != nullptr && theWindow.windowClass->name != className) return nullptr;
  if (windowName != nullptr && std::strcmp(SDL_GetWindowTitle(theWindow.sdl), windowName) != 0) {
    return nullptr;
  }
  return &theWindow;
}

BOOL ShowWindow(HWND window, int showCommand) {
  if (!WinLayerIsLive(window)) return FALSE;
  const BOOL wasVisible = window->visible ? TRUE : FALSE;
  constexpr int Hide = 0;  // SW_HIDE
  if (showCommand == Hide) {
    SDL_HideWindow(window->sdl);
    window->visible = false;
  } else {
    SDL_ShowWindow(window->sdl);
    window->visible = true;
    Invalidate(window);
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  if (!WinLayerIsLive(window)) return FALSE;
  if (window->visible && window->paint.invalid) Send(window, WM_PAINT, 0, 0);
  return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
  if (winLayerSeams.refuseTimer != nullptr && winLayerSeams.refuseTimer()) return 0;
  if (!WinLayerIsLive(window) || callback != nullptr) return 0;
  return winlayer::StartTimer(window->timers, id, milliseconds, Now());
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!WinLayerIsLive(window)) return FALSE;
  return winlayer::StopTimer(window->timers, id);
}

BOOL GetMessageA(MSG *message, HWND, UINT, UINT) {
  // Set when SDL has just been asked for events and had none: a timer that is then due comes
  // at once, without asking SDL again. Each round of asking costs several reads of the X
  // connection, and the loop asks once per tick, as a bare SDL event loop does.
  bool nothingQueued = false;
  for (;;) {
    int quitCode = 0;
    if (winlayer::TakeQuit(&quitCode)) {
      MakeMessage(message, nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
      return FALSE;
    }
    if (!videoReady) {
      // No window was ever made and no quit is posted: nothing can ever arrive.
      std::fprintf(stderr, "winlayer: GetMessageA: no window, so no message can come\n");
      MakeMessage(message, nullptr, WM_QUIT, 1, 0);
      return FALSE;
    }
    // Posted and input messages first, then paint, then timers: Windows' order.
    HWND window = &theWindow;
    const bool paintDue = window->live && window->visible && window->paint.invalid;
    Timer *timer = window->live ? winlayer::NextTimer(window->timers) : nullptr;
    const uint64_t now = Now();
    const bool timerDue = timer != nullptr && timer->deadline <= now;
    SDL_Event event;
    if (paintDue || timerDue) {
      if (!nothingQueued && SDL_PollEvent(&event) != 0) {
        if (TakeEvent(event, message)) return TRUE;
        continue;
      }
      if (paintDue) {
        MakeMessage(message, window, WM_PAINT, 0, 0);
        return TRUE;
      }
      winlayer::TakeTimerMessage(*timer, now);
      MakeMessage(message, window, WM_TIMER, timer->id, 0);
      return TRUE;
    }
    const int timeout = timer != nullptr
                            ? static_cast<int>(std::min<uint64_t>(timer->deadline - now, INT_MAX))
                            : -1;
    // Sleeps until an event comes or the deadline; SDL looks at what is queued first.
    if (SDL_WaitEventTimeout(&event, timeout) != 0) {
      nothingQueued = false;
      if (TakeEvent(event, message)) return TRUE;
      continue;
    }
    if (timeout < 0) {
      std::fprintf(stderr, "winlayer: GetMessageA cannot wait for events: %s\n", SDL_GetError());
      MakeMessage(message, nullptr, WM_QUIT, 1, 0);
      return FALSE;
    }
    nothingQueued = true;
  }
}

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
  if (paint == nullptr) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  if (!WinLayerIsLive(window)) return nullptr;
  if (!WinLayerAttachSurface(window)) {
    // Valid all the same: otherwise WM_PAINT would come back for ever.
    window->paint = winlayer::PaintState();
    return nullptr;
  }
  return winlayer::BeginPaintOn(window, window->windowClass->procedure, window->paint,
                                window->framebuffer, paint);
}

HDC GetDC(HWND window) { return TakeContext(window); }

int ReleaseDC(HWND window, HDC dc) {
  if (!winlayer::IsHeld(dc)) return 0;
  if (WinLayerIsLive(window)) Present(window, dc);
  winlayer::GiveBack(dc);
  return 1;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
  const bool ownerVisible = WinLayerIsLive(owner) && owner->visible;
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  if (winLayerSeams.takeMessageBox != nullptr) {
    winLayerSeams.takeMessageBox(text, caption, ownerVisible);
    return IDOK;
  }
  // A hidden owner would hide its box with it under some window managers.
  SDL_Window *parent = ownerVisible ? owner->sdl : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, parent) != 0) {
    // No display for the box either: the text still reaches the user.
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }
  return IDOK;
}
