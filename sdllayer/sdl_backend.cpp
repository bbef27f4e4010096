// The SDL2 backend of the layer (backend.h): SDL's video, its one window, keys and window events,
// presents into the window surface, and SDL's message box. Game controllers: sdl_pads.cpp.
//
// Only platform calls live here: the USER core (winlayer/user.cpp) makes every message and keeps
// the timers, the invalid window and the contexts. The window's surface and its scale are
// window_surface.h's.
#include "sdl_backend.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend.h"
#include "scale.h"
#include "sdl_pads.h"
#include "wayland_seat.h"
#include "window_surface.h"

namespace {

using winlayer::backend::Event;

SDL_Window *window = nullptr;
Uint32 windowId = 0;
// Where contexts draw, at the window's scale: screen pixels per game pixel, each way.
sdllayer::WindowSurface surface;

void Fail(const char *program, const char *what, const char *reason) {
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

// One SDL key event: its virtual-key code and what Windows marks in the key message.
Event KeyEvent(const SDL_KeyboardEvent &key) {
  Event event;
  event.kind = Event::Key;
  event.virtualKey = VirtualKey(key.keysym);
  event.up = key.type == SDL_KEYUP;
  event.repeat = key.repeat != 0;
  event.alt = (key.keysym.mod & KMOD_ALT) != 0;
  event.extended = IsExtended(key.keysym.scancode);
  return event;
}

// An event of the window itself: exposed, resized (the old surface is gone; the new one holds
// nothing yet) or closed.
Event WindowEvent(const SDL_WindowEvent &change) {
  Event event;
  switch (change.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      event.kind = Event::Expose;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // In game pixels: the new size divided by the scale, rounded up.
      event.kind = Event::Resize;
      event.width = winlayer::GameSize(change.data1, surface.Scale());
      event.height = winlayer::GameSize(change.data2, surface.Scale());
      break;
    case SDL_WINDOWEVENT_CLOSE:
      event.kind = Event::Close;
      break;
    default:
      break;
  }
  return event;
}

Event FromSdl(const SDL_Event &sdl) {
  switch (sdl.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Without keyboard focus SDL names no window; the keys can only be the one window's.
      if (sdl.key.windowID != windowId && sdl.key.windowID != 0) return Event();
      return KeyEvent(sdl.key);
    case SDL_WINDOWEVENT:
      if (sdl.window.windowID != windowId) return Event();
      return WindowEvent(sdl.window);
    case SDL_QUIT: {
      // SIGINT or SIGTERM: closed as the user would close the window.
      Event event;
      event.kind = Event::Close;
      return event;
    }
    default:
      return Event();
  }
}

}  // namespace

const char winlayer::backend::LayerName[] = "winlayer";

uint64_t winlayer::backend::Now() { return SDL_GetTicks64(); }

// SDL's video, started once for the life of the process. The first window's class becomes the
// program's X11 WM_CLASS, which SDL reads only while it starts.
bool winlayer::backend::Start(const char *program, const char *className) {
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
  // SDL 2.26 crashes in SDL_Init on a compositor with no input seat: there, X alone, or nothing.
  const bool driversAsked = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
  const bool tryWayland =
      driversAsked ? Asked("wayland") : drivers.find("wayland") != std::string::npos;
  if (tryWayland && sdllayer::AskWaylandForInput() == sdllayer::WaylandInput::None) {
    if (driversAsked || !hasDisplay) {
      Fail(program, "cannot open a window",
           "the Wayland compositor offers no input (it has no seat), so the game cannot be played");
      return false;
    }
    drivers = "x11";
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

  const bool ownClass = SDL_getenv("SDL_VIDEO_X11_WMCLASS") == nullptr && *className != '\0';
  if (ownClass) setenv("SDL_VIDEO_X11_WMCLASS", className, 1);
  // Video first; the game controllers (sdl_pads.cpp) start once it works.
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
  sdllayer::pads::Start(program);
  for (Uint32 type : {SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
                      SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  return true;
}

bool winlayer::backend::OpenWindow(const WindowSpec &wanted, bool *obscured) {
  *obscured = false;
  const int left = wanted.placed ? wanted.x : SDL_WINDOWPOS_UNDEFINED;
  const int top = wanted.placed ? wanted.y : SDL_WINDOWPOS_UNDEFINED;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (wanted.resizable) flags |= SDL_WINDOW_RESIZABLE;
  // The client area is in 96-DPI pixels; the window shows each as scale x scale screen pixels.
  const int scale = sdllayer::ChooseWindowScale(
      wanted.width + FrameWidth, wanted.height + FrameHeight, wanted.placed, wanted.x, wanted.y);
  window =
      SDL_CreateWindow(wanted.title, left, top, wanted.width * scale, wanted.height * scale, flags);
  if (window == nullptr) {
    Fail(wanted.program, "cannot open a window", SDL_GetError());
    return false;
  }
  windowId = SDL_GetWindowID(window);
  surface.Attach(window, scale);
  WinLayerFramebuffer first;
  if (!WindowPixels(&first)) {
    Fail(wanted.program, "cannot open a window: no surface to draw on", SDL_GetError());
    CloseWindow();
    return false;
  }
  return true;
}

void winlayer::backend::CloseWindow() {
  SDL_DestroyWindow(window);
  window = nullptr;
  surface.Detach();
}

void winlayer::backend::SetWindowVisible(bool visible) {
  if (visible) {
    SDL_ShowWindow(window);
  } else {
    SDL_HideWindow(window);
  }
}

bool winlayer::backend::WindowPixels(WinLayerFramebuffer *into) { return surface.Pixels(into); }

void winlayer::backend::Present(const RECT &damage) { surface.Present(damage); }

bool winlayer::backend::NextEvent(int timeoutMs, Event *event) {
  SDL_Event sdl;
  // Sleeps until an event comes or the deadline; SDL looks at what is queued first. The pads'
  // arrows come as keys.
  const sdllayer::pads::Next next = sdllayer::pads::Wait(timeoutMs, &sdl, event);
  if (next == sdllayer::pads::Next::PadKey) return true;
  if (next == sdllayer::pads::Next::Nothing) {
    if (timeoutMs < 0) {
      std::fprintf(stderr, "winlayer: GetMessageA cannot wait for events: %s\n", SDL_GetError());
    }
    return false;
  }
  *event = FromSdl(sdl);
  return true;
}

winlayer::backend::Box winlayer::backend::ShowBox(const char *caption, const char *text,
                                                  bool ownerVisible, bool) {
  // A hidden owner would hide its box with it under some window managers.
  SDL_Window *parent = ownerVisible ? window : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, parent) != 0) {
    return Box::NotShown;
  }
  return Box::Answered;
}

// SDL's boxes are its own: none is ever put in the window.
void winlayer::backend::HideBox() {}

// SDL's windows have no text for a screen reader: the picture is all they show.
void winlayer::backend::WroteText(int, int, const char *, int) {}

SDL_Window *WinLayerSdlWindow() { return window; }
