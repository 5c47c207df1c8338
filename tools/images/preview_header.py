"""Composites the header as the window shows it, to judge the photograph:
the picture scaled by 428/380 and centred on 900 pixels, its top 352 rows,
the darkening gradient, the title and the subtitle, the preset bar's strip and
a sketch of the room view and the coordinates drawn over it.

usage: preview_header.py HALL.png OUT.png   (needs Debian's python3-pil; not part of the build)
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import hall_geometry as hall

BACKGROUND = (0x0d, 0x0e, 0x10)
TEXT = (0xf2, 0xf0, 0xec)
GRADIENT_STOPS = [(0.0, 0x52), (0.42, 0x2e), (0.88, 0xdb), (1.0, 0xff)]
LIGHT_FONT = "/usr/share/fonts/truetype/open-sans/OpenSans-Light.ttf"


def tracked_text(draw, text, font, tracking, area, colour):
    widths = [font.getlength(c) for c in text]
    total = sum(widths) + tracking * (len(text) - 1)
    x = area[0] + area[2] * 0.5 - total * 0.5
    for c, w in zip(text, widths):
        draw.text((x + w / 2, area[1] + area[3] / 2), c, font=font, fill=colour, anchor="mm")
        x += w + tracking


CAMERA = np.array([2.226943, 39.883873, 17.894173])
FORWARD = np.array([0.08876993, -0.84458935, -0.52800447])
RIGHT = np.array([0.9945219, 0.10452848, 0.0])
UP = np.array([0.05519151, -0.52511203, 0.8492416])
ROOM_VIEW = (246, 258, 408, 429)


def room_view_point(x, y, z):
    """A hall point as the room view draws it, in the main view's coordinates."""
    d = np.array([x, y, z]) - CAMERA
    depth = max(float(d @ FORWARD), 0.6)
    cx, cy = 194.0 + 760.0 * float(d @ RIGHT) / depth, 250.0 - 760.0 * float(d @ UP) / depth
    return ROOM_VIEW[0] + cx * ROOM_VIEW[2] / 388, ROOM_VIEW[1] + (cy - 34) * ROOM_VIEW[3] / 408


def sketch_room_view(draw):
    """The room view's walls, floor outline and columns in outline only, to see what they cover."""
    outline = hall.room_outline()
    for a, b in zip(outline, outline[1:] + outline[:1]):
        quad = [room_view_point(*a, 0), room_view_point(*b, 0), room_view_point(*b, 6.5), room_view_point(*a, 6.5)]
        draw.polygon(quad, fill=(0xc9, 0xd4, 0xe4, 0x13), outline=(255, 255, 255, 0x57))
    draw.polygon([room_view_point(x, y, 0) for x, y in outline], outline=(255, 255, 255, 0xe6))
    for x, y in hall.COLUMNS:
        s = hall.COLUMN_HALF_SIDE
        draw.polygon([room_view_point(x + dx, y + dy, 5.6) for dx, dy in ((-s, -s), (s, -s), (s, s), (-s, s))],
                     outline=(255, 255, 255, 0x8c))
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 11)
    draw.text((357, 234), "X    5.00", font=font, fill=(0xf2, 0xf0, 0xec, 0xe6))
    draw.text((459, 234), "Y   11.00", font=font, fill=(0xf2, 0xf0, 0xec, 0xe6))


def main(source, out):
    photo = Image.open(source).convert("RGB")
    scaled = photo.resize((round(photo.width * 428 / 380), 428), Image.LANCZOS)
    canvas = Image.new("RGB", (900, 727), BACKGROUND)
    canvas.paste(scaled.crop((0, 0, 900, 352)), (round((900 - scaled.width) / 2), 0))
    pixels = np.asarray(canvas, dtype=np.float64)
    rows = np.arange(352) / 352.0
    alpha = np.interp(rows, [p for p, _ in GRADIENT_STOPS], [a / 255 for _, a in GRADIENT_STOPS])
    pixels[:352] = pixels[:352] * (1 - alpha[:, None, None]) + np.array(BACKGROUND) * alpha[:, None, None]
    canvas = Image.fromarray(np.round(pixels).astype(np.uint8))
    overlay = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(overlay)
    draw.rectangle((200, 140, 699, 171), fill=(0, 0, 0, 0x73), outline=(255, 255, 255, 0x1a))
    tracked_text(draw, "ZAMORVA", ImageFont.truetype(LIGHT_FONT, 25), 8.5, (0, 40, 900, 30), (255, 255, 255, 255))
    tracked_text(draw, "SPATIAL  REVERB", ImageFont.truetype(LIGHT_FONT, 13), 5.72, (0, 90, 900, 18), TEXT + (0xad,))
    sketch_room_view(draw)
    draw.line((238, 352, 238, 727), fill=(255, 255, 255, 0x12))
    draw.line((662, 352, 662, 727), fill=(255, 255, 255, 0x12))
    Image.alpha_composite(canvas.convert("RGBA"), overlay).convert("RGB").save(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
