"""Acoustic properties of the built processor, measured on impulse responses
rendered through the host stand-in (zm_host):

- the reverberant response is the modal field the tables describe: each
  mode's frequency, decay rate and complex amplitude at each ear, summed;
- the reverberation time of every octave band (125 Hz to 8 kHz) is the one
  the tables predict, within 5 %, at two positions and both ears;
- damping 0.5 and 2.0 scale it by 2 and 0.5, within 5 % (both ears' mean);
- the direct sound's time-zero reference reaches each ear within one sample
  of the distance delay plus the limiter's 20 samples plus that ear's delay;
- a source on the right reaches the right ear first and louder, with the
  head angle taken either relative to the source or absolutely;
- the hall is warm: bass ratio (T125 + T250) / (T500 + T1k) from 1.05 to
  1.25, the longest decay in the 125 or 250 Hz octave;
- the direct sound and the reverberant field share one equalisation: the
  direct sound's all-round average over the field, per octave band from
  250 Hz to 4 kHz, spreads by at most 6 dB;
- the late field does not re-phase: its envelope autocorrelation, averaged
  over the 13 reference positions and both ears, stays below 1.5 times that of
  Gaussian tails of the same decays in every third-octave band from 250 Hz to
  4 kHz;
- the bundled dry sample, rendered with the default settings, stays below
  full scale with room to spare, so the demo survives a fixed-point export;
- the window's read-outs tell what the responses show: the decay time is
  the measured mid-band T30 (500 Hz and 1 kHz octaves, both ears) within
  10 % at dampings 0.3, 1 and 2, and the pre-delay and the distance are the
  direct sound's measured arrival within 1 ms (the read-out shows whole
  milliseconds) and 0.3 m, at the reference positions and the corners.

Run by CTest with ZM_HOST (path of zm_host) and ZM_GENERATED_DIR (the build's
generated tables) in the environment."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import analysis as A  # noqa: E402
import fidelity as F  # noqa: E402
import render as R  # noqa: E402
import tables  # noqa: E402

HOST = os.environ.get("ZM_HOST", "")
GENERATED = os.environ.get("ZM_GENERATED_DIR", "")
FS = 44100

NEAR = (5.0, 11.0)   # the default listening position, 4.4 m from the source
FAR = (7.5, 3.0)     # toward the back of the hall, 12.6 m from the source


def setUpModule():
    if not (HOST and GENERATED):
        raise unittest.SkipTest("set ZM_HOST and ZM_GENERATED_DIR")
    # Named but missing is a broken build, not a reason to skip.
    if not (os.path.isfile(HOST) and os.path.isdir(GENERATED)):
        raise RuntimeError("no host stand-in at %s or no tables in %s" % (HOST, GENERATED))
    global HOST_RUNNER, TABLES
    HOST_RUNNER = R.Host(HOST)
    TABLES = tables.load(GENERATED)


class ReverberationTime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = [R.Measurement(*NEAR, damping=1.0), R.Measurement(*FAR, damping=1.0),
                     R.Measurement(*NEAR, damping=0.5), R.Measurement(*NEAR, damping=2.0)]
        # Long enough for the slowest mode (3.4 s at damping 1) to fall well
        # past the fitted range.
        jobs = [m.reverb_job(1.2 * 3.42 / m.damping) for m in cls.cases]

        def measure(i, out):
            m = cls.cases[i]
            ears = m.reverb_ir(out)
            expected = TABLES.reverberant_response(m.x, m.y, m.damping, FS, len(ears[0]),
                                                   delay=m.arrival_fraction())
            return dict(ears=ears, expected=expected,
                        t30=[A.band_decay_times(e, FS)[0] for e in ears],
                        predicted=[A.band_decay_times(e, FS)[0] for e in expected])

        cls.results = HOST_RUNNER.render_many(jobs, then=measure)

    def test_rendered_field_is_the_modal_field_of_the_tables(self):
        # Sample by sample, both ears: a wrong weight, head-related value,
        # position filter, delay or a swapped ear leaves a residual near 0 dB.
        for m, r in zip(self.cases, self.results):
            for ear in (0, 1):
                with self.subTest(position=(m.x, m.y), damping=m.damping, ear=ear):
                    self.assertLess(A.residual_db(r["ears"][ear], r["expected"][ear]), -30.0)

    def test_every_octave_band_decays_as_the_tables_predict(self):
        for m, r in zip(self.cases, self.results):
            for ear in (0, 1):
                with self.subTest(position=(m.x, m.y), damping=m.damping, ear=ear):
                    np.testing.assert_allclose(r["t30"][ear], r["predicted"][ear], rtol=0.05)

    def test_damping_scales_every_band(self):
        reference = self.results[0]
        for r, factor in ((self.results[2], 2.0), (self.results[3], 0.5)):
            measured = [r["t30"][ear] / reference["t30"][ear] for ear in (0, 1)]
            predicted = [r["predicted"][ear] / reference["predicted"][ear] for ear in (0, 1)]
            with self.subTest(scale=factor):
                # From 250 Hz up the bands hold a hundred modes and more, and
                # their decay (both ears' mean, which halves the spread of one
                # realisation's T30) scales with the damping as the rates do.
                np.testing.assert_allclose(np.mean(measured, axis=0)[1:], factor, rtol=0.05)
            for ear in (0, 1):
                with self.subTest(scale=factor, ear=ear):
                    # In each ear and band, including the 125 Hz octave whose
                    # few slowest modes beat in a way that does not scale with
                    # the damping, the tables' own ratio holds.
                    np.testing.assert_allclose(measured[ear], predicted[ear], rtol=0.05)


    def test_the_hall_is_warm(self):
        for m, r in zip(self.cases, self.results):
            if m.damping != 1.0:
                continue
            t30 = np.mean(r["t30"], axis=0)
            with self.subTest(position=(m.x, m.y)):
                self.assertGreaterEqual(A.bass_ratio(t30), 1.05)
                self.assertLessEqual(A.bass_ratio(t30), 1.25)
                self.assertIn(A.OCTAVE_CENTRES[int(np.argmax(t30))], (125.0, 250.0))


class Equalisation(unittest.TestCase):
    def test_direct_sound_and_field_share_one_equalisation(self):
        # A real hall's direct sound and field pass the same ears: their ratio
        # follows only the decay and the seat's colouring, a few dB.
        direct = F.direct_all_round(HOST_RUNNER, *NEAR)
        field = F.field_spectrum(F.late_field_responses(HOST_RUNNER, [NEAR]))
        levels = F.equalisation_db(direct[:2], field)
        self.assertLessEqual(F.spread_db(levels), 6.0, msg="direct - field per octave: %s dB" % np.round(levels, 1))


class LateField(unittest.TestCase):
    def test_late_field_does_not_re_phase(self):
        responses = F.late_field_responses(HOST_RUNNER, TABLES.positions[1:])
        for fc, (excess, *_others) in zip(F.LATE_FIELD_CENTRES, F.late_field_excess(responses)):
            with self.subTest(band=round(fc)):
                self.assertLess(excess, 1.5)


class DirectSound(unittest.TestCase):
    # position, point-to-source, head angle, the side of the source, rate
    CASES = ((NEAR, True, 90.0, "right", 44100),
             (FAR, True, -90.0, "left", 44100),
             (NEAR, True, 0.0, "ahead", 44100),
             (NEAR, False, -90.0, "right", 44100),   # head turned toward smaller x
             (FAR, False, 90.0, "left", 44100),
             (FAR, True, 90.0, "right", 48000))

    @classmethod
    def setUpClass(cls):
        cls.measurements = [R.Measurement(*pos, fs=fs, headangle=angle, pointtosource=pts)
                            for pos, pts, angle, _, fs in cls.CASES]
        jobs = [job for m in cls.measurements for job in m.direct_jobs()]
        outs = HOST_RUNNER.render_many(jobs)
        cls.direct = [m.direct_only(outs[2 * i], outs[2 * i + 1])
                      for i, m in enumerate(cls.measurements)]

    def test_time_zero_reference_arrives_after_distance_delay_and_ear_delay(self):
        for (pos, pts, angle, _, fs), m, (left, right, offset) in zip(self.CASES, self.measurements,
                                                                      self.direct):
            row = TABLES.measured_row(angle)
            if not pts or row is None:
                continue
            # Aligning the measured azimuth's own responses (resampled as the
            # engine does at 48 kHz) with each ear finds where their time-zero
            # reference (tap 129 at 44.1 kHz) landed.
            template_l, template_r, reference = TABLES.direct_templates(row, fs)
            got_l = A.fractional_lag(left, template_l) + reference + offset
            got_r = A.fractional_lag(right, template_r) + reference + offset
            ratio = fs / 44100.0
            with self.subTest(position=pos, angle=angle, fs=fs):
                self.assertAlmostEqual(got_l, m.nominal_delay() + TABLES.del_l[row] * ratio, delta=1.0)
                self.assertAlmostEqual(got_r, m.nominal_delay() + TABLES.del_r[row] * ratio, delta=1.0)

    def test_the_ear_on_the_side_of_the_source_leads_and_is_louder(self):
        for (pos, pts, angle, side, fs), (left, right, _) in zip(self.CASES, self.direct):
            itd = A.interaural_time_difference(left, right, fs)
            ild = A.interaural_level_difference(left, right)
            with self.subTest(position=pos, point_to_source=pts, angle=angle, fs=fs):
                if side == "right":
                    self.assertGreater(itd, 10.0)
                    self.assertGreater(ild, 3.0)
                elif side == "left":
                    self.assertLess(itd, -10.0)
                    self.assertLess(ild, -3.0)
                else:
                    self.assertLess(abs(itd), 1.0)
                    self.assertLess(abs(ild), 1.0)


class Readouts(unittest.TestCase):
    DECAY_POSITIONS = (1, 5, 10, 12)
    DAMPINGS = (0.3, 1.0, 2.0)
    CORNERS = ((0.8, 0.0), (9.3, 0.0), (0.8, 12.0), (9.3, 12.0))

    @staticmethod
    def shown(measurement, caption):
        """A read-out of the window for the measurement's settings, as a number."""
        return float(HOST_RUNNER.readouts(measurement.settings(1.0))[caption].split()[0])

    def test_decay_time_is_the_measured_mid_band_t30(self):
        cases = [R.Measurement(*TABLES.positions[p], damping=d)
                 for d in self.DAMPINGS for p in self.DECAY_POSITIONS]
        # Long enough for the mid band to fall well past -35 dB (about 2.7 s
        # for 60 dB at damping 1).
        jobs = [m.reverb_job(3.0 / m.damping) for m in cases]

        def measure(i, out):
            return np.mean([A.band_decay_times(ear, FS, centres=(500.0, 1000.0))[0]
                            for ear in cases[i].reverb_ir(out)])

        measured = HOST_RUNNER.render_many(jobs, then=measure)
        for m, t30 in zip(cases, measured):
            with self.subTest(position=(m.x, m.y), damping=m.damping):
                self.assertAlmostEqual(self.shown(m, "T60"), t30, delta=0.1 * t30)

    def test_pre_delay_and_distance_are_the_measured_arrival(self):
        positions = [tuple(p) for p in TABLES.positions[1:]] + list(self.CORNERS)
        cases = [R.Measurement(x, y, headangle=0.0, pointtosource=True) for x, y in positions]
        outs = HOST_RUNNER.render_many([job for m in cases for job in m.direct_jobs()])
        row = TABLES.measured_row(0.0)
        template_l, template_r, reference = TABLES.direct_templates(row, FS)
        for i, m in enumerate(cases):
            left, right, offset = m.direct_only(outs[2 * i], outs[2 * i + 1])
            # Each ear's time-zero reference, less that ear's own delay and
            # the limiter's look-ahead: the delay of the direct sound.
            arrivals = [A.fractional_lag(ear, template) + reference + offset - delay
                        for ear, template, delay in ((left, template_l, TABLES.del_l[row]),
                                                     (right, template_r, TABLES.del_r[row]))]
            seconds = (np.mean(arrivals) - R.LIMITER_LOOKAHEAD) / FS
            with self.subTest(position=(m.x, m.y)):
                self.assertAlmostEqual(self.shown(m, "PRE-DELAY"), 1000.0 * seconds, delta=1.0)
                self.assertAlmostEqual(self.shown(m, "DIST. TO SRC"), A.SPEED_OF_SOUND * seconds,
                                       delta=0.3)


class DrySample(unittest.TestCase):
    SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                          "samples", "dry_speech_hits.wav")

    def test_the_default_render_of_the_bundled_sample_stays_below_full_scale(self):
        from scipy.io import wavfile
        fs, data = wavfile.read(self.SAMPLE)
        signal = data.astype(np.float64) / 32768.0
        left, right = HOST_RUNNER.render(signal, fs, {}, tail=3.0)
        peak_db = 20.0 * np.log10(max(np.max(np.abs(left)), np.max(np.abs(right))))
        self.assertLess(peak_db, -1.0)
        self.assertGreater(peak_db, -12.0, "the demo should still be heard at a useful level")


if __name__ == "__main__":
    unittest.main()
