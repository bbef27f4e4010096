"""Measures Zeltorin beside its floors and prints every figure with its floor and ratio.

Usage: benchmarks/run [--quick] [--seconds S] [--rounds N] [--starts N] [--in-turn]
                      [--no-build] [--no-wine] [--no-hidpi] [--no-in-process] [--no-web]
                      [--build DIR] [--win-build DIR]

Whole processes, under a private Xvfb of the harness's (tools/harness/), started and stopped here:
the game (the probe build: the game's own objects with two counters over the layer's seams,
sdllayer/testing/probe.cpp) and the bare SDL2 window (floor_sdl) run untouched, S seconds (default
30), side by side, in N rounds (default 3) that alternate which is launched first. Side by side,
both live through the same seconds of a shared machine, whose cost for one wake-up drifts by a fifth
from one half-minute to the next; --in-turn runs them one after the other instead. For each: CPU
time (all threads, from the scheduler's /proc/<pid>/task/*/schedstat), context switches (voluntary
and not, all threads), peak RSS (VmHWM), threads, and the ticks delivered. The time from launch to
the first present is taken apart, over --starts launches of each in turn (default 15). Zeltorin.exe,
the bare Win32 window (floor_win32.exe) and that window taking a drawing context at every tick
(floor_win32_dc.exe) run likewise under Wine: CPU and RSS. Then the in-process benchmarks
(bench_drawing, bench_screen) print their own tables, and the page's figures follow
(benchmarks/web_run.py), unless --no-web.

The Linux figures are taken at 2x as well, unless --no-hidpi: on a second Xvfb, a desktop at
200 % (2048 x 1536, Xft.dpi 192, GDK_SCALE=2), the game's window is 904 x 1004, floor_sdl runs
with --scale 2 (a window of that size that presents a fall step's box doubled every gravity
step), and bench_screen measures the game's presents at 2x beside the same rectangles
presented by a bare window of that size.

Every ratio to a floor is taken round by round (benchmarks/ratios.py): each round's figure of the
game over the floor's of the same round, then their geometric mean with its 95 % interval, and
each round's own ratio beside it; a goal is met, or not, only when the whole interval lies on one
side of it. The start-up's rounds are its launches, one of each in turn.

--quick is the test command's: it only shows that every figure can still be measured and printed,
in as little as that takes (one round of 2 s, 2 launches, in-process benchmarks of 10 ms, the web
figures likewise, taken beside the desktop's and printed after them), not figures to judge by.
Every goal is reported, none fails the run: the exit code is 0 unless something could not be
measured.
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from benchmarks.ratios import ratio_interval, round_ratios, verdict
from tools.harness import SetupError, TestFailure, explain, processes, wine, xserver
from tools.harness.processes import stop_process

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOMINAL_TICK_NS = 10_000_000  # the game's 10 ms timer
STEADY_AFTER_S = 1.0  # start-up is over by then; "steady" figures count from here
STOP_WAIT_S = 10
STARTUP_WAIT_S = 10
SAID_LINES = 20  # of a program's standard error, shown when it ends early
SAID_WAIT_S = 2  # for the rest of it: a helper that Wine started may hold the pipe open


def log(message):
    print(message, flush=True)


def run_checked(command, **kwargs):
    log("$ " + " ".join(command))
    subprocess.run(command, check=True, cwd=ROOT, **kwargs)


# ---- /proc readings ----


def read(path):
    with open(path) as f:
        return f.read()


def process_snapshot(pid):
    """CPU ns, context switches (voluntary, involuntary) and thread names over every thread."""
    cpu_ns = processes.cpu_ns([pid])
    voluntary = 0
    involuntary = 0
    names = []
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        try:
            for line in read(f"{task_dir}/{tid}/status").splitlines():
                if line.startswith("voluntary_ctxt_switches:"):
                    voluntary += int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches:"):
                    involuntary += int(line.split()[1])
            names.append(read(f"{task_dir}/{tid}/comm").strip())
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    status = read(f"/proc/{pid}/status")
    fields = {}
    for line in status.splitlines():
        key, _, value = line.partition(":")
        if key in ("VmHWM", "RssShmem"):
            fields[key] = int(value.split()[0])
    return {
        "cpu_ns": cpu_ns,
        "voluntary": voluntary,
        "involuntary": involuntary,
        "threads": names,
        "hwm_kb": fields.get("VmHWM", 0),
        "shmem_kb": fields.get("RssShmem", 0),
    }


class StderrReader(threading.Thread):
    """Keeps every line a child writes to stderr, with the probe's lines picked out."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []
        self.first_present_ns = None
        self.ticks = None

    def run(self):
        for raw in self.stream:
            line = raw.decode(errors="replace").rstrip("\n")
            self.lines.append(line)
            fields = line.split()
            if fields[:2] == ["probe", "first-present"] and len(fields) == 3:
                if self.first_present_ns is None:
                    self.first_present_ns = int(fields[2])
            elif fields[:2] == ["probe", "ticks"] and len(fields) == 5:
                self.ticks = tuple(int(x) for x in fields[2:])


def pid_with_exe(launched, exe_name):
    """The process that runs exe_name, of those in the launched one's process group, or None.
    Wine runs a 64-bit program in the process that `wine` was started as; with Wine's 32-bit
    loader installed, that process becomes start.exe, and the program runs in a process beside
    it (a child of init, in the same group)."""
    for pid in processes.group_members(launched):
        if exe_name in processes.command_line(pid):
            return pid
    return None


class Run:
    """One launched program: its figures are read from /proc while it runs untouched."""

    def __init__(self, command, env, exe_name=None):
        self.command = command
        self.launch_ns = time.monotonic_ns()
        self.child = processes.start(
            command, cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE
        )
        self.reader = StderrReader(self.child.stderr)
        self.reader.start()
        self.pid = self.child.pid
        self.snapshots = []
        if exe_name is not None:
            try:
                self.pid = processes.wait_until(
                    lambda: pid_with_exe(self.child.pid, exe_name),
                    STARTUP_WAIT_S,
                    f"starting {' '.join(command)}: a process that runs {exe_name}",
                    self.child,
                    self.said,
                )
            except SetupError:
                self.stop()
                raise

    def said(self):
        """The last lines that the program (or Wine, for it) wrote to its standard error."""
        self.reader.join(SAID_WAIT_S)
        return "\n".join(self.reader.lines[-SAID_LINES:])

    def snapshot(self):
        if self.child.poll() is not None:
            # What the program (or Wine, for it) said is the only account of why it ended.
            raise TestFailure(
                f"{' '.join(self.command)} ended early with {self.child.returncode}",
                said=self.said(),
            )
        self.snapshots.append((time.monotonic_ns(), process_snapshot(self.pid)))

    def stop(self):
        # The game and the floor close as if the window were closed; Wine's programs stop. The
        # whole group: under Wine the program may run in a process beside the launched one.
        stop_process(self.child, STOP_WAIT_S)
        self.reader.join(STOP_WAIT_S)

    def figures(self):
        result = {"ok": len(self.snapshots) == 2, "command": self.command}
        if not result["ok"]:
            return result
        (early_ns, early), (late_ns, late) = self.snapshots
        elapsed_s = (late_ns - self.launch_ns) / 1e9
        steady_s = (late_ns - early_ns) / 1e9
        switches = late["voluntary"] + late["involuntary"]
        early_switches = early["voluntary"] + early["involuntary"]
        result.update(
            elapsed_s=elapsed_s,
            cpu_ms=late["cpu_ns"] / 1e6,
            steady_cpu_ms_per_s=(late["cpu_ns"] - early["cpu_ns"]) / 1e6 / steady_s,
            switches_per_s=switches / elapsed_s,
            steady_switches_per_s=(switches - early_switches) / steady_s,
            hwm_mb=late["hwm_kb"] / 1024,
            # The window surface is shared memory (MIT-SHM): the game draws into all of it, the
            # floor never touches its own.
            shmem_mb=late["shmem_kb"] / 1024,
            hwm_less_shmem_mb=(late["hwm_kb"] - late["shmem_kb"]) / 1024,
            threads=len(late["threads"]),
            thread_names=" ".join(sorted(late["threads"])),
            stderr=self.reader.lines,
        )
        if self.reader.first_present_ns is not None:
            result["startup_ms"] = (self.reader.first_present_ns - self.launch_ns) / 1e6
        if self.reader.ticks is not None:
            count, first, last = self.reader.ticks
            result["ticks"] = count
            if count > 1 and last > first:
                result["ticks_per_30s"] = (count - 1) * 30e9 / (last - first)
        return result


def measure(programs, seconds, env, together):
    """Runs each (label, command, exe_name) untouched for seconds and reads its figures: all at
    once (together), so that they share the same seconds of the machine, or one after the
    other. Returns {label: figures}."""
    results = {}
    groups = [programs] if together else [[program] for program in programs]
    for group in groups:
        runs = []
        try:
            for label, command, exe_name in group:
                runs.append((label, Run(command, env, exe_name)))
            start = max(run.launch_ns for _, run in runs) / 1e9
            time.sleep(max(0.0, start + STEADY_AFTER_S - time.monotonic()))
            for _, run in runs:
                run.snapshot()
            time.sleep(max(0.0, start + seconds - time.monotonic()))
            for _, run in runs:
                run.snapshot()
        except (SetupError, TestFailure) as error:
            log("  " + explain(error).replace("\n", "\n  "))
        finally:
            for _, run in runs:
                run.stop()
        for label, run in runs:
            results[label] = run.figures()
    return results


def measure_startup(command, env):
    """Launches command, waits for its first present, and stops it: the time in ms, or None."""
    launch_ns = time.monotonic_ns()
    child = processes.start(
        command, cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE
    )
    reader = StderrReader(child.stderr)
    reader.start()
    deadline = time.monotonic() + STARTUP_WAIT_S
    while reader.first_present_ns is None and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.001)
    stop_process(child, STOP_WAIT_S)
    reader.join(STOP_WAIT_S)
    if reader.first_present_ns is None:
        return None
    return (reader.first_present_ns - launch_ns) / 1e6


# ---- The X server ----


def start_xvfb():
    # A desktop session loads its X resources (xrdb) into the root window; a bare Xvfb has none,
    # and then Xlib looks for ~/.Xdefaults files again at every XGetDefault, which Wine calls
    # each time a drawing context is made (100 times a second for the game). Set one resource,
    # as any session has, so that both programs run as on a desktop.
    server = xserver.Xvfb(resources="Xft.dpi: 96\n")
    log(f"Xvfb {server.display} (pid {server.pid})")
    return server, server.display


def start_hidpi_xvfb():
    """A desktop at 200 %: the harness's (2048 x 1536, Xft.dpi 192 merged by xrdb), and the
    environment that runs a program on it with GDK_SCALE=2, as such a desktop sets it."""
    server = xserver.Xvfb.hidpi()
    log(f"Xvfb {server.display} (pid {server.pid}), a desktop at 200 %")
    env = dict(os.environ, DISPLAY=server.display, GDK_SCALE="2")
    env.pop("WAYLAND_DISPLAY", None)
    return server, env


# ---- The Linux processes ----


def measure_rounds(programs, rounds, seconds, env, together, runs, name):
    """rounds rounds of measure() over programs, in the reverse order every other round, so that
    none always starts first; each round's figures go to runs[label] and are printed. True if any
    run failed."""
    failed = False
    for r in range(rounds):
        order = programs if r % 2 == 0 else programs[::-1]
        results = measure(order, seconds, env, together)
        for label, _, _ in order:
            runs[label].append(results[label])
            print_runs(f"{name} {r + 1} {label}", [results[label]])
            failed |= not results[label]["ok"]
    return failed


def measure_linux(game, floor, env, seconds, rounds, starts, together):
    """The game and its floor untouched, then launched over and over: (runs, start-up times,
    whether anything failed)."""
    linux_runs = {"floor": [], "game": [], "game+pad": []}
    how = "side by side" if together else "in turn"
    log(f"\nWhole processes, {rounds} rounds of {seconds:g} s each, untouched, {how}")
    # The game once more with a game pad plugged in and untouched (sdllayer/testing/probe.cpp).
    with_pad = ["env", "ZELTORIN_PROBE_PAD=1"] + game
    programs = [("floor", floor, None), ("game", game, None), ("game+pad", with_pad, None)]
    failed = measure_rounds(programs, rounds, seconds, env, together, linux_runs, "round")

    log(f"\nStart-up: {starts} launches of each in turn, stopped at the first present")
    # One launch of each in every round, side by side in the lists: a round's ratio is taken
    # between its own two launches (None: not measured).
    startup = {"floor": [], "game": []}
    for r in range(starts):
        for label, command in (("floor", floor), ("game", game)):
            ms = measure_startup(command, env)
            failed |= ms is None
            startup[label].append(ms)
    for label in ("floor", "game"):
        times = ("-" if ms is None else f"{ms:.1f}" for ms in startup[label])
        log(f"  {label}: " + " ".join(times) + " ms")
    return linux_runs, startup, failed


# ---- Tables ----


def rounds_of(runs, key):
    """The figure key of each round, in order; None for a round where it was not measured."""
    return [r.get(key) if r.get("ok") else None for r in runs]


def median(values):
    present = [v for v in values if v is not None]
    return statistics.median(present) if present else None


def print_table(title, rows):
    """Rows of (figure, the floor's rounds, the game's rounds, unit, goal): the medians, and the
    ratio as benchmarks/ratios.py takes it, round by round, with its interval and each round's."""
    log("")
    log(title)
    log(
        f"{'Figure (medians; the ratio of the rounds)':<58} {'floor':>12} {'game':>12} "
        f"{'ratio':>6} {'95 % interval':>13} {'goal':>5}  {'verdict':<22} rounds"
    )
    for name, floors, games, unit, goal in rows:
        floor, game = median(floors), median(games)
        ratios = round_ratios(games, floors)
        interval = ratio_interval(ratios)
        if floor is None or game is None or interval is None:
            log(f"{name:<58} {'-':>12} {'-':>12} {'not run':>6}")
            continue
        mean, low, high = interval
        spread = "-" if math.isnan(low) else f"{low:.3f}-{high:.3f}"
        goal_text = f"{goal:.4g}" if goal else "-"
        said = verdict(interval, goal) if goal else ""
        log(
            f"{name:<58} {floor:>9.4g} {unit:<2} {game:>9.4g} {unit:<2} {mean:>6.3f} "
            f"{spread:>13} {goal_text:>5}  {said:<22} " + " ".join(f"{r:.2f}" for r in ratios)
        )


def print_linux_table(title, linux_runs, startup, seconds):
    f, g = linux_runs["floor"], linux_runs["game"]
    ticks_game = median(rounds_of(g, "ticks_per_30s"))
    print_table(
        title,
        [
            (
                f"CPU time over the {seconds:g} s, start-up included",
                rounds_of(f, "cpu_ms"),
                rounds_of(g, "cpu_ms"),
                "ms",
                1.1,
            ),
            (
                "CPU time after the first second, per second",
                rounds_of(f, "steady_cpu_ms_per_s"),
                rounds_of(g, "steady_cpu_ms_per_s"),
                "ms",
                1.1,
            ),
            (
                "context switches per second (wake-ups)",
                rounds_of(f, "switches_per_s"),
                rounds_of(g, "switches_per_s"),
                "/s",
                1.1,
            ),
            (
                "context switches per second after the first second",
                rounds_of(f, "steady_switches_per_s"),
                rounds_of(g, "steady_switches_per_s"),
                "/s",
                1.1,
            ),
            ("peak RSS (VmHWM)", rounds_of(f, "hwm_mb"), rounds_of(g, "hwm_mb"), "MB", 1.1),
            ("threads", rounds_of(f, "threads"), rounds_of(g, "threads"), "", 1.0),
            (
                "launch to first picture presented",
                startup["floor"],
                startup["game"],
                "ms",
                1.2,
            ),
            (
                "peak RSS less the window surface (shared memory)",
                rounds_of(f, "hwm_less_shmem_mb"),
                rounds_of(g, "hwm_less_shmem_mb"),
                "MB",
                None,
            ),
            (
                "ticks per 30 s, against the nominal 3000",
                [3000.0] * len(g),
                rounds_of(g, "ticks_per_30s"),
                "",
                None,
            ),
        ],
    )
    if ticks_game is not None:
        off = abs(ticks_game - 3000) / 3000
        log(
            f"  ticks: {ticks_game:.1f} per 30 s for the game, "
            f"{median(rounds_of(f, 'ticks_per_30s')) or 0:.1f} for the floor; the game is "
            f"{100 * off:.2f} % off 3000 (goal: within 1 %): "
            f"{'met' if off <= 0.01 else 'NOT MET'}"
        )


def print_runs(label, runs):
    for r in runs:
        if not r.get("ok"):
            log(f"  {label}: not measured")
            continue
        line = (
            f"  {label}: cpu {r['cpu_ms']:.1f} ms, steady {r['steady_cpu_ms_per_s']:.2f} ms/s, "
            f"{r['switches_per_s']:.1f} switches/s (steady {r['steady_switches_per_s']:.1f}), "
            f"VmHWM {r['hwm_mb']:.1f} MB (surface {r['shmem_mb']:.1f}), "
            f"threads {r['threads']} ({r['thread_names']})"
        )
        if "startup_ms" in r:
            line += f", first present {r['startup_ms']:.1f} ms"
        if "ticks" in r:
            line += f", ticks {r['ticks']}"
        log(line)


# ---- Main ----


def main():
    parser = argparse.ArgumentParser(
        prog="benchmarks/run",
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--quick", action="store_true", help="1 round of 2 s, short benchmarks")
    parser.add_argument("--seconds", type=float, help="length of each run (default 30)")
    parser.add_argument("--rounds", type=int, help="rounds of game and floor (default 3)")
    parser.add_argument(
        "--starts", type=int, help="launches of each, in turn, for the start-up time (default 15)"
    )
    parser.add_argument(
        "--in-turn",
        action="store_true",
        help="run the game and its floors one after the other, not side by side",
    )
    parser.add_argument("--no-build", action="store_true", help="use the builds as they are")
    parser.add_argument("--no-wine", action="store_true", help="skip Zeltorin.exe under Wine")
    parser.add_argument(
        "--no-hidpi", action="store_true", help="skip the Linux figures at 2x (a desktop at 200 %%)"
    )
    parser.add_argument(
        "--no-in-process", action="store_true", help="skip bench_drawing and bench_screen"
    )
    parser.add_argument(
        "--no-web", action="store_true", help="skip the page's figures (benchmarks/web_run.py)"
    )
    parser.add_argument("--build", default="build/bench", help="the bench build (build/bench)")
    parser.add_argument(
        "--win-build",
        default="build/bench-windows",
        help="the Windows build with the benchmarks (build/bench-windows)",
    )
    args = parser.parse_args()
    seconds = args.seconds or (2 if args.quick else 30)  # more than STEADY_AFTER_S
    rounds = args.rounds or (1 if args.quick else 3)
    starts = args.starts or (2 if args.quick else 15)
    build = os.path.join(ROOT, args.build)
    win_build = os.path.join(ROOT, args.win_build)
    if not args.no_build:
        run_checked(["cmake", "--preset", "bench", "-B", build], stdout=subprocess.DEVNULL)
        # As many jobs as the machine has cores, unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
        run_checked(["cmake", "--build", build, "-j", jobs])
        if not args.no_wine:
            run_checked(
                [
                    "cmake",
                    "--preset",
                    "windows",
                    "-B",
                    win_build,
                    "-DZELTORIN_BENCHMARKS=ON",
                    "-DZELTORIN_TESTS=OFF",
                ],
                stdout=subprocess.DEVNULL,
            )
            run_checked(["cmake", "--build", win_build, "-j", jobs])

    web_command = [sys.executable, ROOT, "benchmarks.web_run"] + sys.argv[1:]
    if args.no_web:
        return 1 if measure_desktop(args, build, win_build, seconds, rounds, starts) else 0
    if not args.quick:
        failed = measure_desktop(args, build, win_build, seconds, rounds, starts)
        return 1 if subprocess.run(web_command, cwd=ROOT).returncode != 0 or failed else 0
    # Only that every figure can be measured: the page's are taken beside the desktop's, and what
    # they print is shown after them.
    with tempfile.TemporaryFile() as web_output:
        web = subprocess.Popen(web_command, cwd=ROOT, stdout=web_output, stderr=subprocess.STDOUT)
        try:
            failed = measure_desktop(args, build, win_build, seconds, rounds, starts)
        except BaseException:
            stop_process(web)
            raise
        web_failed = web.wait() != 0
        web_output.seek(0)
        sys.stdout.flush()
        sys.stdout.buffer.write(web_output.read())
        sys.stdout.flush()
    return 1 if failed or web_failed else 0


def measure_desktop(args, build, win_build, seconds, rounds, starts):
    """The Linux and the Windows figures, printed; True when one could not be measured."""
    with_wine = not args.no_wine
    hidpi = not args.no_hidpi
    together = not args.in_turn
    in_process_flags = (
        ["--benchmark_min_time=0.01", "--benchmark_repetitions=2"] if args.quick else []
    )
    game = [os.path.join(build, "benchmarks", "zeltorin_probe")]
    floor = [os.path.join(build, "benchmarks", "floor_sdl")]
    game_exe = os.path.join(win_build, "shell", "Zeltorin.exe")
    floor_exe = os.path.join(win_build, "benchmarks", "floor_win32.exe")
    floor_dc_exe = os.path.join(win_build, "benchmarks", "floor_win32_dc.exe")
    prefix = os.path.join(win_build, "wineprefix")

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    for name in ("WAYLAND_DISPLAY", "GDK_SCALE"):
        env.pop(name, None)
    wine_runs = {"floor": [], "floor+dc": [], "game": []}
    failed = False
    try:
        linux_runs, startup, failed_here = measure_linux(
            game, floor, env, seconds, rounds, starts, together
        )
        failed |= failed_here
        if hidpi:
            hidpi_xvfb, hidpi_env = start_hidpi_xvfb()
            try:
                log("\nAt 2x, on a desktop at 200 % (GDK_SCALE=2, Xft.dpi 192, 2048 x 1536)")
                hidpi_runs, hidpi_startup, failed_here = measure_linux(
                    game, floor + ["--scale", "2"], hidpi_env, seconds, rounds, starts, together
                )
                failed |= failed_here
                if not args.no_in_process:
                    log("")
                    run_checked(
                        [os.path.join(build, "benchmarks", "bench_screen")] + in_process_flags,
                        env=hidpi_env,
                    )
            finally:
                hidpi_xvfb.stop()

        if with_wine:
            session = wine.WineSession(prefix, os.path.join(win_build, "wine.log"), display=display)
            # With Wine's own errors: when a program ends early, they are what it said.
            wine_env = session.environment(env)
            try:
                programs = [
                    (label, wine.wine_command() + [exe], os.path.basename(exe))
                    for label, exe in (
                        ("floor", floor_exe),
                        ("floor+dc", floor_dc_exe),
                        ("game", game_exe),
                    )
                ]
                failed |= measure_rounds(
                    programs, rounds, seconds, wine_env, together, wine_runs, "Wine round"
                )
            finally:
                session.stop()

        print_linux_table(
            "Linux, under Xvfb: the game (probe build) against the bare SDL2 window",
            linux_runs,
            startup,
            seconds,
        )
        print_linux_table(
            "Linux, under Xvfb: the game with an untouched game pad against the same window",
            {"floor": linux_runs["floor"], "game": linux_runs["game+pad"]},
            {"floor": [], "game": []},
            seconds,
        )
        if hidpi:
            print_linux_table(
                "Linux at 2x, a desktop at 200 %: the game against the bare SDL2 window at 2x "
                "presenting a fall step's box doubled",
                hidpi_runs,
                hidpi_startup,
                seconds,
            )
        if with_wine:
            wf, wd, wg = wine_runs["floor"], wine_runs["floor+dc"], wine_runs["game"]
            print_table(
                "Windows, under Wine: Zeltorin.exe against the bare Win32 window",
                [
                    (
                        f"CPU time over the {seconds:g} s, start-up included",
                        rounds_of(wf, "cpu_ms"),
                        rounds_of(wg, "cpu_ms"),
                        "ms",
                        1.1,
                    ),
                    (
                        "CPU time after the first second, per second",
                        rounds_of(wf, "steady_cpu_ms_per_s"),
                        rounds_of(wg, "steady_cpu_ms_per_s"),
                        "ms",
                        1.1,
                    ),
                    (
                        "peak RSS (VmHWM)",
                        rounds_of(wf, "hwm_mb"),
                        rounds_of(wg, "hwm_mb"),
                        "MB",
                        1.1,
                    ),
                    (
                        "CPU per second after the first, against floor_win32_dc",
                        rounds_of(wd, "steady_cpu_ms_per_s"),
                        rounds_of(wg, "steady_cpu_ms_per_s"),
                        "ms",
                        None,
                    ),
                    (
                        "floor_win32_dc (a DC each tick) against floor_win32",
                        rounds_of(wf, "steady_cpu_ms_per_s"),
                        rounds_of(wd, "steady_cpu_ms_per_s"),
                        "ms",
                        None,
                    ),
                ],
            )
        if not args.no_in_process:
            for program in ("bench_drawing", "bench_screen"):
                path = os.path.join(build, "benchmarks", program)
                log("")
                run_checked([path] + in_process_flags, env=env)
    finally:
        xvfb.stop()
    return failed


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SetupError as failure:
        sys.exit("benchmarks/run: " + explain(failure))
