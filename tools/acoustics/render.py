"""Impulse responses of the processor, rendered through the host stand-in.

Every render starts from a freshly prepared processor, so the settings have
to settle before the measured impulse: after preparation the listener stands
at (5.0, 11.0) and glides to the requested position at 0.00012 m per sample
on each axis, the output weights follow with a 7 Hz smoothing, the direct
level starts at 1.0 and the head angle at 0 and ramp to their values.  The
impulse therefore comes after a silent pre-roll that covers all of this.

Two further facts shape the renders:
- The head-related filters of the direct path and the modal bake follow the
  head angle only while the engine is active (not while it idles on
  silence).  Direct-sound renders therefore first play a wake-up impulse,
  let the filters settle on the angle, and measure a second impulse.
- The reverberant field does not depend on the direct level, and the engine
  is deterministic, so rendering the same input with "dry" at 1 and at 0 and
  subtracting isolates the direct sound exactly.
"""

import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.io import wavfile

from analysis import SPEED_OF_SOUND
from tables import Tables

GLIDE_PER_SAMPLE = 0.00012
START_X, START_Y = 5.0, 11.0
LIMITER_LOOKAHEAD = 20  # samples: the output is the engine's, 20 samples later
DIRECT_WAKE_GAP = 0.35  # s between the wake-up impulse and the measured one

# Impulse heights: loud enough for a wide decay range, low enough that the
# output stays well under the limiter's threshold (0.8), so the limiter's gain
# stays at 1 and the renders are linear.
REVERB_IMPULSE = 10.0
DIRECT_IMPULSE = 0.5

# The engine falls idle (and stops its output) once its output has stayed
# near -100 dBFS.  For decay measurements a constant input of 2e-5 keeps it
# running (the idle detection follows the larger of input and output), so the
# decay is measured over its full range.  A constant input below the wake-up
# threshold does nothing before the impulse; from the impulse on, its step
# excites the same modes about 75 dB below the impulse, which changes no decay.
KEEP_ALIVE = 2e-5


# Ranges of the "xpos", "ypos", "damping" and "headangle" parameters.
RANGES = {"x": (0.8, 9.3), "y": (0.0, 12.0), "damping": (0.3, 2.0), "headangle": (-180.0, 180.0)}


def snapped(value, kind=None):
    """The value a parameter takes: inside its range, on its 0.01 grid."""
    if kind is not None:
        value = min(max(float(value), RANGES[kind][0]), RANGES[kind][1])
    return round(float(value) * 100.0) / 100.0


def preroll_seconds(x, y, fs):
    """Silence before the measured impulse: the glide from the start position,
    then half a second for the weights' smoothing and the 0.3 s level ramp."""
    glide = max(abs(x - START_X), abs(y - START_Y)) / GLIDE_PER_SAMPLE / fs
    return glide + 0.5


class Host:
    """Runs zm_host renders, several at a time."""

    def __init__(self, host_path, workers=4):
        self.host_path = host_path
        self.workers = workers

    def render(self, signal, fs, settings, tail=0.0):
        """Renders a mono float signal with the given parameter settings and
        returns the (left, right) ear signals as float64 arrays."""
        with tempfile.TemporaryDirectory(prefix="zm_acoustics_") as tmp:
            src = os.path.join(tmp, "in.wav")
            dst = os.path.join(tmp, "out.wav")
            wavfile.write(src, fs, np.asarray(signal, dtype=np.float32))
            cmd = [self.host_path, "render", src, dst, "--tail", "%g" % tail]
            for key, value in settings.items():
                cmd += ["--set", "%s=%s" % (key, value)]
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            rate, data = wavfile.read(dst)
        if rate != fs or data.ndim != 2 or data.shape[1] != 2:
            raise RuntimeError("unexpected render: %d Hz, shape %s" % (rate, data.shape))
        data = data.astype(np.float64)
        return data[:, 0], data[:, 1]

    def readouts(self, settings):
        """The window's read-outs for the given parameter settings, as it
        shows them: {"T60": "2.65 s", "PRE-DELAY": "13 ms", ...}."""
        cmd = [self.host_path, "readouts"]
        for key, value in settings.items():
            cmd += ["--set", "%s=%s" % (key, value)]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)

    def render_many(self, jobs, then=None):
        """jobs: list of (signal, fs, settings); returns the renders in the same
        order, or then(i, render) of job i when given (so that large renders can
        be reduced as they come in)."""
        def run(i):
            out = self.render(*jobs[i])
            return then(i, out) if then else out
        with ThreadPoolExecutor(self.workers) as pool:
            return list(pool.map(run, range(len(jobs))))


def impulse_train(indices, length, height, floor=0.0):
    x = np.full(length, floor)
    x[list(indices)] = height
    return x


class Measurement:
    """One listening situation: position, head, damping, rate."""

    def __init__(self, x, y, damping=1.0, fs=44100, headangle=0.0, pointtosource=True):
        self.x, self.y = snapped(x, "x"), snapped(y, "y")
        self.damping = snapped(damping, "damping")
        self.fs = fs
        self.headangle = snapped(headangle, "headangle")
        self.pointtosource = pointtosource
        self.preroll = preroll_seconds(self.x, self.y, fs)
        self.impulse_index = int(round(self.preroll * fs))

    def settings(self, dry):
        return {"xpos": "%.2f" % self.x, "ypos": "%.2f" % self.y,
                "damping": "%.2f" % self.damping, "dry": "%.2f" % dry,
                "headangle": "%.2f" % self.headangle,
                "pointtosource": "1" if self.pointtosource else "0"}

    # Reverberant field: one impulse after the pre-roll, direct sound off.
    def reverb_job(self, seconds):
        x = impulse_train([self.impulse_index], self.impulse_index + int(seconds * self.fs),
                          REVERB_IMPULSE, KEEP_ALIVE)
        return x, self.fs, self.settings(0.0)

    # Direct sound: a wake-up impulse once everything has settled, then the
    # measured one; once with the direct sound and once without.  (The direct
    # filter is designed anew only for a change of 1 degree or more, so waking
    # the engine while the head angle still ramps could leave it up to a
    # degree short of the final angle.)
    def direct_jobs(self):
        measured = self.direct_impulse_index()
        x = impulse_train([self.impulse_index, measured], measured + int(0.12 * self.fs),
                          DIRECT_IMPULSE)
        return [(x, self.fs, self.settings(1.0)), (x, self.fs, self.settings(0.0))]

    def direct_only(self, with_direct, without_direct, before=400, after=800):
        """The measured impulse's direct sound (both ears) from the two direct
        renders, in a window that starts `before` samples ahead of the nominal
        arrival; returns (left, right, index of the window's first sample
        relative to the impulse)."""
        impulse = self.direct_impulse_index()
        start = impulse + int(self.nominal_delay()) - before
        sl = slice(start, start + before + after)
        left = (with_direct[0][sl] - without_direct[0][sl]) / DIRECT_IMPULSE
        right = (with_direct[1][sl] - without_direct[1][sl]) / DIRECT_IMPULSE
        return left, right, start - impulse

    def direct_impulse_index(self):
        return self.impulse_index + int(round(DIRECT_WAKE_GAP * self.fs))

    def reverb_ir(self, rendered):
        """The reverberant responses of both ears from the measured impulse's
        arrival on (to the nearest sample: see arrival_fraction)."""
        start = self.impulse_index + int(round(self.nominal_delay()))
        return rendered[0][start:] / REVERB_IMPULSE, rendered[1][start:] / REVERB_IMPULSE

    def arrival_fraction(self):
        """How far the true arrival lies after the first sample of reverb_ir."""
        return self.nominal_delay() - round(self.nominal_delay())

    def nominal_delay(self):
        """Distance delay in samples plus the limiter's look-ahead: where the
        time-zero reference of the direct sound lands (between the ears)."""
        return self.fs * Tables.distance(self.x, self.y) / SPEED_OF_SOUND + LIMITER_LOOKAHEAD
