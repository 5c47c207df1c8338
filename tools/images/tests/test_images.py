"""Checks of the image generator: the hall it draws is the room view's hall, and
a fresh run writes exactly the committed PNGs (no time stamps, no randomness)."""
import os
import struct
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import hall_geometry as hall  # noqa: E402
import make_images  # noqa: E402

COMMITTED = os.path.join(HERE, "..", "..", "..", "resources", "images")


def png_chunks(data):
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append((kind, data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks


class HallGeometryTest(unittest.TestCase):
    def test_outline_is_the_room_views(self):
        outline = hall.room_outline()
        self.assertEqual(len(outline), 38)
        for index, expected in [(1, (0.0, 5.2)), (2, (0.0, 5.2)), (18, (5.0, 1.6)), (34, (10.0, 5.2)),
                                (35, (10.0, 5.2)), (37, (8.9, 22.0))]:
            self.assertAlmostEqual(outline[index][0], expected[0], places=5)
            self.assertAlmostEqual(outline[index][1], expected[1], places=5)
        first_apse = [(0.1436, 4.8095), (0.5459, 4.4964), (1.1273, 4.3226),
                      (1.7727, 4.3226), (2.3541, 4.4964), (2.7564, 4.8095)]
        for point, expected in zip(outline[3:9], first_apse):
            self.assertAlmostEqual(point[0], expected[0], places=4)
            self.assertAlmostEqual(point[1], expected[1], places=4)

    def test_solid_outline_drops_only_repeated_points(self):
        distinct = hall.distinct_outline()
        self.assertEqual(len(distinct), 34)
        for a, b in zip(distinct, distinct[1:] + distinct[:1]):
            self.assertGreater(abs(a[0] - b[0]) + abs(a[1] - b[1]), 1e-4)


class CommittedImagesTest(unittest.TestCase):
    def test_fresh_run_writes_the_committed_bytes(self):
        with tempfile.TemporaryDirectory() as out:
            make_images.write_images(out)
            for name, size, colour_type in [("hall.png", (800, 380), 2), ("logo.png", (150, 145), 6)]:
                with self.subTest(name=name):
                    with open(os.path.join(out, name), "rb") as f:
                        fresh = f.read()
                    chunks = png_chunks(fresh)
                    self.assertEqual([kind for kind, _ in chunks], [b"IHDR", b"IDAT", b"IEND"])
                    width, height, depth, kind = struct.unpack(">IIBB", chunks[0][1][:10])
                    self.assertEqual((width, height, depth, kind), size + (8, colour_type))
                    channels = 3 if colour_type == 2 else 4
                    self.assertEqual(len(zlib.decompress(chunks[1][1])), height * (1 + width * channels))
                    with open(os.path.join(COMMITTED, name), "rb") as f:
                        committed = f.read()
                    self.assertTrue(fresh == committed,
                                    "%s differs from a fresh run of tools/make_images.sh; after a deliberate "
                                    "change of the scene or the logo, regenerate and commit it" % name)


if __name__ == "__main__":
    unittest.main()
