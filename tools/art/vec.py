# A small supersampled vector painter over numpy: shapes become coverage masks
# drawn by PIL at SS times the final resolution, paints (flat, linear, radial)
# are evaluated only inside each mask's bounding box, and the result is averaged
# back down in premultiplied alpha, so edges are smooth and colours do not fringe.
# Every drawing is described in a 100 x 100 design box so that one description
# renders at any size.
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

SS = 4


def hex_rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def rgba(c, a=1.0):
    if isinstance(c, str):
        r, g, b = hex_rgb(c)
        return (r, g, b, a)
    if len(c) == 3:
        return (c[0], c[1], c[2], a)
    return (c[0], c[1], c[2], c[3] * a)


def mix(c1, c2, t):
    a, b = rgba(c1), rgba(c2)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def bezier(p0, p1, p2, p3, n=16):
    pts = []
    for i in range(1, n + 1):
        t = i / n
        u = 1 - t
        pts.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return pts


def path(spec, n=16):
    """A closed outline from a start point and cubic segments:
    [(x, y), ((c1), (c2), (end)), (x, y) ...]; a bare point is a straight segment."""
    pts = [spec[0]]
    for seg in spec[1:]:
        if len(seg) == 3 and isinstance(seg[0], tuple):
            pts.extend(bezier(pts[-1], seg[0], seg[1], seg[2], n))
        else:
            pts.append(seg)
    return pts


def svg_path(spec):
    out = "M%g,%g" % spec[0]
    for seg in spec[1:]:
        if len(seg) == 3 and isinstance(seg[0], tuple):
            out += "C%g,%g %g,%g %g,%g" % (seg[0] + seg[1] + seg[2])
        else:
            out += "L%g,%g" % seg
    return out + "Z"


def transform(pts, dx=0.0, dy=0.0, rot=0.0, sx=1.0, sy=1.0, cx=0.0, cy=0.0):
    """Scale and rotate about (cx, cy), then move by (dx, dy)."""
    c, s = math.cos(rot), math.sin(rot)
    out = []
    for x, y in pts:
        x, y = (x - cx) * sx, (y - cy) * sy
        out.append((cx + x * c - y * s + dx, cy + x * s + y * c + dy))
    return out


def ellipse_pts(cx, cy, rx, ry, rot=0.0, n=48):
    c, s = math.cos(rot), math.sin(rot)
    return [(cx + rx * math.cos(2 * math.pi * i / n) * c - ry * math.sin(2 * math.pi * i / n) * s,
             cy + rx * math.cos(2 * math.pi * i / n) * s + ry * math.sin(2 * math.pi * i / n) * c)
            for i in range(n)]


def stroke_pts(pts, w0, w1=None):
    """A tapered ribbon along a polyline, from width w0 to w1, as a polygon."""
    if w1 is None:
        w1 = w0
    left, right = [], []
    n = len(pts)
    for i, (x, y) in enumerate(pts):
        a = pts[max(i - 1, 0)]
        b = pts[min(i + 1, n - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length, dx / length
        w = (w0 + (w1 - w0) * (i / max(n - 1, 1))) / 2
        left.append((x + nx * w, y + ny * w))
        right.append((x - nx * w, y - ny * w))
    return left + right[::-1]


class Canvas:
    def __init__(self, w, h=None, ss=SS, box=100.0):
        h = h or w
        self.w, self.h, self.ss = w, h, ss
        self.W, self.H = w * ss, h * ss
        self.k = self.W / box  # supersampled pixels per design unit
        self.px = np.zeros((self.H, self.W, 4), np.float32)  # premultiplied
        self.view = (0.0, 0.0, 1.0)  # design box placed at (ox, oy) scaled by s

    def set_view(self, ox=0.0, oy=0.0, s=1.0):
        self.view = (ox, oy, s)

    # -- masks -------------------------------------------------------------
    def _mask_image(self):
        return Image.new("L", (self.W, self.H), 0)

    def _scaled(self, pts):
        ox, oy, s = self.view
        return [((x * s + ox) * self.k, (y * s + oy) * self.k) for x, y in pts]

    def poly_mask(self, pts):
        im = self._mask_image()
        ImageDraw.Draw(im).polygon(self._scaled(pts), fill=255)
        return np.asarray(im, np.float32) / 255.0

    def line_mask(self, pts, width):
        im = self._mask_image()
        d = ImageDraw.Draw(im)
        sp = self._scaled(pts)
        wpx = max(1, int(round(width * self.k * self.view[2])))
        d.line(sp, fill=255, width=wpx, joint="curve")
        r = wpx / 2
        for x, y in (sp[0], sp[-1]):
            d.ellipse((x - r, y - r, x + r, y + r), fill=255)
        return np.asarray(im, np.float32) / 255.0

    def outline_mask(self, pts, width):
        return self.line_mask(list(pts) + [pts[0], pts[1]], width)

    def ellipse_mask(self, cx, cy, rx, ry, rot=0.0):
        if rot:
            return self.poly_mask(ellipse_pts(cx, cy, rx, ry, rot, 96))
        im = self._mask_image()
        ox, oy, s = self.view
        k = self.k
        cx, cy, rx, ry = cx * s + ox, cy * s + oy, rx * s, ry * s
        ImageDraw.Draw(im).ellipse(((cx - rx) * k, (cy - ry) * k, (cx + rx) * k, (cy + ry) * k), fill=255)
        return np.asarray(im, np.float32) / 255.0

    def blur(self, mask, radius):
        im = Image.fromarray(np.clip(mask * 255, 0, 255).astype(np.uint8))
        im = im.filter(ImageFilter.GaussianBlur(radius * self.k * self.view[2]))
        return np.asarray(im, np.float32) / 255.0

    @staticmethod
    def shift(mask, dx, dy):
        out = np.zeros_like(mask)
        h, w = mask.shape
        sx, sy = int(round(dx)), int(round(dy))
        ys = slice(max(sy, 0), h + min(sy, 0))
        yd = slice(max(-sy, 0), h + min(-sy, 0))
        xs = slice(max(sx, 0), w + min(sx, 0))
        xd = slice(max(-sx, 0), w + min(-sx, 0))
        out[ys, xs] = mask[yd, xd]
        return out

    def rim(self, mask, dx, dy):
        """The band of a shape seen from direction (dx, dy) design units."""
        s = self.k * self.view[2]
        return np.clip(mask - self.shift(mask, dx * s, dy * s), 0, 1)

    # -- paints ------------------------------------------------------------
    def _coords(self, y0, y1, x0, x1):
        ox, oy, s = self.view
        ys = ((np.arange(y0, y1, dtype=np.float32) + 0.5) / self.k - oy) / s
        xs = ((np.arange(x0, x1, dtype=np.float32) + 0.5) / self.k - ox) / s
        return np.meshgrid(xs, ys)

    @staticmethod
    def _stops(t, stops):
        t = np.clip(t, 0, 1)
        if all(isinstance(s, str) for s in stops):  # bare colours, evenly spaced
            stops = [(i / (len(stops) - 1), c) for i, c in enumerate(stops)]
        cols = [rgba(c) for _, c in stops]
        pos = [p for p, _ in stops]
        out = np.empty(t.shape + (4,), np.float32)
        for ch in range(4):
            out[..., ch] = np.interp(t, pos, [c[ch] for c in cols])
        return out

    def fill(self, mask, paint, alpha=1.0, mode="over"):
        """paint: a colour, ('lin', (x0, y0), (x1, y1), stops) or
        ('rad', (cx, cy), (rx, ry), stops); mode 'over' or 'add'."""
        ys, xs = np.nonzero(mask > 0.002)
        if len(ys) == 0:
            return
        y0, y1, x0, x1 = ys.min(), ys.max() + 1, xs.min(), xs.max() + 1
        m = mask[y0:y1, x0:x1] * alpha
        if isinstance(paint, tuple) and paint and paint[0] in ("lin", "rad"):
            X, Y = self._coords(y0, y1, x0, x1)
            if paint[0] == "lin":
                (ax, ay), (bx, by) = paint[1], paint[2]
                vx, vy = bx - ax, by - ay
                t = ((X - ax) * vx + (Y - ay) * vy) / (vx * vx + vy * vy)
            else:
                (cx, cy), (rx, ry) = paint[1], paint[2]
                t = np.sqrt(((X - cx) / rx) ** 2 + ((Y - cy) / ry) ** 2)
            col = self._stops(t, paint[3])
        else:
            c = rgba(paint)
            col = np.empty((y1 - y0, x1 - x0, 4), np.float32)
            col[...] = c
        a = col[..., 3] * m
        src = np.empty_like(col)
        src[..., :3] = col[..., :3] * a[..., None]
        src[..., 3] = a
        dst = self.px[y0:y1, x0:x1]
        if mode == "add":
            dst[..., :3] += src[..., :3]
            dst[..., 3] = np.maximum(dst[..., 3], a)
            np.clip(dst, 0, 1, out=dst)
        else:
            dst *= (1 - a)[..., None]
            dst += src

    # -- convenience -------------------------------------------------------
    def poly(self, pts, paint, alpha=1.0):
        m = self.poly_mask(pts)
        self.fill(m, paint, alpha)
        return m

    def ellipse(self, cx, cy, rx, ry, paint, alpha=1.0, rot=0.0):
        m = self.ellipse_mask(cx, cy, rx, ry, rot)
        self.fill(m, paint, alpha)
        return m

    def line(self, pts, width, paint, alpha=1.0):
        m = self.line_mask(pts, width)
        self.fill(m, paint, alpha)
        return m

    def glow(self, cx, cy, r, colour, alpha=1.0, mode="add"):
        m = self.ellipse_mask(cx, cy, r, r)
        X, Y = None, None
        self.fill(m, ("rad", (cx, cy), (r, r), [(0, rgba(colour, 1)), (0.35, rgba(colour, 0.45)), (1, rgba(colour, 0))]),
                  alpha, mode)
        return X, Y

    def image(self):
        """The canvas averaged down to its final size, as an RGBA image."""
        s = self.ss
        p = self.px.reshape(self.h, s, self.w, s, 4).mean(axis=(1, 3))
        a = p[..., 3:4]
        rgb = np.where(a > 1e-6, p[..., :3] / np.maximum(a, 1e-6), 0)
        out = np.concatenate([rgb, a], axis=2)
        return Image.fromarray(np.clip(out * 255 + 0.5, 0, 255).astype(np.uint8), "RGBA")


def pixelate(frames, colours=32, outline="#120d0c", alpha_cut=0.45):
    """Pixel-art treatment of small renders: hard alpha, one shared palette for all
    frames (so the animation does not shimmer), and a one-pixel dark contour."""
    arrs = [np.asarray(f, np.uint8).copy() for f in frames]
    for a in arrs:
        solid = a[..., 3] >= int(alpha_cut * 255)
        a[..., 3] = np.where(solid, 255, 0)
    strip = Image.fromarray(np.concatenate([a[..., :3] for a in arrs], axis=1), "RGB")
    pal = strip.quantize(colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    q = np.asarray(pal.convert("RGB"))
    w = arrs[0].shape[1]
    oc = tuple(int(v * 255) for v in hex_rgb(outline))
    out = []
    for i, a in enumerate(arrs):
        rgb = q[:, i * w:(i + 1) * w]
        solid = a[..., 3] > 0
        grown = solid.copy()
        grown[1:] |= solid[:-1]
        grown[:-1] |= solid[1:]
        grown[:, 1:] |= solid[:, :-1]
        grown[:, :-1] |= solid[:, 1:]
        res = np.zeros_like(a)
        res[solid, :3] = rgb[solid]
        res[solid, 3] = 255
        edge = grown & ~solid
        res[edge, :3] = oc
        res[edge, 3] = 255
        out.append(Image.fromarray(res, "RGBA"))
    return out


def upscale(frames, factor):
    return [f.resize((f.width * factor, f.height * factor), Image.NEAREST) for f in frames]
