// The USER core over SDL2 on a real X server: the window, timers, keys, painting and closing.
#include <gtest/gtest.h>
#include <sdllayer_test.h>
#include <windows.h>
#include <winlayer_test.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "message_pump.h"
#include "recording_window.h"
#include "test_clock.h"
#include "x_display.h"

namespace {

constexpr char TestClass[] = "winlayer_test";
constexpr char TestTitle[] = "winlayer test";
// The game's outer size, and the client area that it must give.
constexpr int OuterWidth = 462;
constexpr int OuterHeight = 538;
constexpr int ClientWidth = 452;
constexpr int ClientHeight = 502;
// The area the test procedure paints, standing in for the game's picture.
constexpr int AreaWidth = 452;
// Equal to the client area at the opening size, so background shows only after the window is made
// larger.
constexpr int AreaHeight = 502;

// Ends every pump that waits for something that does not come. Its message is never dispatched.
constexpr int KeyArrivalMs = 3000;

constexpr uint32_t RepeatCountMask = 0xffff;
// Set for the arrow keys of their own block and clear for the same arrows on the number pad, which
// the key table relies on.
constexpr uint32_t ExtendedBit = 1u << 24;
constexpr uint32_t AltBit = 1u << 29;
constexpr uint32_t WasDownBit = 1u << 30;
constexpr uint32_t ReleasedBit = 1u << 31;

bool IsRelease(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
         message == WM_SYSKEYUP;
}

// A grey area with a black ring at the top-left: what the game's picture is to the layer.
void DrawStandIn(HDC dc) {
  HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  Rectangle(dc, 0, 0, AreaWidth, AreaHeight);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
}

// The expected picture, worked out without the layer; it must be changed together with
// DrawStandIn. The test for the background has to come first: (452, 0) is on row 0 but beyond the
// area, so it is white, not black.
uint32_t StandInAt(int x, int y) {
  if (x >= AreaWidth || y >= AreaHeight) return White;  // the class background
  if (x == 0 || y == 0 || x == AreaWidth - 1 || y == AreaHeight - 1) return Black;
  return LightGrey;
}

// Counts the pixels that differ from what the stand-in and the background should give.
int PixelsOffPicture(int width, int height, const std::function<uint32_t(int, int)> &at,
                     std::string *first) {
  int wrong = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      if (at(x, y) == StandInAt(x, y)) continue;
      // Only the first difference is described, while the count runs on; first stays as it was
      // when nothing differs.
      if (wrong++ == 0) {
        *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(at(x, y)) + ", not " + std::to_string(StandInAt(x, y));
      }
    }
  }
  return wrong;
}

void RegisterTestClass() {
  onPaint = [](HDC dc, const RECT &) { DrawStandIn(dc); };  // the class's windows show it
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // These styles make the whole client area invalid on a change of width or height. Without them
  // the repaint after a resize could cover just the new strip, and the resize test wants the full
  // rectangle.
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = TestClass;
  RegisterClassExA(&windowClass);  // a second registration in the same process changes nothing
}

HWND OpenTestWindow() {
  return CreateWindowExA(0, TestClass, TestTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, OuterWidth,
                         OuterHeight, nullptr, nullptr, nullptr, nullptr);
}

class LayerTest : public ::testing::Test {
 protected:
  // The display is chosen before the window opens, because SDL keeps to the server it first
  // connects to. seen is emptied before the creation, so the creation's own messages, such as
  // WM_CREATE, are in it when the test body starts. An ASSERT that fails here skips the body,
  // though TearDown still runs.
  void SetUp() override {
    const std::string problem = UseTestDisplay();
    ASSERT_EQ(problem, "");
    RegisterTestClass();
    seen.clear();
    window_ = OpenTestWindow();
    ASSERT_NE(window_, nullptr);
    xid_ = WinLayerTestX11Window(window_);
    ASSERT_NE(xid_, 0u);
  }

  // The clock and its offset are shared by the whole process, so they are put back even if the
  // test failed; a later test would otherwise run with a jumped clock. The window goes too, since
  // a second one is refused while it is open.
  void TearDown() override {
    WinLayerTestSetClock(nullptr);
    clockOffset = 0;
    DestroyIfOpen(window_, TestClass);
  }

  Pumped PumpUntil(const std::function<bool(const MSG &)> &done, UINT limitMs = WatchdogMs) {
    return PumpMessages(window_, done, limitMs);
  }

  void ShowSettled() { ::ShowSettled(window_); }

  HWND window_ = nullptr;
  unsigned long xid_ = 0;
};

// ---- The window ----

TEST_F(LayerTest, OpensHiddenWithTheClientAreaOfTheOuterSizeLessTheFrame) {
  XWindowFacts facts = DescribeWindow(xid_);
  ASSERT_TRUE(facts.exists);
  EXPECT_FALSE(facts.mapped) << "visible before ShowWindow";
  EXPECT_EQ(facts.width, ClientWidth);
  EXPECT_EQ(facts.height, ClientHeight);
  EXPECT_EQ(facts.title, TestTitle);
  EXPECT_EQ(FindWindowA(TestClass, TestTitle), window_);

  // ShowWindow returns whether the window was visible before, not whether it worked, hence false
  // here.
  EXPECT_FALSE(ShowWindow(window_, SW_SHOWDEFAULT)) << "it was hidden";
  EXPECT_TRUE(DescribeWindow(xid_).mapped);
  EXPECT_EQ(OpenTestWindow(), nullptr) << "the layer runs one window: a second one is refused";
}

// A program that sizes its window by AdjustWindowRectEx (the game does) gets an X window of
// exactly the client area it asked for (the core's own cases are on the null backend).
TEST_F(LayerTest, AdjustWindowRectExGivesTheOuterSizeOfExactlyThatClientArea) {
  DestroyIfOpen(window_, TestClass);
  constexpr int Width = 300;
  constexpr int Height = 200;
  RECT outer = {-7, 40, -7 + Width, 40 + Height};
  ASSERT_TRUE(AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0));
  EXPECT_LT(outer.left, -7);
  EXPECT_LT(outer.top, 40) << "the title bar is above the client area";
  // The new window is stored in window_ so that TearDown closes it; xid_ still names the old one,
  // so the X window is asked for afresh below.
  window_ = CreateWindowExA(0, TestClass, TestTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                            outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                            nullptr, nullptr);
  ASSERT_NE(window_, nullptr);
  const XWindowFacts facts = DescribeWindow(WinLayerTestX11Window(window_));
  EXPECT_EQ(facts.width, Width);
  EXPECT_EQ(facts.height, Height);
}

// The window surface must be X11's own framebuffer: a software GL behind it would cost some
// 90 MB and a dozen threads of its own.
TEST_F(LayerTest, DrawsThroughTheNativeFramebufferWithoutThreadsOfItsOwn) {
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  Rectangle(dc, 0, 0, 10, 10);
  ReleaseDC(window_, dc);
  int threads = 0;
  // Linux lists each thread of the process as an entry in this directory, so one entry means the
  // main thread alone. The window is shown and drawn to first, because threads started on the
  // first drawing would be missed otherwise.
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    threads++;
  }
  EXPECT_EQ(threads, 1) << "something started threads behind the window";
}

// ---- Timers ----

class LayerTimerStallTest : public LayerTest, public ::testing::WithParamInterface<int> {};

TEST_P(LayerTimerStallTest, GivesOneMessageHoweverLongTheStallAndTheNextOnTheTimersBeat) {
  constexpr UINT_PTR Id = 7;
  constexpr UINT Period = 10;
  WinLayerTestSetClock(TestClock);
  // The timer's beat starts when SetTimer reads the clock: at some millisecond from before to
  // started, which differ when the clock moves on in between.
  const uint64_t before = TestClock();
  ASSERT_EQ(SetTimer(window_, Id, Period, nullptr), Id);
  const uint64_t started = TestClock();
  // The clock jumps without any waiting, so the 60000 ms case takes no minute.
  clockOffset += static_cast<uint64_t>(GetParam());  // the program was busy this long

  MSG first;
  ASSERT_TRUE(GetMessageA(&first, nullptr, 0, 0));
  ASSERT_EQ(first.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(first.wParam, Id);
  EXPECT_GE(first.time, static_cast<DWORD>(started + static_cast<uint64_t>(GetParam())));
  MSG second;
  ASSERT_TRUE(GetMessageA(&second, nullptr, 0, 0));
  ASSERT_EQ(second.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(second.wParam, Id);
  // Piled-up periods would come at once, one after the other. The next tick keeps to the
  // timer's beat (as Windows' timers do): no sooner than the first beat after the late one,
  // whichever millisecond the beat started at (always later than the late one).
  uint64_t nextBeat = before + ((first.time - before) / Period + 1) * Period;
  // Any millisecond from before to started may be the beat's origin, so the earliest next beat
  // among them is the limit. With a period of 10 and a late tick at 1025, origin 1000 gives 1000 +
  // (25 / 10 + 1) * 10 = 1030, but origin 1006 gives 1006 + (19 / 10 + 1) * 10 = 1026.
  for (uint64_t origin = before + 1; origin <= started; origin++) {
    nextBeat = std::min(nextBeat, origin + ((first.time - origin) / Period + 1) * Period);
  }
  EXPECT_GE(second.time, nextBeat) << "the missed periods were delivered";
}

INSTANTIATE_TEST_SUITE_P(Stalls, LayerTimerStallTest, ::testing::Values(11, 25, 500, 60000),
                         [](const ::testing::TestParamInfo<int> &test) {
                           return std::to_string(test.param) + "ms";
                         });

TEST_F(LayerTest, TimerWaitsWhileKeysAndPaintWait) {
  constexpr UINT_PTR Id = 3;
  ShowWindow(window_, SW_SHOWDEFAULT);  // invalid, and no UpdateWindow: a paint waits
  ASSERT_TRUE(TypeKeys(xid_, "Left"));
  // The key has to be waiting before the timer falls due; without this wait the timer could win
  // simply because the X server was slow.
  ASSERT_TRUE(WinLayerTestWaitForKey(KeyArrivalMs)) << "the key never reached the window";
  WinLayerTestSetClock(TestClock);
  SetTimer(window_, Id, 10, nullptr);
  clockOffset += 500;  // the timer is long due

  std::vector<MSG> messages;
  MSG message;
  // The size is tested first, so after 50 messages the loop ends without waiting in GetMessageA
  // for another.
  while (messages.size() < 50 && GetMessageA(&message, nullptr, 0, 0)) {
    messages.push_back(message);
    // Dispatching lets the procedure paint and so validate the window; undispatched, WM_PAINT
    // would come again and again and hold the timer back.
    DispatchMessageA(&message);
    if (message.message == WM_TIMER) break;
  }
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back().message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(messages.back().wParam, Id);
  EXPECT_EQ(messages.front().message, static_cast<UINT>(WM_KEYDOWN)) << "input comes first";
  EXPECT_EQ(messages.front().wParam, static_cast<WPARAM>(VK_LEFT));
  bool painted = false;
  for (const MSG &m : messages) painted = painted || m.message == WM_PAINT;
  EXPECT_TRUE(painted) << "the waiting paint came after the timer";
}

TEST_F(LayerTest, KilledTimerStopsAndEachTimerCarriesItsId) {
  ASSERT_EQ(SetTimer(window_, 5, 10, nullptr), 5u);
  ASSERT_EQ(SetTimer(window_, 6, 30, nullptr), 6u);
  EXPECT_TRUE(KillTimer(window_, 5));
  EXPECT_FALSE(KillTimer(window_, 5)) << "killed twice";
  // The killed timer had the shorter period, 10 ms against 30, so if it still ran it would come
  // first and the id would be 5.
  Pumped pumped = PumpUntil([](const MSG &m) { return m.message == WM_TIMER; });
  ASSERT_TRUE(pumped.done);
  EXPECT_EQ(pumped.messages.back().wParam, 6u) << "the killed timer still ticks";
}

// ---- Keys ----

struct KeyCase {
  const char *name;
  const char *keys;  // as xdotool names them
  // 0 where the layer has no virtual key for the key; its messages come all the same, as the
  // semicolon row shows.
  WPARAM virtualKey;
  UINT down;
  UINT up;  // with alt+: xdotool lets Alt go first, so the release is a plain WM_KEYUP
  bool alt;
  bool extended;
};

void PrintTo(const KeyCase &key, std::ostream *out) { *out << key.keys; }

// The number pad's arrows with NumLock off give the same virtual keys as the arrow block and
// differ in the extended flag alone. With alt+ the press is WM_SYSKEYDOWN; Shift and Control leave
// the messages plain.
const KeyCase keyCases[] = {
    {"Left", "Left", VK_LEFT, WM_KEYDOWN, WM_KEYUP, false, true},
    {"Up", "Up", VK_UP, WM_KEYDOWN, WM_KEYUP, false, true},
    {"Right", "Right", VK_RIGHT, WM_KEYDOWN, WM_KEYUP, false, true},
    {"Down", "Down", VK_DOWN, WM_KEYDOWN, WM_KEYUP, false, true},
    {"KeypadLeftNumLockOff", "KP_Left", VK_LEFT, WM_KEYDOWN, WM_KEYUP, false, false},
    {"KeypadUpNumLockOff", "KP_Up", VK_UP, WM_KEYDOWN, WM_KEYUP, false, false},
    {"KeypadRightNumLockOff", "KP_Right", VK_RIGHT, WM_KEYDOWN, WM_KEYUP, false, false},
    {"KeypadDownNumLockOff", "KP_Down", VK_DOWN, WM_KEYDOWN, WM_KEYUP, false, false},
    {"KeypadFiveNumLockOff", "KP_Begin", VK_CLEAR, WM_KEYDOWN, WM_KEYUP, false, false},
    {"AltLeft", "alt+Left", VK_LEFT, WM_SYSKEYDOWN, WM_KEYUP, true, true},
    {"AltDown", "alt+Down", VK_DOWN, WM_SYSKEYDOWN, WM_KEYUP, true, true},
    {"ShiftLeft", "shift+Left", VK_LEFT, WM_KEYDOWN, WM_KEYUP, false, true},
    {"ControlRight", "ctrl+Right", VK_RIGHT, WM_KEYDOWN, WM_KEYUP, false, true},
    {"Space", "space", VK_SPACE, WM_KEYDOWN, WM_KEYUP, false, false},
    {"Escape", "Escape", VK_ESCAPE, WM_KEYDOWN, WM_KEYUP, false, false},
    {"Return", "Return", VK_RETURN, WM_KEYDOWN, WM_KEYUP, false, false},
    {"Letter", "q", 'Q', WM_KEYDOWN, WM_KEYUP, false, false},
    {"Digit", "7", '7', WM_KEYDOWN, WM_KEYUP, false, false},
    {"FunctionKey", "F2", VK_F1 + 1, WM_KEYDOWN, WM_KEYUP, false, false},
    {"KeyWithoutCode", "semicolon", 0, WM_KEYDOWN, WM_KEYUP, false, false},
};

class LayerKeyTest : public LayerTest, public ::testing::WithParamInterface<KeyCase> {};

// The test types the key, pumps until its release and then sifts out the key's own messages, so
// those of Alt, Shift or Control in a combination are left out. Exactly one press and one release
// must remain, which also rules out a repeat.
TEST_P(LayerKeyTest, RealKeyGivesItsMessages) {
  const KeyCase &key = GetParam();
  ShowSettled();
  ASSERT_TRUE(TypeKeys(xid_, key.keys));
  Pumped pumped =
      PumpUntil([&](const MSG &m) { return IsRelease(m.message) && m.wParam == key.virtualKey; });
  ASSERT_TRUE(pumped.done) << "no release of the key arrived";

  std::vector<MSG> ofKey;
  for (const MSG &m : pumped.messages) {
    if (IsKeyMessage(m.message) && m.wParam == key.virtualKey) ofKey.push_back(m);
  }
  ASSERT_EQ(ofKey.size(), 2u) << "one message for the press and one for the release";
  const uint32_t down = static_cast<uint32_t>(ofKey[0].lParam);
  const uint32_t up = static_cast<uint32_t>(ofKey[1].lParam);
  EXPECT_EQ(ofKey[0].message, key.down);
  EXPECT_EQ(ofKey[1].message, key.up);
  EXPECT_EQ(down & RepeatCountMask, 1u);
  EXPECT_EQ(up & RepeatCountMask, 1u);
  EXPECT_EQ(down & (WasDownBit | ReleasedBit), 0u) << "a first press";
  // A release has both bits set: the key was down before, and it is going up.
  EXPECT_EQ(up & (WasDownBit | ReleasedBit), WasDownBit | ReleasedBit) << "a release";
  EXPECT_EQ((down & AltBit) != 0, key.alt);
  EXPECT_EQ((down & ExtendedBit) != 0, key.extended);
  EXPECT_EQ(ofKey[0].hwnd, window_);
}

INSTANTIATE_TEST_SUITE_P(Keys, LayerKeyTest, ::testing::ValuesIn(keyCases),
                         [](const ::testing::TestParamInfo<KeyCase> &test) {
                           return std::string(test.param.name);
                         });

// Three separate commands keep Alt down while Left goes down and up; alt+Left in one command would
// let Alt go first. Alt's release is sent last, so waiting for it means that both of Left's
// messages are in.
TEST_F(LayerTest, KeyReleasedWhileAltIsHeldIsASystemKeyToo) {
  ShowSettled();
  ASSERT_TRUE(TypeKeys(xid_, "Alt_L", "keydown"));
  ASSERT_TRUE(TypeKeys(xid_, "Left"));
  ASSERT_TRUE(TypeKeys(xid_, "Alt_L", "keyup"));
  Pumped pumped =
      PumpUntil([](const MSG &m) { return IsRelease(m.message) && m.wParam == VK_MENU; });
  ASSERT_TRUE(pumped.done) << "Alt's release did not arrive";
  std::vector<UINT> left;
  for (const MSG &m : pumped.messages) {
    if (m.wParam == VK_LEFT) left.push_back(m.message);
  }
  EXPECT_EQ(left, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
}

TEST_F(LayerTest, HeldKeyRepeatsAsFurtherKeyDownsMarkedAsRepeats) {
  ShowSettled();
  ASSERT_TRUE(TypeKeys(xid_, "Left", "keydown"));
  int downs = 0;
  Pumped held = PumpUntil([&](const MSG &m) {
    if (m.message == WM_KEYDOWN && m.wParam == VK_LEFT) downs++;
    return downs == 3;
  });
  // The key is let go before the ASSERT on held.done, since an ASSERT that fails returns at once
  // and would leave the key held on the server for the tests that follow.
  ASSERT_TRUE(TypeKeys(xid_, "Left", "keyup"));
  // Clears away the release and the repeats that came before it.
  PumpUntil([](const MSG &m) { return m.message == WM_KEYUP && m.wParam == VK_LEFT; });
  ASSERT_TRUE(held.done) << "the server did not repeat the held key";

  std::vector<uint32_t> downBits;
  for (const MSG &m : held.messages) {
    if (m.message == WM_KEYDOWN && m.wParam == VK_LEFT) {
      downBits.push_back(static_cast<uint32_t>(m.lParam));
    }
  }
  ASSERT_EQ(downBits.size(), 3u);
  EXPECT_EQ(downBits[0] & WasDownBit, 0u) << "the first press";
  for (size_t i = 1; i < downBits.size(); i++) {
    EXPECT_EQ(downBits[i] & WasDownBit, WasDownBit) << "repeat " << i;
    EXPECT_EQ(downBits[i] & RepeatCountMask, 1u) << "each repeat is a message of its own";
  }
}

// ---- Painting ----

TEST_F(LayerTest, ShowingMakesAllInvalidAndUpdateWindowPaintsAtOnce) {
  seen.clear();  // WM_CREATE
  // A hidden window has nothing to paint, so UpdateWindow must send nothing; the same call paints
  // at once after ShowWindow has made the window invalid, with no message loop in between.
  UpdateWindow(window_);
  EXPECT_TRUE(seen.empty()) << "a hidden window was painted";
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  // BeginPaint has the background erased first, by the procedure's default handling.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_ERASEBKGND));
  EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_PAINT));
  EXPECT_TRUE(SameRect(seen[1].paint, {0, 0, ClientWidth, ClientHeight}));
  EXPECT_FALSE(seen[1].erase) << "the background was left to the procedure";
  UpdateWindow(window_);
  EXPECT_EQ(seen.size(), 2u) << "a valid window was painted again";

  std::string first;
  const ServerPixels shown = ReadServerPixels(xid_);
  ASSERT_EQ(shown.width, ClientWidth);
  EXPECT_EQ(PixelsOffPicture(
                shown.width, shown.height, [&](int x, int y) { return shown.At(x, y); }, &first),
            0)
      << "the X server shows " << first;
}

struct ResizeCase {
  const char *name;
  int width;
  int height;
};

void PrintTo(const ResizeCase &size, std::ostream *out) {
  *out << size.width << " x " << size.height;
}

class LayerResizeTest : public LayerTest, public ::testing::WithParamInterface<ResizeCase> {};

// After the resize the test looks at three things in turn: the messages that the procedure got,
// the layer's own pixels and what the X server shows. If the second holds and the third fails, the
// drawing was right and the presenting was not.
TEST_P(LayerResizeTest, RepaintsTheWholeClientAreaWithTheBackgroundBeyondTheGameArea) {
  const ResizeCase &size = GetParam();
  ShowSettled();
  seen.clear();
  ASSERT_TRUE(ResizeWindow(xid_, size.width, size.height));
  const LPARAM sizeParameter = static_cast<LPARAM>(size.height) << 16 | size.width;
  bool resized = false;
  // The window procedure gets WM_SIZE directly, so it shows in seen and not among the pumped
  // messages. A paint that was already under way before the resize does not end the wait.
  Pumped pumped = PumpUntil([&](const MSG &m) {
    for (const Seen &entry : seen) resized = resized || entry.message == WM_SIZE;
    return resized && m.message == WM_PAINT;
  });
  ASSERT_TRUE(pumped.done) << "no paint after the resize";

  const Seen *sizeMessage = nullptr;
  const Seen *paint = nullptr;
  for (const Seen &entry : seen) {
    if (entry.message == WM_SIZE) sizeMessage = &entry;
    // Only a paint after the size message counts; the last one is kept.
    if (entry.message == WM_PAINT && sizeMessage != nullptr) paint = &entry;
  }
  ASSERT_NE(sizeMessage, nullptr);
  EXPECT_EQ(sizeMessage->lParam, sizeParameter);
  ASSERT_NE(paint, nullptr);
  EXPECT_TRUE(SameRect(paint->paint, {0, 0, size.width, size.height}))
      << "painted " << paint->paint.right << " x " << paint->paint.bottom;
  EXPECT_FALSE(paint->erase) << "the background was left to the procedure";

  std::string first;
  const WinLayerTestPixels drawn = WinLayerTestReadPixels(window_);
  ASSERT_EQ(drawn.width, size.width);
  ASSERT_EQ(drawn.height, size.height);
  EXPECT_EQ(PixelsOffPicture(
                drawn.width, drawn.height, [&](int x, int y) { return drawn.At(x, y); }, &first),
            0)
      << "the window holds " << first;
  const ServerPixels shown = ReadServerPixels(xid_);
  ASSERT_EQ(shown.width, size.width);
  EXPECT_EQ(PixelsOffPicture(
                shown.width, shown.height, [&](int x, int y) { return shown.At(x, y); }, &first),
            0)
      << "the X server shows " << first;
}

// Larger leaves background to the right and below, WiderOnly to the right alone. Smaller cuts the
// picture, so the ring's right and bottom edges fall outside and must not be redrawn at the new
// border.
INSTANTIATE_TEST_SUITE_P(Sizes, LayerResizeTest,
                         ::testing::Values(ResizeCase{"Larger", 600, 640},
                                           ResizeCase{"WiderOnly", 700, ClientHeight},
                                           ResizeCase{"Smaller", 300, 200}),
                         [](const ::testing::TestParamInfo<ResizeCase> &test) {
                           return std::string(test.param.name);
                         });

TEST_F(LayerTest, ExposureRepaintsWhatWasCovered) {
  ShowSettled();
  seen.clear();
  ASSERT_TRUE(CoverAndUncover(xid_));
  Pumped pumped = PumpUntil([](const MSG &m) { return m.message == WM_PAINT; });
  ASSERT_TRUE(pumped.done) << "no paint after the exposure";
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(SameRect(seen.back().paint, {0, 0, ClientWidth, ClientHeight}));
  const ServerPixels shown = ReadServerPixels(xid_);
  ASSERT_EQ(shown.width, ClientWidth);
  EXPECT_EQ(shown.At(50, 50), LightGrey) << "the covered corner was not repainted";
  EXPECT_EQ(shown.At(0, 50), Black);
}

TEST_F(LayerTest, ReleaseDcShowsWhatWasDrawnAndBeginPaintOfAValidWindowDrawsNothing) {
  ShowSettled();
  // A new context draws with a black pen and a white brush.
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  Rectangle(dc, 20, 30, 60, 70);
  // ReleaseDC presents the drawing: the server is read next with no paint message in between.
  ReleaseDC(window_, dc);
  ServerPixels shown = ReadServerPixels(xid_);
  ASSERT_EQ(shown.width, ClientWidth);
  EXPECT_EQ(shown.At(20, 30), Black);
  EXPECT_EQ(shown.At(40, 50), White);
  EXPECT_EQ(shown.At(19, 30), LightGrey) << "drawn beyond the rectangle";

  // Nothing is invalid now: the paint context is clipped to nothing.
  PAINTSTRUCT paint;
  dc = BeginPaint(window_, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(SameRect(paint.rcPaint, {0, 0, 0, 0}));
  Rectangle(dc, 0, 0, ClientWidth, ClientHeight);
  EndPaint(window_, &paint);
  EXPECT_EQ(WinLayerTestReadPixels(window_).At(40, 50), White);
  shown = ReadServerPixels(xid_);
  EXPECT_EQ(shown.At(40, 50), White);
}

// ---- Closing ----

// The two ways a user closes the window: the window manager's close button (its
// WM_DELETE_WINDOW message) and Alt+F4 from the keyboard.
enum class CloseWay { Button, AltF4 };

// One function gives both the test's name and its printed value, so it must keep to letters and
// digits.
const char *NameOf(CloseWay way) { return way == CloseWay::Button ? "CloseButton" : "AltF4"; }
void PrintTo(CloseWay way, std::ostream *out) { *out << NameOf(way); }

class LayerCloseTest : public LayerTest, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(LayerCloseTest, DestroysTheWindowThroughTheDefaultHandlingAndEndsTheLoopWithZero) {
  ShowSettled();
  seen.clear();
  if (GetParam() == CloseWay::Button) {
    ASSERT_TRUE(RequestClose(xid_));
  } else {
    ASSERT_TRUE(TypeKeys(xid_, "alt+F4"));
  }
  // The condition never holds, so the loop ends at WM_QUIT or at the watchdog's limit; quit tells
  // them apart.
  Pumped pumped = PumpUntil([](const MSG &) { return false; });
  ASSERT_TRUE(pumped.quit) << "GetMessageA did not return 0";
  EXPECT_EQ(pumped.exitCode, 0u);
  std::vector<UINT> ends;
  for (const Seen &entry : seen) {
    if (entry.message == WM_CLOSE || entry.message == WM_DESTROY) ends.push_back(entry.message);
  }
  // Each message exactly once and in this order: the default handling of WM_CLOSE is what destroys
  // the window.
  EXPECT_EQ(ends, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  // A null title matches any title, so this says that no window of the class is left.
  EXPECT_EQ(FindWindowA(TestClass, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, LayerCloseTest, ::testing::Values(CloseWay::Button, CloseWay::AltF4),
                         [](const ::testing::TestParamInfo<CloseWay> &test) {
                           return std::string(NameOf(test.param));
                         });

// ---- Paint without a context ----

TEST_F(LayerTest, PaintValidatesTheWindowEvenWhenNoContextCanBeHad) {
  ShowSettled();
  // Hold every context the layer has, so BeginPaint can hand out none.
  std::vector<HDC> held;
  // Contexts come from a limited store, so the loop ends when GetDC gives null; each handle is
  // kept, as all must be released at the end.
  for (HDC dc = GetDC(window_); dc != nullptr; dc = GetDC(window_)) held.push_back(dc);
  ASSERT_FALSE(held.empty());
  ASSERT_TRUE(CoverAndUncover(xid_));
  // Timers come after paints, so the tick is the proof that no paint is waiting any more.
  SetTimer(window_, 7, 10, nullptr);
  int paints = 0;
  // A window left invalid would make paint messages for ever, and no timer message could follow.
  constexpr int EndlessPaints = 1000;
  bool ticked = false;
  PumpUntil([&](const MSG &m) {
    paints += m.message == WM_PAINT;
    ticked = m.message == WM_TIMER && m.wParam == 7;
    return ticked || paints > EndlessPaints;
  });
  KillTimer(window_, 7);
  // The contexts are given back before the checks, so that TearDown and later tests find the store
  // full again.
  for (HDC dc : held) ReleaseDC(window_, dc);
  EXPECT_TRUE(ticked) << "the timer never came after " << paints << " paint messages";
  EXPECT_LE(paints, 2);
}

// ---- Start-up failures and drivers ----

TEST(LayerStartupTest, WithoutDisplayTheGameSaysSoOnOneLineAndFails) {
  // The second argument names the variables taken out of the child's environment, and the third
  // those that are set. WAYLAND_DISPLAY and SDL_VIDEODRIVER go too, or SDL could find another way
  // to open a window.
  const ChildRun run =
      RunProgram(ZELTORIN_EXE, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {}, 10000);
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut) << "the game ran on without a display";
  EXPECT_NE(run.exitCode, 0);
  // The text is compared whole, final newline included, so a second line from SDL or the game
  // would fail.
  EXPECT_EQ(run.standardError, "Zeltorin: cannot open a window: no display (DISPLAY is not set)\n");
}

TEST(LayerStartupTest, WithAnUnreachableDisplayTheGameNamesIt) {
  const ChildRun run = RunProgram(ZELTORIN_EXE, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
                                  {{"DISPLAY", ":4071"}}, 10000);
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut) << "the game ran on without a display";
  EXPECT_NE(run.exitCode, 0);
  // The rest of the line is SDL's own reason.
  const std::string start =
      "Zeltorin: cannot open a window: no display (cannot connect to DISPLAY=:4071";
  EXPECT_EQ(run.standardError.substr(0, start.size()), start) << run.standardError;
  // One newline in all, and the check below that it is the last character, together mean a single
  // complete line.
  EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
      << run.standardError;
  EXPECT_EQ(run.standardError.back(), '\n');
}

TEST(LayerStartupTest, OffscreenDriverIsTakenWhenAskedFor) {
  // The driver is chosen through the environment when SDL's video starts, so the test needs a
  // process in which that has not happened yet. This style runs the program afresh for the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An offscreen window has no X window behind it, so the helper's 0 together with a non-null
  // handle means that the driver was taken; exit code 1 stands for either part failing.
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        RegisterTestClass();
        HWND window = OpenTestWindow();
        std::exit(window != nullptr && WinLayerTestX11Window(window) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Code 2 is a display that cannot be used, 3 no window, 4 a wrong width and 5 wrong pixels, so the
// reported code tells which step failed. A 5-bit channel loses three bits, which hold at most 7,
// and the tolerance of 8 covers that.
TEST(LayerShadowTest, SixteenBitScreenShowsThePicture) {
  if (std::getenv("ZELTORIN_XVFB_DIR") == nullptr) GTEST_SKIP() << "needs ctest's 16-bit Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A process of its own: SDL talks to one X server for the life of a process.
  EXPECT_EXIT(
      {
        const std::string problem = UseTestDisplay(TestServer::Depth16);
        if (!problem.empty()) {
          std::fprintf(stderr, "%s\n", problem.c_str());
          std::exit(2);
        }
        RegisterTestClass();
        HWND window = OpenTestWindow();
        if (window == nullptr) std::exit(3);
        ShowWindow(window, SW_SHOWDEFAULT);
        UpdateWindow(window);
        const ServerPixels shown = ReadServerPixels(WinLayerTestX11Window(window));
        if (shown.width != ClientWidth) std::exit(4);
        // 5 and 6 bits a channel: a channel may be off by what the lost bits held.
        constexpr int Tolerance = 8;
        const std::string off = FirstDifference(shown, StandInAt, Tolerance);
        if (!off.empty()) {
          std::fprintf(stderr, "%s\n", off.c_str());
          std::exit(5);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
