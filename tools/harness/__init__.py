"""The test tools' harness: one module for each thing outside the program that tests and scripts
meet (processes, the X server, the Wine session, the game under X, PNG files)."""


class StoppedAtTheEnd:
    """An outside process (or a group of them) that a with statement stops at its end."""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class SetupError(Exception):
    """A step that sets up an outside process failed; the message names the step and carries
    the tool's own output."""


def tail(path, lines=40):
    """The last lines of a log, for a message that says why a step failed."""
    try:
        with open(path, errors="replace") as log:
            return "".join(log.readlines()[-lines:]).rstrip() or "(nothing)"
    except OSError:
        return "(no log)"
