"""The three browser engines behind one small interface for the page tests: Chromium through
chromedriver (web.Browser), Firefox ESR through Marionette (marionette.py), and WebKitGTK's
MiniBrowser through WebKitWebDriver under a private Xvfb. Each is ours by its PID."""

import os
import shutil
import warnings

from tools.harness import SetupError, marionette, web, xserver
from tools.harness.constants import VIRTUAL_KEYS
from tools.harness.processes import stop_process
from tools.harness.web import free_port, poll, png_pixels, find_tool


NAMES = ("chromium", "firefox", "webkit")
MINI_BROWSER = "/usr/lib/%s-linux-gnu/webkit2gtk-4.1/MiniBrowser"
# WebDriver's codes for the keys the tests press (the W3C key table).
KEY_CODES = {
    "ArrowLeft": "\ue012",
    "ArrowUp": "\ue013",
    "ArrowRight": "\ue014",
    "ArrowDown": "\ue015",
    "Enter": "\ue007",
    "Escape": "\ue00c",
}
# The window of Firefox and WebKit, whose browser chrome takes part of it: room for the game at
# 1 x beside the rest of the page, whatever the fonts (Chromium's headless window is all page).
WIDTH, HEIGHT = 800, 900


class Engine:
    """What a page test does with a browser, the same in every engine. Scripts are function
    bodies that return their value. A with statement quits the browser at its end."""

    name = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.quit()

    def open(self, url):
        raise NotImplementedError

    def reload(self):
        raise NotImplementedError

    def run(self, script, *arguments):
        raise NotImplementedError

    def key(self, key):
        """One press and release of key (a KeyboardEvent.key name) through the browser's input."""
        raise NotImplementedError

    def click(self, element_id):
        raise NotImplementedError

    def canvas_png(self):
        """A PNG of the game's canvas as the screen shows it, in device pixels."""
        raise NotImplementedError

    def quit(self):
        raise NotImplementedError

    def canvas(self):
        """The game's pixels as the page holds them: (width, height, RGB bytes)."""
        return web.game_pixels(self.run)

    def shown(self):
        """The canvas as the screen shows it, in device pixels: (width, height, RGB bytes)."""
        return png_pixels(self.canvas_png())

    def wait_for(self, script, seconds=10, what=None):
        """Polls script until it gives a true value, which it returns; fails after seconds."""
        return poll(self.run, script, seconds, "%s: %s" % (self.name, what or script))


class Chromium(Engine):
    """Headless Chromium (web.Browser), whose DevTools also lend tests what only it has."""

    name = "chromium"

    def __init__(self, browser=None, **options):
        """A new browser, or the one given (web.Browser), which its owner then quits."""
        self.browser = browser or web.Browser(**options)

    def open(self, url):
        self.browser.open(url)

    def reload(self):
        self.browser.driver.refresh()

    def run(self, script, *arguments):
        return self.browser.run(script, *arguments)

    def key(self, key):
        self.browser.key(key, virtual_key=VIRTUAL_KEYS.get(key, 0))

    def click(self, element_id):
        self.browser.driver.find_element("id", element_id).click()

    def canvas_png(self):
        return self.browser.canvas_png()

    def quit(self):
        self.browser.quit()


class Firefox(Engine):
    """Headless Firefox ESR through our own Marionette client."""

    name = "firefox"

    def __init__(self):
        self.firefox = marionette.Firefox(
            find_tool("firefox-esr", "ZELTORIN_FIREFOX"), WIDTH, HEIGHT
        )
        self.command = self.firefox.client.command

    def open(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def reload(self):
        # A reload as the page's own script or a key makes one: Marionette's Refresh would pass
        # by the service worker, as a forced reload does.
        self.run("setTimeout(function() { location.reload(); }, 0);")

    def run(self, script, *arguments):
        return self.firefox.execute(script, *arguments)

    def key(self, key):
        code = KEY_CODES[key]
        self.command(
            "WebDriver:PerformActions",
            {
                "actions": [
                    {
                        "type": "key",
                        "id": "keyboard",
                        "actions": [
                            {"type": "keyDown", "value": code},
                            {"type": "keyUp", "value": code},
                        ],
                    }
                ]
            },
        )
        self.command("WebDriver:ReleaseActions")

    def click(self, element_id):
        self.command("WebDriver:ElementClick", {"id": self.firefox.element(element_id)})

    def canvas_png(self):
        return self.firefox.screenshot("window")

    def quit(self):
        self.firefox.stop()


class WebKit(Engine):
    """WebKitGTK's MiniBrowser, driven by WebKitWebDriver through selenium, on an Xvfb of its own
    (MiniBrowser needs an X server even for automation)."""

    name = "webkit"

    def __init__(self):
        web.need_selenium("starting WebKitGTK's MiniBrowser")
        from selenium import webdriver
        from selenium.common.exceptions import WebDriverException

        driver = find_tool("WebKitWebDriver", "ZELTORIN_WEBKITDRIVER")
        browser = os.environ.get("ZELTORIN_MINIBROWSER") or MINI_BROWSER % os.uname().machine
        if not os.path.exists(browser):
            raise SetupError("no %s: install webkit2gtk-driver (tools/install-deps web)" % browser)
        self.xvfb = xserver.Xvfb()
        self.process = None
        port = free_port()
        env = xserver.x_environment(self.xvfb.display)
        # Software drawing: an Xvfb has no GPU, and the compositor's own would log and retry.
        env.update(WEBKIT_DISABLE_COMPOSITING_MODE="1", LIBGL_ALWAYS_SOFTWARE="1")
        try:
            self.process, self.driver_log = web.start_driver(
                [driver, "--port=%d" % port, "--host=127.0.0.1"], port, "WebKitWebDriver", env
            )
            options = webdriver.WebKitGTKOptions()
            options.binary_location = browser
            options.add_argument("--automation")
            with warnings.catch_warnings():
                # Selenium 4.8's own WebKitGTK options still set the old capability it warns of.
                warnings.simplefilter("ignore", DeprecationWarning)
                try:
                    self.driver = webdriver.Remote("http://127.0.0.1:%d" % port, options=options)
                except WebDriverException as error:
                    raise SetupError(
                        "starting WebKitGTK's MiniBrowser (%s): WebKitWebDriver would not open a"
                        " session" % browser,
                        web.said_by(self.driver_log),
                    ) from error
            self.driver.set_window_rect(0, 0, WIDTH, HEIGHT)
        except BaseException:
            self.stop_processes()
            raise

    def open(self, url):
        self.driver.get(url)

    def reload(self):
        self.driver.refresh()

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def key(self, key):
        from selenium.webdriver.common.action_chains import ActionChains

        ActionChains(self.driver).key_down(KEY_CODES[key]).key_up(KEY_CODES[key]).perform()

    def click(self, element_id):
        self.driver.find_element("id", element_id).click()

    def canvas_png(self):
        # WebKitWebDriver's screenshot waits for the page's next drawing, which a game at rest
        # (once a second) or at its end (never) is slow to make: the page's background, outside
        # the canvas, flickers between two greys meanwhile, and is put back after.
        self.driver.execute_script(
            "var body = document.body, was = body.style.background, n = 0;"
            "var flicker = setInterval(function() {"
            "  body.style.background = n++ % 2 ? 'rgb(1, 2, 3)' : 'rgb(3, 2, 1)';"
            "  if (n > 100) { clearInterval(flicker); body.style.background = was; }"
            "}, 16);"
            "window.zeltorinFlicker = function() {"
            "  clearInterval(flicker); body.style.background = was; };"
        )
        try:
            return self.driver.find_element("id", "window").screenshot_as_png
        finally:
            self.driver.execute_script("window.zeltorinFlicker();")

    def stop_processes(self):
        if self.process is not None:
            stop_process(self.process)
            self.driver_log.close()
            self.process = None
        self.xvfb.stop()

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.stop_processes()


def start(name):
    """A new browser of the engine called name (one of Names)."""
    return {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}[name]()


def installed():
    """The engines whose browser and driver are here, and for each one missing, what is: found
    as the engine itself finds them (a setting of the environment, or PATH)."""
    missing = {}
    for name, tools in (
        (
            "chromium",
            (("chromium", "ZELTORIN_CHROMIUM"), ("chromedriver", "ZELTORIN_CHROMEDRIVER")),
        ),
        ("firefox", (("firefox-esr", "ZELTORIN_FIREFOX"),)),
        ("webkit", (("WebKitWebDriver", "ZELTORIN_WEBKITDRIVER"), ("Xvfb", None))),
    ):
        absent = []
        for tool, setting in tools:
            named = os.environ.get(setting) if setting else None
            if named and not (os.path.isfile(named) and os.access(named, os.X_OK)):
                absent.append("%s (%s=%s is no program)" % (tool, setting, named))
            elif not named and shutil.which(tool) is None:
                absent.append(tool)
        if absent:
            missing[name] = ", ".join(absent)
    return missing
