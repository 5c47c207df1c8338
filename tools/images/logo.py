"""The logo: the hall's floor plan, drawn with exact area coverage."""
import numpy as np
from matplotlib.path import Path

import hall_geometry as hall

WIDTH, HEIGHT = 150, 145
SUPERSAMPLE = 8


def _coverage(polygon):
    """Fraction of every pixel inside the polygon (pixel units), from an 8 x 8 grid of samples."""
    n = SUPERSAMPLE
    xs = (np.arange(WIDTH * n) + 0.5) / n
    ys = (np.arange(HEIGHT * n) + 0.5) / n
    gx, gy = np.meshgrid(xs, ys)
    inside = Path(polygon).contains_points(np.column_stack([gx.ravel(), gy.ravel()]))
    return inside.reshape(HEIGHT, n, WIDTH, n).mean(axis=(1, 3))


def logo():
    outline = np.array(hall.room_outline())
    scale = 6.2
    ox = WIDTH / 2 - 5.0 * scale
    oy = HEIGHT / 2 - 11.8 * scale
    px = np.column_stack([ox + outline[:, 0] * scale, oy + outline[:, 1] * scale])
    alpha = _coverage(px)
    rgba = np.zeros((HEIGHT, WIDTH, 4), dtype=np.uint8)
    rgba[..., 0], rgba[..., 1], rgba[..., 2] = 0xe0, 0xa9, 0x5c
    rgba[..., 3] = np.round(alpha * 255).astype(np.uint8)
    return rgba
