"""What a room acoustician listens for first in a rendered hall, measured
through the host stand-in: the same equalisation of the direct sound and the
reverberant field, a late field that never re-phases, and the bass ratio.
Shared by the CTest checks (tests/test_engine.py) and the report.

Every function takes a render.Host and works at 44.1 kHz unless told."""

import numpy as np

import analysis as A
import render as R

FS = 44100

# The late field: from 100 ms after the arrival (past the early sound) for
# 1.5 s, some 20 dB of decay in every band at damping 1.
LATE_START, LATE_STOP = 0.1, 1.6

# Third-octave bands where the late field must not re-phase, and octave bands
# where the direct sound and the field must share one equalisation.
LATE_FIELD_CENTRES = A.third_octave_centres(250, 4000)
EQUALISATION_CENTRES = (250.0, 500.0, 1000.0, 2000.0, 4000.0)

# Head angles of the all-round average of the direct sound: every 30 degrees.
ALL_ROUND_ANGLES = np.arange(-180.0, 180.0, 30.0)


def late_field_responses(host, positions, seconds=LATE_STOP + 0.3):
    """Both ears' reverberant responses (from the arrival) at each (x, y),
    facing the source, damping 1: a flat list, two ears per position."""
    ms = [R.Measurement(x, y) for x, y in positions]
    outs = host.render_many([m.reverb_job(seconds) for m in ms])
    return [ear for m, out in zip(ms, outs) for ear in m.reverb_ir(out)]


def late_field_excess(responses, centres=LATE_FIELD_CENTRES):
    """Per band: (excess and RMS excess of the averaged envelope
    autocorrelation over the Gaussian tails', lags in s, the responses' mean
    autocorrelation, one Gaussian set's)."""
    return [A.late_envelope_correlation(responses, FS, fc, LATE_START, LATE_STOP) for fc in centres]


def energy_spectrum(x, n):
    """|X(f)|^2 on n // 2 + 1 bins: the energy spectral density up to a
    constant, whatever the length of x (zero-padded to n)."""
    return np.abs(np.fft.rfft(x, n)) ** 2


def direct_all_round(host, x, y, angles=ALL_ROUND_ANGLES, n=8192):
    """The direct sound's energy spectrum averaged over head angles (point to
    source on, so the angle is the source's direction relative to the nose)
    and both ears: what the direct path gives a diffuse set of directions.
    Returns (frequencies, spectrum, list of (left, right) responses)."""
    ms = [R.Measurement(x, y, headangle=a, pointtosource=True) for a in angles]
    outs = host.render_many([job for m in ms for job in m.direct_jobs()])
    pairs = [m.direct_only(outs[2 * i], outs[2 * i + 1])[:2] for i, m in enumerate(ms)]
    spectrum = np.mean([energy_spectrum(ear, n) for pair in pairs for ear in pair], axis=0)
    return np.fft.rfftfreq(n, 1.0 / FS), spectrum, pairs


def field_spectrum(responses, n=1 << 18):
    """The reverberant field's energy spectrum, averaged over responses."""
    spectrum = np.mean([energy_spectrum(r, n) for r in responses], axis=0)
    return np.fft.rfftfreq(n, 1.0 / FS), spectrum


def equalisation_db(direct, field, centres=EQUALISATION_CENTRES):
    """Direct-to-field level per octave band (dB): the all-round mean energy
    density of the direct sound over the field's, each as (freqs, spectrum)."""
    d = A.octave_band_powers(direct[0], direct[1], centres)
    f = A.octave_band_powers(field[0], field[1], centres)
    return 10.0 * np.log10(d / f)


def spread_db(levels):
    return float(np.max(levels) - np.min(levels))


def octave_t30(responses):
    """T30 per octave band, mean over the responses (e.g. both ears)."""
    return np.mean([A.band_decay_times(r, FS)[0] for r in responses], axis=0)
