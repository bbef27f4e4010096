"""Runs the game window's frame tests (window_frame_tests.exe) under Wine with the frames that
players meet: Wine's own at 96 DPI, a taller title bar at 192 DPI (LogPixels, as winecfg's screen
resolution sets it), and frames as thick as Windows 10's (the registry's window metrics). In each
the whole game area must be on the screen, and the window must ask for 462 x 538 where Wine's own
frame fits.
    python3 ROOT tests.window_frame_test TOOLS_DIR PROGRAM.exe WORK_DIR
All in one prefix and session of the test's own under WORK_DIR: the settings reach every program
that starts after them, so no other test may share it. Wine 10 runs the program unaware of the DPI
(96 DPI within, its window not enlarged), but its AdjustWindowRectEx still gives the frame at 192
DPI: there the window is taller than it needs, and the case still sees the whole game area."""

import os
import re
import shutil
import subprocess
import sys

from tools import testenv

tools = program = work = prefix = None  # from the command line, in main()
DESKTOP = r"HKCU\Control Panel\Desktop"
METRICS = DESKTOP + r"\WindowMetrics"
# Windows 10's at 100 %, in the registry's negative twips: a 1-pixel border, 4 pixels of padding
# and a 22-pixel caption, which Wine makes an 8-pixel frame a side and a 31-pixel top.
THICK_METRICS = (("BorderWidth", "-15"), ("PaddedBorderWidth", "-60"), ("CaptionHeight", "-330"))
FIXED_OUTER = (462, 538)
LAYER_FRAME = (10, 36)  # what the fixed outer size leaves for the frame
REPORT = re.compile(r"frame (\d+) x (\d+), outer (\d+) x (\d+), client (\d+) x (\d+)")
failures = []


def wine_run(*command):
    done = subprocess.run(
        [os.path.join(tools, "wine-run"), "--prefix", prefix] + list(command),
        capture_output=True,
        stdin=subprocess.DEVNULL,
        timeout=180,
    )
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode("replace")


def registry(*arguments):
    code, out, err = wine_run("reg", *arguments)
    if code != 0:
        raise SystemExit("reg %s failed with %d: %s%s" % (" ".join(arguments), code, out, err))


def set_frames(dpi, thick):
    """Changes what the case needs and nothing else: Wine 10's prefix holds window metrics of its
    own, and without them its frame is not Wine's own any more."""
    if dpi:
        registry("add", DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    for name, value in THICK_METRICS if thick else ():
        registry("add", METRICS, "/v", name, "/t", "REG_SZ", "/d", value, "/f")


def frame_grows(frame):
    return frame[0] > LAYER_FRAME[0] or frame[1] > LAYER_FRAME[1]


# (name, LogPixels to set or None, thick metrics, what the frame must be like), in this order:
# each case's settings stay for the next.
CASES = (
    ("96 DPI, Wine's own frame", None, False, "fits"),
    ("192 DPI", 192, False, "taller"),
    ("96 DPI, frames as thick as Windows 10's", 96, True, "wider and taller"),
)


def check(name, dpi, thick, frame_kind):
    set_frames(dpi, thick)
    code, out, err = wine_run(program)
    found = REPORT.search(out)
    if code != 0 or not found:
        return "the tests failed (exit code %d):\n%s%s" % (code, out[-3000:], err[-1000:])
    frame = tuple(int(n) for n in found.group(1, 2))
    outer = tuple(int(n) for n in found.group(3, 4))
    said = found.group(0)
    # The setting must have taken hold, or the case would test Wine's own frame again.
    if frame_kind == "fits" and (frame_grows(frame) or outer != FIXED_OUTER):
        return "%s: not the fixed 462 x 538 with a frame that fits" % said
    if frame_kind == "taller" and frame[1] <= LAYER_FRAME[1]:
        return "%s: the title bar did not grow at %d DPI" % (said, dpi)
    if frame_kind == "wider and taller" and not (
        frame[0] > LAYER_FRAME[0] and frame[1] > LAYER_FRAME[1]
    ):
        return "%s: the window metrics did not thicken the frame" % said
    print("ok   %s: %s" % (name, said), flush=True)
    return None


def main():
    global tools, program, work, prefix
    tools, program, work = (os.path.abspath(argument) for argument in sys.argv[1:4])
    prefix = os.path.join(work, "wineprefix")
    os.makedirs(work, exist_ok=True)
    testenv.main(["wine-stop", prefix])  # of a run that was cut short
    shutil.rmtree(prefix, ignore_errors=True)  # and its settings: every run starts from Wine's own
    if testenv.main(["wine-start", prefix]) != 0:
        return 1  # testenv said why
    try:
        for name, dpi, thick, frame_kind in CASES:
            problem = check(name, dpi, thick, frame_kind)
            if problem:
                print("FAIL %s: %s" % (name, problem), flush=True)
                failures.append(name)
    finally:
        testenv.main(["wine-stop", prefix])

    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
