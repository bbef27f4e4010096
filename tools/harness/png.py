"""Pictures as RGB pixels: the one PNG reader (pure Python: a fresh root has no image tools) and
writer, X captures turned into pictures, and where two pictures differ."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
WHITE = (255, 255, 255)
# Colour type: channels a pixel.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


class Image:
    """RGB pixels, three bytes each, row by row from the top; alpha, one byte a pixel, when the
    picture came from a PNG that has it."""

    def __init__(self, width, height, rgb=None, background=WHITE):
        self.width, self.height = width, height
        self.rgb = (
            bytearray(rgb) if rgb is not None else bytearray(bytes(background) * (width * height))
        )
        self.alpha = None
        assert len(self.rgb) == width * height * 3

    @classmethod
    def from_bgrx(cls, width, height, data):
        """From an X ZPixmap of depth 24: four bytes a pixel, blue first."""
        assert len(data) == width * height * 4, "expected 32 bits a pixel"
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return cls(width, height, rgb)

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset : offset + 3])

    def row(self, y, left, right):
        start = (y * self.width + left) * 3
        return bytes(self.rgb[start : start + (right - left) * 3])

    def colours(self):
        """The set of the picture's colours."""
        return {bytes(self.rgb[i : i + 3]) for i in range(0, len(self.rgb), 3)}

    def fill(self, left, top, right, bottom, colour):
        run = bytes(colour) * (right - left)
        for y in range(top, bottom):
            start = (y * self.width + left) * 3
            self.rgb[start : start + len(run)] = run

    def rectangle(self, left, top, right, bottom, pen, brush):
        """As GDI's Rectangle with a one-pixel pen: the ring on the rectangle's edge, the brush
        inside."""
        self.fill(left, top, right, bottom, pen)
        self.fill(left + 1, top + 1, right - 1, bottom - 1, brush)

    def crop(self, left, top, right, bottom):
        out = Image(right - left, bottom - top)
        for y in range(top, bottom):
            start = (y - top) * out.width * 3
            out.rgb[start : start + out.width * 3] = self.row(y, left, right)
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

    def paste(self, other, left, top):
        for y in range(other.height):
            start = ((top + y) * self.width + left) * 3
            self.rgb[start : start + other.width * 3] = other.row(y, 0, other.width)

    def __eq__(self, other):
        return (self.width, self.height, self.rgb) == (other.width, other.height, other.rgb)

    def png(self):
        """The picture as an 8-bit RGB PNG, with no time or other chunk that would make an
        unchanged picture a changed file."""
        raw = b"".join(b"\0" + self.row(y, 0, self.width) for y in range(self.height))

        def chunk(kind, data):
            return (
                struct.pack(">I", len(data))
                + kind
                + data
                + struct.pack(">I", zlib.crc32(kind + data))
            )

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (
            SIGNATURE
            + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b"")
        )

    def save_png(self, path):
        with open(path, "wb") as out:
            out.write(self.png())


def _unfilter(raw, height, stride, step):
    """The rows of a PNG's pixel data after undoing each row's filter."""
    if len(raw) < height * (stride + 1):
        raise ValueError("%d bytes of pixels for %d rows of %d" % (len(raw), height, stride))
    rows, previous = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        if kind > 4:
            raise ValueError("row %d has filter %d" % (y, kind))
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + best) & 255
        previous = bytes(line)
        rows.append(previous)
    return rows


def read_png(source):
    """The picture in a PNG file (a path, or the file's bytes): non-interlaced, 8 bits a channel,
    or 1 to 8 bits a gray or palette pixel. Its alpha, if any, in the picture's alpha. Raises
    ValueError for anything else."""
    if isinstance(source, (bytes, bytearray)):
        data, name = bytes(source), "the PNG"
    else:
        with open(source, "rb") as file:
            data, name = file.read(), source
    if data[:8] != SIGNATURE:
        raise ValueError("%s is not a PNG file" % name)
    at, idat, header, palette = 8, b"", None, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if header is None and kind != b"IHDR":
            raise ValueError("%s: no IHDR chunk first" % name)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if header is None:
        raise ValueError("%s: no IHDR chunk" % name)
    width, height, depth, colour, _, _, interlace = header
    channels = CHANNELS.get(colour)
    if channels is None or interlace or (depth != 8 and not (colour in (0, 3) and depth < 8)):
        raise ValueError(
            "%s: a PNG of depth %d, colour type %d, interlace %d is not read here"
            % (name, depth, colour, interlace)
        )
    try:
        raw = zlib.decompress(idat)
    except zlib.error as failure:
        raise ValueError("%s: %s" % (name, failure))
    # Filters work on whole bytes: a pixel's width in bytes, at least one.
    stride = (width * channels * depth + 7) // 8
    lines = _unfilter(raw, height, stride, max(1, channels * depth // 8))
    image = Image(width, height)
    if colour in (4, 6):
        image.alpha = bytearray(width * height)
    for y, line in enumerate(lines):
        at = y * width * 3
        if depth < 8 or colour == 3:
            for x in range(width):
                bit = x * depth
                value = (line[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                if colour == 3:
                    pixel = palette[value * 3 : value * 3 + 3]
                else:
                    pixel = bytes([value * 255 // ((1 << depth) - 1)]) * 3
                image.rgb[at + 3 * x : at + 3 * x + 3] = pixel
            continue
        for channel in range(3):
            image.rgb[at + channel : at + 3 * width : 3] = line[
                (channel if channels >= 3 else 0) :: channels
            ]
        if image.alpha is not None:
            image.alpha[y * width : (y + 1) * width] = line[channels - 1 :: channels]
    return image


class Differences:
    """Where two pictures of the same size differ, outside some boxes (left, top, right, bottom;
    right and bottom excluded)."""

    SAMPLE_COUNT = 5

    def __init__(self, actual, expected, exclude=()):
        assert (actual.width, actual.height) == (expected.width, expected.height)
        self.count, self.samples, self.box = 0, [], None
        for y in range(actual.height):
            if actual.row(y, 0, actual.width) == expected.row(y, 0, expected.width):
                continue
            for x in range(actual.width):
                if any(l <= x < r and t <= y < b for l, t, r, b in exclude):  # noqa: E741
                    continue
                if actual.pixel(x, y) != expected.pixel(x, y):
                    self.count += 1
                    if len(self.samples) < self.SAMPLE_COUNT:
                        self.samples.append((x, y, actual.pixel(x, y), expected.pixel(x, y)))
                    l, t, r, b = self.box or (x, y, x + 1, y + 1)  # noqa: E741
                    self.box = (min(l, x), min(t, y), max(r, x + 1), max(b, y + 1))

    def __bool__(self):
        return self.count > 0

    def __str__(self):
        if not self:
            return "no difference"
        left, top, right, bottom = self.box
        seen = "; ".join("(%d, %d) is %s, not %s" % s for s in self.samples)
        return "%d pixels differ within x %d-%d, y %d-%d: %s" % (
            self.count,
            left,
            right - 1,
            top,
            bottom - 1,
            seen,
        )
