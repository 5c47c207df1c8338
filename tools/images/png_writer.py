"""A minimal PNG writer: IHDR, one IDAT and IEND only, so that the same pixels
always give the same bytes (no time stamps, no text chunks, fixed zlib level)."""
import struct
import zlib

import numpy as np


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels):
    """pixels: uint8 array of shape (height, width, 3) or (height, width, 4)."""
    pixels = np.ascontiguousarray(pixels, dtype=np.uint8)
    height, width, channels = pixels.shape
    colour_type = {3: 2, 4: 6}[channels]
    rows = _filter_rows(pixels.astype(np.int16), channels)
    raw = zlib.compress(rows, 9)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", raw) + _chunk(b"IEND", b""))


def _filter_rows(img, channels):
    """Paeth filter on every row: photographs and soft shapes compress much better."""
    h, w, _ = img.shape
    flat = img.reshape(h, w * channels)
    left = np.zeros_like(flat)
    left[:, channels:] = flat[:, :-channels]
    up = np.zeros_like(flat)
    up[1:] = flat[:-1]
    up_left = np.zeros_like(flat)
    up_left[1:, channels:] = flat[:-1, :-channels]
    p = left + up - up_left
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - up_left)
    predictor = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, up_left))
    filtered = ((flat - predictor) & 0xFF).astype(np.uint8)
    out = np.empty((h, 1 + w * channels), dtype=np.uint8)
    out[:, 0] = 4
    out[:, 1:] = filtered
    return out.tobytes()
