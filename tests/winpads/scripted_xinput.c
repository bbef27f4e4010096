/* A game pad for the tests of Zeltorin.exe: an xinput1_4.dll of our own that plays a scripted pad.
 *
 * Built only for the tests. It sits next to the program under test and is loaded instead of
 * Wine's own with WINEDLLOVERRIDES=xinput1_4=n. The pads are set either by a test in the same
 * process (ScriptedPadSet and friends, found with GetProcAddress), or by a script file that
 * ZELTORIN_SCRIPTED_PAD names: one line per change, "MS SLOT BUTTONS LX LY" (MS counted from
 * the first XInputGetState, BUTTONS as XInput's wButtons in hex), or "MS SLOT -" for a pad
 * unplugged. Slots named nowhere have no pad. */
#include <windows.h>
#include <xinput.h>

#include <stdio.h>
#include <stdlib.h>

#define SLOTS 4
#define MAX_STEPS 4096
#define MAX_CALL_TIMES 1024

struct Slot {
  int connected;
  XINPUT_GAMEPAD pad;
  DWORD packet;
  LONG calls;
  /* The clock (GetTickCount) at each call since the last ScriptedPadTakeCallTimes, the first
   * MAX_CALL_TIMES of them. */
  DWORD callTimes[MAX_CALL_TIMES];
  LONG callTimeCount;
};

struct Step {
  DWORD at;
  DWORD slot;
  int connected;
  XINPUT_GAMEPAD pad;
};

static CRITICAL_SECTION lock;
static struct Slot slots[SLOTS];
static HANDLE firstCallGate;
static LONG anyCall;
static ULONGLONG start;
static struct Step steps[MAX_STEPS];
static int stepCount;
static int nextStep;

static void ReadScript(void) {
  const char *path = getenv("ZELTORIN_SCRIPTED_PAD");
  if (path == NULL || *path == '\0') return;
  FILE *file = fopen(path, "r");
  if (file == NULL) {
    fprintf(stderr, "scripted xinput1_4.dll: cannot open %s\n", path);
    return;
  }
  char line[128];
  while (stepCount < MAX_STEPS && fgets(line, sizeof line, file) != NULL) {
    struct Step step = {0};
    unsigned buttons = 0;
    int lx = 0, ly = 0;
    char unplugged = 0;
    if (sscanf(line, "%lu %lu %c", &step.at, &step.slot, &unplugged) == 3 && unplugged == '-') {
      step.connected = 0;
    } else if (sscanf(line, "%lu %lu %x %d %d", &step.at, &step.slot, &buttons, &lx, &ly) == 5) {
      step.connected = 1;
      step.pad.wButtons = (WORD)buttons;
      step.pad.sThumbLX = (SHORT)lx;
      step.pad.sThumbLY = (SHORT)ly;
    } else {
      continue; /* a note, or an empty line */
    }
    if (step.slot < SLOTS) steps[stepCount++] = step;
  }
  fclose(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&lock);
    ReadScript();
  }
  return TRUE;
}

static void SetSlot(DWORD slot, int connected, const XINPUT_GAMEPAD *pad) {
  slots[slot].connected = connected;
  slots[slot].pad = *pad;
  slots[slot].packet++;
}

__declspec(dllexport) DWORD WINAPI XInputGetState(DWORD slot, XINPUT_STATE *state) {
  if (InterlockedExchange(&anyCall, 1) == 0) {
    /* The first call into XInput may be slow (Wine's took 245 ms): a test can hold it. */
    if (firstCallGate != NULL) WaitForSingleObject(firstCallGate, INFINITE);
    start = GetTickCount64();
  }
  if (slot >= SLOTS || state == NULL) return ERROR_BAD_ARGUMENTS;
  EnterCriticalSection(&lock);
  const ULONGLONG elapsed = GetTickCount64() - start;
  while (nextStep < stepCount && steps[nextStep].at <= elapsed) {
    SetSlot(steps[nextStep].slot, steps[nextStep].connected, &steps[nextStep].pad);
    nextStep++;
  }
  slots[slot].calls++;
  if (slots[slot].callTimeCount < MAX_CALL_TIMES) {
    slots[slot].callTimes[slots[slot].callTimeCount++] = GetTickCount();
  }
  const int connected = slots[slot].connected;
  state->dwPacketNumber = slots[slot].packet;
  state->Gamepad = slots[slot].pad;
  LeaveCriticalSection(&lock);
  return connected ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

/* Sets what the pad in slot holds now, or unplugs it (connected 0). */
__declspec(dllexport) void ScriptedPadSet(DWORD slot, int connected, WORD buttons, SHORT lx,
                                          SHORT ly) {
  if (slot >= SLOTS) return;
  XINPUT_GAMEPAD pad = {0};
  pad.wButtons = buttons;
  pad.sThumbLX = lx;
  pad.sThumbLY = ly;
  EnterCriticalSection(&lock);
  SetSlot(slot, connected, &pad);
  LeaveCriticalSection(&lock);
}

/* How often slot has been asked since the last call for it. */
__declspec(dllexport) LONG ScriptedPadTakeCalls(DWORD slot) {
  if (slot >= SLOTS) return 0;
  EnterCriticalSection(&lock);
  const LONG calls = slots[slot].calls;
  slots[slot].calls = 0;
  LeaveCriticalSection(&lock);
  return calls;
}

/* The clock at each call for slot since the last call of this, into times (at most most of
 * them); how many. */
__declspec(dllexport) LONG ScriptedPadTakeCallTimes(DWORD slot, DWORD *times, LONG most) {
  if (slot >= SLOTS || times == NULL) return 0;
  EnterCriticalSection(&lock);
  LONG count = slots[slot].callTimeCount < most ? slots[slot].callTimeCount : most;
  for (LONG i = 0; i < count; i++) times[i] = slots[slot].callTimes[i];
  slots[slot].callTimeCount = 0;
  LeaveCriticalSection(&lock);
  return count;
}

/* The first XInputGetState waits until gate is set (null: it does not wait). */
__declspec(dllexport) void ScriptedPadHoldFirstCall(HANDLE gate) { firstCallGate = gate; }

/* Whether XInputGetState has been called at all. */
__declspec(dllexport) LONG ScriptedPadCalled(void) { return anyCall; }
