// The USER core on the null backend, with no display: its messages and their order, the timers,
// the paints and presents, closing, and the message box, with time that moves only when a test
// or a wait moves it.
#include <gtest/gtest.h>
#include <nulllayer.h>
#include <windows.h>
#include <winlayer.h>
#include <winlayer_test.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_window.h"

namespace {

using winlayer::backend::Box;
using winlayer::backend::Event;

constexpr char TestClass[] = "core_test";
constexpr char TestTitle[] = "core test";
// An outer size, and the client area that the layer's frame leaves of it.
constexpr int OuterWidth = 200;
constexpr int OuterHeight = 150;
constexpr int ClientWidth = OuterWidth - WinLayerFrameWidth;
constexpr int ClientHeight = OuterHeight - WinLayerFrameHeight;

constexpr uint32_t AltBit = 1u << 29;
constexpr uint32_t WasDownBit = 1u << 30;
constexpr uint32_t ReleasedBit = 1u << 31;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = TestClass;
    RegisterClassExA(&windowClass);  // a second registration in the same process changes nothing
    nulllayer::Reset();
    nulllayer::SetTime(1000);
    window_ = CreateWindowExA(0, TestClass, TestTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                              OuterWidth, OuterHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    seen.clear();
  }

  void TearDown() override {
    onMessage = nullptr;
    if (FindWindowA(TestClass, nullptr) != nullptr) {
      DestroyWindow(window_);
      MSG quit;
      GetMessageA(&quit, nullptr, 0, 0);  // the quit that WM_DESTROY posted
    }
    nulllayer::Reset();
  }

  // Shows the window and paints it, as a program starts; forgets what that did.
  void ShowPainted() {
    ShowWindow(window_, SW_SHOWDEFAULT);
    UpdateWindow(window_);
    seen.clear();
    nulllayer::TakePresents();
  }

  MSG Next() {
    MSG message = {};
    EXPECT_TRUE(GetMessageA(&message, nullptr, 0, 0)) << "the loop ended";
    return message;
  }

  HWND window_ = nullptr;
};

// ---- The window ----

TEST_F(CoreTest, OpensOneHiddenWindowWithTheOuterSizeLessTheFrame) {
  const nulllayer::Window &opened = nulllayer::OpenedWindow();
  EXPECT_TRUE(opened.open);
  EXPECT_FALSE(opened.visible);
  EXPECT_EQ(opened.title, TestTitle);
  EXPECT_EQ(opened.width, ClientWidth);
  EXPECT_EQ(opened.height, ClientHeight);
  EXPECT_TRUE(opened.resizable) << "WS_OVERLAPPEDWINDOW has a sizing frame";
  EXPECT_FALSE(ShowWindow(window_, SW_SHOWDEFAULT));
  EXPECT_TRUE(nulllayer::OpenedWindow().visible);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CreateWindowExA(0, TestClass, TestTitle, 0, 0, 0, OuterWidth, OuterHeight, nullptr,
                            nullptr, nullptr, nullptr),
            nullptr)
      << "a second window was opened";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "core test: cannot open a window: this layer runs one window, and it is open\n");
}

// A program that sizes its window by AdjustWindowRectEx (the game does) has the platform open
// exactly the client area it asked for, wherever the rectangle starts.
TEST_F(CoreTest, AdjustWindowRectExGivesTheOuterSizeOfExactlyThatClientArea) {
  DestroyWindow(window_);
  MSG quit;
  GetMessageA(&quit, nullptr, 0, 0);
  constexpr int Width = 300;
  constexpr int Height = 200;
  RECT outer = {-7, 40, -7 + Width, 40 + Height};
  ASSERT_TRUE(AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0));
  EXPECT_LT(outer.left, -7);
  EXPECT_LT(outer.top, 40) << "the title bar is above the client area";
  window_ = CreateWindowExA(0, TestClass, TestTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                            outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                            nullptr, nullptr);
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(nulllayer::OpenedWindow().width, Width);
  EXPECT_EQ(nulllayer::OpenedWindow().height, Height);

  // Menus are not there to count, and nothing is not a rectangle: both refused, untouched.
  RECT kept = {1, 2, 3, 4};
  EXPECT_FALSE(AdjustWindowRectEx(&kept, WS_OVERLAPPEDWINDOW, TRUE, 0));
  EXPECT_TRUE(SameRect(kept, RECT{1, 2, 3, 4}));
  EXPECT_FALSE(AdjustWindowRectEx(nullptr, WS_OVERLAPPEDWINDOW, FALSE, 0));
}

TEST(CoreOpenTest, AWindowThePlatformCannotOpenIsNullAndSaysWhy) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.lpszClassName = TestClass;
  RegisterClassExA(&windowClass);
  nulllayer::FailNextOpen();
  seen.clear();
  ::testing::internal::CaptureStderr();
  HWND window = CreateWindowExA(0, TestClass, TestTitle, 0, 0, 0, OuterWidth, OuterHeight, nullptr,
                                nullptr, nullptr, nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(said, "core test: cannot open a window: the null backend was told to fail\n");
  EXPECT_TRUE(seen.empty()) << "the procedure heard of a window that never was";
  EXPECT_EQ(FindWindowA(TestClass, nullptr), nullptr);
}

// ---- Messages and their order ----

TEST_F(CoreTest, InputComesBeforePaintAndPaintBeforeADueTimer) {
  ShowWindow(window_, SW_SHOWDEFAULT);  // invalid, and no UpdateWindow: a paint waits
  ASSERT_EQ(SetTimer(window_, 3, 10, nullptr), 3u);
  nulllayer::SetTime(nulllayer::Time() + 500);  // the timer is long due
  nulllayer::Queue(nulllayer::KeyDown(VK_LEFT));
  nulllayer::Queue(nulllayer::KeyUp(VK_LEFT));

  std::vector<UINT> order;
  for (int i = 0; i < 4; i++) {
    const MSG message = Next();
    order.push_back(message.message);
    DispatchMessageA(&message);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_PAINT, WM_TIMER}));
}

struct KeyCase {
  const char *name;
  Event event;
  UINT message;
  uint32_t lParam;
};

Event Repeated(Event event) {
  event.repeat = true;
  return event;
}

Event Extended(Event event) {
  event.extended = true;
  return event;
}

const KeyCase keyCases[] = {
    {"Down", nulllayer::KeyDown('A'), WM_KEYDOWN, 1},
    {"Up", nulllayer::KeyUp('A'), WM_KEYUP, 1 | WasDownBit | ReleasedBit},
    {"Repeat", Repeated(nulllayer::KeyDown('A')), WM_KEYDOWN, 1 | WasDownBit},
    {"GreyArrow", Extended(nulllayer::KeyDown(VK_LEFT)), WM_KEYDOWN, 1 | 1u << 24},
    {"WithAlt", nulllayer::KeyDown('A', true), WM_SYSKEYDOWN, 1 | AltBit},
    {"UpWithAlt", nulllayer::KeyUp('A', true), WM_SYSKEYUP, 1 | AltBit | WasDownBit | ReleasedBit},
    {"F10", nulllayer::KeyDown(VK_F1 + 9), WM_SYSKEYDOWN, 1},
};

class CoreKeyTest : public CoreTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CoreKeyTest, AKeyEventIsOneKeyMessageMarkedAsWindowsMarksIt) {
  const KeyCase &c = GetParam();
  nulllayer::Queue(c.event);
  const MSG message = Next();
  EXPECT_EQ(message.hwnd, window_);
  EXPECT_EQ(message.message, c.message);
  EXPECT_EQ(message.wParam, c.event.virtualKey);
  EXPECT_EQ(static_cast<uint32_t>(message.lParam), c.lParam);
  EXPECT_EQ(message.time, static_cast<DWORD>(nulllayer::Time()));
  EXPECT_TRUE(TranslateMessage(&message));
}

INSTANTIATE_TEST_SUITE_P(Keys, CoreKeyTest, ::testing::ValuesIn(keyCases),
                         [](const ::testing::TestParamInfo<KeyCase> &test) {
                           return std::string(test.param.name);
                         });

TEST_F(CoreTest, WithNothingToWaitForTheLoopEndsWithOneAndSaysWhy) {
  ::testing::internal::CaptureStderr();
  MSG message;
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_NE(said.find("GetMessageA cannot wait for events"), std::string::npos) << said;
}

// ---- Timers ----

TEST_F(CoreTest, TheLoopSleepsUntilTheDeadlineAndAsksThePlatformNoMoreThanOnce) {
  ASSERT_EQ(SetTimer(window_, 7, 25, nullptr), 7u);
  const uint64_t set = nulllayer::Time();
  nulllayer::TakeWaits();
  const MSG message = Next();
  EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_EQ(message.time, static_cast<DWORD>(set + 25));
  EXPECT_EQ(nulllayer::TakeWaits(), (std::vector<int>{25})) << "it polled, or slept too short";
}

void CALLBACK NoCallback(HWND, UINT, UINT_PTR, DWORD) {}

// A stall of the program, how long the platform then took to say that no event waits, and when
// the tick after the late one comes, all from SetTimer.
struct StallCase {
  uint64_t stall;
  uint64_t slowAsk;
  uint64_t next;
};

void PrintTo(const StallCase &c, std::ostream *out) {
  *out << c.stall << " ms, then an ask of " << c.slowAsk << " ms";
}

class CoreTimerStallTest : public CoreTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(CoreTimerStallTest, GivesOneMessageHoweverLongTheStallAndTheNextAPeriodOnAtMost) {
  const StallCase &c = GetParam();
  ASSERT_EQ(SetTimer(window_, 7, 10, nullptr), 7u);
  const uint64_t set = nulllayer::Time();
  nulllayer::SetTime(set + c.stall);  // the program was busy this long
  nulllayer::SlowNextAsk(c.slowAsk);

  const MSG late = Next();
  ASSERT_EQ(late.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(late.time, static_cast<DWORD>(set + c.stall + c.slowAsk))
      << "it came only after a wait";
  // Piled-up periods would come at once, one after the other. The next deadline keeps to the
  // beat while it is still ahead of the late tick, else is a full period after it.
  const MSG next = Next();
  ASSERT_EQ(next.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(next.time, static_cast<DWORD>(set + c.next));
}

INSTANTIATE_TEST_SUITE_P(Stalls, CoreTimerStallTest,
                         ::testing::Values(StallCase{11, 0, 20}, StallCase{25, 0, 35},
                                           StallCase{500, 0, 510}, StallCase{60000, 0, 60010},
                                           StallCase{11, 12, 33}, StallCase{25, 12, 47}),
                         [](const ::testing::TestParamInfo<StallCase> &test) {
                           return std::to_string(test.param.stall) + "ms" +
                                  (test.param.slowAsk == 0
                                       ? ""
                                       : "ThenAnAskOf" + std::to_string(test.param.slowAsk) + "ms");
                         });

TEST_F(CoreTest, EachTimerCarriesItsIdAndAKilledTimerStops) {
  ASSERT_EQ(SetTimer(window_, 5, 10, nullptr), 5u);
  ASSERT_EQ(SetTimer(window_, 6, 30, nullptr), 6u);
  EXPECT_EQ(SetTimer(window_, 8, 5, nullptr), 8u) << "a short period is raised to 10 ms";
  std::vector<WPARAM> ids;
  for (int i = 0; i < 5; i++) ids.push_back(Next().wParam);
  EXPECT_EQ(ids, (std::vector<WPARAM>{5, 8, 5, 8, 5}));
  EXPECT_TRUE(KillTimer(window_, 5));
  EXPECT_TRUE(KillTimer(window_, 8));
  EXPECT_FALSE(KillTimer(window_, 5)) << "killed twice";
  EXPECT_EQ(Next().wParam, 6u);
  EXPECT_EQ(SetTimer(window_, 9, 10, NoCallback), 0u) << "a callback timer was taken";
}

TEST_F(CoreTest, TimersWaitWhileTheUserCannotSeeTheWindowAndGoOnAFullPeriodAfter) {
  ShowPainted();
  ASSERT_EQ(SetTimer(window_, 4, 10, nullptr), 4u);
  nulllayer::Queue(nulllayer::Of(Event::Hidden));
  nulllayer::SetTime(nulllayer::Time() + 5);
  // Hidden, a timer that falls due gives nothing: the loop waits for the next event alone.
  MSG message = {};
  nulllayer::TakeWaits();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0)) << "a message came while hidden";
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(nulllayer::TakeWaits(), (std::vector<int>{-1}));

  nulllayer::SetTime(nulllayer::Time() + 1000);
  const uint64_t back = nulllayer::Time();
  nulllayer::Queue(nulllayer::Of(Event::Shown));
  message = Next();
  EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(message.time, static_cast<DWORD>(back + 10)) << "the hidden periods were delivered";
}

TEST_F(CoreTest, AFailingSetTimerStartsNothingAndTheNextWorks) {
  WinLayerTestFailNextSetTimer();
  EXPECT_EQ(SetTimer(window_, 2, 10, nullptr), 0u);
  EXPECT_FALSE(KillTimer(window_, 2)) << "the failed timer was started";
  EXPECT_EQ(SetTimer(window_, 2, 10, nullptr), 2u);
}

// ---- Paints and presents ----

TEST_F(CoreTest, ShowingMakesAllInvalidAndUpdateWindowPaintsAtOnce) {
  UpdateWindow(window_);
  EXPECT_TRUE(seen.empty()) << "a hidden window was painted";
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  EXPECT_EQ(MessagesSeen(), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
  EXPECT_TRUE(SameRect(seen.back().paint, {0, 0, ClientWidth, ClientHeight}));
  EXPECT_EQ(WinLayerTestReadPixels(window_).At(ClientWidth - 1, ClientHeight - 1),
            WinLayerStockWhite)
      << "the class background was not painted";
  const std::vector<RECT> presents = nulllayer::TakePresents();
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_TRUE(SameRect(presents[0], {0, 0, ClientWidth, ClientHeight}));
  UpdateWindow(window_);
  EXPECT_EQ(seen.size(), 2u) << "a valid window was painted again";
}

TEST_F(CoreTest, ReleaseDcPresentsExactlyWhatWasDrawnAndAValidPaintDrawsNothing) {
  ShowPainted();
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  Rectangle(dc, 20, 30, 60, 70);
  ReleaseDC(window_, dc);
  std::vector<RECT> presents = nulllayer::TakePresents();
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_TRUE(SameRect(presents[0], {20, 30, 60, 70}));
  EXPECT_EQ(WinLayerTestReadPixels(window_).At(20, 30), WinLayerStockBlack);

  dc = GetDC(window_);
  ReleaseDC(window_, dc);
  EXPECT_TRUE(nulllayer::TakePresents().empty()) << "a context that drew nothing presented";

  PAINTSTRUCT paint;
  dc = BeginPaint(window_, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(SameRect(paint.rcPaint, {0, 0, 0, 0}));
  Rectangle(dc, 0, 0, ClientWidth, ClientHeight);
  EndPaint(window_, &paint);
  EXPECT_TRUE(nulllayer::TakePresents().empty()) << "a valid window's paint drew";
}

TEST_F(CoreTest, TheWindowsTextReachesThePlatformAsWrittenAndAMemoryContextsDoesNot) {
  ShowPainted();
  nulllayer::TakeTexts();
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  TextOutA(dc, 279, 41, "scorce : 7", 10);
  TextOutA(dc, 279, 61, "High  : 7xyz", 9);
  ReleaseDC(window_, dc);
  const std::vector<nulllayer::WrittenText> texts = nulllayer::TakeTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].x, 279);
  EXPECT_EQ(texts[0].y, 41);
  EXPECT_EQ(texts[0].text, "scorce : 7");
  EXPECT_EQ(texts[1].y, 61);
  EXPECT_EQ(texts[1].text, "High  : 7") << "more than the length given was read";

  std::vector<uint32_t> pixels(64 * 16);
  HDC offscreen = WinLayerCreateDC({pixels.data(), 64, 16, 64});
  ASSERT_NE(offscreen, nullptr);
  TextOutA(offscreen, 0, 0, "hidden", 6);
  WinLayerDeleteDC(offscreen);
  EXPECT_TRUE(nulllayer::TakeTexts().empty()) << "a memory context's text reached the window";
}

TEST_F(CoreTest, AnExposureRepaintsAllOfTheWindow) {
  ShowPainted();
  nulllayer::Queue(nulllayer::Of(Event::Expose));
  const MSG message = Next();
  EXPECT_EQ(message.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&message);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(SameRect(seen.back().paint, {0, 0, ClientWidth, ClientHeight}));
}

TEST_F(CoreTest, AResizeIsSentAsWmSizeAndRepaintsTheNewPixelsWhole) {
  ShowPainted();
  Event resize = nulllayer::Of(Event::Resize);
  resize.width = 300;
  resize.height = 120;
  nulllayer::Queue(resize);
  ASSERT_TRUE(SetTimer(window_, 1, 10, nullptr));
  for (MSG message = Next(); message.message != WM_TIMER; message = Next()) {
    DispatchMessageA(&message);
  }
  std::vector<UINT> messages = MessagesSeen();
  EXPECT_EQ(messages, (std::vector<UINT>{WM_SIZE, WM_ERASEBKGND, WM_PAINT}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].lParam, static_cast<LPARAM>(120 << 16 | 300));
  EXPECT_TRUE(SameRect(seen[2].paint, {0, 0, 300, 120}));
  const WinLayerTestPixels pixels = WinLayerTestReadPixels(window_);
  EXPECT_EQ(pixels.width, 300);
  EXPECT_EQ(pixels.At(299, 119), WinLayerStockWhite) << "the new pixels were not painted";
}

TEST_F(CoreTest, APaintValidatesTheWindowEvenWhenNoContextCanBeHad) {
  ShowPainted();
  std::vector<HDC> held;
  for (HDC dc = GetDC(window_); dc != nullptr; dc = GetDC(window_)) held.push_back(dc);
  ASSERT_FALSE(held.empty());
  nulllayer::Queue(nulllayer::Of(Event::Expose));
  SetTimer(window_, 7, 10, nullptr);
  std::vector<UINT> order;
  for (int i = 0; i < 2; i++) {
    const MSG message = Next();
    order.push_back(message.message);
    DispatchMessageA(&message);
  }
  for (HDC dc : held) ReleaseDC(window_, dc);
  EXPECT_EQ(order, (std::vector<UINT>{WM_PAINT, WM_TIMER})) << "the paint came back";
}

// ---- Closing ----

struct CloseCase {
  const char *name;
  std::vector<Event> events;
};

class CoreCloseTest : public CoreTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CoreCloseTest, DestroysTheWindowThroughTheDefaultHandlingAndEndsTheLoopWithZero) {
  ShowPainted();
  for (const Event &event : GetParam().events) nulllayer::Queue(event);
  MSG message;
  int dispatched = 0;
  while (GetMessageA(&message, nullptr, 0, 0) && dispatched++ < 10) DispatchMessageA(&message);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 0u);
  std::vector<UINT> ends;
  for (const Seen &entry : seen) {
    if (entry.message == WM_CLOSE || entry.message == WM_DESTROY) ends.push_back(entry.message);
  }
  EXPECT_EQ(ends, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  EXPECT_EQ(FindWindowA(TestClass, nullptr), nullptr);
  EXPECT_FALSE(nulllayer::OpenedWindow().open) << "the platform's window stayed open";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CoreCloseTest,
    ::testing::Values(
        CloseCase{"ByThePlatform", {nulllayer::Of(Event::Close)}},
        CloseCase{"AltF4", {nulllayer::KeyDown(VK_MENU, true), nulllayer::KeyDown(VK_F4, true)}}),
    [](const ::testing::TestParamInfo<CloseCase> &test) { return std::string(test.param.name); });

// ---- The message box ----

TEST_F(CoreTest, ABoxThatCannotBeShownGoesToStandardErrorAsOneLine) {
  ShowPainted();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(window_, "ddd", "eee", MB_OK), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "eee: ddd\n");
  const std::vector<nulllayer::ShownBox> boxes = nulllayer::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].ownerVisible);
}

TEST_F(CoreTest, ThePlatformsOwnBoxIsAnsweredWithNothingOnStandardError) {
  nulllayer::AnswerBoxesWith(Box::Answered);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(window_, "text", "caption", MB_OK), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const std::vector<nulllayer::ShownBox> boxes = nulllayer::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "caption");
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_FALSE(boxes[0].ownerVisible) << "the window was never shown";
}

TEST_F(CoreTest, ABoxInTheWindowRunsItsOwnLoopWithTicksUntilThePlatformClosesIt) {
  ShowPainted();
  nulllayer::AnswerBoxesWith(Box::InWindow);
  ASSERT_EQ(SetTimer(window_, 1, 10, nullptr), 1u);
  int ticks = 0;
  // The box's loop hands out the window's ticks. A box asked from a handler in that loop cannot
  // be put in the window too: it goes to standard error. At the third tick the user closes the
  // box.
  onMessage = [&](HWND window, UINT message) {
    if (message != WM_TIMER) return;
    if (++ticks == 1) MessageBoxA(window, "inner", "inner", MB_OK);
    if (ticks == 3) nulllayer::Queue(nulllayer::Of(Event::BoxClosed));
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(window_, "outer", "outer", MB_OK), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "inner: inner\n");
  EXPECT_EQ(ticks, 3);
  const std::vector<nulllayer::ShownBox> boxes = nulllayer::TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "outer");
  EXPECT_TRUE(boxes[0].inWindowPossible);
  EXPECT_FALSE(boxes[1].inWindowPossible) << "a second box in the window was offered";
  EXPECT_EQ(nulllayer::TakeHides(), 1);
}

TEST_F(CoreTest, AQuitInTheBoxsLoopEndsTheBoxAndStaysForTheProgramsLoop) {
  ShowPainted();
  nulllayer::AnswerBoxesWith(Box::InWindow);
  ASSERT_EQ(SetTimer(window_, 1, 10, nullptr), 1u);
  onMessage = [](HWND, UINT message) {
    if (message == WM_TIMER) PostQuitMessage(5);
  };
  EXPECT_EQ(MessageBoxA(window_, "text", "caption", MB_OK), IDOK);
  EXPECT_EQ(nulllayer::TakeHides(), 1);
  MSG message;
  EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
  EXPECT_EQ(message.wParam, 5u);
}

}  // namespace
