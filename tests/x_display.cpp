// The test X server: which display, real key events through xdotool, and Xlib for the rest.
#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sdllayer/desktop_scale.h"

// Picks the X server the tests talk to, then acts on a window there as an outside client.
// UseTestDisplay settles the environment first, because the connection behind X() is kept once
// opened, whatever DISPLAY says later. Key input goes through a child process run by Spawn, which
// RunProgram also offers to callers; the other window functions use Xlib on the shared connection.
// Those that change a window clear xFailed, send their requests, wait with XSync and then report
// the flag. ReadServerPixels builds on DescribeWindow, and FirstDifference compares the pixels
// with what a test expects.
extern char **environ;

namespace {

constexpr int XdotoolTimeoutMs = 5000;
constexpr int CoverSize = 100;

Display *connection = nullptr;
// Xlib reports request errors asynchronously, so this means something only when cleared before the
// requests and read after a round trip to the server.
bool xFailed = false;

int NoteXError(Display *, XErrorEvent *) {
  xFailed = true;
  return 0;
}

// The tests' own connection to the server, next to the one SDL has.
Display *X() {
  if (connection == nullptr) {
    connection = XOpenDisplay(nullptr);
    // The handler is process-wide, so an error on SDL's connection sets xFailed too. Xlib's
    // default handler would end the test process at the first bad window id.
    XSetErrorHandler(NoteXError);
  }
  return connection;
}

// Runs a program found through PATH, with stdin and stdout on /dev/null and stderr collected
// through a pipe. If the pipe or the spawn fails, started stays false and exitCode stays -1.
ChildRun Spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &unset,
               const std::vector<std::pair<std::string, std::string>> &set, int timeoutMs) {
  ChildRun run;
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; entry++) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    bool drop = false;
    for (const std::string &gone : unset) drop = drop || name == gone;
    // Names in set are dropped here as well, so the entry appended below replaces the inherited
    // one; a name in both lists ends up set.
    for (const auto &pair : set) drop = drop || name == pair.first;
    if (!drop) environment.push_back(variable);
  }
  for (const auto &pair : set) environment.push_back(pair.first + "=" + pair.second);
  std::vector<char *> envp;
  // envp points into the strings of environment, so that vector must not change until the spawn is
  // done. The same holds for argv and argumentCopies.
  for (std::string &variable : environment) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argumentCopies = arguments;
  std::vector<char *> argv;
  for (std::string &argument : argumentCopies) argv.push_back(&argument[0]);
  argv.push_back(nullptr);

  int errorPipe[2];
  // Close-on-exec keeps both pipe ends out of the child's program; the copy that dup2 makes at
  // descriptor 2 does not inherit the flag and stays open.
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or reading would never reach end of file once the child
  // has gone.
  close(errorPipe[1]);
  if (spawned != 0) {
    close(errorPipe[0]);
    return run;
  }
  run.started = true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool open = true;
  int status = 0;
  for (;;) {
    if (open) {
      pollfd readable = {errorPipe[0], POLLIN, 0};
      // The 10 ms wait also paces the loop. A hang-up wakes poll too; read then returns 0 and the
      // loop turns to plain sleeping until the child ends.
      if (poll(&readable, 1, 10) > 0) {
        char buffer[512];
        const ssize_t n = read(errorPipe[0], buffer, sizeof buffer);
        if (n > 0) {
          run.standardError.append(buffer, static_cast<size_t>(n));
        } else {
          open = false;
        }
      }
    } else {
      usleep(10000);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // A killed child still has to be reaped, and this wait can block because SIGKILL cannot be
      // caught.
      waitpid(pid, &status, 0);
      run.timedOut = true;
      break;
    }
  }
  // What the program wrote just before it ended.
  char buffer[512];
  ssize_t n;
  while (open && (n = read(errorPipe[0], buffer, sizeof buffer)) > 0) {
    run.standardError.append(buffer, static_cast<size_t>(n));
  }
  close(errorPipe[0]);
  // A child ended by a signal, its own or the timeout's, keeps exitCode at -1.
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace

std::string UseTestDisplay(TestServer server) {
  const char *dir = std::getenv("ZELTORIN_XVFB_DIR");
  const char *name = server == TestServer::Depth16 ? "/display16"
                     : server == TestServer::HiDpi ? "/display-hidpi"
                                                   : "/display";
  if (dir != nullptr) {
    const std::string file = std::string(dir) + name;
    std::ifstream in(file);
    std::string display;
    // A file that is missing or holds no word fails here alike.
    if (!(in >> display)) return "the test X server is not running (no " + file + ")";
    setenv("DISPLAY", display.c_str(), 1);
  } else if (server != TestServer::Plain) {
    // Adding 1 skips the leading slash, so "/display16" reads "display16" in the message.
    return std::string("no ") + (name + 1) +
           " test X server: run through ctest, whose fixture "
           "starts one";
  } else if (std::getenv("DISPLAY") == nullptr) {
    return "no X display: run through ctest (which starts Xvfb) or set DISPLAY";
  }
  // X11 for certain, whatever else the machine has: the tests drive it with X tools.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  // The window's scale comes from the server alone, as the test chose it.
  unsetenv("GDK_SCALE");
  // DISPLAY cannot be null here: it was either set above or found present.
  if (X() == nullptr) return std::string("cannot connect to ") + std::getenv("DISPLAY");
  if (server != TestServer::HiDpi && !TestServerXftDpi().empty()) {
    return std::string("the X server ") + std::getenv("DISPLAY") + " sets Xft.dpi " +
           TestServerXftDpi() +
           ", which would scale the window: run through ctest, whose Xvfb "
           "sets none";
  }
  return "";
}

std::string TestServerXftDpi() { return sdllayer::XftDpiOf(nullptr); }

// One xdotool call chains the focus and the keys, so typing starts only after windowfocus --sync
// has finished. "Left alt+Right" becomes two arguments. A timeout or a failed start leaves
// exitCode at -1 and so returns false.
bool TypeKeys(unsigned long window, const std::string &keys, const char *command) {
  std::vector<std::string> arguments = {"xdotool", "windowfocus", "--sync", std::to_string(window),
                                        command};
  std::istringstream words(keys);
  std::string key;
  while (words >> key) arguments.push_back(key);
  const ChildRun run = Spawn(arguments, {}, {}, XdotoolTimeoutMs);
  return run.exitCode == 0;
}

bool RequestClose(unsigned long window) {
  Display *d = X();
  if (d == nullptr) return false;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  xFailed = false;
  // With an empty event mask the server delivers the event to the client that created the window.
  // Success means that the server accepted the request, not that the window has closed.
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
  return !xFailed;
}

bool ResizeWindow(unsigned long window, int width, int height) {
  Display *d = X();
  if (d == nullptr) return false;
  xFailed = false;
  XMoveResizeWindow(d, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
  return !xFailed;
}

bool CoverAndUncover(unsigned long window) {
  Display *d = X();
  if (d == nullptr) return false;
  xFailed = false;
  int x = 0;
  int y = 0;
  Window child;
  // The cover is a child of the root window, so this window's origin is needed in root
  // coordinates.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XSetWindowAttributes attributes;
  // Override-redirect keeps a window manager from placing or framing the cover, which must land
  // exactly on the window's corner.
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
  Window cover =
      XCreateWindow(d, DefaultRootWindow(d), x, y, CoverSize, CoverSize, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, cover);
  XSync(d, False);
  XDestroyWindow(d, cover);
  XSync(d, False);
  return !xFailed;
}

XWindowFacts DescribeWindow(unsigned long window) {
  XWindowFacts facts;
  Display *d = X();
  if (d == nullptr || window == 0) return facts;
  xFailed = false;
  XWindowAttributes attributes;
  // For a window that is gone, the call returns 0 and facts keeps its defaults, with exists false.
  if (XGetWindowAttributes(d, window, &attributes) == 0 || xFailed) return facts;
  facts.exists = true;
  // IsViewable needs the ancestors mapped too, so a mapped window inside an unmapped parent counts
  // as not mapped.
  facts.mapped = attributes.map_state == IsViewable;
  facts.width = attributes.width;
  facts.height = attributes.height;
  char *name = nullptr;
  if (XFetchName(d, window, &name) != 0 && name != nullptr) {
    facts.title = name;
    XFree(name);
  }
  XClassHint hint;
  if (XGetClassHint(d, window, &hint) != 0) {
    facts.instanceName = hint.res_name != nullptr ? hint.res_name : "";
    facts.className = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return facts;
}

namespace {

// Widens one colour channel of a pixel to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  // Without this, an empty mask would keep the loop below from ending.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) shift++;
  const unsigned long maximum = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  // Adding half the maximum rounds to nearest. With mask 0xf800 the shift is 11 and the maximum
  // 31, so value 16 gives (4080 + 15) / 31 = 132, and 31 gives 255. An 8-bit channel comes out
  // unchanged.
  return static_cast<uint32_t>((value * 255 + maximum / 2) / maximum);
}

}  // namespace

// Returns an empty result, width and height 0, when the window is missing, is not viewable or
// cannot be read; XGetImage fails for a window partly off the screen.
ServerPixels ReadServerPixels(unsigned long window) {
  ServerPixels result;
  const XWindowFacts facts = DescribeWindow(window);
  if (!facts.exists || !facts.mapped) return result;
  Display *d = X();
  XImage *image = XGetImage(d, window, 0, 0, static_cast<unsigned>(facts.width),
                            static_cast<unsigned>(facts.height), AllPlanes, ZPixmap);
  if (image == nullptr) return result;
  result.width = facts.width;
  result.height = facts.height;
  result.pixels.reserve(static_cast<size_t>(facts.width) * static_cast<size_t>(facts.height));
  for (int y = 0; y < facts.height; y++) {
    for (int x = 0; x < facts.width; x++) {
      const unsigned long pixel = XGetPixel(image, x, y);
      result.pixels.push_back(Channel(pixel, image->red_mask) << 16 |
                              Channel(pixel, image->green_mask) << 8 |
                              Channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return result;
}

ChildRun RunProgram(const std::string &program, const std::vector<std::string> &unset,
                    const std::vector<std::pair<std::string, std::string>> &set, int timeoutMs) {
  return Spawn({program}, unset, set, timeoutMs);
}

// Scans row by row from the top left and compares blue, green and red separately; a difference
// equal to tolerance still passes. With tolerance 8, 0x84 against 0x8c matches and 0x84 against
// 0x8d does not. An empty image also gives "", so callers need to check its size themselves.
std::string FirstDifference(const ServerPixels &shown,
                            const std::function<uint32_t(int, int)> &want, int tolerance) {
  for (int y = 0; y < shown.height; y++) {
    for (int x = 0; x < shown.width; x++) {
      const uint32_t wanted = want(x, y);
      const uint32_t got = shown.At(x, y);
      for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((wanted >> shift) & 0xff);
        const int b = static_cast<int>((got >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) {
          char text[80];
          std::snprintf(text, sizeof text, "(%d, %d) shows %06x, not %06x", x, y, got, wanted);
          return text;
        }
      }
    }
  }
  return "";
}
