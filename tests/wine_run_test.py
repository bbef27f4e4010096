"""Checks the Windows build's emulator (tools/wine-run) and the Wine session under it: a program
keeps its own exit code, a program whose wineserver ends under it fails with a message (Wine
would end it with code 0 or 1 and no word of why), a program that Wine cannot start shows Wine's
own words, a program's heap lies clear of the addresses that Wine must have, a run without a
session fails with a message, and a set-up step that fails shows Wine's own message.
    python3 ROOT tests.wine_run_test TOOLS_DIR PROGRAM.exe WORK_DIR
PROGRAM.exe is a GoogleTest program of this build. Each case runs in a prefix of the test's own
under WORK_DIR, so that ending its server disturbs no other test."""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from tools.harness import wine

# From the command line, in main().
tools = program = work = prefix = wine_run = None
failures = []


def check(name, condition, detail):
    print(
        "%s %s%s" % ("ok  " if condition else "FAIL", name, "" if condition else ": " + detail),
        flush=True,
    )
    if not condition:
        failures.append(name)


def run_command(*command, timeout=120):
    done = subprocess.run(
        [wine_run, "--prefix", prefix] + list(command),
        capture_output=True,
        stdin=subprocess.DEVNULL,
        timeout=timeout,
    )
    return (
        done.returncode,
        done.stdout.decode(errors="replace"),
        done.stderr.decode(errors="replace"),
    )


def session(action, where=None):
    done = subprocess.run(
        [os.path.join(tools, "testenv"), action, where or prefix],
        capture_output=True,
        stdin=subprocess.DEVNULL,
        timeout=300,
    )
    return done.returncode, done.stderr.decode(errors="replace")


def server_pid():
    return wine.read_session(prefix)["server"][0]


ADDR_NO_RANDOMIZE = 0x0040000  # of Linux's personality flags
# Where Wine must map the shared user data, at every start: the 64 KiB that Windows keeps there.
SHARED_USER_DATA = (0x7FFE0000, 0x7FFF0000)


def placement(pid):
    """Whether process pid runs with the address space's randomisation off, and where its heap
    (brk) lies: (fixed, (start, end)), or (fixed, None) with no heap."""
    with open("/proc/%d/personality" % pid) as personality:
        fixed = bool(int(personality.read(), 16) & ADDR_NO_RANDOMIZE)
    with open("/proc/%d/maps" % pid) as maps:
        heaps = [line.split()[0] for line in maps if line.rstrip().endswith("[heap]")]
    return fixed, tuple(int(end, 16) for end in heaps[0].split("-")) if heaps else None


def clear_of(heap, fixed_range):
    """Whether the heap (start, end) shares no address with fixed_range (start, end)."""
    return heap[1] <= fixed_range[0] or heap[0] >= fixed_range[1]


def kill_when_running(sig, seen):
    """Sends sig to the session's wineserver, by its PID, once the program has run a moment;
    notes first where the program's addresses lie."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not wine.wine_processes(prefix, program):
        time.sleep(0.02)
    running = wine.wine_processes(prefix, program)
    seen.append(bool(running))
    if running:
        seen.append(placement(running[0]))
    time.sleep(0.3)
    os.kill(server_pid(), sig)


def main():
    global tools, program, work, prefix, wine_run
    tools, program, work = (os.path.abspath(argument) for argument in sys.argv[1:4])
    prefix = os.path.join(work, "wineprefix")
    wine_run = os.path.join(tools, "wine-run")
    os.makedirs(work, exist_ok=True)
    code, said = session("wine-start")
    if code != 0:
        print("no Wine session: " + said)
        return 1
    try:
        cmd = os.path.join(prefix, "drive_c", "windows", "system32", "cmd.exe")
        # (name, command, expected exit code, text that stdout must hold)
        for name, command, expected, out in (
            ("a passing program exits 0", [program, "--gtest_filter=Rotation*"], 0, "PASSED"),
            ("a failing program keeps its own code", [cmd, "/c", "echo once& exit 3"], 3, "once"),
        ):
            code, stdout, stderr = run_command(*command)
            check(
                name,
                code == expected and out in stdout and "wine-run:" not in stderr,
                "exit code %d (not %d), stdout %r, stderr %r"
                % (code, expected, stdout[-200:], stderr[-300:]),
            )

        # A program that Wine cannot even start ends at once with a code and no word of its own: the
        # run shows why, in Wine's words. Here one of its DLLs is missing (its import renamed).
        with open(program, "rb") as exe:
            image = exe.read()
        missing_dll = os.path.join(work, "missing-dll.exe")
        with open(missing_dll, "wb") as exe:
            exe.write(image.replace(b"GDI32.dll", b"GDI99.dll", 1))
        code, stdout, stderr = run_command(missing_dll)
        check(
            "a program that Wine cannot start shows Wine's words",
            code != 0
            and "wrote nothing; Wine said:" in stderr
            and "err:module:import_dll Library GDI99.dll" in stderr,
            "exit code %d; stdout %r; stderr %r" % (code, stdout[-200:], stderr[-600:]),
        )

        placements = []
        # The server ended under a running program, as a crash (SIGKILL) or wineserver -k (SIGINT)
        # ends it: never the program's 0 or 1, always 125 and the reason. Each in a new session.
        for sig in (signal.SIGKILL, signal.SIGINT):
            seen = []
            killer = threading.Thread(target=kill_when_running, args=(sig, seen))
            killer.start()
            code, stdout, stderr = run_command(
                program, "--gtest_filter=Rotation*", "--gtest_repeat=200"
            )
            killer.join()
            check(
                "a server lost to %s fails the program" % signal.Signals(sig).name,
                seen[:1] == [True] and code == wine.SERVER_LOST and "ended while" in stderr,
                "program seen running: %s; exit code %d; stderr %r" % (seen, code, stderr[-300:]),
            )
            placements.extend(seen[1:])
            session("wine-stop")
            code, said = session("wine-start")
            if code != 0:
                check("a new session after the lost one", False, said)
                return 1

        # Debian's Wine has no preloader to keep its fixed addresses free: a program that Wine
        # starts with a randomly placed heap ends at once, about once in a thousand starts, when
        # that heap covers the shared user data. With the randomisation off, the heap lies clear
        # of it: just above Debian 12's loader (linked at 0x7d000000), or far above 4 GiB beside
        # Debian 13's (a position-independent program).
        if wine.addresses_can_be_fixed():
            check(
                "a program runs with its heap clear of Wine's fixed addresses",
                placements
                and all(
                    fixed and heap is not None and clear_of(heap, SHARED_USER_DATA)
                    for fixed, heap in placements
                ),
                "randomisation off and the heap, of each: %s"
                % ", ".join(
                    "%s %s" % (fixed, "0x%x-0x%x" % heap if heap else "none")
                    for fixed, heap in placements
                ),
            )
        else:
            print("skip the heap's placement: this sandbox keeps the addresses random")

        session("wine-stop")
        code, stdout, stderr = run_command(program, "--gtest_list_tests")
        check(
            "no session: the run fails and says so",
            code == wine.SERVER_LOST and "no Wine session runs" in stderr and not stdout,
            "exit code %d; stderr %r" % (code, stderr),
        )

        # A set-up step that fails names itself and shows what Wine said: here wineboot meets a
        # prefix made for 32-bit Windows.
        broken = os.path.join(work, "broken-prefix")
        shutil.rmtree(broken, ignore_errors=True)
        os.makedirs(broken)
        with open(os.path.join(broken, "system.reg"), "w") as registry:
            registry.write("WINE REGISTRY Version 2\n\n#arch=win32\n")
        code, said = session("wine-start", broken)
        check(
            "a failing set-up step shows Wine's own message",
            code != 0 and "wineboot -i" in said and "32-bit installation" in said,
            said,
        )
        session("wine-stop", broken)
    finally:
        session("wine-stop")

    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
