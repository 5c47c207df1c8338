"""The header photograph: the hall seen from its back, rendered with POV-Ray."""
import os
import subprocess
import tempfile

import numpy as np

import hall_geometry as hall

WIDTH, HEIGHT = 800, 380


def pov(x, y, z):
    """Hall metres to POV-Ray's frame: x right, height up, the front far away."""
    return "<%.6f, %.6f, %.6f>" % (x, z, -y)


def _prism(points, bottom, top):
    pts = list(points) + [points[0]]
    body = ", ".join("<%.6f, %.6f>" % (x, -y) for x, y in pts)
    return "prism { linear_spline %.4f, %.4f, %d, %s }" % (bottom, top, len(pts), body)


def scene():
    outline = hall.distinct_outline()
    h = hall.WALL_HEIGHT
    lines = ["#version 3.7;", "global_settings { assumed_gamma 1.0 max_trace_level 6 }"]
    lines.append("camera { perspective location %s look_at %s right x*%.6f angle 74 }"
                 % (pov(5.0, 21.6, 1.75), pov(5.0, 4.0, 2.6), WIDTH / HEIGHT))
    lines.append("#declare Floor = texture { pigment { color rgb <0.42, 0.25, 0.13> } finish { diffuse 0.8 specular 0.15 roughness 0.02 } }")
    lines.append("#declare Wall = texture { pigment { color rgb <0.78, 0.68, 0.55> } finish { diffuse 0.8 } }")
    lines.append("#declare Stone = texture { pigment { color rgb <0.82, 0.74, 0.62> } finish { diffuse 0.85 } }")
    lines.append("object { %s texture { Floor } }" % _prism(outline, -0.2, 0.0))
    lines.append("object { %s texture { Wall } }" % _prism(outline, h, h + 0.2))
    lines.append("difference { box { <-1, 0, 1>, <11, %.3f, -23> } object { %s } texture { Wall } }"
                 % (h, _prism(outline, -0.5, h + 0.5)))
    s = hall.COLUMN_HALF_SIDE
    for cx, cy in hall.COLUMNS:
        lines.append("box { %s, %s texture { Stone } }" % (pov(cx - s, cy - s, 0), pov(cx + s, cy + s, hall.COLUMN_HEIGHT)))
    lines.append("light_source { %s color rgb <1.0, 0.85, 0.65> * 0.9 }" % pov(5.0, 14.0, 6.0))
    lines.append("light_source { %s color rgb <1.0, 0.8, 0.55> * 0.8 }" % pov(5.0, 3.0, 5.5))
    return "\n".join(lines) + "\n"


def render(scene_text, width=WIDTH, height=HEIGHT):
    """Renders the scene on one thread (the same pixels on every run) and returns RGB floats."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "hall.pov"), "w") as f:
            f.write(scene_text)
        subprocess.run(["povray", "+Ihall.pov", "+Ohall.ppm", "+FP", "-D", "+WT1",
                        "+W%d" % width, "+H%d" % height, "+A0.05", "+AM2", "+R3", "-J", "-GA"],
                       cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def hall_photo():
    rgb = render(scene())
    return np.clip(np.round(rgb * 255.0), 0, 255).astype(np.uint8)
