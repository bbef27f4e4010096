#!/usr/bin/python3
"""Game pads on the page, in each engine (Chromium, Firefox ESR, WebKitGTK): each control of the
standard mapping and what it gives, the stick's dead zone, holds and their repeats, two pads at
once, unplugging while held, the first press, no polling without a pad, A or Start on a focused
button of the page, and a short game played with a pad alone whose every picture is the one that
the same game played with keys gives.

No browser here can emulate a pad: a scripted one (pad_page.js) stands in place of
navigator.getGamepads before the page's own scripts run, so these cases check the page's side
only. In Chromium the script is added before each document; in the other two engines a test copy
of index.html loads it first, from the page's own origin, as the page's policy allows.

Every case waits on what the page did, never on the test's own clock: the page's reads of the
pads, its ticks, and the probe's log of keys with the page's time. The game with the pad, and the
same game with keys, run on a page clock that moves only as the test steps it, tick by tick. So a
loaded machine makes the cases slower, never different; tools/check runs them side by side
(page_parallel.py --tests tests.web.pad_test).

Usage: pad_test.py PAGE_FOLDER [--engines chromium,firefox,webkit] [unittest options]
PAGE_FOLDER is an instrumented page (build/web/test-page), whose figures the tests read."""
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

if __name__ == "__main__" and not __package__:
    # Run by its path: run again as the module of the project's package that it is (the root's
    # __main__.py runs it so, with the working folder kept).
    os.execv(sys.executable, [sys.executable, ROOT, "tests.web.pad_test"] + sys.argv[1:])

from tests.e2e import picture  # noqa: E402
from tools.harness import SetupError, browsers  # noqa: E402
from tools.harness.web import PLAYING, Server, copy_page  # noqa: E402

PAGE_FOLDER = None  # set from the command line
ENGINES = browsers.NAMES  # likewise
SCRIPT = os.path.join(HERE, "pad_page.js")
TEST_PAGE = "pad.html"  # the copy of index.html that loads SCRIPT first
# The page's message box is up; a poll may land while a new document has no box yet.
BOX_UP = "var box = document.getElementById('box'); return !!box && !box.hidden"
# The standard mapping's buttons.
SOUTH, EAST, WEST, NORTH, SELECT, START = 0, 1, 2, 3, 8, 9
DPAD_UP, DPAD_DOWN, DPAD_LEFT, DPAD_RIGHT = 12, 13, 14, 15
LEFT, UP, RIGHT, DOWN = 0x25, 0x26, 0x27, 0x28
EXTENDED, REPEAT = 4, 1
REPEAT_DELAY, REPEAT_PERIOD = 500, 33  # a held arrow's, in milliseconds
TICK = 10  # the game's timer, in milliseconds
# The cases wait on what the page did, never on the clock of the test: how many times it has read
# the pads, or how many ticks it has handed out. A wait gives up after this many seconds.
WAIT = 20

# What each control gives: buttons held, the stick, and the arrow (None: nothing at all).
CONTROLS = (
    ("D-pad left", [DPAD_LEFT], None, LEFT),
    ("D-pad right", [DPAD_RIGHT], None, RIGHT),
    ("D-pad up turns", [DPAD_UP], None, UP),
    ("D-pad down", [DPAD_DOWN], None, DOWN),
    ("A turns", [SOUTH], None, UP),
    ("stick left past half", [], (-0.8, 0.1), LEFT),
    ("stick down past half", [], (0.1, 0.9), DOWN),
    ("stick up turns", [], (0, -0.7), UP),
    ("stick in a corner: the larger axis", [], (0.7, 0.6), RIGHT),
    ("stick within its dead zone", [], (0.45, -0.45), None),
    ("B", [EAST], None, None),
    ("X and Y", [WEST, NORTH], None, None),
    ("Start with no button focused", [START], None, None),
    ("Select", [SELECT], None, None),
)


def test_page_folder():
    """A copy of the page whose pad.html is index.html with SCRIPT loaded before its own."""
    folder = tempfile.mkdtemp(prefix="zeltorin-pads-")
    copy_page(PAGE_FOLDER, folder)
    shutil.copy(SCRIPT, os.path.join(folder, "pad_page.js"))
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as page:
        html = page.read()
    first = '<script src="page.js" defer></script>'
    if first not in html:
        raise SetupError(
            "making the pads' test page: index.html no longer loads page.js as expected"
        )
    html = html.replace(first, '<script src="pad_page.js"></script>\n' + first)
    with open(os.path.join(folder, TEST_PAGE), "w", encoding="utf-8") as page:
        page.write(html)
    return folder


def image_of(shot):
    width, height, rgb = shot
    return picture.Image(width, height, rgb)


def falling(browser):
    board, _ = picture.read_grid(image_of(browser.canvas()))
    return board


def shifted(cells, dx, dy):
    return frozenset((c + dx, r + dy) for c, r in cells)


class PadPage:
    """The test page with its scripted pads, in the engine that a subclass names."""

    engine = None

    @classmethod
    def setUpClass(cls):
        cls.folder = test_page_folder()
        cls.server = Server(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        if self.engine not in ENGINES:
            self.skipTest("not among --engines")
        self.browser = browsers.start(self.engine)
        self.addCleanup(self.browser.quit)

    def started(self, hash="", wait=PLAYING):
        """The page open with its scripted pads (and the options of pad_page.js in hash)."""
        if self.engine == "chromium":
            with open(SCRIPT, encoding="utf-8") as script:
                self.browser.browser.before_each_page(script.read())
            # Headless Chromium's page never has the focus (document.hasFocus() is false), and a
            # pad acts only while the page has it, as keys do.
            self.browser.browser.cdp("Emulation.setFocusEmulationEnabled", {"enabled": True})
            url = self.server.url("index.html")
        else:
            url = self.server.url(TEST_PAGE)
        # A query of its own for each opening: an address that differs from the last one only in
        # its hash would not load the page again.
        self.opened = getattr(self, "opened", 0) + 1
        self.browser.open("%s?%d%s" % (url, self.opened, hash))
        self.browser.wait_for(wait, what="the page")
        self.assertTrue(self.browser.run("return !!window.zeltorinPads"), "no scripted pads")
        return self.browser

    def stats(self):
        return self.browser.run("return window.zeltorinStats")

    def pad(self, call, *arguments):
        """Calls zeltorinPads.call; the page's reads of the pads by then."""
        return self.browser.run(
            "window.zeltorinPads.%s.apply(null, arguments); return window.zeltorinPads.reads"
            % call,
            *arguments,
        )

    def read_after(self, reads):
        """Waits until the page has read the pads again since reads: it has seen what they hold
        now, and the key changes of that reading have been handled."""
        self.browser.wait_for(
            "return window.zeltorinPads.reads > %d" % reads, WAIT, "the pads read again"
        )

    def ticks_after(self, count):
        """Waits until the page has handed out count more ticks."""
        ticks = self.stats()["ticks"]
        self.browser.wait_for(
            "return window.zeltorinStats.ticks >= %d" % (ticks + count),
            WAIT,
            "%d more ticks" % count,
        )

    def keys_since(self, before):
        now = self.stats()
        return tuple(now[k] - before[k] for k in ("keyDowns", "keyRepeats", "keyUps")), now


class PadCases(PadPage):
    """The cases that run in each engine; a subclass names the engine."""

    def test_each_control_gives_its_arrow_or_nothing(self):
        self.started()
        self.read_after(self.pad("connect", 0, [], None))
        for name, buttons, stick, arrow in CONTROLS:
            with self.subTest(name):
                before = self.stats()
                self.read_after(self.pad("set", 0, buttons, stick))
                held, stats = self.keys_since(before)
                self.read_after(self.pad("set", 0, [], None))
                released, after = self.keys_since(before)
                if arrow is None:
                    self.assertEqual(released, (0, 0, 0))
                else:
                    self.assertEqual(held, (1, 0, 0), "one key-down while held")
                    self.assertEqual(stats["lastKeyDown"], [arrow, EXTENDED])
                    self.assertEqual(released, (1, 0, 1), "its key-up when let go")
                    self.assertEqual(after["lastKeyUp"], [arrow, EXTENDED])

    def test_the_first_press_that_makes_the_pad_known_acts(self):
        browser = self.started()
        old = falling(browser)
        presents = self.stats()["presents"]
        # A press so short that only the event that makes the pad known shows it: no reading of
        # the pads at the layer's tick sees it.
        browser.run(
            "window.zeltorinPads.connect(0, [%d], null); window.zeltorinPads.set(0, [], null);"
            % DPAD_LEFT
        )
        browser.wait_for(
            "return window.zeltorinStats.presents > %d" % presents, WAIT, "Left's picture"
        )
        self.assertIn(falling(browser), {shifted(old, -1, dy) for dy in (0, 1)})
        self.assertEqual(self.stats()["lastKeyDown"], [LEFT, EXTENDED])
        browser.wait_for("return window.zeltorinStats.keyUps == 1", WAIT, "Left's key-up")

    def test_a_held_arrow_repeats_until_let_go(self):
        # Timed by the page's own clock and ticks, as each key's entry in the probe's log gives
        # them, so that a loaded machine, which makes the page late, changes nothing.
        self.started()
        self.read_after(self.pad("connect", 0, [], None))
        logged = len(self.stats()["keyLog"])
        self.pad("set", 0, [DPAD_RIGHT], None)
        pressed = self.browser.run("return window.zeltorinPads.setAt")
        repeats = 15
        self.browser.wait_for(
            "return window.zeltorinStats.keyLog.length >= %d" % (logged + 1 + repeats),
            WAIT,
            "%d repeats" % repeats,
        )
        self.read_after(self.pad("set", 0, [], None))
        self.ticks_after(2 * REPEAT_DELAY // TICK)
        log = self.stats()["keyLog"][logged:]
        kinds = [(up, key, flags) for up, key, flags, _, _, _ in log]
        held = len(log) - 2
        self.assertGreaterEqual(held, repeats)
        self.assertEqual(
            kinds,
            [(0, RIGHT, EXTENDED)]
            + [(0, RIGHT, EXTENDED | REPEAT)] * held
            + [(1, RIGHT, EXTENDED)],
            "a key-down, its repeats and its key-up, and nothing after the key-up",
        )
        times = [entry[3] for entry in log]
        for k in range(1, held + 1):
            with self.subTest(repeat=k):
                # Never early: the down came no sooner than the set (on the page's whole
                # milliseconds), and each beat gives one repeat at most.
                earliest = pressed - 1 + REPEAT_DELAY + (k - 1) * REPEAT_PERIOD
                self.assertGreaterEqual(times[k], earliest, "a repeat before its beat")
                # Never late by the page's own turns: it comes at the first once it is due, and
                # only the tick of the turn whose clock was read just before may come between.
                due = times[k - 1] + (REPEAT_DELAY if k == 1 else REPEAT_PERIOD) + 1
                late = [t for t in log[k][5] if t > due]
                self.assertLessEqual(len(late), 1, "%d ticks after the repeat was due" % len(late))

    def test_two_pads_each_act_and_the_key_goes_up_when_the_last_lets_go(self):
        self.started()
        self.pad("connect", 0, [], None)
        self.read_after(self.pad("connect", 1, [], None))
        before = self.stats()
        self.read_after(self.pad("set", 1, [DPAD_LEFT], None))
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0), "the second pad acts")
        self.read_after(self.pad("set", 0, [DPAD_LEFT], None))
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0), "Left went down twice")
        self.read_after(self.pad("set", 1, [], None))
        self.assertEqual(self.keys_since(before)[0][2], 0, "Left up while the first pad holds it")
        self.read_after(self.pad("set", 0, [], None))
        self.assertEqual(self.keys_since(before)[0][2], 1)

    def test_unplugging_releases_what_the_pad_held_and_polling_stops(self):
        browser = self.started()
        # One look at the pads when the page is shown with the focus, and none after that.
        first = browser.run("return window.zeltorinPads.reads")
        self.assertLessEqual(first, 1, "polled with no pad")
        self.ticks_after(30)
        self.assertEqual(
            browser.run("return window.zeltorinPads.reads"), first, "polled with no pad"
        )
        self.pad("connect", 0, [DPAD_DOWN], None)
        ticks = self.stats()["ticks"]
        self.ticks_after(50)
        reads = browser.run("return window.zeltorinPads.reads")
        ticks = self.stats()["ticks"] - ticks
        self.assertGreater(reads, 10, "the pad is not read while connected")
        self.assertLessEqual(reads, ticks + 10, "read more often than the layer ticks")
        before = self.stats()
        self.pad("disconnect", 0)
        browser.wait_for(
            "return window.zeltorinStats.keyUps > %d" % before["keyUps"], WAIT, "a key-up"
        )
        self.assertEqual(self.keys_since(before)[0][2], 1, "Down not let go when unplugged")
        self.assertEqual(self.stats()["lastKeyUp"], [DOWN, EXTENDED])
        reads = browser.run("return window.zeltorinPads.reads")
        self.ticks_after(30)
        self.assertEqual(browser.run("return window.zeltorinPads.reads"), reads, "polled on")
        # Plugged in again mid-game, it just works.
        self.read_after(self.pad("connect", 0, [], None))
        before = self.stats()
        self.read_after(self.pad("set", 0, [SOUTH], None))
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0))

    def test_a_or_start_presses_the_focused_button_of_the_page(self):
        cases = (("A", SOUTH), ("Start", START))
        for name, button in cases:
            with self.subTest("the box's OK by " + name):
                browser = self.started("#failTimer", BOX_UP)
                self.read_after(self.pad("connect", 0, [], None))
                before = self.stats()
                self.pad("set", 0, [button], None)
                browser.wait_for(
                    "return document.getElementById('box').hidden", WAIT, "the box to go"
                )
                # Still held, the press is the button's: the game got no key from it.
                self.read_after(self.pad("set", 0, [button], None))
                self.assertEqual(self.keys_since(before)[0], (0, 0, 0))
                self.read_after(self.pad("set", 0, [], None))
                self.assertEqual(self.keys_since(before)[0], (0, 0, 0))
        with self.subTest("New game by Start"):
            browser = self.started()
            browser.run(
                "var b = document.getElementById('new-game'); b.hidden = false; b.focus();"
                "window.zeltorinOldDocument = true;"
            )
            self.pad("connect", 0, [START], None)
            browser.wait_for(
                "return !window.zeltorinOldDocument && " + PLAYING[len("return ") :],
                WAIT,
                "a new game",
            )

    # ---- A short game, with the pad and with keys ----

    # The page's clock stands still but for the test's steps (pad_page.js), so that both games go
    # tick by tick the same, at any pace of the test. Each word: the pad's buttons or stick, and
    # the ticks it is held past the one that reads it; H holds Left into its repeats. D, the Down
    # arrow, makes the next tick a fall: one comes between every two words, so that the game's own
    # fall, a second after the last one, never comes.
    WORDS = {
        "L": ([DPAD_LEFT], None, 0),
        "R": ([DPAD_RIGHT], None, 0),
        "U": ([DPAD_UP], None, 0),
        "A": ([SOUTH], None, 0),
        ">": ([], (1, 0), 0),
        "D": ([DPAD_DOWN], None, 0),
        "v": ([], (0, 1), 0),
        "H": ([DPAD_LEFT], None, (REPEAT_DELAY + 2 * REPEAT_PERIOD) // TICK),
    }
    # The clock whose seed brings two squares after the first two pieces (the tee and the bar),
    # and the game: each piece's moves and turns, then falls enough to land it, with one to spare
    # (which only lowers the next piece before its moves). The tee goes to the wall (columns 0 to
    # 2 of the floor), the bar, turned, beside it (3 to 5), and the squares to 6 and 7, and 8 and
    # 9: the floor's row is full and cleared.
    CLEARING_CLOCK = 1766365202
    PIECES = (("L R U A U U L L H", 20), ("U L", 19), ("R R", 19), ("R > R R", 19))
    GAME = " ".join(
        " ".join("D " + word for word in moves.split())
        + " v"
        + " D" * (falls - len(moves.split()) - 1)
        for moves, falls in PIECES
    )
    # What the floor holds once the row is cleared: the tee's top and the squares' tops.
    FLOOR_LEFT = {1, 6, 7, 8, 9}
    KEY_OF = {LEFT: "ArrowLeft", UP: "ArrowUp", RIGHT: "ArrowRight", DOWN: "ArrowDown"}

    def step(self, ticks):
        """Moves the page's clock on by ticks of the game's timer, one at a time, each once the
        page has handed out the last, and waits for the last of them."""
        target = self.browser.run("return window.zeltorinPads.step(%d, %d)" % (ticks, TICK))
        self.browser.wait_for(
            "return window.zeltorinStats.ticks >= %d" % target, WAIT, "the ticks stepped to"
        )

    def play(self, word_action):
        """The game's pictures, one after each word of GAME, each word two ticks and its hold."""
        pictures = []
        for word in self.GAME.split():
            word_action(word)
            pictures.append(self.browser.canvas())
        return pictures

    def test_a_game_with_the_pad_alone_shows_what_the_same_game_with_keys_shows(self):
        game = "#clock=%d&stepped" % self.CLEARING_CLOCK
        self.started(game)
        ticks = self.stats()["ticks"]
        time.sleep(0.1)
        self.assertEqual(self.stats()["ticks"], ticks, "the page's clock runs on unstepped")
        self.pad("connect", 0, [], None)
        self.step(1)
        downs = []  # each word's arrow and its key-downs, repeats included

        def with_pad(word):
            buttons, stick, hold = self.WORDS[word]
            before = self.stats()
            self.pad("set", 0, buttons, stick)
            self.step(1 + hold)
            counts, stats = self.keys_since(before)
            self.pad("set", 0, [], None)
            self.step(1)
            self.assertEqual(self.keys_since(before)[0][2], 1, "no key-up for " + word)
            downs.append((stats["lastKeyDown"][0], counts[0] + counts[1]))

        with_pad_pictures = self.play(with_pad)
        self.assertGreaterEqual(dict(zip(self.GAME.split(), downs))["H"][1], 2, "no repeats")
        floor = {c for c, r in picture.read_grid(image_of(with_pad_pictures[-1]))[0] if r == 19}
        self.assertEqual(floor, self.FLOOR_LEFT, "the row was not cleared")
        keys = browsers.start(self.engine)
        self.addCleanup(keys.quit)
        self.browser = keys
        self.started(game)
        self.step(1)
        turns = iter(zip(self.GAME.split(), downs))

        def with_keys(_word):
            word, (key, times) = next(turns)
            before = self.stats()
            for _ in range(times):
                self.browser.key(self.KEY_OF[key])
            self.browser.wait_for(
                "return window.zeltorinStats.keyUps >= %d" % (before["keyUps"] + times),
                WAIT,
                "the keys' key-ups",
            )
            self.step(2 + self.WORDS[word][2])

        with_keys_pictures = self.play(with_keys)
        self.assertNotEqual(with_pad_pictures[-1], with_pad_pictures[0], "the game stood still")
        for i, (pad, key) in enumerate(zip(with_pad_pictures, with_keys_pictures)):
            with self.subTest(picture=i, word=self.GAME.split()[i]):
                self.assertTrue(
                    pad == key,
                    "the pictures differ: the board %s with the pad, %s with keys"
                    % (
                        sorted(picture.read_grid(image_of(pad))[0]),
                        sorted(picture.read_grid(image_of(key))[0]),
                    ),
                )


class ChromiumTest(PadCases, unittest.TestCase):
    engine = "chromium"


class FocusTest(PadPage, unittest.TestCase):
    """What only Chromium's DevTools can do here: take the focus from the page."""

    engine = "chromium"

    def test_a_pad_acts_only_while_the_page_has_the_focus(self):
        self.started()
        self.read_after(self.pad("connect", 0, [], None))
        before = self.stats()
        self.read_after(self.pad("set", 0, [DPAD_LEFT], None))
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0))
        focus = "Emulation.setFocusEmulationEnabled"
        self.browser.browser.cdp(focus, {"enabled": False})
        self.browser.wait_for(
            "return window.zeltorinStats.keyUps > %d" % before["keyUps"], WAIT, "Left's key-up"
        )
        self.assertEqual(self.keys_since(before)[0], (1, 0, 1), "Left held on without the focus")
        self.pad("set", 0, [DPAD_RIGHT], None)
        # Past the repeat's delay: neither a key-down nor a repeat comes.
        self.ticks_after(REPEAT_DELAY // TICK + 20)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 1), "a key without the focus")
        self.browser.browser.cdp(focus, {"enabled": True})
        self.read_after(self.pad("set", 0, [DPAD_RIGHT], None))
        held, stats = self.keys_since(before)
        self.assertEqual(held, (2, 0, 1), "the held Right did not act once the focus was back")
        self.assertEqual(stats["lastKeyDown"], [RIGHT, EXTENDED])

    # While the page has not the focus it does not listen for pads, nor read them: a browser may
    # poll the system's pads for as long as a page listens. Each case: what the pad does before
    # the focus goes and while it is away (the scripted pad's calls, None: nothing), and what it
    # holds once the focus is back; the arrow that must then go down.
    AWAY = (
        ("known before, held while away", ("connect", 0, []), ("set", 0, [DPAD_LEFT]), None, LEFT),
        ("known before, pressed once back", ("connect", 0, []), None, [DPAD_RIGHT], RIGHT),
        ("first pressed while away", None, ("connect", 0, [SOUTH]), None, UP),
    )

    def test_without_the_focus_the_page_reads_no_pad_and_picks_them_up_when_it_comes_back(self):
        focus = "Emulation.setFocusEmulationEnabled"
        for name, before_going, while_away, once_back, arrow in self.AWAY:
            with self.subTest(name):
                browser = self.started()
                if before_going:
                    self.read_after(self.pad(*before_going))
                keys = self.stats()
                browser.browser.cdp(focus, {"enabled": False})
                browser.wait_for("return !document.hasFocus()", WAIT, "the focus to go")
                # Ticks come after the page has heard that the focus went.
                self.ticks_after(3)
                reads = browser.run("return window.zeltorinPads.reads")
                if while_away:
                    self.pad(*while_away)
                self.ticks_after(30)
                self.assertEqual(
                    browser.run("return window.zeltorinPads.reads"), reads, "read away"
                )
                self.assertEqual(self.keys_since(keys)[0], (0, 0, 0), "a key without the focus")
                browser.browser.cdp(focus, {"enabled": True})
                # The one look at the pads as the focus comes back.
                self.read_after(reads)
                if once_back:
                    self.read_after(self.pad("set", 0, once_back))
                browser.wait_for(
                    "return window.zeltorinStats.keyDowns > %d" % keys["keyDowns"],
                    WAIT,
                    "a key-down once the focus was back",
                )
                self.read_after(browser.run("return window.zeltorinPads.reads"))
                held, stats = self.keys_since(keys)
                self.assertEqual(held, (1, 0, 0), "one key-down once the focus was back")
                self.assertEqual(stats["lastKeyDown"], [arrow, EXTENDED])


class FirefoxTest(PadCases, unittest.TestCase):
    engine = "firefox"


class WebKitTest(PadCases, unittest.TestCase):
    engine = "webkit"


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: pad_test.py PAGE_FOLDER [--engines chromium,firefox,webkit] [options]")
    PAGE_FOLDER = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and sys.argv[1] == "--engines":
        ENGINES = tuple(sys.argv.pop(2).split(","))
        sys.argv.pop(1)
    unittest.main(verbosity=2)
