"""Room-acoustic measures of binaural impulse responses.

Plain functions on numpy arrays, independent of the engine: decay times from
Schroeder's backward integral, energy ratios, arrival times and interaural
differences by band-limited cross-correlation, and the interaural coherence
of band-filtered signals.  Every function is proven on synthetic responses
with known answers in tools/acoustics/tests/test_analysis.py before it is
trusted on the engine's renders.
"""

import numpy as np
from scipy import fft, signal

OCTAVE_CENTRES = (125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0)

SPEED_OF_SOUND = 343.0


def third_octave_centres(lo=100.0, hi=10000.0):
    """Base-ten third-octave centre frequencies (IEC 61260) between lo and hi."""
    n = np.arange(-30, 31)
    centres = 1000.0 * 10.0 ** (n / 10.0)
    return centres[(centres >= lo * 0.99) & (centres <= hi * 1.01)]


def band_edges(centre, fraction=1):
    """Lower and upper edge of a 1/fraction-octave band."""
    k = 2.0 ** (1.0 / (2.0 * fraction))
    return centre / k, centre * k


def band_filter(fs, centre, fraction=1, order=4):
    """Butterworth band-pass for a 1/fraction-octave band, as second-order sections."""
    lo, hi = band_edges(centre, fraction)
    hi = min(hi, 0.45 * fs)
    return signal.butter(order, [lo, hi], btype="bandpass", fs=fs, output="sos")


def band_power_response(sos, freqs, fs):
    """|H(f)|^2 of a band filter at the given frequencies (used to weight modes)."""
    _, h = signal.sosfreqz(sos, worN=np.asarray(freqs, dtype=float), fs=fs)
    return np.abs(h) ** 2


def filter_band(x, sos):
    """Band-filters x in reversed time.

    Filtering the reversed response puts the filter's own ringing before the
    onset instead of into the decay, so narrow low bands do not lengthen short
    decays (the usual practice for decay-time measurement)."""
    return signal.sosfilt(sos, np.asarray(x, dtype=float)[::-1])[::-1]


def schroeder_db(x):
    """Energy decay curve in dB re its start: the backward integral of x^2."""
    e = np.cumsum(np.asarray(x, dtype=float)[::-1] ** 2)[::-1]
    e = e / e[0]
    return 10.0 * np.log10(np.maximum(e, 1e-300))


def decay_time_from_edc(edc_db, fs, upper_db, lower_db):
    """Reverberation time (60 dB) from a least-squares line through the EDC
    between upper_db and lower_db (e.g. -5 and -35 for T30, 0 and -10 for EDT).
    Returns nan when the curve does not reach lower_db."""
    edc_db = np.asarray(edc_db)
    below_upper = np.nonzero(edc_db <= upper_db)[0]
    below_lower = np.nonzero(edc_db <= lower_db)[0]
    if len(below_lower) == 0 or len(below_upper) == 0:
        return float("nan")
    i0, i1 = below_upper[0], below_lower[0]
    if i1 - i0 < 2:
        return float("nan")
    t = np.arange(i0, i1 + 1) / fs
    slope, _ = np.polyfit(t, edc_db[i0:i1 + 1], 1)
    return -60.0 / slope if slope < 0 else float("nan")


def t30(edc_db, fs):
    return decay_time_from_edc(edc_db, fs, -5.0, -35.0)


def edt(edc_db, fs):
    return decay_time_from_edc(edc_db, fs, 0.0, -10.0)


def band_decay_times(ir, fs, centres=OCTAVE_CENTRES, fraction=1):
    """T30 and EDT per band of a response that starts at its arrival.
    Returns two arrays aligned with centres."""
    t30s, edts = [], []
    for fc in centres:
        edc = schroeder_db(filter_band(ir, band_filter(fs, fc, fraction)))
        t30s.append(t30(edc, fs))
        edts.append(edt(edc, fs))
    return np.array(t30s), np.array(edts)


def modal_edc_db(rates, energies, step, duration):
    """Energy decay curve of a sum of incoherent decaying modes, sampled every
    step seconds.

    Mode k has amplitude decay rate rates[k] (1/s) and initial mean-square
    energies[k]; its energy decays as energies[k] * exp(-2 rates[k] t), whose
    backward integral is energies[k] / (2 rates[k]) * exp(-2 rates[k] t).
    Cross terms between distinct modes average out over a band and are left
    out: this is the decay a band of many modes is expected to show."""
    rates = np.asarray(rates, dtype=float)
    weights = np.asarray(energies, dtype=float) / (2.0 * rates)
    t = np.arange(int(duration / step)) * step
    edc = np.exp(-2.0 * np.outer(t, rates)) @ weights
    edc /= edc[0]
    return 10.0 * np.log10(np.maximum(edc, 1e-300))


def predicted_band_decay(freqs, rates, energies, fs, centres=OCTAVE_CENTRES,
                         fraction=1, step=1e-3):
    """T30 and EDT per band predicted from modal frequencies, decay rates and
    energies, each mode weighted by the band filter's power at its frequency
    (the same filter the measurement uses)."""
    freqs = np.asarray(freqs, dtype=float)
    rates = np.asarray(rates, dtype=float)
    energies = np.asarray(energies, dtype=float)
    # Long enough for the slowest mode to fall 60 dB, with a margin.
    duration = 1.5 * 6.9078 / rates.min()
    t30s, edts = [], []
    for fc in centres:
        w = band_power_response(band_filter(fs, fc, fraction), freqs, fs) * energies
        keep = w > w.max() * 1e-6
        edc = modal_edc_db(rates[keep], w[keep], step, duration)
        t30s.append(t30(edc, 1.0 / step))
        edts.append(edt(edc, 1.0 / step))
    return np.array(t30s), np.array(edts)


def onset_index(x, threshold_db=-20.0):
    """First sample whose magnitude reaches threshold_db re the peak."""
    a = np.abs(np.asarray(x))
    return int(np.nonzero(a >= a.max() * 10.0 ** (threshold_db / 20.0))[0][0])


def energy(x):
    return float(np.sum(np.asarray(x, dtype=float) ** 2))


def clarity_db(ir, fs, t0, split_ms=80.0):
    """C80-style clarity: early (t0 .. t0 + split) over late energy, in dB."""
    split = t0 + int(round(split_ms * 1e-3 * fs))
    return 10.0 * np.log10(energy(ir[t0:split]) / energy(ir[split:]))


def ratio_db(numerator, denominator):
    return 10.0 * np.log10(energy(numerator) / energy(denominator))


def fractional_lag(x, template, max_lag=None, upsample=64):
    """Lag L in samples (fractional) that best aligns template to x, so that
    x[n] ~ g * template[n - L]: the peak of the band-limited cross-correlation,
    interpolated by zero-padding its spectrum and refined by a parabola.
    With max_lag, only lags within +-max_lag are considered; without it, lags
    wrap within the transform length, so keep |L| below (len(x) + len(template)) / 2."""
    x = np.asarray(x, dtype=float)
    template = np.asarray(template, dtype=float)
    n = 1 << int(np.ceil(np.log2(len(x) + len(template))))
    cross = np.fft.rfft(x, n) * np.conj(np.fft.rfft(template, n))
    cc = np.fft.irfft(cross, n * upsample)
    lags = np.arange(len(cc)) / upsample
    lags[lags > n / 2] -= n
    if max_lag is not None:
        cc = np.where(np.abs(lags) <= max_lag, cc, -np.inf)
    k = int(np.argmax(cc))
    y0, y1, y2 = cc[k - 1], cc[k], cc[(k + 1) % len(cc)]
    frac = 0.0
    if np.isfinite(y0) and np.isfinite(y2) and (y0 - 2.0 * y1 + y2) != 0.0:
        frac = 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2)
    return float(lags[k] + frac / upsample)


def interaural_time_difference(left, right, fs, max_lag_ms=1.0):
    """Interaural time difference in samples, positive when the right ear leads
    (the left ear hears the right ear's signal later): the peak of the
    interaural cross-correlation within +-max_lag_ms."""
    return fractional_lag(left, right, max_lag=max_lag_ms * 1e-3 * fs)


def interaural_level_difference(left, right):
    """Interaural level difference in dB: positive when the right ear is louder."""
    return ratio_db(right, left)


def band_coherence(left, right, fs, centre, fraction=3):
    """Normalised zero-lag correlation of the two ears in one band: 1 for equal
    signals, 0 for independent ones, negative for opposed ones."""
    sos = band_filter(fs, centre, fraction)
    l = signal.sosfilt(sos, left)
    r = signal.sosfilt(sos, right)
    return float(np.sum(l * r) / np.sqrt(np.sum(l * l) * np.sum(r * r)))


def diffuse_field_coherence(hrir_left, hrir_right, delay_left, delay_right,
                            weights, fs, centres, fraction=3, nfft=8192):
    """Interaural coherence per band of a horizontal diffuse field rendered
    with a set of head-related responses.

    hrir_left/right: [azimuth][tap] responses sharing one time reference;
    delay_left/right: each ear's own delay per azimuth in samples (applied
    as a linear phase); weights: the share of the circle of each azimuth.
    A diffuse field of uncorrelated plane waves gives the ears the cross
    spectrum sum_a w_a H_L(f, a) conj(H_R(f, a)); its real part, weighted by
    the band filter's power and normalised by the two ears' power, is the
    coherence that band_coherence measures on such a field."""
    hl = np.fft.rfft(np.asarray(hrir_left, dtype=float), nfft, axis=1)
    hr = np.fft.rfft(np.asarray(hrir_right, dtype=float), nfft, axis=1)
    f = np.fft.rfftfreq(nfft, 1.0 / fs)
    phase = -2j * np.pi * f[None, :] / fs
    hl = hl * np.exp(phase * np.asarray(delay_left, dtype=float)[:, None])
    hr = hr * np.exp(phase * np.asarray(delay_right, dtype=float)[:, None])
    w = np.asarray(weights, dtype=float)[:, None]
    cross = np.sum(w * hl * np.conj(hr), axis=0)
    pl = np.sum(w * np.abs(hl) ** 2, axis=0)
    pr = np.sum(w * np.abs(hr) ** 2, axis=0)
    out = []
    for fc in centres:
        b = band_power_response(band_filter(fs, fc, fraction), f, fs)
        out.append(float(np.sum(b * cross.real) / np.sqrt(np.sum(b * pl) * np.sum(b * pr))))
    return np.array(out)


def cubic_delay(x, delay):
    """x read at a fractional delay through a four-point Catmull-Rom
    interpolation, as a delay line with cubic interpolation reads it:
    y[k] = x at position k - delay (zero outside x)."""
    x = np.asarray(x, dtype=float)
    whole = int(np.floor(-delay))
    f = -delay - whole
    padded = np.concatenate((np.zeros(abs(whole) + 2), x, np.zeros(abs(whole) + 3)))
    k = np.arange(len(x)) + abs(whole) + 2 + whole
    ym1, y0, y1, y2 = padded[k - 1], padded[k], padded[k + 1], padded[k + 2]
    c1 = 0.5 * y1 - 0.5 * ym1
    c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2
    c3 = -0.5 * ym1 + 1.5 * y0 - 1.5 * y1 + 0.5 * y2
    return ((c3 * f + c2) * f + c1) * f + y0


def residual_db(measured, expected):
    """Energy of the difference relative to the measured energy, in dB."""
    return 10.0 * np.log10(energy(np.asarray(measured) - np.asarray(expected)) / energy(measured))


def modal_synthesis(amplitudes, poles, length, block=4096, chunk=1024):
    """Response Re(sum_k amplitudes[e][k] poles[k]^n), n = 0 .. length-1, of a
    set of decaying modes, for each row e of amplitudes (e.g. the two ears).

    Blocks of samples are products of the modes' state at the block's start
    with a table of pole powers, so the work is matrix products."""
    amplitudes = np.atleast_2d(np.asarray(amplitudes, dtype=complex))
    poles = np.asarray(poles, dtype=complex)
    out = np.zeros((amplitudes.shape[0], length))
    log_poles = np.log(poles)
    for m0 in range(0, len(poles), chunk):
        sl = slice(m0, m0 + chunk)
        powers = np.exp(np.outer(log_poles[sl], np.arange(block)))
        for n0 in range(0, length, block):
            n = min(block, length - n0)
            state = amplitudes[:, sl] * np.exp(log_poles[sl] * n0)
            out[:, n0:n0 + n] += np.real(state @ powers[:, :n])
    return out


# --------------------------------------------------------------------------
# ISO 3382-1 measures on one band of a response that starts at its arrival

def definition(ir, fs, t0=0, split_ms=50.0):
    """D50: energy in the first split_ms from t0 over the whole energy (0..1)."""
    split = t0 + int(round(split_ms * 1e-3 * fs))
    return energy(ir[t0:split]) / energy(ir[t0:])


def centre_time(ir, fs, t0=0):
    """Ts: the energy's centre of gravity after t0, in seconds."""
    e = np.asarray(ir[t0:], dtype=float) ** 2
    return float(np.sum(np.arange(len(e)) * e) / np.sum(e) / fs)


def band_measures(ir, fs, t0=0, centres=OCTAVE_CENTRES, fraction=1):
    """EDT, T30 (s), C80 (dB), D50 (0..1) and centre time (s) per band of a
    whole response (direct sound included) whose direct sound arrives at t0."""
    out = {key: [] for key in ("edt", "t30", "c80", "d50", "ts")}
    for fc in centres:
        x = filter_band(ir, band_filter(fs, fc, fraction))
        edc = schroeder_db(x[t0:])
        out["edt"].append(edt(edc, fs))
        out["t30"].append(t30(edc, fs))
        out["c80"].append(clarity_db(x, fs, t0))
        out["d50"].append(definition(x, fs, t0))
        out["ts"].append(centre_time(x, fs, t0))
    return {key: np.array(v) for key, v in out.items()}


def bass_ratio(t30_by_octave, centres=OCTAVE_CENTRES):
    """Beranek's bass ratio (T125 + T250) / (T500 + T1k)."""
    t = dict(zip(centres, t30_by_octave))
    return (t[125.0] + t[250.0]) / (t[500.0] + t[1000.0])


def octave_band_powers(freqs, power, centres=OCTAVE_CENTRES):
    """Mean of a power spectrum over each octave band (band edges at the
    centres times 2^(-1/2) and 2^(1/2))."""
    freqs = np.asarray(freqs)
    out = []
    for fc in centres:
        lo, hi = band_edges(fc)
        out.append(float(np.mean(np.asarray(power)[(freqs >= lo) & (freqs < hi)])))
    return np.array(out)


# --------------------------------------------------------------------------
# The late field against a Gaussian reverberant tail

# The envelope is kept at a reduced rate: block means of this many samples
# (5.5 kHz at 44.1 kHz, well above the widest third-octave band's envelope).
ENVELOPE_DECIMATION = 8


def band_envelope(x, fs, centre, fraction=3):
    """Energy envelope |analytic signal|^2 of one band of x, as block means of
    ENVELOPE_DECIMATION samples (at fs / ENVELOPE_DECIMATION)."""
    band = filter_band(x, band_filter(fs, centre, fraction))
    # A transform length with small factors only (the few padded samples
    # touch only the end, which the callers leave outside their windows).
    e = np.abs(signal.hilbert(band, fft.next_fast_len(len(band), True))[:len(band)]) ** 2
    n = len(e) // ENVELOPE_DECIMATION * ENVELOPE_DECIMATION
    return e[:n].reshape(-1, ENVELOPE_DECIMATION).mean(axis=1)


def decay_trend(envelope, rate, smoothing=0.05):
    """The slow decay of an energy envelope sampled at `rate`: a quadratic in
    dB fitted to the envelope smoothed over `smoothing` seconds (a band of
    modes with different decay rates does not decay along one straight line)."""
    n = max(1, int(smoothing * rate))
    cum = np.concatenate(([0.0], np.cumsum(envelope)))
    lo = np.clip(np.arange(len(envelope)) - n // 2, 0, len(envelope))
    hi = np.clip(lo + n, 0, len(envelope))
    smooth = (cum[hi] - cum[lo]) / np.maximum(hi - lo, 1)
    t = np.arange(len(envelope)) / rate
    keep = slice(n, len(envelope) - n)
    coeffs = np.polyfit(t[keep], 10.0 * np.log10(np.maximum(smooth[keep], 1e-300)), 2)
    return 10.0 ** (np.polyval(coeffs, t) / 10.0)


def envelope_autocorrelation(envelope, trend, max_lag):
    """Normalised autocorrelation of the envelope's fluctuation around its
    decay (envelope / trend - 1) for lags 0..max_lag samples (biased
    estimate, so distant lags are not inflated)."""
    g = envelope / trend
    g = g - np.mean(g)
    n = 1 << int(np.ceil(np.log2(2 * len(g))))
    spectrum = np.abs(np.fft.rfft(g, n)) ** 2
    r = np.fft.irfft(spectrum, n)[:max_lag + 1]
    return r / r[0]


def gaussian_tail(trend, rate, fs, centre, seed, fraction=3, margin=0.1):
    """A Gaussian reverberant tail at fs whose band energy follows `trend`
    (sampled at `rate`): band-limited white noise, the reference a diffuse
    field's late response is held against.  The tail runs `margin` seconds
    beyond both ends of the trend (held at its end values), so that its band
    envelope can be cut to the trend's span without the band filter's edges."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(len(trend) * fs / rate)) / fs
    envelope = np.interp(t, np.arange(len(trend)) / rate, trend)
    m = int(margin * fs)
    envelope = np.concatenate((np.full(m, envelope[0]), envelope, np.full(m, envelope[-1])))
    noise = filter_band(rng.standard_normal(len(envelope) + 2 * m), band_filter(fs, centre, fraction))[m:-m]
    return noise / np.sqrt(np.mean(noise ** 2)) * np.sqrt(envelope)


def autocorrelation_lags(rate, centre, fraction=3, longest=0.6):
    """Lags (in samples at `rate`) over which the envelope's autocorrelation
    is judged: from four times the band's own correlation time (about
    1 / bandwidth), at least 20 ms, to `longest` seconds."""
    lo, hi = band_edges(centre, fraction)
    return int(max(0.02, 4.0 / (hi - lo)) * rate), int(longest * rate)


def late_envelope_correlation(responses, fs, centre, start, stop, fraction=3, reference_sets=3):
    """The late field's envelope autocorrelation in one band, averaged over a
    set of responses (the positions and ears of one hall, which share its
    modes), against that of Gaussian tails of the same decays.

    Each response is band-filtered whole and its envelope taken from `start`
    to `stop` seconds; its fluctuation around the decay trend is
    autocorrelated, and the autocorrelations are averaged over the responses.
    A tail that re-phases (modes on a near-regular grid) keeps a peak at the
    recurrence lag in every response, which the average keeps while the
    chance fluctuations average out; for a Gaussian tail everything averages
    out.  Returns (excess, RMS excess, lags in s, mean autocorrelation of
    the responses, mean autocorrelation of the first set of Gaussian tails).
    The excess is the largest |mean autocorrelation| over the judged lags
    over the same for the Gaussian tails (mean over `reference_sets` sets,
    one tail per response in each): it shows a recurrence plainly (2.5 to 4
    for modes on a jittered grid), while a Gaussian field's own draw scatters
    from 0.9 to 1.5.  The RMS excess compares the RMS over the judged lags
    instead: steadier (a Gaussian field 1 +- 0.15), but a recurrence raises it
    less."""
    rate = fs / ENVELOPE_DECIMATION
    first, last = autocorrelation_lags(rate, centre, fraction)
    window = slice(int(start * rate), int(stop * rate))
    margin = int(0.1 * rate)
    measured, trends = [], []
    for ir in responses:
        envelope = band_envelope(ir[:int((stop + 0.2) * fs)], fs, centre, fraction)[window]
        trend = decay_trend(envelope, rate)
        measured.append(envelope_autocorrelation(envelope, trend, last))
        trends.append(trend)
    measured = np.mean(measured, axis=0)
    references = []
    for k in range(reference_sets):
        curves = []
        for i, trend in enumerate(trends):
            tail = gaussian_tail(trend, rate, fs, centre, 1 + k * len(trends) + i, fraction)
            envelope = band_envelope(tail, fs, centre, fraction)[margin:margin + len(trend)]
            curves.append(envelope_autocorrelation(envelope, decay_trend(envelope, rate), last))
        references.append(np.mean(curves, axis=0))
    judged = slice(first, last + 1)
    rms = lambda r: np.sqrt(np.mean(r[judged] ** 2))  # noqa: E731
    peak = lambda r: np.max(np.abs(r[judged]))  # noqa: E731
    excess = peak(measured) / np.mean([peak(r) for r in references])
    rms_excess = rms(measured) / np.mean([rms(r) for r in references])
    return float(excess), float(rms_excess), np.arange(last + 1) / rate, measured, references[0]


def erb_hz(f):
    """Equivalent rectangular bandwidth of the auditory filter at f (Glasberg
    and Moore)."""
    return 24.7 * (4.37e-3 * np.asarray(f, dtype=float) + 1.0)


# A tone is just heard in noise when its power reaches about this fraction of
# the noise power in its auditory band (the critical ratio, about -4 dB).
MASKED_THRESHOLD_DB = -4.0


def spectral_lines(x, fs, lo=100.0, hi=5000.0, threshold_db=MASKED_THRESHOLD_DB):
    """Spectral lines of x that stand out of their auditory band: peaks of the
    (Hann-windowed) power spectrum whose power (the peak's main lobe, +-2
    bins) reaches threshold_db relative to the rest of the power within one
    ERB around it.  Returns a list of (frequency, level over the rest in dB)."""
    x = np.asarray(x, dtype=float)
    p = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / fs)
    cum = np.concatenate(([0.0], np.cumsum(p)))
    peaks = np.nonzero((p[1:-1] > p[:-2]) & (p[1:-1] >= p[2:]))[0] + 1
    peaks = peaks[(f[peaks] >= lo) & (f[peaks] <= hi)]
    df = f[1]
    half = np.round(0.5 * erb_hz(f[peaks]) / df).astype(int)
    line = cum[peaks + 3] - cum[peaks - 2]
    band = cum[np.minimum(peaks + half + 1, len(p))] - cum[np.maximum(peaks - half, 0)]
    level = 10.0 * np.log10(line / np.maximum(band - line, 1e-300))
    keep = level >= threshold_db
    return list(zip(f[peaks][keep], level[keep]))


def echo_density(x, fs, window=0.02):
    """Normalised echo density (Abel and Huang): in a sliding window, the share
    of samples farther from the window's mean than its standard deviation,
    over the share a Gaussian has (0.3173).  Rises to about 1 as the response
    becomes a dense, noise-like tail.  Returns (times in s, profile), one value
    per millisecond."""
    x = np.asarray(x, dtype=float)
    n = int(window * fs)
    w = np.hanning(n)
    w /= w.sum()
    step = max(1, int(fs / 1000))
    times, out = [], []
    for start in range(0, len(x) - n, step):
        seg = x[start:start + n]
        sigma = np.sqrt(np.sum(w * seg ** 2))
        out.append(np.sum(w * (np.abs(seg) > sigma)) / 0.31731050786291415)
        times.append((start + n / 2) / fs)
    return np.array(times), np.array(out)


def gaussian_counterpart(ir, fs, start, stop, seed, centres=None):
    """A Gaussian tail with the band levels and decays of ir between `start`
    and `stop` seconds: per third-octave band, a Gaussian tail that follows
    the band's decay trend, summed over the bands (100 Hz to 6.3 kHz).  What
    a diffuse field of the same spectrum and decay would give, without lines."""
    centres = third_octave_centres(100, 6300) if centres is None else centres
    rate = fs / ENVELOPE_DECIMATION
    window = slice(int(start * rate), int(stop * rate))
    length = int((stop - start) * fs)
    out = np.zeros(length)
    for i, fc in enumerate(centres):
        envelope = band_envelope(ir[:int((stop + 0.2) * fs)], fs, fc)[window]
        tail = gaussian_tail(decay_trend(envelope, rate), rate, fs, fc, seed * 1000 + i)
        m = (len(tail) - length) // 2
        out += tail[m:m + length]
    return out
