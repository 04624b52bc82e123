#!/usr/bin/env python3
"""Writes pelorin.ico: a single 16x16, 256-colour icon of a computer mouse.

The picture is drawn below as a character map, one character per pixel.
Only the Python standard library is used; the ICO bytes are written by hand
(BITMAPINFOHEADER + 256-entry palette + 8-bit colour plane + 1-bit AND mask).

Usage: python3 make_icon.py [output.ico]
"""

import os
import struct
import sys

SIZE = 16

# '.' is transparent; every other character names a palette colour.
PIXELS = [
    "..........DDD...",
    "..G......D...D..",
    "...G.....D......",
    ".........D......",
    "GG.....KKKKK....",
    "......KSSKLLK...",
    "...G.KSSSKLLLK..",
    "..G..KSSSKLLLK..",
    ".....KKKKKKKKK..",
    ".....KWWWWWWLK..",
    ".....KWWWWWWLK..",
    ".....KWWWWWWLK..",
    ".....KWWWWWWLK..",
    ".....KLWWWWLLK..",
    "......KLLLLLK...",
    ".......KKKKK....",
]

# Palette index 0 must stay black: transparent pixels use it in the colour
# plane so that the AND/XOR combination leaves the background untouched.
COLOURS = {
    "K": (0x20, 0x20, 0x20),  # outline
    "D": (0x50, 0x50, 0x50),  # cable
    "G": (0x80, 0x80, 0x80),  # click marks
    "S": (0x9C, 0x9C, 0x9C),  # pressed left button
    "L": (0xD4, 0xD4, 0xD4),  # shading
    "W": (0xFF, 0xFF, 0xFF),  # body
}


def build_palette():
    palette = [(0, 0, 0)]
    index = {}
    for key, rgb in COLOURS.items():
        index[key] = len(palette)
        palette.append(rgb)
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette, index


def build_icon():
    assert len(PIXELS) == SIZE and all(len(r) == SIZE for r in PIXELS)
    palette, index = build_palette()

    colour_rows = []
    mask_rows = []
    for row in PIXELS:
        colour_rows.append(bytes(0 if c == "." else index[c] for c in row))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c == "." else 0)
        # One bit per pixel, rows padded to 32 bits.
        mask_rows.append(struct.pack(">H", bits) + b"\0\0")

    # DIB rows are stored bottom-up.
    colour_plane = b"".join(reversed(colour_rows))
    mask_plane = b"".join(reversed(mask_rows))
    palette_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)

    header = struct.pack(
        "<IiiHHIIiiII",
        40,               # biSize
        SIZE,             # biWidth
        SIZE * 2,         # biHeight: colour plane + mask
        1,                # biPlanes
        8,                # biBitCount
        0,                # biCompression = BI_RGB
        len(colour_plane) + len(mask_plane),
        0, 0,             # resolution
        256,              # biClrUsed
        0,                # biClrImportant
    )
    image = header + palette_bytes + colour_plane + mask_plane

    icon_dir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack(
        "<BBBBHHII",
        SIZE, SIZE,
        0,                # colour count: 0 means 256
        0,                # reserved
        1,                # planes
        8,                # bits per pixel
        len(image),
        6 + 16,           # offset of the image data
    )
    return icon_dir + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "pelorin.ico")
    data = build_icon()
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {out} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
