"""The logo: a round seal with the hall's floor plan drawn as a line plan.

Inside an accent ring on a dark disc: the closed outline of the hall (its
three apses at the top), the six columns, the sound source in the middle apse
sending wavefronts into the hall, and the listener as a ring at its default
place. Everything is drawn from exact distances with analytic edge coverage,
so the pixels depend on plain arithmetic only.
"""
import math

import numpy as np

import hall_geometry as hall

WIDTH, HEIGHT = 150, 145
CENTRE = (75.0, 72.5)              # pixels
PIXELS_PER_METRE = 5.6
PLAN_CENTRE = (5.0, 11.8)          # hall metres drawn at the seal's centre
SEAL_RADIUS = 70.5                 # pixels, outer edge of the disc
RING_RADIUS, RING_HALF_WIDTH = 68.6, 1.5
LINE_HALF_WIDTH = 1.5              # the outline and the listener's ring
WAVEFRONT_RADII = (1.3, 2.8, 4.3, 5.8)
WAVEFRONT_HALF_ANGLE = math.radians(40.0)
WAVEFRONT_HALF_WIDTH = 0.9
SOURCE_DOT_RADIUS = 3.2            # pixels
LISTENER = (5.0, 13.0)
LISTENER_RADIUS = 3.4              # pixels

DISC_TOP = (0x22, 0x23, 0x28)
DISC_BOTTOM = (0x17, 0x18, 0x1b)
TEXT_COLOUR = (0xf2, 0xf0, 0xec)
ACCENT = (0xe0, 0xa9, 0x5c)


def _plan_coordinates():
    """Hall coordinates (metres) of every pixel centre."""
    cols = (np.arange(WIDTH) + 0.5 - CENTRE[0]) / PIXELS_PER_METRE + PLAN_CENTRE[0]
    rows = (np.arange(HEIGHT) + 0.5 - CENTRE[1]) / PIXELS_PER_METRE + PLAN_CENTRE[1]
    return np.meshgrid(cols, rows)


def _coverage(signed_distance):
    """Edge coverage from the signed distance (pixels, negative inside) of each pixel centre."""
    return np.clip(0.5 - signed_distance, 0.0, 1.0)


def _distance_to_polyline(x, y, points):
    best = np.full(x.shape, np.inf)
    for (ax, ay), (bx, by) in zip(points[:-1], points[1:]):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = np.zeros_like(x) if length2 == 0.0 else np.clip(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0)
        best = np.minimum(best, np.hypot(x - (ax + t * dx), y - (ay + t * dy)))
    return best * PIXELS_PER_METRE


def _square_distance(x, y, cx, cy, half):
    qx, qy = np.abs(x - cx) - half, np.abs(y - cy) - half
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    inside = np.minimum(np.maximum(qx, qy), 0.0)
    return (outside + inside) * PIXELS_PER_METRE


def _wavefront_distance(x, y, radius):
    """Distance to an arc around the source, opening toward the back of the hall."""
    sx, sy = hall.SOURCE
    dx, dy = x - sx, y - sy
    on_arc = np.abs(np.hypot(dx, dy) - radius)
    ends = [(sx + s * radius * math.sin(WAVEFRONT_HALF_ANGLE), sy + radius * math.cos(WAVEFRONT_HALF_ANGLE))
            for s in (-1, 1)]
    to_ends = np.minimum(np.hypot(x - ends[0][0], y - ends[0][1]), np.hypot(x - ends[1][0], y - ends[1][1]))
    return np.where(np.abs(np.arctan2(dx, dy)) <= WAVEFRONT_HALF_ANGLE, on_arc, to_ends) * PIXELS_PER_METRE


def _over(layers):
    """Composites (rgb, alpha) layers in order; straight (unpremultiplied) RGBA out."""
    premultiplied = np.zeros((HEIGHT, WIDTH, 3))
    alpha = np.zeros((HEIGHT, WIDTH))
    for rgb, a in layers:
        rgb = np.asarray(rgb, dtype=np.float64)
        if rgb.ndim == 1:
            rgb = np.broadcast_to(rgb, (HEIGHT, WIDTH, 3))
        premultiplied = premultiplied * (1.0 - a[..., None]) + rgb * a[..., None]
        alpha = alpha * (1.0 - a) + a
    safe = np.where(alpha > 0.0, alpha, 1.0)
    rgba = np.zeros((HEIGHT, WIDTH, 4), dtype=np.uint8)
    rgba[..., :3] = np.where(alpha[..., None] > 0.0, np.floor(premultiplied / safe[..., None] + 0.5), 0).astype(np.uint8)
    rgba[..., 3] = np.floor(alpha * 255.0 + 0.5).astype(np.uint8)
    return rgba


def logo():
    x, y = _plan_coordinates()
    px = (np.arange(WIDTH) + 0.5)[None, :] - CENTRE[0]
    py = (np.arange(HEIGHT) + 0.5)[:, None] - CENTRE[1]
    r = np.hypot(px, py)
    shade = np.clip(0.5 + py / (2 * SEAL_RADIUS), 0.0, 1.0)[..., None]
    disc_colour = np.array(DISC_TOP) * (1.0 - shade) + np.array(DISC_BOTTOM) * shade
    outline = hall.room_outline()
    layers = [(np.broadcast_to(disc_colour, (HEIGHT, WIDTH, 3)), _coverage(r - SEAL_RADIUS)),
              (ACCENT, _coverage(np.abs(r - RING_RADIUS) - RING_HALF_WIDTH)),
              (TEXT_COLOUR, _coverage(_distance_to_polyline(x, y, outline + outline[:1]) - LINE_HALF_WIDTH))]
    for cx, cy in hall.COLUMNS:
        layers.append((TEXT_COLOUR, 0.8 * _coverage(_square_distance(x, y, cx, cy, hall.COLUMN_HALF_SIDE))))
    for i, radius in enumerate(WAVEFRONT_RADII):
        layers.append((ACCENT, (0.95 - 0.2 * i) * _coverage(_wavefront_distance(x, y, radius) - WAVEFRONT_HALF_WIDTH)))
    sx, sy = hall.SOURCE
    layers.append((ACCENT, _coverage(np.hypot(x - sx, y - sy) * PIXELS_PER_METRE - SOURCE_DOT_RADIUS)))
    lx, ly = LISTENER
    head = np.hypot(x - lx, y - ly) * PIXELS_PER_METRE
    layers.append((TEXT_COLOUR, _coverage(np.abs(head - LISTENER_RADIUS) - LINE_HALF_WIDTH * 0.7)))
    return _over(layers)
