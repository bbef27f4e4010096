"""Scripts' door to the harness (tools/harness/): private X servers, the game under X, and the
Wine session with CTest's runner under it.

    tools/testenv x [--depth 16] [--hidpi] [--log FILE] -- COMMAND [ARGS...]  # with DISPLAY set
    tools/testenv xvfb-start DIR [--with-16] [--with-hidpi]   # lasting servers: DIR/display,
                                               # DIR/display16, DIR/display-hidpi
    tools/testenv xvfb-stop DIR
    tools/testenv game [OPTIONS] PROGRAM       # the game as a player meets it: see --help
    tools/testenv wine-start PREFIX            # a lasting session, recorded in PREFIX.session
    tools/testenv wine-stop PREFIX
    tools/testenv wine-run PREFIX PROGRAM [ARGS...]  # `wine PROGRAM` in the session

Every process is started in a session of its own and stopped by its PID.
"""

import argparse
import subprocess
import sys

from tools.harness import SetupError, explain, wine, xserver

# ---- The command line ---------------------------------------------------------------------------


def _xvfb_start(args):
    try:
        for line in xserver.start_lasting(args.dir, args.with_16, args.with_hidpi):
            print(line)
    except SetupError as failure:
        print("testenv: %s" % explain(failure), file=sys.stderr)
        return 1
    return 0


def _xvfb_stop(args):
    return 0 if xserver.stop_lasting(args.dir) else 1


def _run_in_x(args):
    try:
        if args.hidpi:
            server = xserver.Xvfb.hidpi(log=args.log)
        else:
            server = xserver.Xvfb(depth=args.depth, log=args.log)
    except SetupError as failure:
        print("testenv: %s" % explain(failure), file=sys.stderr)
        return 125
    with server:
        try:
            return subprocess.call(args.command, env=xserver.x_environment(server.display))
        except OSError as failure:
            print("testenv: cannot run %s: %s" % (args.command[0], failure), file=sys.stderr)
            return 127


def _command(arguments):
    if arguments[:1] == ["--"]:
        arguments = arguments[1:]
    return arguments


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["game"]:
        # Only this command needs python3-xlib.
        from tools.harness import game

        parser = argparse.ArgumentParser(prog="testenv game")
        game.add_arguments(parser)
        return game.run_from_arguments(parser.parse_args(argv[1:]))
    parser = argparse.ArgumentParser(prog="testenv", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    x = commands.add_parser("x", help="run a command on a private Xvfb of its own")
    x.add_argument("--depth", type=int, default=24)
    x.add_argument(
        "--hidpi", action="store_true", help="a desktop at 200 %%: 2048 x 1536, Xft.dpi 192"
    )
    x.add_argument("--log", help="keep the server's output in this file")
    x.add_argument("command", nargs=argparse.REMAINDER)
    for name, text in (
        ("xvfb-start", "start lasting servers, recorded in DIR"),
        ("xvfb-stop", "stop the servers recorded in DIR"),
    ):
        verb = commands.add_parser(name, help=text)
        verb.add_argument("dir")
        if name == "xvfb-start":
            verb.add_argument("--with-16", action="store_true", help="and a 16-bit one")
            verb.add_argument(
                "--with-hidpi", action="store_true", help="and one of a desktop at 200 %%"
            )
    commands.add_parser(
        "game", help="start the game on a private Xvfb and play it (testenv game --help)"
    )
    for name, text in (
        ("wine-start", "start a lasting Wine session for PREFIX"),
        ("wine-stop", "stop the Wine session of PREFIX"),
    ):
        commands.add_parser(name, help=text).add_argument("prefix")
    run = commands.add_parser("wine-run", help="run a program with wine in PREFIX's session")
    run.add_argument("prefix")
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.what in ("x", "wine-run"):
        args.command = _command(args.command)
        if not args.command:
            parser.error("%s: which command?" % args.what)
    return {
        "x": _run_in_x,
        "xvfb-start": _xvfb_start,
        "xvfb-stop": _xvfb_stop,
        "wine-start": wine.start_session,
        "wine-stop": wine.stop_session,
        "wine-run": wine.run_program,
    }[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
