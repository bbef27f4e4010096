// Game controllers in the SDL2 backend: SDL's game controller API, read once a tick, given to the
// USER core as the arrow keys. Only sdl_backend.cpp and the test hooks include it.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace winlayer::backend {
struct Event;
}

namespace sdllayer::pads {

// Called by the backend's Start, after SDL's video: SDL's game controllers start at the first
// Wait that may sleep (after the first picture, and never while a message is due), with SDL's own
// polling off (an open pad would wake the program every millisecond). When they cannot start,
// one line on standard error says so, and the keys alone work.
void Start(const char *program);

// What Wait took.
enum class Next {
  Nothing,   // nothing came by the deadline
  SdlEvent,  // an SDL event, in *sdl
  PadKey,    // an arrow of a pad, in *key
};
// The backend's one wait, in place of SDL_PollEvent (timeoutMs 0) and SDL_WaitEventTimeout: reads
// the pads (at most once a tick of the game, and only while the window has the keyboard focus),
// opens and closes them as SDL finds them, and gives their arrows' changes and repeats first.
// With no controllers started it is that SDL call alone.
Next Wait(int timeoutMs, SDL_Event *sdl, winlayer::backend::Event *key);

// For the test hooks: the next Start fails as if SDL could not start its controllers. The pads'
// repeats keep the core's clock, a test's when it sets one (user_window.h).
extern bool failNextStart;

}  // namespace sdllayer::pads
