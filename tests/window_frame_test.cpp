// The game's window on real USER32 under whatever frame the system draws: the whole game area is
// in the client area and on the screen, and the window asks for 462 x 538 wherever that fits.
//
// CTest runs it in the Wine session of the whole run (96 DPI, Wine's own window metrics);
// window_frame_test.py runs it again at 192 DPI and with thick window metrics, and reads the line
// that it prints to tell that the setting took hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "draw/draw.h"
#include "end_run_check.h"
#include "game/game.h"
#include "message_pump.h"
#include "module_instance.h"
#include "pixel_canvas.h"
#include "shell/shell.h"

namespace {

// The outer size that the game asks for where the frame leaves the game area whole.
constexpr int FixedOuterWidth = 462;
constexpr int FixedOuterHeight = 538;
constexpr UINT SettleMs = 200;

class WindowFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = ProcessStartState;
    SeedRandom(1);
    RegisterMainClass(Instance());
    ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
    window_ = FindWindowA(MainClassName, MainWindowTitle);
    ASSERT_NE(window_, nullptr);
    // Still, so that the picture on the screen is the one that PaintAll draws now.
    KillTimer(window_, GameTimerId);
    SetForegroundWindow(window_);
    PumpMessages(window_, [](const MSG &) { return false; }, SettleMs);
  }

  void TearDown() override { DestroyIfOpen(window_, MainClassName); }

  HWND window_ = nullptr;
};

// Where a canvas read from the screen first differs from the expected one along one line of
// pixels, or "" when the whole line is the same.
std::string LineDifference(const PixelCanvas &shown, const PixelCanvas &expected, bool column,
                           int at) {
  const int length = column ? GameAreaHeight : GameAreaWidth;
  for (int i = 0; i < length; i++) {
    const int x = column ? at : i;
    const int y = column ? i : at;
    if (shown.At(x, y) != expected.At(x, y)) {
      char text[96];
      std::snprintf(text, sizeof text, "at (%d, %d) the screen shows %06x, not %06x", x, y,
                    shown.At(x, y), expected.At(x, y));
      return text;
    }
  }
  return "";
}

TEST_F(WindowFrameTest, TheWholeGameAreaIsInTheClientAreaAndOnTheScreen) {
  RECT client;
  ASSERT_TRUE(GetClientRect(window_, &client));
  EXPECT_GE(client.right, GameAreaWidth) << "the right of the board and panel is cut off";
  EXPECT_GE(client.bottom, GameAreaHeight) << "the bottom of the board and panel is cut off";

  // The screen itself, at the client area's place: what the player sees, frame and all.
  POINT origin = {0, 0};
  ASSERT_TRUE(ClientToScreen(window_, &origin));
  PixelCanvas shown(GameAreaWidth, GameAreaHeight);
  HDC screen = GetDC(nullptr);
  const BOOL copied =
      BitBlt(shown.dc(), 0, 0, GameAreaWidth, GameAreaHeight, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(copied) << "the screen could not be read back";
  PixelCanvas expected(GameAreaWidth, GameAreaHeight);
  PaintAll(expected.dc());

  // The frames' last column and row first, by name: they are what a thick frame hides.
  EXPECT_EQ(LineDifference(shown, expected, true, GameAreaWidth - 1), "")
      << "the frames' right edge (x = " << GameAreaWidth - 1 << ") is not seen";
  EXPECT_EQ(LineDifference(shown, expected, false, GameAreaHeight - 1), "")
      << "the frames' bottom edge (y = " << GameAreaHeight - 1 << ") is not seen";
  std::string difference;
  EXPECT_TRUE(shown.SameAs(expected, &difference))
      << "the screen (left) and a repaint (right) differ, " << difference;
}

TEST_F(WindowFrameTest, AsksForTheFixedSizeUnlessTheFrameWouldCutTheGameArea) {
  RECT frame = {0, 0, 0, 0};
  ASSERT_TRUE(AdjustWindowRectEx(&frame, GetWindowLongA(window_, GWL_STYLE), FALSE, 0));
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  RECT outer;
  RECT client;
  ASSERT_TRUE(GetWindowRect(window_, &outer));
  ASSERT_TRUE(GetClientRect(window_, &client));
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // For window_frame_test.py, which tells by the frame that its setting took hold.
  std::printf("frame %d x %d, outer %d x %d, client %ld x %ld\n", frameWidth, frameHeight, width,
              height, client.right, client.bottom);
  // Each way on its own: a frame as thick as Windows 10's grows both, a tall title bar alone
  // (192 DPI) only the height.
  EXPECT_EQ(width, std::max(FixedOuterWidth, GameAreaWidth + frameWidth));
  EXPECT_EQ(height, std::max(FixedOuterHeight, GameAreaHeight + frameHeight));
}

}  // namespace
