// Game pads and the touch controls' holds in the page's backend: the readings that pads.js and
// input.js queue, made into held arrows (heldkeys/) whose key changes and repeats reach the page's
// one key path. Only web_backend.cpp includes it.
#pragma once

#include <cstdint>

namespace weblayer::pads {

// Takes one queued event of the pads (a reading, a pad gone) or of a touch control (a pointer
// that holds an arrow, or lets go), by the numbers wait.js gives them; false for any other kind,
// which the caller takes itself. The key changes it makes are queued by Update.
bool Take(const int32_t queued[3], uint64_t now);

// Called by the backend's wait before it takes the queue: reads the pads when a tick has passed
// since the last reading (only while one is connected), and hands the held arrows' key changes
// and the repeat due to the page (weblayer_held_key), which queues them as keys.
void Update(uint64_t now);

// The longest the wait may sleep before Update is needed again, in milliseconds; -1 when the
// pads need nothing (none connected, no arrow held), and the wait is the caller's alone.
int WaitLimit(uint64_t now);

}  // namespace weblayer::pads
