#!/usr/bin/env python3
"""Regenerate the placeholder PNGs in Source/Resources/Images.

Uses only the Python standard library. The artwork is taken from our own icons
(Source/Resources/Icons/LogoShield.svg, Kelm.svg and Tarvish.svg): their path data
is flattened and filled with the non-zero winding rule, with 4x vertical
supersampling and exact horizontal span coverage for anti-aliasing.

    python3 scripts/make_placeholder_images.py
"""
import math
import os
import re
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ICONS = os.path.join(ROOT, "Source", "Resources", "Icons")
IMAGES = os.path.join(ROOT, "Source", "Resources", "Images")

SUB = 4  # sample rows per pixel row


# ---------------------------------------------------------------- SVG paths
def read_path_data(name):
    with open(os.path.join(ICONS, name), encoding="ascii") as f:
        text = f.read()
    return " ".join(re.findall(r'\sd="([^"]*)"', text))


def _arc(p0, rx, ry, phi, large, sweep, p1, steps=24):
    """Flatten an SVG elliptical arc (endpoint form), returning points after p0."""
    if rx == 0 or ry == 0:
        return [p1]
    cp, sp = math.cos(math.radians(phi)), math.sin(math.radians(phi))
    dx, dy = (p0[0] - p1[0]) / 2, (p0[1] - p1[1]) / 2
    x1, y1 = cp * dx + sp * dy, -sp * dx + cp * dy
    rx, ry = abs(rx), abs(ry)
    lam = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry)
    if lam > 1:
        rx, ry = rx * math.sqrt(lam), ry * math.sqrt(lam)
    num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1
    den = rx * rx * y1 * y1 + ry * ry * x1 * x1
    k = math.sqrt(max(0.0, num / den)) if den else 0.0
    if large == sweep:
        k = -k
    cx1, cy1 = k * rx * y1 / ry, -k * ry * x1 / rx
    cx = cp * cx1 - sp * cy1 + (p0[0] + p1[0]) / 2
    cy = sp * cx1 + cp * cy1 + (p0[1] + p1[1]) / 2

    def ang(u, v):
        return math.atan2(u[0] * v[1] - u[1] * v[0], u[0] * v[0] + u[1] * v[1])

    t1 = ang((1, 0), ((x1 - cx1) / rx, (y1 - cy1) / ry))
    dt = ang(((x1 - cx1) / rx, (y1 - cy1) / ry), ((-x1 - cx1) / rx, (-y1 - cy1) / ry))
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    elif sweep and dt < 0:
        dt += 2 * math.pi
    out = []
    for i in range(1, steps + 1):
        t = t1 + dt * i / steps
        x, y = rx * math.cos(t), ry * math.sin(t)
        out.append((cp * x - sp * y + cx, sp * x + cp * y + cy))
    out[-1] = p1
    return out


def parse_path(d):
    """Absolute M/L/H/V/C/A/Z only (that is all our icons use). Returns a list of polygons."""
    tokens = re.findall(r"[MLHVCAZ]|-?\d*\.?\d+(?:e-?\d+)?", d)
    polys, cur, i, cmd = [], None, 0, None

    def num():
        nonlocal i
        i += 1
        return float(tokens[i - 1])

    while i < len(tokens):
        if tokens[i] in "MLHVCAZ":
            cmd = tokens[i]
            i += 1
            if cmd == "Z":
                if cur:
                    polys.append(cur)
                cur = None
                continue
        p = cur[-1] if cur else (0.0, 0.0)
        if cmd == "M":
            if cur:
                polys.append(cur)
            cur = [(num(), num())]
            cmd = "L"
        elif cmd == "L":
            cur.append((num(), num()))
        elif cmd == "H":
            cur.append((num(), p[1]))
        elif cmd == "V":
            cur.append((p[0], num()))
        elif cmd == "C":
            c1, c2, e = (num(), num()), (num(), num()), (num(), num())
            for s in range(1, 17):
                t = s / 16
                u = 1 - t
                cur.append(tuple(u ** 3 * p[k] + 3 * u * u * t * c1[k] + 3 * u * t * t * c2[k] + t ** 3 * e[k] for k in (0, 1)))
        elif cmd == "A":
            rx, ry, phi, large, sweep = num(), num(), num(), num(), num()
            cur.extend(_arc(p, rx, ry, phi, int(large), int(sweep), (num(), num())))
    if cur:
        polys.append(cur)
    return polys


def transform(polys, scale, tx, ty):
    return [[(x * scale + tx, y * scale + ty) for x, y in poly] for poly in polys]


# ---------------------------------------------------------------- raster
class Canvas:
    def __init__(self, w, h, top, bottom, alpha_mask=None):
        self.w, self.h = w, h
        self.px = []
        for y in range(h):
            t = y / max(1, h - 1)
            c = tuple(top[k] + (bottom[k] - top[k]) * t for k in range(3))
            self.px.append([list(c) + [255] for _ in range(w)])
        if alpha_mask is not None:
            cov = coverage(alpha_mask, w, h)
            for y in range(h):
                for x in range(w):
                    self.px[y][x][3] = round(255 * cov[y][x])

    def fill(self, polys, colour_at):
        cov = coverage(polys, self.w, self.h)
        for y in range(self.h):
            row, crow = self.px[y], cov[y]
            for x in range(self.w):
                a = crow[x]
                if a > 0:
                    c = colour_at(x + 0.5, y + 0.5)
                    p = row[x]
                    for k in range(3):
                        p[k] = p[k] + (c[k] - p[k]) * a

    def png(self, path):
        raw = bytearray()
        prev = bytes(self.w * 4)
        for row in self.px:
            line = bytes(max(0, min(255, round(v))) for p in row for v in p)
            # pick the cheapest of the None/Sub/Up filters for this row
            sub = bytes((line[i] - (line[i - 4] if i >= 4 else 0)) & 255 for i in range(len(line)))
            up = bytes((line[i] - prev[i]) & 255 for i in range(len(line)))
            best = min(((0, line), (1, sub), (2, up)), key=lambda f: sum(b if b < 128 else 256 - b for b in f[1]))
            raw.append(best[0])
            raw += best[1]
            prev = line

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(data)
        return len(data)


def coverage(polys, w, h):
    """Per-pixel coverage (0..1) of the polygons under the non-zero winding rule."""
    edges = []
    for poly in polys:
        n = len(poly)
        for i in range(n):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
            if y0 != y1:
                edges.append((x0, y0, x1, y1, 1 if y1 > y0 else -1))
    cov = [[0.0] * w for _ in range(h)]
    for sy in range(h * SUB):
        y = (sy + 0.5) / SUB
        xs = []
        for x0, y0, x1, y1, wdir in edges:
            if (y0 <= y < y1) or (y1 <= y < y0):
                xs.append((x0 + (x1 - x0) * (y - y0) / (y1 - y0), wdir))
        if not xs:
            continue
        xs.sort()
        row = cov[sy // SUB]
        wind = 0
        for j in range(len(xs) - 1):
            wind += xs[j][1]
            if wind != 0:
                _span(row, xs[j][0], xs[j + 1][0], w)
    return cov


def _span(row, a, b, w):
    a, b = max(0.0, a), min(float(w), b)
    if b <= a:
        return
    ia, ib = int(a), int(b)
    weight = 1.0 / SUB
    if ia == ib:
        row[ia] += (b - a) * weight
        return
    row[ia] += (ia + 1 - a) * weight
    for x in range(ia + 1, ib):
        row[x] += weight
    if ib < w:
        row[ib] += (b - ib) * weight


def rounded_square(w, h, r):
    pts = []
    for cx, cy, a0 in ((w - r, r, -90), (w - r, h - r, 0), (r, h - r, 90), (r, r, 180)):
        for i in range(13):
            a = math.radians(a0 + 90 * i / 12)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return [pts]


# ---------------------------------------------------------------- artwork
BG_TOP, BG_BOTTOM = (0x26, 0x1E, 0x44), (0x1D, 0x17, 0x34)
VIOLET, CYAN = (0x8A, 0x6B, 0xFF), (0x3F, 0xC8, 0xF2)
SHIELD = parse_path(read_path_data("LogoShield.svg"))   # 54 x 63
KELM = parse_path(read_path_data("Kelm.svg"))            # 61 x 12
TARVISH = parse_path(read_path_data("Tarvish.svg"))      # 122 x 12


def diagonal(x0, y0, x1, y1):
    def colour_at(x, y):
        t = ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / ((x1 - x0) ** 2 + (y1 - y0) ** 2)
        t = max(0.0, min(1.0, t))
        return tuple(VIOLET[k] + (CYAN[k] - VIOLET[k]) * t for k in range(3))
    return colour_at


def draw_shield(canvas, cx, top, height):
    s = height / 63.0
    x0 = cx - 27 * s
    canvas.fill(transform(SHIELD, s, x0, top), diagonal(x0, top, x0 + 54 * s, top + 63 * s))


def draw_wordmark(canvas, cx, top, height, colour):
    # the two halves sit 7 units apart, exactly as the plug-in's main view places them
    s = height / 12.0
    x0 = cx - (61 + 7 + 122) * s / 2
    canvas.fill(transform(KELM, s, x0, top) + transform(TARVISH, s, x0 + 68 * s, top), lambda x, y: colour)


def app_icon(size):
    c = Canvas(size, size, BG_TOP, BG_BOTTOM, alpha_mask=rounded_square(size, size, size * 0.2))
    draw_shield(c, size / 2, size * 0.14, size * 0.72)
    return c


def installer(dark):
    w, h = 600, 400
    if dark:
        c = Canvas(w, h, BG_TOP, (0x12, 0x0E, 0x22))
        text = (0xEC, 0xE8, 0xFF)
    else:
        c = Canvas(w, h, (0xF6, 0xF4, 0xFC), (0xE2, 0xDE, 0xF0))
        text = BG_BOTTOM
    draw_shield(c, w / 2, 70, 130)
    draw_wordmark(c, w / 2, 245, 20, text)
    return c


def main():
    os.makedirs(IMAGES, exist_ok=True)
    jobs = [
        ("QV App Icon128x18.png", lambda: app_icon(128)),   # 128 x 128 despite the file name
        ("QV App Icon256x256.png", lambda: app_icon(256)),
        ("Mac Installer dark.png", lambda: installer(True)),
        ("Mac Installer light.png", lambda: installer(False)),
    ]
    for name, make in jobs:
        size = make().png(os.path.join(IMAGES, name))
        print("%-26s %6d bytes" % (name, size))


if __name__ == "__main__":
    main()
