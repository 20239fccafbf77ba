#!/usr/bin/env python3
"""Builds a Windows .ico from square RGBA PNGs named SIZE.png in a folder
(16, 24, 32, 48 and 256). Images, in this order: 48, 32, 24, 16 at 4 bits per
pixel; the same at 8 bits; 256 as PNG; 48, 32, 24, 16 at 32 bits with alpha.
The palettised images get a palette of their own (median cut), and pixels
less than half opaque become transparent through the AND mask.
Usage: make-ico.py OUTPUT.ico FOLDER"""
import os
import struct
import sys
import zlib

SMALL_SIZES = (48, 32, 24, 16)


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGB(A) PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, path
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        prev = line
        pixels = []
        for x in range(width):
            px = tuple(line[x * channels:(x + 1) * channels])
            pixels.append(px if channels == 4 else px + (255,))
        rows.append(pixels)
    return width, height, rows


def median_cut(colours, count):
    """A palette of at most count colours for a {(r, g, b): weight} map."""
    boxes = [list(colours.items())]
    while len(boxes) < count:
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break

        def spread(box):
            return max(max(c[0][k] for c in box) - min(c[0][k] for c in box) for k in range(3))

        box = max(splittable, key=lambda b: spread(b) * sum(w for _, w in b))
        channel = max(range(3),
                      key=lambda k: max(c[0][k] for c in box) - min(c[0][k] for c in box))
        box.sort(key=lambda c: c[0][channel])
        total, running, cut = sum(w for _, w in box), 0, 1
        for i, (_, w) in enumerate(box):
            running += w
            if running * 2 >= total:
                cut = max(1, min(i + 1, len(box) - 1))
                break
        boxes.remove(box)
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(w for _, w in box)
        palette.append(tuple(round(sum(c[k] * w for c, w in box) / total) for k in range(3)))
    return palette


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)),
                            key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))
    return cache[colour]


def and_mask(rows, size):
    """The 1-bit transparency mask, bottom-up, rows padded to 32 bits."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def bitmap_header(size, bits, image_bytes, colours):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0,
                       colours, 0)


def palettised(rows, size, bits):
    count = 1 << bits
    weights = {}
    for row in rows:
        for px in row:
            if px[3] >= 128:
                weights[px[:3]] = weights.get(px[:3], 0) + 1
    palette = median_cut(weights, count) if weights else [(0, 0, 0)]
    palette += [(0, 0, 0)] * (count - len(palette))
    cache = {}
    stride = ((size * bits + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, px in enumerate(row):
            index = nearest(palette, px[:3], cache) if px[3] >= 128 else 0
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += line
    mask = and_mask(rows, size)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return bitmap_header(size, bits, len(xor) + len(mask), count) + colour_table + bytes(xor) + mask


def true_colour(rows, size):
    xor = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask = and_mask(rows, size)
    return bitmap_header(size, 32, len(xor) + len(mask), 0) + bytes(xor) + mask


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    output, folder = sys.argv[1:]
    images = {}
    for size in SMALL_SIZES:
        width, height, rows = read_png(os.path.join(folder, "%d.png" % size))
        assert width == height == size
        images[size] = rows
    with open(os.path.join(folder, "256.png"), "rb") as f:
        png256 = f.read()

    entries = []  # (size, colour count, bits, data)
    for size in SMALL_SIZES:
        entries.append((size, 16, 4, palettised(images[size], size, 4)))
    for size in SMALL_SIZES:
        entries.append((size, 0, 8, palettised(images[size], size, 8)))
    entries.append((256, 0, 32, png256))
    for size in SMALL_SIZES:
        entries.append((size, 0, 32, true_colour(images[size], size)))

    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, colours, bits, data in entries:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, _, data in entries:
        out += data
    with open(output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
