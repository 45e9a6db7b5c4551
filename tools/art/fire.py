# Flames and embers shared by the boss and the outfits. Every motion is a
# function of the frame's phase p in [0, 1) so that the 8-frame cycles loop
# without a seam.
import math
import random

from vec import path, rgba

TAU = 2 * math.pi


def flame_outline(cx, base, w, h, p, lean=0.0, seed=0):
    """A licking flame standing on (cx, base), w wide and h high."""
    s = seed * 1.7
    wob = math.sin(TAU * p + s)
    wob2 = math.sin(TAU * 2 * p + s * 2.3)
    hh = h * (1 + 0.08 * wob2)
    tipx = cx + lean * h + w * 0.18 * wob
    sidex = cx - w * 0.22 + w * 0.12 * wob2
    return path([(cx, base),
                 ((cx - w * 0.62, base), (cx - w * 0.6, base - hh * 0.42), (cx - w * 0.3, base - hh * 0.62)),
                 ((cx - w * 0.2, base - hh * 0.7), (sidex - w * 0.1, base - hh * 0.74), (sidex - w * 0.06, base - hh * 0.8)),
                 ((sidex + w * 0.12, base - hh * 0.72), (cx, base - hh * 0.7), (cx + w * 0.02, base - hh * 0.66)),
                 ((cx + w * 0.1, base - hh * 0.82), (tipx - w * 0.05, base - hh * 0.9), (tipx, base - hh)),
                 ((cx + w * 0.55, base - hh * 0.7), (cx + w * 0.62, base - hh * 0.35), (cx + w * 0.5, base - hh * 0.15)),
                 ((cx + w * 0.4, base), (cx + w * 0.2, base), (cx, base))], 14)


def flame(cv, cx, base, w, h, p, lean=0.0, seed=0, glow=True, hot="#ffd27a", mid="#ff7a32", cool="#c8361a"):
    if glow:
        cv.glow(cx, base - h * 0.4, max(w, h) * 0.9, "#E8502A", 0.55)
    outer = flame_outline(cx, base, w, h, p, lean, seed)
    cv.poly(outer, ("rad", (cx, base - h * 0.1), (w * 0.9, h * 1.05), [(0, hot), (0.45, mid), (1, cool)]))
    inner = flame_outline(cx, base - h * 0.02, w * 0.5, h * 0.55, (p + 0.37) % 1, lean * 0.6, seed + 3)
    cv.poly(inner, ("rad", (cx, base - h * 0.05), (w * 0.5, h * 0.6), [(0, "#fff6da"), (0.6, hot), (1, mid)]))


def embers(cv, p, count, region, seed, size=(0.35, 0.9), colour="#FFB547", glow=True, drift=2.0):
    """Sparks rising through region (x0, y0, x1, y1), each crossing it once per cycle."""
    rng = random.Random(seed)
    x0, y0, x1, y1 = region
    for _ in range(count):
        bx = rng.uniform(x0, x1)
        ph = rng.uniform(0, 1)
        r = rng.uniform(*size)
        sway = rng.uniform(0, TAU)
        t = (ph + p) % 1.0
        y = y1 - t * (y1 - y0)
        x = bx + drift * math.sin(TAU * t + sway)
        a = math.sin(math.pi * t) ** 0.7
        c = rgba(colour) if t < 0.5 else tuple(rgba("#FFB547")[i] + (rgba("#E8502A")[i] - rgba("#FFB547")[i]) * (t - 0.5) * 2
                                               for i in range(4))
        if glow:
            cv.glow(x, y, r * 3.2, "#E8502A", 0.5 * a)
        cv.ellipse(x, y, r, r, c, a)
