// The SDL2 backend's own test hooks (sdllayer_test.h): its window's X11 id, SDL's queue, and
// virtual game pads.
#include "sdllayer_test.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "sdl_backend.h"
#include "sdl_pads.h"
#include "user_window.h"
#include "virtual_pad.h"

namespace {

// The test's own handles on its virtual pads, by the number it was given; null once unplugged.
std::vector<SDL_Joystick *> testPads;

SDL_Joystick *TestPad(int pad) {
  return pad >= 0 && static_cast<size_t>(pad) < testPads.size() ? testPads[static_cast<size_t>(pad)]
                                                                : nullptr;
}

}  // namespace

unsigned long WinLayerTestX11Window(HWND window) {
  if (!WinLayerIsLive(window)) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(WinLayerSdlWindow(), &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return static_cast<unsigned long>(info.info.x11.window);
}

bool WinLayerTestWaitForKey(int timeoutMs) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  const uint64_t end = SDL_GetTicks64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0) return true;
    if (SDL_GetTicks64() >= end) return false;
    // Other events may wait in front of the key, which would end SDL_WaitEventTimeout at once:
    // a test-only wait may as well look again every millisecond.
    SDL_Delay(1);
  }
}

int WinLayerTestAttachPad() {
  const int index = sdllayer::AttachVirtualPad("sdllayer test pad");
  SDL_Joystick *joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (joystick == nullptr) {
    std::fprintf(stderr, "sdllayer test hooks: no virtual pad: %s\n", SDL_GetError());
    return -1;
  }
  testPads.push_back(joystick);
  return static_cast<int>(testPads.size() - 1);
}

void WinLayerTestSetPadButton(int pad, int button, bool down) {
  SDL_Joystick *joystick = TestPad(pad);
  if (joystick != nullptr) SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
}

void WinLayerTestSetPadAxis(int pad, int axis, int value) {
  SDL_Joystick *joystick = TestPad(pad);
  if (joystick != nullptr) {
    SDL_JoystickSetVirtualAxis(joystick, axis,
                               static_cast<Sint16>(std::clamp(value, -32768, 32767)));
  }
}

void WinLayerTestDetachPad(int pad) {
  SDL_Joystick *joystick = TestPad(pad);
  if (joystick == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  testPads[static_cast<size_t>(pad)] = nullptr;
  for (int index = 0; index < SDL_NumJoysticks(); index++) {
    if (SDL_JoystickGetDeviceInstanceID(index) == id) {
      SDL_JoystickDetachVirtual(index);
      return;
    }
  }
}

void WinLayerTestFailPadStart() { sdllayer::pads::failNextStart = true; }

bool WinLayerTestHasFocus(HWND window) {
  return WinLayerIsLive(window) && WinLayerSdlWindow() != nullptr &&
         SDL_GetKeyboardFocus() == WinLayerSdlWindow();
}
