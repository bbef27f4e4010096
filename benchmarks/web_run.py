#!/usr/bin/python3
"""The page's figures beside its floor (benchmarks/web_floor: the same canvas and beat in plain
script), in headless Chromium, and the goal of each.

Usage: benchmarks/web_run.py [--quick] [--seconds S] [--rounds N] [--starts N] [--no-build]

CPU: the game's page and the floor run untouched side by side, each in a Chromium of its own,
S seconds (default 30, --quick 5) in N rounds (default 3, --quick 2); CPU is every thread of
every process of each browser (/proc/<pid>/task/*/schedstat), counted after a second of
settling. Ticks per second come from the same runs. Then keys: Left and Right in turn, each
from the browser's input to the present it makes. Then --starts loads of each (default 15,
--quick 5) from navigation to the first present. Last, what the page transferred, gzipped.
Every goal is reported and none fails the run: the exit code is 0 unless something could not
be measured. Other options of benchmarks/run are accepted and ignored.
"""
import argparse
import gzip
import os
import statistics
import subprocess
import sys
import time

Root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(Root, "tests", "web"))
from webpage import Browser, Failure, Server  # noqa: E402

PageFolder = os.path.join(Root, "build", "web", "page")
FloorFolder = os.path.join(Root, "benchmarks", "web_floor")
SettleSeconds = 1.0
KeyPresses = 40
KeyGapSeconds = 0.03
TransferGoalBytes = 64 * 1024


def Log(text=""):
    print(text, flush=True)


def CpuNs(pids):
    """CPU time of every thread of the processes, in ns; processes gone meanwhile count 0."""
    total = 0
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    return total


def Untouched(pages, seconds):
    """For each page (name, browser), its CPU ms per second and ticks per second, side by side."""
    for _, browser, url in pages:
        browser.Open(url)
    for _, browser, _ in pages:
        browser.WaitFor(
            "return window.zeltorinStats && window.zeltorinStats.presents > 0",
            what="the first picture",
        )
    time.sleep(SettleSeconds)
    start = {}
    for name, browser, _ in pages:
        pids = browser.Processes()
        start[name] = (pids, CpuNs(pids), browser.Stats()["ticks"], time.monotonic())
    time.sleep(seconds)
    result = {}
    for name, browser, _ in pages:
        pids, cpu, ticks, began = start[name]
        now_ticks, now = browser.Stats()["ticks"], time.monotonic()
        pids = sorted(set(pids) | set(browser.Processes()))
        elapsed = now - began
        result[name] = ((CpuNs(pids) - cpu) / 1e6 / elapsed, (now_ticks - ticks) / elapsed)
    return result


def KeyTimes(browser, url):
    browser.Open(url)
    browser.WaitFor(
        "return window.zeltorinStats && window.zeltorinStats.presents > 0", what="the first picture"
    )
    time.sleep(0.3)
    browser.Run("window.zeltorinStats.keyTimes = []; window.zeltorinStats.handlerTimes = [];")
    for i in range(KeyPresses):
        key, vk = ("ArrowLeft", 0x25) if i % 2 == 0 else ("ArrowRight", 0x27)
        browser.Key(key, virtual_key=vk)
        time.sleep(KeyGapSeconds)
    stats = browser.Stats()
    return stats["keyTimes"], stats["handlerTimes"]


def FirstPictures(browser, url, starts):
    times = []
    for _ in range(starts):
        browser.Open("about:blank")
        browser.Open(url)
        times.append(
            browser.WaitFor(
                "return window.zeltorinStats && window.zeltorinStats.firstPresent > 0"
                " && window.zeltorinStats.firstPresent",
                what="the first picture",
            )
        )
    return times


def Transferred(browser, server):
    """Gzipped bytes of every file the page asked its server for, by name."""
    browser.Requests()
    browser.Open(server.Url())
    browser.WaitFor(
        "return window.zeltorinStats && window.zeltorinStats.presents > 0", what="the first picture"
    )
    time.sleep(0.3)
    sizes = {}
    for document, url in browser.Requests():
        if url.startswith(server.origin):
            name = url[len(server.origin) + 1 :] or "index.html"
            with open(os.path.join(server.folder, name), "rb") as f:
                sizes[name] = len(gzip.compress(f.read(), 9))
    return sizes


def Row(figure, floor, game, unit, goal, met):
    ratio = "%.2f" % (game / floor) if floor else "-"
    Log(
        "  %-44s %10.2f %10.2f %-5s %6s  %-24s %s"
        % (figure, floor, game, unit, ratio, goal, "met" if met else "NOT met")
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
    seconds = args.seconds or (5 if args.quick else 30)
    rounds = args.rounds or (2 if args.quick else 3)
    starts = args.starts or (5 if args.quick else 15)

    Log(
        "\nThe page in headless Chromium, beside its floor (a plain page with the same canvas and beat)"
    )
    if not args.no_build:
        for command in (["cmake", "--preset", "web"], ["cmake", "--build", "--preset", "web"]):
            Log("$ " + " ".join(command))
            subprocess.run(command, check=True, cwd=Root, stdout=subprocess.DEVNULL)
    servers, browsers = [], []
    try:
        page, floor = Server(PageFolder), Server(FloorFolder)
        servers += [page, floor]
        page.folder, floor.folder = PageFolder, FloorFolder
        game_browser, floor_browser = Browser(), Browser()
        browsers += [game_browser, floor_browser]
        pages = [("floor", floor_browser, floor.Url()), ("game", game_browser, page.Url())]

        runs = {"floor": [], "game": []}
        for r in range(rounds):
            result = Untouched(pages if r % 2 == 0 else pages[::-1], seconds)
            for name in runs:
                runs[name].append(result[name])
                Log("  round %d %-5s CPU %.1f ms/s, %.2f ticks/s" % ((r + 1, name) + result[name]))
        keys = {
            "floor": KeyTimes(floor_browser, floor.Url()),
            "game": KeyTimes(game_browser, page.Url()),
        }
        starts_ms = {
            "floor": FirstPictures(floor_browser, floor.Url(), starts),
            "game": FirstPictures(game_browser, page.Url(), starts),
        }
        transfer = {
            "floor": Transferred(floor_browser, floor),
            "game": Transferred(game_browser, page),
        }
    except (Failure, AssertionError) as error:
        Log("web benchmarks: cannot measure: %s" % error)
        return 1
    finally:
        for browser in browsers:
            browser.Quit()
        for server in servers:
            server.Stop()

    cpu = {n: statistics.median(c for c, _ in runs[n]) for n in runs}
    ticks = {n: statistics.median(t for _, t in runs[n]) for n in runs}
    key = {n: statistics.median(keys[n][0]) if keys[n][0] else float("nan") for n in keys}
    handler = {n: statistics.median(keys[n][1]) if keys[n][1] else float("nan") for n in keys}
    first = {n: statistics.median(starts_ms[n]) for n in starts_ms}
    sent = {n: sum(transfer[n].values()) for n in transfer}
    Log(
        "\n  Keys: %d presses each; the game's presents for them: %d; first pictures over %d loads"
        % (KeyPresses, len(keys["game"][0]), starts)
    )
    Log(
        "  Transferred, gzipped: "
        + ", ".join("%s %d B" % item for item in sorted(transfer["game"].items()))
    )
    Log(
        "\n  %-44s %10s %10s %-5s %6s  %-24s"
        % ("figure (medians)", "floor", "game", "", "ratio", "goal")
    )
    Row(
        "CPU of all the browser's processes, untouched",
        cpu["floor"],
        cpu["game"],
        "ms/s",
        "<= 1.1 x the floor",
        cpu["game"] <= 1.1 * cpu["floor"],
    )
    Row(
        "ticks per second",
        ticks["floor"],
        ticks["game"],
        "/s",
        "100 +- 1 %",
        abs(ticks["game"] - 100) <= 1,
    )
    Row(
        "key press to its present, from the key event",
        key["floor"],
        key["game"],
        "ms",
        "<= 1 ms median",
        key["game"] <= 1,
    )
    Row(
        "  the same from the page's key handler",
        handler["floor"],
        handler["game"],
        "ms",
        "(the page's part)",
        True,
    )
    Row(
        "navigation to the first picture",
        first["floor"],
        first["game"],
        "ms",
        "<= 1.2 x the floor",
        first["game"] <= 1.2 * first["floor"],
    )
    Row(
        "everything the page transfers, gzipped",
        sent["floor"] / 1024,
        sent["game"] / 1024,
        "KB",
        "<= 64 KB",
        sent["game"] <= TransferGoalBytes,
    )
    if len(keys["game"][0]) != KeyPresses:
        Log(
            "  (not every key press made a present: the key figure is over %d of %d)"
            % (len(keys["game"][0]), KeyPresses)
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
