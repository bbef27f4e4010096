"""A page whose program waits inside its window procedure, in headless Chromium: the layer stops
it with its message, rather than resuming it anywhere.
Usage: python3 ROOT tests.web.wait_in_procedure_test FOLDER"""

import sys

from tools.harness import SetupError, TestFailure, explain
from tools.harness.web import Browser, Server

# The program reaches its wait at its first paint; this only bounds a page that never says so.
RUN_SECONDS = 20
MESSAGE = "the program waits inside a window procedure, which the page cannot"


def main():
    if len(sys.argv) != 2:
        sys.exit(
            "usage: python3 ROOT tests.web.wait_in_procedure_test FOLDER"
            " (build/web-tests/wait-in-procedure)"
        )
    try:
        with Server(sys.argv[1]) as server, Browser() as browser:
            browser.open(server.url())
            ended = browser.wait_for(
                "var w = window.waitInside;"
                "return w.exitCode !== null || w.failed !== null ? [w.exitCode, w.failed] : null;",
                RUN_SECONDS,
                "the page to stop or end",
            )
    except (SetupError, TestFailure) as error:
        sys.exit("wait inside a procedure: %s" % explain(error))
    exit_code, failed = ended
    if failed is None or MESSAGE not in failed:
        sys.exit(
            "wait inside a procedure: the page ended with code %s and message %r, not %r"
            % (exit_code, failed, MESSAGE)
        )
    print("wait inside a procedure: stopped with %r" % failed)


if __name__ == "__main__":
    main()
