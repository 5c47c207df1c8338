"""The analysis functions on synthetic responses whose answers are known:
decaying noise and modes with chosen decay rates, clicks at chosen
fractional delays, ears with chosen time and level differences, signals of
chosen correlation and a two-point 'head' whose diffuse-field coherence is
the Bessel function J0."""

import os
import sys
import unittest

import numpy as np
from scipy import special

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import analysis as A  # noqa: E402

LN1000 = 6.907755278982137  # 60 dB in nepers: T60 = LN1000 / amplitude decay rate


def decaying_noise(fs, t60, seconds, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * fs)) / fs
    return rng.standard_normal(len(t)) * np.exp(-LN1000 * t / t60)


def modal_response(fs, freqs, rates, seconds, seed):
    """Sum of decaying sinusoids with random phases and unit amplitudes."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * fs)) / fs
    out = np.zeros(len(t))
    for f, r, ph in zip(freqs, rates, rng.uniform(0, 2 * np.pi, len(freqs))):
        out += np.cos(2 * np.pi * f * t + ph) * np.exp(-r * t)
    return out


def delayed(template, delay, length):
    """template delayed by a fractional number of samples (band-limited shift)."""
    n = 1 << int(np.ceil(np.log2(length + len(template))))
    spectrum = np.fft.rfft(template, n) * np.exp(-2j * np.pi * np.fft.rfftfreq(n) * delay)
    return np.fft.irfft(spectrum, n)[:length]


def hrir_like(seed, taps=296):
    """A short response with a sharp peak and a decaying tail, like a measured
    head-related impulse response."""
    rng = np.random.default_rng(seed)
    h = rng.standard_normal(taps) * np.exp(-np.arange(taps) / 12.0)
    h[0] += 4.0
    return h


class DecayTimes(unittest.TestCase):
    def test_t30_and_edt_of_exponentially_decaying_noise(self):
        for fs, t60, seed in ((44100, 0.9, 1), (48000, 2.0, 2), (44100, 3.4, 3)):
            with self.subTest(fs=fs, t60=t60):
                edc = A.schroeder_db(decaying_noise(fs, t60, 1.3 * t60, seed))
                self.assertAlmostEqual(A.t30(edc, fs) / t60, 1.0, delta=0.02)
                self.assertAlmostEqual(A.edt(edc, fs) / t60, 1.0, delta=0.05)

    def test_every_octave_band_of_white_decaying_noise_has_its_decay(self):
        # One noise response fluctuates by several per cent in the narrow low
        # bands; the mean of a few shows the estimator has no bias.
        fs, t60 = 44100, 1.5
        runs = [A.band_decay_times(decaying_noise(fs, t60, 2.0, seed), fs) for seed in (4, 5, 6, 7)]
        np.testing.assert_allclose(np.mean([r[0] for r in runs], axis=0), t60, rtol=0.03)
        np.testing.assert_allclose(np.mean([r[1] for r in runs], axis=0), t60, rtol=0.06)

    def test_curve_that_never_falls_far_enough_gives_nan(self):
        self.assertTrue(np.isnan(A.t30(np.linspace(0.0, -30.0, 44100), 44100)))
        self.assertFalse(np.isnan(A.edt(np.linspace(0.0, -30.0, 44100), 44100)))

    def test_single_mode_prediction_is_its_own_decay(self):
        for rate in (2.0169, 7.843):
            t30s, edts = A.predicted_band_decay([1000.0], [rate], [1.0], 44100, centres=[1000.0])
            self.assertAlmostEqual(t30s[0], LN1000 / rate, delta=1e-3 * LN1000 / rate)
            self.assertAlmostEqual(edts[0], LN1000 / rate, delta=1e-3 * LN1000 / rate)


class ModalBandDecay(unittest.TestCase):
    """Bands of many modes: the measured band decay follows the incoherent
    modal prediction, including bands that mix fast and slow modes, where the
    decay is not the mean of the mode decays."""

    @classmethod
    def setUpClass(cls):
        rng = np.random.default_rng(7)
        cls.fs = 44100
        freqs, rates = [], []
        # Per octave: a population of slow modes (rate r) and, in the 1 kHz
        # octave, also fast ones (rate 3r) that dominate the early decay.
        for fc, rate in ((250.0, 2.5), (1000.0, 3.0), (4000.0, 6.0)):
            lo, hi = A.band_edges(fc)
            f = rng.uniform(lo * 1.05, hi * 0.95, 120)
            r = np.full(len(f), rate) * rng.uniform(0.95, 1.05, len(f))
            if fc == 1000.0:
                r[::2] *= 3.0
            freqs += list(f)
            rates += list(r)
        cls.freqs, cls.rates = np.array(freqs), np.array(rates)
        cls.ir = modal_response(cls.fs, cls.freqs, cls.rates, 3.5, 8)
        cls.centres = (250.0, 1000.0, 4000.0)

    def test_measured_band_decay_follows_the_modal_prediction(self):
        measured, _ = A.band_decay_times(self.ir, self.fs, self.centres)
        # Unit-amplitude sinusoids have a mean square of 1/2.
        predicted, _ = A.predicted_band_decay(
            self.freqs, self.rates, np.full(len(self.freqs), 0.5), self.fs, self.centres)
        # A finite set of modes beats, so one response scatters by a few per
        # cent around the incoherent prediction.
        np.testing.assert_allclose(measured, predicted, rtol=0.05)

    def test_single_population_bands_decay_at_their_rate(self):
        measured, _ = A.band_decay_times(self.ir, self.fs, (250.0, 4000.0))
        np.testing.assert_allclose(measured, [LN1000 / 2.5, LN1000 / 6.0], rtol=0.05)

    def test_mixed_band_is_not_the_mean_of_its_modes(self):
        predicted, _ = A.predicted_band_decay(
            self.freqs, self.rates, np.ones(len(self.freqs)), self.fs, (1000.0,))
        band = (self.freqs > 700) & (self.freqs < 1400)
        mean_rate_t60 = LN1000 / self.rates[band].mean()
        self.assertGreater(predicted[0], 1.3 * mean_rate_t60)


class Timing(unittest.TestCase):
    def test_fractional_lag_recovers_the_delay(self):
        for delay, seed in ((437.3, 1), (1200.75, 2), (2251.5, 3), (326.0, 4)):
            with self.subTest(delay=delay):
                t = hrir_like(seed)
                x = 0.3 * delayed(t, delay, 4000)
                self.assertAlmostEqual(A.fractional_lag(x, t), delay, delta=0.05)

    def test_interaural_time_difference_sign_and_size(self):
        fs = 44100
        t = hrir_like(11)
        for itd in (30.0, 15.0, -7.5, 0.0, -33.0):
            with self.subTest(itd=itd):
                left = delayed(t, 500.0 + itd / 2, 1200)
                right = delayed(t, 500.0 - itd / 2, 1200)
                self.assertAlmostEqual(A.interaural_time_difference(left, right, fs), itd, delta=0.05)
                # Swapped ears give the opposite sign.
                self.assertAlmostEqual(A.interaural_time_difference(right, left, fs), -itd, delta=0.05)

    def test_interaural_time_difference_stays_within_the_search_range(self):
        fs = 44100
        t = hrir_like(12)
        left = delayed(t, 500.0, 1200)
        right = delayed(t, 500.0 - 100.0, 1200)  # 100 samples: beyond 1 ms
        self.assertLessEqual(abs(A.interaural_time_difference(left, right, fs)), 44.1 + 1e-9)

    def test_cubic_delay_reads_between_samples(self):
        rng = np.random.default_rng(13)
        x = rng.standard_normal(200)
        np.testing.assert_array_equal(A.cubic_delay(x, 0.0), x)
        np.testing.assert_array_equal(A.cubic_delay(x, 2.0)[2:], x[:-2])
        np.testing.assert_array_equal(A.cubic_delay(x, -1.0)[:-1], x[1:])
        # A slow sinusoid is delayed as by an ideal fractional delay.
        n = np.arange(400)
        for d in (0.3, -0.42):
            got = A.cubic_delay(np.sin(0.05 * n), d)
            np.testing.assert_allclose(got[5:-5], np.sin(0.05 * (n - d))[5:-5], atol=1e-4)

    def test_onset_is_the_first_sample_within_20_db_of_the_peak(self):
        x = np.zeros(100)
        x[[10, 30, 31]] = [0.05, 0.2, 1.0]
        self.assertEqual(A.onset_index(x), 30)


class Levels(unittest.TestCase):
    def test_interaural_level_difference(self):
        t = hrir_like(21)
        for gain, ild in ((2.0, 6.0206), (0.5, -6.0206), (1.0, 0.0)):
            with self.subTest(gain=gain):
                self.assertAlmostEqual(A.interaural_level_difference(t, gain * t), ild, delta=1e-3)

    def test_clarity_of_direct_sound_plus_exponential_tail(self):
        fs, t60, split = 44100, 2.0, 0.08
        rng = np.random.default_rng(5)
        n = int(3.0 * fs)
        t = np.arange(n) / fs
        tail = rng.standard_normal(n) * np.exp(-LN1000 * t / t60)
        tail *= np.sqrt(0.5 / A.energy(tail))  # reverberant energy 0.5
        t0 = 1000
        ir = np.zeros(n + t0)
        ir[t0:] = tail
        ir[t0] += 1.0  # direct energy 1
        early = A.energy(ir[t0:t0 + int(split * fs)])
        late = A.energy(ir[t0 + int(split * fs):])
        self.assertAlmostEqual(A.clarity_db(ir, fs, t0), 10 * np.log10(early / late), places=9)
        # Against the analytic split of an exponential energy decay.
        tail_late = 0.5 * np.exp(-2 * LN1000 * split / t60)
        analytic = 10 * np.log10((1.0 + 0.5 - tail_late) / tail_late)
        self.assertAlmostEqual(A.clarity_db(ir, fs, t0), analytic, delta=0.3)
        self.assertAlmostEqual(A.ratio_db(ir[t0 + 1:], ir[t0:t0 + 1]), 10 * np.log10(0.5), delta=0.1)


class RoomAcousticMeasures(unittest.TestCase):
    def test_definition_and_centre_time_of_an_exponential_decay(self):
        # Energy decaying as exp(-2 c t): D50 = 1 - exp(-2 c 0.05), Ts = 1 / (2 c).
        fs, t60 = 44100, 1.2
        c = LN1000 / t60
        runs = [decaying_noise(fs, t60, 2.0, seed) for seed in (41, 42, 43)]
        self.assertAlmostEqual(np.mean([A.definition(x, fs) for x in runs]), 1 - np.exp(-2 * c * 0.05), delta=0.02)
        self.assertAlmostEqual(np.mean([A.centre_time(x, fs) for x in runs]) * 2 * c, 1.0, delta=0.03)

    def test_band_measures_of_one_response(self):
        fs = 44100
        x = decaying_noise(fs, 2.0, 2.5, 44)
        m = A.band_measures(x, fs, centres=(500.0, 2000.0))
        np.testing.assert_allclose(m["t30"], 2.0, rtol=0.06)
        np.testing.assert_allclose(m["ts"], 2.0 / (2 * LN1000), rtol=0.1)
        self.assertTrue(np.all(m["c80"] < 0))   # a 2 s decay keeps most energy late

    def test_bass_ratio(self):
        self.assertAlmostEqual(A.bass_ratio([3.0, 2.6, 2.5, 2.3, 2.0, 1.8, 1.2]), 5.6 / 4.8)


def modal_late_fields(fs, freqs, responses, seconds, seed, t60=2.5):
    """Responses of one set of modes with random complex amplitudes per
    response, like the positions and ears of one hall."""
    rng = np.random.default_rng(seed)
    rates = np.full(len(freqs), LN1000 / t60)
    out = []
    for _ in range(responses):
        amps = rng.standard_normal(len(freqs)) + 1j * rng.standard_normal(len(freqs))
        out.append(A.modal_synthesis(amps[None, :] / np.sqrt(len(freqs)),
                                     np.exp((-rates + 2j * np.pi * freqs) / fs), int(seconds * fs))[0])
    return out


class LateField(unittest.TestCase):
    """The late field against Gaussian tails: a field whose modes sit near a
    regular grid re-phases; one with irregular spacings or a noise tail does
    not."""
    fs = 44100
    centre = 1000.0

    def excess(self, responses):
        return A.late_envelope_correlation(responses, self.fs, self.centre, 0.1, 1.6)[0]

    def band_modes(self, rng, spacings):
        lo, hi = A.band_edges(self.centre, 3)
        f = lo - 20.0 + np.cumsum(spacings)
        return f[f < hi + 20.0]

    def test_modes_on_a_jittered_grid_re_phase(self):
        # 2.5 Hz apart, each moved by up to 0.35 of that: a recurrence every 0.4 s.
        for seed in (1, 2):
            rng = np.random.default_rng(seed)
            grid = self.band_modes(rng, np.full(200, 2.5))
            f = grid + 0.7 * (rng.uniform(size=len(grid)) - 0.5) * 2.5
            with self.subTest(seed=seed):
                self.assertGreater(self.excess(modal_late_fields(self.fs, f, 12, 1.8, seed + 10)), 2.0)

    def test_modes_at_irregular_spacings_and_noise_do_not(self):
        for seed in (1, 2):
            rng = np.random.default_rng(seed)
            f = self.band_modes(rng, 2.5 * np.sqrt(-4.0 / np.pi * np.log(rng.uniform(size=200))))
            noise = [decaying_noise(self.fs, 2.5, 1.8, 100 * seed + i) for i in range(12)]
            with self.subTest(seed=seed):
                self.assertLess(self.excess(modal_late_fields(self.fs, f, 12, 1.8, seed + 10)), 1.5)
                self.assertLess(self.excess(noise), 1.5)

    def test_a_ringing_mode_is_a_spectral_line(self):
        fs = self.fs
        x = decaying_noise(fs, 2.0, 1.5, 55)
        # A noise tail's spectrum has chance peaks too (hence the report's
        # Gaussian reference), but few, and none far above the threshold.
        chance = A.spectral_lines(x, fs)
        self.assertLessEqual(len(chance), 2)
        self.assertTrue(all(level < 0.0 for _, level in chance))
        t = np.arange(len(x)) / fs
        lines = A.spectral_lines(x + 0.2 * np.sin(2 * np.pi * 523.0 * t) * np.exp(-t), fs)
        found = [(f, level) for f, level in lines if abs(f - 523.0) < 1.0]
        self.assertEqual(len(found), 1)
        self.assertGreater(found[0][1], 3.0)

    def test_echo_density_of_noise_and_of_sparse_echoes(self):
        fs = self.fs
        _, noise = A.echo_density(decaying_noise(fs, 2.0, 0.5, 56), fs)
        self.assertAlmostEqual(float(np.median(noise)), 1.0, delta=0.1)
        sparse = np.zeros(fs // 2)
        sparse[::441] = 1.0   # an echo every 10 ms
        _, profile = A.echo_density(sparse, fs)
        self.assertLess(float(np.max(profile)), 0.3)


class Coherence(unittest.TestCase):
    fs = 44100

    def test_band_coherence_of_signals_with_known_correlation(self):
        rng = np.random.default_rng(31)
        n = 3 * self.fs
        a, b = rng.standard_normal(n), rng.standard_normal(n)
        for rho in (1.0, 0.6, 0.0, -1.0):
            mixed = rho * a + np.sqrt(1 - rho ** 2) * b
            for fc in (250.0, 1000.0, 4000.0):
                with self.subTest(rho=rho, fc=fc):
                    self.assertAlmostEqual(A.band_coherence(a, mixed, self.fs, fc), rho, delta=0.06)

    def test_diffuse_field_coherence_of_two_points_is_bessel_j0(self):
        # Two omnidirectional points 0.18 m apart in a horizontal diffuse
        # field: coherence J0(2 pi f d / c).  The ears are pure delays of
        # +-(d / 2c) sin(azimuth), clockwise azimuths, 90 = right.
        d = 0.18
        az = np.arange(0.0, 360.0, 2.0)
        weights = np.full(len(az), 1.0 / len(az))
        half = d / 2 / A.SPEED_OF_SOUND * self.fs * np.sin(np.radians(az))
        impulses = np.zeros((len(az), 64))
        impulses[:, 0] = 1.0
        centres = A.third_octave_centres(100, 8000)
        got = A.diffuse_field_coherence(impulses, impulses, half, -half, weights, self.fs, centres)
        nfft = 8192
        f = np.fft.rfftfreq(nfft, 1.0 / self.fs)
        j0 = special.j0(2 * np.pi * f * d / A.SPEED_OF_SOUND)
        for fc, g in zip(centres, got):
            b = A.band_power_response(A.band_filter(self.fs, fc, 3), f, self.fs)
            with self.subTest(fc=fc):
                self.assertAlmostEqual(g, np.sum(b * j0) / np.sum(b), delta=0.01)
        self.assertGreater(got[0], 0.95)                   # equal at low frequencies
        self.assertLess(got[np.argmin(np.abs(centres - 1250.0))], -0.3)  # J0's first trough


if __name__ == "__main__":
    unittest.main()
