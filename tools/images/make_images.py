"""Writes the header photograph and the about overlay's logo into a folder."""
import os
import sys

from hall_photo import hall_photo
from logo import logo
from png_writer import write_png


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources", "images")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "hall.png"), hall_photo())
    write_png(os.path.join(out, "logo.png"), logo())


if __name__ == "__main__":
    main()
