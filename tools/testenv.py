"""The one helper for the outside processes that tests and scripts need: private X servers, the
Wine environment, and closing a window as a window manager does.

Every X server of the test run comes from here: started with -displayfd on a display number
that the server picks itself, with -noreset, and stopped by its PID. As a module:

    import testenv
    with testenv.Xvfb(depth=24) as x:     # x.display is ":N", x.pid its process
        ...

and from a shell script, through tools/testenv:

    tools/testenv x [--depth 16] [--log FILE] -- COMMAND [ARGS...]   # COMMAND with DISPLAY set
    tools/testenv close-window DISPLAY WINDOW_ID                     # WM_DELETE_WINDOW
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

ScreenSize = (1024, 768)
XvfbStartTimeout = 10
StopTimeout = 5


class SetupError(Exception):
    """A step that sets up an outside process failed; the message names the step and carries
    the tool's own output."""


def StopProcess(process, timeout=StopTimeout):
    """Ends a process that we started (its whole process group: it was started in a session of
    its own) and reaps it. Returns its exit code."""
    if process.poll() is None:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                break
            try:
                process.wait(timeout)
                break
            except subprocess.TimeoutExpired:
                continue
    return process.poll()


def _Tail(path, lines=40):
    try:
        with open(path, errors="replace") as log:
            return "".join(log.readlines()[-lines:]).rstrip()
    except OSError:
        return "(no log)"


class Xvfb:
    """A private X server on a display number that it picks itself, stopped by its PID."""

    def __init__(self, depth=24, size=ScreenSize, log=None):
        self.depth = depth
        self._own_log = log is None
        if log is None:
            handle, log = tempfile.mkstemp(prefix="xvfb-", suffix=".log")
            os.close(handle)
        self.log = log
        ready_read, ready_write = os.pipe()
        with open(log, "wb") as output:
            # -displayfd: the number is written to the pipe once the server accepts clients, so
            # no guessed number can collide with another server. -noreset: by default a server
            # resets when its last client leaves, and refuses a client that connects just then.
            self.process = subprocess.Popen(
                ["Xvfb", "-screen", "0", "%dx%dx%d" % (size[0], size[1], depth), "-nolisten",
                 "tcp", "-noreset", "-displayfd", str(ready_write)],
                pass_fds=[ready_write], stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                start_new_session=True)
        os.close(ready_write)
        try:
            number = b""
            deadline = time.monotonic() + XvfbStartTimeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([ready_read], [], [], left)[0]:
                    raise SetupError("starting Xvfb (depth %d): not up within %d s; its log:\n%s"
                                     % (depth, XvfbStartTimeout, _Tail(log)))
                chunk = os.read(ready_read, 16)
                if not chunk:
                    code = self.process.wait(StopTimeout)
                    raise SetupError("starting Xvfb (depth %d): it ended with code %s; its log:\n%s"
                                     % (depth, code, _Tail(log)))
                number += chunk
        except BaseException:
            self.Stop()
            raise
        finally:
            os.close(ready_read)
        self.display = ":" + number.decode().strip()
        self.pid = self.process.pid

    def Stop(self):
        StopProcess(self.process)
        if self._own_log:
            try:
                os.unlink(self.log)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.Stop()


# Wine as every test run uses it: 64-bit, quiet, no Mono or Gecko offers, no menu files, and a
# crash ends the program with its exception code instead of handing it to a debugger.
WineDllOverrides = "mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"


def WineEnvironment(prefix, display, base=None):
    """The environment for running Wine in PREFIX on DISPLAY."""
    env = dict(os.environ if base is None else base)
    env.update(WINEPREFIX=os.path.abspath(prefix), WINEARCH="win64",
               WINEDEBUG=env.get("ZELTORIN_WINEDEBUG", "-all"), WINEDLLOVERRIDES=WineDllOverrides,
               DISPLAY=display)
    return env


def CloseWindow(display_name, window_id):
    """Asks a window to close as a window manager does when the user clicks its close box: the
    WM_DELETE_WINDOW client message. (xdotool's windowclose destroys the window instead.)"""
    from Xlib import X, display
    from Xlib.protocol import event

    x = display.Display(display_name)
    try:
        window = x.create_resource_object("window", window_id)
        protocols, delete = x.intern_atom("WM_PROTOCOLS"), x.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        x.sync()
    finally:
        x.close()


def _RunInX(args):
    try:
        server = Xvfb(depth=args.depth, log=args.log)
    except SetupError as failure:
        print("testenv: %s" % failure, file=sys.stderr)
        return 125
    with server:
        env = dict(os.environ, DISPLAY=server.display)
        env.pop("WAYLAND_DISPLAY", None)
        try:
            return subprocess.call(args.command, env=env)
        except OSError as failure:
            print("testenv: cannot run %s: %s" % (args.command[0], failure), file=sys.stderr)
            return 127


def main(argv=None):
    parser = argparse.ArgumentParser(prog="testenv", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    x = commands.add_parser("x", help="run a command on a private Xvfb of its own")
    x.add_argument("--depth", type=int, default=24)
    x.add_argument("--log", help="keep the server's output in this file")
    x.add_argument("command", nargs=argparse.REMAINDER)
    close = commands.add_parser("close-window", help="send WM_DELETE_WINDOW to a window")
    close.add_argument("display")
    close.add_argument("window", type=lambda text: int(text, 0))
    args = parser.parse_args(argv)
    if args.what == "x":
        if args.command[:1] == ["--"]:
            args.command = args.command[1:]
        if not args.command:
            parser.error("x: which command?")
        return _RunInX(args)
    CloseWindow(args.display, args.window)
    return 0


if __name__ == "__main__":
    sys.exit(main())
