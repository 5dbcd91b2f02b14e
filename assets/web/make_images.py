#!/usr/bin/python3
"""Draws the web viewer's icon and logo (our own simple artwork) into favicon.png, favicon.ico and
logo.png beside this script. Run by hand when the artwork changes; the outputs are kept in git."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ACCENT = (0x4D, 0xAB, 0xF7)


def png(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def icon_pixel(size):
    # A ring with a play wedge in the middle, anti-aliased by coverage.
    def pixel(x, y):
        cx = cy = (size - 1) / 2
        r = math.hypot(x - cx, y - cy) / (size / 2)
        ring = max(0.0, min(1.0, (0.96 - r) * size / 2)) * max(0.0, min(1.0, (r - 0.80) * size / 2))
        u, v = (x - cx) / (size / 2), (y - cy) / (size / 2)
        wedge = 1.0 if (-0.28 < u < 0.42 and abs(v) < (0.42 - u) * 0.75) else 0.0
        a = max(ring, wedge)
        return (*ACCENT, int(a * 255))
    return pixel


def bmp_entry(size):
    # 32-bit BGRA DIB, bottom-up, followed by the 1-bit AND mask (all zero: alpha decides).
    pixel = icon_pixel(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            data.extend((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(data) + bytes(mask_row * size)


def ico(big_png):
    images = [(256, big_png)] + [(s, bmp_entry(s)) for s in (48, 32, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    return out + entries + blobs


def logo_pixel(x, y):
    # Word-mark stand-in: rounded bars of falling height, like a level meter.
    w, h = 1920, 337
    bar, gap = 90, 40
    i, off = divmod(x, bar + gap)
    if off >= bar or i >= 14:
        return (0, 0, 0, 0)
    top = h * (0.1 + 0.06 * abs(7 - i))
    if y < top or y > h - 10:
        return (0, 0, 0, 0)
    shade = 1.0 - i * 0.03
    return (int(ACCENT[0] * shade), int(ACCENT[1] * shade), int(ACCENT[2] * shade), 255)


if __name__ == "__main__":
    big = png(256, 256, icon_pixel(256))
    with open(os.path.join(HERE, "favicon.png"), "wb") as f:
        f.write(big)
    with open(os.path.join(HERE, "favicon.ico"), "wb") as f:
        f.write(ico(big))
    with open(os.path.join(HERE, "logo.png"), "wb") as f:
        f.write(png(1920, 337, logo_pixel))
