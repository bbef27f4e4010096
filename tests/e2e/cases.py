"""The end-to-end cases: each starts the game on the Xvfb and plays it from outside, as a player
would."""

import datetime
import os
import statistics
import subprocess
import time

from tests.e2e import picture, xsession
from tests.e2e.picture import cells_of, CATALOGUE, quarter_turned
from tests.e2e.xsession import Game, remove_stale_faketime_objects, stop_process
from tools.harness import TestFailure, processes
from tools.harness.constants import GAME_SIZE, WINDOW_OUTER_SIZE

TEE = CATALOGUE[picture.FIRST_PIECE]
BAR = CATALOGUE[picture.FIRST_PREVIEW]
FIRST_CELLS = cells_of(TEE, picture.SPAWN_COLUMN, picture.SPAWN_ROW)
FIRST_PREVIEW_CELLS = cells_of(BAR, picture.PREVIEW_COLUMN, picture.PREVIEW_ROW)
# The client area at creation: Linux gives the game area exactly; Wine keeps the window's outer
# size, 462 x 538 as the game asks for it, and takes from it the frame that it draws, whose size
# differs between Wine's versions (454 x 511 is left under Wine 8, 454 x 504 under Wine 10).
LINUX_CLIENT_SIZE = GAME_SIZE
WINDOWS_OUTER_SIZE = WINDOW_OUTER_SIZE
LARGER_CLIENT_SIZE = (700, 600)
FIRST_PICTURE_TIMEOUT = 0.5
# Each line's ink starts this close to the other build's, across and twice that down: the fonts'
# side bearings differ by a pixel or so, their ascents by a few.
CROSS_BUILD_INK_SLACK = 2
GRAVITY_PERIOD = 1.01  # 101 ticks of 10 ms at speed 0
# Down shows at the next tick, 10 ms on; without it the next fall comes a whole gravity period
# after the one just seen. Half a period tells the two apart with room for a loaded machine.
DOWN_LATENCY_LIMIT = GRAVITY_PERIOD / 2
DOWN_PRESSES = 5
HOLD_AT_WALL = 0.6  # about 15 further auto-repeats after the piece reached the wall
KEY_STEP_TIMEOUT = 3  # a slide to the wall takes 660 ms until the first repeat, then 40 ms a column
CLOSE_TIMEOUT = 10
GAME_OVER_TIMEOUT = 60
LANDING_TIMEOUT = 15
GAME_OVER_PRESS_INTERVAL = 0.012  # about one Down per tick
NO_DISPLAY_TIMEOUT = 5
SEATED_RUN = 2  # seconds that the game must play on a compositor with a seat
# (seed, catalogue entry of the second preview). By the generator rule: state = seed * 214013 +
# 2531011 mod 2^32, entry = ((state >> 16) & 0x7fff) % 7. Both differ from entry 6, which an
# unseeded generator gives third, from entry 1 (a preview that does not seem to change), from each
# other, and from the seeds one second off.
SEED_CASES = ((1766365201, 4), (1766365203, 3))


class Suite:
    """What the cases share: the Xvfb, the builds, where pictures go, and what earlier cases saw."""

    def __init__(self, xvfb, builds, out_dir, font):
        self.xvfb, self.builds, self.out_dir, self.font = xvfb, builds, out_dir, font
        self.first = {}  # build name: its first picture's 452 x 502 game area
        self.ink = {}  # build name: the ink boxes of its three text lines
        self.bands = {}  # build name: its text band, the text as that build draws it
        # The Linux layer's font is known glyph for glyph: its text is checked pixel for pixel.
        self.bands["linux"] = picture.render((), text=font.lines()).crop(*picture.TEXT_BAND)

    def start_game(self, build, **options):
        return Game(self.xvfb, build, out_dir=self.out_dir, **options)


def expected_picture(suite, build, filled, width, height):
    """The picture for these filled cells, with the build's text where it is known."""
    image = picture.render(filled, width, height)
    band = suite.bands.get(build.name)
    if band is None:
        return image, (picture.TEXT_BAND,)
    image.paste(band, *picture.TEXT_BAND[:2])
    return image, ()


def read_play(suite, build, image):
    """The board's and the preview's filled cells of a picture that is, in every pixel, the one
    that PaintAll draws for them; raises picture.Unreadable for any other picture."""
    board, preview = picture.read_grid(image)
    expected, exclude = expected_picture(suite, build, board | preview, image.width, image.height)
    differences = picture.Differences(image, expected, exclude)
    if differences:
        raise picture.Unreadable("not the picture of its own cells: %s" % differences)
    return board, preview


def said(game):
    """What the game wrote, for a failure message."""
    output = game.output()
    return (": " + output[-300:]) if output else " and wrote nothing"


def describe(cells):
    return "{%s}" % ", ".join(
        "(%d, %d)" % cell for cell in sorted(cells, key=lambda c: (c[1], c[0]))
    )


def first_picture(suite, build):
    """The first picture, pixel for pixel, and the text lines at their origins."""
    with suite.start_game(build) as game:
        game.wait_for_play()

        def matches(image):
            board, preview = picture.read_grid(image)
            if (board, preview) != (FIRST_CELLS, FIRST_PREVIEW_CELLS):
                raise picture.Unreadable(
                    "board %s, preview %s" % (describe(board), describe(preview))
                )
            expected, exclude = expected_picture(
                suite, build, board | preview, image.width, image.height
            )
            differences = picture.Differences(image, expected, exclude)
            if differences:
                raise picture.Unreadable(str(differences))
            return image

        # Painted; a picture caught in the middle of the first tick's repaint is taken again, but
        # well before the first gravity step moves the piece.
        image = game.wait_for("first picture", matches, FIRST_PICTURE_TIMEOUT)
        if build.scale == 1:
            image.save_png(os.path.join(suite.out_dir, "first-picture-%s.png" % build.name))
        else:
            # As the screen shows it.
            game.screen_picture.save_png(
                os.path.join(suite.out_dir, "first-picture-%s-%dx.png" % (build.name, build.scale))
            )
        left, top, right, bottom = game.insets
        wanted = (
            LINUX_CLIENT_SIZE
            if build.name == "linux"
            else (WINDOWS_OUTER_SIZE[0] - left - right, WINDOWS_OUTER_SIZE[1] - top - bottom)
        )
        if (image.width, image.height) != wanted:
            raise TestFailure(
                "the client area is %d x %d, not %d x %d (frame %s)"
                % (image.width, image.height, *wanted, game.insets)
            )
        on_screen = tuple(n * build.scale for n in wanted)
        if game.client_size() != on_screen:
            raise TestFailure(
                "the client area is %d x %d screen pixels, not %d x %d at %dx"
                % (*game.client_size(), *on_screen, build.scale)
            )
        problems, boxes = picture.check_text_lines(image)
        if problems:
            raise TestFailure("; ".join(problems))
        suite.first[build.name] = image.crop(
            0, 0, picture.GAME_AREA_WIDTH, picture.GAME_AREA_HEIGHT
        )
        suite.ink[build.name] = boxes
        suite.bands[build.name] = image.crop(*picture.TEXT_BAND)
        return "ink of the three lines at %s" % ", ".join("(%d, %d)" % box[:2] for box in boxes)


def same_picture(suite, _build):
    """Both builds draw the same first picture outside the text lines' boxes."""
    missing = [name for name in ("linux", "windows") if name not in suite.first]
    if missing:
        raise TestFailure("no first picture of the %s build to compare" % " and ".join(missing))
    linux, windows = suite.first["linux"], suite.first["windows"]
    differences = picture.Differences(linux, windows, picture.TEXT_BOXES)
    if differences:
        contract = picture.render(FIRST_CELLS | FIRST_PREVIEW_CELLS)
        blame = ", ".join(
            "%s %d" % (name, picture.Differences(image, contract, picture.TEXT_BOXES).count)
            for name, image in (("linux", linux), ("windows", windows))
        )
        raise TestFailure(
            "linux and windows differ: %s (pixels off the drawing contract: %s)"
            % (differences, blame)
        )
    # The fonts differ, but each line's ink must start where the other build's does.
    for name, (l_box, w_box) in zip(
        ("score", "High", "speed"), zip(suite.ink["linux"], suite.ink["windows"])
    ):
        if (
            abs(l_box[0] - w_box[0]) > CROSS_BUILD_INK_SLACK
            or abs(l_box[1] - w_box[1]) > CROSS_BUILD_INK_SLACK * 2
        ):
            raise TestFailure(
                "the %s line's ink starts at (%d, %d) on linux but at (%d, %d) on windows"
                % (name, l_box[0], l_box[1], w_box[0], w_box[1])
            )
    return (
        "identical outside the text boxes; each line's ink starts within %d px across builds"
        % CROSS_BUILD_INK_SLACK
    )


class Tracker:
    """Follows the falling piece on an otherwise empty board through a run of key presses."""

    def __init__(self, suite, build, game, code, column):
        self.suite, self.build, self.game = suite, build, game
        self.code, self.column, self.row, self.seen = (
            code,
            column,
            picture.SPAWN_ROW,
            time.monotonic(),
        )

    def where(self, code, column, rows):
        """Waits until the piece shows as code at column, in one of rows; returns its row."""

        def test(image):
            board, _ = read_play(self.suite, self.build, image)
            for row in rows:
                if board == cells_of(code, column, row):
                    return row
            raise picture.Unreadable("the board shows %s" % describe(board))

        return self.game.wait_for(
            "piece %s at column %d, rows %d-%d" % (code[:9], column, rows[0], rows[-1]),
            test,
            KEY_STEP_TIMEOUT,
        )

    def expect(self, keys, code, column, timeout=KEY_STEP_TIMEOUT):
        """Presses keys, then waits for the piece as code at column. Gravity may have moved it
        down meanwhile, by one row a period, but no further."""
        self.game.press(*keys)
        falls = 2 + int((time.monotonic() - self.seen + timeout) / GRAVITY_PERIOD)
        self.row = self.where(code, column, range(self.row, min(self.row + falls, 18) + 1))
        self.code, self.column, self.seen = code, column, time.monotonic()


def case_keys(suite, build):
    """Left, Right and Up move and turn the piece as seen; held Left stops at the wall; other keys
    do nothing; Down makes it fall at the next tick."""
    with suite.start_game(build) as game:
        game.wait_for_play()
        game.focus()
        suite.xvfb.ensure_num_lock_off()
        piece = Tracker(suite, build, game, TEE, picture.SPAWN_COLUMN)
        turned = quarter_turned(TEE)
        steps = (
            ("Left", ["Left"], TEE, 3),
            ("Right twice", ["Right", "Right"], TEE, 5),
            ("Up", ["Up"], turned, 5),
            # Nothing else may act: the Right behind them must find the piece where Up left it.
            (
                "Space, Escape, Return, Tab, a, Shift, Control, then Right",
                ["space", "Escape", "Return", "Tab", "a", "Shift_L", "Control_L", "Right"],
                turned,
                6,
            ),
            ("keypad Left with Num Lock off", ["KP_Left"], turned, 5),
        )
        for label, keys, code, column in steps:
            try:
                piece.expect(keys, code, column)
            except TestFailure as failure:
                raise TestFailure("after %s" % label, failure.image) from failure

        # The turned tee has its left cells in box column 1: at the wall its box stands at -1.
        wall = -1
        game.key_down("Left")
        try:
            try:
                piece.row = piece.where(
                    turned, wall, range(piece.row, piece.row + 2 + int(KEY_STEP_TIMEOUT))
                )
            except TestFailure as failure:
                raise TestFailure(
                    "Left held down did not slide the piece to the wall", failure.image
                ) from failure
            time.sleep(HOLD_AT_WALL)
            try:
                piece.row = piece.where(turned, wall, range(piece.row, piece.row + 2))
            except TestFailure as failure:
                raise TestFailure(
                    "Left held down at the wall moved the piece on", failure.image
                ) from failure
        finally:
            game.key_up("Left")
        piece.seen = time.monotonic()

        latencies = []
        for press in range(DOWN_PRESSES):
            before = piece.row
            pressed = time.monotonic()
            game.press("Down")
            # Each press follows a fall just seen, so the game's own next step is a whole period
            # away; only the first may meet one that was due anyway.
            rows = range(before + 1, before + (3 if press == 0 else 2))
            try:
                piece.row = piece.where(turned, wall, rows)
            except TestFailure as failure:
                raise TestFailure(
                    "Down did not make the piece fall one row", failure.image
                ) from failure
            latencies.append(time.monotonic() - pressed)
        typical = statistics.median(latencies)
        if typical > DOWN_LATENCY_LIMIT:
            raise TestFailure(
                "after Down the piece fell only after %.2f s (median of %s), as without Down"
                % (typical, ", ".join("%.2f" % t for t in latencies))
            )
        return "wall at column 0; Down fell after %.0f ms (median)" % (typical * 1000)


def case_seed(suite, build):
    """With the clock fixed, the piece drawn at the first landing is the one the seed gives."""
    details = []
    remove_stale_faketime_objects()
    for seed, entry in SEED_CASES:
        clock = datetime.datetime.fromtimestamp(seed, datetime.timezone.utc).strftime(
            "%Y-%m-%d %H:%M:%S"
        )
        # The wall clock stands still at the seed; the monotonic clock, which paces the ticks,
        # runs on: with it faked as well the game would never get a tick.
        wrapper = ["faketime", "--exclude-monotonic", "-f", clock]
        with suite.start_game(build, wrapper=wrapper, env={"TZ": "UTC"}) as game:
            game.wait_for_play()
            game.focus()
            deadline = time.monotonic() + LANDING_TIMEOUT
            while True:
                game.press("Down")
                image = game.capture()
                try:
                    if picture.read_grid(image)[1] not in (FIRST_PREVIEW_CELLS, frozenset()):
                        break
                except picture.Unreadable:
                    pass
                if time.monotonic() > deadline:
                    raise TestFailure(
                        "the first piece did not land within %d s of Down presses" % LANDING_TIMEOUT
                    )
                time.sleep(GAME_OVER_PRESS_INTERVAL)

            landed = cells_of(TEE, picture.SPAWN_COLUMN, 18)

            def after_landing(image):
                # The bar, the first preview, falls over the tee on the floor: once it has left
                # row 0 the spawn is over and the preview shows its successor.
                board, preview = read_play(suite, build, image)
                if settle(board, landed, BAR, range(1, 17)) is None:
                    raise picture.Unreadable(
                        "the board shows %s, not the tee on the floor and the bar falling"
                        % describe(board)
                    )
                return preview

            preview = game.wait_for("picture after the first landing", after_landing)
            shown = picture.catalogue_entry(picture.preview_code(preview))
            if shown != entry:
                raise TestFailure(
                    "with the clock at %s (seed %d) the second preview is %s, not entry %d"
                    % (
                        clock,
                        seed,
                        "entry %d" % shown if shown is not None else describe(preview),
                        entry,
                    )
                )
            details.append("seed %d: entry %d" % (seed, entry))
    return "; ".join(details)


def repaint(suite, build):
    """Uncovering and enlarging the window repaint it fully from the game; the game area stays at
    the top-left and the rest shows the window colour."""
    with suite.start_game(build) as game:
        game.wait_for_play()
        cover = game.cover()
        try:
            magenta = bytes(((0xFF, 0x00, 0xFF)))

            def covered(image):
                return (
                    True if image.rgb == bytearray(magenta * (image.width * image.height)) else None
                )

            game.wait_for("picture of the covering window", covered)
        finally:
            cover.unmap()
            cover.destroy()
            game.x.sync()

        def repainted(image):
            board, preview = read_play(suite, build, image)
            return True if len(board) == 4 and preview == FIRST_PREVIEW_CELLS else None

        try:
            game.wait_for("repainted picture after the cover went", repainted)
        except TestFailure as failure:
            raise TestFailure("after uncovering", failure.image) from failure

        build.resize(game, *LARGER_CLIENT_SIZE)

        def enlarged(image):
            if (image.width, image.height) != LARGER_CLIENT_SIZE:
                raise picture.Unreadable("a client area of %d x %d" % (image.width, image.height))
            return repainted(image)

        try:
            game.wait_for("repainted %d x %d picture" % LARGER_CLIENT_SIZE, enlarged)
        except TestFailure as failure:
            raise TestFailure("after resizing", failure.image) from failure
        return "uncovered and %d x %d pictures complete" % LARGER_CLIENT_SIZE


def settle(board, settled, code, rows):
    """The row at which the piece code (its box in the spawn column) lies in board over the
    settled cells, looked for among rows; None when board is not that picture."""
    for row in rows:
        cells = cells_of(code, picture.SPAWN_COLUMN, row)
        if not cells & settled and board == settled | cells:
            return row
    return None


def can_fall(code, row, settled):
    below = cells_of(code, picture.SPAWN_COLUMN, row + 1)
    return all(r < picture.BOARD_ROWS for _, r in below) and not below & settled


def drop(code, row, settled):
    """The row at which the piece, falling straight down from row, lands."""
    while can_fall(code, row, settled):
        row += 1
    return row


def game_over(suite, build):
    """Down, pressed again and again, piles the pieces up in the middle; the game ends with exit
    code 0 at the landing that rests a piece in rows 0-2, and not before."""
    with suite.start_game(build) as game:
        board, preview, _ = game.wait_for_play()
        game.focus()
        settled, code, coming = frozenset(), TEE, picture.FIRST_PREVIEW
        row = settle(board, settled, code, range(picture.BOARD_ROWS))
        started = time.monotonic()
        # One Down at a time, each followed until its gravity step shows, so that every fall and
        # every landing is seen: the board must always be the pile plus the falling piece.
        while game.alive():
            if time.monotonic() - started > GAME_OVER_TIMEOUT:
                raise TestFailure(
                    "the game still ran after %g s of Down presses" % GAME_OVER_TIMEOUT
                )
            game.press("Down")
            step_deadline = time.monotonic() + KEY_STEP_TIMEOUT
            board = image = None
            while game.alive():
                if time.monotonic() > step_deadline:
                    raise TestFailure(
                        "after Down neither a fall nor a landing showed: the board is %s"
                        % (describe(board) if board is not None else "unreadable"),
                        image,
                    )
                try:
                    image = game.capture()
                    board, preview = picture.read_grid(image)
                except (picture.Unreadable, TestFailure):
                    continue  # caught in the middle of drawing, or the game has just ended
                # Gravity may have added a step of its own to the one that Down asked for.
                fallen = settle(board, settled, code, range(row + 1, row + 3))
                if fallen is not None:
                    row = fallen
                    break
                next_entry = picture.catalogue_entry(picture.preview_code(preview))
                landing = None
                for rest in (row, row + 1) if next_entry is not None else ():
                    cells = cells_of(code, picture.SPAWN_COLUMN, rest)
                    spawned = settle(board, settled | cells, CATALOGUE[coming], (1, 2))
                    if spawned is not None and not cells & settled:
                        landing = rest, spawned
                        break
                if landing is not None:
                    rest, spawned = landing
                    if can_fall(code, rest, settled):
                        raise TestFailure(
                            "the piece landed at row %d though it could fall further" % rest, image
                        )
                    settled |= cells_of(code, picture.SPAWN_COLUMN, rest)
                    code, coming, row = CATALOGUE[coming], next_entry, spawned
                    break
        exit_code = game.wait_exit(CLOSE_TIMEOUT)
        took = time.monotonic() - started
        if exit_code != 0:
            raise TestFailure("the game ended with code %s%s" % (exit_code, said(game)))
        # A gravity step of the game's own may have come between a Down and its picture, and the
        # Down then acted on the next tick unseen: the end may lie one landing beyond the last
        # picture, but no further. The game must end at the first landing in rows 0-2.
        ending = drop(code, row, settled)
        if ending > 2:
            pile = settled | cells_of(code, picture.SPAWN_COLUMN, ending)
            ending = drop(CATALOGUE[coming], 1, pile)
        if ending > 2:
            raise TestFailure(
                "the game ended before a landing in rows 0-2: the last picture showed the piece at "
                "row %d over the pile %s" % (row, describe(settled))
            )
        return "exit code 0 after %.1f s, at a landing in row %d on %d piled cells" % (
            took,
            ending,
            len(settled),
        )


def close(suite, build):
    """WM_DELETE_WINDOW, as a window manager sends it, ends the game with exit code 0."""
    with suite.start_game(build) as game:
        game.wait_for_play()
        asked = time.monotonic()
        game.close()
        code = game.wait_exit(CLOSE_TIMEOUT)
        if code is None:
            raise TestFailure("the game still ran %d s after WM_DELETE_WINDOW" % CLOSE_TIMEOUT)
        if code != 0:
            raise TestFailure("the game ended with code %d%s" % (code, said(game)))
        return "exit code 0 after %.0f ms" % ((time.monotonic() - asked) * 1000)


def dead_display():
    """A display that no server serves: one that a server of ours picked itself, then left."""
    with xsession.xserver.Xvfb() as server:
        return server.display


def start_without_x(build, env):
    """The game started in env, found by no X window: its output comes through pipes."""
    return processes.start(build.command(), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def one_line_and_failure(build, env, label):
    """Runs the game in env, where it cannot play: it must end at once, non-zero, with one line
    on stderr and nothing on stdout. Returns that line."""
    process = start_without_x(build, env)
    try:
        out, err = process.communicate(timeout=NO_DISPLAY_TIMEOUT)
    except subprocess.TimeoutExpired:
        stop_process(process)
        raise TestFailure("with %s the game still ran after %d s" % (label, NO_DISPLAY_TIMEOUT))
    finally:
        stop_process(process)
    lines = err.decode(errors="replace").splitlines()
    if process.returncode < 0:
        raise TestFailure("with %s the game was ended by signal %d" % (label, -process.returncode))
    if process.returncode == 0:
        raise TestFailure("with %s the game exited with code 0" % label)
    if len(lines) != 1 or not lines[0].strip():
        raise TestFailure("with %s stderr held %d lines: %r" % (label, len(lines), err[:300]))
    if out:
        raise TestFailure("with %s the game wrote to stdout: %r" % (label, out[:200]))
    return 'code %d, "%s"' % (process.returncode, lines[0].strip())


def no_display(suite, build):
    """With no X server to reach, one clear line on stderr and a non-zero exit, at once."""
    details = []
    dead = dead_display()
    for label, display in (("DISPLAY unset", None), ("DISPLAY=%s (no server)" % dead, dead)):
        env = build.environment(suite.xvfb)
        env.pop("DISPLAY")
        if display:
            env["DISPLAY"] = display
        details.append("%s: %s" % (label, one_line_and_failure(build, env, label)))
    return "; ".join(details)


def no_input(suite, build):
    """A Wayland compositor with no input seat (weston's headless backend, no XWayland): alone,
    the game says so in one line and exits 1; with an X display beside it, the game plays there.
    A socket that nothing serves still gets one line, and a compositor with a seat (weston in a
    window of the Xvfb) is not refused."""
    with xsession.Weston() as weston:
        alone = weston.environment(build.environment(suite.xvfb))
        said = one_line_and_failure(build, alone, "a compositor without a seat")
        if "offers no input" not in said or not said.startswith("code 1,"):
            raise TestFailure(
                "without a seat: %s, not exit code 1 saying it offers no input" % said
            )
        # A socket that no compositor serves is SDL's to report, as before.
        gone = dict(alone, WAYLAND_DISPLAY="wayland-nobody")
        one_line_and_failure(build, gone, "WAYLAND_DISPLAY naming no compositor")
        beside_x = dict(alone, DISPLAY=suite.xvfb.name)
        with suite.start_game(build, env=beside_x) as game:
            game.wait_for_play()
            game.close()
            code = game.wait_exit(CLOSE_TIMEOUT)
            if code != 0:
                raise TestFailure("played through X beside it, the game ended with %s" % code)
    with xsession.Weston(x_display=suite.xvfb.name) as weston:
        process = start_without_x(build, weston.environment(build.environment(suite.xvfb)))
        try:
            time.sleep(SEATED_RUN)
            if process.poll() is not None:
                raise TestFailure(
                    "on a compositor with a seat the game ended with %s: %r"
                    % (process.returncode, process.stderr.read()[:300])
                )
            # SIGTERM closes the window as the user would.
            process.terminate()
            code = process.wait(CLOSE_TIMEOUT)
            if code != 0:
                raise TestFailure(
                    "on a compositor with a seat, SIGTERM ended the game with %s" % code
                )
        finally:
            stop_process(process)
    return "without a seat: %s; through X beside it and on a seated compositor: played" % said


# (number, name, function, builds it runs for; None: once, for both together)
CASES = (
    (1, "first picture", first_picture, ("linux", "windows")),
    (2, "same picture on both builds", same_picture, None),
    (3, "keys", case_keys, ("linux", "windows")),
    (4, "seed from a fixed clock", case_seed, ("linux", "windows")),
    (5, "repaint after cover and resize", repaint, ("linux", "windows")),
    (6, "game over", game_over, ("linux", "windows")),
    (7, "close", close, ("linux", "windows")),
    (8, "no display", no_display, ("linux",)),
    (9, "compositor without input", no_input, ("linux",)),
)
