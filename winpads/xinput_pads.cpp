// Game pads in Zeltorin.exe over XInput: the reading thread, the slots, and the key messages.
#include "winpads/xinput_pads.h"

#include <xinput.h>

#include <cstring>

#include "heldkeys/heldkeys.h"
#include "shell/shell.h"

namespace {

// Under Wine the first call into XInput took 245 ms, and asking a slot with no pad costs far
// more than reading a connected one: an empty slot is asked again only this often.
constexpr ULONGLONG EmptySlotPeriod = 2000;  // milliseconds
constexpr DWORD Slots = XUSER_MAX_COUNT;

// What the arrow keys' own messages carry: one press, the key's scan code, the extended bit (the
// arrows of their own block), and for a repeat the key's previous state.
constexpr LPARAM RepeatCount = 1;
constexpr LPARAM Extended = LPARAM{1} << 24;
constexpr LPARAM WasDown = LPARAM{1} << 30;
constexpr LPARAM Released = LPARAM{1} << 31;

LPARAM ScanCode(uint32_t virtualKey) {
  switch (virtualKey) {
    case VK_LEFT:
      return 0x4b;
    case VK_UP:
      return 0x48;
    case VK_RIGHT:
      return 0x4d;
    default:
      return 0x50;  // VK_DOWN
  }
}

using GetStateFunction = DWORD(WINAPI *)(DWORD, XINPUT_STATE *);

HANDLE thread = nullptr;
HANDLE stopEvent = nullptr;
HWND padWindow = nullptr;

void Post(HWND window, const heldkeys::KeyChanges &changes) {
  for (const heldkeys::KeyChange &key : changes) {
    LPARAM flags = RepeatCount | (ScanCode(key.virtualKey) << 16) | Extended;
    if (key.up) flags |= WasDown | Released;
    if (key.repeat) flags |= WasDown;
    PostMessageA(window, key.up ? WM_KEYUP : WM_KEYDOWN, key.virtualKey, flags);
  }
}

heldkeys::Arrows ArrowsOf(const XINPUT_GAMEPAD &pad) {
  heldkeys::PadReading reading;
  reading.dpadLeft = (pad.wButtons & XINPUT_GAMEPAD_DPAD_LEFT) != 0;
  reading.dpadRight = (pad.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT) != 0;
  reading.dpadUp = (pad.wButtons & XINPUT_GAMEPAD_DPAD_UP) != 0;
  reading.dpadDown = (pad.wButtons & XINPUT_GAMEPAD_DPAD_DOWN) != 0;
  reading.south = (pad.wButtons & XINPUT_GAMEPAD_A) != 0;
  reading.stickX = heldkeys::AxisFromInt16(pad.sThumbLX);
  // XInput's y grows upwards.
  reading.stickY = -heldkeys::AxisFromInt16(pad.sThumbLY);
  return heldkeys::PadArrows(reading);
}

GetStateFunction LoadXInput(HMODULE *dll) {
  *dll = LoadLibraryA("xinput1_4.dll");
  if (*dll == nullptr) *dll = LoadLibraryA("xinput9_1_0.dll");
  if (*dll == nullptr) return nullptr;
  const FARPROC found = GetProcAddress(*dll, "XInputGetState");
  if (found == nullptr) {
    FreeLibrary(*dll);
    *dll = nullptr;
    return nullptr;
  }
  // Through the generic function type, which any function pointer may be cast to and from.
  return reinterpret_cast<GetStateFunction>(reinterpret_cast<void (*)()>(found));
}

// The reading thread: the pads at the game's tick while one is connected, empty slots every
// couple of seconds, and each held arrow's repeat.
DWORD WINAPI ReadPads(void *) {
  const HWND window = padWindow;
  HMODULE dll = nullptr;
  const GetStateFunction getState = LoadXInput(&dll);
  if (getState == nullptr) return 0;  // keys alone

  struct Slot {
    bool connected = false;
    ULONGLONG nextAsk = 0;
  } slots[Slots];
  heldkeys::HeldKeys held;
  for (;;) {
    // A pad acts while the game's window has the focus, as keys do.
    const bool focused = GetForegroundWindow() == window;
    bool anyConnected = false;
    for (DWORD i = 0; i < Slots; i++) {
      Slot &slot = slots[i];
      if (!slot.connected && GetTickCount64() < slot.nextAsk) continue;
      XINPUT_STATE state;
      std::memset(&state, 0, sizeof state);
      const DWORD result = getState(i, &state);
      const ULONGLONG now = GetTickCount64();
      if (result == ERROR_SUCCESS) {
        slot.connected = true;
        anyConnected = true;
        Post(window, held.Hold(i, focused ? ArrowsOf(state.Gamepad) : heldkeys::NoArrows, now));
      } else {
        // Unplugged: whatever the pad held is let go.
        if (slot.connected) Post(window, held.Drop(i));
        slot.connected = false;
        slot.nextAsk = now + EmptySlotPeriod;
      }
    }
    const ULONGLONG now = GetTickCount64();
    Post(window, held.Repeat(now));

    // Sleeps until the next tick while a pad is connected, else until an empty slot is due.
    ULONGLONG wake = now + (anyConnected ? GameTimerPeriod : EmptySlotPeriod);
    for (const Slot &slot : slots) {
      if (!slot.connected && slot.nextAsk < wake) wake = slot.nextAsk;
    }
    if (held.NextRepeat() < wake) wake = held.NextRepeat();
    const DWORD wait = wake > now ? static_cast<DWORD>(wake - now) : 0;
    if (WaitForSingleObject(stopEvent, wait) == WAIT_OBJECT_0) break;
  }
  Post(window, held.DropAll());
  FreeLibrary(dll);
  return 0;
}

struct ClassSearch {
  const char *className;
  HWND found;
};

BOOL CALLBACK MatchClass(HWND window, LPARAM search) {
  ClassSearch &wanted = *reinterpret_cast<ClassSearch *>(search);
  char name[64] = {};
  if (GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, wanted.className) == 0) {
    wanted.found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void StartPads(HWND window) {
  if (thread != nullptr || window == nullptr) return;
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr) return;
  padWindow = window;
  thread = CreateThread(nullptr, 0, ReadPads, nullptr, 0, nullptr);
  if (thread == nullptr) {
    CloseHandle(stopEvent);
    stopEvent = nullptr;
  }
}

void StopPads() {
  if (thread == nullptr) return;
  SetEvent(stopEvent);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(stopEvent);
  thread = nullptr;
  stopEvent = nullptr;
  padWindow = nullptr;
}

HWND ThreadWindowOfClass(const char *className) {
  ClassSearch search = {className, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
