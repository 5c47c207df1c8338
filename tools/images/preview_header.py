"""Composites the header as the window shows it, to judge the photograph:
the picture scaled by 428/380 and centred on 900 pixels, its top 352 rows,
the darkening gradient, the title and the subtitle, and the preset bar's strip.

usage: preview_header.py HALL.png OUT.png   (needs Debian's python3-pil; not part of the build)
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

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
    draw.line((238, 352, 238, 727), fill=(255, 255, 255, 0x12))
    draw.line((662, 352, 662, 727), fill=(255, 255, 255, 0x12))
    Image.alpha_composite(canvas.convert("RGBA"), overlay).convert("RGB").save(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
