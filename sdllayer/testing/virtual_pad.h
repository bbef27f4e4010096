// A pad for the tests and the benchmarks' probe: one of SDL's virtual game controllers, of the
// standard layout, which the layer finds and reads as it does a real one.
#pragma once

#include <SDL.h>

namespace sdllayer {

// Plugs it in, nothing pressed: its device index, or -1 with SDL_GetError saying why.
inline int AttachVirtualPad(const char *name) {
  SDL_VirtualJoystickDesc pad;
  SDL_zero(pad);
  pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  pad.naxes = SDL_CONTROLLER_AXIS_MAX;
  pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  pad.name = name;
  return SDL_JoystickAttachVirtualEx(&pad);
}

}  // namespace sdllayer
