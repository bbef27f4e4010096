// The X server that the window tests run on, and what they do there as a user or a window
// manager would: real key events, closing, resizing, covering, and reading back what it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The fixture's servers: 24-bit of 1024 x 768; 16-bit of 2048 x 1536; and a desktop at 200 %,
// 24-bit of 2048 x 1536 with Xft.dpi 192 merged by xrdb. Only the last sets any X resource.
enum class TestServer { Plain, Depth16, HiDpi };

// Points DISPLAY (and SDL) at the test X server: the fixture's Xvfb when ctest runs the test
// (ZELTORIN_XVFB_DIR), else the DISPLAY the tester set (plain only, and only one that sets no
// Xft.dpi). GDK_SCALE is cleared, so that the window has the scale of the server's resources.
// Returns "" when there is a display, else why there is none.
std::string UseTestDisplay(TestServer server = TestServer::Plain);
// The Xft.dpi resource of the test X server, "" for none.
std::string TestServerXftDpi();

// Focuses the window and types keys through XTest, as a keyboard would: xdotool key names,
// separated by spaces ("Left alt+Right KP_Down"). xdotool's "keydown"/"keyup" hold a key.
bool TypeKeys(unsigned long window, const std::string &keys, const char *command = "key");

// Asks the window to close with WM_DELETE_WINDOW, as a window manager's close button does.
bool RequestClose(unsigned long window);
// Resizes the window's client area, as a window manager would, and waits until the server did.
// It moves to the screen's top-left too: only a window wholly on the screen can be read back.
bool ResizeWindow(unsigned long window, int width, int height);
// Maps a window over the top-left of this one, then takes it away: this one gets an exposure.
bool CoverAndUncover(unsigned long window);

struct XWindowFacts {
  bool exists = false;
  bool mapped = false;
  int width = 0;
  int height = 0;
  std::string title;
  std::string instanceName;  // WM_CLASS, first part
  std::string className;     // WM_CLASS, second part
};
XWindowFacts DescribeWindow(unsigned long window);

// What the X server shows of the window, 0x00RRGGBB (a 16-bit server's colours widened).
struct ServerPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};
ServerPixels ReadServerPixels(unsigned long window);
// The first pixel where shown differs from want(x, y) by more than tolerance in a channel, as
// "(x, y) shows rrggbb, not rrggbb"; "" when none does.
std::string FirstDifference(const ServerPixels &shown,
                            const std::function<uint32_t(int, int)> &want, int tolerance = 0);

// A program run to its end, with a bounded wait.
struct ChildRun {
  bool started = false;
  bool timedOut = false;  // killed after the time limit
  int exitCode = -1;      // -1 when it did not exit by itself
  std::string standardError;
};
// Runs program with the environment less the variables named in unset; kills it after timeoutMs.
ChildRun RunProgram(const std::string &program, const std::vector<std::string> &unset,
                    const std::vector<std::pair<std::string, std::string>> &set, int timeoutMs);
