"""The test tools' harness: one module for each thing outside the program that tests and scripts
meet (processes, the X server, the Wine session, the game under X, the browsers, PNG files), and
the two errors that all of them raise: SetupError and TestFailure."""


class StoppedAtTheEnd:
    """An outside process (or a group of them) that a with statement stops at its end."""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def indented(text):
    """text as the lines below a message's first: each indented, "(nothing)" when empty."""
    text = (text or "").rstrip()
    return "\n".join("    " + line for line in (text or "(nothing)").splitlines())


class HarnessError(Exception):
    """The first line says why (the step or the check, and what went wrong); said, when given,
    is the outside tool's own words, shown indented below it. Raised `from` the error that caused
    it, whose own words explain() adds."""

    def __init__(self, why, said=None):
        self.why, self.said = why, said
        super().__init__(why if said is None else "%s\n%s" % (why, indented(said)))


class SetupError(HarnessError):
    """A step that sets up an outside process (a server, a browser, Wine, an X server) failed."""


class TestFailure(HarnessError, AssertionError):
    """A check failed: what was seen; image, when there is one, shows it. An AssertionError, so
    that unittest counts it as a failure of the test, not as an error in it."""

    def __init__(self, why, image=None, said=None):
        super().__init__(why, said)
        self.image = image


def explain(error):
    """What reaches the screen for error: its own message, then the words of each error that
    caused it (raise ... from), each below the one it caused."""
    lines = [str(error) or type(error).__name__]
    cause, seen = error.__cause__, {id(error)}
    while cause is not None and id(cause) not in seen:
        seen.add(id(cause))
        words = str(cause).strip() or type(cause).__name__
        if not isinstance(cause, HarnessError):
            words = "%s: %s" % (type(cause).__name__, words)
        lines.append("  because " + words.replace("\n", "\n    "))
        cause = cause.__cause__
    return "\n".join(lines)


def tail(path, lines=40):
    """The last lines of a log, for a message that says why a step failed."""
    try:
        with open(path, errors="replace") as log:
            return "".join(log.readlines()[-lines:]).rstrip() or "(nothing)"
    except OSError:
        return "(no log)"
