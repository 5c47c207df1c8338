"""The predictions' model of the engine: reading the generated tables, the
bank's resonators in closed form, modal synthesis, and (with the build's
generated tables, ZM_GENERATED_DIR) the listener geometry."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import analysis as A  # noqa: E402
import tables  # noqa: E402


class GeneratedSources(unittest.TestCase):
    def test_arrays_are_read_with_their_shapes_and_values(self):
        text = """
            // generated
            static const double hv_x[3] = { 75.466666666666669, -1e-5, 2 };
            alignas(32) static const float hv_y[2][2] = {
                { 0.921143f, -2.5e-04f }, /* row 1 */ { 3.f, .5f } };
            namespace hv_hrtf { static const float kAz[2] = { 0.0f, 355.0f }; }
            static const int hv_TRI[1][3] = { { 1, 2, 4 } };
        """
        a = tables.parse_arrays(text)
        np.testing.assert_array_equal(a["hv_x"], [75.466666666666669, -1e-5, 2.0])
        np.testing.assert_allclose(a["hv_y"], [[0.921143, -2.5e-4], [3.0, 0.5]], rtol=1e-7)
        np.testing.assert_array_equal(a["kAz"], [0.0, 355.0])
        self.assertEqual(a["hv_TRI"].dtype.kind, "i")
        self.assertEqual(a["hv_TRI"].shape, (1, 3))

    def test_a_count_that_does_not_fit_the_shape_is_refused(self):
        with self.assertRaises(ValueError):
            tables.parse_arrays("static const float hv_z[2][2] = { 1.0f, 2.0f, 3.0f };")


class Resonators(unittest.TestCase):
    def test_coefficients_of_the_lowest_mode(self):
        # 75.47 Hz, decay rate 2.678 per second, damping 1, 44.1 kHz.
        c0, c1, _, _, _ = tables.bank_coefficients([75.4666666666667], [2.6782147885987], 44100)
        self.assertAlmostEqual(float(np.float32(c0[0])), 1.99976289, places=7)
        self.assertAlmostEqual(float(np.float32(c1[0])), -0.999878526, places=8)

    def test_closed_form_ringing_equals_the_recursion(self):
        freqs = np.array([75.4666666666667, 1000.0, 9997.6333333333])
        rates = np.array([2.6782147885987, 4.0, 7.8431055295674]) * 2.0
        a, b = np.array([3e-5, -7e-5, 1e-5]), np.array([-2e-5, 4e-5, 9e-5])
        for fs in (44100, 48000):
            c0, c1, c2, c3, c4 = tables.bank_coefficients(freqs, rates, fs)
            n = 400
            x = np.zeros(n)
            x[0] = 1.0
            u = np.zeros((n + 2, 3))
            w = np.zeros((n + 2, 3))
            prev = 0.0
            for i in range(n):
                s, d, prev = x[i] + prev, x[i] - prev, x[i]
                u[i + 2] = c0 * u[i + 1] + c1 * u[i] + c2 * s + c4 * d
                w[i + 2] = c0 * w[i + 1] + c1 * w[i] - c3 * s
            direct = a * u[2:] + b * w[2:]
            y, z = tables.resonator_ringing(freqs, rates, a, b, fs)
            closed = np.real(y[None, :] * z[None, :] ** np.arange(n)[:, None])
            with self.subTest(fs=fs):
                np.testing.assert_allclose(closed, direct, atol=1e-9 * np.abs(direct).max())

    def test_modal_synthesis_sums_the_modes(self):
        amps = np.array([[1.0 + 0.5j, -0.25j], [0.3, 2.0]])
        poles = np.array([0.999 * np.exp(0.2j), 0.99 * np.exp(2.5j)])
        n = np.arange(9000)
        expected = np.real(amps @ (poles[:, None] ** n[None, :]))
        got = A.modal_synthesis(amps, poles, len(n), block=4096, chunk=1)
        np.testing.assert_allclose(got, expected, atol=1e-12)


@unittest.skipUnless(os.environ.get("ZM_GENERATED_DIR"), "set ZM_GENERATED_DIR")
class ListenerGeometry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.T = tables.load(os.environ["ZM_GENERATED_DIR"])

    def test_default_position(self):
        w, idx = self.T.barycentric(5.0, 11.0)
        np.testing.assert_array_equal(idx, [4, 5, 8])
        np.testing.assert_allclose(w, [0.0844, 0.2071, 0.7086], atol=1e-4)
        self.assertAlmostEqual(self.T.distance(5.0, 11.0), 4.420435, places=5)
        self.assertAlmostEqual(self.T.source_azimuth(5.0, 11.0), np.degrees(np.arcsin(-0.07653627)), places=4)

    def test_points_outside_the_covered_area_move_onto_its_edge(self):
        x, y = self.T.clamp_to_area(5.0, 0.0)
        w, idx = self.T.barycentric(x, y)
        self.assertTrue(self.T.inside(x, y))
        self.assertGreaterEqual(w.min(), -1e-9)
        self.assertTrue({10, 11}.issubset(set(idx)))   # the edge from position 11 to 10


if __name__ == "__main__":
    unittest.main()
