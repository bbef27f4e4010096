"""The game's picture as its drawing contract gives it: rendered here, read back from real pixels,
compared."""

import re

from tools.harness.game import Unreadable  # noqa: F401
from tools.harness.png import Differences, Image  # noqa: F401

CELL_PITCH = 25
CELL_SIZE = 24  # a cell's square: the pixel lines between cells belong to no cell
BOARD_COLUMNS = 10
BOARD_ROWS = 20
PREVIEW_COLUMN = 13
PREVIEW_ROW = 16
GAME_AREA_WIDTH = 452
GAME_AREA_HEIGHT = 502
BOARD_FRAME = (
    0,
    0,
    252,
    502,
)  # rectangles are (left, top, right, bottom), right and bottom excluded
PANEL_FRAME = (252, 0, 452, 502)
TEXT_LEFT = 279
TEXT_TOPS = (41, 61, 81)  # the score line, the High line, the speed line
LINE_PITCH = 20
# Each line's box runs from its origin to the panel's inner right edge and is one line pitch high.
# The builds' fonts differ, so these boxes are the only pixels that may differ between builds.
TEXT_BOXES = tuple((TEXT_LEFT, top, PANEL_FRAME[2] - 1, top + LINE_PITCH) for top in TEXT_TOPS)
TEXT_BAND = (TEXT_LEFT, TEXT_TOPS[0], PANEL_FRAME[2] - 1, TEXT_TOPS[-1] + LINE_PITCH)
# A glyph's ink starts a little right of and below its cell's corner, never far: a line whose ink
# starts further off was drawn at the wrong origin.
INK_LEFT_SLACK = 3
INK_TOP_SLACK = 8
MINIMUM_INK_PIXELS = 20  # "High  : 0" in the smallest font still has far more dark pixels

# The picture's colours, written again on purpose: a check from outside the C++, which
# defines them once in draw/draw.h.
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
LIGHT_GREY = (192, 192, 192)
WINDOW_COLOUR = WHITE  # the class background, COLOR_WINDOW
DARK_LIMIT = 128  # a text pixel counts as ink when all its channels are below this

CATALOGUE = (
    "1101100000",  # 0 square
    "0100100101",  # 1 bar
    "0100100111",  # 2 bar with a foot to the right
    "0100101101",  # 3 bar with a foot to the left
    "1001100101",  # 4 skew
    "0101101001",  # 5 skew the other way
    "0101110001",  # 6 tee
)
FIRST_PIECE = 6  # the generator's start state always gives these two
FIRST_PREVIEW = 1
SPAWN_COLUMN = 4
SPAWN_ROW = 0
# New cell k of a quarter turn clockwise takes old cell TurnSource[k].
TURN_SOURCE = (6, 3, 0, 7, 4, 1, 8, 5, 2)


def quarter_turned(code):
    """The code turned a quarter clockwise (its rotation flag kept)."""
    if code[9] == "0":
        return code
    return "".join(code[k] for k in TURN_SOURCE) + code[9:]


def cells_of(code, column, row):
    """The grid cells that a piece's filled box cells cover with its box's top-left at
    (column, row)."""
    return frozenset(
        (column + j, row + i) for i in range(3) for j in range(3) if code[3 * i + j] == "1"
    )


def preview_code(preview_cells):
    """The nine box characters that the preview's filled cells spell."""
    return "".join(
        "1" if (PREVIEW_COLUMN + j, PREVIEW_ROW + i) in preview_cells else "0"
        for i in range(3)
        for j in range(3)
    )


def catalogue_entry(box):
    """The catalogue index whose box (in its catalogue orientation) is box, or None."""
    for index, code in enumerate(CATALOGUE):
        if code[:9] == box:
            return index
    return None


def side_panel_texts(score=0, speed=0):
    """The three lines as the game formats them."""
    return ("scorce : %d" % score, "High  : %d" % score, "speed : %d" % speed)


def cell_rectangle(column, row):
    left, top = CELL_PITCH * column + 1, CELL_PITCH * row + 1
    return left, top, left + CELL_SIZE, top + CELL_SIZE


def render(filled, width=GAME_AREA_WIDTH, height=GAME_AREA_HEIGHT, text=None):
    """The picture that PaintAll leaves for these filled grid cells (board and preview alike),
    in a client area of width x height whose rest shows the window colour. text, when given,
    draws the three lines; without it their boxes stay white."""
    image = Image(width, height)
    for frame in (BOARD_FRAME, PANEL_FRAME):
        image.rectangle(*frame, BLACK, WHITE)
    if text is not None:
        text(image)
    for column, row in filled:
        image.rectangle(*cell_rectangle(column, row), BLACK, LIGHT_GREY)
    return image


_FILLED_CELL = Image(CELL_SIZE, CELL_SIZE)
_FILLED_CELL.rectangle(0, 0, CELL_SIZE, CELL_SIZE, BLACK, LIGHT_GREY)
_FILLED_ROWS = [_FILLED_CELL.row(y, 0, CELL_SIZE) for y in range(CELL_SIZE)]
_EMPTY_ROW = bytes(WHITE) * CELL_SIZE


def read_cell(image, column, row):
    """True for a filled cell, False for an empty one; raises Unreadable for anything else."""
    left, top, right, _ = cell_rectangle(column, row)
    rows = [image.row(top + y, left, right) for y in range(CELL_SIZE)]
    if rows == _FILLED_ROWS:
        return True
    if all(r == _EMPTY_ROW for r in rows):
        return False
    raise Unreadable("cell (%d, %d) is neither filled nor empty" % (column, row))


def read_grid(image):
    """The filled cells of the board and of the preview box, as sets of grid cells."""
    board = frozenset(
        (c, r) for r in range(BOARD_ROWS) for c in range(BOARD_COLUMNS) if read_cell(image, c, r)
    )
    preview = frozenset(
        (c, r)
        for r in range(PREVIEW_ROW, PREVIEW_ROW + 3)
        for c in range(PREVIEW_COLUMN, PREVIEW_COLUMN + 3)
        if read_cell(image, c, r)
    )
    return board, preview


def ink_box(image, box):
    """The bounding box of the dark pixels in box, and how many there are (None, 0 without any)."""
    left, top, right, bottom = box
    found, count = None, 0
    for y in range(top, bottom):
        for x in range(left, right):
            if max(image.pixel(x, y)) < DARK_LIMIT:
                count += 1
                l, t, r, b = found or (x, y, x + 1, y + 1)
                found = (min(l, x), min(t, y), max(r, x + 1), max(b, y + 1))
    return found, count


def check_text_lines(image):
    """Problems with the three lines' ink: each line must start at its origin and keep to its
    box."""
    problems, boxes = [], []
    for (left, top, right, bottom), name in zip(TEXT_BOXES, ("score", "High", "speed")):
        ink, count = ink_box(image, (left, top, right, bottom))
        boxes.append(ink)
        if count < MINIMUM_INK_PIXELS:
            problems.append(
                "the %s line has %d dark pixels in x %d-%d, y %d-%d"
                % (name, count, left, right - 1, top, bottom - 1)
            )
        elif not (left <= ink[0] < left + INK_LEFT_SLACK and top <= ink[1] < top + INK_TOP_SLACK):
            problems.append(
                "the %s line's ink starts at (%d, %d), not at its origin (%d, %d)"
                % (name, ink[0], ink[1], left, top)
            )
    return problems, boxes


class LayerFont:
    """The Linux layer's built-in fixed font, read from its source, so that the Linux build's text
    can be checked pixel for pixel."""

    def __init__(self, font_header, font_source):
        header = open(font_header).read()
        constant = {
            name: int(value) for name, value in re.findall(r"constexpr int (\w+) = (\d+);", header)
        }
        self.width, self.height = constant["FontCellWidth"], constant["FontCellHeight"]
        self.first, self.count = constant["FontFirstCharacter"], constant["FontCharacterCount"]
        rows = re.findall(r"\{((?:\s*0x[0-9a-fA-F]{2},?)+)\s*\}", open(font_source).read())
        self.glyphs = [[int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]{2}", r)] for r in rows]
        assert len(self.glyphs) == self.count + 1, "every character and the default glyph"
        assert all(len(g) == self.height for g in self.glyphs)

    def draw(self, image, left, top, text):
        """As TextOutA draws with this font: each character cell white, its glyph's bits black."""
        for i, character in enumerate(text.encode("latin-1")):
            index = character - self.first
            glyph = self.glyphs[index if 0 <= index < self.count else self.count]
            x0 = left + i * self.width
            image.fill(x0, top, x0 + self.width, top + self.height, WHITE)
            for y, bits in enumerate(glyph):
                for x in range(self.width):
                    if bits & (0x80 >> x):
                        image.fill(x0 + x, top + y, x0 + x + 1, top + y + 1, BLACK)

    def lines(self, score=0, speed=0):
        """A text callable for Render: the three lines as ShowScore and ShowSpeed draw them."""

        def draw(image):
            for top, line in zip(TEXT_TOPS, side_panel_texts(score, speed)):
                self.draw(image, TEXT_LEFT, top, line)

        return draw
