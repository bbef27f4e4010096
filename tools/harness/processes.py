"""Stopping a process by its PID: one that we started (and reap), or one that an earlier process
started and recorded by its PID and start time."""

import os
import signal
import subprocess
import time

STOP_TIMEOUT = 5  # seconds a process gets for each signal


def start_time(pid):
    """When process pid started (in clock ticks since boot), or None when it is gone: a PID
    with the same start time is the same process, not a later one that reuses the number."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return None if fields[0] == "Z" else int(fields[19])


def children(pid):
    """The PIDs of the live children of process pid."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as found:
            return [int(child) for child in found.read().split()]
    except OSError:
        return []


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
