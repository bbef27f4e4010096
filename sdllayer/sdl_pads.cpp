// Game controllers in the SDL2 backend: the controllers SDL finds, read once a tick into held
// arrows (heldkeys/), and those arrows' key changes and repeats handed to the core as key events.
#include "sdl_pads.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "backend.h"
#include "heldkeys/heldkeys.h"
#include "sdl_backend.h"
#include "user_window.h"

namespace sdllayer::pads {

bool failNextStart = false;

}  // namespace sdllayer::pads

namespace {

using sdllayer::pads::Next;
using winlayer::backend::Event;

// The pads are read once a tick of the game (its timer is 10 ms); a wait that began just before a
// tick's read must not read again at once.
constexpr uint64_t ReadPeriod = 10;
constexpr uint64_t ReadAgainAfter = ReadPeriod / 2;
// SDL reads its open pads only in an update, and every update also asks each of its drivers to
// search for new devices, two thirds of what it costs. At every tick, updates cost the game at rest
// a fifth of a bare window's CPU; with no pad open, or while the window lacks the focus (when pads
// do nothing), they come this often and no more.
constexpr int LookForPadsPeriod = 500;

// Start asked for the controllers; they start at the first wait, once the first picture is up.
bool startAsked = false;
std::string startFor;
bool started = false;
struct Pad {
  SDL_GameController *controller;
  SDL_JoystickID id;
};
std::vector<Pad> pads;
heldkeys::HeldKeys held;
std::deque<heldkeys::KeyChange> waiting;
uint64_t lastRead = 0;
bool everRead = false;
bool readFocused = false;  // whether the window had the focus at the last read

// The core's clock, which a test may set (user_window.h), so that repeats keep the timers' time.
uint64_t Now() { return winLayerSeams.clock != nullptr ? winLayerSeams.clock() : SDL_GetTicks64(); }

void Queue(const heldkeys::KeyChanges &changes) {
  for (const heldkeys::KeyChange &key : changes) waiting.push_back(key);
}

heldkeys::Arrows ArrowsOf(SDL_GameController *controller) {
  const auto button = [controller](SDL_GameControllerButton which) {
    return SDL_GameControllerGetButton(controller, which) != 0;
  };
  heldkeys::PadReading reading;
  reading.dpadLeft = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  reading.dpadRight = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  reading.dpadUp = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
  reading.dpadDown = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  reading.south = button(SDL_CONTROLLER_BUTTON_A);  // the bottom face button, whatever its label
  reading.stickX =
      heldkeys::AxisFromInt16(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX));
  reading.stickY =
      heldkeys::AxisFromInt16(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
  return heldkeys::PadArrows(reading);
}

bool WindowFocused() {
  SDL_Window *window = WinLayerSdlWindow();
  return window != nullptr && SDL_GetKeyboardFocus() == window;
}

// Once a tick while a pad is open and the window has the focus, else every LookForPadsPeriod, and
// at once when the focus comes or goes: SDL reads its devices (and finds new ones) only here, then
// each open pad is read, as nothing while the window lacks the focus. Each held arrow's repeats
// come whenever due.
void ReadIfDue() {
  const uint64_t now = Now();
  const bool focused = WindowFocused();
  const uint64_t period = pads.empty() || !focused ? LookForPadsPeriod : ReadAgainAfter;
  if (!everRead || now - lastRead >= period || focused != readFocused) {
    everRead = true;
    lastRead = now;
    readFocused = focused;
    SDL_GameControllerUpdate();
    for (const Pad &pad : pads) {
      const heldkeys::Arrows arrows = focused ? ArrowsOf(pad.controller) : heldkeys::NoArrows;
      Queue(held.Hold(static_cast<uint32_t>(pad.id), arrows, now));
    }
  }
  Queue(held.Repeat(now));
}

// A controller that SDL found or lost; false for every other event.
bool TakeDeviceEvent(const SDL_Event &sdl) {
  if (sdl.type == SDL_CONTROLLERDEVICEADDED) {
    SDL_GameController *controller = SDL_GameControllerOpen(sdl.cdevice.which);
    if (controller != nullptr) {
      const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
      const bool known =
          std::any_of(pads.begin(), pads.end(), [id](const Pad &pad) { return pad.id == id; });
      if (known) {
        SDL_GameControllerClose(controller);  // found twice: at start and by its own event
      } else {
        pads.push_back({controller, id});
      }
    }
    return true;
  }
  if (sdl.type == SDL_CONTROLLERDEVICEREMOVED) {
    // Unplugged: whatever it held is let go.
    const SDL_JoystickID id = sdl.cdevice.which;
    Queue(held.Drop(static_cast<uint32_t>(id)));
    for (auto pad = pads.begin(); pad != pads.end(); ++pad) {
      if (pad->id != id) continue;
      SDL_GameControllerClose(pad->controller);
      pads.erase(pad);
      break;
    }
    return true;
  }
  return sdl.type == SDL_CONTROLLERDEVICEREMAPPED;
}

// The longest wait before the pads need the program again.
int PadsWait() {
  if (held.Held() != heldkeys::NoArrows) {
    const uint64_t now = Now();
    const uint64_t due = held.NextRepeat();
    const uint64_t untilRepeat = due > now ? due - now : 0;
    return static_cast<int>(std::min<uint64_t>(untilRepeat, ReadPeriod));
  }
  return pads.empty() || !readFocused ? LookForPadsPeriod : static_cast<int>(ReadPeriod);
}

}  // namespace

void sdllayer::pads::Start(const char *program) {
  startAsked = true;
  startFor = program;
}

namespace {

// Starting SDL's controllers reads its database of pads and looks for devices: some
// milliseconds that the first picture does not wait for.
void StartControllers(const char *program) {
  // SDL would otherwise read an open pad every millisecond.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  const bool fail = sdllayer::pads::failNextStart;
  sdllayer::pads::failNextStart = false;
  if (fail || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "%s: no game controllers (%s): the keys work alone\n", program,
                 fail ? "a test made them fail" : SDL_GetError());
    return;
  }
  // Pads are read by state once a tick; their own events would only wake the program.
  for (Uint32 type :
       {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP,
        SDL_JOYBATTERYUPDATED, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN,
        SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION,
        SDL_CONTROLLERTOUCHPADUP, SDL_CONTROLLERSENSORUPDATE}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  started = true;
}

}  // namespace

Next sdllayer::pads::Wait(int timeoutMs, SDL_Event *sdl, Event *key) {
  // The caller's deadline in real time, which the waits below take.
  const uint64_t end = SDL_GetTicks64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  // The controllers start in a wait that has time to spare (not in a look at what is queued,
  // which comes when a tick or a paint is due), and take their time out of it: their start
  // never holds up a message that is due.
  if (startAsked && timeoutMs != 0) {
    startAsked = false;
    StartControllers(startFor.c_str());
  }
  if (!started) {
    const uint64_t now = SDL_GetTicks64();
    const int left = timeoutMs < 0 ? -1 : static_cast<int>(end > now ? end - now : 0);
    const int got = left == 0 ? SDL_PollEvent(sdl) : SDL_WaitEventTimeout(sdl, left);
    return got != 0 ? Next::SdlEvent : Next::Nothing;
  }
  for (;;) {
    ReadIfDue();
    if (!waiting.empty()) {
      const heldkeys::KeyChange change = waiting.front();
      waiting.pop_front();
      *key = Event();
      key->kind = Event::Key;
      key->virtualKey = change.virtualKey;
      key->up = change.up;
      key->repeat = change.repeat;
      key->extended = true;  // as the arrows of their own block
      return Next::PadKey;
    }
    const uint64_t now = SDL_GetTicks64();
    const int left = timeoutMs < 0
                         ? -1
                         : static_cast<int>(std::min<uint64_t>(end > now ? end - now : 0, INT_MAX));
    const int pads = PadsWait();
    const int wait = left < 0 ? pads : std::min(left, pads);
    const int got = wait == 0 ? SDL_PollEvent(sdl) : SDL_WaitEventTimeout(sdl, wait);
    if (got != 0) {
      if (TakeDeviceEvent(*sdl)) continue;
      return Next::SdlEvent;
    }
    if (wait == left) return Next::Nothing;
  }
}
