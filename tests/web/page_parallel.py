#!/usr/bin/python3
"""Runs the page tests of one engine side by side: each case of page_test.py (or of the module
--tests names, such as the pads' tests.web.pad_test) in a process of its own, JOBS at a time, each
with its own browser, server and (for WebKitGTK) Xvfb.

Usage: page_parallel.py PAGE_FOLDER --engine chromium|firefox|webkit [--jobs N] [--tests MODULE]
The cases of an engine are those of its class of every engine's cases, and for Chromium also
those that need Chromium's DevTools. Prints a line as each case ends, then the output of every
case that did not pass, then unittest's own summary: "Ran N tests in S s" and OK or FAILED.
Exits 1 when a case failed or was skipped (a skip here means a browser was missing), 2 on bad
arguments."""
import argparse
import importlib
import os
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor, as_completed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

if __name__ == "__main__" and not __package__:
    # Run by its path: run again as the module of the project's package that it is (the root's
    # __main__.py runs it so, with the working folder kept).
    os.execv(sys.executable, [sys.executable, ROOT, "tests.web.page_parallel"] + sys.argv[1:])

PAGE_TEST = "tests.web.page_test"
ENGINES = ("chromium", "firefox", "webkit")
CASE_TIMEOUT = 600  # seconds; a case takes well under a minute


def case_ids(tests, engine):
    """The ids (Class.test_name) of the cases of the module tests that run in engine."""
    module = importlib.import_module(tests)
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    ids = []
    for group in suite:
        for case in group:
            # The cases of no engine of their own need Chromium's DevTools.
            if (getattr(type(case), "engine", None) or "chromium") == engine:
                ids.append(case.id()[len(module.__name__) + 1 :])
    return ids


def run_case(tests, folder, engine, case):
    """Runs one case of the module tests: (case, passed, seconds, output)."""
    begun = time.monotonic()
    try:
        done = subprocess.run(
            [sys.executable, ROOT, tests, folder, "--engines", engine, case],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=CASE_TIMEOUT,
        )
        output = done.stdout.decode(errors="replace")
        # unittest says "OK (skipped=1)" of a case that did not run.
        last = (output.strip().splitlines() or [""])[-1]
        passed = done.returncode == 0 and "skipped" not in last
    except subprocess.TimeoutExpired as stopped:
        output = (stopped.stdout or b"").decode(errors="replace")
        output += "\nstopped after %d s" % CASE_TIMEOUT
        passed = False
    return case, passed, time.monotonic() - begun, output


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--engine", required=True, choices=ENGINES)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--tests", default=PAGE_TEST, help="the cases' module (%s)" % PAGE_TEST)
    arguments = parser.parse_args(argv)
    if arguments.jobs < 1:
        parser.error("--jobs wants 1 or more")
    folder = os.path.abspath(arguments.folder)
    try:
        cases = case_ids(arguments.tests, arguments.engine)
    except ImportError as error:
        parser.error("no module %s: %s" % (arguments.tests, error))
    if not cases:
        print("page_parallel.py: no cases for %s in %s" % (arguments.engine, arguments.tests))
        return 1
    print(
        "%d cases in %s, %d at a time" % (len(cases), arguments.engine, arguments.jobs), flush=True
    )
    begun = time.monotonic()
    failed = []
    with ThreadPoolExecutor(arguments.jobs) as pool:
        runs = [
            pool.submit(run_case, arguments.tests, folder, arguments.engine, case) for case in cases
        ]
        for run in as_completed(runs):
            case, passed, seconds, output = run.result()
            print("%s %s (%.1f s)" % ("ok  " if passed else "FAIL", case, seconds), flush=True)
            if not passed:
                failed.append((case, output))
    for case, output in failed:
        print("\n==== %s\n%s" % (case, output.rstrip()))
    print("-" * 70)
    print("Ran %d tests in %.1fs\n" % (len(cases), time.monotonic() - begun))
    print("FAILED (failures=%d)" % len(failed) if failed else "OK")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
