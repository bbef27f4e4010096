"""A private Wayland compositor, weston, on a socket of its own in a runtime folder of its own,
with no XWayland, stopped by its PID: headless (no input seat at all), or in a window of an X
server, whose keyboard and pointer make its seat."""

import os
import shutil
import tempfile

from tools.harness import StoppedAtTheEnd, processes, tail
from tools.harness.processes import stop_process

START_TIMEOUT = 10
SOCKET = "wayland-zeltorin"


class Weston(StoppedAtTheEnd):
    """weston --backend=headless-backend.so, or with x_display the x11 backend on that X server.
    environment() gives a program the compositor, and no X display."""

    def __init__(self, x_display=None, log=None):
        self.runtime = tempfile.mkdtemp(prefix="weston-")  # 0700, as XDG_RUNTIME_DIR must be
        self.log = log or os.path.join(self.runtime, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
            env.pop(name, None)
        backend = ["--backend=headless-backend.so"]
        if x_display is not None:
            backend = ["--backend=x11-backend.so", "--use-pixman"]
            env["DISPLAY"] = x_display
        self.process = None
        try:
            with open(self.log, "ab") as output:
                # In a session of its own, with the helpers that its shell starts.
                self.process = processes.start(
                    ["weston", "--no-config", "--idle-time=0", "--socket=" + SOCKET] + backend,
                    env=env,
                    stdout=output,
                    stderr=output,
                )
            # The socket is bound before weston takes clients; a client that comes between
            # waits for its first answer.
            processes.wait_until(
                lambda: os.path.exists(os.path.join(self.runtime, SOCKET)),
                START_TIMEOUT,
                "starting weston (%s): its socket" % backend[0],
                self.process,
                lambda: tail(self.log),
            )
        except BaseException:
            self.stop()
            raise

    def environment(self, base):
        """base with this compositor as the only display."""
        env = dict(base, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET)
        env.pop("DISPLAY", None)
        return env

    def stop(self):
        if self.process is not None:
            stop_process(self.process)
        shutil.rmtree(self.runtime, ignore_errors=True)
