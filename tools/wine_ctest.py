"""Runs the tests of a Windows build under Wine: CTest inside one Wine session of the run's own.

Usage: tools/wine-ctest BUILD_DIR [CTEST_ARGS...]
  e.g. tools/wine-ctest build/windows
       tools/wine-ctest build/windows -R '^PaintAll\\.' -V

The session (tools/harness/wine.py's WineSession) is a private Xvfb, one lasting wineserver and the
process that holds Wine's desktop open, in BUILD_DIR/wineprefix, the prefix that the toolchain
file gives the build's emulator (tools/wine-run); the prefix is made on first use, in about 5 s.
It is started before CTest, which lists the tests by running them, and stopped by PID after,
however CTest ends. Wine's own output goes to BUILD_DIR/wineprefix.log, shown when a set-up step
fails. CTest runs with one job per core (nproc), a 300 s limit per test and output on failure
unless CTEST_ARGS say otherwise; the whole run is stopped after ZELTORIN_CTEST_TIMEOUT seconds
(default 1800). The exit code is CTest's, 124 for a run that was stopped, and 125 when the build
folder or the session is not usable.
"""

import os
import signal
import subprocess
import sys
import time

from tools import testenv
from tools.harness.processes import stop_process

DEFAULT_RUN_TIMEOUT = 1800
SETUP_FAILED = 125
CTEST_STOP_TIMEOUT = 30  # CTest ends its tests itself on SIGTERM
ME = "wine-ctest"


def fail(message):
    print("%s: %s" % (ME, message), file=sys.stderr)
    return SETUP_FAILED


def stopped(signum, _frame):
    raise SystemExit(128 + signum)  # through the finally below, which stops the session


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if argv else SETUP_FAILED
    build, ctest_args = os.path.abspath(argv[0]), argv[1:]
    if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
        return fail("%s holds no configured build (no CTestTestfile.cmake)" % build)
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            windows = any(
                line.startswith("CMAKE_TOOLCHAIN_FILE") and "mingw-w64" in line for line in cache
            )
    except OSError:
        windows = False
    if not windows:
        return fail(
            "%s is not a Windows build (configure it with: cmake --preset windows -B %s)"
            % (build, build)
        )
    try:
        run_timeout = int(os.environ.get("ZELTORIN_CTEST_TIMEOUT", DEFAULT_RUN_TIMEOUT))
    except ValueError:
        return fail("ZELTORIN_CTEST_TIMEOUT wants whole seconds")
    prefix = os.path.join(build, "wineprefix")
    jobs = len(os.sched_getaffinity(0))
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGINT, stopped)
    start = time.monotonic()
    # A session of a run that was cut short goes first.
    testenv.main(["wine-stop", prefix])
    if testenv.main(["wine-start", prefix]) != 0:
        return SETUP_FAILED
    try:
        print(
            "%s: Wine session ready in %.1f s; ctest with %d jobs"
            % (ME, time.monotonic() - start, jobs),
            flush=True,
        )
        ctest = subprocess.Popen(
            [
                "ctest",
                "--test-dir",
                build,
                "--output-on-failure",
                "-j",
                str(jobs),
                "--timeout",
                "300",
            ]
            + ctest_args
        )
        try:
            status = ctest.wait(run_timeout)
        except subprocess.TimeoutExpired:
            stop_process(ctest, CTEST_STOP_TIMEOUT, children_first=False)
            print(
                "%s: the tests did not finish within %d s and were stopped" % (ME, run_timeout),
                file=sys.stderr,
            )
            status = 124
        finally:
            stop_process(ctest, CTEST_STOP_TIMEOUT, children_first=False)
    finally:
        if testenv.main(["wine-stop", prefix]) != 0:
            print("%s: could not stop the Wine session of %s" % (ME, build), file=sys.stderr)
    print("%s: ran in %.1f s" % (ME, time.monotonic() - start))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
