// A test's message loop: fetch and dispatch until a condition, the quit, or a watchdog timer.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

// The watchdog's timer id; a test's own timers use others.
constexpr UINT_PTR WatchdogId = 0x5a5a;
constexpr UINT WatchdogMs = 3000;

struct Pumped {
  bool done = false;          // done said so
  bool quit = false;          // GetMessageA returned 0
  WPARAM exitCode = 0;        // the quit's wParam
  std::vector<MSG> messages;  // every message dispatched, in order
  int ticks = 0;              // the timer messages among them
};

// The wParam of every message of one kind among those dispatched, in order.
inline std::vector<WPARAM> WParamsOf(const Pumped &pumped, UINT message) {
  std::vector<WPARAM> found;
  for (const MSG &m : pumped.messages) {
    if (m.message == message) found.push_back(m.wParam);
  }
  return found;
}

// Fetches and dispatches the thread's messages until done says so after a dispatch, the quit
// comes, or limitMs pass on a watchdog timer set on window (its message is not dispatched).
// Before each dispatch, beforeDispatch (when given) sees the message.
inline Pumped PumpMessages(HWND window, const std::function<bool(const MSG &)> &done,
                           UINT limitMs = WatchdogMs,
                           const std::function<void(const MSG &)> &beforeDispatch = nullptr) {
  Pumped result;
  SetTimer(window, WatchdogId, limitMs, nullptr);
  MSG message;
  for (;;) {
    if (!GetMessageA(&message, nullptr, 0, 0)) {
      result.quit = true;
      result.exitCode = message.wParam;
      return result;
    }
    if (message.message == WM_TIMER && message.wParam == WatchdogId) break;
    result.messages.push_back(message);
    if (message.message == WM_TIMER) result.ticks++;
    if (beforeDispatch) beforeDispatch(message);
    TranslateMessage(&message);
    DispatchMessageA(&message);
    if (done(message)) {
      result.done = true;
      break;
    }
  }
  KillTimer(window, WatchdogId);
  return result;
}

// Shows the window painted, then lets the exposures that mapping brings be painted too.
inline void ShowSettled(HWND window) {
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  PumpMessages(window, [](const MSG &) { return false; }, 100);
}

// Destroys the window if one of its class is still open, and takes the quit that its WM_DESTROY
// posted, so that the next loop starts clean.
inline void DestroyIfOpen(HWND window, const char *className) {
  if (FindWindowA(className, nullptr) == nullptr) return;
  DestroyWindow(window);
  MSG message;
  GetMessageA(&message, nullptr, 0, 0);
}
