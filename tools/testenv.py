"""Scripts' door to the harness (tools/harness/): private X servers, the game under X, and the
Wine session with CTest's runner under it.

    tools/testenv x [--depth 16] [--hidpi] [--log FILE] -- COMMAND [ARGS...]  # with DISPLAY set
    tools/testenv xvfb-start DIR [--with-16] [--with-hidpi]   # lasting servers: DIR/display,
                                               # DIR/display16, DIR/display-hidpi
    tools/testenv xvfb-stop DIR
    tools/testenv game [OPTIONS] PROGRAM       # the game as a player meets it: see --help
    tools/testenv wine-start PREFIX            # a lasting session, recorded in PREFIX.session
    tools/testenv wine-stop PREFIX
    tools/testenv wine-run PREFIX PROGRAM [ARGS...]  # `wine PROGRAM` in the session

Every process is started in a session of its own and stopped by its PID.
"""

import argparse
import fcntl
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SetupError, processes, xserver  # noqa: E402
from harness import tail as _Tail  # noqa: E402,F401
from harness.processes import STOP_TIMEOUT as StopTimeout  # noqa: E402
from harness.processes import start_time as StartTime  # noqa: E402
from harness.processes import stop_recorded as StopRecorded  # noqa: E402

WineBootTimeout = 180  # a brand-new prefix takes about 5 s here
WineStepTimeout = 60  # any other set-up step takes well under a second
WineServerStartTimeout = 30
DefaultProgramTimeout = 120
ServerLookInterval = 0.5  # seconds between looks at the server while a program runs
ServerLost = 125  # wine-run's exit code when the session failed under a program
TimedOut = 124
StopProcess = processes.stop_process


class Xvfb(xserver.Xvfb):
    """The harness's X server under its old name, for the callers that have not moved to it."""

    Stop = xserver.Xvfb.stop


# ---- Wine ----------------------------------------------------------------------------------

# Wine as every test run uses it: 64-bit, quiet, no Mono or Gecko offers, no menu files, and a
# crash ends the program with its exception code instead of handing it to a debugger.
WineDllOverrides = "mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"


# Debian's `wine` runs Wine's 32-bit loader when wine32:i386 is installed, and that loader runs a
# 64-bit program through start.exe, in a second process beside it: the process that we started
# is then not the program, and its life and exit code are start.exe's. So we start the 64-bit
# loader itself when there is one, as `wine` does when wine32 is missing.
Wine64Loader = "/usr/lib/wine/wine64"


def Wine():
    """The command that runs a 64-bit Windows program in this process: Wine's 64-bit loader, or
    `wine` where no such loader lies at Debian's place."""
    return [Wine64Loader] if os.access(Wine64Loader, os.X_OK) else ["wine"]


def WineEnvironment(prefix, display, base=None):
    """The environment for running Wine in PREFIX on DISPLAY."""
    env = dict(os.environ if base is None else base)
    env.update(
        WINEPREFIX=os.path.abspath(prefix),
        WINEARCH="win64",
        WINEDEBUG=env.get("ZELTORIN_WINEDEBUG", "-all"),
        WINEDLLOVERRIDES=WineDllOverrides,
        DISPLAY=display,
    )
    if Wine() == [Wine64Loader]:
        env["WINELOADER"] = Wine64Loader  # for the processes that Wine starts, as `wine` sets it
    env.pop("WAYLAND_DISPLAY", None)
    return env


def WineProcesses(prefix, program=None):
    """The PIDs of live processes that run in PREFIX (found by the WINEPREFIX in their
    environment), only those whose command line names PROGRAM if given. With Wine's 32-bit loader
    installed, `wine X.exe` of a 64-bit X starts the 64-bit process beside itself, not as its
    child: this finds both."""
    wanted = ("WINEPREFIX=" + os.path.abspath(prefix)).encode()
    name = os.path.basename(program).encode() if program else None
    # A process under another root (a chroot or container that shares this /proc) may name a
    # prefix of the same path that is not ours: only processes under our own root count.
    own_root = os.stat("/")
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            root = os.stat("/proc/%s/root" % entry)
            if (root.st_dev, root.st_ino) != (own_root.st_dev, own_root.st_ino):
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if wanted not in environ.read().split(b"\0"):
                    continue
            if name is not None:
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    if name not in cmdline.read():
                        continue
        except OSError:
            continue
        if StartTime(int(entry)) is not None:
            found.append(int(entry))
    return found


def ServerListening(server_pid):
    """The wineserver server_pid still takes programs: it holds a listening socket named
    "socket" (bound in its own folder, so the kernel's table gives that name alone). It closes
    that socket as soon as it begins to end, before its programs are gone. Read from the
    kernel's table, since a connection of ours would count as one of the server's clients."""
    inodes = set()
    try:
        descriptors = os.listdir("/proc/%d/fd" % server_pid)
    except OSError:
        return False
    for fd in descriptors:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (server_pid, fd))
        except OSError:
            continue  # closed meanwhile: the server's clients come and go
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    try:
        with open("/proc/net/unix") as table:
            for line in table:
                # Num RefCount Protocol Flags Type St Inode Path; flag 00010000: accepting.
                fields = line.split()
                if (
                    len(fields) == 8
                    and fields[3] == "00010000"
                    and fields[6] in inodes
                    and os.path.basename(fields[7]) == "socket"
                ):
                    return True
    except OSError:
        pass
    return False


class WineSession:
    """One Wine session: a prefix, made on first use; one lasting wineserver; and the process that
    holds Wine's desktop open, all on one X display (a private Xvfb of the session's own unless
    display is given). Every process is started with no descriptor of ours beyond /dev/null and
    the log: Wine's helpers live on after the programs that started them, and one holding a pipe
    of CTest's would make CTest wait for it. Use it in a with statement, or Stop it.

    Wine's own output, of every step and process, goes to the log; a step that fails raises
    SetupError with the step's name and what Wine said."""

    # The desktop: Wine's explorer.exe runs it, and quits about a second after the last program
    # that used it. A program that then finds it closed starts explorer again, as its own child,
    # with its descriptors; one that comes while it closes gets no window and ends with 1. So the
    # session holds the desktop open: rundll32, whose window is on the desktop, waits in getchar
    # on a pipe whose writer (sleep) never writes. Both are one process group, stopped by its PID.
    # The session is ready only once rundll32 is on the desktop: it gets there well after it
    # starts, later still where wine32 is installed (rundll32 then runs in a second process that
    # start.exe starts), and until then the desktop that a set-up step opened may close.
    Anchor = "sleep infinity | exec %s rundll32.exe msvcrt.dll,getchar"
    # What a Wine process has loaded once it has a window: Wine's X11 driver.
    OnTheDesktop = "winex11"
    AnchorProgram = b"getchar"  # in the command line of the anchor's rundll32, not start.exe's
    # Unmanaged, Wine's X11 driver draws the frames and moves the focus itself, as Windows does,
    # and hiding or destroying a window costs no 2 s wait for a window manager that Xvfb lacks.
    Unmanaged = [
        "reg",
        "add",
        r"HKCU\Software\Wine\X11 Driver",
        "/v",
        "Managed",
        "/t",
        "REG_SZ",
        "/d",
        "N",
        "/f",
    ]
    ReadyMark = ".zeltorin-prefix-ready"

    def __init__(self, prefix, log, display=None):
        self.prefix, self.log = os.path.abspath(prefix), os.path.abspath(log)
        self.xvfb, self.server, self.anchor = None, None, None
        os.makedirs(os.path.dirname(self.log), exist_ok=True)
        try:
            if display is None:
                self.xvfb = Xvfb(log=self.log)
                display = self.xvfb.display
            self.display = display
            self.env = WineEnvironment(self.prefix, display)
            self._Start()
        except BaseException:
            self.Stop()
            raise

    def Environment(self, base=None):
        return WineEnvironment(self.prefix, self.display, base)

    def _Spawn(self, command, shell=False):
        with open(self.log, "ab") as output:
            return subprocess.Popen(
                command,
                shell=shell,
                env=self.env,
                stdin=subprocess.DEVNULL,
                stdout=output,
                stderr=output,
                start_new_session=True,
            )

    def _Step(self, name, command, timeout=WineStepTimeout):
        """Runs one set-up step; on failure raises SetupError with Wine's own output."""
        handle, step_log = tempfile.mkstemp(prefix="wine-step-", suffix=".log")
        try:
            # Wine's own errors are kept for a set-up step: they are what a failure shows.
            env = dict(self.env, WINEDEBUG=self.env.get("ZELTORIN_WINEDEBUG", "err+all,fixme-all"))
            with os.fdopen(handle, "wb") as output:
                process = subprocess.Popen(
                    command,
                    env=env,
                    stdin=subprocess.DEVNULL,
                    stdout=output,
                    stderr=output,
                    start_new_session=True,
                )
                try:
                    code = process.wait(timeout)
                    what = "failed with code %d" % code if code else None
                except subprocess.TimeoutExpired:
                    StopProcess(process)
                    what = "did not finish within %d s" % timeout
            with open(step_log, "rb") as said, open(self.log, "ab") as log:
                text = said.read()
                log.write(b"---- %s\n" % name.encode() + text)
            if what:
                raise SetupError(
                    'setting up Wine in %s: step "%s" (%s) %s; Wine said:\n%s'
                    % (
                        self.prefix,
                        name,
                        " ".join(command),
                        what,
                        text.decode(errors="replace").strip() or "(nothing)",
                    )
                )
        finally:
            os.unlink(step_log)

    def _Start(self):
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        # One session per prefix at a time; the lock also makes a first use create it once.
        self._lock = open(self.prefix + ".lock", "a")
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise SetupError(
                "starting Wine in %s: another session uses this prefix (%s.lock)"
                % (self.prefix, self.prefix)
            )
        lasting = _ReadSession(self.prefix)
        if lasting is not None and StartTime(lasting["server"][0]) == lasting["server"][1]:
            raise SetupError(
                "starting Wine in %s: the session that wine-start began runs in it "
                "(tools/testenv wine-stop %s ends it)" % (self.prefix, self.prefix)
            )
        fresh = not os.path.exists(os.path.join(self.prefix, self.ReadyMark))
        os.makedirs(self.prefix, exist_ok=True)
        # Our own server, in the foreground, so that its PID is the server's: -p, it stays until
        # we stop it, whatever ends under it. A brand-new prefix is made under it too, so that
        # no other server of the prefix ever runs, not even the one wineboot would start.
        self.server = self._Spawn(["wineserver", "-f", "-p"])
        self.server_start_time = StartTime(self.server.pid)
        self._WaitUntil(
            lambda: ServerListening(self.server.pid),
            self.server,
            'setting up Wine in %s: step "wineserver -f -p"' % self.prefix,
            "is not listening",
            WineServerStartTimeout,
        )
        if fresh:
            self._Step("wineboot -i: make the prefix", Wine() + ["wineboot", "-i"], WineBootTimeout)
        if fresh:
            self._Step("reg add: run Wine's X11 driver unmanaged", Wine() + self.Unmanaged)
            open(os.path.join(self.prefix, self.ReadyMark), "w").close()
        self.anchor = self._Spawn(self.Anchor % Wine()[0], shell=True)
        self.anchor_start_time = StartTime(self.anchor.pid)
        self._WaitUntil(
            self._AnchorOnTheDesktop,
            self.anchor,
            "holding Wine's desktop open in %s: the anchor (%s)"
            % (self.prefix, self.Anchor % Wine()[0]),
            "did not reach the desktop",
            WineStepTimeout,
        )
        # Starts Wine's services now, on the desktop that the anchor holds: half a second once,
        # not in a test.
        self._Step("open the desktop", Wine() + ["rundll32.exe", "user32.dll,GetDesktopWindow"])
        if self.anchor.poll() is not None:
            raise SetupError(
                "holding Wine's desktop open in %s: the anchor ended with code %d;"
                " Wine said:\n%s" % (self.prefix, self.anchor.returncode, _Tail(self.log))
            )

    def _AnchorOnTheDesktop(self):
        """Whether the anchor's rundll32 has Wine's X11 driver loaded: it has made its window,
        so the desktop stays open while it lives."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.getpgid(int(entry)) != self.anchor.pid:
                    continue
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    if self.AnchorProgram not in cmdline.read():
                        continue
                with open("/proc/%s/maps" % entry) as maps:
                    if self.OnTheDesktop in maps.read():
                        return True
            except OSError:
                continue
        return False

    def _WaitUntil(self, ready, process, what, not_ready, timeout):
        """Waits until ready() holds; raises SetupError with Wine's words if process ends first
        or timeout seconds pass."""
        deadline = time.monotonic() + timeout
        while not ready():
            if process.poll() is not None:
                raise SetupError(
                    "%s ended with code %d; Wine said:\n%s"
                    % (what, process.returncode, _Tail(self.log))
                )
            if time.monotonic() > deadline:
                raise SetupError(
                    "%s %s within %d s; Wine said:\n%s"
                    % (what, not_ready, timeout, _Tail(self.log))
                )
            time.sleep(0.02)

    def ServerAlive(self):
        return self.server is not None and StartTime(self.server.pid) == self.server_start_time

    def Record(self):
        """What a later process needs to use and to stop this session."""
        return {
            "prefix": self.prefix,
            "display": self.display,
            "log": self.log,
            "server": [self.server.pid, self.server_start_time],
            "anchor": [self.anchor.pid, self.anchor_start_time],
            "xvfb": [self.xvfb.pid, self.xvfb.start_time] if self.xvfb else None,
        }

    def Stop(self):
        """Stops what this session started, by PID: the anchor, the server (SIGINT: it ends every
        Wine process of the session with it), then the X server."""
        if self.anchor is not None:
            StopProcess(self.anchor)
        if self.server is not None:
            if self.server.poll() is None:
                self.server.send_signal(signal.SIGINT)
                try:
                    self.server.wait(StopTimeout * 2)
                except subprocess.TimeoutExpired:
                    StopProcess(self.server)
            EndStragglers(self.prefix)
        if self.xvfb is not None:
            self.xvfb.Stop()
        if getattr(self, "_lock", None) is not None:
            self._lock.close()
            self._lock = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.Stop()


# The harness's names, for the callers that have moved to them.
WineSession.stop = WineSession.Stop
WineSession.environment = WineSession.Environment


def EndStragglers(prefix):
    """Ends the processes that a session's server started and left behind: a server that was
    killed cannot end its programs, and Wine's helpers then live on without it. Found by the
    prefix in their environment, not by a PID that we kept: Wine started them, not we."""
    for pid in WineProcesses(prefix):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def StopRecordedSession(record):
    """Stops a session that an earlier process started and recorded; False if any part stayed."""
    stopped = StopRecorded(*record["anchor"], group=True)
    stopped &= StopRecorded(*record["server"], signals=(signal.SIGINT,))
    EndStragglers(record["prefix"])
    if record.get("xvfb"):
        stopped &= StopRecorded(*record["xvfb"], group=True)
    return stopped


def _SessionFile(prefix):
    return os.path.abspath(prefix) + ".session"


def _ReadSession(prefix):
    try:
        with open(_SessionFile(prefix)) as state:
            return json.load(state)
    except (OSError, ValueError):
        return None


def _WineStart(args):
    earlier = _ReadSession(args.prefix)
    if earlier is not None:
        StopRecordedSession(earlier)  # of a run that was cut short
        os.unlink(_SessionFile(args.prefix))
    log = os.path.abspath(args.prefix) + ".log"
    try:
        os.unlink(log)
    except OSError:
        pass
    try:
        session = WineSession(args.prefix, log)
    except SetupError as failure:
        print("testenv: %s" % failure, file=sys.stderr)
        return ServerLost
    # The processes outlive this command; wine-stop ends them through this record. The lock
    # goes with this process: the record marks the prefix as in use from here on.
    session._lock.close()
    session._lock = None
    with open(_SessionFile(args.prefix), "w") as state:
        json.dump(session.Record(), state)
    print(
        "Wine session on %s: wineserver %d, desktop anchor %d; Wine's output in %s"
        % (session.display, session.server.pid, session.anchor.pid, log)
    )
    return 0


def _WineStop(args):
    record = _ReadSession(args.prefix)
    if record is None:
        return 0
    stopped = StopRecordedSession(record)
    os.unlink(_SessionFile(args.prefix))
    if not stopped:
        print(
            "testenv: a process of the Wine session of %s would not end" % args.prefix,
            file=sys.stderr,
        )
        return 1
    return 0


def _Copy(source, target):
    """Copies what is there to read on source now; False at its end."""
    try:
        data = os.read(source, 65536)
    except BlockingIOError:
        return True
    if data:
        os.write(target, data)
    return bool(data)


def _WineRun(args):
    """Runs PROGRAM ARGS with Wine in the running session of the prefix, as CTest's emulator. The
    exit code is the program's, 124 when it ran out of time, and 125 when the session failed under
    it (or runs not at all), with a message that says so. Nothing is ever run again."""
    me = "wine-run"
    record = _ReadSession(args.prefix)
    server = record and record["server"]
    if not server or StartTime(server[0]) != server[1]:
        print(
            "%s: no Wine session runs for %s (tools/wine-ctest BUILD_DIR runs the tests in one;"
            " tools/testenv wine-start PREFIX starts one by hand)" % (me, args.prefix),
            file=sys.stderr,
        )
        return ServerLost
    timeout = int(os.environ.get("ZELTORIN_WINE_TIMEOUT", DefaultProgramTimeout))
    # Wine's output comes through pipes of ours, never CTest's own: a helper that Wine starts
    # for the program inherits them, and we stop reading when the program has ended.
    out_read, out_write = os.pipe()
    err_read, err_write = os.pipe()
    try:
        process = subprocess.Popen(
            Wine() + args.command,
            env=WineEnvironment(args.prefix, record["display"]),
            stdin=subprocess.DEVNULL,
            stdout=out_write,
            stderr=err_write,
            start_new_session=True,
        )
    except OSError as failure:
        print("%s: cannot run wine: %s" % (me, failure), file=sys.stderr)
        return ServerLost
    os.close(out_write)
    os.close(err_write)
    for fd in (out_read, err_read):
        os.set_blocking(fd, False)
    streams = {out_read: sys.stdout.fileno(), err_read: sys.stderr.fileno()}
    deadline = time.monotonic() + timeout if timeout > 0 else None
    timed_out = False
    next_look = time.monotonic() + ServerLookInterval
    while process.poll() is None:
        if deadline is not None and time.monotonic() > deadline:
            timed_out = True
            StopProcess(process)
            break
        # A program whose server was killed can hang until its time limit: it is stopped as
        # soon as the server is seen gone, and the run fails below.
        if time.monotonic() > next_look:
            next_look = time.monotonic() + ServerLookInterval
            if StartTime(server[0]) != server[1] or not ServerListening(server[0]):
                StopProcess(process)
                break
        ready = select.select(list(streams), [], [], 0.1)[0]
        for fd in ready:
            if not _Copy(fd, streams[fd]):
                del streams[fd]
    for fd in list(streams):
        while _Copy(fd, streams[fd]) and select.select([fd], [], [], 0)[0]:
            pass
    code = process.returncode
    if StartTime(server[0]) != server[1] or not ServerListening(server[0]):
        print(
            "%s: the wineserver of %s (pid %d) ended while %s ran: its exit code %s says "
            "nothing of the program. Wine's log: %s"
            % (me, args.prefix, server[0], args.command[0], code, record["log"]),
            file=sys.stderr,
        )
        return ServerLost
    if timed_out:
        print(
            "%s: %s did not finish within %d s and was stopped" % (me, args.command[0], timeout),
            file=sys.stderr,
        )
        return TimedOut
    return code


# ---- The command line ---------------------------------------------------------------------------


def _xvfb_start(args):
    try:
        for line in xserver.start_lasting(args.dir, args.with_16, args.with_hidpi):
            print(line)
    except SetupError as failure:
        print("testenv: %s" % failure, file=sys.stderr)
        return 1
    return 0


def _xvfb_stop(args):
    return 0 if xserver.stop_lasting(args.dir) else 1


def _run_in_x(args):
    try:
        if args.hidpi:
            server = xserver.Xvfb.hidpi(log=args.log)
        else:
            server = xserver.Xvfb(depth=args.depth, log=args.log)
    except SetupError as failure:
        print("testenv: %s" % failure, file=sys.stderr)
        return 125
    with server:
        try:
            return subprocess.call(args.command, env=xserver.x_environment(server.display))
        except OSError as failure:
            print("testenv: cannot run %s: %s" % (args.command[0], failure), file=sys.stderr)
            return 127


def _command(arguments):
    if arguments[:1] == ["--"]:
        arguments = arguments[1:]
    return arguments


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["game"]:
        # Only this command needs python3-xlib.
        from harness import game

        parser = argparse.ArgumentParser(prog="testenv game")
        game.add_arguments(parser)
        return game.run_from_arguments(parser.parse_args(argv[1:]))
    parser = argparse.ArgumentParser(prog="testenv", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    x = commands.add_parser("x", help="run a command on a private Xvfb of its own")
    x.add_argument("--depth", type=int, default=24)
    x.add_argument(
        "--hidpi", action="store_true", help="a desktop at 200 %%: 2048 x 1536, Xft.dpi 192"
    )
    x.add_argument("--log", help="keep the server's output in this file")
    x.add_argument("command", nargs=argparse.REMAINDER)
    for name, text in (
        ("xvfb-start", "start lasting servers, recorded in DIR"),
        ("xvfb-stop", "stop the servers recorded in DIR"),
    ):
        verb = commands.add_parser(name, help=text)
        verb.add_argument("dir")
        if name == "xvfb-start":
            verb.add_argument("--with-16", action="store_true", help="and a 16-bit one")
            verb.add_argument(
                "--with-hidpi", action="store_true", help="and one of a desktop at 200 %%"
            )
    commands.add_parser(
        "game", help="start the game on a private Xvfb and play it (testenv game --help)"
    )
    for name, text in (
        ("wine-start", "start a lasting Wine session for PREFIX"),
        ("wine-stop", "stop the Wine session of PREFIX"),
    ):
        commands.add_parser(name, help=text).add_argument("prefix")
    run = commands.add_parser("wine-run", help="run a program with wine in PREFIX's session")
    run.add_argument("prefix")
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.what in ("x", "wine-run"):
        args.command = _command(args.command)
        if not args.command:
            parser.error("%s: which command?" % args.what)
    return {
        "x": _run_in_x,
        "xvfb-start": _xvfb_start,
        "xvfb-stop": _xvfb_stop,
        "wine-start": _WineStart,
        "wine-stop": _WineStop,
        "wine-run": _WineRun,
    }[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
