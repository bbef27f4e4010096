// Held controls: what a game pad (or a touch button) holds, as the four arrow keys with their
// key-downs, repeats and key-ups. No platform: each front reads its pads and passes the time.
//
// Every front (the exe's XInput, the SDL2 backend's game controllers, the page) reads its pads in
// its own way, turns each reading into arrows with PadArrows, and gives HeldKeys what each source
// holds now and the time. HeldKeys answers with the key changes the window should get, as the
// keyboard would give them. It has no clock and no thread of its own: the caller passes its
// milliseconds, and asks NextRepeat when to come back.
#pragma once

#include <cstdint>
#include <vector>

namespace heldkeys {

// The four arrows, by their Windows virtual-key codes (VK_LEFT ... VK_DOWN), which the game reads.
constexpr uint32_t KeyLeft = 0x25;
constexpr uint32_t KeyUp = 0x26;
constexpr uint32_t KeyRight = 0x27;
constexpr uint32_t KeyDown = 0x28;

// A set of arrows, one bit each.
using Arrows = uint8_t;
constexpr Arrows Left = 1;
constexpr Arrows Up = 2;
constexpr Arrows Right = 4;
constexpr Arrows Down = 8;
constexpr Arrows NoArrows = 0;

// One pad as a front reads it, in the standard layout.
struct PadReading {
  bool dpadLeft = false;
  bool dpadRight = false;
  bool dpadUp = false;
  bool dpadDown = false;
  bool south = false;  // the bottom face button (A, or Cross)
  // The left stick, each axis from -1 to 1; y grows downwards, as on a screen.
  float stickX = 0;
  float stickY = 0;
};

// The stick counts only beyond half its travel each way.
constexpr float StickDeadZone = 0.5f;

// The arrows a pad gives: each of the D-pad's directions its own arrow, the bottom face button
// Up (which turns the piece), and the left stick beyond its dead zone one arrow, that of its
// larger axis (horizontal when both are equal). Nothing else on the pad does anything.
Arrows PadArrows(const PadReading &pad);

// A 16-bit signed axis (-32768 to 32767, as XInput and SDL give them) on the -1 to 1 scale.
float AxisFromInt16(int32_t value);

// One key message for the window: key down (repeat: the key was already down), or key up.
struct KeyChange {
  uint32_t virtualKey;
  bool up;
  bool repeat;
  bool operator==(const KeyChange &other) const {
    return virtualKey == other.virtualKey && up == other.up && repeat == other.repeat;
  }
};

// What one call gives: at most one change for each arrow, in the order Left, Up, Right, Down,
// every key-up before every key-down.
struct KeyChanges {
  KeyChange keys[4];
  int count = 0;
  const KeyChange *begin() const { return keys; }
  const KeyChange *end() const { return keys + count; }
};

// A held arrow repeats this long after it went down, then every RepeatPeriod.
constexpr uint64_t RepeatDelay = 500;  // milliseconds
constexpr uint64_t RepeatPeriod = 33;
// NextRepeat when no arrow is held.
constexpr uint64_t NoRepeat = UINT64_MAX;

// The arrows that any number of sources hold, as one keyboard's four arrow keys. A source is
// whatever the caller names by a number: a pad, a touch button. An arrow goes down when its first
// source holds it, and up when the last of them lets go; a second source holding an arrow that is
// already down adds nothing, and its repeat keeps its beat. As on a keyboard, only the arrow that
// went down last repeats; when it goes up, the others held stay down without repeating.
// Called from one thread: it keeps no lock.
class HeldKeys {
 public:
  // Source now holds arrows, and nothing else: the changes that makes, at time now.
  KeyChanges Hold(uint32_t source, Arrows arrows, uint64_t now);
  // Source went away (a pad unplugged): whatever it held is let go.
  KeyChanges Drop(uint32_t source) { return Hold(source, NoArrows, 0); }
  // Every source lets go (the window lost the focus).
  KeyChanges DropAll();
  // The repeat due by now, if any: at most one however late the call is; a late call does not
  // move the beat on, and beats missed altogether are skipped, not piled up.
  KeyChanges Repeat(uint64_t now);
  // When the next repeat is due; NoRepeat when no arrow is held.
  uint64_t NextRepeat() const;
  // The arrows down now, from every source.
  Arrows Held() const;

 private:
  struct Source {
    uint32_t id;
    Arrows arrows;
  };
  KeyChanges Update(uint64_t now);

  std::vector<Source> sources_;
  Arrows down_ = NoArrows;
  int repeating_ = -1;  // the index (Left, Up, Right, Down) of the arrow that repeats, or -1
  uint64_t due_ = NoRepeat;
};

}  // namespace heldkeys
