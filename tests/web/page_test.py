#!/usr/bin/python3
"""The page in the browsers. In each engine (Chromium, Firefox ESR, WebKitGTK): the first picture,
the arrows, game over and a new game, and play with the server gone after one visit. In headless
Chromium also: other keys, seed, hidden tab, message box, the fit on phones, tablets and
desktops, touch controls, bad environments, requests, updates of the page, installability
and accessibility.

Usage: page_test.py PAGE_FOLDER [--engines chromium,firefox,webkit] [unittest options]
PAGE_FOLDER is an instrumented page (build/web/test-page), whose figures the tests read."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

if __name__ == "__main__" and not __package__:
    # Run by its path: run again as the module of the project's package that it is (the root's
    # __main__.py runs it so, with the working folder kept).
    os.execv(sys.executable, [sys.executable, ROOT, "tests.web.page_test"] + sys.argv[1:])

from tests.e2e import picture  # noqa: E402
from tools.harness import SetupError, browsers, explain  # noqa: E402
from tools.harness.constants import GAME_SIZE, VIRTUAL_KEYS as VK  # noqa: E402
from tools.harness.web import (  # noqa: E402
    PLAYING,
    Browser,
    copy_page,
    png_pixels,
    Server,
    find_tool,
    worker_cache,
    write_worker,
)  # noqa: E402

PAGE_FOLDER = None  # set from the command line
ENGINES = browsers.NAMES  # likewise
WORKER_CONTROLS = "return navigator.serviceWorker.controller !== null"
PAGE_FILES = (
    "index.html",
    "page.js",
    "page.css",
    "zeltorin.js",
    "zeltorin.wasm",
    "zeltorin.svg",
    "zeltorin.webmanifest",
    "zeltorin-192.png",
    "zeltorin-512.png",
    "LICENSE.txt",
    "sw.js",
)
FIRST_PICTURE = os.path.join(ROOT, "docs", "screenshot.png")
AXE = os.path.join(ROOT, "node_modules", "axe-core", "axe.min.js")
# What the page itself loads; the worker and the manifest's icons come beside them.
LOADED_FILES = ("", "page.js", "page.css", "zeltorin.js", "zeltorin.wasm")
TICKS_PER_FALL = 101  # a countdown of 100, then the step
CONTROLS = {"ArrowLeft": "Left", "ArrowRight": "Right", "ArrowUp": "Turn", "ArrowDown": "Down"}
MIN_CONTROL = 48  # CSS pixels: a finger's size
REPEAT_DELAY, REPEAT_PERIOD = 0.5, 0.033  # a held key's, in seconds
# Screens: viewport in CSS pixels, device pixel ratio, a touch screen or not; the device pixels a
# game pixel that the picture is shown at (a whole number, or a fraction on a touch screen where
# the whole number would waste a quarter of what fits), and where the controls stand: in a row at
# the bottom (Left and Right at the left, Turn and Down at the right), at the two edges beside
# the picture, or none. Browser zoom gives a window of fewer CSS pixels at a higher ratio.
SCREENS = (
    ("phone upright", 360, 740, 3, True, 2, "bottom"),
    ("phone on its side", 740, 360, 3, True, 2, "edges"),
    ("phone on its side with the browser's bars", 844, 340, 3, True, 2, "edges"),
    ("small phone on its side with the bars", 740, 300, 3, True, 900 / GAME_SIZE[1], "edges"),
    ("phone at 2.625 on its side, the bars", 915, 330, 2.625, True, 866 / GAME_SIZE[1], "edges"),
    ("tablet", 768, 1024, 2, True, 3, "bottom"),
    ("tablet on its side", 1024, 768, 2, True, 3, "edges"),
    ("the small phone's screen with a mouse", 740, 300, 3, False, 1, None),
    ("desktop at 100 %", 1280, 900, 1, False, 1, None),
    ("desktop at 125 %", 1280, 900, 1.25, False, 2, None),
    ("desktop at 150 %", 1280, 900, 1.5, False, 2, None),
    ("desktop at 200 %", 1280, 900, 2, False, 3, None),
    ("large desktop at 100 %", 1920, 1200, 1, False, 2, None),
    ("a 1280 x 800 window at 200 % zoom", 640, 400, 2, False, 1, None),
    ("a 1280 x 800 window at 300 % zoom, the lines beside", 427, 267, 3, False, 1, None),
)
# The controls under each thumb.
THUMBS = {"Left": "left", "Right": "left", "Turn": "right", "Down": "right"}
PHONE = dict(scale=3, width=360, height=740, mobile=True)


def image_of(shot):
    width, height, rgb = shot
    return picture.Image(width, height, rgb)


def first_picture_image():
    with open(FIRST_PICTURE, "rb") as png:
        return image_of(png_pixels(png.read()))


def magnified(image, k):
    """image with each pixel made k x k."""
    out = picture.Image(image.width * k, image.height * k)
    for y in range(out.height):
        row = image.row(y // k, 0, image.width)
        line = b"".join(row[3 * x : 3 * x + 3] * k for x in range(image.width))
        out.rgb[y * out.width * 3 : (y + 1) * out.width * 3] = line
    return out


def runs(lines):
    """lines (bytes) with each run of equal neighbours made one: (the lines, each run's length)."""
    kept, lengths = [], []
    for line in lines:
        if kept and kept[-1] == line:
            lengths[-1] += 1
        else:
            kept.append(line)
            lengths.append(1)
    return kept, lengths


def collapsed(image):
    """image with each run of equal neighbouring rows, then of equal neighbouring columns, made
    one: (the rows left, the row runs' lengths, the column runs' lengths)."""
    rows, row_runs = runs(image.row(y, 0, image.width) for y in range(image.height))
    columns, column_runs = runs(
        b"".join(row[3 * x : 3 * x + 3] for row in rows) for x in range(image.width)
    )
    return columns, row_runs, column_runs


def blocks_of(test, shown, expected, scale):
    """Fails unless shown is expected with each pixel a one-colour block of floor(scale) or
    ceil(scale) device pixels each way, in order. Equal neighbouring rows and columns are made
    one in both: what is left must be the same pixels, and a run of n equal rows or columns of
    expected must have become between n floor(scale) and n ceil(scale) of shown."""
    low, high = int(scale), int(scale) + 1
    got, want = collapsed(shown), collapsed(expected)
    test.assertEqual(len(got[1]), len(want[1]), "the picture's rows are not its own")
    test.assertEqual(len(got[2]), len(want[2]), "the picture's columns are not its own")
    test.assertTrue(got[0] == want[0], "the picture's colours are not its own")
    for axis, shown_runs, expected_runs in (("row", got[1], want[1]), ("column", got[2], want[2])):
        for at, (length, n) in enumerate(zip(shown_runs, expected_runs)):
            test.assertTrue(
                n * low <= length <= n * high,
                "%s run %d: %d of the game's pixels shown as %d device pixels, at %g"
                % (axis, at, n, length, scale),
            )


def inside(inner, outer):
    return (
        inner[0] >= outer[0] - 0.01
        and inner[1] >= outer[1] - 0.01
        and inner[2] <= outer[2] + 0.01
        and inner[3] <= outer[3] + 0.01
    )


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def centre(box):
    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def tap(browser, box):
    """A finger's tap at the centre of box."""
    x, y = centre(box)
    browser.touch("touchStart", [(1, x, y)])
    browser.touch("touchEnd", [])


def keyboard(browser, key, code, virtual_key):
    """A key pressed and let go as a keyboard sends it, Enter's text ("\\r") too."""
    base = {"key": key, "code": code, "windowsVirtualKeyCode": virtual_key}
    text = {"Enter": "\r"}.get(key, key if len(key) == 1 else None)
    if text:
        base["text"] = text
    browser.cdp("Input.dispatchKeyEvent", dict(base, type="keyDown"))
    browser.cdp("Input.dispatchKeyEvent", dict(base, type="keyUp"))


def falling(browser):
    """The board's filled cells as the screen shows them."""
    board, _ = picture.read_grid(image_of(browser.canvas()))
    return board


def shifted(cells, dx, dy):
    return frozenset((c + dx, r + dy) for c, r in cells)


def seeded_preview(seed):
    """The catalogue index the preview shows once the first piece has landed: the first draw
    after the game seeds its generator with seed."""
    state = (seed * 214013 + 2531011) & 0xFFFFFFFF
    return ((state >> 16) & 0x7FFF) % len(picture.CATALOGUE)


def presents_of(browser):
    return browser.run("return window.zeltorinStats.presents")


def assert_first_picture(test, shot):
    """The shot (width, height, RGB) is the game's first picture, docs/screenshot.png."""
    actual = image_of(shot)
    expected = first_picture_image()
    test.assertEqual((actual.width, actual.height), (expected.width, expected.height))
    difference = picture.Differences(actual, expected)
    test.assertFalse(difference, str(difference))


def check_arrows(test, browser, press):
    """Each arrow, given by press(browser, key), does its action, as the same key message; browser
    is an engine (browsers.py)."""
    # A page taller than the window, so that the arrows would scroll it by default.
    browser.run("document.body.style.minHeight = '5000px';")
    cases = (
        ("ArrowLeft", "shifts left", lambda old: {shifted(old, -1, dy) for dy in (0, 1)}),
        ("ArrowRight", "shifts right", lambda old: {shifted(old, +1, dy) for dy in (0, 1)}),
        ("ArrowUp", "turns", None),
        (
            "ArrowDown",
            "falls at the next tick",
            lambda old: {shifted(old, 0, 1), shifted(old, 0, 2)},
        ),
    )
    for key, action, expected in cases:
        with test.subTest(key=key, action=action):
            old = falling_in(browser)
            presents = presents_of(browser)
            press(browser, key)
            browser.wait_for(
                "return window.zeltorinStats.presents > %d" % presents, 2, key + "'s picture"
            )
            new = falling_in(browser)
            if expected is None:
                # The tee's box stands at column 4 again after Left and Right, its top row on the
                # tee's top cell; the turn keeps the box where it is.
                turned = picture.quarter_turned(picture.CATALOGUE[picture.FIRST_PIECE])
                top = min(r for _, r in old)
                test.assertIn(
                    new,
                    {picture.cells_of(turned, picture.SPAWN_COLUMN, top + dy) for dy in (0, 1)},
                )
            else:
                test.assertIn(new, expected(old))
            test.assertEqual(browser.run("return [window.scrollX, window.scrollY]"), [0, 0])
            # The arrow's key message: its virtual key, marked extended (flags 4), no repeat.
            stats = browser.run("return window.zeltorinStats")
            test.assertEqual(stats["lastKeyDown"], [VK[key], 4])
            test.assertEqual(stats["lastKeyUp"], [VK[key], 4])


def falling_in(browser):
    """The board's filled cells as an engine's screen shows them."""
    board, _ = picture.read_grid(image_of(browser.canvas()))
    return board


def cache_names(browser):
    """The names of the caches that the page's origin holds (CacheStorage's keys), in any engine:
    the promise's answer, polled for."""
    browser.run(
        "window.zeltorinCaches = null;"
        "caches.keys().then(function(names) { window.zeltorinCaches = names; });"
    )
    return browser.wait_for(
        "return window.zeltorinCaches && [window.zeltorinCaches]", 5, "the cache names"
    )[0]


def served_copy(test):
    """A copy of the page, served with Cache-Control: no-store, so that once the server has
    stopped, only the page's worker can answer: (folder, server)."""
    folder = tempfile.mkdtemp(prefix="zeltorin-page-")
    test.addCleanup(shutil.rmtree, folder)
    copy_page(PAGE_FOLDER, folder)
    server = Server(folder, no_store=True)
    test.addCleanup(server.stop)
    return folder, server


class Served:
    """The page's server, one for each class of cases."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(PAGE_FOLDER)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()


class EveryEngine(Served):
    """The cases that run in each engine; a subclass names the engine."""

    engine = None

    def setUp(self):
        if self.engine not in ENGINES:
            self.skipTest("not among --engines")
        self.browser = browsers.start(self.engine)

    def tearDown(self):
        self.browser.quit()

    def started(self, url=None):
        self.browser.open(url or self.server.url())
        self.browser.wait_for(PLAYING, what="the first picture")
        return self.browser

    def test_first_picture_equals_the_linux_builds_pixel_for_pixel(self):
        # As the page holds it, and as the screen shows it: at one device pixel per CSS pixel in
        # a window with room for the game at 1 x, the canvas's box is the picture itself. The
        # first picture holds for a second only; a busy machine may read the screen after the
        # first fall, which the count of presents tells, and then the page is loaded again.
        for attempt in range(3):
            browser = self.started()
            presents = presents_of(browser)
            held, shown = browser.canvas(), browser.shown()
            if presents_of(browser) == presents:
                break
        else:
            self.fail("the first picture never held long enough to be read, in 3 loads")
        assert_first_picture(self, held)
        assert_first_picture(self, shown)
        self.assertEqual(browser.run("return document.title"), "Zeltorin")

    def test_each_arrow_does_its_action_and_the_page_does_not_scroll(self):
        check_arrows(self, self.started(), lambda engine, key: engine.key(key))

    def test_game_over_keeps_the_picture_and_a_new_game_starts_afresh(self):
        browser = self.started()
        deadline = time.monotonic() + 60
        while not browser.run("return window.zeltorinEnd || null") and time.monotonic() < deadline:
            browser.key("ArrowDown")
            time.sleep(0.005)
        self.assertEqual(browser.run("return window.zeltorinEnd"), {"exitCode": 0})
        self.assertEqual(browser.run("return document.documentElement.dataset.state"), "over")
        # Said as text, with the score that the game's own score line shows (no row was cleared).
        self.assertEqual(
            browser.run("return document.getElementById('status').textContent"),
            "Game over. Final score: 0.",
        )
        self.assertTrue(browser.run("return !document.getElementById('new-game').hidden"))
        self.assertEqual(browser.run("return document.activeElement.id"), "new-game")
        self.assertGreaterEqual(
            browser.run("return document.getElementById('new-game').offsetHeight"), MIN_CONTROL
        )
        last = falling_in(self.browser)
        self.assertTrue(any(r <= 2 for _, r in last), "the stack does not reach the top")
        ticks = browser.run("return window.zeltorinStats.ticks")
        time.sleep(0.3)
        self.assertEqual(
            browser.run("return window.zeltorinStats.ticks"),
            ticks,
            "the game ticks on after its end",
        )
        self.assertEqual(falling_in(self.browser), last)
        browser.click("new-game")
        browser.wait_for(PLAYING + " && !window.zeltorinEnd", what="a new game")
        assert_first_picture(self, browser.canvas())
        self.assertTrue(browser.run("return document.getElementById('new-game').hidden"))

    def test_a_fetch_after_the_cache_is_dropped_leaves_it_dropped(self):
        # A new build's worker drops this build's cache as it takes over; a fetch that this build's
        # worker serves just then takes the file from the server and makes no empty cache again.
        folder, server = served_copy(self)
        browser = self.started(server.url(""))
        browser.wait_for(WORKER_CONTROLS, 10, "the worker to take over")
        browser.run(
            "window.zeltorinFetched = null;"
            "caches.delete(arguments[0]).then(function() { return fetch('page.css'); })"
            ".then(function(response) { window.zeltorinFetched = response.status; },"
            " function(e) { window.zeltorinFetched = '' + e; });",
            worker_cache(folder),
        )
        status = browser.wait_for("return window.zeltorinFetched", 10, "the fetch")
        self.assertEqual(status, 200)
        self.assertEqual(cache_names(browser), [])

    def test_after_one_visit_the_page_plays_with_the_server_gone(self):
        folder, server = served_copy(self)
        browser = self.started(server.url(""))
        browser.wait_for(WORKER_CONTROLS, 10, "the worker to take over")
        self.assertEqual(cache_names(browser), [worker_cache(folder)])
        server.stop()
        self.assertFalse(server.serving(), "the server still answers")
        # The server said no-store to all: the HTTP cache holds nothing that could answer.
        # Chromium's could all the same: off there, and its network events from here on kept, so
        # that every file is seen to come from the worker.
        chromium = self.browser.browser if self.engine == "chromium" else None
        if chromium is not None:
            chromium.cdp("Network.setCacheDisabled", {"cacheDisabled": True})
            chromium.network()
        # The old document is marked, so that its picture is never taken for the new one's.
        browser.run("window.zeltorinOldDocument = true;")
        browser.reload()
        browser.wait_for(
            "return !window.zeltorinOldDocument && " + PLAYING[len("return ") :],
            what="the first picture with the server gone",
        )
        self.assertTrue(browser.run(WORKER_CONTROLS), "the page did not come through the worker")
        assert_first_picture(self, browser.canvas())
        old, presents = falling_in(browser), presents_of(browser)
        browser.key("ArrowLeft")
        browser.wait_for(
            "return window.zeltorinStats.presents > %d" % presents, 2, "Left's picture"
        )
        self.assertIn(falling_in(browser), {shifted(old, -1, dy) for dy in (0, 1)})
        if chromium is not None:
            answered = {
                params["response"]["url"]: params["response"].get("fromServiceWorker", False)
                for method, params in chromium.network()
                if method == "Network.responseReceived"
            }
            for name in LOADED_FILES:
                self.assertTrue(
                    answered.get(server.url(name)), "%r did not come from the worker" % name
                )


class ChromiumTest(EveryEngine, unittest.TestCase):
    engine = "chromium"


class FirefoxTest(EveryEngine, unittest.TestCase):
    engine = "firefox"


class WebKitTest(EveryEngine, unittest.TestCase):
    engine = "webkit"


class PageTest(Served, unittest.TestCase):
    """The cases that need what Chromium's DevTools give: scripts before the page's own, device
    pixel ratios, tabs, and the requests the page sent."""

    def setUp(self):
        self.browsers = []

    def tearDown(self):
        for browser in self.browsers:
            browser.quit()

    def new_browser(self, **options):
        browser = Browser(**options)
        self.browsers.append(browser)
        return browser

    def started(self, browser=None, before=None, url=None):
        """A browser with the page open and its first picture shown."""
        browser = browser or self.new_browser()
        if before:
            browser.before_each_page(before)
        browser.open(url or self.server.url())
        browser.wait_for(PLAYING, what="the first picture")
        return browser

    def assert_first_picture(self, browser):
        assert_first_picture(self, browser.canvas())

    def assert_shown(self, browser, expected, scale):
        """The screen shows the picture expected with each pixel scale x scale device pixels:
        exactly k x k at a whole k; at a fraction, a block of the two whole numbers around it,
        in order, in the picture's own colours."""
        ratio = browser.run("return window.devicePixelRatio")
        box = browser.box("return document.getElementById('window');")
        width, height, rgb = browser.screen()
        wide, high = round(expected.width * scale), round(expected.height * scale)
        # The canvas's box starts on a whole device pixel: the page sizes it so.
        left, top = round(box[0] * ratio), round(box[1] * ratio)
        right, bottom = left + wide, top + high
        self.assertTrue(right <= width and bottom <= height, "the picture is past the screen")
        shown = picture.Image(width, height, rgb).crop(left, top, right, bottom)
        if scale == int(scale):
            difference = picture.Differences(shown, magnified(expected, int(scale)))
            self.assertFalse(difference, str(difference))
        else:
            blocks_of(self, shown, expected, scale)

    # ---- The picture ----

    def test_at_device_pixel_ratio_two_every_pixel_is_doubled(self):
        browser = self.still(scale=2)
        self.assertEqual(browser.run("return window.devicePixelRatio"), 2)
        self.assert_shown(browser, first_picture_image(), 2)

    # ---- Keys ----

    def test_other_keys_do_nothing(self):
        browser = self.started()
        # Right after a step the next one is a whole second away: any picture now is a key's.
        presents = browser.stats()["presents"]
        browser.key("ArrowDown", virtual_key=VK["ArrowDown"])
        browser.wait_for("return window.zeltorinStats.presents > %d" % presents, 2, "the step")
        before, ticks = falling(browser), browser.stats()["ticks"]
        presents = browser.stats()["presents"]
        others = (
            ("a", "KeyA", 0x41),
            (" ", "Space", 0x20),
            ("Enter", "Enter", 0x0D),
            ("Escape", "Escape", 0x1B),
            ("Home", "Home", 0x24),
            ("PageDown", "PageDown", 0x22),
            ("5", "Digit5", 0x35),
            ("F5", "F5", 0x74),
            ("Shift", "ShiftLeft", 0x10),
        )
        for key, code, virtual_key in others:
            browser.key(key, code, virtual_key)
        time.sleep(0.1)
        stats = browser.stats()
        self.assertLess(
            stats["ticks"] - ticks, TICKS_PER_FALL - 10, "too slow to tell keys from a step"
        )
        self.assertEqual(stats["presents"], presents, "a key other than an arrow drew something")
        self.assertEqual(falling(browser), before)

    # ---- The seed ----

    def test_the_seed_is_the_pages_clock_in_seconds(self):
        # Two clocks whose seeds give different pieces after the first two, which never change.
        clocks = (1766365200, 1766365201)
        expected = [seeded_preview(seconds) for seconds in clocks]
        self.assertNotEqual(expected[0], expected[1])
        for seconds, index in zip(clocks, expected):
            with self.subTest(seconds=seconds):
                browser = self.started(before="Date.now = function() { return %d123; };" % seconds)
                self.assertEqual(browser.run("return Math.floor(Date.now() / 1000)"), seconds)
                # Down until the first piece has landed and the third one shows in the preview.
                # The tee lands after 18 steps and a landing tick; 25 leave the bar still falling.
                for _ in range(25):
                    browser.key("ArrowDown", virtual_key=VK["ArrowDown"])
                    time.sleep(0.015)
                _, preview = picture.read_grid(image_of(browser.canvas()))
                self.assertEqual(picture.catalogue_entry(picture.preview_code(preview)), index)
                browser.quit()
                self.browsers.remove(browser)

    # ---- A hidden tab ----

    def test_a_hidden_tab_waits_and_goes_on_at_its_pace_when_it_returns(self):
        # Each change of visibility as the page hears it, with the ticks so far: a busy machine
        # may take long to open the other tab, and the game ticks on until it is hidden.
        browser = self.started(
            before="window.visibilitySeen = [];"
            "document.addEventListener('visibilitychange', function() {"
            " window.visibilitySeen.push([document.visibilityState,"
            " window.zeltorinStats.ticks]); });"
        )
        game = browser.driver.current_window_handle
        time.sleep(0.3)
        browser.driver.switch_to.new_window("tab")  # the game's tab goes to the back
        time.sleep(1.5)
        browser.driver.close()
        browser.driver.switch_to.window(game)
        browser.cdp("Page.bringToFront", {})
        browser.wait_for("return document.visibilityState == 'visible'", 2, "the tab to show again")
        back = browser.stats()["ticks"]
        seen = browser.run("return window.visibilitySeen")
        self.assertEqual([state for state, _ in seen], ["hidden", "visible"])
        # A few ticks may fall as the page hears of the hiding, never 150.
        self.assertLess(seen[1][1] - seen[0][1], 30, "the hidden tab ticked on")
        time.sleep(0.5)
        self.assertGreater(
            browser.stats()["ticks"] - back, 35, "the game did not go on after its return"
        )

    # ---- The message box ----

    def test_the_timer_failing_shows_the_box_and_the_game_stands_still(self):
        dismissals = (
            ("the button", lambda b: b.driver.find_element("id", "box-ok").click()),
            ("Enter", lambda b: b.key("Enter", virtual_key=0x0D)),
        )
        for name, dismiss in dismissals:
            with self.subTest(dismissed_by=name):
                browser = self.new_browser()
                browser.before_each_page("window.zeltorinTest = {failNextSetTimer: true};")
                browser.open(self.server.url())
                browser.wait_for(
                    "return !document.getElementById('box').hidden", what="the message box"
                )
                self.assertEqual(
                    browser.run(
                        "return [document.getElementById('box-caption').textContent,"
                        " document.getElementById('box-text').textContent]"
                    ),
                    ["eee", "ddd"],
                )
                dismiss(browser)
                browser.wait_for("return document.getElementById('box').hidden", 2, "the box to go")
                browser.wait_for(PLAYING, 2, "the first picture")
                time.sleep(0.3)
                self.assertEqual(browser.stats()["ticks"], 0)
                self.assert_first_picture(browser)
                # Without ticks the game stands still, but the keys still move the piece.
                browser.key("ArrowLeft", virtual_key=VK["ArrowLeft"])
                browser.wait_for("return window.zeltorinStats.presents > 1", 2, "the key's picture")

    def test_a_whole_game_by_touch_on_a_phone_on_its_side(self):
        browser = self.started(self.new_browser(**dict(PHONE, width=740, height=360)))
        down = centre(browser.control("Down"))
        # Down held: it repeats every 33 ms, and every repeat makes the next tick a step.
        browser.touch("touchStart", [(1, down[0], down[1])])
        try:
            browser.wait_for("return window.zeltorinEnd || null", 60, "the game's end")
        finally:
            browser.touch("touchEnd", [])
        self.assertEqual(browser.run("return window.zeltorinEnd"), {"exitCode": 0})
        new_game = browser.box("return document.getElementById('new-game');")
        canvas = browser.box("return document.getElementById('window');")
        self.assertTrue(inside(new_game, [0, 0, 740, 360]), "New game is past the viewport")
        self.assertFalse(overlap(new_game, canvas), "New game is over the picture")
        tap(browser, new_game)
        browser.wait_for(PLAYING + " && !window.zeltorinEnd", what="a new game")
        self.assert_first_picture(browser)

    # ---- Bad environments ----

    def test_a_bad_environment_shows_one_clear_line_and_no_canvas(self):
        cases = (
            (
                "no WebAssembly",
                "delete window.WebAssembly;",
                None,
                "Zeltorin cannot run in this browser: it has no WebAssembly.",
            ),
            ("no wasm file", None, "zeltorin.wasm", "Zeltorin could not start: "),
            (
                "no script file",
                None,
                "zeltorin.js",
                "Zeltorin could not load zeltorin.js from the server.",
            ),
        )
        for name, before, missing, line in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="zeltorin-page-")
                server = self.server
                try:
                    if missing:
                        for each in PAGE_FILES:
                            if each != missing:
                                shutil.copy(os.path.join(PAGE_FOLDER, each), folder)
                        server = Server(folder)
                    browser = self.new_browser()
                    if before:
                        browser.before_each_page(before)
                    browser.open(server.url())
                    status = browser.wait_for(
                        "return window.zeltorinEnd && window.zeltorinEnd.failed", 10, "the line"
                    )
                    self.assertTrue(status.startswith(line), status)
                    self.assertEqual(
                        browser.run("return document.getElementById('status').textContent"), status
                    )
                    self.assertTrue(browser.run("return document.getElementById('window').hidden"))
                finally:
                    if server is not self.server:
                        server.stop()
                    shutil.rmtree(folder)

    # ---- The icon ----

    def test_the_pages_icon_is_the_games_own(self):
        browser = self.started()
        icon = browser.run("return document.querySelector('link[rel=icon]').href")
        self.assertEqual(icon, self.server.url("zeltorin.svg"))
        with open(os.path.join(PAGE_FOLDER, "zeltorin.svg"), "rb") as served, open(
            os.path.join(ROOT, "packaging", "zeltorin.svg"), "rb"
        ) as drawn:
            self.assertEqual(served.read(), drawn.read())

    # ---- The licence ----

    def test_the_page_links_the_licence_which_it_serves_as_its_own_file(self):
        browser = self.started()
        line = browser.run("return document.getElementById('licence-line').textContent")
        self.assertIn("MIT licence", line)
        link = browser.run("return document.getElementById('licence').href")
        self.assertEqual(link, self.server.url("LICENSE.txt"))
        with urllib.request.urlopen(link) as served, open(
            os.path.join(ROOT, "LICENSE"), "rb"
        ) as text:
            self.assertEqual(served.read(), text.read())

    # ---- Requests ----

    def test_the_page_asks_for_its_own_files_only_and_its_policy_blocks_the_rest(self):
        server = Server(PAGE_FOLDER, log=True)
        self.addCleanup(server.stop)
        browser = self.started(url=server.url())
        # The worker fetches all that it keeps; the page takes over then.
        browser.wait_for(
            "return navigator.serviceWorker.controller !== null", 10, "the worker to take over"
        )
        # What the page asked for; the browser's own pages (chrome://) are not the page's.
        asked = [
            url
            for document, url in browser.requests()
            if document.startswith(server.origin) and not url.startswith("data:")
        ]
        self.assertTrue(set(asked) <= {server.url(name) for name in PAGE_FILES}, asked)
        # What the server was asked for, by the page and its worker: the page's files and the
        # start address, which the worker keeps for the installed game.
        self.assertEqual(sorted(set(server.asked())), sorted(["/"] + ["/" + f for f in PAGE_FILES]))
        blocked = browser.driver.execute_async_script(
            "var done = arguments[0];"
            "document.addEventListener('securitypolicyviolation', function(e) { done(e.violatedDirective); });"  # noqa: E501
            "fetch('http://127.0.0.2:9/elsewhere').catch(function() {});"
        )
        self.assertEqual(blocked, "connect-src")

    # ---- The fit: every screen as large as it allows ----

    def assert_fits(self, browser, scale, controls):
        """The picture at scale x scale device pixels a pixel, inside the viewport with the
        status line and New game's place, the page no wider than the viewport, and the controls
        where they stand (THUMBS: at the bottom or at the edges), or none."""
        viewport = [0, 0] + browser.run(
            "return [document.documentElement.clientWidth, document.documentElement.clientHeight]"
        )
        self.assertEqual(
            browser.run("return document.documentElement.scrollWidth"),
            viewport[2],
            "the page scrolls sideways",
        )
        self.assertEqual(browser.run("return window.innerWidth"), viewport[2], "zoomed out")
        self.assertEqual(
            browser.run("var c = document.getElementById('window'); return [c.width, c.height]"),
            [round(GAME_SIZE[0] * scale), round(GAME_SIZE[1] * scale)],
        )
        canvas = browser.box("return document.getElementById('window');")
        for name, script in (
            ("the picture", "return document.getElementById('window');"),
            ("the status line", "return document.getElementById('status');"),
            ("New game's place", "return document.getElementById('end');"),
        ):
            self.assertTrue(inside(browser.box(script), viewport), name + " is past the viewport")
        self.assert_shown(browser, image_of(browser.canvas()), scale)
        shown = browser.run(
            "return getComputedStyle(document.getElementById('move')).display != 'none'"
        )
        self.assertEqual(shown, controls is not None, "controls shown or hidden wrongly")
        middle = viewport[2] / 2
        for name in CONTROLS.values() if controls else ():
            box = browser.control(name)
            self.assertGreaterEqual(box[2] - box[0], MIN_CONTROL, name)
            self.assertGreaterEqual(box[3] - box[1], MIN_CONTROL, name)
            self.assertTrue(inside(box, viewport), name + " is past the viewport")
            self.assertFalse(overlap(box, canvas), name + " is over the picture")
            # Under its thumb: in the lower half, at its side.
            self.assertGreaterEqual(box[1], viewport[3] / 2, name + " is not in the lower half")
            if THUMBS[name] == "left":
                self.assertLessEqual(box[2], middle, name + " is not at the left")
            else:
                self.assertGreaterEqual(box[0], middle, name + " is not at the right")
            if controls == "bottom":
                self.assertGreaterEqual(box[1], canvas[3], name + " is not below the picture")
            elif THUMBS[name] == "left":
                self.assertLessEqual(box[2], canvas[0], name + " is not left of the picture")
            else:
                self.assertGreaterEqual(box[0], canvas[2], name + " is not right of the picture")

    def still(self, media=None, **options):
        """A browser with the page standing still on its first picture: its timer failed, and
        the message box that says so, inside the viewport, was dismissed by a tap or a click.
        The page's first picture holds for a second only, and a busy machine may take longer to
        read the screen. media: the media features that Chromium emulates."""
        browser = self.new_browser(**options)
        if media:
            browser.cdp("Emulation.setEmulatedMedia", {"features": media})
        browser.before_each_page("window.zeltorinTest = {failNextSetTimer: true};")
        browser.open(self.server.url())
        browser.wait_for("return !document.getElementById('box').hidden", what="the message box")
        viewport = [0, 0] + browser.run(
            "return [document.documentElement.clientWidth, document.documentElement.clientHeight]"
        )
        box = browser.box("return document.getElementById('box');")
        self.assertTrue(inside(box, viewport), "the message box is past the viewport")
        if options.get("mobile"):
            tap(browser, browser.box("return document.getElementById('box-ok');"))
        else:
            browser.driver.find_element("id", "box-ok").click()
        browser.wait_for("return document.getElementById('box').hidden", 2, "the box to go")
        browser.wait_for("return window.zeltorinStats.presents > 0", 2, "the first picture")
        time.sleep(0.2)
        return browser

    def test_every_screen_shows_the_picture_as_large_as_it_fits_with_all_of_the_page(self):
        for name, width, height, ratio, mobile, k, controls in SCREENS:
            with self.subTest(name):
                browser = self.still(scale=ratio, width=width, height=height, mobile=mobile)
                self.assert_first_picture(browser)
                self.assert_shown(browser, first_picture_image(), k)
                self.assert_fits(browser, k, controls)
                browser.quit()
                self.browsers.remove(browser)

    def test_the_fit_is_made_again_on_resize_turn_and_a_new_pixel_ratio(self):
        browser = self.still(**PHONE)
        self.assert_fits(browser, 2, "bottom")
        steps = (
            ("turned on its side", 740, 360, 0, True, 2, "edges"),
            ("turned upright", 360, 740, 0, True, 2, "bottom"),
        )
        for name, width, height, ratio, mobile, k, controls in steps:
            with self.subTest(name):
                angle = 90 if width > height else 0
                browser.cdp(
                    "Emulation.setDeviceMetricsOverride",
                    {
                        "width": width,
                        "height": height,
                        "deviceScaleFactor": ratio,
                        "mobile": mobile,
                        "screenOrientation": {
                            "type": "landscapePrimary" if angle else "portraitPrimary",
                            "angle": angle,
                        },
                    },
                )
                browser.wait_for(
                    "var c = document.getElementById('window');"
                    "return c.getBoundingClientRect().bottom <= %d && c.width == %d"
                    % (height, GAME_SIZE[0] * k),
                    2,
                    "the new fit",
                )
                time.sleep(0.1)
                self.assert_fits(browser, k, controls)
        # A new ratio (zoom, another monitor): emulated, the screen follows but the canvas's
        # device pixels do not, so here only the size in CSS pixels tells the fit. Emulation
        # also fires no event for the ratio alone, so each comes with a new size too, as a zoom
        # and most moves to another monitor bring.
        desktop = self.still(width=1280, height=900)
        self.assert_fits(desktop, 1, None)
        cases = (
            ("ratio 2", 1270, 900, 2, 3 * GAME_SIZE[0] / 2),
            ("ratio 1.5", 1260, 900, 1.5, 2 * GAME_SIZE[0] / 1.5),
            ("too small at ratio 1", 400, 300, 1, None),
        )
        for name, width, height, ratio, css_width in cases:
            with self.subTest(name):
                desktop.cdp(
                    "Emulation.setDeviceMetricsOverride",
                    {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False},
                )
                desktop.wait_for("return window.devicePixelRatio == %g" % ratio, 2, "the ratio")
                time.sleep(0.2)
                canvas = desktop.box("return document.getElementById('window');")
                # The whole picture is on the canvas, whatever its size on the screen.
                self.assert_first_picture(desktop)
                if css_width is None:
                    self.assertTrue(inside(canvas, [0, 0, width, height]), canvas)
                    self.assertLess(canvas[2] - canvas[0], GAME_SIZE[0])
                else:
                    self.assertAlmostEqual(canvas[2] - canvas[0], css_width, delta=0.02)

    # ---- Touch controls ----

    def test_each_control_does_its_arrows_action_as_its_key(self):
        browser = self.started(self.new_browser(**PHONE))
        check_arrows(
            self,
            browsers.Chromium(browser),
            lambda _, key: tap(browser, browser.control(CONTROLS[key])),
        )

    def test_a_control_activated_without_a_pointer_presses_and_releases_its_arrow(self):
        # A focused button and Enter, as a keyboard or a screen reader activates it.
        browser = self.started(self.new_browser(**PHONE))
        browser.run("document.querySelector('[aria-label=Left]').focus();")
        old, presents = falling(browser), browser.stats()["presents"]
        enter = {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 0x0D, "text": "\r"}
        browser.cdp("Input.dispatchKeyEvent", dict(enter, type="keyDown"))
        browser.cdp("Input.dispatchKeyEvent", dict(enter, type="keyUp"))
        browser.wait_for(
            "return window.zeltorinStats.presents > %d" % presents, 2, "Left's picture"
        )
        self.assertIn(falling(browser), {shifted(old, -1, dy) for dy in (0, 1)})
        stats = browser.stats()
        # Enter's own down and up reach the game as well (it does nothing with them): Left went
        # down and, between them, up.
        self.assertEqual(stats["lastKeyDown"], [VK["ArrowLeft"], 4])
        self.assertEqual((stats["keyDowns"], stats["keyUps"]), (2, 2))

    def test_a_held_control_repeats_as_a_held_key_until_it_is_let_go(self):
        browser = self.started(self.new_browser(**PHONE))
        game = browser.driver.current_window_handle
        left = centre(browser.control("Left"))

        def lift(b):
            b.touch("touchEnd", [])

        def cancel(b):
            b.touch("touchCancel", [])

        def hide(b):
            b.driver.switch_to.new_window("tab")
            time.sleep(0.2)
            b.driver.close()
            b.driver.switch_to.window(game)
            b.cdp("Page.bringToFront", {})
            b.wait_for("return document.visibilityState == 'visible'", 2, "the tab to show")

        for name, let_go in (("lifted", lift), ("cancelled", cancel), ("page hidden", hide)):
            with self.subTest(name):
                before = browser.stats()
                pressing = time.monotonic()
                browser.touch("touchStart", [(1, left[0], left[1])])
                pressed = time.monotonic()
                try:
                    time.sleep(0.3)
                    stats = browser.stats()
                    self.assertEqual(stats["keyDowns"] - before["keyDowns"], 1)
                    if time.monotonic() - pressing < REPEAT_DELAY:
                        self.assertEqual(stats["keyRepeats"], before["keyRepeats"], "too soon")
                    time.sleep(0.7)
                    reading = time.monotonic()
                    stats = browser.stats()
                    read = time.monotonic()
                except BaseException:
                    browser.touch("touchEnd", [])
                    raise
                # RepeatDelay, then one every RepeatPeriod, on their beat: as many as fit between
                # the press and the reading, a few fewer should the page's timers run late.
                repeats = stats["keyRepeats"] - before["keyRepeats"]
                most = int((read - pressing - REPEAT_DELAY) / REPEAT_PERIOD) + 1
                least = int((reading - pressed - REPEAT_DELAY) / REPEAT_PERIOD) + 1 - 3
                self.assertTrue(
                    least <= repeats <= most, "%d repeats, not %d to %d" % (repeats, least, most)
                )
                self.assertEqual(stats["lastKeyDown"], [VK["ArrowLeft"], 4 | 1])
                self.assertEqual(stats["keyUps"], before["keyUps"])
                let_go(browser)
                browser.wait_for(
                    "return window.zeltorinStats.keyUps == %d" % (before["keyUps"] + 1),
                    2,
                    "the key to go up",
                )
                stats = browser.stats()
                self.assertEqual(stats["lastKeyUp"], [VK["ArrowLeft"], 4])
                time.sleep(0.2)
                self.assertEqual(browser.stats()["keyRepeats"], stats["keyRepeats"], "repeats on")
                if let_go is hide:
                    lift(browser)  # the finger the page heard no more of
                    time.sleep(0.05)
                    self.assertEqual(browser.stats()["keyUps"], stats["keyUps"], "a second up")
        # The piece, steered by the repeats, stands at the left wall.
        self.assertEqual(min(c for c, _ in falling(browser)), 0)

    def test_a_mouse_holds_a_control_with_its_main_button_only(self):
        browser = self.started(self.new_browser(**PHONE))
        x, y = centre(browser.control("Right"))

        def mouse(kind, button):
            browser.cdp(
                "Input.dispatchMouseEvent",
                {"type": kind, "x": x, "y": y, "button": button, "clickCount": 1},
            )

        mouse("mousePressed", "right")
        mouse("mouseReleased", "right")
        time.sleep(0.1)
        self.assertEqual(browser.stats()["keyDowns"], 0, "the right button pressed a control")
        mouse("mousePressed", "left")
        time.sleep(0.7)
        mouse("mouseReleased", "left")
        browser.wait_for("return window.zeltorinStats.keyUps == 1", 2, "the key to go up")
        stats = browser.stats()
        self.assertEqual(stats["keyDowns"], 1)
        self.assertGreater(stats["keyRepeats"], 0)
        self.assertEqual(stats["lastKeyUp"], [VK["ArrowRight"], 4])

    def test_two_fingers_each_act_and_only_the_last_one_pressed_repeats(self):
        browser = self.started(self.new_browser(**PHONE))
        left, right = centre(browser.control("Left")), centre(browser.control("Right"))
        start = falling(browser)
        browser.touch("touchStart", [(1, left[0], left[1])])
        time.sleep(0.1)
        browser.touch("touchStart", [(1, left[0], left[1]), (2, right[0], right[1])])
        time.sleep(0.2)
        stats = browser.stats()
        self.assertEqual((stats["keyDowns"], stats["keyRepeats"]), (2, 0))
        # Left then Right: the piece is back where it started, a step lower at most.
        self.assertIn(falling(browser), {shifted(start, 0, dy) for dy in (0, 1)})
        time.sleep(0.8)
        stats = browser.stats()
        self.assertGreater(stats["keyRepeats"], 4)
        self.assertEqual(stats["lastKeyDown"], [VK["ArrowRight"], 4 | 1])
        # Right alone repeats: the piece stands at the right wall.
        self.assertEqual(max(c for c, _ in falling(browser)), picture.BOARD_COLUMNS - 1)
        browser.touch("touchEnd", [(2, right[0], right[1])])
        browser.wait_for("return window.zeltorinStats.keyUps == 1", 2, "Right to go up")
        self.assertEqual(browser.stats()["lastKeyUp"], [VK["ArrowRight"], 4])
        repeats = browser.stats()["keyRepeats"]
        time.sleep(0.6)
        # Left is still held, and does not start repeating again, as a held key would not.
        self.assertEqual(browser.stats()["keyRepeats"], repeats)
        browser.touch("touchEnd", [])
        browser.wait_for("return window.zeltorinStats.keyUps == 2", 2, "Left to go up")
        self.assertEqual(browser.stats()["lastKeyUp"], [VK["ArrowLeft"], 4])

    def test_drags_on_the_picture_and_the_page_do_nothing(self):
        browser = self.started(self.new_browser(**PHONE))
        canvas = browser.box("return document.getElementById('window');")
        # Each finger's start and end; below the picture, between the two pairs of controls.
        middle = browser.run("return document.documentElement.clientWidth") / 2
        drags = (
            (
                "across the board",
                ((canvas[0] + 20, canvas[1] + 100), (canvas[2] - 20, canvas[1] + 120)),
            ),
            (
                "down the board",
                ((canvas[0] + 60, canvas[1] + 20), (canvas[0] + 60, canvas[3] - 5)),
            ),
            (
                "up from below",
                ((middle, 720), (middle, 40)),
            ),
            (
                "a pinch on the picture",
                ((canvas[0] + 100, canvas[1] + 100), (canvas[0] + 10, canvas[1] + 10)),
                ((canvas[0] + 140, canvas[1] + 140), (canvas[2] - 10, canvas[3] - 10)),
            ),
            (
                "a pinch on the page below the picture",
                ((middle - 20, 560), (middle - 120, 420)),
                ((middle + 20, 600), (middle + 120, 730)),
            ),
        )
        for name, *fingers in drags:
            with self.subTest(name):
                before = falling(browser)
                # The fingers come down one after the other.
                for count in range(1, len(fingers) + 1):
                    down = [(i + 1,) + start for i, (start, _) in enumerate(fingers[:count])]
                    browser.touch("touchStart", down)
                for step in range(1, 11):
                    browser.touch(
                        "touchMove",
                        [
                            (
                                i + 1,
                                start[0] + (end[0] - start[0]) * step / 10,
                                start[1] + (end[1] - start[1]) * step / 10,
                            )
                            for i, (start, end) in enumerate(fingers)
                        ],
                    )
                    time.sleep(0.01)
                browser.touch("touchEnd", [])
                time.sleep(0.1)
                stats = browser.stats()
                self.assertEqual(stats["keyDowns"] + stats["keyUps"], 0, "a drag pressed a key")
                self.assertEqual(
                    browser.run("return [scrollX, scrollY, visualViewport.scale]"), [0, 0, 1]
                )
                self.assertIn(falling(browser), {shifted(before, 0, dy) for dy in (0, 1)})

    # ---- Offline, updates and installing ----

    def served_copy(self):
        return served_copy(self)

    def wait_for_worker(self, browser):
        browser.wait_for(WORKER_CONTROLS, 10, "the worker to take over")

    def serve_build_b(self, folder):
        """Serves build B in place of the page in folder: the page, its script and its style each
        marked, and its worker made again."""
        for name, old, new in (
            ("index.html", '<html lang="en"', '<html lang="en" data-build="B"'),
            ("page.js", "'use strict';", "'use strict';\nwindow.zeltorinBuild = 'B';"),
            ("page.css", "[hidden]", "html { --build: B; }\n[hidden]"),
        ):
            path = os.path.join(folder, name)
            with open(path) as text:
                content = text.read()
            self.assertIn(old, content)
            with open(path, "w") as text:
                text.write(content.replace(old, new, 1))

    def test_a_new_build_waits_for_the_end_of_every_game_and_comes_alone(self):
        folder, server = self.served_copy()
        browser = self.new_browser()
        driver = browser.driver
        # Each tab counts its loads; a mark in each document shows that it was never reloaded.
        counted = (
            "sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1);"
            "window.sameDocument = true;"
        )
        browser.before_each_page(counted)
        build = (
            "return [document.documentElement.dataset.build || 'A', window.zeltorinBuild || 'A',"
            " getComputedStyle(document.documentElement).getPropertyValue('--build').trim() || 'A',"
            " Number(sessionStorage.loads), !!window.sameDocument]"
        )

        def visit():
            driver.switch_to.new_window("tab")
            self.started(browser, before=counted, url=server.url(""))
            return driver.current_window_handle

        def still_playing(tab, name):
            driver.switch_to.window(tab)
            ticks = browser.stats()["ticks"]
            time.sleep(0.2)
            self.assertGreater(browser.stats()["ticks"], ticks, name + " stopped")
            self.assertEqual(
                browser.run("return document.documentElement.dataset.state"), "playing"
            )
            self.assertEqual(browser.run(build), ["A", "A", "A", 1, True], name)

        self.started(browser, url=server.url(""))
        self.wait_for_worker(browser)
        first = driver.current_window_handle
        second = visit()
        self.wait_for_worker(browser)
        old_cache = worker_cache(folder)
        # Build B, served in place while both tabs are in a game.
        self.serve_build_b(folder)
        new_cache = write_worker(folder)
        self.assertNotEqual(new_cache, old_cache)
        # Another visit finds B, which installs itself and waits; this visit plays A, whole.
        third = visit()
        driver.set_script_timeout(15)
        self.assertTrue(
            driver.execute_async_script(
                "var done = arguments[arguments.length - 1];"
                "(function look() { navigator.serviceWorker.getRegistration().then(function(r) {"
                " if (r && r.waiting) done(true); else setTimeout(look, 100); }); })();"
            )
        )
        for tab, name in (
            (first, "the first tab"),
            (second, "the second tab"),
            (third, "the visit"),
        ):
            still_playing(tab, name)
        # The first tab's game ends; its New game brings B, in that one load.
        driver.switch_to.window(first)
        deadline = time.monotonic() + 60
        while not browser.run("return window.zeltorinEnd || null") and time.monotonic() < deadline:
            browser.key("ArrowDown")
            time.sleep(0.005)
        self.assertEqual(browser.run("return window.zeltorinEnd"), {"exitCode": 0})
        driver.find_element("id", "new-game").click()
        browser.wait_for(
            "return !!document.documentElement && document.documentElement.dataset.build == 'B'"
            " && document.documentElement.dataset.state == 'playing'",
            10,
            "build B's game",
        )
        self.assertEqual(browser.run(build), ["B", "B", "B", 2, True])
        # The games of the other two tabs go on, on A.
        still_playing(second, "the second tab")
        still_playing(third, "the visit")
        # Once they are closed, the next visit is B at once.
        for tab in (second, third):
            driver.switch_to.window(tab)
            driver.close()
        driver.switch_to.window(first)
        visit()
        self.assertEqual(browser.run(build), ["B", "B", "B", 1, True])
        self.assertEqual(cache_names(browser), [new_cache])

    def test_once_every_tab_of_the_old_build_is_closed_the_next_visit_is_the_new_build(self):
        folder, server = self.served_copy()
        browser = self.new_browser()
        driver = browser.driver
        counted = "sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1);"
        blank = driver.current_window_handle  # kept open, so that the browser stays
        driver.switch_to.new_window("tab")
        self.started(browser, before=counted, url=server.url(""))
        self.wait_for_worker(browser)
        game = driver.current_window_handle
        self.serve_build_b(folder)
        new_cache = write_worker(folder)
        # A second visit finds B, which waits while the first tab's game goes on.
        driver.switch_to.new_window("tab")
        self.started(browser, before=counted, url=server.url(""))
        driver.set_script_timeout(15)
        driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "(function look() { navigator.serviceWorker.getRegistration().then(function(r) {"
            " if (r && r.waiting) done(true); else setTimeout(look, 100); }); })();"
        )
        visit = driver.current_window_handle
        for tab in (game, visit):
            driver.switch_to.window(tab)
            driver.close()
        driver.switch_to.window(blank)
        driver.switch_to.new_window("tab")
        browser.before_each_page(counted)
        browser.open(server.url(""))
        browser.wait_for(
            "return !!document.documentElement && document.documentElement.dataset.build == 'B'"
            " && document.documentElement.dataset.state == 'playing'",
            10,
            "build B's game",
        )
        self.assertEqual(
            browser.run(
                "return [window.zeltorinBuild, getComputedStyle(document.documentElement)"
                ".getPropertyValue('--build').trim()]"
            ),
            ["B", "B"],
        )
        time.sleep(0.5)
        self.assertLessEqual(int(browser.run("return sessionStorage.loads")), 2, "reloads")
        self.assertEqual(browser.run("return document.documentElement.dataset.state"), "playing")
        self.assertEqual(cache_names(browser), [new_cache])

    def test_chromium_calls_the_page_installable_and_its_policy_holds(self):
        browser = self.new_browser()
        browser.before_each_page(
            "window.violations = [];"
            "document.addEventListener('securitypolicyviolation', function(e) {"
            " window.violations.push(e.violatedDirective + ' ' + e.blockedURI); });"
        )
        self.started(browser)
        self.wait_for_worker(browser)
        self.assertEqual(
            browser.cdp("Page.getInstallabilityErrors", {})["installabilityErrors"], []
        )
        manifest = browser.cdp("Page.getAppManifest", {})
        self.assertEqual(manifest["errors"], [])
        self.assertEqual(manifest["url"], self.server.url("zeltorin.webmanifest"))
        self.assertEqual(browser.run("return window.violations"), [])
        # The icons: the SVG, and PNGs of the sizes they claim, drawn from it at build time.
        with open(os.path.join(PAGE_FOLDER, "zeltorin.webmanifest")) as text:
            icons = json.load(text)["icons"]
        svg = os.path.join(ROOT, "packaging", "zeltorin.svg")
        self.assertEqual(
            [icon["src"] for icon in icons if icon["type"] == "image/svg+xml"], ["zeltorin.svg"]
        )
        for icon in icons:
            if icon["type"] != "image/png":
                continue
            size = int(icon["sizes"].split("x")[0])
            drawn = subprocess.run(
                [
                    find_tool("rsvg-convert", "ZELTORIN_RSVG_CONVERT"),
                    "--width",
                    str(size),
                    "--height",
                    str(size),
                    svg,
                ],
                capture_output=True,
                check=True,
            ).stdout
            with open(os.path.join(PAGE_FOLDER, icon["src"]), "rb") as png:
                served = png.read()
            self.assertEqual(png_pixels(served), png_pixels(drawn), icon["src"])
            self.assertEqual(png_pixels(served)[:2], (size, size))

    # ---- Accessibility and manners ----

    def test_axe_finds_no_violation(self):
        if not os.path.isfile(AXE):
            self.fail("%s is missing: npm ci installs it (tools/check does)" % AXE)
        with open(AXE) as script:
            axe = script.read()
        cases = (
            ("desktop", {}, "light"),
            ("phone", PHONE, "light"),
            ("phone, dark", PHONE, "dark"),
            ("phone on its side", dict(PHONE, width=740, height=360), "light"),
        )
        for name, options, scheme in cases:
            with self.subTest(name):
                browser = self.new_browser(**options)
                browser.cdp(
                    "Emulation.setEmulatedMedia",
                    {"features": [{"name": "prefers-color-scheme", "value": scheme}]},
                )
                self.started(browser)
                # Evaluated as DevTools evaluates: the page's policy rightly refuses an added
                # script element.
                browser.cdp("Runtime.evaluate", {"expression": axe})
                violations = browser.driver.execute_async_script(
                    "var done = arguments[arguments.length - 1];"
                    "axe.run(document).then(function(r) { done(r.violations.map(function(v) {"
                    " return [v.id, v.impact,"
                    "  v.nodes.map(function(n) { return n.target.join(' '); })];"
                    " })); }, function(e) { done(['axe failed', String(e)]); });"
                )
                self.assertEqual(violations, [])
                browser.quit()
                self.browsers.remove(browser)

    def test_the_status_line_says_what_the_game_writes_once_for_each_change(self):
        # Watched from the document's start, so that nothing the page says is missed.
        browser = self.started(
            before="window.spoken = [];"
            "new MutationObserver(function(records) {"
            " var line = document.getElementById('status');"
            " if (line && records.some(function(r) { return line.contains(r.target); }))"
            "  window.spoken.push(line.textContent);"
            "}).observe(document, {childList: true, characterData: true, subtree: true});"
        )
        time.sleep(0.3)
        self.assertEqual(
            browser.run("var s = document.getElementById('status'); return [s.role, s.ariaLive]"),
            ["status", None],  # a status is polite by its role
        )
        # The first picture's three lines, through the layer, as the game spells them.
        score, high, speed = picture.side_panel_texts()
        self.assertEqual(
            browser.run("return window.spoken.slice(-1)"), [", ".join((score, high, speed))]
        )
        # What the game writes next, as the layer hands it on (its text, where it stands).
        at = {
            line: (picture.TEXT_LEFT, top)
            for line, top in zip(("score", "high", "speed"), picture.TEXT_TOPS)
        }
        cases = (
            (
                "a landing that scores",
                [("score", "scorce : 7"), ("high", "High  : 7")],
                "scorce : 7, High  : 7",
            ),
            (
                "a repaint of the same lines",
                [
                    (n, t)
                    for n, t in (("score", "scorce : 7"), ("high", "High  : 7"), ("speed", speed))
                ],
                None,
            ),
            ("the speed rising alone", [("speed", "speed : 1")], "speed : 1"),
        )
        for name, written, said in cases:
            with self.subTest(name):
                count = browser.run("return window.spoken.length")
                browser.run(
                    "arguments[0].forEach(function(w) { Module.onText(w[0], w[1], w[2]); });",
                    [list(at[line]) + [text] for line, text in written],
                )
                time.sleep(0.05)
                self.assertEqual(
                    browser.run("return window.spoken.slice(arguments[0])", count),
                    [said] if said else [],
                )
        # The end: the final score is the score line's.
        browser.run("Module.onEnd(0);")
        self.assertEqual(
            browser.run("return document.getElementById('status').textContent"),
            "Game over. Final score: 7.",
        )

    def test_enter_and_space_press_a_focused_button_and_the_keys_are_named(self):
        # A desktop: the keys are named at once. A touch screen: from the first key press.
        for name, options, named_at_start in (
            ("a desktop", {}, True),
            ("a touch screen", PHONE, False),
        ):
            with self.subTest(name):
                browser = self.new_browser(**options)
                self.started(browser)
                keys = "return getComputedStyle(document.getElementById('keys')).visibility"
                self.assertEqual(browser.run(keys), "visible" if named_at_start else "hidden")
                self.assertEqual(
                    browser.run("return document.getElementById('keys').textContent"),
                    "\u2190 \u2192 move, \u2191 turns, \u2193 drops faster",
                )
                browser.key("a", "KeyA", 0x41)
                self.assertEqual(browser.run(keys), "visible")
                browser.quit()
                self.browsers.remove(browser)
        browser = self.started()
        browser.run(
            "window.pressed = [];"
            "document.getElementById('new-game').hidden = false;"
            "document.getElementById('new-game').addEventListener('click', function(e) {"
            " e.stopImmediatePropagation(); window.pressed.push('new-game'); }, true);"
        )
        for key, code, virtual_key in (("Enter", "Enter", 0x0D), (" ", "Space", 0x20)):
            with self.subTest(key=code):
                browser.run("document.getElementById('new-game').focus(); window.pressed = [];")
                keyboard(browser, key, code, virtual_key)
                browser.wait_for("return window.pressed.length > 0", 2, code + " on New game")
                self.assertEqual(browser.run("return window.pressed"), ["new-game"])
        # The message box's OK, which has the focus as the box shows.
        for key, code, virtual_key in (("Enter", "Enter", 0x0D), (" ", "Space", 0x20)):
            with self.subTest(key=code, button="OK"):
                browser = self.new_browser()
                browser.before_each_page("window.zeltorinTest = {failNextSetTimer: true};")
                browser.open(self.server.url())
                browser.wait_for("return !document.getElementById('box').hidden", what="the box")
                self.assertEqual(browser.run("return document.activeElement.id"), "box-ok")
                keyboard(browser, key, code, virtual_key)
                browser.wait_for("return document.getElementById('box').hidden", 2, "the box to go")

    def test_the_page_has_a_heading_and_the_picture_a_name(self):
        browser = self.started()
        root = browser.cdp("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        for role, name in (("heading", "Zeltorin"), ("image", None)):
            nodes = browser.cdp("Accessibility.queryAXTree", {"nodeId": root, "role": role})[
                "nodes"
            ]
            self.assertEqual(len(nodes), 1, role)
            label = nodes[0]["name"]["value"]
            if name:
                self.assertEqual(label, name)
            else:
                self.assertIn("board", label)

    def test_dark_mode_darkens_the_page_and_not_the_game(self):
        browser = self.still(media=[{"name": "prefers-color-scheme", "value": "dark"}])
        self.assertEqual(
            browser.run("return getComputedStyle(document.documentElement).backgroundColor"),
            "rgb(32, 32, 32)",
        )
        self.assert_first_picture(browser)
        self.assert_shown(browser, first_picture_image(), 1)


class SetUpSaidWhy(unittest.TextTestResult):
    """unittest's own result, but a browser or server that could not be set up is shown by its
    step and the tool's own words, not by the harness's traceback."""

    def _exc_info_to_string(self, err, test):
        if isinstance(err[1], SetupError):
            return explain(err[1]) + "\n"
        return super()._exc_info_to_string(err, test)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(
            "usage: page_test.py PAGE_FOLDER [--engines chromium,firefox,webkit] [unittest options]"
        )
    PAGE_FOLDER = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and sys.argv[1] == "--engines":
        ENGINES = tuple(sys.argv.pop(2).split(","))
        sys.argv.pop(1)
        unknown = set(ENGINES) - set(browsers.NAMES)
        if unknown:
            sys.exit(
                "page_test.py: no engine %s (there are %s)"
                % (", ".join(unknown), ", ".join(browsers.NAMES))
            )
    missing = {name: what for name, what in browsers.installed().items() if name in ENGINES}
    if missing:
        sys.exit(
            "page_test.py: not installed: %s (tools/install-deps web)"
            % "; ".join("%s needs %s" % item for item in missing.items())
        )
    unittest.main(testRunner=unittest.TextTestRunner(verbosity=2, resultclass=SetUpSaidWhy))
