"""Writes the header photograph (hall.png) and the about overlay's logo (logo.png)
into a folder: resources/images by default."""
import os
import sys

from hall_photo import hall_photo
from logo import logo
from png_writer import write_png

DEFAULT_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "images")


def write_images(folder):
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "hall.png"), hall_photo())
    write_png(os.path.join(folder, "logo.png"), logo())


if __name__ == "__main__":
    write_images(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FOLDER)
