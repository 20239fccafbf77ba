#!/usr/bin/env python3
"""Draws the pointing-hand cursor of the hyperlink control and writes it as a
Windows cursor file: one 32x32 image, 16 colours, hot spot at the finger tip
(8, 3). Usage: make-hand-cursor.py OUTPUT.cur [PREVIEW.ppm]"""
import struct
import sys

# X outline (black), . inside (white), anything else transparent. The tip of
# the index finger is the hot spot.
HAND = [
    "",
    "",
    "",
    "       XX",
    "      X..X",
    "      X..X",
    "      X..X",
    "      X..X",
    "      X..XXX",
    "      X..X..XXX",
    "      X..X..X..XX",
    "      X..X..X..X.X",
    "   XX X..X..X..X..X",
    "  X..XX........X..X",
    "  X...X...........X",
    "   X..X...........X",
    "    X.............X",
    "    X.............X",
    "     X............X",
    "     X...........X",
    "      X..........X",
    "      X..........X",
    "       X........X",
    "       X........X",
    "       XXXXXXXXXX",
]
SIZE = 32
HOTSPOT = (8, 3)

# The 16 colours of the standard VGA palette (B, G, R, reserved); black is
# index 0, white index 15.
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
BLACK, WHITE = 0, 15


def pixel(x, y):
    """Palette index and transparency of one pixel (top-down coordinates)."""
    row = HAND[y] if y < len(HAND) else ""
    ch = row[x] if x < len(row) else " "
    if ch == "X":
        return BLACK, False
    if ch == ".":
        return WHITE, False
    return BLACK, True


def cursor_bytes():
    xor_rows, and_rows = [], []
    for y in range(SIZE - 1, -1, -1):  # bitmaps are stored bottom-up
        xor_row = bytearray()
        for x in range(0, SIZE, 2):
            xor_row.append(pixel(x, y)[0] << 4 | pixel(x + 1, y)[0])
        and_row = bytearray(SIZE // 8)
        for x in range(SIZE):
            if pixel(x, y)[1]:
                and_row[x // 8] |= 0x80 >> (x % 8)
        xor_rows.append(bytes(xor_row))
        and_rows.append(bytes(and_row))
    xor_bits = b"".join(xor_rows)
    and_bits = b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + xor_bits + and_bits
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, HOTSPOT[0], HOTSPOT[1], len(image), 6 + 16)
    return directory + entry + image


def preview_bytes():
    """A PPM of the picture on grey, to look at the drawing."""
    out = bytearray(b"P6 %d %d 255\n" % (SIZE, SIZE))
    for y in range(SIZE):
        for x in range(SIZE):
            index, transparent = pixel(x, y)
            out += bytes((160, 160, 160)) if transparent else bytes(PALETTE[index])
    return bytes(out)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    assert len(HAND) <= SIZE and all(len(row) <= SIZE for row in HAND)
    assert pixel(*HOTSPOT) == (BLACK, False), "the hot spot is on the finger tip"
    with open(sys.argv[1], "wb") as f:
        f.write(cursor_bytes())
    if len(sys.argv) == 3:
        with open(sys.argv[2], "wb") as f:
            f.write(preview_bytes())


if __name__ == "__main__":
    main()
