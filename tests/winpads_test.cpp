// Zeltorin.exe's game pads under Wine: XInput as the exe loads it, and the key messages that the
// game's window gets from it.
//
// The pads come from tests/winpads/scripted_xinput.c, an xinput1_4.dll of our own next to this
// program, which Wine loads instead of its own with WINEDLLOVERRIDES=xinput1_4=n. The same
// program also runs with Wine's own XInput (no pad) and with no XInput at all: the environment
// variable ZELTORIN_XINPUT says which of the three a run has (scripted, wine, none), and the
// cases for the others skip.
#include <gtest/gtest.h>
#include <xinput.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "end_run_check.h"
#include "game/game.h"
#include "message_pump.h"
#include "module_instance.h"
#include "pad_game.h"
#include "pixel_canvas.h"
#include "shell/shell.h"
#include "winpads/xinput_pads.h"

namespace {

constexpr UINT KeyWaitMs =
    3000;  // an empty slot is asked every 2 s: a pad plugged in shows by then

// What the arrows' own key messages carry: a press, the scan code, the extended bit; repeats and
// releases add the previous state, releases the transition.
constexpr LPARAM LeftDown = 0x014b0001;
constexpr LPARAM LeftRepeat = 0x414b0001;
constexpr LPARAM LeftUp = static_cast<LPARAM>(0xc14b0001u);

std::string Kind() {
  const char *kind = std::getenv("ZELTORIN_XINPUT");
  return kind != nullptr ? kind : "scripted";
}

// The scripted DLL's controls, found in the copy that this process has loaded.
struct ScriptedPad {
  void (*set)(DWORD, int, WORD, SHORT, SHORT) = nullptr;
  LONG (*takeCalls)(DWORD) = nullptr;
  void (*holdFirstCall)(HANDLE) = nullptr;
  LONG (*called)() = nullptr;
  LONG (*takeCallTimes)(DWORD, DWORD *, LONG) = nullptr;
};

template <class Function>
Function Export(HMODULE dll, const char *name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

class PadTest : public PadWindowTest {
 protected:
  PadTest() : PadWindowTest(KeyWaitMs) {}

  void SetUp() override {
    if (Kind() != kind_) GTEST_SKIP() << "this run has XInput of the kind " << Kind();
    game = ProcessStartState;
    SeedRandom(1);
    RegisterMainClass(Instance());
    if (kind_ == "scripted") {
      dll_ = LoadLibraryA("xinput1_4.dll");
      ASSERT_NE(dll_, nullptr);
      pad_.set = Export<decltype(pad_.set)>(dll_, "ScriptedPadSet");
      pad_.takeCalls = Export<decltype(pad_.takeCalls)>(dll_, "ScriptedPadTakeCalls");
      pad_.holdFirstCall = Export<decltype(pad_.holdFirstCall)>(dll_, "ScriptedPadHoldFirstCall");
      pad_.called = Export<decltype(pad_.called)>(dll_, "ScriptedPadCalled");
      pad_.takeCallTimes = Export<decltype(pad_.takeCallTimes)>(dll_, "ScriptedPadTakeCallTimes");
      ASSERT_NE(pad_.set, nullptr) << "xinput1_4.dll is Wine's, not the scripted one: is "
                                      "WINEDLLOVERRIDES=xinput1_4=n set?";
      for (DWORD slot = 0; slot < XUSER_MAX_COUNT; slot++) pad_.set(slot, 0, 0, 0, 0);
      // A pad in the first slot from the start, untouched: one plugged in later would be found
      // only at the next asking of the empty slots, up to two seconds on.
      pad_.set(0, 1, 0, 0, 0);
    }
  }

  void TearDown() override {
    EndGame();
    if (dll_ != nullptr) FreeLibrary(dll_);
  }

  void EndGame() {
    StopPads();
    CloseGame();
  }

  // The game's window, in front; still (no ticks of its own) unless ticking, and its pads read.
  void StartGame(bool ticking = false) {
    ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
    window_ = ThreadWindowOfClass(MainClassName);
    ASSERT_NE(window_, nullptr);
    SetForegroundWindow(window_);
    if (!ticking) KillTimer(window_, GameTimerId);
    Settle();
    StartPads(window_);
  }

  void Pad(DWORD slot, WORD buttons, SHORT lx = 0, SHORT ly = 0) {
    pad_.set(slot, 1, buttons, lx, ly);
  }
  void Unplug(DWORD slot) { pad_.set(slot, 0, 0, 0, 0); }

  std::string kind_ = "scripted";
  HMODULE dll_ = nullptr;
  ScriptedPad pad_;
};

TEST_F(PadTest, HeldDpadGivesTheKeysMessagesOfAHeldArrowKey) {
  StartGame();
  const int32_t x = game.x;
  std::vector<DWORD> unused(1024);
  pad_.takeCallTimes(0, unused.data(), 1024);
  Pad(0, XINPUT_GAMEPAD_DPAD_LEFT);
  const Pumped held = PumpKeys(3);
  ASSERT_EQ(Keys(held), "Left Left+ Left+");
  std::vector<LPARAM> flags;
  for (const MSG &m : held.messages) {
    if (IsKey(m)) flags.push_back(m.lParam);
  }
  EXPECT_EQ(flags, (std::vector<LPARAM>{LeftDown, LeftRepeat, LeftRepeat}));
  // Timed by the pads' thread's own turns, which read the pad once each: the times at which the
  // scripted pad was read. The messages' times are the clock when the thread posted them.
  std::vector<DWORD> times;
  for (const MSG &m : held.messages) {
    if (IsKey(m)) times.push_back(m.time);
  }
  std::vector<DWORD> reads(1024);
  reads.resize(static_cast<size_t>(pad_.takeCallTimes(0, reads.data(), 1024)));
  ExpectRepeatsOnTheirBeat(times, reads, 2);
  Pad(0, 0);
  const Pumped released = PumpKeys(1);
  EXPECT_EQ(Keys(released), "Left^");
  for (const MSG &m : released.messages) {
    if (m.message == WM_KEYUP) {
      EXPECT_EQ(m.lParam, LeftUp);
    }
  }
  EXPECT_EQ(game.x, x - 3) << "each key-down moves the piece";
  EXPECT_EQ(Keys(Settle(200)), "") << "nothing after the release";
}

struct MappingCase {
  const char *name;
  WORD buttons;
  SHORT lx;
  SHORT ly;
  const char *keys;
};

class PadMappingTest : public PadTest, public testing::WithParamInterface<MappingCase> {};

TEST_P(PadMappingTest, GivesTheArrowOrNothing) {
  StartGame();
  const MappingCase &mapping = GetParam();
  Pad(0, mapping.buttons, mapping.lx, mapping.ly);
  const Pumped pressed = PumpKeys(1, 300);
  Pad(0, 0);
  const Pumped released = PumpKeys(1, 300);
  EXPECT_EQ(Keys(pressed) + "|" + Keys(released), mapping.keys);
}

INSTANTIATE_TEST_SUITE_P(
    XInput, PadMappingTest,
    testing::Values(MappingCase{"ATurns", XINPUT_GAMEPAD_A, 0, 0, "Up|Up^"},
                    MappingCase{"DpadUpTurns", XINPUT_GAMEPAD_DPAD_UP, 0, 0, "Up|Up^"},
                    MappingCase{"DpadDown", XINPUT_GAMEPAD_DPAD_DOWN, 0, 0, "Down|Down^"},
                    MappingCase{"DpadRight", XINPUT_GAMEPAD_DPAD_RIGHT, 0, 0, "Right|Right^"},
                    MappingCase{"StartDoesNothing", XINPUT_GAMEPAD_START, 0, 0, "|"},
                    MappingCase{"BDoesNothing", XINPUT_GAMEPAD_B, 0, 0, "|"},
                    MappingCase{"StickWithinHalfItsTravelDoesNothing", 0, 16383, -16383, "|"},
                    MappingCase{"StickRightBeyondHalf", 0, 16384, 0, "Right|Right^"},
                    MappingCase{"StickPushedUpTurns", 0, 3000, 30000, "Up|Up^"},
                    MappingCase{"StickPulledDownIsDown", 0, -20000, -32768, "Down|Down^"}),
    [](const testing::TestParamInfo<MappingCase> &test) { return test.param.name; });

TEST_F(PadTest, TwoPadsOnOneArrowLetGoWithTheLastAndUnpluggingReleases) {
  Pad(1, 0);  // plugged in, so read at every tick from the start
  StartGame();
  Pad(0, XINPUT_GAMEPAD_DPAD_LEFT);
  EXPECT_EQ(Keys(PumpKeys(1)), "Left");
  Pad(1, XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_DPAD_DOWN);
  EXPECT_EQ(Keys(PumpKeys(1)), "Down") << "a second pad on a held arrow adds nothing";
  Unplug(0);
  EXPECT_EQ(Keys(PumpKeys(1, 150)), "") << "the other pad still holds Left";
  Unplug(1);
  EXPECT_EQ(Keys(PumpKeys(2)), "Left^ Down^") << "an unplugged pad lets go of what it held";
}

TEST_F(PadTest, APadPluggedInMidGameActsAndEmptySlotsAreAskedRarely) {
  StartGame();  // one pad, untouched
  Settle(300);
  for (DWORD slot = 0; slot < XUSER_MAX_COUNT; slot++) pad_.takeCalls(slot);
  Settle(1500);
  EXPECT_GE(pad_.takeCalls(0), 30) << "a connected pad is read at the game's tick";
  for (DWORD slot = 1; slot < XUSER_MAX_COUNT; slot++) {
    EXPECT_LE(pad_.takeCalls(slot), 1) << "slot " << slot << " has no pad";
  }
  Pad(2, XINPUT_GAMEPAD_DPAD_RIGHT);
  EXPECT_EQ(Keys(PumpKeys(1)), "Right") << "the pad plugged into slot 2";
}

TEST_F(PadTest, TheFirstSlowCallHoldsUpNeitherThePictureNorTheTicks) {
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  pad_.holdFirstCall(gate);
  Pad(0, XINPUT_GAMEPAD_DPAD_RIGHT);
  StartGame(true);
  const Pumped meanwhile = Settle(300);
  EXPECT_EQ(pad_.called(), 1) << "the pads' first call has begun, and waits";
  EXPECT_GT(meanwhile.ticks, 0) << "the game ticked while XInput's first call was under way";
  EXPECT_EQ(Keys(meanwhile), "");
  SetEvent(gate);
  EXPECT_EQ(Keys(PumpKeys(1)), "Right");
  pad_.holdFirstCall(nullptr);
  CloseHandle(gate);
}

TEST_F(PadTest, APadActsOnlyWhileTheGameHasTheFocus) {
  StartGame();
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                               100, nullptr, nullptr, Instance(), nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  Settle();
  ASSERT_EQ(GetForegroundWindow(), other);
  Pad(0, XINPUT_GAMEPAD_DPAD_DOWN);
  EXPECT_EQ(Keys(Settle(200)), "");
  SetForegroundWindow(window_);
  EXPECT_EQ(Keys(PumpKeys(1)), "Down");
  SetForegroundWindow(other);
  EXPECT_EQ(Keys(PumpKeys(1)), "Down^") << "losing the focus lets go";
  DestroyWindow(other);
}

// ---- A short game with the pad alone, and the same game with keys ----

// One picture of the game area as the window shows it.
std::vector<uint32_t> Picture(HWND window) {
  PixelCanvas shown(GameAreaWidth, GameAreaHeight);
  HDC windowDc = GetDC(window);
  BitBlt(shown.dc(), 0, 0, GameAreaWidth, GameAreaHeight, windowDc, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDc);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < GameAreaHeight; y++) {
    for (int x = 0; x < GameAreaWidth; x++) pixels.push_back(shown.At(x, y));
  }
  return pixels;
}

class PadGameTest : public PadTest {
 protected:
  // Plays PadGame, one picture after each word.
  GamePictures Play(bool withPad) {
    game = ProcessStartState;
    SeedRandom(1);
    StartGame();
    if (!withPad) StopPads();
    FillAllButTheTeesGap();
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    return PlayPadGame(
        [this] { SendMessageA(window_, WM_TIMER, GameTimerId, 0); },
        [this, withPad](char word) {
          if (withPad) {
            PlayWordOnThePad(
                window_, word, [this](PadWord::Control control, bool on) { Hold(control, on); },
                KeyWaitMs);
          } else {
            PlayWordOnTheKeys(window_, word, [this](WPARAM key) { return Press(key); }, KeyWaitMs);
          }
        },
        [this] { return Picture(window_); });
  }

  // Holds the pad's control of a word, or lets it go.
  void Hold(PadWord::Control control, bool on) {
    struct Control {
      WORD buttons;
      SHORT lx;
      SHORT ly;
    };
    // XInput's stick y grows upwards.
    const Control controls[] = {
        {XINPUT_GAMEPAD_DPAD_LEFT, 0, 0},
        {XINPUT_GAMEPAD_DPAD_RIGHT, 0, 0},
        {XINPUT_GAMEPAD_DPAD_UP, 0, 0},
        {XINPUT_GAMEPAD_DPAD_DOWN, 0, 0},
        {XINPUT_GAMEPAD_A, 0, 0},
        {0, 32767, 0},
        {0, 0, -32768},
    };
    const Control held = on ? controls[control] : Control{0, 0, 0};
    Pad(0, held.buttons, held.lx, held.ly);
  }

  // One press and release of key through the system's input, as a keyboard gives them.
  bool Press(WPARAM key) {
    const WORD vk = static_cast<WORD>(key);
    INPUT inputs[2] = {};
    for (int i = 0; i < 2; i++) {
      inputs[i].type = INPUT_KEYBOARD;
      inputs[i].ki.wVk = vk;
      inputs[i].ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
      inputs[i].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (i == 1 ? KEYEVENTF_KEYUP : 0u);
    }
    SetForegroundWindow(window_);
    return SendInput(2, inputs, sizeof(INPUT)) == 2u;
  }
};

TEST_F(PadGameTest, EveryPictureOfAPadAloneGameIsTheOneOfTheSameGameWithKeys) {
  const GamePictures withPad = Play(true);
  ASSERT_FALSE(HasFailure());
  const int32_t padScore = game.score;
  EndGame();
  const GamePictures withKeys = Play(false);
  ASSERT_FALSE(HasFailure());
  ExpectTheSameGame(withPad, padScore, withKeys, game.score);
}

// ---- Wine's own XInput, and none ----

class OtherXInputTest : public PadTest {
 protected:
  void CheckKeysAlone() {
    StartGame(true);
    const Pumped played = Settle(2500);  // past the next asking of the empty slots
    EXPECT_EQ(Keys(played), "");
    EXPECT_GT(played.ticks, 100) << "the game ticks on";
  }
};

class WineXInputTest : public OtherXInputTest {
 protected:
  WineXInputTest() { kind_ = "wine"; }
};

TEST_F(WineXInputTest, HasNoPadAndTheGamePlaysOnWithKeys) {
  CheckKeysAlone();
  HMODULE loaded = GetModuleHandleA("xinput1_4.dll");
  EXPECT_NE(loaded, nullptr) << "the pads' thread loaded Wine's XInput";
  if (loaded != nullptr) {
    EXPECT_EQ(GetProcAddress(loaded, "ScriptedPadSet"), nullptr);
  }
}

class NoXInputTest : public OtherXInputTest {
 protected:
  NoXInputTest() { kind_ = "none"; }
};

TEST_F(NoXInputTest, WithNeitherDllTheGamePlaysOnWithKeys) {
  CheckKeysAlone();
  EXPECT_EQ(GetModuleHandleA("xinput1_4.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("xinput9_1_0.dll"), nullptr);
}

}  // namespace
