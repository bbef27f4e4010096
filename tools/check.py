"""The test command's steps, run once tools/check has installed what is missing: every preset
built and every test run, natively, under the sanitizers, for Zeltorin.exe under Wine and for the
page in three browsers, then the end-to-end runs, the packages, fuzzing, memcheck, coverage and
the benchmarks' quick run.

Usage: tools/check (which runs this, as python3 ROOT tools.check, once Python is there)
The steps run as a graph (tools/harness/graph.py): each starts once what it needs has passed, side
by side with the others, as many as the machine's cores hold (nproc, which honours taskset). Each
step's output goes to build/check/STEP.log; a failed step's log tail is shown with the command that
runs it alone. Exits 0 when every step passed, 1 otherwise.
CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when set, give each build's and suite's jobs;
by default both are the machine's cores."""

import os
import shutil
import sys

from tools.harness.graph import Step, run

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOGS = os.path.join(ROOT, "build", "check")
FUZZ_SECONDS = 20  # for each target


def steps(cores):
    """The test command's steps for a machine of cores cores, the longest chains first: where
    several steps could start, the one listed first does. A build or a suite runs with a job for
    every core but is counted as a third of them, as most of its time goes to one long link or
    test; each page case keeps about one core busy."""
    third = max(1, cores // 3)
    # The page cases in each engine, side by side: Chromium has most of them.
    chromium_jobs, other_jobs = max(1, cores // 3), max(1, min(4, cores // 4))

    def build(preset, needs=("install",)):
        return Step(
            preset + "-build",
            "cmake --preset %s >/dev/null && cmake --build --preset %s" % (preset, preset),
            needs=needs,
            cores=third,
        )

    def page(engine, jobs, name="page", module="page_test"):
        return Step(
            "%s-%s" % (name, engine),
            "tests/web/page_parallel.py build/web/test-page --engine %s --jobs %d --tests"
            " tests.web.%s" % (engine, jobs, module),
            needs=["web-build", "npm"],
            cores=jobs,
        )

    return [
        # Done by tools/check before this starts; again here, it only says that all is there.
        Step("install", "tools/install-deps check"),
        Step("npm", "npm ci --no-audit --no-fund", needs=["install"]),  # as package-lock.json pins
        build("web"),
        page("chromium", chromium_jobs),
        page("firefox", other_jobs),
        page("webkit", other_jobs),
        # Game pads on the page in each engine, a scripted pad in place of the browser's, side by
        # side as the other page cases are: each case waits on what the page did (its reads of the
        # pads, its ticks; a game's clock moves only by the test's steps), never on the clock of
        # the test, so a loaded machine makes them slower, not different.
        page("chromium", other_jobs, "page-pads", "pad_test"),
        page("firefox", other_jobs, "page-pads", "pad_test"),
        page("webkit", other_jobs, "page-pads", "pad_test"),
        build("windows"),
        Step(
            "windows-tests", "tools/wine-ctest build/windows", needs=["windows-build"], cores=third
        ),
        build("sanitize"),
        Step("sanitize-tests", "ctest --preset sanitize", needs=["sanitize-build"], cores=third),
        # Ten million ticks of checked play, run by the sanitizer tests.
        Step(
            "soak",
            "grep -h '^soak: ' build/sanitize/Testing/Temporary/LastTest.log",
            needs=["sanitize-tests"],
        ),
        Step(
            "fuzz",
            "tools/fuzz-run build/sanitize %d" % FUZZ_SECONDS,
            needs=["sanitize-build"],
            cores=2,
        ),
        build("native"),
        Step("native-tests", "ctest --preset native", needs=["native-build"], cores=third),
        # Both builds played in a private Xvfb, the .exe under Wine in a prefix of the run's own
        # (the Windows tests' session holds the build's own), and the Linux build at 2x on a
        # desktop at 200 % (Xft.dpi 192, GDK_SCALE=2).
        Step(
            "e2e",
            "tests/e2e/run --linux build/native/shell/zeltorin"
            " --windows build/windows/shell/Zeltorin.exe --wine-prefix build/e2e/wineprefix"
            " --out build/e2e",
            needs=["native-build", "windows-build"],
        ),
        Step(
            "e2e-hidpi",
            "tests/e2e/run --linux build/native/shell/zeltorin --hidpi --out build/e2e-hidpi",
            needs=["native-build"],
        ),
        Step("memcheck", "tools/valgrind-run build/native/shell/zeltorin", needs=["native-build"]),
        # The .deb, the desktop files, the .zip and the README's screenshot.
        Step(
            "packages",
            "tools/check-packages build/native build/windows",
            needs=["native-build", "windows-build"],
            cores=2,
        ),
        build("web-tests"),
        Step("web-tests", "ctest --preset web-tests", needs=["web-tests-build"], cores=third),
        # Its own build: game/, draw/ and shell/ over every test and the fuzz seeds.
        Step("coverage", "tools/coverage build/coverage", needs=["install"], cores=third),
        # The builds that benchmarks/run makes itself, made here beside the others; its quick
        # run then only shows that every figure can still be measured and printed.
        build("bench"),
        Step(
            "bench-windows-build",
            "cmake --preset windows -B build/bench-windows -DZELTORIN_BENCHMARKS=ON"
            " -DZELTORIN_TESTS=OFF >/dev/null && cmake --build build/bench-windows",
            needs=["install"],
            cores=third,
        ),
        build("web-bench"),
        Step(
            "benchmarks",
            "benchmarks/run --quick --no-build",
            needs=["bench-build", "bench-windows-build", "web-bench-build"],
            cores=2,
        ),
        Step("format", "tools/check-format", needs=["install"]),
        Step("licences", "reuse lint", needs=["install"]),
    ]


def main():
    cores = len(os.sched_getaffinity(0))
    for setting in ("CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL"):
        os.environ.setdefault(setting, str(cores))
    shutil.rmtree(LOGS, ignore_errors=True)
    print("tools/check: steps side by side on %d cores; their logs in %s" % (cores, LOGS))
    return run(steps(cores), ROOT, LOGS, cores)


if __name__ == "__main__":
    sys.exit(main())
