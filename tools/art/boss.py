# The fire-mage boss: a floating, horned and hooded figure in a smouldering robe,
# ember eyes in the dark of the hood, a staff crowned with fire in one hand and a
# fireball over the other, sparks rising around it.
import math

from fire import TAU, embers, flame
from vec import path, transform

ROBE = [(0, "#4a1510"), (0.55, "#2a0b09"), (1, "#140605")]
BONE = [(0, "#efe2c6"), (0.6, "#b39a78"), (1, "#5d4634")]
IRON = [(0, "#5a4f4a"), (1, "#1c1716")]


def draw(cv, p, dy=0.0, detail=True, aura=True, hover=1.3):
    bob = math.sin(TAU * p) * hover + dy

    def b(pts):
        return transform(pts, dy=bob)

    if aura:
        cv.fill(cv.ellipse_mask(50, 55 + bob, 44, 44),
                ("rad", (50, 60 + bob), (44, 44), [(0, (0.91, 0.31, 0.16, 0.42)), (0.5, (0.91, 0.31, 0.16, 0.14)),
                                                   (1, (0.91, 0.31, 0.16, 0))]))
    # the staff, behind the right sleeve
    sx = 79
    cv.line(b([(sx + 1.5, 94), (sx - 1.2, 27)]), 2.6, ("lin", (sx - 2, 0), (sx + 2, 0), [(0, "#7a4a2c"), (1, "#2e1a10")]))
    claw = [(sx - 5, 27), ((sx - 5.5, 21), (sx - 3, 18), (sx - 1.5, 15)), (sx - 0.8, 20), ((sx, 17), (sx + 1, 16), (sx + 2, 14.5)),
            (sx + 1.6, 20), ((sx + 3.5, 18), (sx + 5, 19), (sx + 5.5, 16)), ((sx + 6, 22), (sx + 4, 27), (sx + 1, 29)),
            (sx - 2.5, 29)]
    cv.poly(b(path(claw)), ("lin", (sx - 5, 0), (sx + 5, 0), IRON))
    flame(cv, sx - 0.2, 24.5 + bob, 9, 17, p, lean=0.05, seed=1)
    # the robe: a bell that flares and burns out at the hem
    hem_y = 93
    robe = [(50, 24), ((58, 24), (64, 30), (66, 40)), ((70, 58), (76, 74), (80, hem_y - 3))]
    n = 9
    for i in range(n):
        x_a = 80 - (i + 0.5) * 60 / n
        x_b = 80 - (i + 1) * 60 / n
        lick = 2.6 + 1.6 * math.sin(TAU * p * (1 if i % 2 else -1) + i * 1.9)
        robe += [(x_a, hem_y + lick), (x_b, hem_y - 2)]
    robe += [((24, 74), (30, 58), (34, 40)), ((36, 30), (42, 24), (50, 24))]
    robe_pts = b(path(robe))
    rm = cv.poly_mask(robe_pts)
    cv.fill(rm, ("lin", (40, 30 + bob), (62, 95 + bob), ROBE))
    cv.fill(rm, ("lin", (22, 0), (80, 0), [(0, (0, 0, 0, 0.55)), (0.35, (0, 0, 0, 0)), (0.7, (0, 0, 0, 0.1)),
                                           (1, (0, 0, 0, 0.6))]))
    for x0, x1, a in [(42, 36, 0.35), (56, 62, 0.3), (47, 40, 0.25), (60, 70, 0.3), (39, 29, 0.3)]:
        fold = path([(x0, 40), ((x0 - 0.5, 60), ((x0 + x1) / 2, 75), (x1, hem_y))])
        cv.fill(cv.line_mask(transform(fold, dy=bob), 1.6) * rm, "#080202", a)
        cv.fill(cv.line_mask(transform(fold, dx=1.2, dy=bob), 0.7) * rm, "#7a2a1a", a * 0.6)
    cv.fill(cv.rim(rm, -0.8, 0) * rm, "#ff7a32", 0.35)
    cv.fill(cv.rim(rm, 0.8, 0) * rm, "#ff7a32", 0.3)
    # hem embers burning into the cloth, and the ember trim down the front
    cv.fill(rm * cv.poly_mask(b([(10, hem_y - 6), (90, hem_y - 6), (90, 100), (10, 100)])),
            ("lin", (0, hem_y - 6 + bob), (0, hem_y + 3 + bob), [(0, (0.9, 0.3, 0.15, 0)), (1, (1.0, 0.55, 0.2, 0.95))]))
    trim = b(path([(50, 44), ((49, 60), (47, 76), (46, hem_y - 1))]))
    cv.line(trim, 2.2, "#2b0a07")
    cv.line(trim, 0.9, "#E8502A", 0.9)
    # sleeves: the left one raised with the fireball, the right one down to the staff
    left_sleeve = [(37, 33), ((30, 38), (24, 44), (19, 50)), (15, 55), ((19, 59), (23, 58), (26, 56)),
                   ((30, 52), (35, 48), (40, 45))]
    cv.poly(b(path(left_sleeve)), ("lin", (20, 40 + bob), (40, 60 + bob), ROBE))
    right_sleeve = [(62, 33), ((70, 38), (75, 44), (78, 49)), (84, 52), ((82, 57), (78, 58), (74, 57)),
                    ((68, 52), (63, 48), (60, 45))]
    cv.poly(b(path(right_sleeve)), ("lin", (80, 40 + bob), (60, 60 + bob), ROBE))
    # hands: bone-pale claws
    cv.ellipse(17.5, 54.5 + bob, 2.6, 2.2, ("lin", (15, 52 + bob), (20, 57 + bob), BONE))
    cv.ellipse(79.5, 52 + bob, 2.8, 2.4, ("lin", (77, 50 + bob), (82, 55 + bob), BONE))
    # pauldrons with spikes
    for side in (-1, 1):
        cx = 50 + side * 12
        spike = [(cx - 7 * side, 33), (cx + 7 * side, 29.5), (cx + 11 * side, 23), (cx + 8.5 * side, 31.5),
                 (cx + 8 * side, 36), (cx - 3 * side, 38)]
        cv.poly(b(spike), ("lin", (cx, 24 + bob), (cx, 38 + bob), IRON))
        cv.fill(cv.rim(cv.poly_mask(b(spike)), 0, 0.6), "#E8502A", 0.6)
    # the hood and its horns
    for side in (-1, 1):
        horn = path([(50 + side * 6, 15), ((50 + side * 14, 12), (50 + side * 17, 6), (50 + side * 14, -1)),
                     ((50 + side * 19, 3), (50 + side * 20, 12), (50 + side * 9, 19.5))], 12)
        cv.poly(b(horn), ("lin", (50 + side * 14, -1 + bob), (50 + side * 8, 18 + bob), BONE))
    hood = path([(50, 6), ((58, 9), (62, 18), (62.5, 27)), ((63, 33), (58, 36), (50, 36)),
                 ((42, 36), (37, 33), (37.5, 27)), ((38, 18), (42, 9), (50, 6))])
    hm = cv.poly_mask(b(hood))
    cv.fill(hm, ("lin", (42, 6 + bob), (58, 36 + bob), [(0, "#5a1a12"), (0.6, "#2c0c09"), (1, "#160706")]))
    cv.fill(cv.rim(hm, 0.7, -0.5), "#E8502A", 0.45)
    face = path([(50, 16), ((55, 16.5), (57.5, 21), (57.5, 26)), ((57, 31), (54, 34), (50, 34)),
                 ((46, 34), (43, 31), (42.5, 26)), ((42.5, 21), (45, 16.5), (50, 16))])
    cv.poly(b(face), ("rad", (50, 27 + bob), (9, 10), [(0, "#1a0605"), (1, "#050202")]))
    pulse = 0.75 + 0.25 * math.sin(TAU * p * 2)
    for side in (-1, 1):
        ex, ey = 50 + side * 3.4, 24.5 + bob
        cv.glow(ex, ey, 4.2, "#E8502A", 0.8 * pulse)
        cv.poly([(ex - 2 * side, ey - 0.6), (ex + 1.9 * side, ey - 1.1), (ex + 1.4 * side, ey + 0.7),
                 (ex - 1.5 * side, ey + 0.5)], ("rad", (ex, ey), (2.2, 1.3), [(0, "#fff2c0"), (1, "#FFB547")]))
    # the fireball above the raised hand
    fb = 0.85 + 0.15 * math.sin(TAU * p)
    cv.glow(17, 45 + bob, 10 * fb, "#E8502A", 0.7)
    flame(cv, 17.2, 51 + bob, 7 * fb, 11 * fb, (p + 0.5) % 1, seed=4, glow=False)
    cv.ellipse(17.2, 47.5 + bob, 2.8 * fb, 2.8 * fb, ("rad", (17.2, 47.5 + bob), (3 * fb, 3 * fb),
                                                       [(0, "#fffbe8"), (0.6, "#ffd27a"), (1, "#ff7a32")]))
    # a belt with an ember clasp
    belt = b(path([(38, 47), ((45, 49.5), (55, 49.5), (62, 47)), (62.5, 50.5), ((55, 53), (45, 53), (37.5, 50.5))]))
    cv.fill(cv.poly_mask(belt) * rm, ("lin", (0, 47 + bob), (0, 53 + bob), IRON))
    cv.glow(50, 50.5 + bob, 3.5, "#E8502A", 0.6 * pulse)
    cv.poly(b([(50, 48), (52, 50.5), (50, 53), (48, 50.5)]), ("lin", (0, 48 + bob), (0, 53 + bob),
                                                             [(0, "#ffd27a"), (1, "#c8361a")]))
    if detail:
        embers(cv, p, 22, (8, 10, 92, 98), seed=31)


def ascending(cv, p):
    """The boss rising out of a pillar of fire, for the second small animation."""
    rise = -14 * p
    cv.glow(50, 88, 30, "#E8502A", 0.6)
    for i, (x, w, h) in enumerate([(36, 16, 30), (64, 16, 32), (50, 24, 46), (43, 12, 24), (58, 12, 26)]):
        flame(cv, x, 100, w, h * (0.9 + 0.2 * math.sin(TAU * p + i)), (p + i * 0.21) % 1, seed=i + 7, glow=False)
    draw(cv, p, dy=rise + 6, detail=False, aura=False)
    embers(cv, p, 14, (10, 0, 90, 100), seed=77, size=(1.0, 1.8), glow=False, drift=3)
