"""The known game in headless Chromium: the replay suite, built over the browser layer, runs in its
test page, and its result is GoogleTest's own.
Usage: python3 ROOT tests.web.known_game_test PAGE_FOLDER"""

import sys
import time

from tools.harness.web import Browser, Failure, Server

# The whole game plays in well under a second here; this only bounds a page that never ends.
RUN_SECONDS = 120
PASSED = "[  PASSED  ] 1 test."


def run_known_game(folder):
    """The suite's exit code, printed lines and the layer's present count, from one page load."""
    server = Server(folder)
    try:
        browser = Browser()
        try:
            browser.open(server.url())
            deadline = time.monotonic() + RUN_SECONDS
            while True:
                result = browser.run(
                    "var k = window.knownGame;"
                    "return k && (k.exitCode !== null || k.failed !== null) ? "
                    "[k.exitCode, k.failed, k.lines, (window.zeltorinStats || {}).presents] : null;"
                )
                if result:
                    return result
                if time.monotonic() > deadline:
                    lines = browser.run("return window.knownGame ? window.knownGame.lines : [];")
                    raise Failure(
                        "the page did not end within %d s; it printed:\n%s"
                        % (RUN_SECONDS, "\n".join(lines))
                    )
                time.sleep(0.05)
        finally:
            browser.quit()
    finally:
        server.stop()


def main():
    if len(sys.argv) != 2:
        sys.exit(
            "usage: python3 ROOT tests.web.known_game_test PAGE_FOLDER (build/web-tests/known-game)"
        )
    try:
        exit_code, failed, lines, presents = run_known_game(sys.argv[1])
    except Failure as error:
        sys.exit("known game in Chromium: %s" % error)
    if lines:
        print("\n".join(lines))
    if failed is not None:
        sys.exit("known game in Chromium: the page failed: %s" % failed)
    # The layer's canvas must have been drawn on: the window was made and shown in the page.
    if not presents:
        sys.exit("known game in Chromium: the layer never put a picture on the page's canvas")
    if exit_code != 0 or PASSED not in lines:
        sys.exit(
            "known game in Chromium: the suite ended with code %s%s"
            % (exit_code, "" if PASSED in lines else ', without "%s"' % PASSED)
        )
    print("known game in Chromium: passed, %d presents on the canvas" % presents)


if __name__ == "__main__":
    main()
