# The five character classes, front view, in one shared body so that they read
# as one cast: knight (plate, sword and shield), paladin (leather and mail, a
# bow), sorcerer (robe, hat, a wand with a pulsing orb), druid (green robe, a
# leafy staff) and monk (bare hands, a saffron gi and a sash). The idle cycle
# breathes, sways the arms a little and adds each class's glint or pulse.
import math
import random

from fire import TAU
from vec import mix, path, transform

SKIN = ("#f0c29a", "#a8704c")
FLOOR_LIGHT = "#ff8a3d"


def motes(cv, p, count, region, seed, c1, c2, size=(0.5, 1.1), glow=True):
    rng = random.Random(seed)
    x0, y0, x1, y1 = region
    for _ in range(count):
        bx, ph, r, sway = rng.uniform(x0, x1), rng.uniform(0, 1), rng.uniform(*size), rng.uniform(0, TAU)
        t = (ph + p) % 1.0
        y = y1 - t * (y1 - y0)
        x = bx + 2.0 * math.sin(TAU * t + sway)
        a = math.sin(math.pi * t) ** 0.8
        c = mix(c1, c2, t)
        if glow:
            cv.glow(x, y, r * 3, c2, 0.45 * a)
        cv.ellipse(x, y, r, r, c, a)


def sparkle(cv, x, y, size, a):
    """A four-pointed glint."""
    if a <= 0.01:
        return
    cv.glow(x, y, size * 1.2, "#fff4d6", 0.5 * a)
    s, t = size, size * 0.16
    cv.poly([(x, y - s), (x + t, y - t), (x + s, y), (x + t, y + t), (x, y + s), (x - t, y + t), (x - s, y),
             (x - t, y - t)], "#ffffff", a)


class Body:
    def __init__(self, cv, p, detail):
        self.cv, self.p, self.detail = cv, p, detail
        self.breath = math.sin(TAU * p)
        self.dy = -0.7 * self.breath

    def part(self, pts, light, dark, rim=0.35, lift=True, mask=None):
        cv = self.cv
        pts = transform(pts, dy=self.dy) if lift else pts
        m = cv.poly_mask(pts)
        if mask is not None:
            m = m * mask
        xs = [q[0] for q in pts]
        ys = [q[1] for q in pts]
        cv.fill(m, ("lin", (min(xs), min(ys)), (max(xs), max(ys)), [(0, light), (1, dark)]))
        if rim:
            cv.fill(cv.rim(m, 0.9, 0.9) * m, FLOOR_LIGHT, rim)  # the ember floor glow catching the edges
            cv.fill(cv.rim(m, -0.6, -0.6) * m, "#ffffff", rim * 0.35)
        return m

    def limb(self, pts, width, light, dark, lift=True, rim=0.3):
        cv = self.cv
        pts = transform(pts, dy=self.dy) if lift else pts
        m = cv.line_mask(pts, width)
        xs = [q[0] for q in pts]
        cv.fill(m, ("lin", (min(xs) - width / 2, 0), (max(xs) + width / 2, 0), [(0, light), (1, dark)]))
        if rim:
            cv.fill(cv.rim(m, 0.8, 0.8) * m, FLOOR_LIGHT, rim)
        return m

    def head(self, cx=50, cy=25, r=10.5, skin=SKIN):
        self.part([(cx + r * math.cos(a / 24 * TAU), cy + r * 1.02 * math.sin(a / 24 * TAU)) for a in range(24)],
                  skin[0], skin[1], rim=0.25)

    def eyes(self, cx=50, cy=27, gap=4.2, colour="#2a1a14"):
        blink = 1.0
        for side in (-1, 1):
            self.cv.ellipse(cx + side * gap, cy + self.dy, 1.05, 1.35 * blink, colour)
            self.cv.ellipse(cx + side * gap + 0.35, cy - 0.45 + self.dy, 0.35, 0.35, "#ffffff", 0.9)

    def legs(self, trousers, boots, gap=5.2, top=62, foot=92):
        for side in (-1, 1):
            x = 50 + side * gap
            self.part([(x - 4.2, top), (x + 4.2, top), (x + 3.6, foot - 8), (x - 3.6, foot - 8)], *trousers, lift=False)
            self.part(path([(x - 4.2, foot - 9), (x + 4.2, foot - 9), (x + 4.4 + side * 1.2, foot - 1),
                            ((x + 4.6 + side * 1.2, foot + 0.6), (x - 4.6, foot + 0.6), (x - 4.6, foot - 1))]),
                      *boots, lift=False)

    def shadow(self):
        self.cv.fill(self.cv.ellipse_mask(50, 93, 19, 2.6), ("rad", (50, 93), (19, 2.6),
                                                            [(0, (0, 0, 0, 0.45)), (1, (0, 0, 0, 0))]))


def arm_pts(side, sway, hand_y=64, hand_x=None, elbow=None):
    sx, sy = 50 + side * 12.5, 41
    hx = hand_x if hand_x is not None else 50 + side * 17.5
    ex, ey = elbow if elbow else (50 + side * 17, 52)
    return [(sx, sy), (ex, ey + sway * 0.3), (hx, hand_y + sway)]


def knight(cv, p, detail):
    b = Body(cv, p, detail)
    sway = 0.4 * math.sin(TAU * p + 1)
    steel = ("#e3e8ef", "#4c5666")
    b.shadow()
    # a red cape behind
    b.part([(38, 40), (62, 40), (68, 86 + sway), (32, 86 - sway)], "#a8281a", "#3e0c08", rim=0.2)
    b.legs(("#9aa4b2", "#3a4352"), ("#c9d0da", "#3a4352"))
    # the cuirass
    b.part(path([(37, 39), (63, 39), ((64, 48), (62, 58), (61, 64)), (39, 64), ((38, 58), (36, 48), (37, 39))]),
           "#eef2f7", "#4a5464")
    b.part([(38, 60), (62, 60), (64, 68), (36, 68)], "#a9b3c1", "#3c4556")
    cv.line(transform([(50, 41), (50, 60)], dy=b.dy), 0.8, "#5b6678", 0.8)
    for side in (-1, 1):
        b.part(path([(50 + side * 6, 38), ((50 + side * 14, 35), (50 + side * 19, 38), (50 + side * 19.5, 45)),
                     (50 + side * 10, 46)]), "#f4f7fb", "#56617a")
    # the sword arm (viewer's left), the blade held down and forward
    b.limb(arm_pts(-1, sway), 6.5, *steel)
    hx, hy = 50 - 17.5, 64 + sway + b.dy
    blade = [(hx - 1.4, hy - 2), (hx + 1.4, hy - 2), (hx + 1.2, hy - 31), (hx, hy - 35), (hx - 1.2, hy - 31)]
    cv.poly(blade, ("lin", (hx - 1.4, 0), (hx + 1.4, 0), [(0, "#ffffff"), (0.5, "#c6d0dc"), (1, "#6f7b8c")]))
    cv.line([(hx - 5, hy - 2), (hx + 5, hy - 2)], 2.0, ("lin", (hx - 5, 0), (hx + 5, 0), [(0, "#ffd27a"), (1, "#b5701e")]))
    cv.line([(hx, hy - 1), (hx, hy + 5)], 2.0, "#5a2e1a")
    cv.ellipse(hx, hy + 5.8, 1.4, 1.4, "#FFB547")
    cv.ellipse(hx, hy, 3.2, 3.0, ("lin", (hx - 3, hy - 3), (hx + 3, hy + 3), steel))
    # the great helm with a plume
    b.part(path([(50, 10), ((59, 10), (61.5, 17), (61.5, 26)), (61, 35), ((56, 37.5), (44, 37.5), (39, 35)),
                 (38.5, 26), ((38.5, 17), (41, 10), (50, 10))]), "#f2f5f9", "#4e586a")
    cv.poly(transform([(41.5, 24.5), (58.5, 24.5), (58, 27), (42, 27)], dy=b.dy), "#141216")
    cv.poly(transform([(49.2, 27), (50.8, 27), (50.8, 34), (49.2, 34)], dy=b.dy), "#2a2f3a", 0.8)
    plume = path([(50, 11), ((46, 2), (54, -2), (62, 1 + sway)), ((57, 3), (54, 6), (52, 11))])
    b.part(plume, "#ff5a3a", "#8a1a10", rim=0.15)
    # the kite shield on the other arm
    b.limb(arm_pts(1, -sway), 6.5, *steel)
    sx, sy = 66.5, 50 + b.dy
    shield = path([(sx - 11, sy - 12), ((sx - 3, sy - 14.5), (sx + 3, sy - 14.5), (sx + 11, sy - 12)),
                   ((sx + 11.5, sy + 3), (sx + 6, sy + 14), (sx, sy + 20)),
                   ((sx - 6, sy + 14), (sx - 11.5, sy + 3), (sx - 11, sy - 12))])
    m = b.part(shield, "#d9dee6", "#3b4352", lift=False)
    inner = transform(shield, sx=0.8, sy=0.8, cx=sx, cy=sy + 1)
    cv.fill(cv.poly_mask(inner), ("lin", (sx - 9, sy - 10), (sx + 9, sy + 16), [(0, "#b8321c"), (1, "#4a0e08")]))
    em = path([(sx, sy + 8), ((sx - 4.5, sy + 8), (sx - 5, sy + 3), (sx - 3.5, sy)), ((sx - 2.5, sy - 2), (sx - 1, sy - 3),
                                                                                      (sx - 0.5, sy - 7)),
               ((sx + 3.5, sy - 4), (sx + 5, sy + 1), (sx + 4, sy + 4)), ((sx + 3.5, sy + 7), (sx + 2, sy + 8), (sx, sy + 8))])
    cv.poly(em, ("rad", (sx, sy + 6), (5, 9), [(0, "#ffd27a"), (0.6, "#FFB547"), (1, "#d07a1e")]))
    cv.fill(cv.rim(m, -0.8, -0.8) * m, "#ffffff", 0.35)
    # the glint runs up the blade once per cycle
    t = (p * 1.6) % 1.6
    if t < 1:
        sparkle(cv, hx, hy - 4 - 28 * t, 3.2, math.sin(math.pi * t))
    if detail:
        motes(cv, p, 6, (20, 40, 80, 92), 5, "#FFB547", "#E8502A", (0.4, 0.8))


def paladin(cv, p, detail):
    b = Body(cv, p, detail)
    sway = 0.4 * math.sin(TAU * p + 2)
    leather = ("#c08552", "#4a2a14")
    b.shadow()
    # a blue cape and the quiver behind
    b.part([(39, 40), (61, 40), (66, 84 - sway), (34, 84 + sway)], "#3a6ea8", "#112742", rim=0.2)
    b.part([(57, 30), (63, 28), (69, 52), (63, 54)], "#8a5630", "#3a1e0e")
    for i, x in enumerate((58.5, 60.5, 62.5)):
        b.part([(x - 1, 30), (x + 1, 30 - 0.3 * i), (x + 2, 24 - 0.2 * i), (x - 0.5, 25)], "#f1e6d2", "#b0412a", rim=0)
    b.legs(("#6e5a44", "#2a2018"), ("#8a5630", "#2a160a"))
    # mail shirt under a leather jerkin
    b.part(path([(38, 39), (62, 39), ((63, 50), (62, 60), (62.5, 68)), (37.5, 68), ((38, 60), (37, 50), (38, 39))]),
           "#c2c9d1", "#59616c")
    b.part(path([(40, 41), (60, 41), ((61, 52), (60, 60), (60, 66)), (40, 66), ((40, 60), (39, 52), (40, 41))]),
           *leather)
    b.part([(38.5, 58), (61.5, 58), (61.5, 61.5), (38.5, 61.5)], "#5a3418", "#2a160a", rim=0.1)
    cv.poly(transform([(48.5, 58), (51.5, 58), (51.5, 61.5), (48.5, 61.5)], dy=b.dy), "#FFB547")
    cv.line(transform([(41, 42), (59, 58)], dy=b.dy), 1.5, "#5a3418")
    for side in (-1, 1):
        b.part(path([(50 + side * 7, 38.5), ((50 + side * 13, 36.5), (50 + side * 17, 39), (50 + side * 17.5, 44)),
                     (50 + side * 9, 44)]), "#c9d0d8", "#55606e")
    # head: a hood over the face
    b.part(path([(50, 11), ((60, 11), (63, 19), (62.5, 28)), ((62, 36), (57, 39), (50, 39)),
                 ((43, 39), (38, 36), (37.5, 28)), ((37, 19), (40, 11), (50, 11))]), "#3f76b2", "#14304f")
    b.head(50, 27, 8.6)
    b.part(path([(41.5, 23), ((44, 17), (56, 17), (58.5, 23)), ((55, 20.5), (45, 20.5), (41.5, 23))]),
           "#9a5a2a", "#4a2612", rim=0)
    b.eyes(50, 28.5, 3.4)
    # the bow arm, the bow held upright before the body
    b.limb(arm_pts(1, -sway, hand_y=58, hand_x=68, elbow=(64, 50)), 5.8, *leather)
    b.limb(arm_pts(-1, sway), 5.8, *leather)
    bx, by = 69, 57 + b.dy
    bow = path([(bx - 2, by - 28), ((bx + 9, by - 20), (bx + 9, by + 20), (bx - 2, by + 28))], 24)
    cv.line(bow, 2.2, ("lin", (bx, by - 28), (bx, by + 28), [(0, "#d09a5a"), (0.5, "#6a3a1a"), (1, "#d09a5a")]))
    cv.line([(bx - 2, by - 28), (bx - 2, by + 28)], 0.5, "#f1e6d2", 0.9)
    cv.ellipse(bx + 3.5, by, 2.6, 2.4, SKIN[0])
    # an arrow in the other hand, its head catching the light
    ax, ay = 50 - 17.5, 64 + sway + b.dy
    cv.line([(ax, ay + 6), (ax, ay - 16)], 1.1, "#8a5a2a")
    cv.poly([(ax - 1.6, ay - 15), (ax, ay - 20), (ax + 1.6, ay - 15)], ("lin", (ax - 2, 0), (ax + 2, 0),
                                                                         [(0, "#ffffff"), (1, "#7a8696")]))
    cv.poly([(ax - 1.6, ay + 7), (ax, ay + 4), (ax + 1.6, ay + 7), (ax, ay + 9)], "#f1e6d2")
    cv.ellipse(ax, ay, 2.6, 2.4, ("lin", (ax - 2, ay - 2), (ax + 2, ay + 2), SKIN))
    t = (p * 1.5) % 1.5
    if t < 1:
        sparkle(cv, ax, ay - 18, 3.0, math.sin(math.pi * t))
    if detail:
        motes(cv, p, 6, (20, 40, 80, 92), 6, "#FFB547", "#E8502A", (0.4, 0.8))


def sorcerer(cv, p, detail):
    b = Body(cv, p, detail)
    sway = 0.5 * math.sin(TAU * p + 0.5)
    robe = ("#5a4ad0", "#1a1240")
    pulse = 0.5 + 0.5 * math.sin(TAU * p)
    b.shadow()
    # the long robe down to the feet
    b.part(path([(38, 39), (62, 39), ((64, 55), (68, 75), (71, 91)), ((60, 93.5), (40, 93.5), (29, 91)),
                 ((32, 75), (36, 55), (38, 39))]), *robe)
    m = cv.poly_mask(transform([(47.5, 42), (52.5, 42), (54, 92), (46, 92)], dy=b.dy))
    cv.fill(m, ("lin", (0, 40), (0, 92), [(0, "#8f7cff"), (1, "#3a2a9a")]))
    for y in (50, 62, 74):
        cv.ellipse(50, y + b.dy, 1.1, 1.1, "#ffd27a")
    b.part([(37.5, 55), (62.5, 55), (62.5, 58.5), (37.5, 58.5)], "#2a1d66", "#120b30", rim=0.1)
    for side in (-1, 1):
        b.part(path([(50 + side * 6, 38.5), ((50 + side * 13, 37), (50 + side * 17, 40), (50 + side * 18, 46)),
                     (50 + side * 9, 46)]), "#7a6ae6", "#241a5a")
    # the face, a white beard and the pointed hat
    b.head(50, 27, 9.4)
    b.part(path([(42, 29), ((44, 33), (47, 34), (50, 34)), ((53, 34), (56, 33), (58, 29)),
                 ((58, 38), (54, 44), (50, 46)), ((46, 44), (42, 38), (42, 29))]), "#f4f1ec", "#9a968f", rim=0.15)
    b.eyes(50, 26.5, 3.6)
    hat_tip = 50 + 9 + 1.5 * sway
    b.part(path([(36, 21), ((44, 18), (56, 18), (64, 21)), ((60, 13), (58, 6), (hat_tip, -1)),
                 ((52, 4), (46, 10), (40, 19.5))]), "#6a58e0", "#1e1450")
    b.part(path([(33, 22.5), ((40, 18), (60, 18), (67, 22.5)), ((60, 25), (40, 25), (33, 22.5))]), "#4a3cb0", "#140c38")
    cv.poly(transform([(51, 11), (52, 13.5), (54.5, 13.8), (52.5, 15.3), (53.2, 17.8), (51, 16.4), (48.8, 17.8),
                       (49.5, 15.3), (47.5, 13.8), (50, 13.5)], dy=b.dy), "#ffd27a")
    # arms; the wand raised with its orb
    b.limb(arm_pts(-1, sway), 6.2, *robe)
    cv.ellipse(32.5, 64 + sway + b.dy, 2.6, 2.4, ("lin", (30, 62), (35, 67), SKIN))
    b.limb(arm_pts(1, -sway, hand_y=48, hand_x=70, elbow=(67, 52)), 6.2, *robe)
    wx, wy = 70, 48 - sway + b.dy
    cv.line([(wx - 1.5, wy + 4), (wx + 3.5, wy - 13)], 1.6, ("lin", (wx, wy + 4), (wx, wy - 13),
                                                              [(0, "#3a2212"), (1, "#8a5a30")]))
    cv.ellipse(wx, wy, 2.6, 2.4, ("lin", (wx - 2, wy - 2), (wx + 2, wy + 2), SKIN))
    ox, oy = wx + 4, wy - 15.5
    cv.glow(ox, oy, 8 + 4 * pulse, "#6a5cff", 0.75)
    cv.glow(ox, oy, 4 + 2 * pulse, "#7fd8ff", 0.7)
    cv.ellipse(ox, oy, 2.4, 2.4, ("rad", (ox - 0.6, oy - 0.6), (2.6, 2.6), [(0, "#ffffff"), (0.5, "#a8e6ff"),
                                                                            (1, "#7a5cff")]))
    for i in range(3):
        a = TAU * (p + i / 3)
        cv.ellipse(ox + 6 * math.cos(a), oy + 2.2 * math.sin(a), 0.7, 0.7, "#c9b8ff", 0.5 + 0.5 * math.sin(a))
    if detail:
        motes(cv, p, 10, (22, 20, 84, 92), 8, "#bfe9ff", "#7a5cff", (0.4, 0.9))


def druid(cv, p, detail):
    b = Body(cv, p, detail)
    sway = 0.5 * math.sin(TAU * p + 1.3)
    robe = ("#5f9a45", "#17301a")
    pulse = 0.5 + 0.5 * math.sin(TAU * p)
    b.shadow()
    # the staff behind the arm: gnarled, with a crown of leaves and a green light
    sx = 69
    cv.line(path([(sx + 1, 92), ((sx - 1, 70), (sx + 2, 45), (sx, 18 + b.dy))]), 2.4,
            ("lin", (sx - 2, 0), (sx + 2, 0), [(0, "#9a6a3a"), (1, "#3a2412")]))
    cv.glow(sx, 14 + b.dy, 7 + 3 * pulse, "#8aff6a", 0.55)
    cv.ellipse(sx, 14 + b.dy, 2.0, 2.0, ("rad", (sx, 14 + b.dy), (2.2, 2.2), [(0, "#f4ffe0"), (1, "#8ae05a")]))
    for i, (ang, ln) in enumerate([(-2.3, 7), (-1.6, 8), (-0.9, 7), (-2.9, 6), (-0.3, 6), (2.6, 5), (0.5, 5)]):
        ang += 0.08 * math.sin(TAU * p + i)
        lx, ly = sx + math.cos(ang) * 2.2, 15 + b.dy + math.sin(ang) * 2.2
        tx, ty = sx + math.cos(ang) * ln, 15 + b.dy + math.sin(ang) * ln
        nx, ny = -(ty - ly) * 0.28, (tx - lx) * 0.28
        leaf = path([(lx, ly), ((lx + nx, ly + ny), (tx + nx * 0.4, ty + ny * 0.4), (tx, ty)),
                     ((tx - nx * 0.4, ty - ny * 0.4), (lx - nx, ly - ny), (lx, ly))], 8)
        cv.poly(leaf, ("lin", (lx, ly), (tx, ty), [(0, "#3f8a2a"), (1, "#a8e070")]))
    # the robe with a leaf-green mantle
    b.part(path([(38, 39), (62, 39), ((64, 55), (67, 75), (69, 91)), ((60, 93.5), (40, 93.5), (31, 91)),
                 ((33, 75), (36, 55), (38, 39))]), *robe)
    b.part(path([(37, 38), (63, 38), ((64, 46), (60, 52), (50, 54)), ((40, 52), (36, 46), (37, 38))]),
           "#8fbf5a", "#2f5a22")
    b.part([(38, 58), (62, 58), (62, 61), (38, 61)], "#7a4a22", "#3a200c", rim=0.1)
    cv.ellipse(50, 59.5 + b.dy, 1.6, 1.6, "#d9f27a")
    # the face under a hood with little antlers
    for side in (-1, 1):
        ant = [(50 + side * 5, 15), (50 + side * 9, 5), (50 + side * 11, 7), (50 + side * 10, 3), (50 + side * 12, 1),
               (50 + side * 12.5, 6), (50 + side * 10.5, 10), (50 + side * 7.5, 16)]
        b.part(ant, "#d9c39a", "#6a5030", rim=0.1)
    b.part(path([(50, 12), ((60, 12), (63, 20), (62.5, 29)), ((62, 37), (57, 40), (50, 40)),
                 ((43, 40), (38, 37), (37.5, 29)), ((37, 20), (40, 12), (50, 12))]), "#4f8a3a", "#142a12")
    b.head(50, 27.5, 8.6)
    b.part(path([(41.5, 24), ((44, 18), (56, 18), (58.5, 24)), ((55, 21.5), (45, 21.5), (41.5, 24))]),
           "#c27a3a", "#6a3a12", rim=0)
    b.eyes(50, 29, 3.4, "#1f3a18")
    b.limb(arm_pts(-1, sway), 6.2, *robe)
    cv.ellipse(32.5, 64 + sway + b.dy, 2.6, 2.4, ("lin", (30, 62), (35, 67), SKIN))
    b.limb(arm_pts(1, -sway, hand_y=50, hand_x=69, elbow=(66, 51)), 6.2, *robe)
    cv.ellipse(69, 50 - sway + b.dy, 2.7, 2.5, ("lin", (67, 48), (72, 53), SKIN))
    if detail:
        motes(cv, p, 9, (22, 20, 84, 92), 12, "#e6ffb0", "#5ad04a", (0.4, 0.9))


def monk(cv, p, detail):
    b = Body(cv, p, detail)
    sway = 0.6 * math.sin(TAU * p + 0.7)
    gi = ("#f0a040", "#7a3c0e")
    pulse = 0.5 + 0.5 * math.sin(TAU * p * 2)
    b.shadow()
    # wide trousers and wrapped feet
    for side in (-1, 1):
        x = 50 + side * 5.8
        b.part(path([(x - 4.6, 62), (x + 4.6, 62), ((x + 5.6, 72), (x + 5.2, 82), (x + 3.6, 86)), (x - 3.6, 86),
                     ((x - 5.2, 82), (x - 5.6, 72), (x - 4.6, 62))]), *gi, lift=False)
        b.part(path([(x - 3.6, 85), (x + 3.6, 85), (x + 4 + side * 1.2, 91.5),
                     ((x + 4 + side * 1.2, 92.6), (x - 4.4, 92.6), (x - 4.4, 91.5))]), "#e8dcc0", "#8a7a60", lift=False)
    # the gi top, open at the chest
    b.part(path([(38, 39), (62, 39), ((63, 50), (62, 58), (62.5, 64)), (37.5, 64), ((38, 58), (37, 50), (38, 39))]), *gi)
    b.part([(45.5, 39), (54.5, 39), (50, 52)], SKIN[0], SKIN[1], rim=0.1)
    cv.line(transform([(45, 39), (50, 53), (55, 39)], dy=b.dy), 1.1, "#7a3c0e")
    # the black sash with hanging tails
    b.part([(37.5, 56), (62.5, 56), (62.5, 61), (37.5, 61)], "#3a2e2e", "#0e0a0a", rim=0.15)
    b.part([(53, 60), (56, 60), (58 + sway, 72), (55 + sway, 72.5)], "#3a2e2e", "#0e0a0a", rim=0.1)
    b.part([(50.5, 60), (53.5, 60), (53 + sway * 0.6, 70), (50 + sway * 0.6, 70)], "#3a2e2e", "#0e0a0a", rim=0.1)
    # bare arms in a guard, fists wrapped
    for side in (-1, 1):
        hx, hy = 50 + side * 11, 44 - (1.0 if side < 0 else 0) + sway * side * 0.4
        b.limb([(50 + side * 12.5, 41), (50 + side * 19, 52), (hx, hy)], 5.6, SKIN[0], SKIN[1])
        b.part([(50 + side * 17, 37), (50 + side * 9, 37), (50 + side * 12.5, 46), (50 + side * 18.5, 45)], *gi)
        fx, fy = hx, hy + b.dy
        cv.glow(fx, fy, 6 + 3 * pulse, "#FFB547", 0.55)
        cv.ellipse(fx, fy, 3.3, 3.0, ("lin", (fx - 3, fy - 3), (fx + 3, fy + 3), [(0, "#f4ead8"), (1, "#9a8a70")]))
        cv.line([(fx - 2.6, fy - 0.6), (fx + 2.6, fy - 0.6)], 0.5, "#b0a080")
    # the head: shaved, with a red headband whose tails flutter
    b.head(50, 26, 10)
    b.part(path([(40, 22), ((45, 19.5), (55, 19.5), (60, 22)), (60, 25), ((55, 22.5), (45, 22.5), (40, 25))]),
           "#e84a2a", "#7a160c", rim=0.1)
    tail = 1.5 * math.sin(TAU * p)
    b.part([(59, 23), (67, 26 + tail), (66, 28.5 + tail), (59.5, 25.5)], "#e84a2a", "#7a160c", rim=0)
    b.eyes(50, 28, 3.8)
    cv.line(transform([(46.5, 24.8), (48.5, 25.2)], dy=b.dy), 0.6, "#4a2a1a")
    cv.line(transform([(51.5, 25.2), (53.5, 24.8)], dy=b.dy), 0.6, "#4a2a1a")
    if detail:
        motes(cv, p, 9, (24, 30, 76, 92), 14, "#fff0c0", "#E8502A", (0.4, 0.9))


CLASSES = {"knight": knight, "paladin": paladin, "sorcerer": sorcerer, "druid": druid, "monk": monk}


def draw(cv, name, p, detail=True):
    CLASSES[name](cv, p, detail)
