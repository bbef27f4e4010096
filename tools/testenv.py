"""The one helper for the outside processes that tests and scripts need: private X servers, the
Wine session, and closing a window as a window manager does.

Every X server of the test run comes from here: started with -displayfd on a display number
that the server picks itself, with -noreset, and stopped by its PID. Every Wine session too: a
prefix (made on first use), one lasting wineserver, and the process that holds Wine's desktop
open, all on one private X server, each known by its PID and stopped by it. As a module:

    import testenv
    with testenv.Xvfb(depth=24) as x:             # x.display is ":N", x.pid its process
        ...
    with testenv.WineSession(prefix, log) as wine:  # its own Xvfb; wine.Environment() for `wine`
        ...

and from a shell script, through tools/testenv:

    tools/testenv x [--depth 16] [--hidpi] [--log FILE] -- COMMAND [ARGS...]  # with DISPLAY set
    tools/testenv xvfb-start DIR [--with-16] [--with-hidpi]   # lasting servers: DIR/display,
                                               # DIR/display16, DIR/display-hidpi
    tools/testenv xvfb-stop DIR
    tools/testenv wine-start PREFIX            # a lasting session, recorded in PREFIX.session
    tools/testenv wine-stop PREFIX
    tools/testenv wine-run PREFIX PROGRAM [ARGS...]  # `wine PROGRAM` in the session
    tools/testenv close-window DISPLAY WINDOW_ID     # WM_DELETE_WINDOW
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

ScreenSize = (1024, 768)
# A desktop at 200 %: a screen that holds the game at 2x, and the Xft.dpi that such desktops set,
# merged by xrdb. Every other server has no resources at all, and tests clear GDK_SCALE, so that
# no developer's desktop changes what a test sees.
HIDPI_SCREEN_SIZE = (2048, 1536)
HIDPI_RESOURCES = "Xft.dpi: 192\n"
DESKTOP_SCALE_VARIABLES = ("GDK_SCALE",)
XvfbStartTimeout = 10
StopTimeout = 5
WineBootTimeout = 180  # a brand-new prefix takes about 5 s here
WineStepTimeout = 60  # any other set-up step takes well under a second
WineServerStartTimeout = 30
DefaultProgramTimeout = 120
ServerLookInterval = 0.5  # seconds between looks at the server while a program runs
ServerLost = 125  # wine-run's exit code when the session failed under a program
TimedOut = 124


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


def StartTime(pid):
    """When process pid started (in clock ticks since boot), or None when it is gone: a PID
    with the same start time is the same process, not a later one that reuses the number."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return None if fields[0] == "Z" else int(fields[19])


def StopRecorded(pid, start_time, signals=(signal.SIGTERM,), group=False):
    """Stops a process that an earlier call started and recorded (its PID and start time), when
    it is still that process: each signal in turn, then SIGKILL. Returns False if it would not
    go. It is not our child any more, so it is watched in /proc rather than reaped."""
    for sig in tuple(signals) + (signal.SIGKILL,):
        if StartTime(pid) != start_time:
            return True
        try:
            (os.killpg if group else os.kill)(pid, sig)
        except ProcessLookupError:
            return True
        deadline = time.monotonic() + StopTimeout
        while time.monotonic() < deadline and StartTime(pid) == start_time:
            time.sleep(0.02)
    return StartTime(pid) != start_time


def _Tail(path, lines=40):
    try:
        with open(path, errors="replace") as log:
            return "".join(log.readlines()[-lines:]).rstrip() or "(nothing)"
    except OSError:
        return "(no log)"


class Xvfb:
    """A private X server on a display number that it picks itself, stopped by its PID. It
    outlives this object unless Stop (or the with statement) ends it."""

    def __init__(self, depth=24, size=ScreenSize, log=None, resources=None):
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
            self.process = subprocess.Popen(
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
                stdin=subprocess.DEVNULL,
                stdout=output,
                stderr=output,
                start_new_session=True,
            )
        os.close(ready_write)
        try:
            number = b""
            deadline = time.monotonic() + XvfbStartTimeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([ready_read], [], [], left)[0]:
                    raise SetupError(
                        "starting Xvfb (depth %d): not up within %d s; its log:\n%s"
                        % (depth, XvfbStartTimeout, _Tail(log))
                    )
                chunk = os.read(ready_read, 16)
                if not chunk:
                    code = self.process.wait(StopTimeout)
                    raise SetupError(
                        "starting Xvfb (depth %d): it ended with code %s; its log:\n%s"
                        % (depth, code, _Tail(log))
                    )
                number += chunk
        except BaseException:
            self.Stop()
            raise
        finally:
            os.close(ready_read)
        self.display = ":" + number.decode().strip()
        self.pid = self.process.pid
        self.start_time = StartTime(self.pid)
        if resources is not None:
            try:
                merge_resources(self.display, resources)
            except BaseException:
                self.Stop()
                raise

    @classmethod
    def hidpi(cls, log=None):
        """A server as a desktop at 200 % is: 2048 x 1536, with Xft.dpi 192."""
        return cls(size=HIDPI_SCREEN_SIZE, log=log, resources=HIDPI_RESOURCES)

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
            timeout=StopTimeout * 2,
        )
    except (OSError, subprocess.TimeoutExpired) as failure:
        raise SetupError("merging X resources into %s with xrdb: %s" % (display_name, failure))
    if done.returncode != 0:
        raise SetupError(
            "merging X resources into %s: xrdb failed with code %d: %s"
            % (display_name, done.returncode, done.stdout.decode(errors="replace").strip())
        )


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


def EndStragglers(prefix):
    """Ends the processes that a session's server started and left behind: a server that was
    killed cannot end its programs, and Wine's helpers then live on without it."""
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


# ---- The layer tests' X servers ---------------------------------------------------------------


def _XvfbStart(args):
    """Lasting servers for CTest's fixture: DIR/display (24-bit); with --with-16, DIR/display16;
    with --with-hidpi, DIR/display-hidpi (a desktop at 200 %); their PIDs in DIR/servers."""
    _XvfbStop(args)  # those of a run that was cut short
    os.makedirs(args.dir, exist_ok=True)
    started = []
    try:
        # The 16-bit one holds a window at 2x too (asked for by GDK_SCALE): the layer's
        # converting presents are tested at both scales.
        wanted = [("display", 24, ScreenSize, False)]
        wanted += [("display16", 16, HIDPI_SCREEN_SIZE, False)] if args.with_16 else []
        wanted += [("display-hidpi", 24, HIDPI_SCREEN_SIZE, True)] if args.with_hidpi else []
        for name, depth, size, hidpi in wanted:
            log = os.path.join(args.dir, name + ".log")
            server = Xvfb.hidpi(log=log) if hidpi else Xvfb(depth=depth, size=size, log=log)
            started.append([server.pid, server.start_time])
            with open(os.path.join(args.dir, "servers"), "w") as servers:
                json.dump(started, servers)
            with open(os.path.join(args.dir, name), "w") as out:
                out.write(server.display + "\n")
            print(
                "Xvfb %s (depth %d, pid %d%s)"
                % (server.display, depth, server.pid, ", Xft.dpi 192" if hidpi else "")
            )
    except SetupError as failure:
        print("testenv: %s" % failure, file=sys.stderr)
        _XvfbStop(args)
        return 1
    return 0


def _XvfbStop(args):
    try:
        with open(os.path.join(args.dir, "servers")) as servers:
            recorded = json.load(servers)
    except (OSError, ValueError):
        return 0
    stopped = all([StopRecorded(pid, start, group=True) for pid, start in recorded])
    for name in ("servers", "display", "display16", "display-hidpi"):
        try:
            os.unlink(os.path.join(args.dir, name))
        except OSError:
            pass
    return 0 if stopped else 1


def CloseWindow(display_name, window_id):
    """Asks a window to close as a window manager does when the user clicks its close box: the
    WM_DELETE_WINDOW client message. (xdotool's windowclose destroys the window instead.)"""
    from Xlib import X, display
    from Xlib.protocol import event

    x = display.Display(display_name)
    try:
        window = x.create_resource_object("window", window_id)
        protocols, delete = x.intern_atom("WM_PROTOCOLS"), x.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
        )
        window.send_event(message, event_mask=X.NoEventMask)
        x.sync()
    finally:
        x.close()


def _RunInX(args):
    try:
        if args.hidpi:
            server = Xvfb.hidpi(log=args.log)
        else:
            server = Xvfb(depth=args.depth, log=args.log)
    except SetupError as failure:
        print("testenv: %s" % failure, file=sys.stderr)
        return 125
    with server:
        env = dict(os.environ, DISPLAY=server.display)
        for name in ("WAYLAND_DISPLAY",) + DESKTOP_SCALE_VARIABLES:
            env.pop(name, None)
        try:
            return subprocess.call(args.command, env=env)
        except OSError as failure:
            print("testenv: cannot run %s: %s" % (args.command[0], failure), file=sys.stderr)
            return 127


def _Command(arguments):
    if arguments[:1] == ["--"]:
        arguments = arguments[1:]
    return arguments


def main(argv=None):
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
    for name, text in (
        ("wine-start", "start a lasting Wine session for PREFIX"),
        ("wine-stop", "stop the Wine session of PREFIX"),
    ):
        commands.add_parser(name, help=text).add_argument("prefix")
    run = commands.add_parser("wine-run", help="run a program with wine in PREFIX's session")
    run.add_argument("prefix")
    run.add_argument("command", nargs=argparse.REMAINDER)
    close = commands.add_parser("close-window", help="send WM_DELETE_WINDOW to a window")
    close.add_argument("display")
    close.add_argument("window", type=lambda text: int(text, 0))
    args = parser.parse_args(argv)
    if args.what in ("x", "wine-run"):
        args.command = _Command(args.command)
        if not args.command:
            parser.error("%s: which command?" % args.what)
    if args.what == "x":
        return _RunInX(args)
    if args.what == "close-window":
        CloseWindow(args.display, args.window)
        return 0
    return {
        "xvfb-start": _XvfbStart,
        "xvfb-stop": _XvfbStop,
        "wine-start": _WineStart,
        "wine-stop": _WineStop,
        "wine-run": _WineRun,
    }[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
