# The logo glyph in its 100 x 100 box: a serif capital M in parchment, and a flame
# over its upper middle, outlined in obsidian beneath its fill so that it reads
# as cut out of the letter. The same outlines are written to glyph.svg for pages.
from vec import Canvas, path, svg_path, rgba

PARCHMENT = "#F1E6D2"
OBSIDIAN = "#121010"
FLAME_STOPS = [(0.0, "#ffd27a"), (0.45, "#ff7a32"), (1.0, "#c8361a")]

# The letter, as the union of its strokes: a thin left leg, a heavy left
# diagonal, a thin right diagonal and a heavy right leg, with bracketed serifs.
LETTER = [
    # thin left leg
    [(15.5, 85), (20.5, 85), (23.5, 18), (18.5, 18)],
    # heavy left diagonal, down into the notch
    [(18.5, 16), (32.5, 16), (55, 85), (46.5, 85)],
    # thin right diagonal, up to the right shoulder
    [(47.5, 85), (52, 85), (80, 16), (75.5, 16)],
    # heavy right leg
    [(73, 16), (86, 16), (87.5, 85), (74.5, 85)],
    # foot serifs with their brackets
    path([(7, 88), (29, 88), (29, 85.5), ((24, 84.5), (21.5, 83), (21, 79)), (15, 79),
          ((14.5, 83), (12, 84.5), (7, 85.5))]),
    path([(66.5, 88), (95, 88), (95, 85.5), ((90, 84.5), (88, 83), (87.5, 79)), (74.5, 79),
          ((74, 83), (72, 84.5), (66.5, 85.5))]),
    # head serifs on the outer corners
    path([(9.5, 13), (32.5, 13), (32.5, 22), (24, 22), ((23, 17.5), (20, 16), (9.5, 15.5))]),
    path([(73, 13), (93, 13), (93, 15.5), ((88.5, 16), (86.5, 17.5), (86, 22)), (73, 22)]),
]

FLAME_SPEC = [(51.0, 49.4),
              ((41.4, 49.4), (36.2, 42.6), (37.4, 34.2)),
              ((38.6, 26.2), (44.6, 23.0), (45.8, 14.2)),
              ((49.4, 19.0), (49.8, 23.0), (50.6, 26.2)),
              ((53.0, 19.0), (57.0, 12.6), (55.0, 3.0)),
              ((63.4, 11.0), (67.0, 23.0), (65.4, 33.8)),
              ((64.2, 43.0), (59.8, 49.4), (51.0, 49.4))]
FLAME = path(FLAME_SPEC, 20)


def flame_box():
    xs = [p[0] for p in FLAME]
    ys = [p[1] for p in FLAME]
    return min(xs), min(ys), max(xs), max(ys)


def flame_paint(box=None):
    x0, y0, x1, y1 = box or flame_box()
    w, h = x1 - x0, y1 - y0
    return ("rad", (x0 + 0.5 * w, y0 + 0.85 * h), (0.8 * w, 0.8 * h), FLAME_STOPS)


def draw(cv, ox=0.0, oy=0.0, scale=1.0, outline=OBSIDIAN, flicker=0.0):
    """Paints the glyph with its box placed at (ox, oy) and `scale` units per unit."""
    def place(pts):
        return [(ox + x * scale, oy + y * scale) for x, y in pts]

    mask = None
    for part in LETTER:
        m = cv.poly_mask(place(part))
        mask = m if mask is None else mask + m
    cv.fill(mask.clip(0, 1), PARCHMENT)
    flame = place(FLAME)
    cv.fill(cv.outline_mask(flame, 5 * scale), outline)
    x0, y0, x1, y1 = flame_box()
    box = (ox + x0 * scale, oy + y0 * scale, ox + x1 * scale, oy + y1 * scale)
    cv.fill(cv.poly_mask(flame), flame_paint(box))


def svg():
    letter = "".join(svg_path([tuple(p) for p in part[:1]] + [tuple(p) for p in part[1:]]) for part in LETTER)
    x0, y0, x1, y1 = flame_box()
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">\n'
            '<defs><radialGradient id="flame" cx="50%%" cy="85%%" r="80%%">'
            '<stop offset="0" stop-color="#ffd27a"/><stop offset=".45" stop-color="#ff7a32"/>'
            '<stop offset="1" stop-color="#c8361a"/></radialGradient></defs>\n'
            '<path fill="%s" d="%s"/>\n'
            '<path fill="url(#flame)" stroke="%s" stroke-width="5" paint-order="stroke" d="%s"/>\n'
            '</svg>\n') % (PARCHMENT, letter, OBSIDIAN, svg_path(FLAME_SPEC))


def tile(size, ss=None):
    """The glyph on the dark rounded square of the mark and the icons."""
    ss = ss or (8 if size <= 64 else 4)
    cv = Canvas(size, ss=ss)
    from vec import path as p
    r = 22
    sq = p([(r, 0), (100 - r, 0), ((100 - r / 2.2, 0), (100, r / 2.2), (100, r)), (100, 100 - r),
            ((100, 100 - r / 2.2), (100 - r / 2.2, 100), (100 - r, 100)), (r, 100),
            ((r / 2.2, 100), (0, 100 - r / 2.2), (0, 100 - r)), (0, r),
            ((0, r / 2.2), (r / 2.2, 0), (r, 0))], 12)
    m = cv.poly_mask(sq)
    cv.fill(m, ("lin", (0, 0), (0, 100), [(0, "#231e1b"), (1, "#121010")]))
    # an ember glow rising from the bottom edge, as on the pages
    cv.fill(m, ("rad", (50, 104), (62, 46), [(0, rgba("#E8502A", .45)), (.45, rgba("#E8502A", .14)),
                                              (1, rgba("#E8502A", 0))]))
    if size >= 32:
        ring = cv.outline_mask(sq, 100 / size * 1.0)
        cv.fill(ring * m, "#2c2623")
    inset = 13 if size >= 32 else 6
    draw(cv, inset, inset - 1, (100 - 2 * inset) / 100)
    return cv.image()
