"""Checks Zeltorin's icon: the drawing, the PNG sizes the build made of it, and who names it.

Usage: python3 ROOT tools.check_icons --svg packaging/zeltorin.svg
           --icon-dir BUILD/packaging/icons/hicolor --sizes 16 24 ...
           --desktop packaging/zeltorin.desktop
           --metainfo packaging/io.github.zeltorin.zeltorin.metainfo.xml

Run by CTest (packaging.icons) in the Linux builds. The drawing must be a plain square SVG that
stands alone (no script, no image, no link to another file) in the game's own colours; each PNG
must be a PNG of its folder's size, opaque, drawn in those colours and their blends alone, and
showing each of them; the build's scalable copy must be the drawing itself; and the desktop
entry and the metainfo must name the icon by its file name, the metainfo with the desktop
entry's categories. Prints each fault and exits 1 when there is one; standard library only
(and the harness's PNG reader).
"""

import argparse
import configparser
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

from tools.harness.png import read_png

SVG = "{http://www.w3.org/2000/svg}"
# The game's colours: white, black and light grey (draw/draw.h).
COLOURS = {"#ffffff": 255, "#000000": 0, "#c0c0c0": 192}
# Elements that would make the drawing depend on more than itself.
FORBIDDEN = {"script", "image", "foreignObject", "use", "style"}
# Each colour of the game covers at least this share of every PNG's pixels.
LEAST_SHARE = 0.05


def check_svg(path, faults):
    """The drawing's name (its file name without .svg), after checking it."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        faults.append(f"{path} does not parse: {error}")
        return None
    if root.tag != SVG + "svg":
        faults.append(f"{path}: the root element is {root.tag}, not an SVG <svg>")
        return None
    box = root.get("viewBox", "").split()
    if len(box) != 4 or box[:2] != ["0", "0"] or box[2] != box[3]:
        faults.append(f"{path}: viewBox {root.get('viewBox')!r} is not a square from 0 0")
    elif (root.get("width"), root.get("height")) != (box[2], box[3]):
        faults.append(f"{path}: width and height differ from the viewBox's {box[2]}")
    for element in root.iter():
        name = element.tag.replace(SVG, "")
        if name in FORBIDDEN:
            faults.append(f"{path}: has a <{name}> element")
        for attribute, value in element.attrib.items():
            if attribute.endswith("href"):
                faults.append(f"{path}: <{name}> links to {value}")
            if attribute in ("fill", "stroke") and value != "none" and value not in COLOURS:
                faults.append(
                    f"{path}: <{name}> {attribute}={value} is none of the game's "
                    f"colours {sorted(COLOURS)}"
                )
            if attribute in ("style", "color", "opacity", "fill-opacity", "stroke-opacity"):
                faults.append(f"{path}: <{name}> has {attribute}: colours are fill and stroke")
    return os.path.splitext(os.path.basename(path))[0]


def check_png(path, size, faults):
    try:
        image = read_png(path)
    except (OSError, ValueError) as error:
        faults.append(f"{path}: {error}")
        return
    if (image.width, image.height) != (size, size):
        faults.append(f"{path} is {image.width} x {image.height}, not {size} x {size}")
        return
    counts = {value: 0 for value in COLOURS.values()}
    for y in range(size):
        for x in range(size):
            r, g, b = image.pixel(x, y)
            a = image.alpha[y * size + x] if image.alpha is not None else 255
            if a != 255 or not r == g == b:
                faults.append(
                    f"{path}: pixel ({x}, {y}) is {(r, g, b, a)}, not an opaque blend "
                    "of the game's colours"
                )
                return
            if r in counts:
                counts[r] += 1
    for name, value in COLOURS.items():
        share = counts[value] / (size * size)
        if share < LEAST_SHARE:
            faults.append(
                f"{path}: {name} covers {100 * share:.1f} % of the pixels, less than "
                f"{100 * LEAST_SHARE:.0f} %"
            )


def check_names(icon, desktop, metainfo, faults):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    section = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
    if section.get("Icon") != icon:
        faults.append(f"{desktop}: Icon={section.get('Icon')}, not {icon}")
    component = ElementTree.parse(metainfo).getroot()
    stock = [each.text for each in component.findall("icon") if each.get("type") == "stock"]
    if stock != [icon]:
        faults.append(f"{metainfo}: stock icons {stock}, not [{icon!r}]")
    categories = [each.text for each in component.findall("categories/category")]
    wanted = [each for each in re.split(r";", section.get("Categories", "")) if each]
    if categories != wanted:
        faults.append(f"{metainfo}: categories {categories}, the desktop entry's are {wanted}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--svg", required=True)
    parser.add_argument("--icon-dir", required=True)
    parser.add_argument("--sizes", required=True, type=int, nargs="+")
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--metainfo", required=True)
    args = parser.parse_args()

    faults = []
    icon = check_svg(args.svg, faults)
    if icon is not None:
        copy = os.path.join(args.icon_dir, "scalable", "apps", icon + ".svg")
        try:
            with open(copy, "rb") as built, open(args.svg, "rb") as source:
                if built.read() != source.read():
                    faults.append(f"{copy} differs from {args.svg}: build again")
        except OSError as error:
            faults.append(f"no scalable icon in the build: {error}")
        for size in args.sizes:
            check_png(
                os.path.join(args.icon_dir, f"{size}x{size}", "apps", icon + ".png"), size, faults
            )
        check_names(icon, args.desktop, args.metainfo, faults)
    for fault in faults:
        print(f"check_icons: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(
        f"icon {icon}: the drawing and {len(args.sizes)} PNG sizes "
        f"({', '.join(map(str, args.sizes))}) in the game's colours; named by the desktop "
        "entry and the metainfo"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
