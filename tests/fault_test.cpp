// Faults from outside the game and what it must do then: SDL that cannot start, a window that
// cannot be had, a window covered or minimised while the game runs, and a flood of keys.
//
// The display that is missing altogether and the timer that cannot start are the layer's and
// the shell's own tests (winlayer_user_test.cpp, shell_test.cpp).
#include <gtest/gtest.h>
#include <sdllayer_test.h>
#include <winlayer.h>
#include <winlayer_test.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "game/game.h"
#include "message_pump.h"
#include "module_instance.h"
#include "play_check.h"
#include "repaint.h"
#include "shell/shell.h"
#include "test_clock.h"
#include "x_display.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Every pump gives up after this much real time: a fault must never hang a test.
constexpr int PumpLimitMs = 20000;

// ---- SDL that cannot start, and a window that cannot be had ----

TEST(FaultStartup, SdlThatCannotStartEndsTheRunWithOneLineAndFailure) {
  const ChildRun run =
      RunProgram(ZELTORIN_EXE, {"WAYLAND_DISPLAY"}, {{"SDL_VIDEODRIVER", "no-such-driver"}}, 10000);
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut) << "the game ran on without its video";
  EXPECT_NE(run.exitCode, 0) << "a run that never happened must not look like success";
  const std::string start = "Zeltorin: cannot open a window: SDL cannot start its video: ";
  EXPECT_EQ(run.standardError.substr(0, start.size()), start) << run.standardError;
  EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
      << run.standardError;
}

// The ways CreateWindowExA fails once SDL runs: no class for the window, or the one window the
// layer runs is open already. Either way the shell must stop at once: no timer, no game, no box.
struct NoWindowCase {
  const char *name;
  bool registerClass;
  bool windowAlreadyOpen;
  const char *reason;  // the end of the layer's line on stderr
};

// Names the case in the test's listing, not its bytes.
void PrintTo(const NoWindowCase &c, std::ostream *out) { *out << c.name; }

const NoWindowCase noWindowCases[] = {
    {"ClassNotRegistered", false, false, "its window class is not registered"},
    {"WindowAlreadyOpen", true, true, "this layer runs one window, and it is open"},
};

class FaultNoWindowTest : public ::testing::TestWithParam<NoWindowCase> {};

TEST_P(FaultNoWindowTest, StartUpStopsWithoutTimerGameOrBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const NoWindowCase &c = GetParam();
  // A process of its own: SDL and the layer's one window live as long as the process.
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        WinLayerTestRecordMessageBoxes(true);
        game = ProcessStartState;
        if (c.registerClass) RegisterMainClass(Instance());
        HWND first = nullptr;
        if (c.windowAlreadyOpen) {
          if (CreateMainWindow(Instance(), SW_SHOWDEFAULT) != 1) std::exit(10);
          first = FindWindowA(MainClassName, MainWindowTitle);
          game = ProcessStartState;  // what the second start-up must leave alone
          SetTimer(first, GameTimerId, GameTimerPeriod, nullptr);
          KillTimer(first, GameTimerId);
        }
        WinLayerTestTakeMessageBoxes();
        if (CreateMainWindow(Instance(), SW_SHOWDEFAULT) != 0) std::exit(11);
        if (std::memcmp(&game, &ProcessStartState, sizeof game) != 0) std::exit(12);  // NewGame ran
        if (!WinLayerTestTakeMessageBoxes().empty()) std::exit(13);
        if (FindWindowA(MainClassName, MainWindowTitle) != first) std::exit(14);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), std::string("^Zeltorin: cannot open a window: ") + c.reason);
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultNoWindowTest, ::testing::ValuesIn(noWindowCases),
                         [](const ::testing::TestParamInfo<NoWindowCase> &test) {
                           return std::string(test.param.name);
                         });

// ---- The running game on a real X server ----

class FaultPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = UseTestDisplay();
    ASSERT_EQ(problem, "");
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    WinLayerTestSetClock(TestClock);
    game = ProcessStartState;
    SeedRandom(1);
    RegisterMainClass(Instance());
    ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
    window_ = FindWindowA(MainClassName, MainWindowTitle);
    ASSERT_NE(window_, nullptr);
    xid_ = WinLayerTestX11Window(window_);
    ASSERT_NE(xid_, 0u);
    // The first paint the window system asks for, then the game is running.
    Pump([](const MSG &m) { return m.message == WM_PAINT; });
  }

  void TearDown() override {
    if (FindWindowA(MainClassName, MainWindowTitle) != nullptr) {
      DestroyWindow(window_);
      MSG message;
      GetMessageA(&message, nullptr, 0, 0);  // the quit that WM_DESTROY posted
    }
    WinLayerTestSetClock(nullptr);
    clockOffset = 0;
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The shared message loop, which gives up after PumpLimitMs. With fastTicks, every timer
  // message jumps the clock a period on: ticks come as fast as the game takes them, as after a
  // long stall of the whole machine.
  Pumped Pump(const std::function<bool(const MSG &)> &done, bool fastTicks = false) {
    if (!fastTicks) return PumpMessages(window_, done, PumpLimitMs);
    return PumpMessages(window_, done, PumpLimitMs, [](const MSG &m) {
      if (m.message == WM_TIMER) clockOffset += GameTimerPeriod;
    });
  }

  // What the window shows, through the layer and through the X server, against a repaint.
  void ExpectScreenShowsTheGame(const char *when) {
    const std::vector<uint32_t> expected = RepaintedGameArea();
    const WinLayerTestPixels drawn = WinLayerTestReadPixels(window_);
    EXPECT_EQ(CompareGameArea(drawn.pixels.data(), drawn.width, drawn.height, drawn.width,
                              expected.data(), GameAreaWidth),
              "")
        << when << ", as the layer drew it";
    const ServerPixels shown = ReadServerPixels(xid_);
    EXPECT_EQ(CompareGameArea(shown.pixels.data(), shown.width, shown.height, shown.width,
                              expected.data(), GameAreaWidth),
              "")
        << when << ", as the X server shows it";
  }

  Display *display_ = nullptr;
  HWND window_ = nullptr;
  unsigned long xid_ = 0;
};

// A window over the whole game area, or the game's window taken off the screen as a window
// manager does when it minimises it (with no window manager on the test server, the test does
// it itself).
enum class Hidden { Covered, Minimised };

const char *NameOf(Hidden hidden) { return hidden == Hidden::Covered ? "Covered" : "Minimised"; }
void PrintTo(Hidden hidden, std::ostream *out) { *out << NameOf(hidden); }

class FaultHiddenTest : public FaultPlayTest, public ::testing::WithParamInterface<Hidden> {};

TEST_P(FaultHiddenTest, GameGoesOnWhileHiddenAndShowsWhereItStandsWhenBack) {
  Window cover = 0;
  if (GetParam() == Hidden::Covered) {
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display_, xid_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    cover = XCreateWindow(display_, DefaultRootWindow(display_), x, y, GameAreaWidth + 20,
                          GameAreaHeight + 20, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, cover);
  } else {
    XUnmapWindow(display_, xid_);
  }
  XSync(display_, False);
  if (cover != 0) {
    const ServerPixels shown = ReadServerPixels(xid_);
    ASSERT_GT(shown.width, 0);
    ASSERT_EQ(shown.At(GameAreaWidth / 2, GameAreaHeight / 2), 0u) << "the cover is not on top";
  } else {
    ASSERT_FALSE(DescribeWindow(xid_).mapped) << "the window is still on the screen";
  }

  // 1000 ticks while hidden: from a new game, a gravity step on every 101st, so nine of them.
  constexpr int HiddenTicks = 1000;
  int ticks = 0;
  Pumped hidden =
      Pump([&](const MSG &m) { return m.message == WM_TIMER && ++ticks == HiddenTicks; }, true);
  ASSERT_TRUE(hidden.done) << "only " << ticks << " ticks came while the window was hidden";
  EXPECT_EQ(game.y, HiddenTicks / (game.dropInterval + 1)) << "the game paused while hidden";
  EXPECT_EQ(game.dropCountdown, game.dropInterval - HiddenTicks % (game.dropInterval + 1));

  if (cover != 0) {
    XDestroyWindow(display_, cover);
  } else {
    XMapWindow(display_, xid_);
  }
  XSync(display_, False);
  // Back on the screen, the window system asks for a paint, and the game shows what it is now.
  Pumped back = Pump([](const MSG &m) { return m.message == WM_PAINT; });
  ASSERT_TRUE(back.done) << "no repaint came when the window was back";
  ExpectScreenShowsTheGame("back on the screen");
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultHiddenTest,
                         ::testing::Values(Hidden::Covered, Hidden::Minimised),
                         [](const ::testing::TestParamInfo<Hidden> &test) {
                           return std::string(NameOf(test.param));
                         });

TEST_F(FaultPlayTest, FloodOfKeysIsHandledOneByOneWithoutTicksPilingUp) {
  // Keys that shift and turn the piece, and keys that do nothing, in a seeded mix; no Down, so
  // that no tick that comes between them makes a gravity step and the piece's path is certain.
  constexpr int FloodKeys = 3000;
  const KeySym symbols[] = {XK_Left, XK_Right, XK_Up, XK_space, XK_a};
  const WPARAM virtualKeys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_SPACE, 'A'};
  std::vector<WPARAM> sent;
  std::vector<KeyCode> codes;
  uint32_t random = 20261222;
  for (int i = 0; i < FloodKeys; i++) {
    random = random * 1103515245u + 12345u;
    const size_t pick = (random >> 16) % (sizeof symbols / sizeof *symbols);
    sent.push_back(virtualKeys[pick]);
    codes.push_back(XKeysymToKeycode(display_, symbols[pick]));
  }
  // What the game must make of them, by the rules alone, from where it stands now.
  GameState expected = game;
  for (WPARAM key : sent) {
    if (key == VK_LEFT)
      expected.x -= CanMoveLeft(expected.current, expected.board, expected.x, expected.y);
    if (key == VK_RIGHT)
      expected.x += CanMoveRight(expected.current, expected.board, expected.x, expected.y);
    if (key == VK_UP && CanRotate(expected.current, expected.board, expected.x, expected.y) &&
        expected.current[RotationFlag] == '1') {
      const std::string turned = TurnedCode(std::string(expected.current, PieceCodeLength));
      std::memcpy(expected.current, turned.data(), BoxCells);
    }
  }

  // The whole burst reaches the layer before the game looks at any of it, and meanwhile the
  // clock jumps a minute on, as if the program had been busy all that time: a layer that kept
  // a tick for every period missed would now owe six thousand. The events go straight to the
  // window, stamped 5 ms apart as the fastest typing would be: a press that follows the same
  // key's release within 2 ms is taken for auto-repeat by SDL, and XTest stamps a burst with
  // the one time at which the server handles it.
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xkey.display = display_;
  event.xkey.window = xid_;
  event.xkey.root = DefaultRootWindow(display_);
  event.xkey.same_screen = True;
  Time stamp = 1000;
  constexpr Time TypingGapMs = 5;
  XSetInputFocus(display_, xid_, RevertToParent, CurrentTime);
  for (KeyCode code : codes) {
    event.xkey.keycode = code;
    for (const int type : {KeyPress, KeyRelease}) {
      event.type = type;
      event.xkey.time = stamp += TypingGapMs;
      XSendEvent(display_, xid_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
  }
  XSync(display_, False);
  clockOffset += 60000;
  ASSERT_TRUE(WinLayerTestWaitForKey(5000)) << "no key reached the layer";

  const int64_t start = RealMs();
  int releases = 0;
  Pumped flood =
      Pump([&](const MSG &m) { return m.message == WM_KEYUP && ++releases == FloodKeys; });
  const int64_t elapsed = RealMs() - start;
  ASSERT_TRUE(flood.done) << "only " << releases << " of " << FloodKeys << " keys came back up, "
                          << WParamsOf(flood, WM_KEYDOWN).size() << " down, " << flood.ticks
                          << " ticks";
  EXPECT_EQ(WParamsOf(flood, WM_KEYDOWN), sent) << "keys were dropped, doubled or reordered";
  // One tick for the minute missed, then at most one a period of real time.
  EXPECT_LE(flood.ticks, 2 + elapsed / static_cast<int64_t>(GameTimerPeriod))
      << "ticks piled up over " << elapsed << " ms";
  std::printf("flood: %d keys handled in %lld ms, %d ticks meanwhile\n", FloodKeys,
              static_cast<long long>(elapsed), flood.ticks);
  // Then the minute missed gives one tick at once, and every later one comes a full period
  // after the one before: five of them take at least five periods of real time.
  const int64_t caughtUp = RealMs();
  int after = 0;
  Pumped settle = Pump([&](const MSG &m) { return m.message == WM_TIMER && ++after == 6; });
  ASSERT_TRUE(settle.done);
  constexpr int64_t ClockSlackMs = 5;
  EXPECT_GE(RealMs() - caughtUp, 5 * static_cast<int64_t>(GameTimerPeriod) - ClockSlackMs)
      << "the ticks that the stall missed came in a heap";
  EXPECT_EQ(game.x, expected.x);
  EXPECT_EQ(std::string(game.current, PieceCodeLength),
            std::string(expected.current, PieceCodeLength));
  ExpectScreenShowsTheGame("after the flood");
}

}  // namespace
