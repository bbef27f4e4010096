"""The e2e suite's side of the game under X: the harness's game (tools/harness/game.py), the
Windows build under the suite's Wine session, and waiting for a game in progress."""

import os
import subprocess
import tempfile
import time

from Xlib import X
from Xlib.ext import xtest

from tests.e2e import picture
from tools.harness.game import (  # noqa: F401
    NO_INSETS,
    WINDOW_TIMEOUT,
    Build,
    LinuxBuild,
    XDisplay,
    remove_stale_faketime_objects,
)
from tools.harness import SetupError, TestFailure  # noqa: F401
from tools.harness import game as harness_game, wine, xserver  # noqa: F401
from tools.harness.weston import Weston  # noqa: F401
from tools.harness.processes import stop_process  # noqa: F401

CLIENT_RECT_TIMEOUT = 30


class WindowsBuild(Build):
    name = "windows"
    DRAG_STEP_COUNT = 10

    def __init__(self, program, client_rect):
        super().__init__(program)
        self.client_rect = os.path.abspath(client_rect)
        self.session = None  # the suite's Wine session, set once it runs

    def client_insets(self, attributes, window):
        """Asked of Wine, for the frame that it draws differs between its versions: Wine 8 and 10
        draw their own caption and border inside the X window of an unmanaged top-level window,
        each its own size. client_rect.exe says where the client area lies in the window, and
        how big both are; when the X window is only the client area (a window manager draws the
        frame), nothing is taken off."""
        handle, out = tempfile.mkstemp(prefix="client-rect-")
        try:
            # To a file, not a pipe: a helper that Wine starts would hold a pipe open.
            with os.fdopen(handle, "wb") as output:
                done = subprocess.run(
                    wine.wine_command() + [self.client_rect],
                    env=self.session.environment(),
                    stdin=subprocess.DEVNULL,
                    stdout=output,
                    stderr=subprocess.STDOUT,
                    timeout=CLIENT_RECT_TIMEOUT,
                )
            with open(out, errors="replace") as said:
                text = said.read().strip()
        except subprocess.TimeoutExpired as late:
            raise TestFailure(
                "%s did not answer within %d s" % (self.client_rect, CLIENT_RECT_TIMEOUT)
            ) from late
        finally:
            os.unlink(out)
        try:
            left, top, right, bottom, width, height = (int(n) for n in text.split()[-6:])
        except ValueError as unread:
            raise TestFailure(
                "%s (exit code %d) gave no client rectangle" % (self.client_rect, done.returncode),
                said=text,
            ) from unread
        geometry = window.get_geometry()
        if (geometry.width, geometry.height) == (width, height):
            return NO_INSETS
        if (geometry.width, geometry.height) != (left + width + right, top + height + bottom):
            raise TestFailure(
                "the X window is %d x %d, but Wine's window %d x %d and its client area "
                "%d x %d"
                % (
                    geometry.width,
                    geometry.height,
                    left + width + right,
                    top + height + bottom,
                    width,
                    height,
                )
            )
        return left, top, right, bottom

    def command(self):
        return wine.wine_command() + [self.program]

    def environment(self, xvfb):
        return self.session.environment(super().environment(xvfb))

    def resize(self, game, width, height):
        if game.insets == NO_INSETS:
            return LinuxBuild.resize(self, game, width, height)
        # Wine owns an unmanaged window's frame, so it is resized as on Windows: by dragging the
        # bottom-right corner of the sizing border with the mouse.
        now = game.window.get_geometry()
        origin = game.window.translate_coords(game.root, 0, 0)
        start_x, start_y = -origin.x + now.width - 2, -origin.y + now.height - 2
        client_width, client_height = game.client_size()
        dx, dy = width - client_width, height - client_height
        fake = game.xvfb.x
        xtest.fake_input(fake, X.MotionNotify, x=start_x, y=start_y)
        fake.sync()
        time.sleep(0.05)
        xtest.fake_input(fake, X.ButtonPress, 1)
        fake.sync()
        time.sleep(0.05)
        for step in range(1, self.DRAG_STEP_COUNT + 1):
            xtest.fake_input(
                fake,
                X.MotionNotify,
                x=start_x + dx * step // self.DRAG_STEP_COUNT,
                y=start_y + dy * step // self.DRAG_STEP_COUNT,
            )
            fake.sync()
            time.sleep(0.02)
        xtest.fake_input(fake, X.ButtonRelease, 1)
        fake.sync()


class Game(harness_game.Game):
    """A run of a build, with what the cases wait for."""

    def wait_for_play(self, timeout=WINDOW_TIMEOUT):
        """Finds the window and waits until it shows a game in progress: a readable picture with
        a falling piece and a preview. Returns (board cells, preview cells, image)."""
        self.find_window(timeout)

        def painted(image):
            board, preview = picture.read_grid(image)
            return (board, preview, image) if board and preview else None

        return self.wait_for("painted game", painted)
