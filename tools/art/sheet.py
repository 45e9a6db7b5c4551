"""The launcher's boss sprite as the page shows it, drawn once: each frame of
ui/img/ferumbras-hd.webp scaled to its 304 x 304 place with its two drop
shadows (0 0 18px rgba(232,80,42,.55), then 0 14px 10px rgba(0,0,0,.6) of
the result), the frames side by side in one picture. The page then steps
through the frames without scaling, decoding or filtering anything while it
runs. A CSS blur radius is twice the Gaussian's standard deviation, and a
second drop shadow falls from the first one's result, as here."""
import numpy as np
from PIL import Image, ImageFilter

SIDE = 304
# Room for the shadows: three standard deviations of the glow on every side,
# and the dark shadow's 14 px offset plus three of its deviations below.
PAD = 28
PAD_BOTTOM = 44
CELL_W = SIDE + 2 * PAD
CELL_H = PAD + SIDE + PAD_BOTTOM


def blurred(alpha, sigma):
    """A float alpha plane blurred as a Gaussian of `sigma` pixels."""
    img = Image.fromarray(np.clip(alpha * 255 + 0.5, 0, 255).astype(np.uint8), "L")
    img = img.filter(ImageFilter.GaussianBlur(sigma))
    return np.asarray(img, dtype=np.float64) / 255


def shadowed(rgba, shadows):
    """`rgba` (premultiplied floats) over each shadow in turn; a shadow is
    (dx, dy, sigma, (r, g, b, a)) and falls from everything drawn so far."""
    out = rgba
    for dx, dy, sigma, (r, g, b, a) in shadows:
        cover = np.roll(np.roll(blurred(out[..., 3], sigma), dy, axis=0), dx, axis=1) * a
        shadow = np.stack([cover * r / 255, cover * g / 255, cover * b / 255, cover], axis=-1)
        out = out + shadow * (1 - out[..., 3:4])
    return out


def frame_cell(frame):
    scaled = frame.convert("RGBA").resize((SIDE, SIDE), Image.LANCZOS)
    cell = np.zeros((CELL_H, CELL_W, 4))
    px = np.asarray(scaled, dtype=np.float64) / 255
    px[..., :3] *= px[..., 3:4]
    cell[PAD:PAD + SIDE, PAD:PAD + SIDE] = px
    out = shadowed(cell, [(0, 0, 9, (232, 80, 42, 0.55)), (0, 14, 5, (0, 0, 0, 0.6))])
    alpha = out[..., 3:4]
    rgb = np.where(alpha > 0, out[..., :3] / np.maximum(alpha, 1e-9), 0)
    straight = np.concatenate([rgb, alpha], axis=-1)
    return Image.fromarray(np.clip(straight * 255 + 0.5, 0, 255).astype(np.uint8), "RGBA")


def render(webp_path):
    """The sheet of every frame of the animated picture at `webp_path`."""
    src = Image.open(webp_path)
    cells = []
    for i in range(src.n_frames):
        src.seek(i)
        cells.append(frame_cell(src.copy()))
    sheet = Image.new("RGBA", (CELL_W * len(cells), CELL_H))
    for i, c in enumerate(cells):
        sheet.paste(c, (i * CELL_W, 0))
    return sheet
