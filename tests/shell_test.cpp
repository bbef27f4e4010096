// The window shell on a real window: the real MainWndProc gets real messages from the loop.
//
// Everything here is Win32 calls and the game's own headers, so that the same tests can run
// against real USER32. Only where a test must step in (a failing timer, a box nobody clicks,
// real X keys, reading pixels back) does it use the layer's hooks, on Linux alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "end_run_check.h"
#include "game/game.h"
#include "message_pump.h"
#include "module_instance.h"
#include "shell/shell.h"

#ifndef _WIN32
#include <sdllayer_test.h>
#include <winlayer.h>
#include <winlayer_test.h>

#include "repaint.h"
#include "x_display.h"
#else
#include "pixel_canvas.h"
#endif

namespace {

// Ends every pump that waits for something that does not come. Its message is never dispatched,
// so it is no tick of the game.
constexpr UINT SettleMs = 100;

// The game record as text, so that a failure shows what changed.
std::string Describe(const GameState &state) {
  std::ostringstream out;
  out << "x " << state.x << ", y " << state.y << ", current "
      << std::string(state.current, PieceCodeLength) << ", next "
      << std::string(state.next, PieceCodeLength) << ", score " << state.score << ", speed "
      << state.speed << ", dropInterval " << state.dropInterval << ", dropCountdown "
      << state.dropCountdown << ", firstTickDone " << state.firstTickDone << ", lastPieceIndex "
      << state.lastPieceIndex << ", board " << std::string(state.board, BoardCells);
  return out.str();
}

bool IsRelease(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    const std::string problem = UseTestDisplay();
    ASSERT_EQ(problem, "");
    WinLayerTestRecordMessageBoxes(true);
    WinLayerTestTakeMessageBoxes();
#endif
    // As at process start; CreateMainWindow runs NewGame.
    game = ProcessStartState;
    SeedRandom(1);
    RegisterMainClass(Instance());
  }

  void TearDown() override {
    if (FindWindowA(MainClassName, MainWindowTitle) != nullptr) {
      DestroyWindow(window_);
      MSG message;
      GetMessageA(&message, nullptr, 0, 0);  // the quit that WM_DESTROY posted
    }
#ifndef _WIN32
    WinLayerTestRecordMessageBoxes(false);
#endif
  }

  void StartGame() {
    ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
    window_ = FindWindowA(MainClassName, MainWindowTitle);
    ASSERT_NE(window_, nullptr);
  }

  // The game without its own ticks, so that only what a test sends changes it.
  void StartStillGame() {
    StartGame();
    if (HasFatalFailure()) return;
    KillTimer(window_, GameTimerId);
    PumpUntil([](const MSG &) { return false; }, SettleMs);
  }

  Pumped PumpUntil(const std::function<bool(const MSG &)> &done, UINT limitMs = WatchdogMs) {
    return PumpMessages(window_, done, limitMs);
  }

  // Presses and releases keys (xdotool names) as a keyboard does, or as close as the system
  // lets a test come: real X key events on Linux, the system's keyboard input on Windows.
  bool Type(const char *keys, WPARAM virtualKey, bool alt) {
#ifdef _WIN32
    // Through the system's keyboard input, as a keyboard gives it: the modifier goes down
    // first and up last, and USER32 itself makes key or system-key messages of them.
    (void)alt;
    const std::string names = keys;
    WORD modifier = 0;
    if (names.rfind("shift+", 0) == 0) modifier = VK_SHIFT;
    if (names.rfind("ctrl+", 0) == 0) modifier = VK_CONTROL;
    if (names.rfind("alt+", 0) == 0) modifier = VK_MENU;
    // The arrows of their own block are extended keys; the keypad's (KP_...) are not.
    const bool extended =
        names.find("KP_") == std::string::npos && virtualKey >= VK_LEFT && virtualKey <= VK_DOWN;
    std::vector<INPUT> inputs;
    const auto add = [&inputs](WORD key, bool release, bool extendedKey) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
      input.ki.dwFlags =
          (release ? KEYEVENTF_KEYUP : 0u) | (extendedKey ? KEYEVENTF_EXTENDEDKEY : 0u);
      inputs.push_back(input);
    };
    const WORD key = static_cast<WORD>(virtualKey);
    if (modifier != 0) add(modifier, false, false);
    add(key, false, extended);
    add(key, true, extended);
    if (modifier != 0) add(modifier, true, false);
    SetForegroundWindow(window_);
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
#else
    (void)virtualKey;
    (void)alt;
    return TypeKeys(WinLayerTestX11Window(window_), keys);
#endif
  }

  // Checks that the window shows exactly what a full repaint of the game record would draw.
  void ExpectWindowShowsTheGame(const std::string &when) {
#ifndef _WIN32
    const std::vector<uint32_t> expected = RepaintedGameArea();
    const WinLayerTestPixels shown = WinLayerTestReadPixels(window_);
    ASSERT_GE(shown.width, GameAreaWidth);
    ASSERT_GE(shown.height, GameAreaHeight);
    for (int y = 0; y < GameAreaHeight; y++) {
      for (int x = 0; x < GameAreaWidth; x++) {
        const uint32_t want = expected[static_cast<size_t>(y * GameAreaWidth + x)] & 0xffffff;
        if (shown.At(x, y) != want) {
          ADD_FAILURE() << when << ": the window at (" << x << ", " << y << ") shows " << std::hex
                        << shown.At(x, y) << ", a repaint would draw " << want;
          return;
        }
      }
    }
#else
    // Real GDI on both sides: the repaint drawn into memory, and the window read back.
    PixelCanvas expected(GameAreaWidth, GameAreaHeight);
    PaintAll(expected.dc());
    PixelCanvas shown(GameAreaWidth, GameAreaHeight);
    HDC windowDc = GetDC(window_);
    const BOOL copied =
        BitBlt(shown.dc(), 0, 0, GameAreaWidth, GameAreaHeight, windowDc, 0, 0, SRCCOPY);
    ReleaseDC(window_, windowDc);
    ASSERT_TRUE(copied) << when << ": the window could not be read back";
    std::string difference;
    EXPECT_TRUE(shown.SameAs(expected, &difference))
        << when << ": the window (left) and a repaint (right) differ, " << difference;
#endif
  }

  HWND window_ = nullptr;
};

TEST_F(ShellTest, OpensTheGameWindowShownAndPaintedInFull) {
  StartGame();
#ifdef _WIN32
  EXPECT_TRUE(IsWindowVisible(window_));
  char text[32] = {};
  GetWindowTextA(window_, text, sizeof text);
  EXPECT_STREQ(text, MainWindowTitle);
  RECT outer;
  ASSERT_TRUE(GetWindowRect(window_, &outer));
  EXPECT_EQ(outer.right - outer.left, 462);
  EXPECT_EQ(outer.bottom - outer.top, 538);
  RECT client;
  ASSERT_TRUE(GetClientRect(window_, &client));
  EXPECT_GE(client.right, GameAreaWidth);
  EXPECT_GE(client.bottom, GameAreaHeight);
  ExpectWindowShowsTheGame("after start-up");
#else
  const unsigned long xid = WinLayerTestX11Window(window_);
  const XWindowFacts facts = DescribeWindow(xid);
  EXPECT_TRUE(facts.mapped);
  EXPECT_EQ(facts.title, MainWindowTitle);
  EXPECT_EQ(facts.instanceName, MainClassName);
  EXPECT_EQ(facts.className, MainClassName);
  EXPECT_EQ(facts.width, GameAreaWidth);
  EXPECT_EQ(facts.height, GameAreaHeight);
  ExpectWindowShowsTheGame("after start-up");
  // What the X server shows, too: the paint was presented.
  const WinLayerTestPixels drawn = WinLayerTestReadPixels(window_);
  const ServerPixels shown = ReadServerPixels(xid);
  ASSERT_EQ(shown.width, drawn.width);
  ASSERT_EQ(shown.height, drawn.height);
  EXPECT_TRUE(shown.pixels == drawn.pixels) << "the X server shows another picture";
#endif
}

class ShellTimerTest : public ShellTest, public ::testing::WithParamInterface<UINT_PTR> {};

TEST_P(ShellTimerTest, TimerMessageOfAnyIdRunsExactlyOneTick) {
  StartStillGame();
  const UINT_PTR id = GetParam();
  const GameState before = game;
  ASSERT_NE(SetTimer(window_, id, 10, nullptr), 0u);
  Pumped pumped = PumpUntil([&](const MSG &m) { return m.message == WM_TIMER && m.wParam == id; });
  KillTimer(window_, id);
  ASSERT_TRUE(pumped.done) << "no timer message came";
  EXPECT_EQ(pumped.ticks, 1);
  EXPECT_EQ(game.dropCountdown, before.dropCountdown - 1) << "not one tick";
  EXPECT_EQ(game.firstTickDone, 1);
  EXPECT_EQ(game.y, before.y);
}

INSTANTIATE_TEST_SUITE_P(Ids, ShellTimerTest,
                         ::testing::Values(GameTimerId, UINT_PTR{2}, UINT_PTR{77},
                                           UINT_PTR{0xbeef}));

struct KeyCase {
  const char *name;
  const char *keys;             // as xdotool names them
  WPARAM virtualKey;            // of the key that matters
  bool alt;                     // held with Alt: a system key
  WPARAM modifier;              // the other key pressed with it, or 0
  void (*change)(GameState &);  // what the press does to the game; null: nothing
};

void PrintTo(const KeyCase &key, std::ostream *out) { *out << key.keys; }

void ShiftLeft(GameState &state) { state.x--; }
void ShiftRight(GameState &state) { state.x++; }
void Hurry(GameState &state) { state.dropCountdown = 0; }
void TurnT(GameState &state) {
  // The first falling piece, catalogue entry 6 (010 111 000), a quarter clockwise.
  std::memcpy(state.current, "0100110101", PieceCodeLength);
}

const KeyCase arrowCases[] = {
    {"Left", "Left", VK_LEFT, false, 0, ShiftLeft},
    {"Right", "Right", VK_RIGHT, false, 0, ShiftRight},
    {"Up", "Up", VK_UP, false, 0, TurnT},
    {"Down", "Down", VK_DOWN, false, 0, Hurry},
    {"KeypadLeft", "KP_Left", VK_LEFT, false, 0, ShiftLeft},
    {"KeypadUp", "KP_Up", VK_UP, false, 0, TurnT},
    {"ShiftRight", "shift+Right", VK_RIGHT, false, VK_SHIFT, ShiftRight},
    {"ControlLeft", "ctrl+Left", VK_LEFT, false, VK_CONTROL, ShiftLeft},
};

const KeyCase idleCases[] = {
    {"Space", "space", VK_SPACE, false, 0, nullptr},
    {"Escape", "Escape", VK_ESCAPE, false, 0, nullptr},
    {"Return", "Return", VK_RETURN, false, 0, nullptr},
    {"Letter", "x", 'X', false, 0, nullptr},
    {"KeypadFive", "KP_Begin", VK_CLEAR, false, 0, nullptr},
    {"AltLeft", "alt+Left", VK_LEFT, true, VK_MENU, nullptr},
    {"AltRight", "alt+Right", VK_RIGHT, true, VK_MENU, nullptr},
    {"AltUp", "alt+Up", VK_UP, true, VK_MENU, nullptr},
    {"AltDown", "alt+Down", VK_DOWN, true, VK_MENU, nullptr},
};

class ShellKeyTest : public ShellTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ShellKeyTest, PressDoesItsActionAndReleaseNothing) {
  const KeyCase &key = GetParam();
  StartStillGame();
  GameState expected = game;
  if (key.change != nullptr) key.change(expected);
  const std::string unchanged = Describe(game);

  bool pressed = false;
  bool released = false;
  bool modifierReleased = key.modifier == 0;
  std::string afterPress;
  ASSERT_TRUE(Type(key.keys, key.virtualKey, key.alt));
  Pumped pumped = PumpUntil([&](const MSG &m) {
    if (!pressed && (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) &&
        m.wParam == key.virtualKey) {
      pressed = true;
      afterPress = Describe(game);
      ExpectWindowShowsTheGame("after the press");
    }
    if (IsRelease(m.message) && m.wParam == key.virtualKey) released = true;
    if (IsRelease(m.message) && m.wParam == key.modifier) modifierReleased = true;
    return pressed && released && modifierReleased;
  });
  ASSERT_TRUE(pumped.done) << "the key's messages did not all come";
  EXPECT_EQ(afterPress, Describe(expected)) << "before: " << unchanged;
  EXPECT_EQ(Describe(game), afterPress) << "the release changed the game";
  ExpectWindowShowsTheGame("after the release");
}

const auto keyName = [](const ::testing::TestParamInfo<KeyCase> &test) {
  return std::string(test.param.name);
};
INSTANTIATE_TEST_SUITE_P(Arrows, ShellKeyTest, ::testing::ValuesIn(arrowCases), keyName);
INSTANTIATE_TEST_SUITE_P(OtherKeys, ShellKeyTest, ::testing::ValuesIn(idleCases), keyName);

TEST_F(ShellTest, WithoutItsTimerTheGameShowsTheBoxFirstAndStandsStillButKeysWork) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the Linux layer's hook that makes SetTimer fail";
#else
  WinLayerTestFailNextSetTimer();
  StartGame();
  const std::vector<WinLayerTestMessageBox> boxes = WinLayerTestTakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ddd");
  EXPECT_EQ(boxes[0].caption, "eee");
  EXPECT_FALSE(boxes[0].ownerVisible) << "the game was shown before the box";
  EXPECT_TRUE(DescribeWindow(WinLayerTestX11Window(window_)).mapped);

  const std::string start = Describe(game);
  Pumped idle = PumpUntil([](const MSG &) { return false; }, 300);
  EXPECT_EQ(idle.ticks, 0);
  EXPECT_EQ(Describe(game), start) << "the game moved by itself";

  GameState expected = game;
  for (const KeyCase &key :
       {arrowCases[0], arrowCases[1], arrowCases[1], arrowCases[2], arrowCases[3]}) {
    key.change(expected);
    ASSERT_TRUE(Type(key.keys, key.virtualKey, key.alt));
    Pumped pumped =
        PumpUntil([&](const MSG &m) { return IsRelease(m.message) && m.wParam == key.virtualKey; });
    ASSERT_TRUE(pumped.done) << key.name << " did not arrive";
    EXPECT_EQ(Describe(game), Describe(expected)) << "after " << key.name;
  }
  // Down cleared the countdown, but no tick comes to read it.
  Pumped after = PumpUntil([](const MSG &) { return false; }, 100);
  EXPECT_EQ(after.ticks, 0);
  EXPECT_EQ(game.y, 0);
  ExpectWindowShowsTheGame("after the keys");
#endif
}

class ShellEndTest : public ShellTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShellEndTest, WindowGoingEndsTheLoopWithZero) {
  const bool likeTheUser = GetParam();
  StartGame();
  if (likeTheUser) {
#ifdef _WIN32
    ASSERT_TRUE(PostMessageA(window_, WM_CLOSE, 0, 0));
#else
    ASSERT_TRUE(RequestClose(WinLayerTestX11Window(window_)));
#endif
  } else {
    ASSERT_TRUE(DestroyWindow(window_));
  }
  Pumped pumped = PumpUntil([](const MSG &) { return false; });
  ASSERT_TRUE(pumped.quit) << "the message loop did not end";
  EXPECT_EQ(pumped.exitCode, 0u);
  EXPECT_EQ(FindWindowA(MainClassName, MainWindowTitle), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &test) {
                           return std::string(test.param ? "Closed" : "Destroyed");
                         });

TEST_F(ShellTest, GameOverInsideATickEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartStillGame();
        // Row 2 filled under the new piece, but not full: it lands at once, with its box at
        // the top, and clears nothing.
        std::memcpy(game.board + 2 * BoardColumns, "1111111110", BoardColumns);
        game.dropCountdown = 0;
        gameOverExpected = true;
        SetTimer(window_, GameTimerId, 10, nullptr);
        PumpUntil([](const MSG &m) { return m.message == WM_TIMER; });
        std::exit(3);  // the tick came back
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
