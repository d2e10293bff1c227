#!/usr/bin/env python3
"""Draws the program icon and the splash picture and writes them as PNG byte
arrays into pictures_data.inc. Run it again only to change the pictures:
  python3 src/res/draw_pictures.py > src/res/pictures_data.inc
With --png-dir DIR it writes the icon as PNG files for the desktop instead,
DIR/<size>x<size>/apps/tarnwick.png (the icon theme's layout):
  python3 src/res/draw_pictures.py --png-dir data/icons/hicolor
"""
import math
import os
import struct
import sys
import zlib

ORANGE = (223, 143, 17)


def png(width, height, rows, alpha):
    """rows: list of lists of (r, g, b[, a]) tuples."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw.extend(px[:4] if alpha else px[:3])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def supersample(width, height, shade, n):
    """shade(x, y) -> (r, g, b, a) in floats 0..255 at a point; n x n samples per pixel."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = shade(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    a = c[3] if len(c) > 3 else 255.0
                    for i in range(3):
                        acc[i] += c[i] * a / 255.0
                    acc[3] += a
            count = n * n
            alpha = acc[3] / count
            if alpha > 0:
                colour = [acc[i] / count * 255.0 / alpha for i in range(3)]
            else:
                colour = [0.0, 0.0, 0.0]
            row.append(tuple(int(round(v)) for v in colour) + (int(round(alpha)),))
        rows.append(row)
    return rows


def icon_shade(size):
    """A radar sweep: dark rounded tile, orange rings, a bright blip."""
    r_tile = size * 0.18
    c = size / 2.0

    def shade(x, y):
        # rounded square mask
        dx = max(abs(x - c) - (c - r_tile), 0.0)
        dy = max(abs(y - c) - (c - r_tile), 0.0)
        if math.hypot(dx, dy) > r_tile:
            return (0, 0, 0, 0)
        base = mix((40, 44, 52), (12, 14, 18), y / size)
        d = math.hypot(x - c, y - c) / (size / 2.0)
        angle = math.atan2(y - c, x - c)
        colour = base
        # sweep wedge fading behind the beam
        beam = -math.pi / 4
        behind = (beam - angle) % (2 * math.pi)
        if d < 0.82 and behind < 1.2:
            colour = mix(colour, ORANGE, 0.55 * (1 - behind / 1.2))
        # rings
        for ring in (0.3, 0.55, 0.8):
            if abs(d - ring) < max(0.045, 1.0 / size):
                colour = mix(colour, ORANGE, 0.9)
        # centre and blip
        if d < 0.1:
            colour = ORANGE
        bx, by = c + size * 0.2, c - size * 0.16
        if math.hypot(x - bx, y - by) < size * 0.075:
            colour = (255, 236, 190)
        return colour + (255,)

    return shade


STARS = []
_seed = 1234567
for _ in range(90):
    _seed = (_seed * 1103515245 + 12345) & 0x7FFFFFFF
    sx = _seed % 289
    _seed = (_seed * 1103515245 + 12345) & 0x7FFFFFFF
    sy = _seed % 150
    _seed = (_seed * 1103515245 + 12345) & 0x7FFFFFFF
    STARS.append((sx, sy, 0.4 + (_seed % 60) / 100.0))

# 5x7 letters for the title
FONT = {
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
}


def title_mask(text, scale, left, top):
    cells = set()
    for i, ch in enumerate(text):
        for r, line in enumerate(FONT[ch]):
            for col, bit in enumerate(line):
                if bit == "1":
                    cells.add((left + (i * 6 + col) * scale, top + r * scale))
    return cells, scale


def ridge(x, base, amp, freq, phase):
    return base - amp * (0.6 * math.sin(x * freq + phase) + 0.4 * math.sin(x * freq * 2.3 + phase * 1.7))


def splash_shade(width, height):
    horizon = 236
    tower_x = 196
    left, top_margin = (width - (8 * 6 - 1) * 5) // 2, 40
    cells, scale = title_mask("TARNWICK", 5, left, top_margin)

    def in_title(x, y):
        return (int(x) - (int(x) - left) % scale, int(y) - (int(y) - top_margin) % scale) in cells

    def scene(x, y):
        if y < horizon:
            colour = mix((4, 6, 14), (38, 30, 46), (y / horizon) ** 1.6)
            for sx, sy, b in STARS:
                if abs(x - sx - 0.5) < 0.6 and abs(y - sy - 0.5) < 0.6:
                    colour = mix(colour, (255, 244, 220), b)
            # moon
            if math.hypot(x - 62, y - 112) < 17:
                colour = mix((250, 226, 170), ORANGE, 0.35)
            far = ridge(x, horizon - 32, 16, 0.031, 0.8)
            near = ridge(x, horizon - 12, 12, 0.047, 2.1)
            if y > far:
                colour = (28, 26, 38)
            if y > near:
                colour = (14, 13, 20)
            # signal tower on the near ridge, with rings spreading out
            top = ridge(tower_x, horizon - 12, 12, 0.047, 2.1) - 58
            if abs(x - tower_x) < 1.4 + (y - top) * 0.06 and top < y < top + 70:
                colour = (10, 10, 14)
            d = math.hypot(x - tower_x, y - top)
            for ring in (12, 24, 38, 54):
                if abs(d - ring) < 1.3 and y < top + ring * 0.5:
                    colour = mix(colour, ORANGE, 1.0 - ring / 90.0)
            if d < 3.2:
                colour = (255, 230, 170)
            if in_title(x, y):
                colour = ORANGE
            return colour
        return None

    def shade(x, y):
        c = scene(x, y)
        if c is not None:
            return c + (255,)
        # the tarn: mirror the scene, darker and rippled
        depth = y - horizon
        ripple = math.sin(depth * 0.9 + x * 0.05) * (0.6 + depth * 0.05)
        my = horizon - depth - 1
        c = scene(x + ripple, max(my, 0)) or (0, 0, 0)
        water = mix((10, 16, 26), (2, 3, 6), depth / (height - horizon))
        return mix(c, water, 0.55 + 0.35 * depth / (height - horizon)) + (255,)

    return shade


def c_array(name, data):
    out = ["static const unsigned char %s[] = {" % name]
    for i in range(0, len(data), 16):
        out.append("    " + ",".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    out.append("};")
    return "\n".join(out)


# The sizes the program carries inside it, and those a desktop's menus and
# launchers ask for besides.
ICON_SIZES = (16, 32, 48)
DESKTOP_ICON_SIZES = (16, 32, 48, 64, 128, 256)


def icon_png(size):
    return png(size, size, supersample(size, size, icon_shade(size), 4), True)


def write_desktop_icons(folder):
    for size in DESKTOP_ICON_SIZES:
        apps = os.path.join(folder, "%dx%d" % (size, size), "apps")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "tarnwick.png"), "wb") as out:
            out.write(icon_png(size))


def main():
    args = sys.argv[1:]
    if args:
        if len(args) != 2 or args[0] != "--png-dir":
            sys.stderr.write("usage: draw_pictures.py [--png-dir DIR]\n")
            sys.exit(2)
        write_desktop_icons(args[1])
        return
    pieces = ["// Generated by draw_pictures.py: the program icon and the splash picture as PNG."]
    for size in ICON_SIZES:
        pieces.append(c_array("kIcon%dPng" % size, icon_png(size)))
    width, height = 289, 332
    rows = supersample(width, height, splash_shade(width, height), 2)
    pieces.append(c_array("kSplashPng", png(width, height, rows, False)))
    sys.stdout.write("\n".join(pieces) + "\n")


if __name__ == "__main__":
    main()
