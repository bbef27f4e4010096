#!/usr/bin/python3
"""The page in the browsers. In each engine (Chromium, Firefox ESR, WebKitGTK): the first picture,
the arrows, game over and a new game. In headless Chromium also: other keys, seed, hidden tab,
message box, scaling, bad environments and requests.

Usage: page_test.py PAGE_FOLDER [--engines chromium,firefox,webkit] [unittest options]
PAGE_FOLDER is an instrumented page (build/web-tests/test-page), whose figures the tests read."""
import os
import shutil
import sys
import tempfile
import time
import unittest

Here = os.path.dirname(os.path.abspath(__file__))
Root = os.path.dirname(os.path.dirname(Here))
sys.path.insert(0, Here)
sys.path.insert(0, os.path.join(Root, "tests", "e2e"))

import engines  # noqa: E402
import picture  # noqa: E402
from webpage import Browser, ReadPng, Server  # noqa: E402

PageFolder = None  # set from the command line
Engines = engines.Names  # likewise
# The page's own word that its first picture is up (page.js), and the game's end.
Playing = "return document.documentElement.dataset.state == 'playing'"
PageFiles = ("index.html", "page.js", "page.css", "zeltorin.js", "zeltorin.wasm", "zeltorin.svg")
FirstPicture = os.path.join(Root, "docs", "screenshot.png")
TicksPerFall = 101  # a countdown of 100, then the step
VK = {"ArrowLeft": 0x25, "ArrowUp": 0x26, "ArrowRight": 0x27, "ArrowDown": 0x28}


def Image(shot):
    width, height, rgb = shot
    return picture.Image(width, height, rgb)


def Falling(browser):
    """The board's filled cells as the screen shows them."""
    board, _ = picture.ReadGrid(Image(browser.Canvas()))
    return board


def Shifted(cells, dx, dy):
    return frozenset((c + dx, r + dy) for c, r in cells)


def SeededPreview(seed):
    """The catalogue index the preview shows once the first piece has landed: the first draw
    after the game seeds its generator with seed."""
    state = (seed * 214013 + 2531011) & 0xFFFFFFFF
    return ((state >> 16) & 0x7FFF) % len(picture.Catalogue)


def presents_of(browser):
    return browser.run("return window.zeltorinStats.presents")


def assert_first_picture(test, shot, scale=1):
    """The shot (width, height, RGB) is docs/screenshot.png, each pixel made scale x scale."""
    with open(FirstPicture, "rb") as png:
        width, height, rgb = ReadPng(png.read())
    expected = picture.Image(width, height, rgb)
    if scale != 1:
        doubled = picture.Image(width * scale, height * scale)
        for y in range(height * scale):
            row = expected.Row(y // scale, 0, width)
            line = b"".join(row[3 * x : 3 * x + 3] * scale for x in range(width))
            doubled.rgb[y * width * scale * 3 : (y + 1) * width * scale * 3] = line
        expected = doubled
    actual = Image(shot)
    test.assertEqual((actual.width, actual.height), (expected.width, expected.height))
    difference = picture.Differences(actual, expected)
    test.assertFalse(difference, str(difference))


class Served:
    """The page's server, one for each class of cases."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(PageFolder)

    @classmethod
    def tearDownClass(cls):
        cls.server.Stop()


class EveryEngine(Served):
    """The cases that run in each engine; a subclass names the engine."""

    engine = None

    def setUp(self):
        if self.engine not in Engines:
            self.skipTest("not among --engines")
        self.browser = engines.start(self.engine)

    def tearDown(self):
        self.browser.quit()

    def started(self, url=None):
        self.browser.open(url or self.server.Url())
        self.browser.wait_for(Playing, what="the first picture")
        return self.browser

    def falling(self):
        board, _ = picture.ReadGrid(Image(self.browser.canvas()))
        return board

    def test_first_picture_equals_the_linux_builds_pixel_for_pixel(self):
        browser = self.started()
        assert_first_picture(self, browser.canvas())
        self.assertEqual(browser.run("return document.title"), "Zeltorin")

    def test_each_arrow_does_its_action_and_the_page_does_not_scroll(self):
        browser = self.started()
        # A page taller than the window, so that the arrows would scroll it by default.
        browser.run("document.body.style.minHeight = '5000px';")
        cases = (
            ("ArrowLeft", "shifts left", lambda old: {Shifted(old, -1, dy) for dy in (0, 1)}),
            ("ArrowRight", "shifts right", lambda old: {Shifted(old, +1, dy) for dy in (0, 1)}),
            ("ArrowUp", "turns", None),
            (
                "ArrowDown",
                "falls at the next tick",
                lambda old: {Shifted(old, 0, 1), Shifted(old, 0, 2)},
            ),
        )
        for key, action, expected in cases:
            with self.subTest(key=key, action=action):
                old = self.falling()
                presents = presents_of(browser)
                browser.key(key)
                browser.wait_for(
                    "return window.zeltorinStats.presents > %d" % presents, 2, key + "'s picture"
                )
                new = self.falling()
                if expected is None:
                    # The tee's box stands at column 4 again after Left and Right, its top row on
                    # the tee's top cell; the turn keeps the box where it is.
                    turned = picture.Turned(picture.Catalogue[picture.FirstPiece])
                    top = min(r for _, r in old)
                    self.assertIn(
                        new,
                        {picture.CellsOf(turned, picture.SpawnColumn, top + dy) for dy in (0, 1)},
                    )
                else:
                    self.assertIn(new, expected(old))
                self.assertEqual(browser.run("return [window.scrollX, window.scrollY]"), [0, 0])

    def test_game_over_keeps_the_picture_and_a_new_game_starts_afresh(self):
        browser = self.started()
        deadline = time.monotonic() + 60
        while not browser.run("return window.zeltorinEnd || null") and time.monotonic() < deadline:
            browser.key("ArrowDown")
            time.sleep(0.005)
        self.assertEqual(browser.run("return window.zeltorinEnd"), {"exitCode": 0})
        self.assertEqual(browser.run("return document.documentElement.dataset.state"), "over")
        self.assertEqual(
            browser.run("return document.getElementById('status').textContent"), "Game over."
        )
        self.assertTrue(browser.run("return !document.getElementById('new-game').hidden"))
        last = self.falling()
        self.assertTrue(any(r <= 2 for _, r in last), "the stack does not reach the top")
        ticks = browser.run("return window.zeltorinStats.ticks")
        time.sleep(0.3)
        self.assertEqual(
            browser.run("return window.zeltorinStats.ticks"),
            ticks,
            "the game ticks on after its end",
        )
        self.assertEqual(self.falling(), last)
        browser.click("new-game")
        browser.wait_for(Playing + " && !window.zeltorinEnd", what="a new game")
        assert_first_picture(self, browser.canvas())
        self.assertTrue(browser.run("return document.getElementById('new-game').hidden"))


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
            browser.Quit()

    def Browser(self, **options):
        browser = Browser(**options)
        self.browsers.append(browser)
        return browser

    def Started(self, browser=None, before=None, url=None):
        """A browser with the page open and its first picture shown."""
        browser = browser or self.Browser()
        if before:
            browser.BeforeEachPage(before)
        browser.Open(url or self.server.Url())
        browser.WaitFor(Playing, what="the first picture")
        return browser

    def AssertFirstPicture(self, browser, scale=1):
        assert_first_picture(self, browser.Canvas(), scale)

    # ---- The picture ----

    def test_at_device_pixel_ratio_two_every_pixel_is_doubled(self):
        browser = self.Started(self.Browser(scale=2))
        self.assertEqual(browser.Run("return window.devicePixelRatio"), 2)
        self.AssertFirstPicture(browser, scale=2)

    # ---- Keys ----

    def test_other_keys_do_nothing(self):
        browser = self.Started()
        # Right after a step the next one is a whole second away: any picture now is a key's.
        presents = browser.Stats()["presents"]
        browser.Key("ArrowDown", virtual_key=VK["ArrowDown"])
        browser.WaitFor("return window.zeltorinStats.presents > %d" % presents, 2, "the step")
        before, ticks = Falling(browser), browser.Stats()["ticks"]
        presents = browser.Stats()["presents"]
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
            browser.Key(key, code, virtual_key)
        time.sleep(0.1)
        stats = browser.Stats()
        self.assertLess(
            stats["ticks"] - ticks, TicksPerFall - 10, "too slow to tell keys from a step"
        )
        self.assertEqual(stats["presents"], presents, "a key other than an arrow drew something")
        self.assertEqual(Falling(browser), before)

    # ---- The seed ----

    def test_the_seed_is_the_pages_clock_in_seconds(self):
        # Two clocks whose seeds give different pieces after the first two, which never change.
        clocks = (1766365200, 1766365201)
        expected = [SeededPreview(seconds) for seconds in clocks]
        self.assertNotEqual(expected[0], expected[1])
        for seconds, index in zip(clocks, expected):
            with self.subTest(seconds=seconds):
                browser = self.Started(before="Date.now = function() { return %d123; };" % seconds)
                self.assertEqual(browser.Run("return Math.floor(Date.now() / 1000)"), seconds)
                # Down until the first piece has landed and the third one shows in the preview.
                # The tee lands after 18 steps and a landing tick; 25 leave the bar still falling.
                for _ in range(25):
                    browser.Key("ArrowDown", virtual_key=VK["ArrowDown"])
                    time.sleep(0.015)
                _, preview = picture.ReadGrid(Image(browser.Canvas()))
                self.assertEqual(picture.CatalogueEntry(picture.PreviewCode(preview)), index)
                browser.Quit()
                self.browsers.remove(browser)

    # ---- A hidden tab ----

    def test_a_hidden_tab_waits_and_goes_on_at_its_pace_when_it_returns(self):
        browser = self.Started(
            before="window.visibilitySeen = [];"
            "document.addEventListener('visibilitychange', function() {"
            " window.visibilitySeen.push(document.visibilityState); });"
        )
        game = browser.driver.current_window_handle
        time.sleep(0.3)
        before = browser.Stats()["ticks"]
        browser.driver.switch_to.new_window("tab")  # the game's tab goes to the back
        time.sleep(1.5)
        browser.driver.close()
        browser.driver.switch_to.window(game)
        browser.Cdp("Page.bringToFront", {})
        browser.WaitFor("return document.visibilityState == 'visible'", 2, "the tab to show again")
        back = browser.Stats()["ticks"]
        self.assertEqual(browser.Run("return window.visibilitySeen"), ["hidden", "visible"])
        # A few ticks may fall between the hiding and the page hearing of it, never 150.
        self.assertLess(back - before, 30, "the hidden tab ticked on")
        time.sleep(0.5)
        self.assertGreater(
            browser.Stats()["ticks"] - back, 35, "the game did not go on after its return"
        )

    # ---- The message box ----

    def test_the_timer_failing_shows_the_box_and_the_game_stands_still(self):
        dismissals = (
            ("the button", lambda b: b.driver.find_element("id", "box-ok").click()),
            ("Enter", lambda b: b.Key("Enter", virtual_key=0x0D)),
        )
        for name, dismiss in dismissals:
            with self.subTest(dismissed_by=name):
                browser = self.Browser()
                browser.BeforeEachPage("window.zeltorinTest = {failNextSetTimer: true};")
                browser.Open(self.server.Url())
                browser.WaitFor(
                    "return !document.getElementById('box').hidden", what="the message box"
                )
                self.assertEqual(
                    browser.Run(
                        "return [document.getElementById('box-caption').textContent,"
                        " document.getElementById('box-text').textContent]"
                    ),
                    ["eee", "ddd"],
                )
                dismiss(browser)
                browser.WaitFor("return document.getElementById('box').hidden", 2, "the box to go")
                browser.WaitFor(Playing, 2, "the first picture")
                time.sleep(0.3)
                self.assertEqual(browser.Stats()["ticks"], 0)
                self.AssertFirstPicture(browser)
                # Without ticks the game stands still, but the keys still move the piece.
                browser.Key("ArrowLeft", virtual_key=VK["ArrowLeft"])
                browser.WaitFor("return window.zeltorinStats.presents > 1", 2, "the key's picture")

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
                        for each in PageFiles:
                            if each != missing:
                                shutil.copy(os.path.join(PageFolder, each), folder)
                        server = Server(folder)
                    browser = self.Browser()
                    if before:
                        browser.BeforeEachPage(before)
                    browser.Open(server.Url())
                    status = browser.WaitFor(
                        "return window.zeltorinEnd && window.zeltorinEnd.failed", 10, "the line"
                    )
                    self.assertTrue(status.startswith(line), status)
                    self.assertEqual(
                        browser.Run("return document.getElementById('status').textContent"), status
                    )
                    self.assertTrue(browser.Run("return document.getElementById('window').hidden"))
                finally:
                    if server is not self.server:
                        server.Stop()
                    shutil.rmtree(folder)

    # ---- The icon ----

    def test_the_pages_icon_is_the_games_own(self):
        browser = self.Started()
        icon = browser.Run("return document.querySelector('link[rel=icon]').href")
        self.assertEqual(icon, self.server.Url("zeltorin.svg"))
        with open(os.path.join(PageFolder, "zeltorin.svg"), "rb") as served, open(
            os.path.join(Root, "packaging", "zeltorin.svg"), "rb"
        ) as drawn:
            self.assertEqual(served.read(), drawn.read())

    # ---- Requests ----

    def test_the_page_asks_for_its_own_files_only_and_its_policy_blocks_the_rest(self):
        browser = self.Started()
        time.sleep(0.3)
        # What the page asked for; the browser's own pages (chrome://) are not the page's.
        asked = [
            url
            for document, url in browser.Requests()
            if document.startswith(self.server.origin) and not url.startswith("data:")
        ]
        self.assertEqual(sorted(set(asked)), sorted(self.server.Url(name) for name in PageFiles))
        blocked = browser.driver.execute_async_script(
            "var done = arguments[0];"
            "document.addEventListener('securitypolicyviolation', function(e) { done(e.violatedDirective); });"
            "fetch('http://127.0.0.2:9/elsewhere').catch(function() {});"
        )
        self.assertEqual(blocked, "connect-src")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(
            "usage: page_test.py PAGE_FOLDER [--engines chromium,firefox,webkit] [unittest options]"
        )
    PageFolder = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and sys.argv[1] == "--engines":
        Engines = tuple(sys.argv.pop(2).split(","))
        sys.argv.pop(1)
        unknown = set(Engines) - set(engines.Names)
        if unknown:
            sys.exit(
                "page_test.py: no engine %s (there are %s)"
                % (", ".join(unknown), ", ".join(engines.Names))
            )
    missing = {name: what for name, what in engines.installed().items() if name in Engines}
    if missing:
        sys.exit(
            "page_test.py: not installed: %s (tools/install-deps web)"
            % "; ".join("%s needs %s" % item for item in missing.items())
        )
    unittest.main(verbosity=2)
