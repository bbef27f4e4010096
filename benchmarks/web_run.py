#!/usr/bin/python3
"""The page's figures beside its floor (benchmarks/web_floor: the canvas drawn once and the same
beat in plain script, nothing else), in headless Chromium, and the goal of each.

Usage: benchmarks/web_run.py [--quick] [--seconds S] [--rounds N] [--starts N] [--no-build]

It builds build/web-bench (the web-bench preset): the game's page as it ships (page/) and the
same page with the layer's probe (bench-page/), whose figures give ticks, keys and first pictures.

CPU at rest: the floor, the game's page as it ships and the probed page are opened side by side,
each in a Chromium of its own, and left untouched, in N rounds (default 10, --quick 2) that open
them anew in an order that rotates (untouched, the game ends after about a minute). Each page is
measured as a player sees it, shown and with the focus: headless Chromium gives a page no focus
(document.hasFocus() is false), so its DevTools emulate it (Emulation.setFocusEmulationEnabled),
and the run stops if a page says it has none. A fourth Chromium beside them holds the game's page
without the focus, as a page is when another window has it: reported, against the same floor.
CPU is every
thread of every process of each browser (/proc/<pid>/task/*/schedstat). From 1 s to T s after
the first pictures (T = 35, --quick 3) is the start, reported apart: V8 tiers the page's wasm
up on threads of its own for some 20 s, which the floor never does. Then S seconds at rest
(default 10, --quick 2). Every ratio is taken as benchmarks/ratios.py takes it: in each round,
then the geometric mean of the rounds with its 95 % interval, and a goal is decided only when
the whole interval lies on one side of it. Ticks per second come from the same rounds.
Then keys: Left and Right in turn, each from the browser's input to the present it makes. Then
--starts rounds (default 15, --quick 2) of loads from navigation to the first picture, one of
each kind in turn in every round, so that a machine whose speed drifts meets them alike: first
visits of the floor and of the probed page (nothing kept: the server says no-store, and the
origin's worker and caches are cleared before each), visits that the page's worker serves, and
two references that say where the page's time goes: the game's own zeltorin.js and wasm on a
bare page (the canvas and the script alone), and the floor with the page's policy tag, each
against the floor's first visit of the same round. Last, what a first visit transfers,
gzipped (the page's requests and the files its worker keeps). Every goal is reported and none
fails the run: the exit code is 0 unless something could not be measured. Other options of
benchmarks/run are accepted and ignored.
"""
import argparse
import contextlib
import gzip
import math
import os
import statistics
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

if __name__ == "__main__" and not __package__:
    # Run by its path: run again as the module of the project's package that it is (the root's
    # __main__.py runs it so, with the working folder kept).
    os.execv(sys.executable, [sys.executable, ROOT, "benchmarks.web_run"] + sys.argv[1:])

from benchmarks.ratios import ratio_interval, round_ratios, verdict  # noqa: E402
from tools.harness import SetupError, TestFailure, explain, processes  # noqa: E402
from tools.harness.constants import GAME_SIZE  # noqa: E402
from tools.harness.web import PLAYING, Browser, Server  # noqa: E402

BUILD_FOLDER = os.path.join(ROOT, "build", "web-bench")
PAGE_FOLDER = os.path.join(BUILD_FOLDER, "page")
PROBED_FOLDER = os.path.join(BUILD_FOLDER, "bench-page")
FLOOR_FOLDER = os.path.join(ROOT, "benchmarks", "web_floor")
SETTLE_SECONDS = 1.0
KEY_PRESSES = 40
KEY_GAP_SECONDS = 0.03
TRANSFER_GOAL_BYTES = 64 * 1024
CPU_GOAL = 1.1
FIRST_PICTURE_GOAL = 1.2
# What each page keeps of its figures, and the script that is true once its picture is up.
FIGURES = {
    "floor": "window.floorFigures",
    "game": None,  # the page as it ships holds none
    "probed": "window.zeltorinStats",
    "unfocused": None,  # the game's page
}
# The game's page says it is playing; the floor keeps its figures once its picture is up.
PICTURED = PLAYING + " || !!window.floorFigures"
# The pages measured at rest beside the floor, each as (name, folder's name, with the focus): the
# game's page also without it, as it is when another window has the focus.
AT_REST = (
    ("floor", "floor", True),
    ("game", "game", True),
    ("probed", "probed", True),
    ("unfocused", "game", False),
)


def say(text=""):
    print(text, flush=True)


def ticks_of(name, browser):
    figures = FIGURES[name]
    return browser.run("return %s.ticks" % figures) if figures else None


def focus(browser, focused):
    """Has browser's page, and every page it opens after, the focus, or not."""
    browser.cdp("Emulation.setFocusEmulationEnabled", {"enabled": focused})


def open_pages(pages, focused):
    """Opens each page (name, browser, url) and waits for its picture; TestFailure when a page
    does not have the focus that focused (by name) gives it, or has it when it should not."""
    for _, browser, url in pages:
        browser.open(url)
    for name, browser, _ in pages:
        browser.wait_for(PICTURED, what="the first picture")
        if browser.run("return document.hasFocus() && !document.hidden") != focused[name]:
            raise TestFailure(
                "the %s page %s the focus" % (name, "lacks" if focused[name] else "has")
            )


def untouched(pages, seconds):
    """For each page (name, browser, url), open and untouched, its CPU ms per second and ticks
    per second (None where the page keeps no count), side by side over the same seconds."""
    start = {}
    for name, browser, _ in pages:
        pids = browser.processes()
        start[name] = (pids, processes.cpu_ns(pids), ticks_of(name, browser), time.monotonic())
    time.sleep(seconds)
    result = {}
    for name, browser, _ in pages:
        pids, cpu, ticks, began = start[name]
        now_ticks, now = ticks_of(name, browser), time.monotonic()
        pids = sorted(set(pids) | set(browser.processes()))
        elapsed = now - began
        rate = (now_ticks - ticks) / elapsed if ticks is not None else None
        result[name] = ((processes.cpu_ns(pids) - cpu) / 1e6 / elapsed, rate)
    return result


def key_times(browser, url):
    browser.open(url)
    browser.wait_for(PICTURED, what="the first picture")
    time.sleep(0.3)
    browser.run("window.zeltorinStats.keyTimes = []; window.zeltorinStats.handlerTimes = [];")
    for i in range(KEY_PRESSES):
        key, vk = ("ArrowLeft", 0x25) if i % 2 == 0 else ("ArrowRight", 0x27)
        browser.key(key, virtual_key=vk)
        time.sleep(KEY_GAP_SECONDS)
    stats = browser.stats()
    return stats["keyTimes"], stats["handlerTimes"]


def first_picture_ms(browser, url, figures):
    browser.open("about:blank")
    browser.open(url)
    return browser.wait_for(
        "var f = %s; return f && f.firstPresent > 0 && f.firstPresent" % figures,
        what="the first picture",
    )


def first_visit_ms(browser, server, figures):
    """Navigation to the first picture on a first visit: the origin's worker and caches are
    cleared before it, and the server's no-store keeps the HTTP cache out."""
    browser.open("about:blank")
    browser.cdp("Storage.clearDataForOrigin", {"origin": server.origin, "storageTypes": "all"})
    return first_picture_ms(browser, server.url(), figures)


def worker_visit_ms(browser, server, figures):
    """Navigation to the first picture on a visit that the page's worker serves."""
    taken = first_picture_ms(browser, server.url(), figures)
    if not browser.run("return navigator.serviceWorker.controller !== null"):
        raise TestFailure("a visit that the page's worker did not serve")
    return taken


def install_worker(browser, server):
    browser.open(server.url())
    browser.wait_for(
        "return navigator.serviceWorker.controller !== null", 10, "the worker to take over"
    )


def reference_pages(folder):
    """Two pages in folder that tell where the page's first picture goes, beside the floor: the
    probed build's zeltorin.js and wasm on a bare page (the canvas and the script, no style,
    policy, page script or worker: one line hands the layer its canvas), and the floor with the
    page's own policy tag."""
    bare = os.path.join(folder, "bare")
    os.mkdir(bare)
    for name in ("zeltorin.js", "zeltorin.wasm"):
        shutil.copy(os.path.join(PROBED_FOLDER, name), bare)
    with open(os.path.join(bare, "index.html"), "w") as page:
        # The canvas is the game area, as the C++ says.
        page.write(
            (
                '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
                '<title>Bare</title>\n<link rel="icon" href="data:,">\n'
                '<script src="zeltorin.js" defer></script>\n</head>\n<body>\n'
                '<canvas id="window" width="%d" height="%d" hidden></canvas>\n'
                "<script>var Module = {elements: {canvas: document.getElementById('window')}};"
                "</script>\n</body>\n</html>\n"
            )
            % GAME_SIZE
        )
    with open(os.path.join(PAGE_FOLDER, "index.html")) as page:
        policy = re.search(r'<meta http-equiv="Content-Security-Policy"[^>]*>', page.read())
    if policy is None:
        raise SetupError("making the reference pages: the page's index.html has no policy tag")
    policed = os.path.join(folder, "policed-floor")
    shutil.copytree(FLOOR_FOLDER, policed)
    with open(os.path.join(policed, "index.html")) as page:
        text = page.read()
    charset = '<meta charset="utf-8">\n'
    if charset not in text:
        raise SetupError("making the reference pages: the floor's index.html has no charset tag")
    with open(os.path.join(policed, "index.html"), "w") as page:
        page.write(text.replace(charset, charset + policy.group(0) + "\n", 1))
    return bare, policed


def transferred(browser, server, folder):
    """Gzipped bytes of every file a first visit takes from the server, by name: what the page
    asked for, and what its worker keeps (the worker asks for those itself)."""
    browser.open("about:blank")
    browser.cdp("Storage.clearDataForOrigin", {"origin": server.origin, "storageTypes": "all"})
    browser.requests()
    browser.open(server.url())
    browser.wait_for(PICTURED, what="the first picture")
    time.sleep(0.5)
    names = set()
    for _, url in browser.requests():
        if url.startswith(server.origin):
            names.add(url[len(server.origin) + 1 :] or "index.html")
    worker = os.path.join(folder, "sw.js")
    if os.path.exists(worker):
        with open(worker) as text:
            line = next((line for line in text if line.startswith("var Files = ")), "[]")
        listed = [name.strip(" '") for name in line.split("[", 1)[1].split("]")[0].split(",")]
        names.update("index.html" if name in ("./", "") else name for name in listed if name)
    sizes = {}
    for name in sorted(names):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                sizes[name] = len(gzip.compress(f.read(), 9))
    return sizes


def table_row(figure, floor, game, unit, interval, goal, met):
    """One figure: the floor's and the game's medians, and the ratio of the rounds (their
    geometric mean, with its 95 % interval), when there is a floor."""
    floor_text = "%10.2f" % floor if floor is not None else "%10s" % "-"
    ratio = "%.2f" % interval[0] if interval else "-"
    spread = "%.2f-%.2f" % interval[1:] if interval and not math.isnan(interval[1]) else ""
    say(
        "  %-44s %s %10.2f %-5s %6s %-11s  %-24s %s"
        % (
            figure,
            floor_text,
            game,
            unit,
            ratio,
            spread,
            goal,
            met if isinstance(met, str) else ("met" if met else "NOT met"),
        )
    )


def say_rounds(what, ratios, interval):
    """The ratios of the rounds, one by one, and what they give together."""
    say(
        "  %s, round by round: %s; geometric mean %.3f, 95 %% interval %.3f to %.3f over %d"
        " rounds" % ((what, " ".join("%.2f" % r for r in ratios)) + interval + (len(ratios),))
    )


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--starts", type=int)
    parser.add_argument("--no-build", action="store_true")
    args, _ = parser.parse_known_args()
    # Quick: the figures measured once and printed, in the fewest rounds that give each of them
    # (an interval needs two).
    seconds = args.seconds or (2 if args.quick else 10)
    rounds = args.rounds or (2 if args.quick else 10)
    settle_seconds = 3 if args.quick else 35
    starts = args.starts or (2 if args.quick else 15)

    say(
        "\nThe page in headless Chromium, beside its floor"
        " (the canvas drawn once and the same beat)"
    )
    if not args.no_build:
        for command in (
            ["cmake", "--preset", "web-bench"],
            ["cmake", "--build", "--preset", "web-bench"],
        ):
            say("$ " + " ".join(command))
            subprocess.run(command, check=True, cwd=ROOT, stdout=subprocess.DEVNULL)
    # Every server and browser is stopped, and the reference pages removed, however this ends.
    try:
        with contextlib.ExitStack() as stack:
            folders = {"floor": FLOOR_FOLDER, "game": PAGE_FOLDER, "probed": PROBED_FOLDER}
            served = {}
            for name, folder in folders.items():
                served[name] = stack.enter_context(Server(folder, no_store=True))
            opened = {name: stack.enter_context(Browser()) for name, _, _ in AT_REST}
            focused = {name: with_focus for name, _, with_focus in AT_REST}
            for name, browser in opened.items():
                focus(browser, focused[name])
            pages = [(name, opened[name], served[folder].url()) for name, folder, _ in AT_REST]

            # Each round opens the pages anew (untouched, the game ends after a minute or so), in
            # an order that rotates. Their first seconds are measured apart: V8 tiers the page's
            # wasm up on threads of its own for some 20 s, which the floor never does. At rest
            # comes after.
            runs = {name: [] for name in opened}
            starting = {name: [] for name in opened}
            for r in range(rounds):
                shift = r % len(pages)
                order = pages[shift:] + pages[:shift]
                open_pages(order, focused)
                time.sleep(SETTLE_SECONDS)
                start = untouched(order, settle_seconds - SETTLE_SECONDS)
                for name in opened:
                    starting[name].append(start[name][0])
                result = untouched(order, seconds)
                for name in opened:
                    runs[name].append(result[name])
                say(
                    "  round %2d  CPU ms/s: floor %.1f, game %.1f, probed %.1f, unfocused %.1f;"
                    " ticks/s: floor %.2f, probed %.2f"
                    % (
                        r + 1,
                        result["floor"][0],
                        result["game"][0],
                        result["probed"][0],
                        result["unfocused"][0],
                        result["floor"][1],
                        result["probed"][1],
                    )
                )
            keys = key_times(opened["probed"], served["probed"].url())

            # First pictures, one load of each kind in every round. The worker's visits have a
            # server and a browser of their own: a first visit clears its origin's worker.
            references = stack.enter_context(
                tempfile.TemporaryDirectory(prefix="zeltorin-web-references-")
            )
            bare, policed = reference_pages(references)
            for name, folder in (("worker", PROBED_FOLDER), ("bare", bare), ("policed", policed)):
                served[name] = stack.enter_context(Server(folder, no_store=True))
                opened[name] = stack.enter_context(Browser())
            install_worker(opened["worker"], served["worker"])
            # Each kind of load, by the figures its page keeps.
            kinds = {
                "floor": FIGURES["floor"],
                "probed": FIGURES["probed"],
                "worker": FIGURES["probed"],
                "bare": FIGURES["probed"],
                "policed": FIGURES["floor"],
            }
            first = {name: [] for name in kinds}
            for _ in range(starts):
                for name, figures in kinds.items():
                    visit = worker_visit_ms if name == "worker" else first_visit_ms
                    first[name].append(visit(opened[name], served[name], figures))
                    opened[name].open("about:blank")  # no page of the others runs meanwhile
            transfer = {
                "floor": transferred(opened["floor"], served["floor"], FLOOR_FOLDER),
                "game": transferred(opened["game"], served["game"], PAGE_FOLDER),
            }
    except (SetupError, TestFailure) as error:
        say("web benchmarks: cannot measure: %s" % explain(error))
        return 1

    cpu = {name: statistics.median(c for c, _ in runs[name]) for name in runs}
    ticks = {name: statistics.median(t for _, t in runs[name]) for name in ("floor", "probed")}
    key = statistics.median(keys[0]) if keys[0] else float("nan")
    handler = statistics.median(keys[1]) if keys[1] else float("nan")
    first_ms = {name: statistics.median(times) for name, times in first.items()}
    first_ratios = {name: round_ratios(times, first["floor"]) for name, times in first.items()}
    first_interval = {name: ratio_interval(ratios) for name, ratios in first_ratios.items()}
    sent = {name: sum(sizes.values()) for name, sizes in transfer.items()}
    say(
        "\n  Keys: %d presses; the game's presents for them: %d; first pictures over %d loads each"
        % (KEY_PRESSES, len(keys[0]), starts)
    )
    say(
        "  Transferred by a first visit, gzipped: "
        + ", ".join("%s %d B" % item for item in sorted(transfer["game"].items()))
    )

    def of_rounds(series, name):
        return round_ratios([v[0] for v in series[name]], [v[0] for v in series["floor"]])

    ratios = {
        "game": of_rounds(runs, "game"),
        "probed": of_rounds(runs, "probed"),
        "unfocused": of_rounds(runs, "unfocused"),
        "starting": round_ratios(starting["game"], starting["floor"]),
        "ticks": round_ratios([t for _, t in runs["probed"]], [t for _, t in runs["floor"]]),
    }
    intervals = {name: ratio_interval(series) for name, series in ratios.items()}
    for name, what in (
        ("game", "CPU of the game's page against the floor"),
        ("probed", "CPU of the probed page against the floor"),
        ("unfocused", "CPU of the game's page without the focus against the floor"),
    ):
        say_rounds(what, ratios[name], intervals[name])
    say(
        "\n  %-44s %10s %10s %-5s %6s %-11s  %-24s"
        % ("figure (medians; ratio of the rounds)", "floor", "game", "", "ratio", "95 %", "goal")
    )
    table_row(
        "CPU of all the browser's processes, untouched",  # shown, with the focus
        cpu["floor"],
        cpu["game"],
        "ms/s",
        intervals["game"],
        "<= %g x the floor" % CPU_GOAL,
        verdict(intervals["game"], CPU_GOAL),
    )
    table_row(
        "  the same from 1 to %g s after the start" % settle_seconds,
        statistics.median(starting["floor"]),
        statistics.median(starting["game"]),
        "ms/s",
        intervals["starting"],
        "(reported)",
        "",
    )
    table_row(
        "  the same for the probed page",
        cpu["floor"],
        cpu["probed"],
        "ms/s",
        intervals["probed"],
        "(reported)",
        "",
    )
    table_row(
        "  the same for the page without the focus",
        cpu["floor"],
        cpu["unfocused"],
        "ms/s",
        intervals["unfocused"],
        "(reported)",
        "",
    )
    table_row(
        "ticks per second (the probed page)",
        ticks["floor"],
        ticks["probed"],
        "/s",
        intervals["ticks"],
        "100 +- 1 %",
        abs(ticks["probed"] - 100) <= 1,
    )
    table_row(
        "key press to its present, from the key event",
        None,
        key,
        "ms",
        None,
        "<= 1 ms median",
        key <= 1,
    )
    table_row(
        "  the same from the layer's key path",
        None,
        handler,
        "ms",
        None,
        "(the page's part)",
        True,
    )
    for name, figure, goal in (
        ("probed", "navigation to the first picture, first visit", True),
        ("worker", "  the same, a visit that the worker serves", True),
        ("bare", "  the game's runtime alone on a bare page", False),
        ("policed", "  the floor with the page's policy tag", False),
    ):
        table_row(
            figure,
            first_ms["floor"],
            first_ms[name],
            "ms",
            first_interval[name],
            "<= %g x the floor" % FIRST_PICTURE_GOAL if goal else "(reported)",
            verdict(first_interval[name], FIRST_PICTURE_GOAL) if goal else "",
        )
    for name, what in (
        ("probed", "First visit against the floor's"),
        ("worker", "A visit that the worker serves against the floor's first"),
    ):
        say_rounds(what, first_ratios[name], first_interval[name])
    table_row(
        "everything a first visit transfers, gzipped",
        sent["floor"] / 1024,
        sent["game"] / 1024,
        "KB",
        ratio_interval([sent["game"] / sent["floor"]]),
        "<= 64 KB",
        sent["game"] <= TRANSFER_GOAL_BYTES,
    )
    if len(keys[0]) != KEY_PRESSES:
        say(
            "  (not every key press made a present: the key figure is over %d of %d)"
            % (len(keys[0]), KEY_PRESSES)
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
