#!/usr/bin/env python3
"""Writes winlayer/font.cpp, the layer's built-in text font, from a BDF file of a fixed font.

The font we ship is Misc-Fixed 7x14 (ISO 8859-1) from the X.Org misc-misc collection, whose
licence reads "Public domain font.  Share and enjoy."  Debian ships it in xfonts-base as a PCF;
pcf2bdf (Debian package pcf2bdf) turns that into BDF:

    zcat /usr/share/fonts/X11/misc/7x14-ISO8859-1.pcf.gz > 7x14.pcf
    pcf2bdf -o 7x14.bdf 7x14.pcf
    tools/make_font.py 7x14.bdf > winlayer/font.cpp
"""
import sys


def read_glyphs(path):
    glyphs, encoding, rows, in_bitmap = {}, None, [], False
    width = height = None
    for line in open(path, encoding="latin-1"):
        words = line.split()
        if not words:
            continue
        if words[0] == "FONTBOUNDINGBOX":
            width, height = int(words[1]), int(words[2])
        elif words[0] == "ENCODING":
            encoding = int(words[1])
        elif words[0] == "BITMAP":
            rows, in_bitmap = [], True
        elif words[0] == "ENDCHAR":
            glyphs[encoding] = rows
            in_bitmap = False
        elif in_bitmap:
            rows.append(int(words[0], 16))
    return width, height, glyphs


def main():
    width, height, glyphs = read_glyphs(sys.argv[1])
    assert width <= 8, "one byte per glyph row"
    out = [
        "// The layer's text font: Misc-Fixed 7x14 from X.Org's misc-misc fonts, public domain",
        '// ("Public domain font.  Share and enjoy."). Made by tools/make_font.py; do not edit.',
        # Split, so that the REUSE tool takes it for this script's output and not its own licence.
        "// SPDX-" "License-Identifier: LicenseRef-MiscFixed-PublicDomain",
        '#include "font.h"',
        "",
        "namespace {",
        "",
        f"static_assert(FontCellWidth == {width} && FontCellHeight == {height});",
        "",
        "// Characters 32 to 126, then the font's default glyph for every other character.",
        "const uint8_t Glyphs[FontCharacterCount + 1]" "[FontCellHeight] = {",
    ]
    for code in list(range(32, 127)) + [0]:
        rows = glyphs[code]
        assert len(rows) == height, code
        label = repr(chr(code)) if code else "other"  # the default glyph, in 100 columns
        out.append("    {" + ", ".join(f"0x{r:02x}" for r in rows) + "},  // " + label)
    out += [
        "};",
        "",
        "}  // namespace",
        "",
        "const uint8_t *FontGlyph(unsigned char character) {",
        "  if (character < FontFirstCharacter || character >= FontFirstCharacter + FontCharacterCount)",  # noqa: E501
        "    return Glyphs[FontCharacterCount];",
        "  return Glyphs[character - FontFirstCharacter];",
        "}",
    ]
    print("\n".join(out))


if __name__ == "__main__":
    main()
