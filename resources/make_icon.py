#!/usr/bin/env python3
"""Writes pelorin.ico: the icon of a computer mouse at every size Windows
asks for (16, 20, 24, 32, 40, 48, 64 and 256 pixels, 32-bit with alpha),
plus the 16x16, 256-colour image.

The 16-pixel picture is drawn below as a character map, one character per
pixel; icon.svg traces the same design on the same 16x16 grid and is
rendered with rsvg-convert (package librsvg2-bin) for the larger sizes. The
ICO bytes are written by hand: BITMAPINFOHEADER images (colour plane + 1-bit
AND mask) up to 64 pixels, a PNG image at 256.

Usage: python3 make_icon.py [output.ico]
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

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


SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def mask_plane(alpha_rows, size):
    """1-bit AND mask, rows padded to 32 bits: set where transparent."""
    stride = ((size + 31) // 32) * 4
    rows = []
    for alphas in alpha_rows:
        bits = bytearray(stride)
        for x, a in enumerate(alphas):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(bits))
    return b"".join(reversed(rows))  # DIB rows are stored bottom-up


def dib_header(size, bits, image_bytes, colours):
    return struct.pack(
        "<IiiHHIIiiII",
        40,              # biSize
        size,            # biWidth
        size * 2,        # biHeight: colour plane + mask
        1,               # biPlanes
        bits,            # biBitCount
        0,               # biCompression = BI_RGB
        image_bytes,
        0, 0,            # resolution
        colours,         # biClrUsed
        0,               # biClrImportant
    )


def paletted_image():
    """The hand-drawn 16x16 picture, 256 colours."""
    assert len(PIXELS) == SIZE and all(len(r) == SIZE for r in PIXELS)
    palette, index = build_palette()
    colour_rows = [bytes(0 if c == "." else index[c] for c in row) for row in PIXELS]
    colour = b"".join(reversed(colour_rows))
    mask = mask_plane([[0 if c == "." else 255 for c in row] for row in PIXELS], SIZE)
    palette_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return dib_header(SIZE, 8, len(colour) + len(mask), 256) + palette_bytes + colour + mask


def pixel_art_rgba():
    """The hand-drawn 16x16 picture as rows of (r, g, b, a)."""
    rows = []
    for row in PIXELS:
        rows.append([(0, 0, 0, 0) if c == "." else COLOURS[c] + (255,) for c in row])
    return rows


def rgba_image(rows):
    size = len(rows)
    colour = b"".join(
        b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in row) for row in reversed(rows))
    mask = mask_plane([[p[3] for p in row] for row in rows], size)
    return dib_header(size, 32, len(colour) + len(mask), 0) + colour + mask


def render_png(svg, size, folder):
    out = os.path.join(folder, f"{size}.png")
    subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png",
                    "--output", out, svg], check=True)
    with open(out, "rb") as f:
        return f.read()


def decode_png(data):
    """Rows of (r, g, b, a) from an 8-bit RGBA, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour_type == 6 and interlace == 0, "rsvg-convert writes 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            corner = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def build_icon(svg):
    # (width, colour count, bits per pixel, image bytes)
    entries = [(16, 0, 8, paletted_image()), (16, 0, 32, rgba_image(pixel_art_rgba()))]
    with tempfile.TemporaryDirectory() as folder:
        for size in SIZES[1:]:
            png = render_png(svg, size, folder)
            image = png if size == 256 else rgba_image(decode_png(png))
            entries.append((size, 0, 32, image))

    icon_dir = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    directory, images = b"", b""
    for size, colours, bits, image in entries:
        directory += struct.pack(
            "<BBBBHHII",
            size % 256, size % 256,  # 0 means 256
            colours,                 # 0: 256 or more colours
            0,                       # reserved
            1,                       # planes
            bits,
            len(image),
            offset + len(images),
        )
        images += image
    return icon_dir + directory + images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "pelorin.ico")
    data = build_icon(os.path.join(here, "icon.svg"))
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {out} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
