// Game pads and the touch controls' holds in the page's backend: each pad's reading and each
// touch control's hold becomes a source of held arrows (heldkeys/), and their key-downs, repeats
// and key-ups go to the page's one key path, where the keyboard's keys go too.
#include "web_pads.h"

#include <algorithm>

#include "heldkeys/heldkeys.h"
#include "page_events.h"

extern "C" {
// pads.js: reads every connected pad once, queuing each one's reading that changed; how many
// pads are connected.
int weblayer_read_pads();
// pads.js: one key change of the held arrows, into the page's key path (input.js).
void weblayer_held_key(int up, int virtualKey, int repeat);
}

namespace {

// The events of the queue that are the pads' and the touch controls', and a reading's bits.
using weblayer::PadGone;
using weblayer::PadReading;
using weblayer::TouchHold;
// A pad's source is its index in navigator.getGamepads(); a touch control's is its hold's number
// (input.js) above every pad's.
constexpr uint32_t TouchSources = 0x10000;

// The pads are read once a tick of the game (its timer is 10 ms); a wait that began just before a
// tick's read must not read again at once.
constexpr uint64_t ReadPeriod = 10;
constexpr uint64_t ReadAgainAfter = ReadPeriod / 2;

heldkeys::HeldKeys held;
bool connected = false;  // a pad was connected at the last reading, or has come since
bool everRead = false;
uint64_t lastRead = 0;

void Give(const heldkeys::KeyChanges &changes) {
  for (const heldkeys::KeyChange &key : changes) {
    weblayer_held_key(key.up ? 1 : 0, static_cast<int>(key.virtualKey), key.repeat ? 1 : 0);
  }
}

heldkeys::Arrows ArrowsOfReading(int32_t bits, int32_t stick) {
  heldkeys::PadReading reading;
  reading.dpadLeft = (bits & weblayer::PadLeft) != 0;
  reading.dpadRight = (bits & weblayer::PadRight) != 0;
  reading.dpadUp = (bits & weblayer::PadUp) != 0;
  reading.dpadDown = (bits & weblayer::PadDown) != 0;
  reading.south = (bits & weblayer::PadSouth) != 0;
  reading.stickX = heldkeys::AxisFromInt16(static_cast<int16_t>(stick & 0xffff));
  reading.stickY = heldkeys::AxisFromInt16(static_cast<int16_t>((stick >> 16) & 0xffff));
  return heldkeys::PadArrows(reading);
}

heldkeys::Arrows ArrowOfKey(int32_t virtualKey) {
  switch (static_cast<uint32_t>(virtualKey)) {
    case heldkeys::KeyLeft:
      return heldkeys::Left;
    case heldkeys::KeyUp:
      return heldkeys::Up;
    case heldkeys::KeyRight:
      return heldkeys::Right;
    case heldkeys::KeyDown:
      return heldkeys::Down;
    default:
      return heldkeys::NoArrows;
  }
}

}  // namespace

bool weblayer::pads::Take(const int32_t queued[3], uint64_t now) {
  switch (queued[0]) {
    case PadReading: {
      connected = true;
      const uint32_t index = static_cast<uint32_t>(queued[1]) & 0xffu;
      Give(held.Hold(index, ArrowsOfReading(queued[1] >> 8, queued[2]), now));
      return true;
    }
    case PadGone:
      // Unplugged: whatever it held is let go. The next reading says whether others are left.
      Give(held.Drop(static_cast<uint32_t>(queued[1])));
      everRead = false;
      return true;
    case TouchHold:
      Give(held.Hold(TouchSources + static_cast<uint32_t>(queued[1]), ArrowOfKey(queued[2]), now));
      return true;
    default:
      return false;
  }
}

void weblayer::pads::Update(uint64_t now) {
  if (connected && (!everRead || now - lastRead >= ReadAgainAfter)) {
    everRead = true;
    lastRead = now;
    connected = weblayer_read_pads() > 0;
  }
  Give(held.Repeat(now));
}

int weblayer::pads::WaitLimit(uint64_t now) {
  int limit = connected ? static_cast<int>(ReadPeriod) : -1;
  const uint64_t due = held.NextRepeat();
  if (due != heldkeys::NoRepeat) {
    const int untilRepeat = static_cast<int>(std::min<uint64_t>(due > now ? due - now : 0, 1000));
    limit = limit < 0 ? untilRepeat : std::min(limit, untilRepeat);
  }
  return limit;
}
