# The night landscape: a castle on a hill, a watchtower with a beacon, a full
# moon, layered mountains and a pine forest, all in night blues with a few warm
# windows so that it sits with the ember palette of the pages.
import math
import random

import numpy as np

from vec import Canvas, rgba, transform


def ridge(rng, base, peaks, rough):
    """A mountain skyline: a few sharp peaks over a base line, with a little
    seeded roughness so that the slopes are not straight."""
    tops = [(rng.uniform(-5, 105), rng.uniform(0.4, 1.0) * peaks, rng.uniform(7, 16)) for _ in range(9)]
    pts = []
    for i in range(-2 * 4, 104 * 4 + 1):
        x = i / 4
        y = base
        for px, ph, pw in tops:
            y = min(y, base - ph * max(0.0, 1 - abs(x - px) / pw) ** 1.2)
        pts.append([x, y])
    amp = rough
    for step in (16, 8, 4, 2, 1):
        for i in range(0, len(pts), step):
            pts[i][1] += rng.uniform(-amp, amp)
        amp *= 0.5
    return [tuple(p) for p in pts]


def pine(x, base, h, w, rng):
    tiers = 4
    right = []
    for i in range(tiers):
        y_bot = base - h + h * (i + 1) / tiers * 0.92
        ww = w / 2 * (0.35 + 0.65 * (i + 1) / tiers) * rng.uniform(0.9, 1.1)
        right.append((x + ww, y_bot))
        if i < tiers - 1:
            right.append((x + ww * 0.38, y_bot - h / tiers * 0.2))
    left = [(2 * x - px + rng.uniform(-0.04, 0.04) * w, py) for px, py in right]
    trunk = [(x + w * 0.06, base), (x - w * 0.06, base)]
    return [(x, base - h)] + right + trunk + left[::-1]


def castle_parts(cx, base):
    """Walls, towers and the keep as polygons, their windows as points."""
    parts, windows = [], []

    def crenel(x0, x1, top, n, depth=0.9):
        pts = [(x0, top)]
        step = (x1 - x0) / (2 * n - 1)
        for i in range(2 * n - 1):
            xa, xb = x0 + i * step, x0 + (i + 1) * step
            if i % 2:
                pts += [(xa, top), (xa, top + depth), (xb, top + depth), (xb, top)]
        pts.append((x1, top))
        return pts

    def block(x0, x1, top, bottom, n):
        return [(x0, bottom)] + crenel(x0, x1, top, n) + [(x1, bottom)]

    def spire(x0, x1, top, bottom, peak):
        mid = (x0 + x1) / 2
        return [(x0 - 0.5, top), (mid, peak), (x1 + 0.5, top), (x1, bottom), (x0, bottom)]

    parts.append(block(cx - 11, cx + 11, base - 6, base + 2, 9))  # curtain wall
    parts.append([(cx - 15, base + 1), (cx + 15, base + 1), (cx + 17, base + 12), (cx - 17, base + 12)])
    parts.append(block(cx - 5, cx + 5, base - 12, base, 4))  # keep
    parts.append(spire(cx - 14.5, cx - 10, base - 11, base + 2, base - 17))  # left tower
    parts.append(spire(cx + 10, cx + 14.5, base - 12.5, base + 2, base - 19))  # right tower
    parts.append(spire(cx - 2, cx + 2, base - 15, base - 10, base - 22))  # keep turret
    parts.append([(cx + 0.05, base - 22), (cx + 0.05, base - 25), (cx + 2.2, base - 24.2), (cx + 0.25, base - 23.5),
                  (cx + 0.25, base - 22)])  # banner
    windows += [(cx - 2.5, base - 8), (cx + 2.5, base - 8), (cx, base - 12.5), (cx - 12.2, base - 7),
                (cx + 12.2, base - 9), (cx + 12.2, base - 5.5), (cx - 7.5, base - 3)]
    return parts, windows


def render(w=1000, h=640):
    rng = random.Random(1978)
    cv = Canvas(w, h, ss=2)
    H = 100 * h / w  # design height: 64 units
    full = [(0, 0), (100, 0), (100, H), (0, H)]
    cv.poly(full, ("lin", (0, 0), (0, H * 0.75), [(0, "#05080f"), (0.45, "#0c1528"), (0.8, "#1a2a48"),
                                                   (1, "#2a3f63")]))
    # stars, denser and brighter towards the top
    for _ in range(260):
        x, y = rng.uniform(0, 100), rng.uniform(0, H * 0.62) ** 1.15 / (H * 0.62) ** 0.15
        r = rng.choice([0.06, 0.07, 0.08, 0.1, 0.13])
        a = rng.uniform(0.35, 1.0) * (1 - y / (H * 0.7))
        cv.ellipse(x, y, r, r, "#dfe7ff", max(a, 0.05))
        if r > 0.11:
            cv.glow(x, y, 0.6, "#9fb6ff", 0.35)
    # the moon and its halo
    mx, my, mr = 73, 14, 5.2
    cv.glow(mx, my, 26, "#3b5688", 0.55)
    cv.glow(mx, my, 11, "#8aa4d6", 0.35)
    m = cv.ellipse(mx, my, mr, mr, ("rad", (mx - 1.6, my - 1.8), (mr * 1.5, mr * 1.5),
                                    [(0, "#fbf8ee"), (0.6, "#e6e4dc"), (1, "#b9bfcc")]))
    for dx, dy, r in [(-1.8, -0.6, 1.3), (1.5, 1.6, 1.0), (0.6, -2.2, 0.7), (-0.4, 2.4, 0.6), (2.6, -0.8, 0.5)]:
        cv.fill(cv.ellipse_mask(mx + dx, my + dy, r, r) * m, "#9aa2b4", 0.28)
    # thin clouds drifting across the moon
    for cx, cy, rx, ry, a in [(66, 17.5, 16, 0.9, 0.35), (84, 12, 11, 0.6, 0.25), (30, 9, 20, 0.8, 0.16),
                              (48, 21, 14, 0.6, 0.18)]:
        mm = cv.blur(cv.ellipse_mask(cx, cy, rx, ry), 0.9)
        cv.fill(mm, "#3a4f78", a)
    # mountains: far, mid; their moon-side slopes catch a little light
    far = [(x, max(y, 22)) for x, y in ridge(rng, 37, 13, 0.5)]
    fm = cv.poly(far + [(102, H), (-2, H)], ("lin", (0, 24), (0, 46), [(0, "#22345a"), (1, "#172440")]))
    cv.fill(cv.rim(fm, -0.3, -0.3), "#7d96c6", 0.45)
    mid = ridge(rng, 43, 9, 0.4)
    cv.poly(mid + [(102, H), (-2, H)], ("lin", (0, 32), (0, 50), [(0, "#19284a"), (1, "#111b31")]))
    cv.fill(cv.rim(cv.poly_mask(mid + [(102, H), (-2, H)]), -0.25, -0.25), "#4a6496", 0.5)
    # low mist in the valley
    cv.fill(cv.poly_mask(full), ("lin", (0, 38), (0, 49), [(0, rgba("#3b5283", 0)), (0.6, rgba("#3b5283", .35)),
                                                           (1, rgba("#3b5283", 0))]))
    # the castle
    parts, windows = castle_parts(30, 35.5)
    parts = [transform(p, sx=0.72, sy=0.72, cx=30, cy=35.5) for p in parts]
    windows = transform(windows, sx=0.72, sy=0.72, cx=30, cy=35.5)
    mask = None
    for p in parts:
        mm = cv.poly_mask(p)
        mask = mm if mask is None else mask + mm
    mask = mask.clip(0, 1)
    cv.fill(mask, ("lin", (0, 12), (0, 38), [(0, "#16223d"), (1, "#0b1222")]))
    cv.fill(cv.rim(mask, -0.3, -0.2), "#6d86b8", 0.55)
    for x, y in windows:
        cv.glow(x, y, 1.1, "#FFB547", 0.45)
        cv.poly([(x - 0.25, y + 0.45), (x - 0.25, y - 0.2), (x, y - 0.5), (x + 0.25, y - 0.2), (x + 0.25, y + 0.45)],
                "#ffcf7a")
    # the castle hill and the watchtower hill
    hill = [(-2, H)] + [(x, 47 - 12.5 * math.exp(-((x - 30) / 17) ** 2) + 0.6 * math.sin(x * 0.9))
                        for x in [i * 0.5 for i in range(-4, 206)]] + [(103, H)]
    cv.poly(hill, ("lin", (0, 34), (0, H), [(0, "#0f1930"), (1, "#080d19")]))
    tower_hill = [(60, H)] + [(x, 50 - 8 * math.exp(-((x - 86) / 9) ** 2)) for x in
                              [60 + i * 0.5 for i in range(0, 86)]] + [(103, H)]
    cv.poly(tower_hill, ("lin", (0, 40), (0, H), [(0, "#0d162b"), (1, "#070b16")]))
    # the watchtower with its beacon
    tx, tb = 86, 43
    tower = [(tx - 2.1, tb + 1), (tx - 1.6, tb - 14), (tx - 2.4, tb - 14.5), (tx - 2.4, tb - 16.8),
             (tx - 1.7, tb - 16.8), (tx - 1.7, tb - 16), (tx - 0.6, tb - 16), (tx - 0.6, tb - 16.8),
             (tx + 0.6, tb - 16.8), (tx + 0.6, tb - 16), (tx + 1.7, tb - 16), (tx + 1.7, tb - 16.8),
             (tx + 2.4, tb - 16.8), (tx + 2.4, tb - 14.5), (tx + 1.6, tb - 14), (tx + 2.1, tb + 1)]
    tm = cv.poly_mask(tower)
    cv.fill(tm, ("lin", (0, tb - 17), (0, tb), [(0, "#16223d"), (1, "#0a1020")]))
    cv.fill(cv.rim(tm, -0.25, 0), "#6d86b8", 0.5)
    cv.glow(tx, tb - 17.6, 5, "#E8502A", 0.55)
    cv.glow(tx, tb - 17.6, 2, "#FFB547", 0.6)
    cv.poly([(tx - 1.0, tb - 16.8), (tx - 0.5, tb - 18.4), (tx - 0.1, tb - 17.6), (tx + 0.2, tb - 19.4),
             (tx + 0.7, tb - 17.8), (tx + 1.0, tb - 16.8)], ("lin", (0, tb - 19.4), (0, tb - 16.8),
                                                             [(0, "#ffd27a"), (1, "#e8502a")]))
    cv.poly([(tx - 0.3, tb - 10), (tx - 0.3, tb - 11.2), (tx + 0.3, tb - 11.2), (tx + 0.3, tb - 10)], "#ffcf7a")
    # the forest: a back row and a front row of pines
    for row, (count, base, hmin, hmax, col, rimc) in enumerate([
            (90, 57, 4, 8, "#0e182e", "#2a3d66"), (64, 66, 8, 15, "#060a14", "#22345a")]):
        xs = sorted(rng.uniform(-3, 103) for _ in range(count))
        mask = None
        for x in xs:
            hh = rng.uniform(hmin, hmax)
            b = base + rng.uniform(-1.5, 1.5) + (2.5 if 20 < x < 42 and row == 0 else 0)
            mm = cv.poly_mask(pine(x, b, hh, hh * 0.42, rng))
            mask = mm if mask is None else np.maximum(mask, mm)
        mask = np.maximum(mask, cv.poly_mask([(-2, base - 1.5), (102, base - 1.5), (102, H), (-2, H)]))
        cv.fill(mask, col)
        cv.fill(cv.rim(mask, -0.12, -0.12), rimc, 0.35)
    return cv.image().convert("RGB")



