"""The page's test bench: a static server on 127.0.0.1 and headless Chromium, each ours by its PID."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import socket

Here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(Here, "..", "..", "tools"))
import testenv  # noqa: E402
import marionette  # noqa: E402

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chromium.remote_connection import ChromiumRemoteConnection
except ImportError as missing:
    sys.exit(
        "%s: Debian's python3-selenium is needed (tools/install-deps web), run by /usr/bin/python3"
        % missing
    )

# No connection beyond the page's server: without these Chromium reaches out at every start.
ChromiumFlags = (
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
ServerStartSeconds = 10
DriverStartSeconds = 10


class Failure(Exception):
    """A set-up step failed; the message names the step and carries the tool's own words."""


def StopProcess(process):
    """Ends a process of ours by its PID, with its process group: asked first, killed after 5 s."""
    testenv.StopProcess(process, 5)


def FreePort():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def Tool(name, setting):
    """The program named by the environment variable setting, or found on PATH."""
    path = os.environ.get(setting) or shutil.which(name)
    if not path:
        raise Failure(
            "%s not found: install it (tools/install-deps check) or set %s" % (name, setting)
        )
    return path


def poll(run, script, seconds, what):
    """Runs script through run until it gives a true value, which it returns; AssertionError
    after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        value = run(script)
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited %g s for %s" % (seconds, what))
        time.sleep(0.01)


def wait_for_port(process, port, name):
    """Waits until the driver process listens on 127.0.0.1:port; Failure if it ends first."""
    deadline = time.monotonic() + DriverStartSeconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            said = process.stderr.read().decode().strip() if process.stderr else ""
            raise Failure("%s ended (code %d): %s" % (name, process.returncode, said))
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise Failure(
        "%s did not listen on 127.0.0.1:%d within %d s" % (name, port, DriverStartSeconds)
    )


class Server:
    """static_server.py for one folder, on a free port of 127.0.0.1, every answer no-store;
    stopped by its PID."""

    def __init__(self, folder):
        if not os.path.isfile(os.path.join(folder, "index.html")):
            raise Failure(
                "no page to serve: %s/index.html is missing (cmake --build --preset web)" % folder
            )
        self.process = subprocess.Popen(
            [sys.executable, "-u", os.path.join(Here, "static_server.py"), folder],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            start_new_session=True,
        )
        # "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
        deadline = time.monotonic() + ServerStartSeconds
        line = ""
        while time.monotonic() < deadline and "port" not in line:
            line = self.process.stdout.readline()
            if not line and self.process.poll() is not None:
                break
        if "port" not in line:
            self.Stop()
            raise Failure(
                "the static server did not start: %s" % self.process.stderr.read().strip()
            )
        self.port = int(line.split(" port ")[1].split()[0])
        self.origin = "http://127.0.0.1:%d" % self.port

    def Url(self, name="index.html"):
        return "%s/%s" % (self.origin, name)

    def Stop(self):
        StopProcess(self.process)
        self.process.stdout.close()
        self.process.stderr.close()


class Browser:
    """Headless Chromium through chromedriver, with a profile of its own; scale is the device
    pixel ratio it renders at."""

    def __init__(self, scale=1, width=800, height=700):
        self.profile = tempfile.mkdtemp(prefix="zeltorin-chromium-")
        # Chromium is ours too, started here with its DevTools on 127.0.0.1 and handed to
        # chromedriver by address: chromedriver's own start of it reaches it under the name
        # localhost, which a root without /etc/hosts may not resolve, or resolve now and then.
        command = [Tool("chromium", "ZELTORIN_CHROMIUM")] + list(ChromiumFlags)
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
        self.chromium = subprocess.Popen(
            command + ["about:blank"],
            stdin=subprocess.DEVNULL,
            stdout=self.chromium_log,
            stderr=self.chromium_log,
            start_new_session=True,
        )
        try:
            devtools = self.WaitForDevTools()
        except Failure:
            self.StopChromium()
            raise
        options = webdriver.ChromeOptions()
        options.debugger_address = "127.0.0.1:%d" % devtools
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # chromedriver is ours, on 127.0.0.1 by number: selenium's own service looks for it under
        # the name localhost, which a bare root may not resolve.
        port = FreePort()
        self.chromedriver = subprocess.Popen(
            [Tool("chromedriver", "ZELTORIN_CHROMEDRIVER"), "--port=%d" % port],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
        try:
            wait_for_port(self.chromedriver, port, "chromedriver")
            connection = ChromiumRemoteConnection(
                remote_server_addr="http://127.0.0.1:%d" % port,
                vendor_prefix="goog",
                browser_name="chrome",
            )
            self.driver = webdriver.Remote(command_executor=connection, options=options)
        except (Failure, WebDriverException) as error:
            self.StopDriver()
            self.StopChromium()
            raise Failure("headless Chromium did not start: %s" % getattr(error, "msg", error))
        self.Cdp("Network.enable", {})

    def WaitForDevTools(self):
        """The port of Chromium's DevTools, from the file it writes into its profile."""
        active = os.path.join(self.profile, "DevToolsActivePort")
        port = marionette.port_in_file(active, self.chromium, DriverStartSeconds)
        if port is None:
            self.chromium_log.seek(0)
            said = self.chromium_log.read().decode(errors="replace").strip()
            raise Failure(
                "Chromium ended at start (code %d): %s" % (self.chromium.returncode, said)
            )
        if not port:
            raise Failure("Chromium did not open its DevTools within %d s" % DriverStartSeconds)
        return port

    def StopChromium(self):
        StopProcess(self.chromium)
        self.chromium_log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def StopDriver(self):
        StopProcess(self.chromedriver)
        self.chromedriver.stderr.close()

    def Cdp(self, command, parameters):
        """A DevTools command through chromedriver; its result."""
        return self.driver.execute("executeCdpCommand", {"cmd": command, "params": parameters})[
            "value"
        ]

    def BeforeEachPage(self, script):
        """Runs script in every page before the page's own scripts."""
        self.Cdp("Page.addScriptToEvaluateOnNewDocument", {"source": script})

    def Open(self, url):
        self.driver.get(url)

    def Run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def WaitFor(self, script, seconds=10, what=None):
        """Polls script until it gives a true value, which it returns; fails after seconds."""
        return poll(self.Run, script, seconds, what or script)

    def Stats(self):
        return self.Run("return window.zeltorinStats || null;")

    def Key(self, key, code=None, virtual_key=0, repeat=False):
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
        self.Cdp("Input.dispatchKeyEvent", dict(base, type="keyDown"))
        self.Cdp("Input.dispatchKeyEvent", dict(base, type="keyUp"))

    def Canvas(self):
        """The canvas as the screen shows it, in device pixels: (width, height, RGB bytes)."""
        return ReadPng(self.CanvasPng())

    def CanvasPng(self):
        """A PNG of the canvas as the screen shows it, in device pixels."""
        box = self.Run(
            "var r = document.getElementById('window').getBoundingClientRect();"
            "return [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height];"
        )
        shot = self.Cdp(
            "Page.captureScreenshot",
            {
                "format": "png",
                "clip": {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1},
            },
        )
        return base64.b64decode(shot["data"])

    def Requests(self):
        """(document URL, URL) of every request the browser sent since the last call."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                params = message["params"]
                urls.append((params.get("documentURL", ""), params["request"]["url"]))
        return urls

    def Processes(self):
        """The PIDs of Chromium and all of its helpers."""
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as stat:
                        # The parent is the second field after the parenthesised name.
                        parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    pass
        found, queue = [self.chromium.pid], [self.chromium.pid]
        while queue:
            pid = queue.pop()
            children = [child for child, parent in parents.items() if parent == pid]
            found.extend(children)
            queue.extend(children)
        return found

    def Quit(self):
        try:
            self.driver.quit()
        finally:
            self.StopDriver()
            self.StopChromium()


def ReadPng(data):
    """(width, height, RGB bytes) of a PNG, through ImageMagick."""
    convert = Tool("convert", "ZELTORIN_CONVERT")
    size = subprocess.run(
        [convert, "png:-", "-format", "%w %h", "info:"], input=data, capture_output=True
    )
    pixels = subprocess.run(
        [convert, "png:-", "-alpha", "off", "-depth", "8", "rgb:-"], input=data, capture_output=True
    )
    if size.returncode != 0 or pixels.returncode != 0:
        raise Failure(
            "convert cannot read a PNG: %s" % (size.stderr + pixels.stderr).decode().strip()
        )
    width, height = (int(v) for v in size.stdout.split())
    return width, height, pixels.stdout
