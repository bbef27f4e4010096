"""The harness's one owner of outside processes: starting one in a session of its own, waiting
until it is up (with a timeout, and its own words when it is not), finding processes by group,
descent or command line, their CPU time, and stopping one by its PID: one that we started (and
reap), or one that an earlier process started and recorded by its PID and start time."""

import os
import signal
import socket
import subprocess
import time

from tools.harness import SetupError

STOP_TIMEOUT = 5  # seconds a process gets for each signal
POLL_INTERVAL = 0.02  # seconds between looks while waiting for a thing to be up


def start(command, **options):
    """Starts command in a session (and process group) of its own, with nothing to read, so that
    stop_process can end it and all that it starts by its PID; options go to subprocess.Popen.
    Raises SetupError when the program cannot be run at all (not there, not a program)."""
    options.setdefault("stdin", subprocess.DEVNULL)
    try:
        return subprocess.Popen(command, start_new_session=True, **options)
    except OSError as failure:
        program = command if isinstance(command, str) else command[0]
        raise SetupError("starting %s: it cannot be run" % program) from failure


def wait_until(ready, timeout, what, process=None, said=None):
    """Waits until ready() gives a true value, and returns it. Raises SetupError when process
    (if given) ends first, or when timeout seconds pass: its first line is what (the step, as
    "starting chromedriver") and why; then what the thing said (said(), its log), in its own
    words."""
    deadline = time.monotonic() + timeout
    while True:
        value = ready()
        if value:
            return value
        if process is not None and process.poll() is not None:
            why = "it ended with code %s" % process.returncode
        elif time.monotonic() > deadline:
            why = "not up within %g s" % timeout
        else:
            time.sleep(POLL_INTERVAL)
            continue
        raise SetupError("%s: %s" % (what, why), said() if said else None)


def port_in_file(path):
    """The port that a program has written on the first line of the file at path, as browsers
    write theirs into their profiles and the static server into its log; None until then."""
    try:
        with open(path) as lines:
            port = lines.readline().strip().rsplit(" ", 1)[-1]
    except OSError:
        return None
    return int(port) if port.isdigit() else None


def listening(port):
    """Whether anything accepts connections on 127.0.0.1:port."""
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
        return True
    except OSError:
        return False


def pids():
    """The PIDs of every process that /proc shows now."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the parenthesised name (state first), or None."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def group_members(group):
    """The PIDs of the live processes in process group group."""
    found = []
    for pid in pids():
        fields = _stat_fields(pid)
        if fields is not None and fields[0] != "Z" and int(fields[2]) == group:
            found.append(pid)
    return found


def command_line(pid):
    """Process pid's command line, its words joined by spaces; "" when it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def _children_by_parent():
    """Every live process's PID under its parent's, as /proc shows them now."""
    below = {}
    for other in pids():
        fields = _stat_fields(other)
        if fields is not None:
            below.setdefault(int(fields[1]), []).append(other)
    return below


def descendants(pid):
    """Process pid and every live process below it: its children, theirs, and so on."""
    below = _children_by_parent()
    found, queue = [pid], [pid]
    while queue:
        children_of = below.get(queue.pop(), [])
        found.extend(children_of)
        queue.extend(children_of)
    return found


def cpu_ns(pids_of):
    """The CPU time of every thread of the processes pids_of, in ns, from the scheduler's own
    count (/proc/PID/task/TID/schedstat); a process or thread gone meanwhile counts 0."""
    total = 0
    for pid in pids_of:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as schedstat:
                    total += int(schedstat.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def start_time(pid):
    """When process pid started (in clock ticks since boot), or None when it is gone: a PID
    with the same start time is the same process, not a later one that reuses the number."""
    fields = _stat_fields(pid)
    return None if fields is None or fields[0] == "Z" else int(fields[19])


def children(pid):
    """The PIDs of the live children of process pid (of any of its threads)."""
    return _children_by_parent().get(pid, [])


def stop_process(process, timeout=STOP_TIMEOUT, children_first=True):
    """Ends a process that we started, and reaps it; returns its exit code. Its children go
    first (unless children_first is False: a process that ends its own children, such as CTest),
    so that a wrapper (faketime, a shell) that runs the real program as its child ends by itself
    and cleans up after itself (faketime, ended together with its child, leaves its semaphore and
    shared memory in /dev/shm, where a later faketime of the same PID fails on them); then the
    process, SIGTERM and then SIGKILL: its whole process group when it was started in a session
    of its own."""
    if process.poll() is not None:
        return process.returncode
    try:
        own_group = os.getpgid(process.pid) == process.pid
    except ProcessLookupError:
        own_group = False
    found = children(process.pid) if children_first else []
    for child in found:
        try:
            os.kill(child, signal.SIGTERM)
        except ProcessLookupError:
            pass
    if found:
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if process.poll() is not None:
            break
        try:
            (os.killpg if own_group else os.kill)(process.pid, sig)
        except ProcessLookupError:
            break
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            continue
    return process.poll()


def stop_recorded(pid, started, signals=(signal.SIGTERM,), group=False):
    """Stops a process that an earlier call started and recorded (its PID and start time), when
    it is still that process: each signal in turn, then SIGKILL. Returns False if it would not
    go. It is not our child any more, so it is watched in /proc rather than reaped."""
    for sig in tuple(signals) + (signal.SIGKILL,):
        if start_time(pid) != started:
            return True
        try:
            (os.killpg if group else os.kill)(pid, sig)
        except ProcessLookupError:
            return True
        deadline = time.monotonic() + STOP_TIMEOUT
        while time.monotonic() < deadline and start_time(pid) == started:
            time.sleep(0.02)
    return start_time(pid) != started
