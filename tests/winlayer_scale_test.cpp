// The Linux window on a HiDPI X desktop: how the scale is found, the k x k copy of game pixels,
// and the game's window at 2x on a desktop at 200 % (the fixture's Xvfb of 2048 x 1536 with
// Xft.dpi 192), which must look and behave as at 1x with every pixel doubled.
#include <gtest/gtest.h>
#include <sdllayer_test.h>
#include <windows.h>
#include <winlayer_test.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "draw/draw.h"
#include "game/game.h"
#include "message_pump.h"
#include "module_instance.h"
#include "recording_window.h"
#include "shell/shell.h"
#include "winlayer/scale.h"
#include "x_display.h"

namespace {

using winlayer::MaxScale;

// ---- Finding the scale ----

struct TextCase {
  const char *value;
  // 0 means that the text gives no scale at all, which is different from 1: a refused GDK_SCALE
  // leaves the choice to Xft.dpi.
  int scale;
};

void PrintTo(const TextCase &c, std::ostream *out) {
  *out << (c.value != nullptr ? "\"" + std::string(c.value) + "\"" : "unset");
}

// The whole text must be digits, so a sign, a space, a fraction or a trailing letter gives 0. A
// number above the limit gives MaxScale, and the twenty-digit case is beyond 64 bits, so a parser
// that wraps round on overflow would fail here.
TEST(ScaleChoice, GdkScaleCountsOnlyAsAWholeNumberOfAtLeastOne) {
  const TextCase cases[] = {
      {"1", 1},
      {"2", 2},
      {"3", 3},
      {"02", 2},
      {nullptr, 0},
      {"", 0},
      {"0", 0},
      {"x", 0},
      {"2x", 0},
      {" 2", 0},
      {"-2", 0},
      {"1.5", 0},
      {"+2", 0},
      {"00", 0},
      {"16", 16},
      {"17", MaxScale},
      {"99999999999999999999", MaxScale},
  };
  for (const TextCase &c : cases) {
    EXPECT_EQ(winlayer::ScaleFromGdkScale(c.value), c.scale) << ::testing::PrintToString(c);
  }
}

// 144 / 96 is 1.5 and gives 2, while 143.9 / 96 is just under 1.5 and gives 1. Small positive
// values still give 1, although 1 / 96 would round to 0. Text after the number is refused except
// for a space, and nan and inf, which C's number parsing accepts, count as no scale.
TEST(ScaleChoice, XftDpiGivesDpiOver96RoundedHalfUp) {
  const TextCase cases[] = {
      {"96", 1},    {"192", 2}, {"144", 2},   {"143.9", 1},      {"143", 1}, {"240", 3},
      {"239.9", 2}, {"288", 3}, {"120", 1},   {"72", 1},         {"1", 1},   {"192.0", 2},
      {"192 ", 2},  {"0", 0},   {"-192", 0},  {"", 0},           {"abc", 0}, {"192dpi", 0},
      {"nan", 0},   {"inf", 0}, {nullptr, 0}, {"1e9", MaxScale},
  };
  for (const TextCase &c : cases) {
    EXPECT_EQ(winlayer::ScaleFromXftDpi(c.value), c.scale) << ::testing::PrintToString(c);
  }
}

// Both sides must fit, the limit included: 3 x 462 is 1386 and 3 x 538 is 1614, so an area of 1386
// x 1614 keeps 3 and one pixel less either way gives 2. Where not even 1x fits, as on 300 x 200 or
// an empty area, the answer is still 1.
TEST(ScaleChoice, IsLoweredUntilTheWindowFitsTheUsableAreaAndNeverBelowOne) {
  // The game's window with the frame that the layer allows for: 462 x 538.
  struct FitCase {
    int asked;
    int areaWidth;
    int areaHeight;
    int scale;
  };
  const FitCase cases[] = {
      {2, 2048, 1536, 2},
      {2, 1024, 768, 1},
      {3, 2048, 1536, 2},
      {3, 1386, 1614, 3},
      {3, 1385, 1614, 2},
      {3, 1386, 1613, 2},
      {2, 924, 1076, 2},
      {2, 923, 1076, 1},
      {1, 4096, 4096, 1},
      {0, 4096, 4096, 1},
      {2, 0, 0, 1},
      {2, 300, 200, 1},
      {MaxScale + 5, 100000, 100000, MaxScale},
  };
  for (const FitCase &c : cases) {
    EXPECT_EQ(winlayer::FitScale(c.asked, 462, 538, c.areaWidth, c.areaHeight), c.scale)
        << c.asked << "x asked on " << c.areaWidth << " x " << c.areaHeight;
  }
}

// ---- Showing game pixels k x k ----

struct BoxCase {
  int k;
  RECT box;
  int targetWidth;  // less than k times the source where a resize left part of a game pixel
  int targetHeight;
};

void PrintTo(const BoxCase &c, std::ostream *out) {
  *out << c.k << "x, box " << c.box.left << "," << c.box.top << " to " << c.box.right << ","
       << c.box.bottom << " into " << c.targetWidth << " x " << c.targetHeight;
}

class ScaleBoxTest : public ::testing::TestWithParam<BoxCase> {};

// Every target pixel in the scaled box is its game pixel; every other one is untouched.
TEST_P(ScaleBoxTest, WritesEachGamePixelOfTheBoxAsKByKAndNothingElse) {
  const BoxCase &c = GetParam();
  constexpr int SourceWidth = 7;
  constexpr int SourceHeight = 5;
  // Two pixels wider than the picture, so code that steps rows by the width instead of the stride
  // reads wrong pixels.
  constexpr int SourceStride = 9;
  std::vector<uint32_t> source(SourceStride * SourceHeight);
  // Each entry, the padding included, gets a value of its own; the largest, 45 times 0x010203, is
  // 0x2d5a87, so none can be mistaken for Untouched.
  for (size_t i = 0; i < source.size(); i++) source[i] = 0x010203u * static_cast<uint32_t>(i + 1);
  const WinLayerFramebuffer from = {source.data(), SourceWidth, SourceHeight, SourceStride};
  constexpr uint32_t Untouched = 0xdeadbeef;
  const int stride = c.targetWidth + 3;
  const auto at = [](int x, int y, int rowPixels) {
    return static_cast<size_t>(y) * static_cast<size_t>(rowPixels) + static_cast<size_t>(x);
  };
  std::vector<uint32_t> target(at(0, c.targetHeight, stride), Untouched);

  winlayer::ScaleBox(from, c.box, c.k, target.data(), stride, c.targetWidth, c.targetHeight);

  // ScaledBox is checked by two of its edges and then serves as the expected area below. For the
  // box 5,3 to 7,5 at 2x into 13 x 9, left is 10 and bottom is min(10, 9) = 9.
  const RECT scaled = winlayer::ScaledBox(c.box, c.k, c.targetWidth, c.targetHeight);
  EXPECT_EQ(scaled.left, std::min<LONG>(c.box.left * c.k, c.targetWidth));
  EXPECT_EQ(scaled.bottom, std::min<LONG>(c.box.bottom * c.k, c.targetHeight));
  int wrong = 0;
  for (int y = 0; y < c.targetHeight; y++) {
    for (int x = 0; x < stride; x++) {
      const bool inside =
          x >= scaled.left && x < scaled.right && y >= scaled.top && y < scaled.bottom;
      const uint32_t want = inside ? source[at(x / c.k, y / c.k, SourceStride)] : Untouched;
      const uint32_t got = target[at(x, y, stride)];
      if (got != want && wrong++ < 5) {
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << got << ", not " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Whole pictures, inner boxes and a single pixel, then targets cut short: 27 x 19 at 4x is one
// short of 28 x 20, so of the last game pixel's 4 x 4 block just 3 x 3 remain. At 1x the work is a
// plain copy.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ScaleBoxTest,
    ::testing::Values(BoxCase{2, {0, 0, 7, 5}, 14, 10}, BoxCase{2, {1, 1, 4, 3}, 14, 10},
                      BoxCase{2, {3, 2, 4, 3}, 14, 10}, BoxCase{2, {5, 3, 7, 5}, 13, 9},
                      BoxCase{3, {0, 0, 7, 5}, 21, 15}, BoxCase{3, {2, 1, 7, 5}, 19, 14},
                      BoxCase{1, {1, 1, 6, 4}, 7, 5}, BoxCase{4, {6, 4, 7, 5}, 27, 19}));

// ---- The window on a desktop at 200 % ----

constexpr char TestClass[] = "winlayer_scale_test";
constexpr char TestTitle[] = "winlayer scale test";
// The frame takes 10 of the width and 36 of the height. At 2x the whole needs 924 x 1076, which
// fits 2048 x 1536; 3x needs a height of 1614 and does not.
constexpr int OuterWidth = 462;
constexpr int OuterHeight = 538;
constexpr int ClientWidth = 452;
constexpr int ClientHeight = 502;

// A picture with single-pixel detail: a one-pixel ring, a 3 x 3 box at odd places, and text.
void DrawDetail(HDC dc, int width, int height) {
  HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  Rectangle(dc, 0, 0, width, height);
  // Covers columns 11 to 13 and rows 13 to 15: a black border round one grey pixel at (12, 14).
  // Doubling that is off by one pixel would show here.
  Rectangle(dc, 11, 13, 14, 16);
  TextOutA(dc, 101, 33, "scorce : 1", 10);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
}

void RegisterTestClass() {
  onPaint = [](HDC dc, const RECT &invalid) { DrawDetail(dc, invalid.right, invalid.bottom); };
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = TestClass;
  RegisterClassExA(&windowClass);
}

// Where shown (what the X server shows) differs from game pixels doubled k times each way: ""
// when it does not.
std::string ScaledDifference(const ServerPixels &shown, int k,
                             const std::function<uint32_t(int, int)> &game, int gameWidth,
                             int gameHeight) {
  // A resize may cut the last game pixel, so the shown width has to lie above (gameWidth - 1) * k
  // and at most at gameWidth * k: 701 or 702 for 351 game pixels at 2x. The check also keeps x / k
  // and y / k below the game's size in the comparison that follows.
  if (shown.width > gameWidth * k || shown.height > gameHeight * k ||
      shown.width <= (gameWidth - 1) * k || shown.height <= (gameHeight - 1) * k) {
    return "the window is " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
           " for " + std::to_string(gameWidth) + " x " + std::to_string(gameHeight) +
           " game pixels at " + std::to_string(k) + "x";
  }
  return FirstDifference(shown, [&](int x, int y) { return game(x / k, y / k); });
}

// One window of the test class on the test server, at the scale that GDK_SCALE (null: unset)
// and the server's resources give.
class ScaledWindow {
 public:
  // GoogleTest's ASSERT cannot be used in a constructor, so failure shows as xid 0, and the tests
  // check that before they go on. GDK_SCALE is set just for the time of the creation, so one
  // window's scale does not reach the next.
  explicit ScaledWindow(const char *gdkScale) {
    if (gdkScale != nullptr) setenv("GDK_SCALE", gdkScale, 1);
    RegisterTestClass();
    window = CreateWindowExA(0, TestClass, TestTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                             OuterWidth, OuterHeight, nullptr, nullptr, nullptr, nullptr);
    unsetenv("GDK_SCALE");
    xid = WinLayerTestX11Window(window);
  }
  // Closing here lets a test open its next window once the scope ends, since the layer runs one
  // window at a time. If the test closed the window itself, nothing is left to destroy.
  ~ScaledWindow() { DestroyIfOpen(window, TestClass); }
  Pumped Pump(const std::function<bool(const MSG &)> &done, UINT limitMs = WatchdogMs) {
    return PumpMessages(window, done, limitMs);
  }
  void ShowSettled() { ::ShowSettled(window); }
  HWND window = nullptr;
  unsigned long xid = 0;
};

class HiDpiWindowTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. The dpi is checked because a GDK_SCALE
  // of 1 can only be shown to win when the resources ask for 192 / 96 = 2. seen is shared within
  // the process and has to start empty.
  void SetUp() override {
    ASSERT_EQ(UseTestDisplay(TestServer::HiDpi), "");
    ASSERT_EQ(TestServerXftDpi(), "192");
    seen.clear();
  }
};

TEST_F(HiDpiWindowTest, ShowsThePictureAtOneTimesWithEveryPixelDoubled) {
  // Both pictures are declared outside the inner scope because the 1x window must be closed before
  // the 2x one opens; the copies outlive it.
  ServerPixels single;
  WinLayerTestPixels game;
  {
    // GDK_SCALE wins over Xft.dpi: 1x on the same desktop.
    ScaledWindow one("1");
    ASSERT_NE(one.xid, 0u);
    one.ShowSettled();
    single = ReadServerPixels(one.xid);
    game = WinLayerTestReadPixels(one.window);
    ASSERT_EQ(single.width, ClientWidth);
    ASSERT_EQ(single.height, ClientHeight);
  }
  seen.clear();
  ScaledWindow two("2");
  ASSERT_NE(two.xid, 0u);
  two.ShowSettled();
  const XWindowFacts facts = DescribeWindow(two.xid);
  EXPECT_EQ(facts.width, 2 * ClientWidth);
  EXPECT_EQ(facts.height, 2 * ClientHeight);
  // The game sees what it sees at 1x: its pixels, its paint rectangles.
  const WinLayerTestPixels drawn = WinLayerTestReadPixels(two.window);
  ASSERT_EQ(drawn.width, ClientWidth);
  ASSERT_EQ(drawn.height, ClientHeight);
  EXPECT_TRUE(drawn.pixels == game.pixels) << "the game's own pixels differ from 1x";
  ASSERT_FALSE(seen.empty());
  for (const Seen &entry : seen) {
    if (entry.message == WM_PAINT) {
      EXPECT_EQ(entry.paint.right, ClientWidth);
    }
    EXPECT_NE(entry.message, WM_SIZE) << "a size message at creation";
  }
  const ServerPixels doubled = ReadServerPixels(two.xid);
  EXPECT_EQ(
      ScaledDifference(
          doubled, 2, [&](int x, int y) { return single.At(x, y); }, ClientWidth, ClientHeight),
      "");

  // A context's damage is presented doubled too.
  HDC dc = GetDC(two.window);
  ASSERT_NE(dc, nullptr);
  // The ring's corner at (21, 31) becomes the block from (42, 62) to (43, 63) on the screen.
  // ReleaseDC is what brings it there, with no paint message in between.
  Rectangle(dc, 21, 31, 60, 71);
  ReleaseDC(two.window, dc);
  const WinLayerTestPixels after = WinLayerTestReadPixels(two.window);
  EXPECT_EQ(after.At(21, 31), Black);
  EXPECT_EQ(ScaledDifference(
                ReadServerPixels(two.xid), 2, [&](int x, int y) { return after.At(x, y); },
                ClientWidth, ClientHeight),
            "");
}

TEST_F(HiDpiWindowTest, KeysAndClosingGiveTheMessagesOfOneTimes) {
  // Each key message as (message, wParam, lParam), at 1x and at 2x.
  using Key = std::tuple<UINT, WPARAM, LPARAM>;
  std::vector<std::vector<Key>> keysAt;
  for (const char *scale : {"1", "2"}) {
    seen.clear();
    ScaledWindow shown(scale);
    ASSERT_NE(shown.xid, 0u);
    shown.ShowSettled();
    seen.clear();
    // The ten key messages counted at the end: two each for Left, Down and Escape, and four for
    // alt+Right, where Alt itself goes down and up too.
    ASSERT_TRUE(TypeKeys(shown.xid, "Left alt+Right Down Escape"));
    Pumped pumped =
        shown.Pump([](const MSG &m) { return m.message == WM_KEYUP && m.wParam == VK_ESCAPE; });
    ASSERT_TRUE(pumped.done) << "at " << scale << "x: the keys did not all come";
    std::vector<Key> keys;
    for (const Seen &entry : seen) {
      if (entry.message >= WM_KEYDOWN && entry.message <= WM_SYSKEYUP) {
        keys.emplace_back(entry.message, entry.wParam, entry.lParam);
      }
    }
    keysAt.push_back(keys);

    seen.clear();
    ASSERT_TRUE(RequestClose(shown.xid));
    // The condition is never met, so the pump ends by WM_QUIT or by its time limit; pumped.quit
    // tells which.
    pumped = shown.Pump([](const MSG &) { return false; });
    ASSERT_TRUE(pumped.quit) << "at " << scale << "x: closing did not end the loop";
    EXPECT_EQ(pumped.exitCode, 0u);
    std::vector<UINT> ends;
    for (const Seen &entry : seen) {
      if (entry.message == WM_CLOSE || entry.message == WM_DESTROY) ends.push_back(entry.message);
    }
    EXPECT_EQ(ends, (std::vector<UINT>{WM_CLOSE, WM_DESTROY})) << "at " << scale << "x";
  }
  ASSERT_EQ(keysAt.size(), 2u);
  EXPECT_EQ(keysAt[0].size(), 10u);
  EXPECT_TRUE(keysAt[0] == keysAt[1]) << "the key messages at 2x differ from 1x";
}

struct ResizeCase {
  int width;  // screen pixels, as the user drags the frame
  int height;
};

void PrintTo(const ResizeCase &size, std::ostream *out) {
  *out << size.width << " x " << size.height;
}

class HiDpiResizeTest : public HiDpiWindowTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(HiDpiResizeTest, ReachesTheGameDividedByTheScaleRoundedUp) {
  const ResizeCase &size = GetParam();
  ScaledWindow two("2");
  ASSERT_NE(two.xid, 0u);
  two.ShowSettled();
  seen.clear();
  ASSERT_TRUE(ResizeWindow(two.xid, size.width, size.height));
  bool resized = false;
  // WM_SIZE goes straight to the window procedure and not through the message queue, so it is
  // looked for in seen. A paint counts only once the size has come; an earlier one still has the
  // old rectangle.
  Pumped pumped = two.Pump([&](const MSG &m) {
    for (const Seen &entry : seen) resized = resized || entry.message == WM_SIZE;
    return resized && m.message == WM_PAINT;
  });
  ASSERT_TRUE(pumped.done) << "no paint after the resize";
  // Adding 1 before halving rounds up: 701 screen pixels give 351 game pixels, the last of which
  // shows one column instead of two.
  const int gameWidth = (size.width + 1) / 2;
  const int gameHeight = (size.height + 1) / 2;
  const Seen *sizeMessage = nullptr;
  for (const Seen &entry : seen) {
    if (entry.message == WM_SIZE) sizeMessage = &entry;
  }
  ASSERT_NE(sizeMessage, nullptr);
  // lParam holds the height in the high 16 bits and the width in the low 16; at 701 x 600 that is
  // 300 and 351.
  EXPECT_EQ(sizeMessage->lParam, static_cast<LPARAM>(gameHeight) << 16 | gameWidth);
  EXPECT_EQ(seen.back().paint.right, gameWidth);
  EXPECT_EQ(seen.back().paint.bottom, gameHeight);
  const WinLayerTestPixels drawn = WinLayerTestReadPixels(two.window);
  ASSERT_EQ(drawn.width, gameWidth);
  ASSERT_EQ(drawn.height, gameHeight);
  const ServerPixels shown = ReadServerPixels(two.xid);
  ASSERT_EQ(shown.width, size.width);
  ASSERT_EQ(shown.height, size.height);
  EXPECT_EQ(ScaledDifference(
                shown, 2, [&](int x, int y) { return drawn.At(x, y); }, gameWidth, gameHeight),
            "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, HiDpiResizeTest,
                         ::testing::Values(ResizeCase{1200, 1100}, ResizeCase{701, 600},
                                           ResizeCase{300, 201}),
                         [](const ::testing::TestParamInfo<ResizeCase> &test) {
                           return std::to_string(test.param.width) + "x" +
                                  std::to_string(test.param.height);
                         });

// The game itself, seeded as at start: its first picture at 2x is its picture at 1x doubled.
TEST_F(HiDpiWindowTest, GameShowsItsOneTimesPictureDoubled) {
  std::vector<ServerPixels> pictures;
  for (const char *scale : {"1", "2"}) {
    // State and random seed are reset for each round, as the first window's run would otherwise
    // leave the second with a different game.
    game = ProcessStartState;
    SeedRandom(1);
    RegisterMainClass(Instance());
    setenv("GDK_SCALE", scale, 1);
    ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
    unsetenv("GDK_SCALE");
    HWND window = FindWindowA(MainClassName, MainWindowTitle);
    ASSERT_NE(window, nullptr);
    // The game's timer is stopped before this test pumps messages, so no tick can change the
    // picture between start and reading.
    KillTimer(window, GameTimerId);
    PumpMessages(window, [](const MSG &) { return false; }, 100);
    pictures.push_back(ReadServerPixels(WinLayerTestX11Window(window)));
    DestroyIfOpen(window, MainClassName);
  }
  ASSERT_EQ(pictures[0].width, ClientWidth);
  ASSERT_EQ(pictures[1].width, 2 * ClientWidth);
  ASSERT_EQ(pictures[1].height, 2 * ClientHeight);
  EXPECT_EQ(ScaledDifference(
                pictures[1], 2, [&](int x, int y) { return pictures[0].At(x, y); }, ClientWidth,
                ClientHeight),
            "");
}

// ---- The scale that each desktop gives ----

struct DesktopCase {
  const char *name;
  TestServer server;
  const char *gdkScale;  // null: unset
  int scale;
};

void PrintTo(const DesktopCase &c, std::ostream *out) { *out << c.name; }

class DesktopScaleTest : public ::testing::TestWithParam<DesktopCase> {};

// Each in a process of its own: SDL talks to one X server for the life of a process.
TEST_P(DesktopScaleTest, OpensTheWindowAtTheScaleTheDesktopAsksFor) {
  const DesktopCase &c = GetParam();
  if (std::getenv("ZELTORIN_XVFB_DIR") == nullptr) GTEST_SKIP() << "needs ctest's Xvfb servers";
  // This style starts the test program anew for the child instead of running on in a fork, so the
  // child has no SDL state from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed assertion in the child would not reach the parent's report, so each step that can go
  // wrong has an exit code of its own, 2 to 5. std::exit runs no destructors for locals; the
  // window goes with the process.
  EXPECT_EXIT(
      {
        const std::string problem = UseTestDisplay(c.server);
        if (!problem.empty()) {
          std::fprintf(stderr, "%s\n", problem.c_str());
          std::exit(2);
        }
        ScaledWindow window(c.gdkScale);
        if (window.xid == 0) std::exit(3);
        window.ShowSettled();
        const XWindowFacts facts = DescribeWindow(window.xid);
        const WinLayerTestPixels drawn = WinLayerTestReadPixels(window.window);
        if (facts.width != ClientWidth * c.scale || facts.height != ClientHeight * c.scale ||
            drawn.width != ClientWidth || drawn.height != ClientHeight) {
          std::fprintf(stderr, "the window is %d x %d, the game's %d x %d\n", facts.width,
                       facts.height, drawn.width, drawn.height);
          std::exit(4);
        }
        // A 16-bit screen's colours are 5 and 6 bits a channel: off by what the lost bits held.
        const int tolerance = c.server == TestServer::Depth16 ? 8 : 0;
        const std::string off = FirstDifference(
            ReadServerPixels(window.xid),
            [&](int x, int y) { return drawn.At(x / c.scale, y / c.scale); }, tolerance);
        if (!off.empty()) {
          std::fprintf(stderr, "%s\n", off.c_str());
          std::exit(5);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// On the HiDpi server a refused GDK_SCALE falls back to Xft.dpi and gives 2; on the Plain one,
// without that resource, it gives 1. A scale of 3 needs 1614 rows of 1536, so it is lowered to 2.
INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopScaleTest,
    ::testing::Values(DesktopCase{"XftDpi192", TestServer::HiDpi, nullptr, 2},
                      DesktopCase{"XftDpi192AndGdkScale2", TestServer::HiDpi, "2", 2},
                      DesktopCase{"GdkScale1WinsOverXftDpi", TestServer::HiDpi, "1", 1},
                      DesktopCase{"GdkScale0IsIgnored", TestServer::HiDpi, "0", 2},
                      DesktopCase{"GdkScaleXIsIgnored", TestServer::HiDpi, "x", 2},
                      DesktopCase{"GdkScale3IsLoweredToFit", TestServer::HiDpi, "3", 2},
                      DesktopCase{"NoResourcesNoScale", TestServer::Plain, nullptr, 1},
                      DesktopCase{"ScreenTooSmallFor2x", TestServer::Plain, "2", 1},
                      DesktopCase{"GdkScale0IsIgnoredWithoutXftDpi", TestServer::Plain, "0", 1},
                      DesktopCase{"GdkScaleXIsIgnoredWithoutXftDpi", TestServer::Plain, "x", 1},
                      DesktopCase{"SixteenBitScreenAt2x", TestServer::Depth16, "2", 2}),
    [](const ::testing::TestParamInfo<DesktopCase> &test) { return std::string(test.param.name); });

}  // namespace
