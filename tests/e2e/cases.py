"""The end-to-end cases: each starts the game on the Xvfb and plays it from outside, as a player would."""

import datetime
import os
import statistics
import subprocess
import time

import picture
import xsession
from picture import CellsOf, Catalogue, Turned
from xsession import Failure, Game, RemoveStaleFaketimeObjects, StopProcess

Tee = Catalogue[picture.FirstPiece]
Bar = Catalogue[picture.FirstPreview]
FirstCells = CellsOf(Tee, picture.SpawnColumn, picture.SpawnRow)
FirstPreviewCells = CellsOf(Bar, picture.PreviewColumn, picture.PreviewRow)
# The client area at creation: Linux gives the game area exactly; Wine keeps the window's outer
# size, 462 x 538 as the game asks for it, and takes from it the frame that it draws, whose size
# differs between Wine's versions (454 x 511 is left under Wine 8, 454 x 504 under Wine 10).
LinuxClientSize = (452, 502)
WindowsOuterSize = (462, 538)
LargerClientSize = (700, 600)
FirstPictureTimeout = 0.5
# Each line's ink starts this close to the other build's, across and twice that down: the fonts'
# side bearings differ by a pixel or so, their ascents by a few.
CrossBuildInkSlack = 2
GravityPeriod = 1.01  # 101 ticks of 10 ms at speed 0
# Down shows at the next tick, 10 ms on; without it the next fall comes a whole gravity period
# after the one just seen. Half a period tells the two apart with room for a loaded machine.
DownLatencyLimit = GravityPeriod / 2
DownPresses = 5
HoldAtWall = 0.6  # about 15 further auto-repeats after the piece reached the wall
KeyStepTimeout = 3  # a slide to the wall takes 660 ms until the first repeat, then 40 ms a column
CloseTimeout = 10
GameOverTimeout = 60
LandingTimeout = 15
GameOverPressInterval = 0.012  # about one Down per tick
NoDisplayTimeout = 5
# (seed, catalogue entry of the second preview). By the generator rule: state = seed * 214013 +
# 2531011 mod 2^32, entry = ((state >> 16) & 0x7fff) % 7. Both differ from entry 6, which an
# unseeded generator gives third, from entry 1 (a preview that does not seem to change), from each
# other, and from the seeds one second off.
SeedCases = ((1766365201, 4), (1766365203, 3))


class Suite:
    """What the cases share: the Xvfb, the builds, where pictures go, and what earlier cases saw."""

    def __init__(self, xvfb, builds, out_dir, font):
        self.xvfb, self.builds, self.out_dir, self.font = xvfb, builds, out_dir, font
        self.first = {}  # build name: its first picture's 452 x 502 game area
        self.ink = {}  # build name: the ink boxes of its three text lines
        self.bands = {}  # build name: its text band, the text as that build draws it
        # The Linux layer's font is known glyph for glyph: its text is checked pixel for pixel.
        self.bands["linux"] = picture.Render((), text=font.Lines()).Crop(*picture.TextBand)

    def Game(self, build, **options):
        return Game(self.xvfb, build, out_dir=self.out_dir, **options)


def Expected(suite, build, filled, width, height):
    """The picture for these filled cells, with the build's text where it is known."""
    image = picture.Render(filled, width, height)
    band = suite.bands.get(build.name)
    if band is None:
        return image, (picture.TextBand,)
    image.Paste(band, *picture.TextBand[:2])
    return image, ()


def ReadPlay(suite, build, image):
    """The board's and the preview's filled cells of a picture that is, in every pixel, the one
    that PaintAll draws for them; raises picture.Unreadable for any other picture."""
    board, preview = picture.ReadGrid(image)
    expected, exclude = Expected(suite, build, board | preview, image.width, image.height)
    differences = picture.Differences(image, expected, exclude)
    if differences:
        raise picture.Unreadable("not the picture of its own cells: %s" % differences)
    return board, preview


def Said(game):
    """What the game wrote, for a failure message."""
    output = game.Output()
    return (": " + output[-300:]) if output else " and wrote nothing"


def Describe(cells):
    return "{%s}" % ", ".join(
        "(%d, %d)" % cell for cell in sorted(cells, key=lambda c: (c[1], c[0]))
    )


def FirstPicture(suite, build):
    """The first picture, pixel for pixel, and the text lines at their origins."""
    with suite.Game(build) as game:
        game.WaitForPlay()

        def Matches(image):
            board, preview = picture.ReadGrid(image)
            if (board, preview) != (FirstCells, FirstPreviewCells):
                raise picture.Unreadable(
                    "board %s, preview %s" % (Describe(board), Describe(preview))
                )
            expected, exclude = Expected(suite, build, board | preview, image.width, image.height)
            differences = picture.Differences(image, expected, exclude)
            if differences:
                raise picture.Unreadable(str(differences))
            return image

        # Painted; a picture caught in the middle of the first tick's repaint is taken again, but
        # well before the first gravity step moves the piece.
        image = game.WaitFor("first picture", Matches, FirstPictureTimeout)
        if build.scale == 1:
            image.SavePng(os.path.join(suite.out_dir, "first-picture-%s.png" % build.name))
        else:
            # As the screen shows it.
            game.screen_picture.SavePng(
                os.path.join(suite.out_dir, "first-picture-%s-%dx.png" % (build.name, build.scale))
            )
        left, top, right, bottom = game.insets
        wanted = (
            LinuxClientSize
            if build.name == "linux"
            else (WindowsOuterSize[0] - left - right, WindowsOuterSize[1] - top - bottom)
        )
        if (image.width, image.height) != wanted:
            raise Failure(
                "the client area is %d x %d, not %d x %d (frame %s)"
                % (image.width, image.height, *wanted, game.insets)
            )
        on_screen = tuple(n * build.scale for n in wanted)
        if game.ClientSize() != on_screen:
            raise Failure(
                "the client area is %d x %d screen pixels, not %d x %d at %dx"
                % (*game.ClientSize(), *on_screen, build.scale)
            )
        problems, boxes = picture.CheckTextLines(image)
        if problems:
            raise Failure("; ".join(problems))
        suite.first[build.name] = image.Crop(0, 0, picture.GameAreaWidth, picture.GameAreaHeight)
        suite.ink[build.name] = boxes
        suite.bands[build.name] = image.Crop(*picture.TextBand)
        return "ink of the three lines at %s" % ", ".join("(%d, %d)" % box[:2] for box in boxes)


def SamePicture(suite, _build):
    """Both builds draw the same first picture outside the text lines' boxes."""
    missing = [name for name in ("linux", "windows") if name not in suite.first]
    if missing:
        raise Failure("no first picture of the %s build to compare" % " and ".join(missing))
    linux, windows = suite.first["linux"], suite.first["windows"]
    differences = picture.Differences(linux, windows, picture.TextBoxes)
    if differences:
        contract = picture.Render(FirstCells | FirstPreviewCells)
        blame = ", ".join(
            "%s %d" % (name, picture.Differences(image, contract, picture.TextBoxes).count)
            for name, image in (("linux", linux), ("windows", windows))
        )
        raise Failure(
            "linux and windows differ: %s (pixels off the drawing contract: %s)"
            % (differences, blame)
        )
    # The fonts differ, but each line's ink must start where the other build's does.
    for name, (l_box, w_box) in zip(
        ("score", "High", "speed"), zip(suite.ink["linux"], suite.ink["windows"])
    ):
        if (
            abs(l_box[0] - w_box[0]) > CrossBuildInkSlack
            or abs(l_box[1] - w_box[1]) > CrossBuildInkSlack * 2
        ):
            raise Failure(
                "the %s line's ink starts at (%d, %d) on linux but at (%d, %d) on windows"
                % (name, l_box[0], l_box[1], w_box[0], w_box[1])
            )
    return (
        "identical outside the text boxes; each line's ink starts within %d px across builds"
        % CrossBuildInkSlack
    )


class Tracker:
    """Follows the falling piece on an otherwise empty board through a run of key presses."""

    def __init__(self, suite, build, game, code, column):
        self.suite, self.build, self.game = suite, build, game
        self.code, self.column, self.row, self.seen = (
            code,
            column,
            picture.SpawnRow,
            time.monotonic(),
        )

    def Where(self, code, column, rows):
        """Waits until the piece shows as code at column, in one of rows; returns its row."""

        def Test(image):
            board, _ = ReadPlay(self.suite, self.build, image)
            for row in rows:
                if board == CellsOf(code, column, row):
                    return row
            raise picture.Unreadable("the board shows %s" % Describe(board))

        return self.game.WaitFor(
            "piece %s at column %d, rows %d-%d" % (code[:9], column, rows[0], rows[-1]),
            Test,
            KeyStepTimeout,
        )

    def Expect(self, keys, code, column, timeout=KeyStepTimeout):
        """Presses keys, then waits for the piece as code at column. Gravity may have moved it
        down meanwhile, by one row a period, but no further."""
        self.game.Press(*keys)
        falls = 2 + int((time.monotonic() - self.seen + timeout) / GravityPeriod)
        self.row = self.Where(code, column, range(self.row, min(self.row + falls, 18) + 1))
        self.code, self.column, self.seen = code, column, time.monotonic()


def Keys(suite, build):
    """Left, Right and Up move and turn the piece as seen; held Left stops at the wall; other keys
    do nothing; Down makes it fall at the next tick."""
    with suite.Game(build) as game:
        game.WaitForPlay()
        game.Focus()
        suite.xvfb.EnsureNumLockOff()
        piece = Tracker(suite, build, game, Tee, picture.SpawnColumn)
        turned = Turned(Tee)
        steps = (
            ("Left", ["Left"], Tee, 3),
            ("Right twice", ["Right", "Right"], Tee, 5),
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
                piece.Expect(keys, code, column)
            except Failure as failure:
                raise Failure("after %s: %s" % (label, failure), failure.image)

        # The turned tee has its left cells in box column 1: at the wall its box stands at -1.
        wall = -1
        game.KeyDown("Left")
        try:
            try:
                piece.row = piece.Where(
                    turned, wall, range(piece.row, piece.row + 2 + int(KeyStepTimeout))
                )
            except Failure as failure:
                raise Failure(
                    "Left held down did not slide the piece to the wall: %s" % failure,
                    failure.image,
                )
            time.sleep(HoldAtWall)
            try:
                piece.row = piece.Where(turned, wall, range(piece.row, piece.row + 2))
            except Failure as failure:
                raise Failure(
                    "Left held down at the wall moved the piece on: %s" % failure, failure.image
                )
        finally:
            game.KeyUp("Left")
        piece.seen = time.monotonic()

        latencies = []
        for press in range(DownPresses):
            before = piece.row
            pressed = time.monotonic()
            game.Press("Down")
            # Each press follows a fall just seen, so the game's own next step is a whole period
            # away; only the first may meet one that was due anyway.
            rows = range(before + 1, before + (3 if press == 0 else 2))
            try:
                piece.row = piece.Where(turned, wall, rows)
            except Failure as failure:
                raise Failure(
                    "Down did not make the piece fall one row: %s" % failure, failure.image
                )
            latencies.append(time.monotonic() - pressed)
        typical = statistics.median(latencies)
        if typical > DownLatencyLimit:
            raise Failure(
                "after Down the piece fell only after %.2f s (median of %s), as without Down"
                % (typical, ", ".join("%.2f" % t for t in latencies))
            )
        return "wall at column 0; Down fell after %.0f ms (median)" % (typical * 1000)


def Seed(suite, build):
    """With the clock fixed, the piece drawn at the first landing is the one the seed gives."""
    details = []
    RemoveStaleFaketimeObjects()
    for seed, entry in SeedCases:
        clock = datetime.datetime.fromtimestamp(seed, datetime.timezone.utc).strftime(
            "%Y-%m-%d %H:%M:%S"
        )
        # The wall clock stands still at the seed; the monotonic clock, which paces the ticks,
        # runs on: with it faked as well the game would never get a tick.
        wrapper = ["faketime", "--exclude-monotonic", "-f", clock]
        with suite.Game(build, wrapper=wrapper, env={"TZ": "UTC"}) as game:
            game.WaitForPlay()
            game.Focus()
            deadline = time.monotonic() + LandingTimeout
            while True:
                game.Press("Down")
                image = game.Capture()
                try:
                    if picture.ReadGrid(image)[1] not in (FirstPreviewCells, frozenset()):
                        break
                except picture.Unreadable:
                    pass
                if time.monotonic() > deadline:
                    raise Failure(
                        "the first piece did not land within %d s of Down presses" % LandingTimeout
                    )
                time.sleep(GameOverPressInterval)

            landed = CellsOf(Tee, picture.SpawnColumn, 18)

            def Landed(image):
                # The bar, the first preview, falls over the tee on the floor: once it has left
                # row 0 the spawn is over and the preview shows its successor.
                board, preview = ReadPlay(suite, build, image)
                if Settle(board, landed, Bar, range(1, 17)) is None:
                    raise picture.Unreadable(
                        "the board shows %s, not the tee on the floor and the bar falling"
                        % Describe(board)
                    )
                return preview

            preview = game.WaitFor("picture after the first landing", Landed)
            shown = picture.CatalogueEntry(picture.PreviewCode(preview))
            if shown != entry:
                raise Failure(
                    "with the clock at %s (seed %d) the second preview is %s, not entry %d"
                    % (
                        clock,
                        seed,
                        "entry %d" % shown if shown is not None else Describe(preview),
                        entry,
                    )
                )
            details.append("seed %d: entry %d" % (seed, entry))
    return "; ".join(details)


def Repaint(suite, build):
    """Uncovering and enlarging the window repaint it fully from the game; the game area stays at
    the top-left and the rest shows the window colour."""
    with suite.Game(build) as game:
        game.WaitForPlay()
        cover = game.Cover()
        try:
            magenta = bytes(((0xFF, 0x00, 0xFF)))

            def Covered(image):
                return (
                    True if image.rgb == bytearray(magenta * (image.width * image.height)) else None
                )

            game.WaitFor("picture of the covering window", Covered)
        finally:
            cover.unmap()
            cover.destroy()
            game.x.sync()

        def Repainted(image):
            board, preview = ReadPlay(suite, build, image)
            return True if len(board) == 4 and preview == FirstPreviewCells else None

        try:
            game.WaitFor("repainted picture after the cover went", Repainted)
        except Failure as failure:
            raise Failure("after uncovering: %s" % failure, failure.image)

        build.Resize(game, *LargerClientSize)

        def Enlarged(image):
            if (image.width, image.height) != LargerClientSize:
                raise picture.Unreadable("a client area of %d x %d" % (image.width, image.height))
            return Repainted(image)

        try:
            game.WaitFor("repainted %d x %d picture" % LargerClientSize, Enlarged)
        except Failure as failure:
            raise Failure("after resizing: %s" % failure, failure.image)
        return "uncovered and %d x %d pictures complete" % LargerClientSize


def Settle(board, settled, code, rows):
    """The row at which the piece code (its box in the spawn column) lies in board over the
    settled cells, looked for among rows; None when board is not that picture."""
    for row in rows:
        cells = CellsOf(code, picture.SpawnColumn, row)
        if not cells & settled and board == settled | cells:
            return row
    return None


def CanFall(code, row, settled):
    below = CellsOf(code, picture.SpawnColumn, row + 1)
    return all(r < picture.BoardRows for _, r in below) and not below & settled


def Drop(code, row, settled):
    """The row at which the piece, falling straight down from row, lands."""
    while CanFall(code, row, settled):
        row += 1
    return row


def GameOver(suite, build):
    """Down, pressed again and again, piles the pieces up in the middle; the game ends with exit
    code 0 at the landing that rests a piece in rows 0-2, and not before."""
    with suite.Game(build) as game:
        board, preview, _ = game.WaitForPlay()
        game.Focus()
        settled, code, coming = frozenset(), Tee, picture.FirstPreview
        row = Settle(board, settled, code, range(picture.BoardRows))
        started = time.monotonic()
        # One Down at a time, each followed until its gravity step shows, so that every fall and
        # every landing is seen: the board must always be the pile plus the falling piece.
        while game.Alive():
            if time.monotonic() - started > GameOverTimeout:
                raise Failure("the game still ran after %g s of Down presses" % GameOverTimeout)
            game.Press("Down")
            step_deadline = time.monotonic() + KeyStepTimeout
            board = image = None
            while game.Alive():
                if time.monotonic() > step_deadline:
                    raise Failure(
                        "after Down neither a fall nor a landing showed: the board is %s"
                        % (Describe(board) if board is not None else "unreadable"),
                        image,
                    )
                try:
                    image = game.Capture()
                    board, preview = picture.ReadGrid(image)
                except (picture.Unreadable, Failure):
                    continue  # caught in the middle of drawing, or the game has just ended
                # Gravity may have added a step of its own to the one that Down asked for.
                fallen = Settle(board, settled, code, range(row + 1, row + 3))
                if fallen is not None:
                    row = fallen
                    break
                next_entry = picture.CatalogueEntry(picture.PreviewCode(preview))
                landing = None
                for rest in (row, row + 1) if next_entry is not None else ():
                    cells = CellsOf(code, picture.SpawnColumn, rest)
                    spawned = Settle(board, settled | cells, Catalogue[coming], (1, 2))
                    if spawned is not None and not cells & settled:
                        landing = rest, spawned
                        break
                if landing is not None:
                    rest, spawned = landing
                    if CanFall(code, rest, settled):
                        raise Failure(
                            "the piece landed at row %d though it could fall further" % rest, image
                        )
                    settled |= CellsOf(code, picture.SpawnColumn, rest)
                    code, coming, row = Catalogue[coming], next_entry, spawned
                    break
        exit_code = game.WaitExit(CloseTimeout)
        took = time.monotonic() - started
        if exit_code != 0:
            raise Failure("the game ended with code %s%s" % (exit_code, Said(game)))
        # A gravity step of the game's own may have come between a Down and its picture, and the
        # Down then acted on the next tick unseen: the end may lie one landing beyond the last
        # picture, but no further. The game must end at the first landing in rows 0-2.
        ending = Drop(code, row, settled)
        if ending > 2:
            pile = settled | CellsOf(code, picture.SpawnColumn, ending)
            ending = Drop(Catalogue[coming], 1, pile)
        if ending > 2:
            raise Failure(
                "the game ended before a landing in rows 0-2: the last picture showed the piece at row %d "
                "over the pile %s" % (row, Describe(settled))
            )
        return "exit code 0 after %.1f s, at a landing in row %d on %d piled cells" % (
            took,
            ending,
            len(settled),
        )


def Close(suite, build):
    """WM_DELETE_WINDOW, as a window manager sends it, ends the game with exit code 0."""
    with suite.Game(build) as game:
        game.WaitForPlay()
        asked = time.monotonic()
        game.Close()
        code = game.WaitExit(CloseTimeout)
        if code is None:
            raise Failure("the game still ran %d s after WM_DELETE_WINDOW" % CloseTimeout)
        if code != 0:
            raise Failure("the game ended with code %d%s" % (code, Said(game)))
        return "exit code 0 after %.0f ms" % ((time.monotonic() - asked) * 1000)


def DeadDisplay():
    """A display that no server serves: one that a server of ours picked itself, then left."""
    with xsession.testenv.Xvfb() as server:
        return server.display


def NoDisplay(suite, build):
    """With no X server to reach, one clear line on stderr and a non-zero exit, at once."""
    details = []
    dead = DeadDisplay()
    for label, display in (("DISPLAY unset", None), ("DISPLAY=%s (no server)" % dead, dead)):
        env = build.Environment(suite.xvfb)
        env.pop("DISPLAY")
        if display:
            env["DISPLAY"] = display
        process = subprocess.Popen(
            build.Command(),
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
        try:
            out, err = process.communicate(timeout=NoDisplayTimeout)
        except subprocess.TimeoutExpired:
            StopProcess(process)
            raise Failure("with %s the game still ran after %d s" % (label, NoDisplayTimeout))
        finally:
            StopProcess(process)
        lines = err.decode(errors="replace").splitlines()
        if process.returncode == 0:
            raise Failure("with %s the game exited with code 0" % label)
        if len(lines) != 1 or not lines[0].strip():
            raise Failure("with %s stderr held %d lines: %r" % (label, len(lines), err[:300]))
        if out:
            raise Failure("with %s the game wrote to stdout: %r" % (label, out[:200]))
        details.append('%s: code %d, "%s"' % (label, process.returncode, lines[0].strip()))
    return "; ".join(details)


# (number, name, function, builds it runs for; None: once, for both together)
Cases = (
    (1, "first picture", FirstPicture, ("linux", "windows")),
    (2, "same picture on both builds", SamePicture, None),
    (3, "keys", Keys, ("linux", "windows")),
    (4, "seed from a fixed clock", Seed, ("linux", "windows")),
    (5, "repaint after cover and resize", Repaint, ("linux", "windows")),
    (6, "game over", GameOver, ("linux", "windows")),
    (7, "close", Close, ("linux", "windows")),
    (8, "no display", NoDisplay, ("linux",)),
)
