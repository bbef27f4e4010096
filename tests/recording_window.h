// A test window's procedure that records every message it is given, in order, and leaves the
// painting inside BeginPaint and EndPaint to the test.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  RECT paint;  // WM_PAINT: what BeginPaint said was invalid
  BOOL erase;  // WM_PAINT: whether BeginPaint left the background to the procedure
};
inline std::vector<Seen> seen;
// Told of each message before the procedure handles it, when a test sets it.
inline std::function<void(HWND, UINT)> onMessage;
// Paints the window's context at WM_PAINT, given what BeginPaint said was invalid, when a test
// sets it.
inline std::function<void(HDC, const RECT &)> onPaint;

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (onMessage) onMessage(window, message);
  Seen entry = {message, wParam, lParam, {0, 0, 0, 0}, FALSE};
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      entry.paint = paint.rcPaint;
      entry.erase = paint.fErase;
      if (onPaint) onPaint(dc, paint.rcPaint);
      EndPaint(window, &paint);
      seen.push_back(entry);
      return 0;
    }
    case WM_DESTROY:
      seen.push_back(entry);
      PostQuitMessage(0);
      return 0;
    default:
      seen.push_back(entry);
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

inline bool SameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::vector<UINT> MessagesSeen() {
  std::vector<UINT> messages;
  for (const Seen &entry : seen) messages.push_back(entry.message);
  return messages;
}
