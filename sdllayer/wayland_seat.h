// Whether a Wayland compositor offers input, asked before SDL starts (wayland_seat.cpp).
#pragma once

namespace sdllayer {

enum class WaylandInput {
  Offered,      // the compositor has a seat: keyboards and the like
  None,         // it answers, but has no seat at all (a headless compositor)
  Unreachable,  // no compositor answers where the environment says; SDL then says so itself
};

// Connects to the compositor that WAYLAND_DISPLAY (or the default socket in XDG_RUNTIME_DIR)
// names, reads its registry with one round trip, and disconnects. Called by the SDL2 backend's
// Start before SDL_Init: SDL 2.26 crashes in SDL_Init on a compositor without a seat.
WaylandInput AskWaylandForInput();

}  // namespace sdllayer
