// Held controls: the pad's mapping to the arrows, and the arrows' holders and repeats.
#include "heldkeys/heldkeys.h"

#include <algorithm>
#include <cmath>

namespace heldkeys {

namespace {

// Each arrow's bit and key, in the order of KeyChanges.
struct ArrowKey {
  Arrows bit;
  uint32_t virtualKey;
};
constexpr ArrowKey arrowKeys[4] = {
    {Left, KeyLeft},
    {Up, KeyUp},
    {Right, KeyRight},
    {Down, KeyDown},
};

}  // namespace

Arrows PadArrows(const PadReading &pad) {
  Arrows arrows = NoArrows;
  if (pad.dpadLeft) arrows |= Left;
  if (pad.dpadRight) arrows |= Right;
  if (pad.dpadUp || pad.south) arrows |= Up;
  if (pad.dpadDown) arrows |= Down;
  // The stick gives one direction at a time: a stick pushed to a corner is no diagonal, and a
  // stick a little off its axis must not turn the piece while it moves it.
  const float x = std::fabs(pad.stickX);
  const float y = std::fabs(pad.stickY);
  if (x > StickDeadZone && x >= y) {
    arrows |= pad.stickX < 0 ? Left : Right;
  } else if (y > StickDeadZone) {
    arrows |= pad.stickY < 0 ? Up : Down;
  }
  return arrows;
}

float AxisFromInt16(int32_t value) {
  // -32768 has no positive twin: the scale is 32767 each way, and the last step clamped.
  const float axis = static_cast<float>(value) / 32767.0f;
  return std::clamp(axis, -1.0f, 1.0f);
}

KeyChanges HeldKeys::Hold(uint32_t source, Arrows arrows, uint64_t now) {
  auto found = std::find_if(sources_.begin(), sources_.end(),
                            [source](const Source &each) { return each.id == source; });
  if (found == sources_.end()) {
    if (arrows != NoArrows) sources_.push_back({source, arrows});
  } else if (arrows == NoArrows) {
    sources_.erase(found);
  } else {
    found->arrows = arrows;
  }
  return Update(now);
}

KeyChanges HeldKeys::DropAll() {
  sources_.clear();
  return Update(0);
}

KeyChanges HeldKeys::Update(uint64_t now) {
  Arrows held = NoArrows;
  for (const Source &each : sources_) held |= each.arrows;
  KeyChanges changes;
  // Key-ups first: a pad that rolls from Left to Right lets go of Left before it presses Right,
  // as fingers on keys do.
  for (int i = 0; i < 4; i++) {
    const ArrowKey &arrow = arrowKeys[i];
    if ((down_ & arrow.bit) != 0 && (held & arrow.bit) == 0) {
      changes.keys[changes.count++] = {arrow.virtualKey, true, false};
      if (repeating_ == i) {
        repeating_ = -1;
        due_ = NoRepeat;
      }
    }
  }
  for (int i = 0; i < 4; i++) {
    const ArrowKey &arrow = arrowKeys[i];
    if ((down_ & arrow.bit) == 0 && (held & arrow.bit) != 0) {
      changes.keys[changes.count++] = {arrow.virtualKey, false, false};
      // Of arrows that go down together, the last in the order repeats.
      repeating_ = i;
      due_ = now + RepeatDelay;
    }
  }
  down_ = held;
  return changes;
}

KeyChanges HeldKeys::Repeat(uint64_t now) {
  KeyChanges changes;
  if (repeating_ < 0 || due_ > now) return changes;
  changes.keys[changes.count++] = {arrowKeys[repeating_].virtualKey, false, true};
  // The next beat after now, counted from the first repeat's time.
  const uint64_t late = now - due_;
  due_ += (late / RepeatPeriod + 1) * RepeatPeriod;
  return changes;
}

uint64_t HeldKeys::NextRepeat() const { return due_; }

Arrows HeldKeys::Held() const { return down_; }

}  // namespace heldkeys
