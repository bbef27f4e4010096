// A clock for the layer's timers that runs with the real one, plus whatever stall a test jumps.
#pragma once

#include <chrono>
#include <cstdint>

// How far the test has moved the clock on, in milliseconds; tests set it back to 0 at the end.
inline uint64_t clockOffset = 0;

inline int64_t RealMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Handed to WinLayerTestSetClock.
inline uint64_t TestClock() { return static_cast<uint64_t>(RealMs()) + clockOffset; }
