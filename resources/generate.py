#!/usr/bin/env python3
# Draws Pairpad's artwork: the toolbar glyphs (BMP), the application icon
# (PNG at several sizes, SVG, ICO). Standard library only.
#
#   python3 resources/generate.py
#
# The outputs are committed; run this again only after changing a drawing.

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def hexrgb(s):
    s = s.lstrip('#')
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


# ---------------------------------------------------------------------------
# File writers

def write_bmp24(path, width, height, pixels):
    """pixels[y][x] = (r, g, b), row 0 at the top."""
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        body += row
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0,
                       len(body), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(body), 0, 0,
                       14 + len(info))
    with open(path, 'wb') as f:
        f.write(head + info + body)


def png_bytes(width, height, rgba):
    """rgba[y][x] = (r, g, b, a)."""
    raw = bytearray()
    for row in rgba:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            chunk(b'IEND', b''))


def median_cut(colours, count):
    """colours: dict (r, g, b) -> weight. Returns at most count colours."""
    boxes = [list(colours.items())]
    while len(boxes) < count:
        best, best_range = None, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for c in range(3):
                vals = [k[c] for k, _ in box]
                if max(vals) - min(vals) > best_range:
                    best, best_range = i, max(vals) - min(vals)
        if best is None:
            break
        box = boxes.pop(best)
        c = max(range(3), key=lambda c: max(k[c] for k, _ in box) -
                min(k[c] for k, _ in box))
        box.sort(key=lambda kv: kv[0][c])
        total = sum(w for _, w in box)
        acc, cut = 0, 1
        for i, (_, w) in enumerate(box):
            acc += w
            if acc * 2 >= total:
                cut = min(max(i + 1, 1), len(box) - 1)
                break
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(w for _, w in box)
        palette.append(tuple(round(sum(k[c] * w for k, w in box) / total)
                             for c in range(3)))
    return palette


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)), key=lambda i: sum(
            (palette[i][c] - colour[c]) ** 2 for c in range(3)))
    return cache[colour]


def ico_image(size, rgba, bpp):
    """One BMP-style icon image (header, palette, colour bits, AND mask)."""
    opaque = [[px[3] >= 128 for px in row] for row in rgba]
    rows = []
    palette = []
    if bpp == 32:
        for y in range(size - 1, -1, -1):
            rows.append(b''.join(bytes((b, g, r, a)) for r, g, b, a in rgba[y]))
    else:
        ncol = 1 << bpp
        counts = {}
        for y in range(size):
            for x in range(size):
                if opaque[y][x]:
                    key = rgba[y][x][:3]
                    counts[key] = counts.get(key, 0) + 1
        # entry 0 stays black for the transparent pixels
        palette = [(0, 0, 0)] + median_cut(counts, ncol - 1)
        palette += [(0, 0, 0)] * (ncol - len(palette))
        cache = {}
        for y in range(size - 1, -1, -1):
            idx = [nearest(palette[1:], rgba[y][x][:3], cache) + 1
                   if opaque[y][x] else 0 for x in range(size)]
            if bpp == 8:
                row = bytes(idx)
            else:
                row = bytes((idx[x] << 4) | (idx[x + 1] if x + 1 < size else 0)
                            for x in range(0, size, 2))
            rows.append(row)
    stride = (size * bpp // 8 + 3) & ~3
    xor = b''.join(r + b'\0' * (stride - len(r)) for r in rows)
    mstride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(mstride)
        for x in range(size):
            if not opaque[y][x]:
                row[x >> 3] |= 0x80 >> (x & 7)
        mask += row
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0,
                       len(xor) + len(mask), 0, 0,
                       len(palette) if bpp <= 8 else 0, 0)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    return info + pal + xor + bytes(mask)


def write_ico(path, images):
    """images: list of (size, bpp, rgba)."""
    blobs = [ico_image(s, rgba, bpp) for s, bpp, rgba in images]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, bpp, _), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', size % 256, size % 256,
                           16 if bpp == 4 else 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    with open(path, 'wb') as f:
        f.write(out + b''.join(blobs))


# ---------------------------------------------------------------------------
# Application icon: one description on a 256 x 256 canvas, drawn both as SVG
# and by the small rasteriser below.
#
# Every shape has a signed distance; an operation paints where
# distance <= grow (a filled, possibly enlarged shape) or, for a stroke,
# where |distance| <= width / 2.  In SVG "grow" is a fill plus a round-joined
# stroke of twice that width, which is the same set of points.

class RRect:
    def __init__(self, x0, y0, x1, y1, r=0.0):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def bbox(self):
        return self.x0, self.y0, self.x1, self.y1

    def dist(self, x, y):
        cx, cy = (self.x0 + self.x1) / 2, (self.y0 + self.y1) / 2
        hx = (self.x1 - self.x0) / 2 - self.r
        hy = (self.y1 - self.y0) / 2 - self.r
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        ox, oy = max(qx, 0.0), max(qy, 0.0)
        return (ox * ox + oy * oy) ** 0.5 + min(max(qx, qy), 0.0) - self.r

    def svg(self):
        s = 'x="%g" y="%g" width="%g" height="%g"' % (
            self.x0, self.y0, self.x1 - self.x0, self.y1 - self.y0)
        if self.r:
            s += ' rx="%g"' % self.r
        return 'rect', s


class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def bbox(self):
        return self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r

    def dist(self, x, y):
        return ((x - self.cx) ** 2 + (y - self.cy) ** 2) ** 0.5 - self.r

    def svg(self):
        return 'circle', 'cx="%g" cy="%g" r="%g"' % (self.cx, self.cy, self.r)


def seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
    px, py = ax + t * dx - x, ay + t * dy - y
    return (px * px + py * py) ** 0.5


class Line:
    """A segment; paint it with a stroke (round caps)."""

    def __init__(self, ax, ay, bx, by):
        self.a, self.b = (ax, ay), (bx, by)

    def bbox(self):
        return (min(self.a[0], self.b[0]), min(self.a[1], self.b[1]),
                max(self.a[0], self.b[0]), max(self.a[1], self.b[1]))

    def dist(self, x, y):
        return seg_dist(x, y, self.a[0], self.a[1], self.b[0], self.b[1])

    def svg(self):
        return 'line', 'x1="%g" y1="%g" x2="%g" y2="%g"' % (self.a + self.b)


class Poly:
    def __init__(self, pts):
        self.pts = [(round(x, 2), round(y, 2)) for x, y in pts]

    def bbox(self):
        xs = [p[0] for p in self.pts]
        ys = [p[1] for p in self.pts]
        return min(xs), min(ys), max(xs), max(ys)

    def dist(self, x, y):
        d, inside = 1e9, False
        n = len(self.pts)
        for i in range(n):
            ax, ay = self.pts[i]
            bx, by = self.pts[(i + 1) % n]
            d = min(d, seg_dist(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -d if inside else d

    def svg(self):
        return 'polygon', 'points="%s"' % ' '.join('%g,%g' % p for p in self.pts)


OUTLINE = '#27303f'


def icon_ops():
    """The note pad, as (shape, colour, (grow, outline), stroke width,
    detail) in paint order, in canvas units; a stroke width of None means a
    filled shape."""
    ops = []

    def fill(shape, colour, grow=0.0, outline=0.0):
        # grow: how far the shape is enlarged; outline: a further enlargement
        # kept apart so that it stays at least a pixel at the small sizes
        ops.append((shape, colour, (grow, outline), None, False))

    def stroke(shape, colour, width, detail=False):
        # detail: left out below 64 px, where it would only blur
        ops.append((shape, colour, (0.0, 0.0), width, detail))

    # pad: outline, paper, coloured binding strip across the top
    pad = RRect(40, 40, 216, 240, 14)
    fill(pad, OUTLINE, 0, 7)
    fill(pad, '#fffdf5')
    fill(RRect(40, 40, 216, 96, 14), '#d9534a')
    fill(RRect(40, 70, 216, 96), '#d9534a')
    stroke(Line(40, 96, 216, 96), OUTLINE, 6)

    # ruled lines in two columns with a divider between them
    for y in (132, 164, 196):
        stroke(Line(60, y, 114, y), '#7fa6d8', 7)
        stroke(Line(142, y, 196, y), '#7fa6d8', 7)
    stroke(Line(128, 116, 128, 216), '#9aa3b0', 4)

    # spiral rings: a hole in the strip and a wire loop over the top edge
    for x in (64, 96, 128, 160, 192):
        fill(Circle(x, 58, 8), OUTLINE)
        ring = Line(x, 16, x, 52)
        fill(ring, OUTLINE, 6, 5)
        fill(ring, '#c4cad3', 6)
        stroke(Line(x - 2, 18, x - 2, 46), '#f4f6f9', 3, detail=True)

    # pencil lying across the lower right corner, point down and to the left
    ax, ay, bx, by = 236.0, 124.0, 152.0, 236.0     # eraser end, point
    dx, dy = bx - ax, by - ay
    length = (dx * dx + dy * dy) ** 0.5
    ux, uy = dx / length, dy / length
    nx, ny = -uy, ux
    hw = 15.0

    def at(t, s):
        """point at fraction t along the axis, s units off it"""
        return (ax + dx * t + nx * s, ay + dy * t + ny * s)

    def band(t0, t1, s0, s1):
        return Poly([at(t0, s0), at(t1, s0), at(t1, s1), at(t0, s1)])

    cone = 0.72
    fill(Poly([at(0, -hw), at(cone, -hw), at(1, 0), at(cone, hw), at(0, hw)]),
         OUTLINE, 0, 7)
    fill(band(0.0, 0.14, -hw, hw), '#ef8d9a')                  # eraser
    fill(band(0.14, 0.25, -hw, hw), '#b8bfca')                 # ferrule
    stroke(Line(*at(0.195, -hw), *at(0.195, hw)), '#7d8694', 4)
    fill(band(0.25, cone, -hw, hw), '#f6b93b')                 # body
    fill(band(0.25, cone, hw / 3, hw), '#e09620')
    fill(band(0.25, cone, -hw, -hw / 3), '#fbd27a')
    fill(Poly([at(cone, -hw), at(1, 0), at(cone, hw)]), '#f1d3a1')   # wood
    tip = 0.88
    fill(Poly([at(tip, -hw * (1 - tip) / (1 - cone)), at(1, 0),
               at(tip, hw * (1 - tip) / (1 - cone))]), '#3b3f47')   # lead
    return ops


def icon_svg(ops):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
           'viewBox="0 0 256 256">',
           '  <title>Pairpad</title>']
    for shape, colour, (grow, outline), width, _ in ops:
        grow += outline
        tag, attrs = shape.svg()
        if width is not None:
            paint = 'fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round"' % (
                colour, width)
        elif grow:
            paint = ('fill="%s" stroke="%s" stroke-width="%g" '
                     'stroke-linejoin="round" stroke-linecap="round"' % (colour, colour, grow * 2))
        else:
            paint = 'fill="%s"' % colour
        out.append('  <%s %s %s/>' % (tag, attrs, paint))
    out.append('</svg>')
    return '\n'.join(out) + '\n'


def hint(shape, grow, width, scale):
    """Moves edges and straight lines onto the pixel grid and rounds widths
    to whole pixels, so the small sizes stay sharp."""
    def edge(v):                       # nearest pixel boundary
        return math.floor(v * scale + 0.5) / scale

    def centre(v, px):                 # a line px pixels wide, on the grid
        if px % 2:
            return (math.floor(v * scale) + 0.5) / scale
        return edge(v)

    base, outline = grow
    if isinstance(shape, Line):        # a capsule: its width is 2 * grow
        base = round(2 * base * scale) / 2 / scale
    else:
        base = round(base * scale) / scale
    if outline:
        outline = max(1, round(outline * scale)) / scale
    grow = (base, outline)
    if width is not None:
        width = max(1, round(width * scale)) / scale
    if isinstance(shape, RRect):
        shape = RRect(edge(shape.x0), edge(shape.y0), edge(shape.x1),
                      edge(shape.y1), shape.r)
    elif isinstance(shape, Circle):
        px = max(1, round(2 * shape.r * scale))
        shape = Circle(centre(shape.cx, px), centre(shape.cy, px), px / 2 / scale)
    elif isinstance(shape, Line):
        (ax, ay), (bx, by) = shape.a, shape.b
        px = round((width if width is not None else 2 * (base + outline)) * scale)
        if ay == by:
            ay = by = centre(ay, px)
        elif ax == bx:
            ax = bx = centre(ax, px)
        shape = Line(ax, ay, bx, by)
    return shape, grow, width


def rasterise(ops, size, ss=4):
    """Draws ops at size x size with ss x ss samples per pixel."""
    scale = size / 256.0
    # premultiplied RGBA in floats
    img = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
    offs = [(i + 0.5) / ss - 0.5 for i in range(ss)]
    for shape, colour, grow, width, detail in ops:
        if detail and size < 64:
            continue
        r, g, b = (c / 255.0 for c in hexrgb(colour))
        if size <= 48:
            shape, grow, width = hint(shape, grow, width, scale)
        grow = grow[0] + grow[1]
        if width is not None:
            # keep thin strokes at least a pixel wide when small
            half = max(width * scale, 1.0) / 2 / scale
        else:
            half = None
        x0, y0, x1, y1 = shape.bbox()
        pad = (half or 0) + grow + 2 / scale
        px0 = max(0, int((x0 - pad) * scale))
        py0 = max(0, int((y0 - pad) * scale))
        px1 = min(size, int((x1 + pad) * scale) + 1)
        py1 = min(size, int((y1 + pad) * scale) + 1)
        reach = 0.75 / scale          # half a pixel diagonal, in canvas units
        for py in range(py0, py1):
            row = img[py]
            for px in range(px0, px1):
                cx, cy = (px + 0.5) / scale, (py + 0.5) / scale
                d = shape.dist(cx, cy)
                e = abs(d) - half if half is not None else d - grow
                if e > reach:
                    continue
                if e < -reach:
                    cov = 1.0
                else:
                    hits = 0
                    for oy in offs:
                        for ox in offs:
                            d = shape.dist(cx + ox / scale, cy + oy / scale)
                            e = abs(d) - half if half is not None else d - grow
                            hits += e <= 0
                    cov = hits / (ss * ss)
                    if not cov:
                        continue
                p = row[px]
                k = 1 - cov
                p[0] = r * cov + p[0] * k
                p[1] = g * cov + p[1] * k
                p[2] = b * cov + p[2] * k
                p[3] = cov + p[3] * k
    out = []
    for row in img:
        line = []
        for pr, pg, pb, pa in row:
            if pa <= 0:
                line.append((0, 0, 0, 0))
            else:
                line.append((round(pr / pa * 255), round(pg / pa * 255),
                             round(pb / pa * 255), round(pa * 255)))
        out.append(line)
    return out


# ---------------------------------------------------------------------------
# Toolbar glyphs: 31 x 29 pixel art on the key colour D6 D3 CE, which the
# program treats as transparent.

GW, GH = 31, 29
KEY = (0xD6, 0xD3, 0xCE)


class Glyph:
    def __init__(self):
        self.p = [[KEY] * GW for _ in range(GH)]

    def px(self, x, y, c):
        if 0 <= x < GW and 0 <= y < GH:
            self.p[y][x] = hexrgb(c) if isinstance(c, str) else c

    def rect(self, x0, y0, x1, y1, c):
        """filled, inclusive corners"""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px(x, y, c)

    def box(self, x0, y0, x1, y1, fillc, edge):
        self.rect(x0, y0, x1, y1, edge)
        self.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fillc)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x1 > x0 else -1), (1 if y1 > y0 else -1)
        err = dx + dy
        while True:
            self.px(x0, y0, c)
            if (x0, y0) == (x1, y1):
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def save(self, name):
        assert self.p[GH - 1][0] == KEY
        write_bmp24(os.path.join(HERE, name), GW, GH, self.p)


INK = '#1e2430'
SHEET_EDGE = '#3a4250'
RULE = '#8ea9cc'


def ruled_sheet(g, x0, y0, x1, y1, rows=None):
    g.box(x0, y0, x1, y1, '#ffffff', SHEET_EDGE)
    for y in rows if rows is not None else range(y0 + 3, y1 - 1, 3):
        g.line(x0 + 3, y, x1 - 3, y, RULE)


def glyph_new():
    g = Glyph()
    x0, y0, x1, y1, f = 5, 1, 22, 26, 6
    # sheet with its top right corner folded over
    g.rect(x0, y0, x1 - f, y0, SHEET_EDGE)
    g.rect(x0, y0, x0, y1, SHEET_EDGE)
    g.rect(x0, y1, x1, y1, SHEET_EDGE)
    g.rect(x1, y0 + f, x1, y1, SHEET_EDGE)
    g.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, '#ffffff')
    for i in range(f + 1):
        g.px(x1 - f + i, y0 + i, SHEET_EDGE)            # the fold
        for x in range(x1 - f + i + 1, x1 + 1):          # cut-away corner
            g.px(x, y0 + i, KEY)
    for i in range(1, f):                                # the turned flap
        for x in range(x1 - f + 1, x1 - f + i + 1):
            g.px(x, y0 + i, '#dfe3ea')
    g.line(x1 - f, y0, x1 - f, y0 + f, SHEET_EDGE)
    g.line(x1 - f, y0 + f, x1, y0 + f, SHEET_EDGE)
    for i in range(1, f):
        g.px(x1 - f + i, y0 + i, SHEET_EDGE)

    # pen lying across the sheet, point at the bottom left. A pixel's place
    # is u = x + y - 31 across the pen (0 to 5) and t = x - y along it.
    t0, t1 = -17, 21                   # point, end of the cap
    for y in range(GH):
        for x in range(GW):
            u, t = x + y - 31, x - y
            if not (0 <= u <= 5 and t0 <= t <= t1):
                continue
            off = abs(u - 2.5)
            if t >= t1 - 1 and off > t1 - t + 0.5:
                continue               # rounded end of the cap
            if t < t0 + 7:             # the cone: graphite, then bare wood
                room = 0.5 + (t - t0) / 3
                if off > room:
                    continue
                if t < t0 + 2:
                    col = INK
                elif off > room - 1:
                    col = INK
                else:
                    col = '#3a3a3a' if t < t0 + 4 else '#ecc98a'
            elif u in (0, 5) or t >= t1 - 1 or t == t0 + 7:
                col = INK
            elif t >= t1 - 8:          # cap, with a metal band below it
                col = '#c9ced6' if t <= t1 - 7 else ('#1f3f86' if u >= 3 else '#2d56b0')
            else:                      # barrel: lit edge, face, shaded edge
                col = '#9dc0f7' if u == 1 else ('#24479a' if u == 4 else '#3d6fd0')
            g.px(x, y, col)
    g.save('glyph_new.bmp')


def glyph_open():
    g = Glyph()
    edge = '#4a2c10'
    # back of the folder with its tab
    g.box(1, 4, 11, 9, '#a8702f', edge)
    g.box(1, 8, 25, 27, '#a8702f', edge)
    g.rect(2, 5, 10, 5, '#c48a45')
    # a ruled sheet standing in it
    ruled_sheet(g, 8, 1, 22, 20, rows=range(5, 20, 3))
    # front of the folder, opened and leaning forwards
    top, bottom = 14, 27
    for y in range(top, bottom + 1):
        xl = 1 + (bottom - y) // 2
        xr = 24 + (bottom - y) // 2
        for x in range(xl, xr + 1):
            g.px(x, y, '#d9a45a')
        g.px(xl, y, edge)
        g.px(xr, y, edge)
        if (bottom - y) % 2 == 1:
            g.px(xl + 1, y, edge)
            g.px(xr + 1, y, edge)
    xl, xr = 1 + (bottom - top) // 2, 24 + (bottom - top) // 2
    g.rect(xl, top, xr + 1, top, edge)
    g.rect(xl + 1, top + 1, xr - 1, top + 1, '#f0c98a')    # lit top edge
    g.rect(1, bottom, 24, bottom, edge)
    g.save('glyph_open.bmp')


def glyph_save():
    g = Glyph()
    # ruled sheet behind the diskette, showing above and to the right
    ruled_sheet(g, 11, 1, 28, 22, rows=range(4, 22, 3))
    # diskette with its top right corner clipped
    edge = '#0f2247'
    x0, y0, x1, y1 = 2, 7, 23, 27
    g.box(x0, y0, x1, y1, '#2f62c0', edge)
    for i in range(3):                  # the sheet shows through the cut
        for x in range(x1 - 2 + i, x1 + 1):
            g.px(x, y0 + i, '#ffffff')
    g.line(x1 - 3, y0, x1, y0 + 3, edge)
    # sliding metal shutter with its window
    g.box(7, 7, 18, 14, '#c9ced6', edge)
    g.rect(8, 8, 17, 8, '#eef1f5')
    g.rect(14, 9, 16, 12, '#2a3550')
    # label
    g.box(5, 18, 20, 27, '#ffffff', edge)
    g.line(7, 21, 18, 21, '#6b8fd6')
    g.line(7, 24, 18, 24, '#6b8fd6')
    # a highlight down the left edge of the body
    g.line(3, 8, 3, 25, '#5a89de')
    g.save('glyph_save.bmp')


# ---------------------------------------------------------------------------

def main():
    glyph_new()
    glyph_open()
    glyph_save()

    ops = icon_ops()
    icons = os.path.join(HERE, 'icons')
    os.makedirs(icons, exist_ok=True)
    with open(os.path.join(icons, 'pairpad.svg'), 'w') as f:
        f.write(icon_svg(ops))
    drawn = {}
    for size in (16, 32, 48, 64, 128, 256):
        drawn[size] = rasterise(ops, size, 4 if size <= 64 else 3)
        with open(os.path.join(icons, 'pairpad-%d.png' % size), 'wb') as f:
            f.write(png_bytes(size, size, drawn[size]))
    write_ico(os.path.join(HERE, 'pairpad.ico'),
              [(s, bpp, drawn[s]) for s in (16, 32, 48) for bpp in (4, 8, 32)])


if __name__ == '__main__':
    main()
