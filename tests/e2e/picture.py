"""The game's picture as its drawing contract gives it: rendered here, read back from real pixels, compared."""

import re
import struct
import zlib

CellPitch = 25
CellSize = 24  # a cell's square: the pixel lines between cells belong to no cell
BoardColumns = 10
BoardRows = 20
PreviewColumn = 13
PreviewRow = 16
GameAreaWidth = 452
GameAreaHeight = 502
BoardFrame = (
    0,
    0,
    252,
    502,
)  # rectangles are (left, top, right, bottom), right and bottom excluded
PanelFrame = (252, 0, 452, 502)
TextLeft = 279
TextTops = (41, 61, 81)  # the score line, the High line, the speed line
LinePitch = 20
# Each line's box runs from its origin to the panel's inner right edge and is one line pitch high.
# The builds' fonts differ, so these boxes are the only pixels that may differ between builds.
TextBoxes = tuple((TextLeft, top, PanelFrame[2] - 1, top + LinePitch) for top in TextTops)
TextBand = (TextLeft, TextTops[0], PanelFrame[2] - 1, TextTops[-1] + LinePitch)
# A glyph's ink starts a little right of and below its cell's corner, never far: a line whose ink
# starts further off was drawn at the wrong origin.
InkLeftSlack = 3
InkTopSlack = 8
MinimumInkPixels = 20  # "High  : 0" in the smallest font still has far more dark pixels

# The picture's colours, written again on purpose: a check from outside the C++, which
# defines them once in draw/draw.h.
Black = (0, 0, 0)
White = (255, 255, 255)
LightGrey = (192, 192, 192)
WindowColour = White  # the class background, COLOR_WINDOW
DarkLimit = 128  # a text pixel counts as ink when all its channels are below this

Catalogue = (
    "1101100000",  # 0 square
    "0100100101",  # 1 bar
    "0100100111",  # 2 bar with a foot to the right
    "0100101101",  # 3 bar with a foot to the left
    "1001100101",  # 4 skew
    "0101101001",  # 5 skew the other way
    "0101110001",  # 6 tee
)
FirstPiece = 6  # the generator's start state always gives these two
FirstPreview = 1
SpawnColumn = 4
SpawnRow = 0
# New cell k of a quarter turn clockwise takes old cell TurnSource[k].
TurnSource = (6, 3, 0, 7, 4, 1, 8, 5, 2)


def Turned(code):
    """The code turned a quarter clockwise (its rotation flag kept)."""
    if code[9] == "0":
        return code
    return "".join(code[k] for k in TurnSource) + code[9:]


def CellsOf(code, column, row):
    """The grid cells that a piece's filled box cells cover with its box's top-left at (column, row)."""
    return frozenset(
        (column + j, row + i) for i in range(3) for j in range(3) if code[3 * i + j] == "1"
    )


def PreviewCode(preview_cells):
    """The nine box characters that the preview's filled cells spell."""
    return "".join(
        "1" if (PreviewColumn + j, PreviewRow + i) in preview_cells else "0"
        for i in range(3)
        for j in range(3)
    )


def CatalogueEntry(box):
    """The catalogue index whose box (in its catalogue orientation) is box, or None."""
    for index, code in enumerate(Catalogue):
        if code[:9] == box:
            return index
    return None


def SidePanelTexts(score=0, speed=0):
    """The three lines as the game formats them."""
    return ("scorce : %d" % score, "High  : %d" % score, "speed : %d" % speed)


class Image:
    """RGB pixels, three bytes each, row by row from the top."""

    def __init__(self, width, height, rgb=None):
        self.width, self.height = width, height
        self.rgb = (
            bytearray(rgb) if rgb is not None else bytearray(bytes(WindowColour) * (width * height))
        )
        assert len(self.rgb) == width * height * 3

    @classmethod
    def FromBgrx(cls, width, height, data):
        """From an X ZPixmap of depth 24: four bytes a pixel, blue first."""
        assert len(data) == width * height * 4, "expected 32 bits a pixel"
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return cls(width, height, rgb)

    def Pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset : offset + 3])

    def Row(self, y, left, right):
        start = (y * self.width + left) * 3
        return bytes(self.rgb[start : start + (right - left) * 3])

    def Fill(self, left, top, right, bottom, colour):
        run = bytes(colour) * (right - left)
        for y in range(top, bottom):
            start = (y * self.width + left) * 3
            self.rgb[start : start + len(run)] = run

    def Rectangle(self, left, top, right, bottom, pen, brush):
        """As GDI's Rectangle with a one-pixel pen: the ring on the rectangle's edge, the brush inside."""
        self.Fill(left, top, right, bottom, pen)
        self.Fill(left + 1, top + 1, right - 1, bottom - 1, brush)

    def Crop(self, left, top, right, bottom):
        out = Image(right - left, bottom - top)
        for y in range(top, bottom):
            start = (y - top) * out.width * 3
            out.rgb[start : start + out.width * 3] = self.Row(y, left, right)
        return out

    def unscaled(self, k):
        """The picture of which this one shows every pixel as k x k, or None when this one is not
        such a picture (a pixel's block holds more than one colour, or a part of a block)."""
        if self.width % k or self.height % k:
            return None
        out = Image(self.width // k, self.height // k)
        row_bytes = self.width * 3
        for y in range(out.height):
            rows = self.rgb[y * k * row_bytes : (y + 1) * k * row_bytes]
            first = rows[:row_bytes]
            if rows != first * k:
                return None
            small = bytearray(out.width * 3)
            for channel in range(3):
                small[channel::3] = first[channel :: 3 * k]
            widened = bytearray(row_bytes)
            for offset in range(k):
                for channel in range(3):
                    widened[offset * 3 + channel :: 3 * k] = small[channel::3]
            if widened != first:
                return None
            out.rgb[y * out.width * 3 : (y + 1) * out.width * 3] = small
        return out

    def Paste(self, other, left, top):
        for y in range(other.height):
            start = ((top + y) * self.width + left) * 3
            self.rgb[start : start + other.width * 3] = other.Row(y, 0, other.width)

    def SavePng(self, path):
        raw = b"".join(b"\0" + self.Row(y, 0, self.width) for y in range(self.height))

        def Chunk(kind, data):
            return (
                struct.pack(">I", len(data))
                + kind
                + data
                + struct.pack(">I", zlib.crc32(kind + data))
            )

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)  # 8-bit RGB
        with open(path, "wb") as out:
            out.write(
                b"\x89PNG\r\n\x1a\n"
                + Chunk(b"IHDR", header)
                + Chunk(b"IDAT", zlib.compress(raw, 6))
                + Chunk(b"IEND", b"")
            )


def CellRectangle(column, row):
    left, top = CellPitch * column + 1, CellPitch * row + 1
    return left, top, left + CellSize, top + CellSize


def Render(filled, width=GameAreaWidth, height=GameAreaHeight, text=None):
    """The picture that PaintAll leaves for these filled grid cells (board and preview alike),
    in a client area of width x height whose rest shows the window colour. text, when given,
    draws the three lines; without it their boxes stay white."""
    image = Image(width, height)
    for frame in (BoardFrame, PanelFrame):
        image.Rectangle(*frame, Black, White)
    if text is not None:
        text(image)
    for column, row in filled:
        image.Rectangle(*CellRectangle(column, row), Black, LightGrey)
    return image


_FilledCell = Image(CellSize, CellSize)
_FilledCell.Rectangle(0, 0, CellSize, CellSize, Black, LightGrey)
_FilledRows = [_FilledCell.Row(y, 0, CellSize) for y in range(CellSize)]
_EmptyRow = bytes(White) * CellSize


class Unreadable(Exception):
    """The picture shows something in a cell that is neither a filled nor an empty cell."""


def ReadCell(image, column, row):
    """True for a filled cell, False for an empty one; raises Unreadable for anything else."""
    left, top, right, _ = CellRectangle(column, row)
    rows = [image.Row(top + y, left, right) for y in range(CellSize)]
    if rows == _FilledRows:
        return True
    if all(r == _EmptyRow for r in rows):
        return False
    raise Unreadable("cell (%d, %d) is neither filled nor empty" % (column, row))


def ReadGrid(image):
    """The filled cells of the board and of the preview box, as sets of grid cells."""
    board = frozenset(
        (c, r) for r in range(BoardRows) for c in range(BoardColumns) if ReadCell(image, c, r)
    )
    preview = frozenset(
        (c, r)
        for r in range(PreviewRow, PreviewRow + 3)
        for c in range(PreviewColumn, PreviewColumn + 3)
        if ReadCell(image, c, r)
    )
    return board, preview


class Differences:
    """Where two pictures of the same size differ, outside some boxes."""

    SampleCount = 5

    def __init__(self, actual, expected, exclude=()):
        assert (actual.width, actual.height) == (expected.width, expected.height)
        self.count, self.samples, self.box = 0, [], None
        for y in range(actual.height):
            if actual.Row(y, 0, actual.width) == expected.Row(y, 0, expected.width):
                continue
            for x in range(actual.width):
                if any(l <= x < r and t <= y < b for l, t, r, b in exclude):
                    continue
                if actual.Pixel(x, y) != expected.Pixel(x, y):
                    self.count += 1
                    if len(self.samples) < self.SampleCount:
                        self.samples.append((x, y, actual.Pixel(x, y), expected.Pixel(x, y)))
                    l, t, r, b = self.box or (x, y, x + 1, y + 1)
                    self.box = (min(l, x), min(t, y), max(r, x + 1), max(b, y + 1))

    def __bool__(self):
        return self.count > 0

    def __str__(self):
        if not self:
            return "no difference"
        l, t, r, b = self.box
        seen = "; ".join("(%d, %d) is %s, not %s" % s for s in self.samples)
        return "%d pixels differ within x %d-%d, y %d-%d: %s" % (
            self.count,
            l,
            r - 1,
            t,
            b - 1,
            seen,
        )


def InkBox(image, box):
    """The bounding box of the dark pixels in box, and how many there are (None, 0 without any)."""
    left, top, right, bottom = box
    found, count = None, 0
    for y in range(top, bottom):
        for x in range(left, right):
            if max(image.Pixel(x, y)) < DarkLimit:
                count += 1
                l, t, r, b = found or (x, y, x + 1, y + 1)
                found = (min(l, x), min(t, y), max(r, x + 1), max(b, y + 1))
    return found, count


def CheckTextLines(image):
    """Problems with the three lines' ink: each line must start at its origin and keep to its box."""
    problems, boxes = [], []
    for (left, top, right, bottom), name in zip(TextBoxes, ("score", "High", "speed")):
        ink, count = InkBox(image, (left, top, right, bottom))
        boxes.append(ink)
        if count < MinimumInkPixels:
            problems.append(
                "the %s line has %d dark pixels in x %d-%d, y %d-%d"
                % (name, count, left, right - 1, top, bottom - 1)
            )
        elif not (left <= ink[0] < left + InkLeftSlack and top <= ink[1] < top + InkTopSlack):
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

    def Draw(self, image, left, top, text):
        """As TextOutA draws with this font: each character cell white, its glyph's bits black."""
        for i, character in enumerate(text.encode("latin-1")):
            index = character - self.first
            glyph = self.glyphs[index if 0 <= index < self.count else self.count]
            x0 = left + i * self.width
            image.Fill(x0, top, x0 + self.width, top + self.height, White)
            for y, bits in enumerate(glyph):
                for x in range(self.width):
                    if bits & (0x80 >> x):
                        image.Fill(x0 + x, top + y, x0 + x + 1, top + y + 1, Black)

    def Lines(self, score=0, speed=0):
        """A text callable for Render: the three lines as ShowScore and ShowSpeed draw them."""

        def Draw(image):
            for top, line in zip(TextTops, SidePanelTexts(score, speed)):
                self.Draw(image, TextLeft, top, line)

        return Draw
