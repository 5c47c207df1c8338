"""The engine's constant tables, read from the generated C++ sources, and the
quantities the engine derives from them that the acoustic predictions need:
position weights, each mode's ringing amplitude at an ear, the head-related
values of the modes and of the direct path.

These follow what the engine computes (in double precision); they are the
'expected' side of every comparison in the report and the tests."""

import re

import numpy as np

_ARRAY = re.compile(
    r"static\s+const\s+(double|float|int)\s+(\w+)\s*((?:\[\s*\d+\s*\])+)\s*=\s*\{(.*?)\}\s*;",
    re.S)
_NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?")
_COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)

# Source position in the engine's frame (the parameters' own coordinates).
SOURCE_X = 4.6616764
SOURCE_Y = 15.407469

# Scale of the bank's output after the position filter.
OUTPUT_SCALE = 200000.0

# Boundary of the area the reference positions cover, counter-clockwise.
BOUNDARY = (9, 8, 7, 12, 11, 10, 13)


def parse_arrays(text):
    """Every 'static const' numeric array of a generated source, by name, shaped."""
    text = _COMMENT.sub("", text)
    out = {}
    for kind, name, dims, body in _ARRAY.findall(text):
        shape = tuple(int(d) for d in re.findall(r"\d+", dims))
        values = np.array([float(v) for v in _NUMBER.findall(body)])
        if values.size != int(np.prod(shape)):
            raise ValueError("%s: %d values for shape %s" % (name, values.size, shape))
        out[name] = values.reshape(shape).astype(int if kind == "int" else float)
    return out


def load(generated_dir):
    tables = {}
    for name in ("hv_modal_tables.inc", "hv_hrtf_tables.inc"):
        with open("%s/%s" % (generated_dir, name)) as f:
            tables.update(parse_arrays(f.read()))
    return Tables(tables)


def wrap_degrees(x):
    """Angle in [0, 360)."""
    return np.mod(x, 360.0)


def bank_coefficients(freqs, rates, fs):
    """The bank's recursion coefficients c0..c4 of modes with frequencies freqs
    and amplitude decay rates rates, designed as the engine does, in double
    precision and stored in single precision:

        u[n] = c0 u[n-1] + c1 u[n-2] + c2 s[n] + c4 d[n]
        w[n] = c0 w[n-1] + c1 w[n-2] - c3 s[n]

    with s[n] = x[n] + x[n-1] and d[n] = x[n] - x[n-1]."""
    T = 1.0 / fs
    c = np.asarray(rates, dtype=float)
    omega = 2.0 * np.pi * np.asarray(freqs, dtype=float)
    wd = np.sqrt(np.maximum(omega ** 2 - c ** 2, 0.0))
    E = np.exp(-c * T)
    C = np.cos(wd * T)
    D0 = 1.0 + 2.0 * E * C + E * E
    K = (E * E + (1.0 - 2.0 * E * C)) * (4.0 / T ** 2) / D0
    G = (1.0 - E) * (4.0 / T) / D0
    Aq = 0.25 * T * T * K + 1.0
    D = G * T + Aq
    c0 = (K * (-0.5 * T * T) + 2.0) / D
    c1 = -(Aq - G * T) / D
    # The bank keeps its coefficients in single precision: its poles are
    # those of the rounded values.
    return tuple(np.float32(v).astype(float) for v in
                 (c0, c1, c * T * T / D, wd * T * T / D, 2.0 * T / D))


def resonator_ringing(freqs, rates, a, b, fs):
    """Complex amplitude Y and pole z of the ringing a*u + b*w of each of the
    bank's two-state resonators after a unit input impulse, so that the output
    is Re(Y z^n).  z is the recursion's own pole (a root of z^2 = c0 z + c1,
    within 2e-7 of exp(-c T + i omega_d T)); the first two samples of the
    recursion fix Y."""
    c0, c1, c2, c3, c4 = bank_coefficients(freqs, rates, fs)
    z = 0.5 * (c0 + np.sqrt((c0 * c0 + 4.0 * c1).astype(complex)))
    z = np.where(z.imag < 0, np.conj(z), z)
    # Input 1 then 0: s = 1 in both samples, d = 1 then -1.
    u0, w0 = c2 + c4, -c3
    u1, w1 = c0 * u0 + c2 - c4, c0 * w0 - c3
    y0 = a * u0 + b * w0
    y1 = a * u1 + b * w1
    return y0 + 1j * (y0 * z.real - y1) / z.imag, z


class Tables:
    """Named tables plus the derived data the predictions use."""

    def __init__(self, arrays):
        self.a = arrays
        self.freqs = arrays["hv_fCommon"]
        self.rates = arrays["hv_cCommon"]
        self.az = arrays["kAz"]
        self.del_l = arrays["kDelL"]
        self.del_r = arrays["kDelR"]
        self.hrir_l = arrays["kAlL"]
        self.hrir_r = arrays["kAlR"]
        self.positions = self._reference_positions()
        self._mode_hrtf = None

    # --- geometry -------------------------------------------------------

    def _reference_positions(self):
        """The 13 reference positions (numbered from 1) from the mesh tables."""
        pos = np.zeros((14, 2))
        tri = self.a["hv_TRI"]
        for t in range(len(tri)):
            for vertex, (xs, ys) in zip(tri[t], (("hv_triAx", "hv_triAy"),
                                                ("hv_triBx", "hv_triBy"),
                                                ("hv_triCx", "hv_triCy"))):
                pos[vertex] = (self.a[xs][t], self.a[ys][t])
        return pos

    @staticmethod
    def distance(x, y):
        return float(np.hypot(SOURCE_X - x, SOURCE_Y - y))

    @staticmethod
    def source_azimuth(x, y):
        """Azimuth of the source seen from (x, y), positive toward larger x."""
        return float(np.degrees(np.arcsin((SOURCE_X - x) / np.hypot(SOURCE_X - x, SOURCE_Y - y))))

    def inside(self, x, y):
        poly = self.positions[list(BOUNDARY)]
        count = 0
        for i in range(len(poly)):
            (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                count += 1
        return count % 2 == 1

    def barycentric(self, x, y):
        """Weights and position numbers of the triangle that holds (x, y)."""
        a = self.a
        best, chosen = -1e18, None
        for t in range(len(a["hv_TRI"])):
            ax, ay = a["hv_triAx"][t], a["hv_triAy"][t]
            bx, by = a["hv_triBx"][t], a["hv_triBy"][t]
            cx, cy = a["hv_triCx"][t], a["hv_triCy"][t]
            inv = a["hv_triInvDet"][t]
            l1 = inv * ((bx - x) * (cy - y) - (cx - x) * (by - y))
            l2 = inv * ((cx - x) * (ay - y) - (ax - x) * (cy - y))
            l3 = 1.0 - l1 - l2
            m = min(l1, l2, l3)
            if m > best:
                best, chosen = m, (np.array([l1, l2, l3]), a["hv_TRI"][t])
        return chosen

    def clamp_to_area(self, x, y):
        """A point outside the covered area moves to the nearest point of its
        boundary, nudged a hair toward the positions' mean, as the engine does
        for the weights."""
        if self.inside(x, y):
            return x, y
        p = np.array([x, y])
        poly = self.positions[list(BOUNDARY)]
        best, nearest = 1e10, None
        for i in range(len(poly)):
            a, b = poly[i - 1], poly[i]
            t = np.clip(np.dot(p - a, b - a) / np.dot(b - a, b - a), 0.0, 1.0)
            q = a + t * (b - a)
            if np.dot(p - q, p - q) < best:
                best, nearest = np.dot(p - q, p - q), q
        mean = self.positions[1:].mean(axis=0)
        return tuple(nearest + 1e-6 * (mean - nearest))

    def position_components(self, x, y):
        """The modes' two output components (a, b) at (x, y), and the position
        filter's taps; the components use the normalised weights."""
        x, y = self.clamp_to_area(x, y)
        w, idx = self.barycentric(x, y)
        n = w / np.sqrt(np.sum(w * w))
        rows = idx - 1
        a = n @ self.a["hv_aPosL"][rows]
        b = n @ self.a["hv_bPosL"][rows]
        taps = w @ self.a["hv_H"][rows]
        return a, b, taps

    # --- modal field ----------------------------------------------------

    def resonator_ringing(self, a, b, damping, fs):
        """Complex amplitude Y and pole z of each mode's ringing (see
        resonator_ringing at module level)."""
        return resonator_ringing(self.freqs, self.rates * damping, a, b, fs)

    def azimuth_weights(self):
        az = self.az
        w = np.empty(128)
        w[0] = 1.0 / 72.0
        w[1:127] = (az[2:] - az[:-2]) / 720.0
        w[127] = (az[0] + 360.0 - az[126]) / 720.0
        return w

    def mode_azimuths(self):
        x = np.arange(len(self.freqs)) * 0.6180339887498949 + 0.5
        return (x - np.floor(x)) * 360.0

    def mode_hrtf(self):
        """Per ear, the complex head-related value of every measured azimuth at
        every mode frequency ([azimuth][mode]), with the tables' time-zero
        reference (tap 129) at time zero; and each mode's diffuse-field gain."""
        if self._mode_hrtf is None:
            values = []
            for rows in (self.hrir_l, self.hrir_r):
                buf = np.zeros((128, 4096))
                buf[:, np.arange(296) - 129] = rows  # negative indices wrap
                spectra = np.fft.fft(buf, axis=1)
                x = np.minimum(self.freqs * 4096.0 / 44100.0, 2048.0)
                k = np.minimum(x.astype(int), 2047)
                f = x - k
                values.append(spectra[:, k] * (1.0 - f) + spectra[:, k + 1] * f)
            power = (self.azimuth_weights()[:, None] * 0.5 *
                     (np.abs(values[0]) ** 2 + np.abs(values[1]) ** 2)).sum(axis=0)
            logf = np.log2(np.maximum(self.freqs, 0.001))
            cum = np.concatenate(([0.0], np.cumsum(power)))
            lo = np.searchsorted(logf, logf - 1.0 / 6.0, side="left")
            hi = np.searchsorted(logf, logf + 1.0 / 6.0, side="right")
            gain = 1.0 / np.sqrt(np.maximum((cum[hi] - cum[lo]) / (hi - lo), 1e-20))
            self._mode_hrtf = (values[0], values[1], gain)
        return self._mode_hrtf

    def _bracket(self, angles):
        """Lower and upper measured azimuth index and the blend t for angles."""
        angles = wrap_degrees(np.asarray(angles, dtype=float))
        lo = np.searchsorted(self.az, angles, side="right") - 1
        hi = np.where(lo == 127, 0, lo + 1)
        az_hi = np.where(lo == 127, 360.0, self.az[np.minimum(lo + 1, 127)])
        t = (angles - self.az[lo]) / (az_hi - self.az[lo])
        return lo, hi, t

    def mode_ear_values(self, rendering_angle):
        """Complex G of every mode for the left and the right ear: magnitude and
        phase interpolated between the two nearest measured azimuths (phase
        along the shorter arc), times the diffuse-field gain, delayed by the
        ear's interpolated interaural delay."""
        hl, hr, gain = self.mode_hrtf()
        lo, hi, t = self._bracket(self.mode_azimuths() - rendering_angle)
        m = np.arange(len(self.freqs))
        out = []
        for h, delays in ((hl, self.del_l), (hr, self.del_r)):
            vlo, vhi = h[lo, m], h[hi, m]
            mag = np.abs(vlo) * (1.0 - t) + np.abs(vhi) * t
            dp = np.angle(vhi) - np.angle(vlo)
            dp -= 2 * np.pi * np.floor(dp / (2 * np.pi) + 0.5)
            phase = np.angle(vlo) + t * dp
            tau = delays[lo] * (1.0 - t) + delays[hi] * t
            out.append(mag * gain * np.exp(1j * (phase - 2 * np.pi * self.freqs * tau / 44100.0)))
        return out

    def mode_outputs(self, x, y, damping, fs, rendering_angle=0.0):
        """Complex amplitude of every mode in the left and the right ear's
        modal sum for a unit impulse, the modes' poles and the position
        filter's taps: ear e's modal sum is Re(sum_k C_e[k] z[k]^n), which the
        position filter and the bank's output scale turn into its response."""
        a, b, taps = self.position_components(x, y)
        ring, z = self.resonator_ringing(a, b, damping, fs)
        gl, gr = self.mode_ear_values(rendering_angle)
        return gl * ring, gr * ring, z, taps * OUTPUT_SCALE

    def reverberant_response(self, x, y, damping, fs, length, delay=0.0, rendering_angle=0.0):
        """The two ears' reverberant response to a unit impulse that the tables
        imply: the modes (frequency, decay rate, complex amplitude at the ear)
        summed sample by sample, through the position filter, and read through
        the cubic interpolation of the delay lines when the arrival falls
        `delay` samples after the first sample."""
        import analysis
        cl, cr, z, taps = self.mode_outputs(x, y, damping, fs, rendering_angle)
        ears = analysis.modal_synthesis([cl, cr], z, length)
        ears = [np.convolve(e, taps)[:length] for e in ears]
        if delay:
            ears = [analysis.cubic_delay(e, delay) for e in ears]
        return ears[0], ears[1]

    def mode_energies(self, x, y, damping, fs, rendering_angle=0.0):
        """Initial mean-square level of every mode at the left and the right
        ear for a unit impulse (half the squared magnitude of its complex
        amplitude after the position filter), and each mode's amplitude decay
        rate (1/s)."""
        cl, cr, z, taps = self.mode_outputs(x, y, damping, fs, rendering_angle)
        position_filter = np.abs((z[:, None] ** -np.arange(len(taps))[None, :]) @ taps)
        return (0.5 * np.abs(cl * position_filter) ** 2, 0.5 * np.abs(cr * position_filter) ** 2,
                self.rates * damping)

    # --- direct path ----------------------------------------------------

    def ear_delays(self, angle):
        """Interpolated left and right ear delays (samples at 44.1 kHz)."""
        lo, hi, t = self._bracket(angle)
        return (self.del_l[hi] * t + self.del_l[lo] * (1 - t),
                self.del_r[hi] * t + self.del_r[lo] * (1 - t))

    def direct_pair(self, angle, nfft=512):
        """The two ears' direct-path responses (44.1 kHz) for a head-relative
        angle, as the direct filter's design forms them: the two bracketing
        measured responses blended in the frequency domain, magnitude and
        phase (along the shorter arc) apart, each ear then delayed by its
        interpolated interaural delay."""
        lo, hi, t = self._bracket(angle)
        bins = np.arange(nfft // 2 + 1)
        pair = []
        for rows, delays in ((self.hrir_l, self.del_l), (self.hrir_r, self.del_r)):
            x_lo, x_hi = np.fft.rfft(rows[lo], nfft), np.fft.rfft(rows[hi], nfft)
            mag = np.abs(x_lo) * (1 - t) + np.abs(x_hi) * t
            dp = np.angle(x_hi) - np.angle(x_lo)
            dp -= 2 * np.pi * np.floor(dp / (2 * np.pi) + 0.5)
            delay = delays[hi] * t + delays[lo] * (1 - t)
            phase = np.angle(x_lo) + t * dp - 2 * np.pi * bins * delay / nfft
            pair.append(np.fft.irfft(mag * np.exp(1j * phase), nfft))
        return pair

    def direct_templates(self, row, fs):
        """The measured azimuth's left and right responses at the rate fs, and
        where their time-zero reference lies (tap 129 at 44.1 kHz)."""
        left, right = self.hrir_l[row], self.hrir_r[row]
        if fs == 44100:
            return left, right, 129.0
        from scipy import signal
        from fractions import Fraction
        q = Fraction(int(fs), 44100)
        return (signal.resample_poly(left, q.numerator, q.denominator),
                signal.resample_poly(right, q.numerator, q.denominator), 129.0 * fs / 44100.0)

    def measured_row(self, angle):
        """Index of the measured azimuth equal to angle (wrapped), or None."""
        idx = np.nonzero(np.isclose(self.az, wrap_degrees(angle), atol=1e-4))[0]
        return int(idx[0]) if len(idx) else None