"""A small client of Firefox's Marionette protocol (length-prefixed JSON over TCP), and headless
Firefox started with it on a free port of 127.0.0.1, with a profile of its own."""

import base64
import json
import os
import shutil
import socket
import tempfile

from tools.harness import SetupError, StoppedAtTheEnd, TestFailure, processes
from tools.harness.processes import stop_process

START_SECONDS = 30
REPLY_SECONDS = 60
# The element reference's key in WebDriver's wire format.
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
# No connection beyond the page's server, and no first-run pages: what a test profile needs.
PREFERENCES = {
    "marionette.port": 0,  # a free port, written to MarionetteActivePort in the profile
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.topsites.contile.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "remote.prefs.recommended": True,
}


class Marionette:
    """One connection to a Marionette server, one command at a time."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), START_SECONDS)
        self.socket.settimeout(REPLY_SECONDS)
        self.buffer = b""
        self.next_id = 0
        hello = self._receive()
        if hello.get("marionetteProtocol") != 3:
            raise SetupError("not a Marionette server of protocol 3: %r" % hello)

    def _receive(self):
        """The next message: its length in digits, a colon, then that many bytes of JSON."""
        while b":" not in self.buffer:
            self._read()
        length = self.buffer.partition(b":")[0]
        if not length.isdigit():
            raise TestFailure(
                "Marionette sent a reply that is not length:json: %r" % self.buffer[:40]
            )
        start = len(length) + 1
        end = start + int(length)
        while len(self.buffer) < end:
            self._read()
        body, self.buffer = self.buffer[start:end], self.buffer[end:]
        return json.loads(body.decode())

    def _read(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise TestFailure("Firefox closed the Marionette connection")
        self.buffer += chunk

    def command(self, name, parameters=None):
        """Sends command name; its result, or TestFailure with Firefox's error and message."""
        self.next_id += 1
        message = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.socket.sendall(b"%d:" % len(message) + message)
        while True:
            reply = self._receive()
            # [1, id, error, result]; replies to other ids (none are sent) are passed over.
            if len(reply) == 4 and reply[0] == 1 and reply[1] == self.next_id:
                break
        if reply[2]:
            error = reply[2]
            raise TestFailure(
                "Firefox refused %s: %s" % (name, error.get("error")),
                error.get("message", "").strip(),
            )
        return reply[3]

    def close(self):
        self.socket.close()


class Firefox(StoppedAtTheEnd):
    """Headless Firefox with Marionette on, a profile of its own, and a WebDriver session."""

    def __init__(self, binary, width, height):
        self.client = None
        self.profile = tempfile.mkdtemp(prefix="zeltorin-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for name, value in PREFERENCES.items():
                prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, MOZ_HEADLESS="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = processes.start(
            [binary, "--marionette", "--headless", "--no-remote", "--profile", self.profile],
            stdout=self.log,
            stderr=self.log,
            env=env,
        )
        try:
            # The port that Firefox writes into its profile once Marionette listens.
            port = processes.wait_until(
                lambda: processes.port_in_file(os.path.join(self.profile, "MarionetteActivePort")),
                START_SECONDS,
                "starting headless Firefox (%s) with Marionette" % binary,
                self.process,
                self._said,
            )
            try:
                self.client = Marionette(port)
                self.client.command(
                    "WebDriver:NewSession",
                    {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": False}}},
                )
                self.client.command(
                    "WebDriver:SetWindowRect", {"x": 0, "y": 0, "width": width, "height": height}
                )
            except (OSError, TestFailure) as error:
                raise SetupError(
                    "starting headless Firefox: no WebDriver session through Marionette",
                    self._said(),
                ) from error
        except BaseException:
            self.stop()
            raise

    def _said(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").strip()[-2000:]

    def execute(self, script, *arguments):
        return self.client.command(
            "WebDriver:ExecuteScript", {"script": script, "args": list(arguments)}
        ).get("value")

    def element(self, element_id):
        found = self.client.command(
            "WebDriver:FindElement", {"using": "css selector", "value": "#" + element_id}
        )
        return found["value"][ELEMENT_KEY]

    def screenshot(self, element_id):
        """A PNG of the element as the page shows it."""
        shot = self.client.command(
            "WebDriver:TakeScreenshot",
            {"id": self.element(element_id), "full": False, "hash": False, "scroll": True},
        )
        return base64.b64decode(shot["value"])

    def stop(self):
        if self.client is not None:
            try:
                self.client.command("WebDriver:DeleteSession")
            except (OSError, TestFailure):
                pass
            self.client.close()
            self.client = None
        stop_process(self.process)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
