"""The header photograph: the hall seen from its back, rendered with POV-Ray.

The scene is built from the hall's own geometry (outline, apses, walls, the six
columns, the floor) and dressed as a stone and wood concert hall: parquet, a
panelled wainscot, ashlar walls, stone pillars carrying architraves, a beamed
ceiling, a lit stage shell with a grand piano in the middle apse, scallops of
light on the side walls and soft pools of light from above. POV-Ray renders
linear light on one thread with fixed sampling (no jitter), so the same scene
gives the same pixels; tone mapping and grading happen here in plain
arithmetic.
"""
import math
import os
import subprocess
import tempfile

import numpy as np

import hall_geometry as hall

WIDTH, HEIGHT = 800, 380
CAMERA = (5.0, 21.3, 1.7)
LOOK_AT = (5.0, 4.0, 0.8)
HORIZONTAL_FOV_DEGREES = 78.0

WAINSCOT_HEIGHT = 1.15
FRIEZE_BOTTOM = 5.0
CAPITAL_BOTTOM = 5.38
PLINTH_HALF_SIDE = 0.5
CAPITAL_HALF_SIDE = 0.52
ARCHITRAVE_HALF_WIDTH = 0.34
CEILING_BEAMS_Y = (7.0, 9.3, 11.6, 14.4, 17.2, 19.6)

DOWNLIGHTS_Y = (8.6, 13.2, 18.0)
WALL_WASHERS_Y = (9.3, 14.4, 19.4)
STAGE_POWER = 5.0
SIDE_APSE_POWER = 1.0
DOWNLIGHT_POWER = 0.8
WALL_WASHER_POWER = 1.6
EXPOSURE = 1.1

# The grand piano stands on the sound source's spot, its keyboard to the left and
# its lid open toward the hall.
PIANO_KEYBOARD_X = 4.05
PIANO_SPINE_Y = 2.85
PIANO_LENGTH = 1.95
PIANO_WIDTH = 1.45
PIANO_LID_DEGREES = 38.0


def pov(x, y, z):
    """Hall metres to POV-Ray's frame: x right, height up, the front of the hall far away."""
    return "<%.5f, %.5f, %.5f>" % (x, z, -y)


def _box(x0, y0, z0, x1, y1, z1, texture):
    return "box { %s, %s texture { %s } }" % (pov(x0, y0, z0), pov(x1, y1, z1), texture)


def _prism(points, bottom, top):
    points = list(points) + [points[0]]
    body = ", ".join("<%.5f, %.5f>" % (x, -y) for x, y in points)
    return "prism { linear_spline %.4f, %.4f, %d, %s }" % (bottom, top, len(points), body)


def _outline_prism(bottom, top):
    return _prism(hall.distinct_outline(), bottom, top)


MATERIALS = """
#declare WoodFinish = finish { diffuse 0.75 specular 0.18 roughness 0.015 }
// one board every 0.2 m across the hall, each with its own shade of oak
#declare Boards = pigment { cells color_map { [0 rgb <0.27, 0.162, 0.086>] [0.5 rgb <0.32, 0.198, 0.108>] [1 rgb <0.37, 0.232, 0.128>] } scale <0.2, 1, 2.6> }
#declare Parquet = texture {
  pigment { Boards }
  finish { diffuse 0.8 specular 0.35 roughness 0.006 reflection { 0.012, 0.2 falloff 2.5 } }
}
#declare Seams = texture { pigment { gradient x color_map { [0.0 rgbt <0.04, 0.025, 0.015, 0.2>] [0.06 rgbt 1] [1 rgbt 1] } scale 0.2 } }
#declare Stone = texture {
  pigment { granite color_map { [0 rgb <0.55, 0.50, 0.44>] [0.5 rgb <0.62, 0.57, 0.50>] [1 rgb <0.58, 0.53, 0.47>] } scale 1.7 }
  normal { granite 0.025 scale 0.6 }
  finish { diffuse 0.85 }
}
#declare Ashlar = texture {
  pigment { brick pigment { color rgb <0.36, 0.32, 0.27> }
                  pigment { granite color_map { [0 rgb <0.53, 0.48, 0.42>] [1 rgb <0.61, 0.56, 0.49>] } scale 1.3 }
            brick_size <1.25, 0.52, 1.25> mortar 0.02 }
  finish { diffuse 0.85 }
}
#declare Panel = texture {
  pigment { wood color_map { [0 rgb <0.23, 0.115, 0.050>] [1 rgb <0.31, 0.165, 0.075>] } turbulence 0.12 scale <0.03, 0.03, 2> rotate y*90 }
  finish { WoodFinish }
}
#declare Slats = texture {
  pigment { gradient x color_map { [0 rgb <0.10, 0.06, 0.03>] [0.12 rgb <0.34, 0.19, 0.09>] [0.7 rgb <0.40, 0.23, 0.11>] [0.84 rgb <0.10, 0.06, 0.03>] [1 rgb <0.10, 0.06, 0.03>] } scale 0.2 }
  finish { WoodFinish }
}
#declare CeilingWood = texture {
  pigment { wood color_map { [0 rgb <0.20, 0.105, 0.048>] [1 rgb <0.27, 0.145, 0.068>] } turbulence 0.1 scale <0.04, 0.04, 3> }
  finish { diffuse 0.7 specular 0.08 roughness 0.03 }
}
#declare Lacquer = texture { pigment { color rgb 0.012 } finish { diffuse 0.6 specular 0.9 roughness 0.002 reflection { 0.04, 0.25 falloff 3 } } }
#declare Keys = texture { pigment { gradient x color_map { [0 rgb 0.8] [0.85 rgb 0.8] [0.85 rgb 0.02] [1 rgb 0.02] } scale 0.023 } finish { diffuse 0.8 specular 0.3 } }
"""

RADIOSITY = """
global_settings {
  assumed_gamma 1.0
  max_trace_level 5
  adc_bailout 0.004
  radiosity {
    pretrace_start 0.08 pretrace_end 0.02
    count 80 nearest_count 8 error_bound 1.2 recursion_limit 1
    low_error_factor 0.5 gray_threshold 0.0 minimum_reuse 0.015
    brightness 1.0 adc_bailout 0.01 normal off media off
  }
}
"""


def _spotlight(position, target, colour, power, cone, area=0.0):
    """A warm spotlight; with an area size it casts soft shadows (fixed 3 x 3 grid, no jitter)."""
    soft = ""
    if area > 0.0:
        soft = "area_light x*%.2f, z*%.2f, 3, 3 adaptive 1 circular orient area_illumination on" % (area, area)
    return ("light_source { %s color rgb <%.3f, %.3f, %.3f> * %.3f spotlight point_at %s radius %.1f falloff %.1f "
            "tightness 0 %s fade_distance 3.0 fade_power 2 }"
            % (pov(*position), colour[0], colour[1], colour[2], power, pov(*target), cone[0], cone[1], soft))


def _walls():
    """Panelled wainscot and ashlar in the hall; the apses, beyond the front wall line, lined with slats."""
    h = hall.WALL_HEIGHT
    room = _outline_prism(-1.0, h + 1.0)
    front = -hall.FRONT_WALL_Y

    def shell(bottom, top, z0, z1, texture):
        return ("difference { box { <-1, %.4f, %.4f>, <11, %.4f, %.4f> } object { %s } texture { %s } }"
                % (bottom, z0, top, z1, room, texture))

    return [
        shell(-0.3, WAINSCOT_HEIGHT, -23.0, front, "Panel"),
        shell(WAINSCOT_HEIGHT, h + 0.3, -23.0, front, "Ashlar"),
        shell(-0.3, h + 0.3, front, 1.0, "Slats"),
    ]


def _columns():
    items = []
    s, p, c = hall.COLUMN_HALF_SIDE, PLINTH_HALF_SIDE, CAPITAL_HALF_SIDE
    for x, y in hall.COLUMNS:
        items.append(_box(x - p, y - p, 0.0, x + p, y + p, hall.PLINTH_HEIGHT, "Stone"))
        items.append(_box(x - s, y - s, 0.0, x + s, y + s, hall.COLUMN_HEIGHT, "Stone"))
        items.append(_box(x - c, y - c, CAPITAL_BOTTOM, x + c, y + c, hall.COLUMN_HEIGHT, "Stone"))
    for x in sorted({x for x, _ in hall.COLUMNS}):
        a = ARCHITRAVE_HALF_WIDTH
        items.append(_box(x - a, hall.FRONT_WALL_Y, hall.COLUMN_HEIGHT, x + a, 22.5, hall.WALL_HEIGHT, "Stone"))
    return items


def _front_frieze():
    """The band over the three apses: they open as niches below it."""
    return [_box(-0.5, hall.FRONT_WALL_Y - 0.05, FRIEZE_BOTTOM, 10.5, hall.FRONT_WALL_Y + 0.25, hall.WALL_HEIGHT, "Ashlar")]


def _ceiling():
    h = hall.WALL_HEIGHT
    items = ["object { %s texture { CeilingWood } }" % _outline_prism(h, h + 0.3)]
    for y in CEILING_BEAMS_Y:
        items.append(_box(-0.5, y - 0.14, h - 0.32, 10.5, y + 0.14, h + 0.01, "CeilingWood"))
    return items


def _piano_outline():
    """Plan of a grand piano: the straight spine along the apse's back, the curved side toward the hall."""
    points = [(0.0, 0.0), (PIANO_LENGTH - 0.22, 0.0)]
    for i in range(1, 8):  # the rounded tail
        a = math.pi * (-0.5 + i / 8.0)
        points.append((PIANO_LENGTH - 0.22 + 0.22 * math.cos(a), 0.22 + 0.22 * math.sin(a)))
    for i in range(13):  # the bent side, from the tail to the keyboard's treble end
        t = i / 12.0
        u = (PIANO_LENGTH - 0.22) * (1.0 - t)
        v = 0.44 + (PIANO_WIDTH - 0.44) * (t * t * (3.0 - 2.0 * t)) ** 0.8
        points.append((u, v))
    points.append((0.0, PIANO_WIDTH))
    return [(PIANO_KEYBOARD_X + u, PIANO_SPINE_Y + v) for u, v in points]


def _piano():
    outline = _piano_outline()
    # the lid turns about its hinge along the spine
    lid = ("object { %s texture { Lacquer } translate <0, -0.99, %.5f> rotate x*%.3f translate <0, 0.99, %.5f> }"
           % (_prism(outline, 0.97, 0.99), PIANO_SPINE_Y, PIANO_LID_DEGREES, -PIANO_SPINE_Y))
    items = [
        "object { %s texture { Lacquer } }" % _prism(outline, 0.64, 0.97),
        lid,
        _box(PIANO_KEYBOARD_X - 0.32, PIANO_SPINE_Y + 0.02, 0.64, PIANO_KEYBOARD_X, PIANO_SPINE_Y + PIANO_WIDTH - 0.02, 0.72, "Lacquer"),
        _box(PIANO_KEYBOARD_X - 0.30, PIANO_SPINE_Y + 0.05, 0.72, PIANO_KEYBOARD_X - 0.05, PIANO_SPINE_Y + PIANO_WIDTH - 0.05, 0.745, "Keys"),
        _box(PIANO_KEYBOARD_X - 0.62, PIANO_SPINE_Y + 0.45, 0.0, PIANO_KEYBOARD_X - 0.48, PIANO_SPINE_Y + 1.0, 0.5, "Lacquer"),
    ]
    for u, v in ((0.12, 0.12), (0.12, PIANO_WIDTH - 0.12), (PIANO_LENGTH - 0.35, 0.3)):
        x, y = PIANO_KEYBOARD_X + u, PIANO_SPINE_Y + v
        items.append("cylinder { %s, %s, 0.05 texture { Lacquer } }" % (pov(x, y, 0.0), pov(x, y, 0.64)))
    return items


def _lights():
    warm = (1.0, 0.80, 0.60)
    stage = (1.0, 0.76, 0.50)
    items = [
        # the stage in the middle apse, lit from behind the frieze
        _spotlight((5.0, 5.0, 4.8), (5.0, 3.5, 0.0), stage, STAGE_POWER, (24, 48), area=1.0),
        _spotlight((1.45, 5.0, 4.8), (1.45, 4.5, 0.0), warm, SIDE_APSE_POWER, (45, 75)),
        _spotlight((8.55, 5.0, 4.8), (8.55, 4.5, 0.0), warm, SIDE_APSE_POWER, (45, 75)),
    ]
    for y in DOWNLIGHTS_Y:
        items.append(_spotlight((5.0, y, 6.15), (5.0, y, 0.0), warm, DOWNLIGHT_POWER, (40, 70)))
    for y in WALL_WASHERS_Y:  # scallops of light grazing the side walls
        items.append(_spotlight((0.9, y, 5.5), (0.0, y, 1.4), warm, WALL_WASHER_POWER, (14, 30)))
        items.append(_spotlight((9.1, y, 5.5), (10.0, y, 1.4), warm, WALL_WASHER_POWER, (14, 30)))
    return items


def scene():
    lines = ["#version 3.7;", RADIOSITY, MATERIALS,
             "camera { perspective location %s look_at %s right x*%.6f angle %.3f }"
             % (pov(*CAMERA), pov(*LOOK_AT), WIDTH / HEIGHT, HORIZONTAL_FOV_DEGREES),
             "object { %s texture { Parquet } texture { Seams } }" % _outline_prism(-0.2, 0.0)]
    lines += _walls() + _columns() + _front_frieze() + _ceiling() + _piano() + _lights()
    return "\n".join(lines) + "\n"


def render(scene_text, width=WIDTH, height=HEIGHT):
    """Renders linear light on one thread (the same pixels on every run); returns float RGB."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "hall.pov"), "w") as f:
            f.write(scene_text)
        run = subprocess.run(["povray", "+Ihall.pov", "+Ohall.ppm", "+FP16", "File_Gamma=1.0", "-D", "+WT1",
                              "+W%d" % width, "+H%d" % height, "+A0.05", "+AM2", "+R2", "-J", "-GA"],
                             cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("povray failed (%d):\n%s" % (run.returncode, run.stderr[-2000:]))
        return _read_ppm(os.path.join(work, "hall.ppm"))


def _read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    width, height, maximum = int(fields[1]), int(fields[2]), int(fields[3])
    dtype = np.uint8 if maximum < 256 else np.dtype(">u2")
    pixels = np.frombuffer(data[pos:], dtype=dtype, count=width * height * 3).reshape(height, width, 3)
    return pixels.astype(np.float64) / maximum


def _box_blur(image, radius):
    """Box blur along both axes by running sums (exact, order-fixed arithmetic)."""
    for axis in (0, 1):
        padded = np.concatenate([np.repeat(np.take(image, [0], axis), radius + 1, axis), image,
                                 np.repeat(np.take(image, [-1], axis), radius, axis)], axis)
        sums = np.cumsum(padded, axis=axis)
        n = image.shape[axis]
        image = (np.take(sums, np.arange(2 * radius + 1, 2 * radius + 1 + n), axis)
                 - np.take(sums, np.arange(0, n), axis)) / (2 * radius + 1)
    return image


def _bloom(linear, strength=0.22):
    """A soft glow around the brightest light, as a lens gives it."""
    radius = max(1, linear.shape[1] // 80)
    glow = np.maximum(linear - 0.9, 0.0)
    for _ in range(3):
        glow = _box_blur(glow, radius)
    return linear + strength * glow


def _filmic(x):
    """A rational filmic curve: soft shoulder, gentle toe, no transcendental functions."""
    a, b, c, d, e = 2.51, 0.03, 2.43, 0.59, 0.14
    return np.clip((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0)


def _srgb_table(steps=65536):
    table = []
    for i in range(steps):
        v = i / (steps - 1)
        s = 12.92 * v if v <= 0.0031308 else 1.055 * math.pow(v, 1 / 2.4) - 0.055
        table.append(int(math.floor(s * 255.0 + 0.5)))
    return np.array(table, dtype=np.uint8)


def _grain(height, width, amplitude=1.6):
    """Fine film grain from an integer hash of the pixel position: the same on every run."""
    yy, xx = np.mgrid[0:height, 0:width].astype(np.uint32)
    h = xx * np.uint32(0x9E3779B1) ^ (yy * np.uint32(0x85EBCA77) + np.uint32(0x27D4EB2F))
    h ^= h >> np.uint32(15)
    h *= np.uint32(0x2C1B3C6D)
    h ^= h >> np.uint32(12)
    return ((h & np.uint32(0xFFFF)).astype(np.float64) / 65535.0 - 0.5) * 2.0 * amplitude


def grade(linear):
    """Bloom, a light vignette, a touch less saturation, filmic tone curve, sRGB encoding and grain."""
    h, w, _ = linear.shape
    yy, xx = np.mgrid[0:h, 0:w]
    r2 = ((xx - w / 2) / (w / 2)) ** 2 * 0.8 + ((yy - h * 0.45) / (h / 2)) ** 2 * 0.5
    image = _bloom(linear) * (1.0 - 0.28 * r2)[..., None]
    luminance = image @ np.array([0.2126, 0.7152, 0.0722])
    image = luminance[..., None] + (image - luminance[..., None]) * 0.85
    toned = _filmic(np.maximum(image, 0.0) * EXPOSURE)
    index = np.floor(toned * 65535.0 + 0.5).astype(np.int64)
    encoded = _srgb_table()[index].astype(np.float64) + _grain(h, w)[..., None]
    return np.clip(np.floor(encoded + 0.5), 0, 255).astype(np.uint8)


def hall_photo(width=WIDTH, height=HEIGHT):
    return grade(render(scene(), width, height))
