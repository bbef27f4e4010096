"""The known game in headless Chromium: the replay suite, built over the browser layer, runs in its
test page, and its result is GoogleTest's own.
Usage: python3 ROOT tests.web.known_game_test PAGE_FOLDER"""

import sys

from tools.harness import SetupError, TestFailure, explain
from tools.harness.web import Browser, Server

# The whole game plays in well under a second here; this only bounds a page that never ends.
RUN_SECONDS = 120
PASSED = "[  PASSED  ] 1 test."


def run_known_game(folder):
    """The suite's exit code, printed lines and the layer's present count, from one page load."""
    with Server(folder) as server, Browser() as browser:
        browser.open(server.url())
        try:
            return browser.wait_for(
                "var k = window.knownGame;"
                "return k && (k.exitCode !== null || k.failed !== null) ? "
                "[k.exitCode, k.failed, k.lines, (window.zeltorinStats || {}).presents] : null;",
                RUN_SECONDS,
                "the page to end",
            )
        except TestFailure as failure:
            lines = browser.run("return window.knownGame ? window.knownGame.lines : [];")
            raise TestFailure(
                "the page did not end within %d s; it printed:" % RUN_SECONDS, said="\n".join(lines)
            ) from failure


def main():
    if len(sys.argv) != 2:
        sys.exit(
            "usage: python3 ROOT tests.web.known_game_test PAGE_FOLDER (build/web-tests/known-game)"
        )
    try:
        exit_code, failed, lines, presents = run_known_game(sys.argv[1])
    except (SetupError, TestFailure) as error:
        sys.exit("known game in Chromium: %s" % explain(error))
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
