"""Runs the end-to-end cases against the Linux game and Zeltorin.exe under Wine, in a private Xvfb.

Usage: tests/e2e/run [--linux PROGRAM] [--windows PROGRAM.exe] [--out DIR] [--wine-prefix DIR]
                     [--client-rect EXE] [--cases 1,3,...] [--hidpi]
e.g.   tests/e2e/run --linux build/native/shell/zeltorin --windows build/windows/shell/Zeltorin.exe
       tests/e2e/run --linux build/native/shell/zeltorin --hidpi
Prints one line per case and build, then "N passed, N failed"; exits 1 when any case failed.
Screenshots of each build's first picture land in DIR (build/e2e), and so does the last picture
that a failed case saw. No window manager runs: the game is driven as X clients see it bare. The
suite's Wine session (tools/harness/wine.py) runs in the prefix on the suite's Xvfb and is stopped
afterwards; Wine's output goes to DIR/wine.log. A prefix holds one session at a time: the suite
says so when that build's own tests run in it. With --hidpi the Linux game runs on a desktop at
200 % (an Xvfb of 2048 x 1536 with Xft.dpi 192 merged by xrdb, and GDK_SCALE=2): every picture
must be the one at 1x with each pixel shown as exactly 2 x 2, and the cases play as at 1x.
"""

import argparse
import os
import shutil
import signal
import sys
import time
import traceback

from tests.e2e import cases, picture, xsession
from tools.harness import SetupError, TestFailure, explain

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def parse_arguments():
    parser = argparse.ArgumentParser(prog="tests/e2e/run", description=__doc__.splitlines()[0])
    parser.add_argument("--linux", help="the Linux game, e.g. build/native/shell/zeltorin")
    parser.add_argument("--windows", help="Zeltorin.exe, e.g. build/windows/shell/Zeltorin.exe")
    parser.add_argument(
        "--out", default=os.path.join(ROOT, "build", "e2e"), help="where pictures go"
    )
    parser.add_argument(
        "--wine-prefix",
        help="the Wine prefix; by default the one of the .exe's build, which "
        "its tests use too (created on first use), or build/e2e/wineprefix",
    )
    parser.add_argument(
        "--client-rect",
        help="the Windows build's e2e_client_rect.exe, which tells where "
        "Wine puts the client area (by default the one of the .exe's build)",
    )
    parser.add_argument("--cases", help="comma-separated case numbers to run (default: all)")
    parser.add_argument(
        "--hidpi",
        action="store_true",
        help="the Linux game at 2x on a desktop at 200 %% (Zeltorin.exe is left to Windows'"
        " scaling)",
    )
    arguments = parser.parse_args()
    if not arguments.linux and not arguments.windows:
        parser.error("give --linux, --windows or both")
    if arguments.hidpi and arguments.windows:
        parser.error("--hidpi runs the Linux game alone")
    for program in (arguments.linux, arguments.windows):
        if program and not os.path.isfile(program):
            parser.error("no such program: " + program)
    needed = ["Xvfb", "faketime"] + (["wine", "wineserver"] if arguments.windows else [])
    needed += ["weston"] if arguments.linux else []
    needed += ["xrdb"] if arguments.hidpi else []
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing:
        parser.error(
            "not installed: %s (tools/install-deps check installs them)" % ", ".join(missing)
        )
    if arguments.windows:
        build = build_folder(arguments.windows)
        if not arguments.wine_prefix:
            arguments.wine_prefix = os.path.join(
                build or os.path.join(ROOT, "build", "e2e"), "wineprefix"
            )
        if not arguments.client_rect:
            arguments.client_rect = os.path.join(build or "", "tests", "e2e_client_rect.exe")
        if not os.path.isfile(arguments.client_rect):
            parser.error(
                "no %s (it is built with the Windows build's tests; or give --client-rect)"
                % arguments.client_rect
            )
    return arguments


def build_folder(program):
    """The CMake build that holds program, or None: its prefix is the one that its own tests use."""
    folder = os.path.dirname(os.path.abspath(program))
    while folder != os.path.dirname(folder):
        if os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
            return folder
        folder = os.path.dirname(folder)
    return None


def stopped(*_):
    raise KeyboardInterrupt  # so that every process is stopped on the way out


def main():
    arguments = parse_arguments()
    wanted = {int(n) for n in arguments.cases.split(",")} if arguments.cases else None
    os.makedirs(arguments.out, exist_ok=True)
    signal.signal(signal.SIGTERM, stopped)
    builds = {}
    if arguments.linux:
        builds["linux"] = xsession.LinuxBuild(arguments.linux, scale=2 if arguments.hidpi else 1)
    if arguments.windows:
        builds["windows"] = xsession.WindowsBuild(arguments.windows, arguments.client_rect)
    font = picture.LayerFont(
        os.path.join(ROOT, "winlayer", "font.h"), os.path.join(ROOT, "winlayer", "font.cpp")
    )

    passed = failed = 0
    began = time.monotonic()
    xvfb = wine = None
    try:
        xvfb = xsession.XDisplay(hidpi=arguments.hidpi)
        if "windows" in builds:
            wine = xsession.wine.WineSession(
                arguments.wine_prefix,
                os.path.join(arguments.out, "wine.log"),
                display=xvfb.name,
            )
            builds["windows"].session = wine
        suite = cases.Suite(xvfb, builds, arguments.out, font)
        for number, name, function, names in cases.CASES:
            if wanted and number not in wanted:
                continue
            if names is None:
                runs = [(None, "+".join(builds))] if len(builds) == 2 else []
            else:
                runs = [(builds[n], n) for n in names if n in builds]
            for build, label in runs:
                start = time.monotonic()
                try:
                    detail = function(suite, build)
                    passed += 1
                    verdict = "ok  "
                except TestFailure as failure:
                    failed += 1
                    verdict, detail = "FAIL", explain(failure)
                    if failure.image is not None:
                        shot = os.path.join(arguments.out, "failed-%d-%s.png" % (number, label))
                        failure.image.save_png(shot)
                        shown = os.path.relpath(shot, ROOT)
                        detail += " [picture: %s]" % (shot if shown.startswith("..") else shown)
                except SetupError as failure:
                    failed += 1
                    verdict, detail = "FAIL", "setting up: " + explain(failure)
                except Exception:
                    # A fault of the suite itself: its whole traceback, as Python prints it.
                    failed += 1
                    verdict, detail = "FAIL", "harness error:\n" + traceback.format_exc().strip()
                print(
                    "%s %d %-32s %-13s %5.1f s  %s"
                    % (verdict, number, name, label, time.monotonic() - start, detail),
                    flush=True,
                )
    except (SetupError, TestFailure) as failure:
        failed += 1
        print("FAIL setting up: %s" % explain(failure), flush=True)
    finally:
        if wine is not None:
            wine.stop()
        if xvfb is not None:
            xvfb.stop()
    print("(%.1f s in all)" % (time.monotonic() - began), flush=True)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
