"""The ZAMORVA hall in metres, the same model the room view draws.

x runs across the hall from the left wall (0) to the right wall (10), y along
it from the front with its three apses to the back wall (22), z is the height
above the floor. Float32 arithmetic follows the editor's so that the pictures
and the room view agree to the last digit that matters on screen.
"""
import numpy as np

WALL_HEIGHT = 6.5
COLUMN_HALF_SIDE = 0.42
COLUMN_HEIGHT = 5.6
PLINTH_HEIGHT = 0.28
SOURCE = (5.0, 3.6)
FRONT_WALL_Y = 5.2

# Column centres (x, y), left and right of the hall, front to back.
COLUMNS = [(1.35, 7.0), (8.65, 7.0), (1.35, 11.6), (8.65, 11.6), (1.35, 17.2), (8.65, 17.2)]


def make_apse(centre_x, half_width, depth, wall_y, segments):
    """Half ellipse from (centre_x - half_width, wall_y) toward smaller y and back."""
    f = np.float32
    points = []
    for i in range(segments + 1):
        t = f(f(i) / f(segments)) * f(np.pi)
        points.append((float(f(centre_x) - f(half_width) * f(np.cos(t))),
                       float(f(wall_y) - f(depth) * f(np.sin(t)))))
    return points


def room_outline():
    """The 38 points of the floor outline, in the room view's order."""
    outline = [(0.0, 22.0), (0.0, FRONT_WALL_Y)]
    outline += make_apse(1.45, 1.45, 0.9, FRONT_WALL_Y, 7)
    outline.append((3.4, FRONT_WALL_Y))
    outline += make_apse(5.0, 1.6, 3.6, FRONT_WALL_Y, 14)
    outline.append((7.1, FRONT_WALL_Y))
    outline += make_apse(8.55, 1.45, 0.9, FRONT_WALL_Y, 7)
    outline += [(10.0, FRONT_WALL_Y), (10.0, 20.6), (8.9, 22.0)]
    assert len(outline) == 38
    return outline


def distinct_outline(tolerance=1e-4):
    """The outline without its repeated points (zero-length walls), for solid modelling."""
    result = []
    for p in room_outline():
        if not result or abs(p[0] - result[-1][0]) + abs(p[1] - result[-1][1]) > tolerance:
            result.append(p)
    if abs(result[0][0] - result[-1][0]) + abs(result[0][1] - result[-1][1]) <= tolerance:
        result.pop()
    return result
