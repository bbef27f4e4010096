"""The page's test bench: a static server on 127.0.0.1 and headless Chromium, each ours by its
PID and each a context manager that stops it; and the one poll of a page's script."""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from tools.harness import SetupError, StoppedAtTheEnd, TestFailure, png, processes, tail
from tools.harness.constants import GAME_SIZE
from tools.harness.processes import stop_process

HERE = os.path.dirname(os.path.abspath(__file__))

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chromium.remote_connection import ChromiumRemoteConnection
except ImportError as missing:
    # Said by the first browser that is started (need_selenium), not on import: a caller that
    # needs no browser runs on without it.
    webdriver = ChromiumRemoteConnection = None
    WebDriverException = ()
    SELENIUM_MISSING = missing

# No connection beyond the page's server: without these Chromium reaches out at every start.
CHROMIUM_FLAGS = (
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
    "--mute-audio",
    # What chromedriver adds when it starts Chromium itself, so that a browser of ours runs as
    # one of its own would.
    "--disable-client-side-phishing-detection",
    "--disable-hang-monitor",
    "--disable-popup-blocking",
    "--disable-prompt-on-repost",
    "--enable-automation",
    "--no-service-autorun",
    "--password-store=basic",
    "--test-type=webdriver",
    "--use-mock-keychain",
)
GAME_WIDTH, GAME_HEIGHT = GAME_SIZE  # the game's client area, which the page shows k x k
# The page's own word that its first picture is up (page.js): a script that is true then. A poll
# may land while a new document has no root element yet.
PLAYING = "return !!document.documentElement && document.documentElement.dataset.state == 'playing'"
SERVER_START_SECONDS = 10
DRIVER_START_SECONDS = 10


def need_selenium(step):
    """Raises SetupError for step when Debian's selenium is not importable."""
    if webdriver is None:
        raise SetupError(
            "%s: Debian's python3-selenium is needed (tools/install-deps web), run by"
            " /usr/bin/python3" % step
        ) from SELENIUM_MISSING


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def find_tool(name, setting):
    """The program named by the environment variable setting, or found on PATH."""
    path = os.environ.get(setting)
    if path:
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise SetupError("%s=%s, which names no program to run" % (setting, path))
        return path
    path = shutil.which(name)
    if not path:
        raise SetupError(
            "%s not found: install it (tools/install-deps check) or set %s" % (name, setting)
        )
    return path


def game_pixels(run):
    """The game's pixels from the page's largest canvas, through run (a script runner):
    (width, height, RGB bytes), each read at the middle of its block: a block of k x k device
    pixels on a canvas of k times the game's size, or where the canvas says its picture is
    (data-picture, its width and height in device pixels) at a fraction."""
    width, height, data = run(
        "var all = Array.prototype.slice.call(document.querySelectorAll('canvas'));"
        "var c = all.sort(function(a, b) {"
        " return b.width * b.height - a.width * a.height; })[0];"
        "var k = Math.max(1, Math.floor(c.width / %d));"
        "var w = Math.floor(c.width / k), h = Math.floor(c.height / k);"
        "var pw = w * k, ph = h * k;"
        "if (c.dataset.picture) {"
        " var p = c.dataset.picture.split(',').map(Number);"
        " pw = p[0]; ph = p[1]; w = %d; h = %d; }"
        "var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "var out = '';"
        "for (var y = 0; y < h; y++) for (var x = 0; x < w; x++) {"
        " var i = 4 * (Math.floor((y + 0.5) * ph / h) * c.width + Math.floor((x + 0.5) * pw / w));"
        " out += String.fromCharCode(d[i], d[i + 1], d[i + 2]); }"
        "return [w, h, btoa(out)];" % (GAME_WIDTH, GAME_WIDTH, GAME_HEIGHT)
    )
    return width, height, base64.b64decode(data)


def poll(run, script, seconds, what):
    """Runs script through run until it gives a true value, which it returns; TestFailure
    after seconds: the one poll of a page, which every engine's wait_for calls."""
    deadline = time.monotonic() + seconds
    while True:
        value = run(script)
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure("waited %g s for %s" % (seconds, what))
        time.sleep(0.01)


def said_by(log):
    """What a process has written to log (a file opened for binary writing and reading)."""
    log.seek(0)
    return log.read().decode(errors="replace").strip()[-4000:]


def start_driver(command, port, name, env=None):
    """A WebDriver server (command, listening on 127.0.0.1:port), started and awaited; its
    output kept in a file of its own, for the message when it does not come up. Returns the
    process and that file; SetupError, with the driver stopped, when it does not listen."""
    log = tempfile.TemporaryFile()
    process = processes.start(command, stdout=log, stderr=log, env=env)
    try:
        processes.wait_until(
            lambda: processes.listening(port),
            DRIVER_START_SECONDS,
            "starting %s on 127.0.0.1:%d" % (name, port),
            process,
            lambda: said_by(log),
        )
    except BaseException:
        stop_process(process)
        log.close()
        raise
    return process, log


class Server(StoppedAtTheEnd):
    """static_server.py for one folder, on 127.0.0.1 (a free port unless port names one); stopped
    by its PID. With no_store, every answer says `Cache-Control: no-store`: what a browser shows
    once the server is stopped can then only come from the page's service worker. With log, it
    keeps the path of every request, from the page and its worker alike, for Asked."""

    def __init__(self, folder, no_store=False, port=0, log=False):
        if not os.path.isfile(os.path.join(folder, "index.html")):
            raise SetupError(
                "no page to serve: %s/index.html is missing (cmake --build --preset web)" % folder
            )
        self.folder, self.no_store = folder, no_store
        command = [sys.executable, "-u", os.path.join(HERE, "static_server.py"), folder]
        command += ["--port", str(port)] + (["--no-store"] if no_store else [])
        self.log = None
        if log:
            handle, self.log = tempfile.mkstemp(prefix="zeltorin-requests-")
            os.close(handle)
            command += ["--log", self.log]
        # What the server says: first "Serving HTTP on 127.0.0.1 port N", or why it could not.
        handle, self.said = tempfile.mkstemp(prefix="zeltorin-server-")
        with os.fdopen(handle, "w") as said:
            self.process = processes.start(command, stdout=said, stderr=said)
        try:
            self.port = processes.wait_until(
                lambda: processes.port_in_file(self.said),
                SERVER_START_SECONDS,
                "starting the static server for %s" % folder,
                self.process,
                lambda: tail(self.said),
            )
        except BaseException:
            self.stop()
            raise
        self.origin = "http://127.0.0.1:%d" % self.port

    def asked(self):
        """The paths the server was asked for since the last call, in order."""
        with open(self.log, "r+") as log:
            paths = log.read().split()
            log.truncate(0)
        return paths

    def serving(self):
        """Whether anything answers on the server's port."""
        return processes.listening(self.port)

    def url(self, name="index.html"):
        return "%s/%s" % (self.origin, name)

    def stop(self):
        stop_process(self.process)
        for name in ("log", "said"):
            if getattr(self, name):
                os.remove(getattr(self, name))
                setattr(self, name, None)


class Browser(StoppedAtTheEnd):
    """Headless Chromium through chromedriver, with a profile of its own; scale is the device
    pixel ratio it renders at, width x height its viewport. mobile makes it a phone or tablet:
    a touch screen (`any-pointer: coarse`) and the viewport a mobile browser lays out."""

    def __init__(self, scale=1, width=800, height=700, mobile=False):
        need_selenium("starting headless Chromium")
        self.chromium = self.chromedriver = self.driver = None
        self.profile = tempfile.mkdtemp(prefix="zeltorin-chromium-")
        try:
            self._start(scale, width, height, mobile)
        except BaseException:
            self.stop()
            raise

    def _start(self, scale, width, height, mobile):
        # Chromium is ours too, started here with its DevTools on 127.0.0.1 and handed to
        # chromedriver by address: chromedriver's own start of it reaches it under the name
        # localhost, which a root without /etc/hosts may not resolve, or resolve now and then.
        binary = find_tool("chromium", "ZELTORIN_CHROMIUM")
        command = [binary] + list(CHROMIUM_FLAGS)
        command += [
            "--user-data-dir=" + self.profile,
            "--window-size=%d,%d" % (width, height),
            "--force-device-scale-factor=%g" % scale,
            "--remote-debugging-address=127.0.0.1",
            "--remote-debugging-port=0",
        ]
        # Chromium will not start as root with its sandbox; other users keep it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.append("--no-sandbox")
        self.chromium_log = tempfile.TemporaryFile()
        self.chromium = processes.start(
            command + ["about:blank"], stdout=self.chromium_log, stderr=self.chromium_log
        )
        # The port of its DevTools, from the file it writes into its profile.
        devtools = processes.wait_until(
            lambda: processes.port_in_file(os.path.join(self.profile, "DevToolsActivePort")),
            DRIVER_START_SECONDS,
            "starting headless Chromium (%s) with its DevTools" % binary,
            self.chromium,
            lambda: said_by(self.chromium_log),
        )
        options = webdriver.ChromeOptions()
        options.debugger_address = "127.0.0.1:%d" % devtools
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # chromedriver is ours, on 127.0.0.1 by number: selenium's own service looks for it under
        # the name localhost, which a bare root may not resolve.
        port = free_port()
        self.chromedriver, self.chromedriver_log = start_driver(
            [find_tool("chromedriver", "ZELTORIN_CHROMEDRIVER"), "--port=%d" % port],
            port,
            "chromedriver",
        )
        try:
            connection = ChromiumRemoteConnection(
                remote_server_addr="http://127.0.0.1:%d" % port,
                vendor_prefix="goog",
                browser_name="chrome",
            )
            self.driver = webdriver.Remote(command_executor=connection, options=options)
        except WebDriverException as error:
            raise SetupError(
                "starting headless Chromium: chromedriver would not open a session",
                said_by(self.chromedriver_log),
            ) from error
        self.cdp("Network.enable", {})
        # The viewport is exactly width x height (Chromium's window holds more than its page).
        # The ratio stays Chromium's own (0: not overridden): an emulated one reaches the screen
        # but not the device-pixel-content-box that the page sizes its canvas by.
        self.cdp(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": 0, "mobile": mobile},
        )
        if mobile:
            self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    def stop(self):
        """Ends the session, then chromedriver and Chromium by their PIDs, and removes the
        profile; what never started is passed over."""
        try:
            if self.driver is not None:
                self.driver.quit()
        except WebDriverException:
            pass  # Chromium is stopped by its PID below all the same
        finally:
            self.driver = None
            # Chromium ends its own helpers on SIGTERM. Ended first, they would leave it running
            # until stop_process's timeout, 5 s for every browser.
            for process, log, children_first in (
                (self.chromedriver, "chromedriver_log", True),
                (self.chromium, "chromium_log", False),
            ):
                if process is not None:
                    stop_process(process, children_first=children_first)
                    getattr(self, log).close()
            self.chromedriver = self.chromium = None
            shutil.rmtree(self.profile, ignore_errors=True)

    quit = stop

    def cdp(self, command, parameters):
        """A DevTools command through chromedriver; its result."""
        return self.driver.execute("executeCdpCommand", {"cmd": command, "params": parameters})[
            "value"
        ]

    def before_each_page(self, script):
        """Runs script in every page before the page's own scripts."""
        self.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": script})

    def open(self, url):
        self.driver.get(url)

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def wait_for(self, script, seconds=10, what=None):
        """Polls script until it gives a true value, which it returns; fails after seconds."""
        return poll(self.run, script, seconds, what or script)

    def stats(self):
        return self.run("return window.zeltorinStats || null;")

    def key(self, key, code=None, virtual_key=0, repeat=False):
        """One real key press and release through the browser's input pipeline."""
        base = {
            "key": key,
            "code": code or key,
            "windowsVirtualKeyCode": virtual_key,
            "nativeVirtualKeyCode": virtual_key,
            "autoRepeat": repeat,
        }
        if len(key) == 1:
            base["text"] = key
        self.cdp("Input.dispatchKeyEvent", dict(base, type="keyDown"))
        self.cdp("Input.dispatchKeyEvent", dict(base, type="keyUp"))

    def canvas(self):
        """The game's pixels as the page holds them: (width, height, RGB bytes) of 452 x 502,
        read from the page's largest canvas, at every k-th pixel of one k times the game's size."""
        return game_pixels(self.run)

    def canvas_png(self):
        """A PNG of the page's canvas as the screen shows it, in device pixels."""
        box = self.run(
            "var r = document.getElementById('window').getBoundingClientRect();"
            "return [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height];"
        )
        clip = {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}
        shot = self.cdp("Page.captureScreenshot", {"format": "png", "clip": clip})
        return base64.b64decode(shot["data"])

    def screen(self):
        """The viewport as the screen shows it, in device pixels: (width, height, RGB bytes)."""
        shot = self.cdp("Page.captureScreenshot", {"format": "png"})
        return png_pixels(base64.b64decode(shot["data"]))

    def box(self, script):
        """The CSS-pixel box [left, top, right, bottom] of the element that script gives."""
        return self.run(
            "var r = (function() { %s })().getBoundingClientRect();"
            "return [r.left, r.top, r.right, r.bottom];" % script
        )

    def control(self, name):
        """The box of the button whose accessible name is name, found as a screen reader finds
        it, in the page's accessibility tree."""
        root = self.cdp("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        nodes = self.cdp(
            "Accessibility.queryAXTree",
            {"nodeId": root, "accessibleName": name, "role": "button"},
        )["nodes"]
        if len(nodes) != 1:
            raise TestFailure("%d buttons are named %r" % (len(nodes), name))
        quad = self.cdp("DOM.getBoxModel", {"backendNodeId": nodes[0]["backendDOMNodeId"]})[
            "model"
        ]["border"]
        return [quad[0], quad[1], quad[4], quad[5]]

    def touch(self, kind, points):
        """One touch event through the browser's input pipeline: kind is touchStart, touchMove,
        touchEnd or touchCancel; points are (id, x, y) in CSS pixels: for touchStart and
        touchMove every finger down after it, for touchEnd the ones lifted (none: all)."""
        self.cdp(
            "Input.dispatchTouchEvent",
            {"type": kind, "touchPoints": [{"id": i, "x": x, "y": y} for i, x, y in points]},
        )

    def network(self):
        """(method, parameters) of every network event of the page since the last call."""
        events = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"].startswith("Network."):
                events.append((message["method"], message["params"]))
        return events

    def requests(self):
        """(document URL, URL) of every request the browser sent since the last call."""
        return [
            (params.get("documentURL", ""), params["request"]["url"])
            for method, params in self.network()
            if method == "Network.requestWillBeSent"
        ]

    def processes(self):
        """The PIDs of Chromium and all of its helpers."""
        return processes.descendants(self.chromium.pid)


def copy_page(source, target):
    """Copies the page's folder source into target, which may exist, file by file."""
    for name in os.listdir(source):
        if os.path.isfile(os.path.join(source, name)):
            shutil.copy(os.path.join(source, name), os.path.join(target, name))


def write_worker(folder):
    """Makes the service worker of the page in folder again, as the build makes it (with the
    build's own step, page/make_worker.cmake): after a file has changed, a new build,
    whose cache has a new name. Returns that name."""
    with open(os.path.join(folder, "sw.js")) as worker:
        files = next(line for line in worker if line.startswith("var Files = "))
    names = [name.strip(" '") for name in files.split("[", 1)[1].split("]")[0].split(",")]
    page = os.path.join(HERE, "..", "..", "page")
    done = subprocess.run(
        [
            find_tool("cmake", "ZELTORIN_CMAKE"),
            "-DPAGE_DIR=" + folder,
            "-DTEMPLATE=" + os.path.join(page, "sw.js.in"),
            "-DPAGE_FILES=" + ";".join(name for name in names if name != "./"),
            "-P",
            os.path.join(page, "make_worker.cmake"),
        ],
        capture_output=True,
        text=True,
    )
    if done.returncode != 0:
        raise SetupError(
            "making the page's worker again: make_worker.cmake failed with code %d"
            % done.returncode,
            done.stdout + done.stderr,
        )
    return worker_cache(folder)


def worker_cache(folder):
    """The name of the cache that the service worker of the page in folder keeps its files in."""
    with open(os.path.join(folder, "sw.js")) as worker:
        line = next(line for line in worker if line.startswith("var Cache = "))
    return line.split("'")[1]


def png_pixels(data):
    """(width, height, RGB bytes) of a PNG, alpha dropped: the harness's reader (harness/png.py)."""
    try:
        image = png.read_png(data)
    except ValueError as failure:
        raise TestFailure("the browser's screenshot is a PNG that cannot be read") from failure
    return image.width, image.height, bytes(image.rgb)
