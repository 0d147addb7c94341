#!/usr/bin/env python3
"""Draws Norvale's toolbar pictures (36 x 31, RGBA PNG) and the About picture into resources/images.

Run from anywhere: python3 resources/tools/make_toolbar_images.py
The PNGs are committed; run this again after changing a drawing.
"""
import math
import os
import struct
import zlib

W, H = 36, 31
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")


class Canvas:
    def __init__(self, w=W, h=H):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def dot(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0, c)
        self.rect(x0, y1, x1, y1, c)
        self.rect(x0, y0, x0, y1, c)
        self.rect(x1, y0, x1, y1, c)

    def box(self, x0, y0, x1, y1, fill, edge=(40, 40, 40)):
        self.rect(x0, y0, x1, y1, fill)
        self.frame(x0, y0, x1, y1, edge)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        r = (width - 1) / 2
        for i in range(n + 1):
            t = i / n
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dy in range(-int(r), int(r) + 1):
                for dx in range(-int(r), int(r) + 1):
                    self.dot(x + dx, y + dy, c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            for i in range(len(pts)):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
                if (ay <= y < by) or (by <= y < ay):
                    xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(math.ceil(a)), int(math.floor(b)) + 1):
                    self.dot(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def text(self, s, x, y, c, scale=1):
        for ch in s:
            rows = FONT[ch]
            for j, row in enumerate(rows):
                for i, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + i * scale, y + j * scale, x + i * scale + scale - 1, y + j * scale + scale - 1, c)
            x += 4 * scale

    def save(self, path):
        raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


FONT = {
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "3": ["##.", "..#", ".#.", "..#", "##."],
    "P": ["##.", "#.#", "##.", "#..", "#.."],
    "N": ["#.#", "###", "###", "#.#", "#.#"],
}

INK = (40, 40, 40)
WHITE = (250, 250, 250)


def table(c, digit, colour):
    c.box(5, 5, 30, 26, WHITE)
    c.rect(6, 6, 29, 10, colour)
    for y in (15, 20):
        c.rect(6, y, 29, y, (150, 150, 150))
    for x in (13, 21):
        c.rect(x, 11, x, 25, (150, 150, 150))
    c.text(digit, 15, 13, (180, 30, 30), 2)


def draw(name):
    c = Canvas()
    if name == "open":
        c.polygon([(4, 8), (13, 8), (15, 11), (30, 11), (30, 26), (4, 26)], (200, 150, 50))
        c.polygon([(8, 15), (33, 15), (29, 26), (4, 26)], (240, 200, 90))
        c.line(8, 15, 33, 15, INK)
        c.line(4, 26, 29, 26, INK)
    elif name == "save":
        c.box(6, 4, 29, 27, (50, 90, 170))
        c.box(10, 5, 25, 13, WHITE)
        c.rect(21, 6, 23, 11, (50, 90, 170))
        c.box(11, 18, 24, 26, (200, 200, 210))
    elif name == "print":
        c.box(11, 3, 25, 12, WHITE)
        c.box(5, 11, 31, 22, (150, 150, 160))
        c.box(10, 18, 26, 28, WHITE)
        for y in (21, 24):
            c.rect(12, y, 24, y, (120, 120, 120))
        c.rect(27, 13, 28, 14, (60, 200, 60))
    elif name == "plu":
        c.polygon([(5, 15), (14, 5), (30, 5), (30, 25), (14, 25)], (70, 170, 90))
        c.disc(12, 15, 2, WHITE)
        c.text("P", 18, 10, WHITE, 2)
    elif name == "table1":
        table(c, "1", (90, 140, 200))
    elif name == "table3":
        table(c, "3", (200, 140, 70))
    elif name == "inventory":
        for (x, y) in ((5, 15), (18, 15), (11, 4)):
            c.box(x, y, x + 12, y + 11, (200, 160, 100))
            c.rect(x + 5, y + 1, x + 7, y + 3, (140, 100, 50))
    elif name == "report":
        c.box(7, 3, 28, 28, WHITE)
        for i, h in enumerate((6, 12, 9, 16)):
            c.rect(10 + i * 4, 25 - h, 12 + i * 4, 25, ((60, 120, 200), (220, 90, 60), (80, 170, 80), (230, 180, 40))[i])
    elif name == "receipt":
        c.polygon([(10, 2), (26, 2), (26, 27), (24, 29), (22, 27), (20, 29), (18, 27), (16, 29), (14, 27), (12, 29), (10, 27)], (255, 248, 215))
        c.line(10, 2, 10, 27, INK)
        c.line(26, 2, 26, 27, INK)
        c.line(10, 2, 26, 2, INK)
        for y in (7, 11, 15, 19):
            c.rect(13, y, 23, y, (120, 120, 120))
        c.rect(18, 23, 23, 23, INK)
    elif name == "keypad":
        c.box(6, 3, 29, 28, (90, 90, 100))
        for j in range(3):
            for i in range(3):
                x, y = 9 + i * 7, 6 + j * 7
                c.box(x, y, x + 4, y + 4, (230, 230, 235), (30, 30, 30))
    elif name in ("upload", "download"):
        # the scale: a pan on a column and a base
        c.box(4, 24, 31, 28, (120, 120, 130))
        c.rect(16, 18, 19, 23, (120, 120, 130))
        c.box(8, 15, 27, 18, (170, 170, 180))
        col = (40, 140, 60) if name == "upload" else (200, 70, 40)
        if name == "upload":
            c.polygon([(17.5, 1), (26, 8), (21, 8), (21, 13), (14, 13), (14, 8), (9, 8)], col)
        else:
            c.polygon([(17.5, 13), (26, 6), (21, 6), (21, 1), (14, 1), (14, 6), (9, 6)], col)
    elif name == "config":
        cx, cy = 18, 15.5
        for k in range(8):
            a = k * math.pi / 4
            c.line(cx + 8 * math.cos(a), cy + 8 * math.sin(a), cx + 12 * math.cos(a), cy + 12 * math.sin(a), (110, 110, 120), 3)
        c.disc(cx, cy, 9, (140, 140, 150))
        c.disc(cx, cy, 4, (0, 0, 0, 0))
    return c


def about():
    c = Canvas(64, 64)
    c.disc(32, 32, 30, (50, 90, 170))
    c.box(14, 44, 50, 50, (230, 230, 235))
    c.rect(30, 30, 34, 43, (230, 230, 235))
    c.box(18, 24, 46, 29, (250, 250, 250))
    c.text("N", 26, 8, (250, 250, 250), 4)
    return c


if __name__ == "__main__":
    os.makedirs(os.path.join(OUT, "toolbar"), exist_ok=True)
    for n in ("open", "save", "print", "plu", "table1", "table3", "inventory", "report", "receipt",
              "keypad", "upload", "download", "config"):
        draw(n).save(os.path.join(OUT, "toolbar", n + ".png"))
    about().save(os.path.join(OUT, "about.png"))
