"""A page whose program waits inside its window procedure, in headless Chromium: the layer stops
it with its message, rather than resuming it anywhere.
Usage: python3 ROOT tests.web.wait_in_procedure_test FOLDER"""

import sys
import time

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
    server = Server(sys.argv[1])
    try:
        browser = Browser()
        try:
            browser.open(server.url())
            deadline = time.monotonic() + RUN_SECONDS
            ended = None
            while ended is None and time.monotonic() < deadline:
                ended = browser.run(
                    "var w = window.waitInside;"
                    "return w.exitCode !== null || w.failed !== null ?"
                    " [w.exitCode, w.failed] : null;"
                )
                time.sleep(0.05)
        finally:
            browser.quit()
    finally:
        server.stop()
    if ended is None:
        sys.exit(
            "wait inside a procedure: the page neither stopped nor ended in %d s" % RUN_SECONDS
        )
    exit_code, failed = ended
    if failed is None or MESSAGE not in failed:
        sys.exit(
            "wait inside a procedure: the page ended with code %s and message %r, not %r"
            % (exit_code, failed, MESSAGE)
        )
    print("wait inside a procedure: stopped with %r" % failed)


if __name__ == "__main__":
    main()
