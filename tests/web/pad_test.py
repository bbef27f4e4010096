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
REPEAT_DELAY, REPEAT_PERIOD = 0.5, 0.033  # a held arrow's, in seconds
SETTLE = 0.08  # several ticks of the layer, which reads the pads once a tick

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


class PadCases:
    """The cases that run in each engine; a subclass names the engine."""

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
        self.browser.run("window.zeltorinPads.%s.apply(null, arguments)" % call, *arguments)

    def keys_since(self, before):
        now = self.stats()
        return tuple(now[k] - before[k] for k in ("keyDowns", "keyRepeats", "keyUps")), now

    def test_each_control_gives_its_arrow_or_nothing(self):
        self.started()
        self.pad("connect", 0, [], None)
        time.sleep(SETTLE)
        for name, buttons, stick, arrow in CONTROLS:
            with self.subTest(name):
                before = self.stats()
                self.pad("set", 0, buttons, stick)
                time.sleep(SETTLE)
                held, stats = self.keys_since(before)
                self.pad("set", 0, [], None)
                time.sleep(SETTLE)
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
            "return window.zeltorinStats.presents > %d" % presents, 2, "Left's picture"
        )
        self.assertIn(falling(browser), {shifted(old, -1, dy) for dy in (0, 1)})
        self.assertEqual(self.stats()["lastKeyDown"], [LEFT, EXTENDED])
        browser.wait_for("return window.zeltorinStats.keyUps == 1", 2, "Left's key-up")

    def test_a_held_arrow_repeats_until_let_go(self):
        self.started()
        self.pad("connect", 0, [], None)
        time.sleep(SETTLE)
        before = self.stats()
        pressing = time.monotonic()
        self.pad("set", 0, [DPAD_RIGHT], None)
        pressed = time.monotonic()
        time.sleep(0.3)
        held, _ = self.keys_since(before)
        self.assertEqual(held, (1, 0, 0), "a repeat before the repeat delay")
        time.sleep(0.7)
        reading = time.monotonic()
        held, stats = self.keys_since(before)
        read = time.monotonic()
        self.pad("set", 0, [], None)
        # As many repeats as fit between press and reading on their beat, give or take the ticks
        # at which the page reads the pad.
        most = int((read - pressing - REPEAT_DELAY) / REPEAT_PERIOD) + 1
        least = int((reading - pressed - REPEAT_DELAY) / REPEAT_PERIOD) + 1 - 3
        self.assertEqual(held[0], 1)
        self.assertTrue(
            least <= held[1] <= most, "%d repeats, not %d to %d" % (held[1], least, most)
        )
        self.assertEqual(stats["lastKeyDown"], [RIGHT, EXTENDED | REPEAT])
        time.sleep(SETTLE)
        released, after = self.keys_since(before)
        self.assertEqual(released[2], 1)
        self.assertEqual(after["lastKeyUp"], [RIGHT, EXTENDED])
        time.sleep(0.2)
        self.assertEqual(self.keys_since(before)[0][1], released[1], "repeats after the key-up")

    def test_two_pads_each_act_and_the_key_goes_up_when_the_last_lets_go(self):
        self.started()
        self.pad("connect", 0, [], None)
        self.pad("connect", 1, [], None)
        time.sleep(SETTLE)
        before = self.stats()
        self.pad("set", 1, [DPAD_LEFT], None)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0), "the second pad acts")
        self.pad("set", 0, [DPAD_LEFT], None)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0), "Left went down twice")
        self.pad("set", 1, [], None)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0][2], 0, "Left up while the first pad holds it")
        self.pad("set", 0, [], None)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0][2], 1)

    def test_unplugging_releases_what_the_pad_held_and_polling_stops(self):
        browser = self.started()
        # One look at the pads when the page is shown with the focus, and none after that.
        first = browser.run("return window.zeltorinPads.reads")
        self.assertLessEqual(first, 1, "polled with no pad")
        time.sleep(0.3)
        self.assertEqual(
            browser.run("return window.zeltorinPads.reads"), first, "polled with no pad"
        )
        self.pad("connect", 0, [DPAD_DOWN], None)
        time.sleep(0.5)
        reads = browser.run("return window.zeltorinPads.reads")
        ticks = self.stats()["ticks"]
        self.assertGreater(reads, 10, "the pad is not read while connected")
        self.assertLessEqual(reads, ticks + 10, "read more often than the layer ticks")
        before = self.stats()
        self.pad("disconnect", 0)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0][2], 1, "Down not let go when unplugged")
        self.assertEqual(self.stats()["lastKeyUp"], [DOWN, EXTENDED])
        reads = browser.run("return window.zeltorinPads.reads")
        time.sleep(0.3)
        self.assertEqual(browser.run("return window.zeltorinPads.reads"), reads, "polled on")
        # Plugged in again mid-game, it just works.
        self.pad("connect", 0, [], None)
        time.sleep(SETTLE)
        before = self.stats()
        self.pad("set", 0, [SOUTH], None)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0))

    def test_a_pad_acts_only_while_the_page_has_the_focus(self):
        if self.engine != "chromium":
            self.skipTest("only Chromium's DevTools take the focus from the page here")
        self.started()
        self.pad("connect", 0, [], None)
        time.sleep(SETTLE)
        before = self.stats()
        self.pad("set", 0, [DPAD_LEFT], None)
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 0))
        focus = "Emulation.setFocusEmulationEnabled"
        self.browser.browser.cdp(focus, {"enabled": False})
        time.sleep(SETTLE)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 1), "Left held on without the focus")
        self.pad("set", 0, [DPAD_RIGHT], None)
        time.sleep(0.7)
        self.assertEqual(self.keys_since(before)[0], (1, 0, 1), "a key without the focus")
        self.browser.browser.cdp(focus, {"enabled": True})
        time.sleep(SETTLE)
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
        if self.engine != "chromium":
            self.skipTest("only Chromium's DevTools take the focus from the page here")
        focus = "Emulation.setFocusEmulationEnabled"
        for name, before_going, while_away, once_back, arrow in self.AWAY:
            with self.subTest(name):
                browser = self.started()
                if before_going:
                    self.pad(*before_going)
                    time.sleep(SETTLE)
                keys = self.stats()
                browser.browser.cdp(focus, {"enabled": False})
                reads = browser.run("return window.zeltorinPads.reads")
                if while_away:
                    self.pad(*while_away)
                time.sleep(0.3)
                self.assertEqual(
                    browser.run("return window.zeltorinPads.reads"), reads, "read away"
                )
                self.assertEqual(self.keys_since(keys)[0], (0, 0, 0), "a key without the focus")
                browser.browser.cdp(focus, {"enabled": True})
                if once_back:
                    time.sleep(SETTLE)
                    self.pad("set", 0, once_back)
                time.sleep(SETTLE)
                held, stats = self.keys_since(keys)
                self.assertEqual(held, (1, 0, 0), "no key-down once the focus was back")
                self.assertEqual(stats["lastKeyDown"], [arrow, EXTENDED])

    def test_a_or_start_presses_the_focused_button_of_the_page(self):
        cases = (("A", SOUTH), ("Start", START))
        for name, button in cases:
            with self.subTest("the box's OK by " + name):
                browser = self.started("#failTimer", BOX_UP)
                self.pad("connect", 0, [], None)
                time.sleep(SETTLE)
                before = self.stats()
                self.pad("set", 0, [button], None)
                browser.wait_for("return document.getElementById('box').hidden", 2, "the box to go")
                time.sleep(SETTLE)
                # Still held, the press is the button's: the game got no key from it.
                self.assertEqual(self.keys_since(before)[0], (0, 0, 0))
                self.pad("set", 0, [], None)
                time.sleep(SETTLE)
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
                5,
                "a new game",
            )

    # ---- A short game, with the pad and with keys ----

    # Each word: the pad's buttons or stick, and how long it is held past a tick or two; H holds
    # Left into its repeats. D, the Down arrow, makes the next tick a fall: one comes between
    # every two words, so that the game's own fall, a second after the last one, never comes and
    # the game is the same whatever the pace of the test.
    WORDS = {
        "L": ([DPAD_LEFT], None, 0),
        "R": ([DPAD_RIGHT], None, 0),
        "U": ([DPAD_UP], None, 0),
        "A": ([SOUTH], None, 0),
        ">": ([], (1, 0), 0),
        "D": ([DPAD_DOWN], None, 0),
        "v": ([], (0, 1), 0),
        "H": ([DPAD_LEFT], None, 0.55),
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
    WORD_SETTLE = 0.04

    def play(self, browser, word_action):
        """The game's pictures, one after each word of GAME."""
        pictures = []
        for word in self.GAME.split():
            word_action(word)
            time.sleep(self.WORD_SETTLE)
            pictures.append(browser.canvas())
        return pictures

    def test_a_game_with_the_pad_alone_shows_what_the_same_game_with_keys_shows(self):
        browser = self.started("#clock=%d" % self.CLEARING_CLOCK)
        self.pad("connect", 0, [], None)
        time.sleep(SETTLE)
        downs = []  # each word's arrow and its key-downs, repeats included

        def with_pad(word):
            buttons, stick, hold = self.WORDS[word]
            before = self.stats()
            self.pad("set", 0, buttons, stick)
            time.sleep(self.WORD_SETTLE + hold)
            counts, stats = self.keys_since(before)
            self.pad("set", 0, [], None)
            downs.append((stats["lastKeyDown"][0], counts[0] + counts[1]))

        with_pad_pictures = self.play(browser, with_pad)
        self.assertGreaterEqual(dict(zip(self.GAME.split(), downs))["H"][1], 2, "no repeats")
        floor = {c for c, r in picture.read_grid(image_of(with_pad_pictures[-1]))[0] if r == 19}
        self.assertEqual(floor, self.FLOOR_LEFT, "the row was not cleared")
        keys = browsers.start(self.engine)
        self.addCleanup(keys.quit)
        self.browser = keys
        self.started("#clock=%d" % self.CLEARING_CLOCK)
        turns = iter(downs)

        def with_keys(_word):
            key, times = next(turns)
            for _ in range(times):
                keys.key(self.KEY_OF[key])

        with_keys_pictures = self.play(keys, with_keys)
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
