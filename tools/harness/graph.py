"""A graph of steps run side by side: each step is a shell command that starts once every step it
needs has passed, while the cores it asks for are free and no running step holds a lock it takes.

Caller: tools/check. Each step's output goes to a log of its own; the screen shows a line as each
step starts and ends, with its time, and at the end the slowest steps. After a failure no new step
starts, the running ones end by themselves, and each failed step's log tail is shown with the one
command that runs that step alone."""

import os
import subprocess
import sys
import time

from tools.harness import SetupError

TAIL_LINES = 30  # of a failed step's log, on the screen
SLOWEST = 6  # steps named at the end, slowest first
POLL_SECONDS = 0.1


class Step:
    """One step: name (also its log's name), a bash command run in the root folder, the names of
    the steps it needs, the cores it keeps busy and the names of what it must not share with a
    step that runs at the same time (a port, a Wine prefix)."""

    def __init__(self, name, command, needs=(), cores=1, locks=()):
        self.name, self.command = name, command
        self.needs, self.cores, self.locks = tuple(needs), cores, frozenset(locks)
        self.process = self.started = self.seconds = self.code = None


class GraphError(SetupError):
    """The steps do not make a graph that can run: a need unknown, repeated names or a cycle. The
    test command cannot be set up, so it is the harness's set-up error."""


def check_graph(steps):
    """Raises GraphError unless every need names a step and the needs have no cycle."""
    names = [step.name for step in steps]
    if len(set(names)) != len(names):
        raise GraphError("steps named twice: %s" % sorted({n for n in names if names.count(n) > 1}))
    by_name = {step.name: step for step in steps}
    for step in steps:
        unknown = [need for need in step.needs if need not in by_name]
        if unknown:
            raise GraphError("%s needs %s, which no step is" % (step.name, ", ".join(unknown)))
    done = set()
    while len(done) < len(steps):
        ready = [s.name for s in steps if s.name not in done and set(s.needs) <= done]
        if not ready:
            raise GraphError(
                "the needs of %s go round in a cycle"
                % ", ".join(sorted(s.name for s in steps if s.name not in done))
            )
        done.update(ready)


def run(steps, root, logs, capacity, out=sys.stdout):
    """Runs steps (in their order where several could start) in folder root, their logs in folder
    logs, keeping at most capacity cores busy (a step that asks for more starts alone). Returns 0
    when every step passed, else 1."""
    check_graph(steps)
    os.makedirs(logs, exist_ok=True)
    begun = time.monotonic()

    def say(text):
        out.write("%6.1f s  %s\n" % (time.monotonic() - begun, text))
        out.flush()

    waiting, running, finished = list(steps), [], []
    passed = set()
    failed = []
    try:
        while waiting or running:
            for step in list(running):
                code = step.process.poll()
                if code is None:
                    continue
                step.process.log.close()
                step.code, step.seconds = code, time.monotonic() - step.started
                running.remove(step)
                finished.append(step)
                if code == 0:
                    passed.add(step.name)
                    say("done    %-28s %6.1f s" % (step.name, step.seconds))
                else:
                    failed.append(step)
                    say("FAILED  %-28s %6.1f s (exit code %d)" % (step.name, step.seconds, code))
            if not failed:
                for step in list(waiting):
                    busy = sum(s.cores for s in running)
                    held = set().union(*(s.locks for s in running))
                    if (
                        set(step.needs) <= passed
                        and not step.locks & held
                        and (not running or busy + step.cores <= capacity)
                    ):
                        start(step, root, logs)
                        waiting.remove(step)
                        running.append(step)
                        say("start   %s" % step.name)
            elif not running:
                break
            time.sleep(POLL_SECONDS)
    except KeyboardInterrupt:
        # The terminal's interrupt reached every step too (they share our process group): each
        # stops its own processes, and we wait for them.
        for step in running:
            step.process.wait()
        say("interrupted; logs in %s" % logs)
        return 130

    for step in failed:
        with open(log_path(logs, step), errors="replace") as log:
            lines = log.readlines()[-TAIL_LINES:]
        out.write("\n---- %s failed; the end of %s:\n" % (step.name, log_path(logs, step)))
        out.write("".join(lines).rstrip() + "\n")
        out.write("---- to run that step alone (once what it needs is built):\n")
        out.write("(cd %s && %s)\n" % (quoted(root), step.command))
    slowest = sorted(finished, key=lambda step: -step.seconds)[:SLOWEST]
    out.write(
        "\nSlowest steps: %s\n" % ", ".join("%s %.0f s" % (s.name, s.seconds) for s in slowest)
    )
    if failed or waiting:
        out.write(
            "FAILED: %s; not run: %s\n"
            % (", ".join(s.name for s in failed), ", ".join(s.name for s in waiting) or "none")
        )
        return 1
    out.write("All %d steps passed in %.0f s\n" % (len(steps), time.monotonic() - begun))
    return 0


def log_path(logs, step):
    return os.path.join(logs, step.name + ".log")


def quoted(path):
    return "'" + path.replace("'", "'\\''") + "'"


def start(step, root, logs):
    log = open(log_path(logs, step), "wb")
    log.write(("$ %s\n" % step.command).encode())
    log.flush()
    step.process = subprocess.Popen(
        ["bash", "-euo", "pipefail", "-c", step.command],
        cwd=root,
        stdin=subprocess.DEVNULL,
        stdout=log,
        stderr=subprocess.STDOUT,
    )
    step.process.log = log
    step.started = time.monotonic()
