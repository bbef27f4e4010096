"""The Wine session and CTest's runner under it: a prefix (made on first use), one lasting
wineserver, and the process that holds Wine's desktop open, all on one private X server, each
known by its PID and stopped by it; and `wine PROGRAM` run in a running session, as CTest's
emulator for the Windows build."""

import collections
import fcntl
import functools
import json
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time

from tools.harness import SetupError, StoppedAtTheEnd, explain, processes, tail
from tools.harness.processes import STOP_TIMEOUT, start_time, stop_process, stop_recorded
from tools.harness.xserver import Xvfb

WINE_BOOT_TIMEOUT = 180  # a brand-new prefix takes about 5 s here
WINE_STEP_TIMEOUT = 60  # any other set-up step takes well under a second
WINE_SERVER_START_TIMEOUT = 30
DEFAULT_PROGRAM_TIMEOUT = 120
SERVER_LOOK_INTERVAL = 0.5  # seconds between looks at the server while a program runs
SERVER_LOST = 125  # wine-run's exit code when the session failed under a program
TIMED_OUT = 124


# Wine as every test run uses it: 64-bit, quiet, no Mono or Gecko offers, no menu files, and a
# crash ends the program with its exception code instead of handing it to a debugger.
WINE_DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
# Wine's errors alone: a program that Wine cannot start ends with a code and nothing else to say.
# They are kept in the logs, and shown where a program or a step fails (ZELTORIN_WINEDEBUG, if
# set, is used instead).
WINE_ERRORS = "err+all,fixme-all"


# Debian's `wine` runs Wine's 32-bit loader when wine32:i386 is installed, and that loader runs a
# 64-bit program through start.exe, in a second process beside it: the process that we started
# is then not the program, and its life and exit code are start.exe's. So we start the 64-bit
# loader itself when there is one, as `wine` does when wine32 is missing.
WINE64_LOADER = "/usr/lib/wine/wine64"


# Debian builds Wine without its preloader, the small program that claims the address ranges
# that Windows fixes (the shared user data at 0x7ffe0000 among them) before anything else is
# mapped. Debian 12's 64-bit loader is linked at 0x7d000000, and the kernel puts a program's heap
# (brk) anywhere in the gigabyte above its end: about once in 1,300 starts the heap covers
# 0x7ffe0000, and Wine ends at once with 1 ("failed to map the shared user data: c0000018", an
# error that WINEDEBUG=-all hides). Started with the address space's randomisation off (setarch
# -R, which every process that Wine starts in turn inherits), the heap lies just above the
# loader, clear of those ranges. Debian 13's loader is position-independent, placed with its heap
# far above 4 GiB either way. Where a sandbox refuses that personality, Wine runs as it is.
ADDRESSES_FIXED = ["setarch", "-R"]


@functools.lru_cache(maxsize=None)
def addresses_can_be_fixed():
    """Whether this system lets a process start with its address space's randomisation off."""
    try:
        return subprocess.run(ADDRESSES_FIXED + ["true"], capture_output=True).returncode == 0
    except OSError:
        return False


def wine_loader():
    """Wine's 64-bit loader, or `wine` where no such loader lies at Debian's place."""
    return WINE64_LOADER if os.access(WINE64_LOADER, os.X_OK) else "wine"


def wine_command():
    """The command that runs a 64-bit Windows program in this process: Wine's loader (see
    wine_loader), with the address space's randomisation off where that can be done."""
    return (ADDRESSES_FIXED if addresses_can_be_fixed() else []) + [wine_loader()]


def wine_environment(prefix, display, base=None):
    """The environment for running Wine in PREFIX on DISPLAY."""
    env = dict(os.environ if base is None else base)
    # A test may add overrides of its own (a DLL of its own instead of Wine's).
    extra = env.get("ZELTORIN_WINEDLLOVERRIDES")
    env.update(
        WINEPREFIX=os.path.abspath(prefix),
        WINEARCH="win64",
        WINEDEBUG=env.get("ZELTORIN_WINEDEBUG", WINE_ERRORS),
        WINEDLLOVERRIDES=WINE_DLL_OVERRIDES + (";" + extra if extra else ""),
        DISPLAY=display,
    )
    if wine_loader() == WINE64_LOADER:
        env["WINELOADER"] = WINE64_LOADER  # for the processes that Wine starts, as `wine` sets it
    env.pop("WAYLAND_DISPLAY", None)
    return env


def wine_processes(prefix, program=None):
    """The PIDs of live processes that run in PREFIX (found by the WINEPREFIX in their
    environment), only those whose command line names PROGRAM if given. With Wine's 32-bit loader
    installed, `wine X.exe` of a 64-bit X starts the 64-bit process beside itself, not as its
    child: this finds both."""
    wanted = ("WINEPREFIX=" + os.path.abspath(prefix)).encode()
    name = os.path.basename(program) if program else None
    # A process under another root (a chroot or container that shares this /proc) may name a
    # prefix of the same path that is not ours: only processes under our own root count.
    own_root = os.stat("/")
    found = []
    for pid in processes.pids():
        if pid == os.getpid():
            continue
        try:
            root = os.stat("/proc/%d/root" % pid)
            if (root.st_dev, root.st_ino) != (own_root.st_dev, own_root.st_ino):
                continue
            with open("/proc/%d/environ" % pid, "rb") as environ:
                if wanted not in environ.read().split(b"\0"):
                    continue
        except OSError:
            continue
        if name is not None and name not in processes.command_line(pid):
            continue
        if start_time(pid) is not None:
            found.append(pid)
    return found


def server_listening(server_pid):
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


class WineSession(StoppedAtTheEnd):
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
    ANCHOR = "sleep infinity | exec %s rundll32.exe msvcrt.dll,getchar"
    # What a Wine process has loaded once it has a window: Wine's X11 driver.
    ON_THE_DESKTOP = "winex11"
    ANCHOR_PROGRAM = "getchar"  # in the command line of the anchor's rundll32, not start.exe's
    # Unmanaged, Wine's X11 driver draws the frames and moves the focus itself, as Windows does,
    # and hiding or destroying a window costs no 2 s wait for a window manager that Xvfb lacks.
    UNMANAGED = [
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
    READY_MARK = ".zeltorin-prefix-ready"

    def __init__(self, prefix, log, display=None):
        self.prefix, self.log = os.path.abspath(prefix), os.path.abspath(log)
        self.xvfb, self.server, self.anchor = None, None, None
        os.makedirs(os.path.dirname(self.log), exist_ok=True)
        try:
            if display is None:
                self.xvfb = Xvfb(log=self.log)
                display = self.xvfb.display
            self.display = display
            self.env = wine_environment(self.prefix, display)
            self._start()
        except BaseException:
            self.stop()
            raise

    def environment(self, base=None):
        return wine_environment(self.prefix, self.display, base)

    def _spawn(self, command, shell=False):
        with open(self.log, "ab") as output:
            return processes.start(
                command,
                shell=shell,
                env=self.env,
                stdout=output,
                stderr=output,
            )

    def _step(self, name, command, timeout=WINE_STEP_TIMEOUT):
        """Runs one set-up step; on failure raises SetupError with Wine's own output."""
        handle, step_log = tempfile.mkstemp(prefix="wine-step-", suffix=".log")
        try:
            with os.fdopen(handle, "wb") as output:
                process = processes.start(
                    command,
                    env=self.env,
                    stdout=output,
                    stderr=output,
                )
                try:
                    code = process.wait(timeout)
                    what = "failed with code %d" % code if code else None
                except subprocess.TimeoutExpired:
                    stop_process(process)
                    what = "did not finish within %d s" % timeout
            with open(step_log, "rb") as said, open(self.log, "ab") as log:
                text = said.read()
                log.write(b"---- %s\n" % name.encode() + text)
            if what:
                raise SetupError(
                    'setting up Wine in %s: step "%s" (%s) %s; Wine said:'
                    % (self.prefix, name, " ".join(command), what),
                    text.decode(errors="replace"),
                )
        finally:
            os.unlink(step_log)

    def _start(self):
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        # One session per prefix at a time; the lock also makes a first use create it once.
        self._lock = open(self.prefix + ".lock", "a")
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError as held:
            raise SetupError(
                "starting Wine in %s: another session uses this prefix (%s.lock)"
                % (self.prefix, self.prefix)
            ) from held
        lasting = read_session(self.prefix)
        if lasting is not None and start_time(lasting["server"][0]) == lasting["server"][1]:
            raise SetupError(
                "starting Wine in %s: the session that wine-start began runs in it "
                "(tools/testenv wine-stop %s ends it)" % (self.prefix, self.prefix)
            )
        fresh = not os.path.exists(os.path.join(self.prefix, self.READY_MARK))
        os.makedirs(self.prefix, exist_ok=True)
        # Our own server, in the foreground, so that its PID is the server's: -p, it stays until
        # we stop it, whatever ends under it. A brand-new prefix is made under it too, so that
        # no other server of the prefix ever runs, not even the one wineboot would start.
        self._start_server()
        if fresh:
            self._step(
                "wineboot -i: make the prefix",
                wine_command() + ["wineboot", "-i"],
                WINE_BOOT_TIMEOUT,
            )
            self._step("reg add: run Wine's X11 driver unmanaged", wine_command() + self.UNMANAGED)
            # The server keeps the registry in memory and writes it out only now and then, or
            # as it ends: ended now, it writes the new prefix's whole registry, so that a server
            # killed later (as a test does) cannot leave a prefix marked ready with half of it.
            if not self._stop_server():
                raise SetupError(
                    "setting up Wine in %s: the server did not end within %d s of SIGINT, so "
                    "the new prefix's registry may not be written out"
                    % (self.prefix, STOP_TIMEOUT * 2),
                    tail(self.log),
                )
            self._start_server()
            open(os.path.join(self.prefix, self.READY_MARK), "w").close()
        anchor = self.ANCHOR % " ".join(shlex.quote(word) for word in wine_command())
        self.anchor = self._spawn(anchor, shell=True)
        self.anchor_start_time = start_time(self.anchor.pid)
        processes.wait_until(
            self._anchor_on_the_desktop,
            WINE_STEP_TIMEOUT,
            "holding Wine's desktop open in %s: the anchor (%s)" % (self.prefix, anchor),
            self.anchor,
            lambda: tail(self.log),
        )
        # Starts Wine's services now, on the desktop that the anchor holds: half a second once,
        # not in a test.
        self._step(
            "open the desktop", wine_command() + ["rundll32.exe", "user32.dll,GetDesktopWindow"]
        )
        if self.anchor.poll() is not None:
            raise SetupError(
                "holding Wine's desktop open in %s: the anchor ended with code %d; Wine said:"
                % (self.prefix, self.anchor.returncode),
                tail(self.log),
            )

    def _start_server(self):
        self.server = self._spawn(["wineserver", "-f", "-p"])
        self.server_start_time = start_time(self.server.pid)
        processes.wait_until(
            lambda: server_listening(self.server.pid),
            WINE_SERVER_START_TIMEOUT,
            'setting up Wine in %s: step "wineserver -f -p"' % self.prefix,
            self.server,
            lambda: tail(self.log),
        )

    def _stop_server(self):
        """Ends the server as wineserver -k does (SIGINT): it ends every Wine process of the
        session and writes the registry out first. False if it had to be killed."""
        ended = True
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGINT)
            try:
                self.server.wait(STOP_TIMEOUT * 2)
            except subprocess.TimeoutExpired:
                stop_process(self.server)
                ended = False
        end_stragglers(self.prefix)
        return ended

    def _anchor_on_the_desktop(self):
        """Whether the anchor's rundll32 has Wine's X11 driver loaded: it has made its window,
        so the desktop stays open while it lives."""
        for pid in processes.group_members(self.anchor.pid):
            if self.ANCHOR_PROGRAM not in processes.command_line(pid):
                continue
            try:
                with open("/proc/%d/maps" % pid) as maps:
                    if self.ON_THE_DESKTOP in maps.read():
                        return True
            except OSError:
                continue
        return False

    def server_alive(self):
        return self.server is not None and start_time(self.server.pid) == self.server_start_time

    def record(self):
        """What a later process needs to use and to stop this session."""
        return {
            "prefix": self.prefix,
            "display": self.display,
            "log": self.log,
            "server": [self.server.pid, self.server_start_time],
            "anchor": [self.anchor.pid, self.anchor_start_time],
            "xvfb": [self.xvfb.pid, self.xvfb.start_time] if self.xvfb else None,
        }

    def stop(self):
        """Stops what this session started, by PID: the anchor, the server (SIGINT: it ends every
        Wine process of the session with it), then the X server."""
        if self.anchor is not None:
            stop_process(self.anchor)
        if self.server is not None:
            self._stop_server()
        if self.xvfb is not None:
            self.xvfb.stop()
        if getattr(self, "_lock", None) is not None:
            self._lock.close()
            self._lock = None


def end_stragglers(prefix):
    """Ends the processes that a session's server started and left behind: a server that was
    killed cannot end its programs, and Wine's helpers then live on without it. Found by the
    prefix in their environment, not by a PID that we kept: Wine started them, not we."""
    for pid in wine_processes(prefix):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def stop_recorded_session(record):
    """Stops a session that an earlier process started and recorded; False if any part stayed."""
    stopped = stop_recorded(*record["anchor"], group=True)
    stopped &= stop_recorded(*record["server"], signals=(signal.SIGINT,))
    end_stragglers(record["prefix"])
    if record.get("xvfb"):
        stopped &= stop_recorded(*record["xvfb"], group=True)
    return stopped


def _session_file(prefix):
    return os.path.abspath(prefix) + ".session"


def read_session(prefix):
    try:
        with open(_session_file(prefix)) as state:
            return json.load(state)
    except (OSError, ValueError):
        return None


def start_session(args):
    earlier = read_session(args.prefix)
    if earlier is not None:
        stop_recorded_session(earlier)  # of a run that was cut short
        os.unlink(_session_file(args.prefix))
    log = os.path.abspath(args.prefix) + ".log"
    try:
        os.unlink(log)
    except OSError:
        pass
    try:
        session = WineSession(args.prefix, log)
    except SetupError as failure:
        print("testenv: %s" % explain(failure), file=sys.stderr)
        return SERVER_LOST
    # The processes outlive this command; wine-stop ends them through this record. The lock
    # goes with this process: the record marks the prefix as in use from here on.
    session._lock.close()
    session._lock = None
    with open(_session_file(args.prefix), "w") as state:
        json.dump(session.record(), state)
    print(
        "Wine session on %s: wineserver %d, desktop anchor %d; Wine's output in %s"
        % (session.display, session.server.pid, session.anchor.pid, log)
    )
    return 0


def stop_session(args):
    record = read_session(args.prefix)
    if record is None:
        return 0
    stopped = stop_recorded_session(record)
    os.unlink(_session_file(args.prefix))
    if not stopped:
        print(
            "testenv: a process of the Wine session of %s would not end" % args.prefix,
            file=sys.stderr,
        )
        return 1
    return 0


def _copy(source, target):
    """Copies what is there to read on source now; False at its end."""
    try:
        data = os.read(source, 65536)
    except BlockingIOError:
        return True
    if data:
        target(data)
    return bool(data)


# A line of Wine's own messages: "0024:err:module:import_dll Library X not found ...", without
# the thread's number before the process has a thread.
WINE_MESSAGE = re.compile(rb"^([0-9a-f]{4,}:)?(err|fixme|warn|trace):")
WINE_WORDS_SHOWN = 20  # the last lines of Wine's errors shown when a program fails silently


class ProgramStream:
    """One of a program's output streams under Wine, passed on to ours. Wine writes its own
    messages to the program's standard error: with wine_apart they are kept back, line by line,
    for a failure that the program does not explain itself. spoke: the program wrote something."""

    def __init__(self, fd, wine_apart=False):
        self.fd, self.wine_apart = fd, wine_apart
        self.spoke, self.pending = False, b""
        self.wine_said = collections.deque(maxlen=WINE_WORDS_SHOWN)

    def write(self, data):
        if not self.wine_apart:
            self._pass(data)
            return
        *lines, self.pending = (self.pending + data).split(b"\n")
        for line in lines:
            self._line(line + b"\n")

    def finish(self):
        if self.pending:
            self._line(self.pending)
            self.pending = b""

    def _line(self, line):
        if WINE_MESSAGE.match(line):
            self.wine_said.append(line.decode(errors="replace").rstrip())
        else:
            self._pass(line)

    def _pass(self, data):
        self.spoke = True
        os.write(self.fd, data)


def run_program(args):
    """Runs PROGRAM ARGS with Wine in the running session of the prefix, as CTest's emulator. The
    exit code is the program's, 124 when it ran out of time, 125 when the session failed under it
    (or runs not at all), and 128+N when signal N ended it, with a message that says so. A program
    that fails having written nothing gets Wine's own errors shown. Nothing is ever run again."""
    me = "wine-run"
    record = read_session(args.prefix)
    server = record and record["server"]
    if not server or start_time(server[0]) != server[1]:
        print(
            "%s: no Wine session runs for %s (tools/wine-ctest BUILD_DIR runs the tests in one;"
            " tools/testenv wine-start PREFIX starts one by hand)" % (me, args.prefix),
            file=sys.stderr,
        )
        return SERVER_LOST
    timeout = int(os.environ.get("ZELTORIN_WINE_TIMEOUT", DEFAULT_PROGRAM_TIMEOUT))
    # Wine's output comes through pipes of ours, never CTest's own: a helper that Wine starts
    # for the program inherits them, and we stop reading when the program has ended.
    out_read, out_write = os.pipe()
    err_read, err_write = os.pipe()
    env = wine_environment(args.prefix, record["display"])
    # Wine's errors are kept apart from the program's words, unless ZELTORIN_WINEDEBUG asks for
    # Wine's output itself.
    wine_apart = env["WINEDEBUG"] == WINE_ERRORS
    try:
        process = processes.start(
            wine_command() + args.command,
            env=env,
            stdout=out_write,
            stderr=err_write,
        )
    except SetupError as failure:
        print("%s: %s" % (me, explain(failure)), file=sys.stderr)
        return SERVER_LOST
    os.close(out_write)
    os.close(err_write)
    for fd in (out_read, err_read):
        os.set_blocking(fd, False)
    output = ProgramStream(sys.stdout.fileno())
    errors = ProgramStream(sys.stderr.fileno(), wine_apart)
    streams = {out_read: output.write, err_read: errors.write}
    deadline = time.monotonic() + timeout if timeout > 0 else None
    timed_out = False
    next_look = time.monotonic() + SERVER_LOOK_INTERVAL
    while process.poll() is None:
        if deadline is not None and time.monotonic() > deadline:
            timed_out = True
            stop_process(process)
            break
        # A program whose server was killed can hang until its time limit: it is stopped as
        # soon as the server is seen gone, and the run fails below.
        if time.monotonic() > next_look:
            next_look = time.monotonic() + SERVER_LOOK_INTERVAL
            if start_time(server[0]) != server[1] or not server_listening(server[0]):
                stop_process(process)
                break
        ready = select.select(list(streams), [], [], 0.1)[0]
        for fd in ready:
            if not _copy(fd, streams[fd]):
                del streams[fd]
    for fd in list(streams):
        while _copy(fd, streams[fd]) and select.select([fd], [], [], 0)[0]:
            pass
    errors.finish()
    code = process.returncode
    if start_time(server[0]) != server[1] or not server_listening(server[0]):
        print(
            "%s: the wineserver of %s (pid %d) ended while %s ran: its exit code %s says "
            "nothing of the program. Wine's log: %s"
            % (me, args.prefix, server[0], args.command[0], code, record["log"]),
            file=sys.stderr,
        )
        return SERVER_LOST
    if timed_out:
        print(
            "%s: %s did not finish within %d s and was stopped" % (me, args.command[0], timeout),
            file=sys.stderr,
        )
        return TIMED_OUT
    if code < 0:
        # Wine turns a Windows program's every end into an exit code: a signal came from
        # outside, or Wine itself broke.
        print(
            "%s: %s was ended by signal %s%s"
            % (me, args.command[0], signal.Signals(-code).name, _wine_said(errors)),
            file=sys.stderr,
        )
        return 128 - code
    if code != 0 and not output.spoke and not errors.spoke:
        print(
            "%s: %s ended with code %d and wrote nothing%s"
            % (me, args.command[0], code, _wine_said(errors)),
            file=sys.stderr,
        )
    return code


def _wine_said(errors):
    if not errors.wine_apart:
        return ""
    if not errors.wine_said:
        return "; Wine said nothing (WINEDEBUG=%s)" % WINE_ERRORS
    return "; Wine said:\n" + "\n".join(errors.wine_said)
