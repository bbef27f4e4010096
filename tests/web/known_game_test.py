#!/usr/bin/python3
"""The known game in headless Chromium: the replay suite, built over the browser layer, runs in its
test page, and its result is GoogleTest's own. Usage: known_game_test.py PAGE_FOLDER"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from webpage import Browser, Failure, Server  # noqa: E402

# The whole game plays in well under a second here; this only bounds a page that never ends.
RunSeconds = 120
Passed = "[  PASSED  ] 1 test."


def Run(folder):
    """The suite's exit code, printed lines and the layer's present count, from one page load."""
    server = Server(folder)
    try:
        browser = Browser()
        try:
            browser.Open(server.Url())
            deadline = time.monotonic() + RunSeconds
            while True:
                result = browser.Run(
                    "var k = window.knownGame;"
                    "return k && (k.exitCode !== null || k.failed !== null) ? "
                    "[k.exitCode, k.failed, k.lines, (window.zeltorinStats || {}).presents] : null;"
                )
                if result:
                    return result
                if time.monotonic() > deadline:
                    lines = browser.Run("return window.knownGame ? window.knownGame.lines : [];")
                    raise Failure(
                        "the page did not end within %d s; it printed:\n%s"
                        % (RunSeconds, "\n".join(lines))
                    )
                time.sleep(0.05)
        finally:
            browser.Quit()
    finally:
        server.Stop()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: %s PAGE_FOLDER (build/web-tests/known-game)" % sys.argv[0])
    try:
        exit_code, failed, lines, presents = Run(sys.argv[1])
    except Failure as error:
        sys.exit("known game in Chromium: %s" % error)
    if lines:
        print("\n".join(lines))
    if failed is not None:
        sys.exit("known game in Chromium: the page failed: %s" % failed)
    # The layer's canvas must have been drawn on: the window was made and shown in the page.
    if not presents:
        sys.exit("known game in Chromium: the layer never put a picture on the page's canvas")
    if exit_code != 0 or Passed not in lines:
        sys.exit(
            "known game in Chromium: the suite ended with code %s%s"
            % (exit_code, "" if Passed in lines else ', without "%s"' % Passed)
        )
    print("known game in Chromium: passed, %d presents on the canvas" % presents)


if __name__ == "__main__":
    main()
