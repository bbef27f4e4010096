// What the page's side of the browser backend (wait.js, input.js, screen.js, pads.js) and its C++
// (web_backend.cpp, web_pads.cpp) agree on: the numbers of the events it queues, their flags, a
// pad reading's bits, and the virtual key of each named key of the page's keyboard events.
// tests/constants_json.cpp writes them out, and the scripts and the tests read them from there
// (weblayer/CMakeLists.txt), so that they are said here alone.
#pragma once

#include <windows.h>

#include <cstdint>

namespace weblayer {

// The events the page's side queues, by the numbers it gives them. PadReading: a pad's index and
// buttons (below), and its stick (pads.js); TouchHold: a touch control's hold, and the arrow it
// holds now, or 0 (input.js).
enum EventKind : int32_t {
  KeyDown = 1,
  KeyUp = 2,
  Hidden = 3,
  Shown = 4,
  BoxDismissed = 5,
  PadReading = 6,
  PadGone = 7,
  TouchHold = 8,
};
// What a key event marks, as bits.
constexpr int32_t EventRepeat = 1;
constexpr int32_t EventAlt = 2;
constexpr int32_t EventExtended = 4;
// What the test pages' probe (testing/probe.cpp) tells its script (testing/weblayer_testing.js).
enum ProbeEvent : int32_t { ProbeTick = 1, ProbePresent = 2, ProbeSetTimer = 3 };
// What a pad's reading says of its buttons, as bits.
constexpr int32_t PadLeft = 1;
constexpr int32_t PadRight = 2;
constexpr int32_t PadUp = 4;
constexpr int32_t PadDown = 8;
constexpr int32_t PadSouth = 16;

// The virtual-key code of each KeyboardEvent.key that is not a letter, a digit or an F-key (F1 is
// VK_F1, and so on up to F12).
struct NamedKey {
  const char *key;
  WPARAM virtualKey;
};
constexpr NamedKey NamedKeys[] = {
    {"ArrowLeft", VK_LEFT},   {"ArrowUp", VK_UP},        {"ArrowRight", VK_RIGHT},
    {"ArrowDown", VK_DOWN},   {"Backspace", VK_BACK},    {"Tab", VK_TAB},
    {"Clear", VK_CLEAR},      {"Enter", VK_RETURN},      {"Shift", VK_SHIFT},
    {"Control", VK_CONTROL},  {"Alt", VK_MENU},          {"Pause", VK_PAUSE},
    {"CapsLock", VK_CAPITAL}, {"Escape", VK_ESCAPE},     {" ", VK_SPACE},
    {"PageUp", VK_PRIOR},     {"PageDown", VK_NEXT},     {"End", VK_END},
    {"Home", VK_HOME},        {"Insert", VK_INSERT},     {"Delete", VK_DELETE},
    {"NumLock", VK_NUMLOCK},  {"ScrollLock", VK_SCROLL},
};

}  // namespace weblayer
