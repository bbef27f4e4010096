"""The X server: private Xvfb servers, each on a display number that the server picks itself
(-displayfd), with -noreset, and stopped by its PID; lasting ones for CTest's fixture, recorded
in a folder; and the environment that puts a program on one."""

import json
import os
import select
import subprocess
import tempfile

from tools.harness import SetupError, StoppedAtTheEnd, processes, tail
from tools.harness.processes import STOP_TIMEOUT, start_time, stop_process, stop_recorded

SCREEN_SIZE = (1024, 768)
# A desktop at 200 %: a screen that holds the game at 2x, and the Xft.dpi that such desktops set,
# merged by xrdb. Every other server has no resources at all, and tests clear GDK_SCALE, so that
# no developer's desktop changes what a test sees.
HIDPI_SCREEN_SIZE = (2048, 1536)
HIDPI_RESOURCES = "Xft.dpi: 192\n"
DESKTOP_SCALE_VARIABLES = ("GDK_SCALE",)
# What would take a program elsewhere than the display that it is given.
OTHER_DISPLAY_VARIABLES = ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")
START_TIMEOUT = 10
LASTING_NAMES = ("display", "display16", "display-hidpi")


def x_environment(display_name, base=None):
    """An environment in which a program finds its display through DISPLAY alone, with no
    desktop's scale."""
    env = dict(os.environ if base is None else base)
    for name in OTHER_DISPLAY_VARIABLES + DESKTOP_SCALE_VARIABLES:
        env.pop(name, None)
    env["DISPLAY"] = display_name
    return env


class Xvfb(StoppedAtTheEnd):
    """A private X server on a display number that it picks itself, stopped by its PID. It
    outlives this object unless stop (or the with statement) ends it."""

    def __init__(self, depth=24, size=SCREEN_SIZE, log=None, resources=None):
        self.depth = depth
        self._own_log = log is None
        if log is None:
            handle, log = tempfile.mkstemp(prefix="xvfb-", suffix=".log")
            os.close(handle)
        self.log = log
        ready_read, ready_write = os.pipe()
        with open(log, "ab") as output:
            # -displayfd: the number is written to the pipe once the server accepts clients, so
            # no guessed number can collide with another server. -noreset: by default a server
            # resets when its last client leaves, and refuses a client that connects just then.
            self.process = processes.start(
                [
                    "Xvfb",
                    "-screen",
                    "0",
                    "%dx%dx%d" % (size[0], size[1], depth),
                    "-nolisten",
                    "tcp",
                    "-noreset",
                    "-displayfd",
                    str(ready_write),
                ],
                pass_fds=[ready_write],
                stdout=output,
                stderr=output,
            )
        os.close(ready_write)
        number = bytearray()

        def display_number():
            # The server closes the pipe once it has written the number (or when it ends
            # without one: wait_until then sees it gone).
            while select.select([ready_read], [], [], 0)[0]:
                chunk = os.read(ready_read, 16)
                if not chunk:
                    break
                number.extend(chunk)
            return number.endswith(b"\n") and number.decode().strip()

        try:
            self.display = ":" + processes.wait_until(
                display_number,
                START_TIMEOUT,
                "starting Xvfb (depth %d, %d x %d)" % (depth, size[0], size[1]),
                self.process,
                lambda: tail(log),
            )
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(ready_read)
        self.pid = self.process.pid
        self.start_time = start_time(self.pid)
        if resources is not None:
            try:
                merge_resources(self.display, resources)
            except BaseException:
                self.stop()
                raise

    @classmethod
    def hidpi(cls, log=None):
        """A server as a desktop at 200 % is: 2048 x 1536, with Xft.dpi 192."""
        return cls(size=HIDPI_SCREEN_SIZE, log=log, resources=HIDPI_RESOURCES)

    def stop(self):
        stop_process(self.process)
        if self._own_log:
            try:
                os.unlink(self.log)
            except OSError:
                pass


def merge_resources(display_name, resources):
    """Merges X resources (text as in .Xresources) into the server's RESOURCE_MANAGER with
    xrdb, as a desktop's session does at login."""
    try:
        done = subprocess.run(
            ["xrdb", "-nocpp", "-merge"],
            input=resources.encode(),
            env=dict(os.environ, DISPLAY=display_name),
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=STOP_TIMEOUT * 2,
        )
    except (OSError, subprocess.TimeoutExpired) as failure:
        raise SetupError("merging X resources into %s with xrdb" % display_name) from failure
    if done.returncode != 0:
        raise SetupError(
            "merging X resources into %s: xrdb failed with code %d; it said:"
            % (display_name, done.returncode),
            done.stdout.decode(errors="replace"),
        )


def start_lasting(folder, with_16=False, with_hidpi=False):
    """Lasting servers for CTest's fixture: FOLDER/display (24-bit); with with_16,
    FOLDER/display16; with with_hidpi, FOLDER/display-hidpi (a desktop at 200 %); their PIDs and
    start times in FOLDER/servers. Yields a line for each. Raises SetupError, after stopping
    those already started."""
    stop_lasting(folder)  # those of a run that was cut short
    os.makedirs(folder, exist_ok=True)
    started, lines = [], []
    try:
        # The 16-bit one holds a window at 2x too (asked for by GDK_SCALE): the layer's
        # converting presents are tested at both scales.
        wanted = [("display", 24, SCREEN_SIZE, False)]
        wanted += [("display16", 16, HIDPI_SCREEN_SIZE, False)] if with_16 else []
        wanted += [("display-hidpi", 24, HIDPI_SCREEN_SIZE, True)] if with_hidpi else []
        for name, depth, size, hidpi in wanted:
            log = os.path.join(folder, name + ".log")
            server = Xvfb.hidpi(log=log) if hidpi else Xvfb(depth=depth, size=size, log=log)
            started.append([server.pid, server.start_time])
            with open(os.path.join(folder, "servers"), "w") as servers:
                json.dump(started, servers)
            with open(os.path.join(folder, name), "w") as out:
                out.write(server.display + "\n")
            lines.append(
                "Xvfb %s (depth %d, pid %d%s)"
                % (server.display, depth, server.pid, ", Xft.dpi 192" if hidpi else "")
            )
    except SetupError:
        stop_lasting(folder)
        raise
    return lines


def stop_lasting(folder):
    """Stops the servers recorded in FOLDER; False if one would not end."""
    try:
        with open(os.path.join(folder, "servers")) as servers:
            recorded = json.load(servers)
    except (OSError, ValueError):
        return True
    stopped = all([stop_recorded(pid, started, group=True) for pid, started in recorded])
    for name in ("servers",) + LASTING_NAMES:
        try:
            os.unlink(os.path.join(folder, name))
        except OSError:
            pass
    return stopped
