// Asks a Wayland compositor, through libwayland-client alone, whether it offers an input seat.
//
// Linked, not loaded at run time: Debian's SDL2 already depends on libwayland-client0, so the
// package gains no dependency, and the library's own header gives the registry's calls and types.
#include "wayland_seat.h"

#include <wayland-client.h>

#include <cstring>

namespace {

void Global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool *>(data) = true;
}

void GlobalRemoved(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {Global, GlobalRemoved};

}  // namespace

sdllayer::WaylandInput sdllayer::AskWaylandForInput() {
  // The same place that SDL connects to: WAYLAND_DISPLAY, else wayland-0, in XDG_RUNTIME_DIR.
  wl_display *display = wl_display_connect(nullptr);
  if (display == nullptr) return WaylandInput::Unreachable;
  bool seat = false;
  wl_registry *registry = wl_display_get_registry(display);
  bool answered = false;
  if (registry != nullptr && wl_registry_add_listener(registry, &registryListener, &seat) == 0) {
    // Every global that the compositor has comes before the answer to this round trip. A
    // compositor that never answers would hold SDL's own start-up just as long.
    answered = wl_display_roundtrip(display) >= 0;
  }
  if (registry != nullptr) wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) return WaylandInput::Unreachable;
  return seat ? WaylandInput::Offered : WaylandInput::None;
}
