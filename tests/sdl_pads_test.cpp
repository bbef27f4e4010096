// Game pads on the Linux layer: SDL's virtual game controllers, read by the layer as real ones,
// and what the game's real window gets from them under the tests' X server: its key messages
// and its picture.
#include <gtest/gtest.h>
#include <sdllayer_test.h>
#include <winlayer.h>
#include <winlayer_test.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "end_run_check.h"
#include "game/game.h"
#include "message_pump.h"
#include "module_instance.h"
#include "pad_game.h"
#include "repaint.h"
#include "shell/shell.h"
#include "x_display.h"
// Last: Xlib's macros (None, Status) would clash with the names of the headers above.
#include <X11/Xlib.h>

namespace {

// Sets the buttons and sticks of virtual pads and checks what the game's window gets from them:
// its key messages, the piece's moves and its pixels. PadTest chooses the display and resets the
// record before a window opens; a test then starts the game, attaches pads, and changes a control
// and pumps messages by turns. The record is global to the process, so each game here resets it
// and seeds the generator first. The last test plays one script twice, by pad and by keys, and
// compares the pictures.
constexpr UINT SettleMs = 100;
// An upper limit for waits on something expected. A held arrow needs over half a second to give
// its first repeat, so the limit has to stay well above that.
constexpr UINT KeyWaitMs = 2000;

// Keeps the order of the messages and leaves out all but keys, so for one typed key index 0 is the
// press and index 1 the release.
std::vector<LPARAM> KeyFlags(const Pumped &pumped) {
  std::vector<LPARAM> flags;
  for (const MSG &m : pumped.messages) {
    if (IsKey(m)) flags.push_back(m.lParam);
  }
  return flags;
}

// Gives the X keyboard focus to window, or to nobody (0), as a window manager would.
void FocusX(unsigned long window) {
  // This is a connection of its own, apart from SDL's. XSync waits until the server has handled
  // the request, but SDL learns of the move only from its own events, so callers have to pump
  // messages afterwards.
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetInputFocus(display, window != 0 ? window : PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

class PadTest : public testing::Test {
 protected:
  void SetUp() override {
    // When this fails, the test body is skipped but TearDown still runs, with no pads listed and
    // window_ still null.
    const std::string problem = UseTestDisplay();
    ASSERT_EQ(problem, "");
    WinLayerTestRecordMessageBoxes(true);
    game = ProcessStartState;
    SeedRandom(1);
    RegisterMainClass(Instance());
  }

  void TearDown() override {
    // Unplug takes its pad off this list, so no pad is detached twice.
    for (int pad : pads_) WinLayerTestDetachPad(pad);
    EndGame();
    WinLayerTestRecordMessageBoxes(false);
  }

  // May be called again once the window is gone, as after a test that ends its first game itself:
  // the lookup then decides, not window_, which keeps its old value. The quit has to be taken off
  // the queue, or the next game's pump would meet it.
  void EndGame() {
    if (FindWindowA(MainClassName, MainWindowTitle) != nullptr) {
      DestroyWindow(window_);
      MSG message;
      GetMessageA(&message, nullptr, 0, 0);  // the quit that WM_DESTROY posted
    }
  }

  // The game's window with the keyboard focus; still (no ticks of its own) unless ticking.
  void StartGame(bool ticking = false) {
    ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
    window_ = FindWindowA(MainClassName, MainWindowTitle);
    ASSERT_NE(window_, nullptr);
    // Without ticks the piece moves by keys alone, so a test can count its steps exactly.
    if (!ticking) KillTimer(window_, GameTimerId);
    Focus(true);
  }

  // Moves the X focus to the window or away, and waits until SDL has seen it. The keys that
  // came meanwhile.
  std::string Focus(bool on) {
    FocusX(on ? WinLayerTestX11Window(window_) : 0);
    const HWND window = window_;
    // The condition asks the layer for the focus at each message and does not look at the message
    // itself.
    const Pumped moved = PumpMessages(
        window_, [window, on](const MSG &) { return WinLayerTestHasFocus(window) == on; },
        KeyWaitMs);
    EXPECT_EQ(WinLayerTestHasFocus(window_), on) << "the focus did not move";
    const std::string keys = Keys(moved);
    // Keys caused by the change of focus may come after the change itself, so a settle follows.
    // The two parts are joined with a space only when both hold keys: "Right^" and nothing give
    // "Right^".
    const std::string more = Keys(Settle());
    return keys.empty() ? more : more.empty() ? keys : keys + " " + more;
  }

  int Attach() {
    const int pad = WinLayerTestAttachPad();
    EXPECT_GE(pad, 0);
    // A failed attach is reported but does not stop the test; its negative number stays off the
    // list that TearDown detaches.
    if (pad >= 0) pads_.push_back(pad);
    Settle();  // the layer opens it as SDL tells of it
    return pad;
  }

  void Unplug(int pad) {
    // The pad must still be in pads_, since erase may not be given the end iterator that find
    // returns for an unknown one.
    WinLayerTestDetachPad(pad);
    pads_.erase(std::find(pads_.begin(), pads_.end(), pad));
  }

  Pumped Settle(UINT ms = SettleMs) {
    // The condition is never met, so the pump runs for the whole time. That makes an empty result
    // mean that no key came within it.
    return PumpMessages(window_, [](const MSG &) { return false; }, ms);
  }

  Pumped PumpKeys(int count, UINT limitMs = KeyWaitMs) {
    // The leading :: is needed, as this member hides the free function of the same name.
    return ::PumpKeys(window_, count, limitMs);
  }

  void ExpectWindowShowsTheGame(const char *when) {
    // The expected picture is drawn from the record as it stands now, so messages that change the
    // record must have been handled before this call.
    const std::vector<uint32_t> expected = RepaintedGameArea();
    const WinLayerTestPixels shown = WinLayerTestReadPixels(window_);
    ASSERT_GE(shown.width, GameAreaWidth);
    for (int y = 0; y < GameAreaHeight; y++) {
      for (int x = 0; x < GameAreaWidth; x++) {
        // Only the three colour bytes count, so the top byte of the expected pixel is masked off.
        // The first difference ends the check, to keep one fault from filling the log.
        if (shown.At(x, y) != (expected[static_cast<size_t>(y * GameAreaWidth + x)] & 0xffffff)) {
          ADD_FAILURE() << when << ": the window differs from a repaint at (" << x << ", " << y
                        << ")";
          return;
        }
      }
    }
  }

  HWND window_ = nullptr;
  std::vector<int> pads_;
};

TEST_F(PadTest, HeldDpadGivesWhatAHeldArrowKeyGivesTheWindow) {
  StartGame();
  // The real key first, for what its messages carry.
  ASSERT_TRUE(TypeKeys(WinLayerTestX11Window(window_), "Left"));
  const Pumped typed = PumpKeys(2);
  ASSERT_EQ(Keys(typed), "Left Left^");
  const std::vector<LPARAM> keyFlags = KeyFlags(typed);

  const int pad = Attach();
  // Read after the typed Left, which has moved the piece already, so that only the pad's key-downs
  // count below.
  const int32_t x = game.x;
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadLeft, true);
  const Pumped held = PumpKeys(3);
  // This has to stop the test on a mismatch, because the lines below index three times and two
  // flags.
  ASSERT_EQ(Keys(held), "Left Left+ Left+");
  std::vector<DWORD> times;
  for (const MSG &m : held.messages) {
    if (IsKey(m)) times.push_back(m.time);
  }
  // The times are those the messages carry. A press at 1000 with repeats at 1500 and 1533 gives
  // gaps of 500 and 33, within both bounds.
  EXPECT_GE(times[1] - times[0], 490u) << "the first repeat after half a second";
  EXPECT_LE(times[2] - times[1], 45u) << "then every 33 ms";
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadLeft, false);
  const Pumped released = PumpKeys(1);
  EXPECT_EQ(Keys(released), "Left^");
  EXPECT_EQ(KeyFlags(held)[0], keyFlags[0]) << "a press as the key's";
  EXPECT_EQ(KeyFlags(released)[0], keyFlags[1]) << "a release as the key's";
  // Bit 30 of lParam says that the key was already down, the one difference between a repeat and a
  // first press.
  EXPECT_EQ(KeyFlags(held)[1], keyFlags[0] | (LPARAM{1} << 30)) << "a repeat as the key's";
  EXPECT_EQ(game.x, x - 3) << "each key-down moved the piece";
  ExpectWindowShowsTheGame("after the hold");
  EXPECT_EQ(Keys(Settle(200)), "") << "nothing after the release";
}

// One control setting and the keys it should give, written as those of the press, a bar, and those
// of the release. A bare "|" means no key either time.
struct MappingCase {
  const char *name;
  int button;  // -1: none
  int x;
  int y;
  const char *keys;
};

class PadMappingTest : public PadTest, public testing::WithParamInterface<MappingCase> {};

TEST_P(PadMappingTest, GivesTheArrowOrNothing) {
  StartGame();
  const int pad = Attach();
  const MappingCase &mapping = GetParam();
  if (mapping.button >= 0) WinLayerTestSetPadButton(pad, mapping.button, true);
  // Both axes are set with no pumping between them. Otherwise -20000 on x could be taken for a
  // push to the left before the larger y is there.
  WinLayerTestSetPadAxis(pad, WinLayerTestPadLeftX, mapping.x);
  WinLayerTestSetPadAxis(pad, WinLayerTestPadLeftY, mapping.y);
  // Cases that expect nothing wait out this limit, so it is shorter than the usual one.
  const Pumped pressed = PumpKeys(1, 300);
  if (mapping.button >= 0) WinLayerTestSetPadButton(pad, mapping.button, false);
  WinLayerTestSetPadAxis(pad, WinLayerTestPadLeftX, 0);
  WinLayerTestSetPadAxis(pad, WinLayerTestPadLeftY, 0);
  const Pumped released = PumpKeys(1, 300);
  EXPECT_EQ(Keys(pressed) + "|" + Keys(released), mapping.keys);
  ExpectWindowShowsTheGame("after the release");
}

// The stick cases sit on both sides of the threshold: 16383 gives nothing, 16384 gives Right.
// Negative y is up. With both axes beyond half, 32767 against -20000, the larger distance decides
// and gives Down. The names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sdl, PadMappingTest,
    testing::Values(MappingCase{"ATurns", WinLayerTestPadA, 0, 0, "Up|Up^"},
                    MappingCase{"DpadUpTurns", WinLayerTestPadDpadUp, 0, 0, "Up|Up^"},
                    MappingCase{"DpadDown", WinLayerTestPadDpadDown, 0, 0, "Down|Down^"},
                    MappingCase{"DpadRight", WinLayerTestPadDpadRight, 0, 0, "Right|Right^"},
                    MappingCase{"StartDoesNothing", WinLayerTestPadStart, 0, 0, "|"},
                    MappingCase{"BDoesNothing", WinLayerTestPadB, 0, 0, "|"},
                    MappingCase{"StickWithinHalfItsTravelDoesNothing", -1, 16383, -16383, "|"},
                    MappingCase{"StickRightBeyondHalf", -1, 16384, 0, "Right|Right^"},
                    MappingCase{"StickPushedUpTurns", -1, 3000, -30000, "Up|Up^"},
                    MappingCase{"StickLargerAxisWins", -1, -20000, 32767, "Down|Down^"}),
    [](const testing::TestParamInfo<MappingCase> &test) { return test.param.name; });

TEST_F(PadTest, TwoPadsOnOneArrowLetGoWithTheLastAndUnpluggingReleases) {
  StartGame();
  const int first = Attach();
  const int second = Attach();
  WinLayerTestSetPadButton(first, WinLayerTestPadDpadLeft, true);
  EXPECT_EQ(Keys(PumpKeys(1)), "Left");
  WinLayerTestSetPadButton(second, WinLayerTestPadDpadLeft, true);
  // Down gives the wait a key to end on, and it leaves the second pad holding two arrows for the
  // unplugging below.
  WinLayerTestSetPadButton(second, WinLayerTestPadDpadDown, true);
  EXPECT_EQ(Keys(PumpKeys(1)), "Down") << "a second pad on a held arrow adds nothing";
  Unplug(first);
  // 150 ms ends before a first repeat is due, half a second after a press.
  EXPECT_EQ(Keys(PumpKeys(1, 150)), "") << "the other pad still holds Left";
  Unplug(second);
  EXPECT_EQ(Keys(PumpKeys(2)), "Left^ Down^") << "an unplugged pad lets go of what it held";
  ExpectWindowShowsTheGame("after the pads went");
}

TEST_F(PadTest, APadActsOnlyWhileTheWindowHasTheFocus) {
  StartGame();
  const int pad = Attach();
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadRight, true);
  EXPECT_EQ(Keys(PumpKeys(1)), "Right");
  EXPECT_EQ(Focus(false), "Right^") << "losing the focus lets go";
  if (HasFailure()) return;
  // The controls change while nobody listens, so the return of the focus has to go by their
  // present state: Right, now up, gives nothing, and Down comes although its press went
  // unreported.
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadRight, false);
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadDown, true);
  const int plugged = Attach();
  WinLayerTestSetPadButton(plugged, WinLayerTestPadDpadLeft, true);
  EXPECT_EQ(Keys(Settle(200)), "") << "a pad without the focus does nothing";
  // Without the focus the pads are looked at only twice a second; the focus's return reads them
  // at once, within the settle that Focus ends with.
  EXPECT_EQ(Focus(true), "Down Left")
      << "held through the return of the focus, and the pad plugged in meanwhile acts";
}

TEST_F(PadTest, LosingTheFocusMidRepeatLetsGoAtOnce) {
  StartGame();
  const int pad = Attach();
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadLeft, true);
  ASSERT_EQ(Keys(PumpKeys(3)), "Left Left+ Left+");
  // FocusX is used directly because Focus would pump and merge the keys from before and after the
  // change.
  FocusX(0);
  // The keys that the window gets once SDL has seen the focus go: the pads are then looked at only
  // twice a second, but the release must not wait for that, nor repeats go on meanwhile.
  Pumped unfocused;
  const HWND window = window_;
  // Repeats that come before SDL sees the change are rightful, so only messages met without the
  // focus are collected. The first release ends the wait.
  PumpMessages(
      window_, [](const MSG &m) { return m.message == WM_KEYUP; }, KeyWaitMs,
      [&unfocused, window](const MSG &m) {
        if (!WinLayerTestHasFocus(window)) unfocused.messages.push_back(m);
      });
  EXPECT_EQ(Keys(unfocused), "Left^");
}

TEST(PadStart, WithoutControllersTheKeysPlayOnAndNothingIsSaidPerTick) {
  ASSERT_EQ(UseTestDisplay(), "");
  game = ProcessStartState;
  SeedRandom(1);
  RegisterMainClass(Instance());
  // Has to come before the window is created, since the start of the pads is what it makes fail.
  WinLayerTestFailPadStart();
  testing::internal::CaptureStderr();
  ASSERT_EQ(CreateMainWindow(Instance(), SW_SHOWDEFAULT), 1);
  HWND window = FindWindowA(MainClassName, MainWindowTitle);
  ASSERT_NE(window, nullptr);
  // The window's own timer is left running here, so that a complaint repeated on each tick would
  // show in the captured text.
  const Pumped ticking = PumpMessages(window, [](const MSG &) { return false; }, 300);
  const int32_t x = game.x;
  ASSERT_TRUE(TypeKeys(WinLayerTestX11Window(window), "Left"));
  int keys = 0;
  // Only key messages are counted, and the second one, the release, ends the wait.
  PumpMessages(window, [&keys](const MSG &m) { return IsKey(m) && ++keys == 2; }, KeyWaitMs);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GT(ticking.ticks, 10);
  EXPECT_EQ(game.x, x - 1) << "the key moved the piece";
  EXPECT_EQ(said, std::string(MainWindowTitle) +
                      ": no game controllers (a test made them fail): the keys work alone\n")
      << "one line at the start, and nothing on any tick";
  // SDL still makes a virtual pad, but the layer reads none.
  const int pad = WinLayerTestAttachPad();
  WinLayerTestSetPadButton(pad, WinLayerTestPadDpadLeft, true);
  const Pumped unread = PumpMessages(window, [](const MSG &) { return false; }, 300);
  EXPECT_EQ(Keys(unread), "");
  EXPECT_GT(unread.ticks, 10);
  WinLayerTestDetachPad(pad);
  DestroyWindow(window);
  MSG message;
  GetMessageA(&message, nullptr, 0, 0);
}

// ---- A short game with the pad alone, and the same game with keys ----

class PadGameTest : public PadTest {
 protected:
  GamePictures Play(bool withPad) {
    // The second game of a test gets no new SetUp, so the record and the generator are reset here;
    // both games then draw the same pieces.
    game = ProcessStartState;
    SeedRandom(1);
    StartGame();
    // A fatal assertion in a helper returns from that helper only, so the caller has to ask.
    if (HasFailure()) return {};
    const int pad = withPad ? Attach() : -1;
    // This changes the record behind the window's back, so the window is painted by hand before
    // the first picture is taken.
    FillAllButTheTeesGap();
    HDC dc = GetDC(window_);
    PaintAll(dc);
    ReleaseDC(window_, dc);
    GamePictures pictures;
    for (const char word : std::string(PadGame)) {
      if (word == ' ') continue;
      if (word == 't') {
        // Ticks come only from the script, at the same places in both games, as StartGame stopped
        // the timer.
        const MSG tick = {window_, WM_TIMER, GameTimerId, 0, 0, {0, 0}};
        DispatchMessageA(&tick);
      } else if (withPad) {
        PlayOnThePad(pad, word);
      } else {
        PlayOnTheKeys(word);
      }
      if (HasFailure()) return pictures;
      pictures.push_back(WinLayerTestReadPixels(window_).pixels);
    }
    if (withPad) Unplug(pad);
    return pictures;
  }

  void PlayOnThePad(int pad, char word) {
    PadWord play;
    ASSERT_TRUE(PadWordOf(word, &play)) << "no such word " << word;
    struct Control {
      int button;
      int axis;
    };
    // The order matters: play.control is an index into this table. Each entry has either a button
    // or an axis, with -1 for the other, and an axis is pushed only to its positive end.
    const Control controls[] = {
        {WinLayerTestPadDpadLeft, -1}, {WinLayerTestPadDpadRight, -1}, {WinLayerTestPadDpadUp, -1},
        {WinLayerTestPadDpadDown, -1}, {WinLayerTestPadA, -1},         {-1, WinLayerTestPadLeftX},
        {-1, WinLayerTestPadLeftY},
    };
    const Control control = controls[play.control];
    const auto set = [pad, control](bool on) {
      if (control.button >= 0) WinLayerTestSetPadButton(pad, control.button, on);
      if (control.axis >= 0) WinLayerTestSetPadAxis(pad, control.axis, on ? 32767 : 0);
    };
    set(true);
    // The control stays held until all the word's key-downs have come, the later ones as repeats.
    ASSERT_TRUE(PumpKeys(play.keyDowns).done) << "the pad's " << word;
    set(false);
    // Waiting for the release keeps it out of the next word and has it handled before the picture
    // is taken.
    const Pumped released =
        PumpMessages(window_, [](const MSG &m) { return m.message == WM_KEYUP; }, KeyWaitMs);
    ASSERT_TRUE(released.done) << "the release of the pad's " << word;
  }

  void PlayOnTheKeys(char word) {
    PadWord play;
    ASSERT_TRUE(PadWordOf(word, &play)) << "no such word " << word;
    // Indexed by distance from VK_LEFT, as the four arrow codes are consecutive: left, up, right,
    // down. VK_DOWN gives 3, "Down".
    const char *names[] = {"Left", "Up", "Right", "Down"};
    // Each key-down is a separate tap here, where the pad holds and repeats; both give the game
    // the same number of key-downs.
    for (int n = 0; n < play.keyDowns; n++) {
      ASSERT_TRUE(TypeKeys(WinLayerTestX11Window(window_), names[play.key - VK_LEFT]));
      ASSERT_TRUE(PumpKeys(2).done) << "the key of " << word;
    }
  }
};

TEST_F(PadGameTest, EveryPictureOfAPadAloneGameIsTheOneOfTheSameGameWithKeys) {
  const GamePictures withPad = Play(true);
  ASSERT_FALSE(HasFailure());
  // Kept now, because the second game resets the record.
  const int32_t padScore = game.score;
  EndGame();
  const GamePictures withKeys = Play(false);
  ASSERT_FALSE(HasFailure());
  ExpectTheSameGame(withPad, padScore, withKeys, game.score);
}

}  // namespace
