"""Acoustic validation report of the ZM Spatial Reverb processor.

Renders impulse responses through the host stand-in (zm_host), measures what a
listener would listen for (decay per octave band, direct-sound timing and
interaural differences, late-field coherence, reverberant-to-direct ratio and
clarity, a binaural render of the bundled dry sample) and compares every
figure with what the engine's own tables predict.  Writes a Markdown report
and PNG figures.

    /usr/bin/python3 tools/acoustics/report.py --host BUILD/tools/host/zm_host \\
        --generated BUILD/generated --out docs

(tools/acoustic_report.sh builds what is needed and runs this.)
"""

import argparse
import os
import sys

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from scipy import signal  # noqa: E402
from scipy.io import wavfile  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analysis as A  # noqa: E402
import fidelity_report  # noqa: E402
import render as R  # noqa: E402
import tables  # noqa: E402

FS = 44100
DAMPINGS = (1.0, 0.5, 2.0)
HEAD_ANGLES = np.arange(-180.0, 180.1, 15.0)
DEFAULT_POSITION = (5.0, 11.0)
DIRECT_INPUT_GAIN = 0.4 * 2.62273   # the engine's scaling of a mono input into the direct path
LATE_START = 0.1                     # s after the arrival where the late field is taken from
BAND_LABELS = ["125", "250", "500", "1k", "2k", "4k", "8k"]
TOLERANCE = 0.05
REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def direct_level(dist):
    """The direct sound's distance law at full "dry"."""
    return (dist - 3.4) * (-0.07874) * 0.7 + 1.0


class Report:
    def __init__(self, host, generated, out_dir, workers, baseline=None):
        self.host = R.Host(host, workers)
        self.host_path, self.generated, self.workers = host, generated, workers
        self.baseline = baseline
        self.T = tables.load(generated)
        self.out_dir = out_dir
        self.fig_dir = os.path.join(out_dir, "figures")
        os.makedirs(self.fig_dir, exist_ok=True)
        self.positions = [("R%d" % n, R.snapped(x, "x"), R.snapped(y, "y"))
                          for n, (x, y) in enumerate(self.T.positions[1:], start=1)]
        self.md = []

    # ------------------------------------------------------------------ util

    def figure(self, fig, name, caption):
        path = os.path.join(self.fig_dir, name)
        fig.savefig(path, dpi=110, bbox_inches="tight")
        plt.close(fig)
        self.md.append("![%s](figures/%s)\n" % (caption, name))

    def write(self, *lines):
        self.md.extend(lines)

    # ----------------------------------------------------------------- decay

    def measure_decay(self):
        cases = [(name, x, y, d, FS) for d in DAMPINGS for (name, x, y) in self.positions]
        cases += [("default",) + DEFAULT_POSITION + (1.0, FS)]
        cases += [(name, x, y, 1.0, 48000) for (name, x, y) in
                  (("default",) + DEFAULT_POSITION, self.positions[4], self.positions[10])]
        measurements = [R.Measurement(x, y, damping=d, fs=fs) for (_, x, y, d, fs) in cases]
        jobs = [m.reverb_job(1.2 * 3.42 / m.damping) for m in measurements]

        def reduce(i, out):
            # Runs in the render's worker as the render arrives, so that only
            # the figures (and the damping-1 responses) are kept.
            m = measurements[i]
            ears = m.reverb_ir(out)
            expected = self.T.reverberant_response(m.x, m.y, m.damping, m.fs, len(ears[0]),
                                                   delay=m.arrival_fraction())
            el, er, rates = self.T.mode_energies(m.x, m.y, m.damping, m.fs)
            result = {"t30": [], "edt": [], "pred_t30": [], "pred_edt": [], "rate_t30": [],
                      "residual": [A.residual_db(ears[e], expected[e]) for e in (0, 1)],
                      "peak": float(np.max(np.abs(out))),
                      "pred_reverb_energy": [A.energy(e) for e in expected]}
            for ear, exp, energies in zip(ears, expected, (el, er)):
                for key, ir in (("", ear), ("pred_", exp)):
                    t30, edt = A.band_decay_times(ir, m.fs)
                    result[key + "t30"].append(t30)
                    result[key + "edt"].append(edt)
                result["rate_t30"].append(
                    A.predicted_band_decay(self.T.freqs, rates, energies, m.fs)[0])
            if m.damping == 1.0 and m.fs == FS:
                result["ir"] = ears
                result["expected_ir"] = expected
            return result

        out = self.host.render_many(jobs, then=reduce)
        for (name, _, _, d, fs), m, res in zip(cases, measurements, out):
            res.update(name=name, x=m.x, y=m.y, damping=d, fs=fs, dist=self.T.distance(m.x, m.y))
        self.decay = [r for r in out if r["fs"] == FS]
        self.decay_48k = [r for r in out if r["fs"] != FS]

    def report_decay(self):
        d1 = [r for r in self.decay if r["damping"] == 1.0]
        self.write(
            "## 1. Decay: T30 and EDT per octave band",
            "",
            "**Prediction.** Every mode k of the engine rings as a decaying sinusoid: frequency",
            "`hv_fCommon[k]`, amplitude decay rate c_k = `hv_cCommon[k]` x damping (T60 = 6.9078 / c_k).",
            "Its complex amplitude at an ear follows from the tables as well: the ringing of the bank's",
            "two-state recursion (its coefficients designed as the engine designs them) for the mode's",
            "components (a, b) at the listener's position, interpolated between the three reference",
            "positions around it, times the mode's head-related value for that ear (the KEMAR response",
            "at the mode's azimuth relative to the head, diffuse-field equalised, with the ear's delay).",
            "The predicted response of each ear is the sum of the 5000 modes, synthesised sample by",
            "sample, through the position filter `hv_H` interpolated for the position, times the bank's",
            "output scale 200000, read at the arrival's fraction of a sample through the delay lines'",
            "cubic interpolation.  It goes through exactly the same analysis as the rendered response",
            "(octave bands by 4th-order Butterworth band-passes in reversed time, Schroeder backward",
            "integration, least-squares fits over -5..-35 dB for T30 and 0..-10 dB for EDT).",
            "",
            "A simpler expectation, from the decay rates alone, treats the modes of a band as",
            "incoherent: EDC(t) = sum_k B(f_k) E_k / (2 c_k) exp(-2 c_k t), with E_k each mode's",
            "initial energy and B the band filter's power.  It is drawn in the figures too.  In the",
            "dense upper bands it equals the synthesis within a fraction of a per cent; in the sparse",
            "125 Hz band (about 30 modes) the beats between neighbouring modes move the decay by a",
            "few per cent either way, position by position, as in a real room; the synthesis",
            "includes them, which is why it is the prediction the checks use.",
            "",
            "**Measurement.** One impulse (height %g) after a silent pre-roll that lets the listener glide"
            % R.REVERB_IMPULSE,
            "to the position and the weights settle; \"dry\" 0, point-to-source on, head angle 0;",
            "a constant input of 2e-5 keeps the idle gate from cutting the tail at -100 dBFS (it does",
            "not change any decay).  The analysis starts at the arrival (distance delay + 20 samples).",
            "Positions R1..R13 are the 13 reference positions, at the parameters' 0.01 m resolution",
            "and inside their ranges (R13 lies at x = 9.54, beyond the \"xpos\" range, and is measured",
            "at x = 9.30); \"default\" is the listener's start position (5.0, 11.0).",
            "")
        ratios = {d: [] for d in DAMPINGS}
        for r in self.decay:
            for ear in (0, 1):
                ratios[r["damping"]].append(r["t30"][ear] / r["pred_t30"][ear])
        worst = {d: float(np.nanmax(np.abs(np.array(ratios[d]) - 1))) for d in DAMPINGS}
        residual = max(max(r["residual"]) for r in self.decay + self.decay_48k)
        self.write("**Result.** The rendered responses are the tables' modal field: the difference between",
                   "rendered and synthesised response, sample by sample over the whole band, lies at",
                   "%.1f dB or below (relative to the response's energy) in every render." % residual,
                   "Largest deviation of T30 from the prediction, over all positions, both ears and all",
                   "seven bands: " + ", ".join("%.2f %% at damping %.1f" % (100 * worst[d], d)
                                               for d in DAMPINGS) + ".", "")

        self.write("T30 in seconds at damping 1.0, measured (mean of both ears) / predicted, the largest",
                   "deviation of either ear, and the rendered-minus-synthesised residual (dB):", "",
                   "| pos | x, y | " + " | ".join(BAND_LABELS) + " | worst | residual |",
                   "|---|---|" + "---|" * (len(BAND_LABELS) + 2))
        for r in d1:
            meas = np.mean(r["t30"], axis=0)
            pred = np.mean(r["pred_t30"], axis=0)
            dev = np.nanmax(np.abs(np.array(r["t30"]) / np.array(r["pred_t30"]) - 1))
            self.write("| %s | %.2f, %.2f | %s | %.1f %% | %.1f |" % (
                r["name"], r["x"], r["y"],
                " | ".join("%.2f / %.2f" % (a, b) for a, b in zip(meas, pred)), 100 * dev,
                max(r["residual"])))
        self.write("", "At 48 kHz (damping 1.0), T30 measured / predicted and the residual (dB):", "",
                   "| pos | " + " | ".join(BAND_LABELS) + " | residual |",
                   "|---|" + "---|" * (len(BAND_LABELS) + 1))
        for r in self.decay_48k:
            meas = np.mean(r["t30"], axis=0)
            pred = np.mean(r["pred_t30"], axis=0)
            self.write("| %s | %s | %.1f |" % (r["name"], " | ".join(
                "%.2f / %.2f" % (a, b) for a, b in zip(meas, pred)), max(r["residual"])))
        self.write("", "EDT in seconds at damping 1.0, measured (mean of both ears) / predicted:", "",
                   "| pos | " + " | ".join(BAND_LABELS) + " |", "|---|" + "---|" * len(BAND_LABELS))
        for r in d1:
            meas = np.mean(r["edt"], axis=0)
            pred = np.mean(r["pred_edt"], axis=0)
            self.write("| %s | %s |" % (r["name"], " | ".join("%.2f / %.2f" % (a, b)
                                                            for a, b in zip(meas, pred))))
        self.write("")

        fig, axes = plt.subplots(1, 2, figsize=(12, 4.2))
        x = np.arange(len(A.OCTAVE_CENTRES))
        colours = {1.0: "C0", 0.5: "C1", 2.0: "C2"}
        for d in DAMPINGS:
            rs = [r for r in self.decay if r["damping"] == d]
            for kind, ax in (("t30", axes[0]), ("edt", axes[1])):
                meas = np.array([r[kind] for r in rs]).reshape(-1, len(x))
                pred = np.array([r["pred_" + kind] for r in rs]).reshape(-1, len(x))
                ax.fill_between(x, pred.min(0), pred.max(0), color=colours[d], alpha=0.25)
                ax.plot(x, pred.mean(0), color=colours[d], label="predicted, damping %.1f" % d)
                for row in meas:
                    ax.plot(x, row, ".", color=colours[d], alpha=0.5, ms=4)
            rate = np.array([r["rate_t30"] for r in rs]).reshape(-1, len(x))
            axes[0].plot(x, rate.mean(0), ":", color="k", lw=0.8)
        axes[0].plot([], [], ":", color="k", lw=0.8, label="from the decay rates alone")
        for ax, title in zip(axes, ("T30", "EDT")):
            ax.set_xticks(x, BAND_LABELS)
            ax.set_xlabel("octave band (Hz)")
            ax.set_ylabel("%s (s)" % title)
            ax.set_title("%s: dots measured (14 positions x 2 ears); line and band: predicted mean"
                         " and range" % title, fontsize=8)
            ax.grid(alpha=0.3)
        axes[0].legend(fontsize=8)
        self.figure(fig, "decay-times.png", "T30 and EDT per octave band, measured and predicted")

        default = next(r for r in d1 if r["name"] == "default")
        fig, ax = plt.subplots(figsize=(9, 4.2))
        for i, fc in enumerate(A.OCTAVE_CENTRES):
            sos = A.band_filter(FS, fc)
            for ir, style in ((default["ir"][0], "-"), (default["expected_ir"][0], "--")):
                edc = A.schroeder_db(A.filter_band(ir, sos))
                t = np.arange(len(edc)) / FS
                ax.plot(t, edc, style, color="C%d" % i, lw=1.0,
                        label="%s Hz" % BAND_LABELS[i] if style == "-" else None)
        ax.plot([], [], "k-", label="rendered")
        ax.plot([], [], "k--", label="synthesised from the tables")
        ax.set_xlim(0, 4.0)
        ax.set_ylim(-70, 2)
        ax.set_xlabel("time after the arrival (s)")
        ax.set_ylabel("energy decay (dB)")
        ax.set_title("Octave-band energy decay curves, left ear, default position, damping 1.0"
                     " (the dashed synthesis lies under the rendered curves)", fontsize=8)
        ax.legend(fontsize=7, ncol=3)
        ax.grid(alpha=0.3)
        self.figure(fig, "decay-curves.png", "Octave-band energy decay curves")

        fig, ax = plt.subplots(figsize=(8, 3.8))
        for i, d in enumerate(DAMPINGS):
            for row in np.array(ratios[d]):
                ax.plot(x + (i - 1) * 0.12, row, ".", color=colours[d], alpha=0.6, ms=4)
            ax.plot([], [], ".", color=colours[d], label="damping %.1f" % d)
        ax.axhspan(1 - TOLERANCE, 1 + TOLERANCE, color="0.9", zorder=0, label="+-5 %")
        ax.axhline(1.0, color="k", lw=0.8)
        ax.set_xticks(x, BAND_LABELS)
        ax.set_xlabel("octave band (Hz)")
        ax.set_ylabel("T30 measured / predicted")
        ax.legend(fontsize=8, ncol=4)
        ax.grid(alpha=0.3)
        self.figure(fig, "decay-t30-ratio.png", "T30 measured over predicted")

        self.write("### Damping scales the decay", "",
                   "T30 at damping 0.5 and 2.0 over T30 at damping 1.0, per band, range over both ears",
                   "and the 13 positions, measured and predicted (synthesis).  The modal rates are",
                   "multiplied by the damping, so the ratios should be 2 and 0.5; where the ratio strays",
                   "from that (the 125 Hz band), the beats between the band's few modes, which do not",
                   "scale with the damping, move the prediction just as much.", "",
                   "| damping | expected | | " + " | ".join(BAND_LABELS) + " |",
                   "|---|---|---|" + "---|" * len(BAND_LABELS))
        by_pos = {(r["name"], r["damping"]): r for r in self.decay}
        fig, ax = plt.subplots(figsize=(8, 3.8))
        for i, d in enumerate((0.5, 2.0)):
            for key, label in (("t30", "measured"), ("pred_t30", "predicted")):
                scale = np.array([np.array(by_pos[(n, d)][key]) / np.array(by_pos[(n, 1.0)][key])
                                  for (n, _, _) in self.positions]).reshape(-1, len(x))
                self.write("| %.1f | %.1f | %s | %s |" % (d, 1 / d, label, " | ".join(
                    "%.3f..%.3f" % (lo, hi) for lo, hi in zip(scale.min(0), scale.max(0)))))
                if key == "t30":
                    for row in scale * d:
                        ax.plot(x + (i - 0.5) * 0.15, row, ".", color=colours[d], alpha=0.6, ms=4)
            ax.plot([], [], ".", color=colours[d], label="damping %.1f (ratio x %.1f)" % (d, d))
        ax.axhspan(1 - TOLERANCE, 1 + TOLERANCE, color="0.9", zorder=0, label="+-5 %")
        ax.set_xticks(x, BAND_LABELS)
        ax.set_xlabel("octave band (Hz)")
        ax.set_ylabel("T30(d) / T30(1) x d")
        ax.legend(fontsize=8)
        ax.grid(alpha=0.3)
        self.write("")
        self.figure(fig, "damping-scaling.png", "Damping scaling of T30")

    # ---------------------------------------------------------------- direct

    def measure_direct(self):
        """Direct sound facing the source at every reference position (and the
        default one), at 44.1 kHz and for three positions at 48 kHz."""
        cases = [(n, x, y, FS) for (n, x, y) in self.positions]
        cases.append(("default",) + DEFAULT_POSITION + (FS,))
        cases += [(n, x, y, 48000) for (n, x, y) in (self.positions[0], self.positions[10])]
        cases.append(("default",) + DEFAULT_POSITION + (48000,))
        ms = [R.Measurement(x, y, fs=fs, headangle=0.0, pointtosource=True) for (_, x, y, fs) in cases]
        outs = self.host.render_many([j for m in ms for j in m.direct_jobs()])
        self.direct = []
        for i, ((name, x, y, fs), m) in enumerate(zip(cases, ms)):
            with_d, without_d = outs[2 * i], outs[2 * i + 1]
            left, right, offset = m.direct_only(with_d, without_d)
            tl, tr, ref = self.T.direct_templates(0, fs)
            arr_l = A.fractional_lag(left, tl) + ref + offset
            arr_r = A.fractional_lag(right, tr) + ref + offset
            self.direct.append(dict(name=name, x=m.x, y=m.y, fs=fs, dist=self.T.distance(m.x, m.y),
                                    nominal=m.nominal_delay(), left=arr_l, right=arr_r, offset=offset,
                                    energy=A.energy(left) + A.energy(right), ir=(left, right),
                                    peak=max(float(np.max(np.abs(o))) for o in (with_d, without_d))))

    def expected_direct_energy(self, dist, delay):
        """Both ears' direct energy facing the source for a unit impulse: the
        input scaling, the distance law and the diffuse-field normalisation of
        the responses (at azimuth 0 both ears hold the measured row 0), read
        through the delay lines' cubic interpolation at the delay's fraction
        of a sample (which softens the highest frequencies a little)."""
        w = self.T.azimuth_weights()
        diffuse = np.sum(w * 0.5 * (np.sum(self.T.hrir_l ** 2, 1) + np.sum(self.T.hrir_r ** 2, 1)))
        frac = delay - np.floor(delay)
        rows = sum(A.energy(A.cubic_delay(np.concatenate((row, np.zeros(4))), frac))
                   for row in (self.T.hrir_l[0], self.T.hrir_r[0]))
        return (DIRECT_INPUT_GAIN * direct_level(dist)) ** 2 * rows / diffuse

    def report_direct(self):
        self.write(
            "## 2. Direct sound", "",
            "### Arrival time against distance", "",
            "The output is the engine's output delayed by the limiter's 20-sample look-ahead, and the",
            "engine delays the direct sound by the distance: the time-zero reference of the head-related",
            "response (tap 129 of the 44.1 kHz tables) should reach the ears D = fs x distance / 343 + 20",
            "samples after the input, each ear shifted by its own interaural delay (0 facing the source).",
            "Measured: the direct sound is isolated exactly by rendering with \"dry\" 1 and 0 and",
            "subtracting (the reverberant field does not depend on \"dry\"); the position of the",
            "reference is found by aligning the measured azimuth's own responses with each ear",
            "(band-limited cross-correlation, interpolated to 1/64 sample).  A first impulse wakes",
            "the engine once the listener and the head have settled (the direct filters follow the",
            "head only while the engine runs); the second, 0.35 s later, is measured.  Facing the source",
            "(point-to-source on, head angle 0).  At 48 kHz the template is the response resampled",
            "as the engine does, and the reference sits at 129 x 48000 / 44100.", "",
            "| pos | rate | distance (m) | expected (samples) | left | right | error (samples) |",
            "|---|---|---|---|---|---|---|")
        worst = 0.0
        for r in self.direct:
            err = 0.5 * (r["left"] + r["right"]) - r["nominal"]
            worst = max(worst, abs(err), abs(r["left"] - r["nominal"]), abs(r["right"] - r["nominal"]))
            self.write("| %s | %d | %.3f | %.2f | %.2f | %.2f | %+.3f |" % (
                r["name"], r["fs"], r["dist"], r["nominal"], r["left"], r["right"], err))
        self.write("", "Largest error of either ear: %.3f samples." % worst, "")
        fig, axes = plt.subplots(1, 2, figsize=(12, 3.8))
        for fs, marker in ((44100, "o"), (48000, "s")):
            rs = [r for r in self.direct if r["fs"] == fs]
            d = np.array([r["dist"] for r in rs])
            meas = np.array([0.5 * (r["left"] + r["right"]) for r in rs])
            nominal = np.array([r["nominal"] for r in rs])
            axes[0].plot(d, 1000 * meas / fs, marker, mfc="none", label="measured, %d Hz" % fs)
            axes[1].plot(d, meas - nominal, marker, mfc="none", label="%d Hz" % fs)
        dd = np.linspace(3.4, 16.1, 50)
        axes[0].plot(dd, 1000 * (dd / 343.0 + 20.0 / FS), "k-", lw=0.8,
                     label="distance / 343 + 20 samples (44.1 kHz)")
        axes[0].set_xlabel("distance to the source (m)")
        axes[0].set_ylabel("arrival (ms)")
        axes[0].legend(fontsize=8)
        axes[1].axhspan(-1, 1, color="0.85", label="+-1 sample")
        axes[1].set_ylim(-1.5, 1.5)
        axes[1].set_xlabel("distance to the source (m)")
        axes[1].set_ylabel("measured - expected (samples)")
        axes[1].legend(fontsize=8)
        for ax in axes:
            ax.grid(alpha=0.3)
        self.figure(fig, "direct-arrival.png", "Direct-sound arrival against distance")

    def measure_head(self):
        cases = [(a, pts) for pts in (True, False) for a in HEAD_ANGLES]
        ms = [R.Measurement(*DEFAULT_POSITION, fs=FS, headangle=a, pointtosource=pts) for a, pts in cases]
        outs = self.host.render_many([j for m in ms for j in m.direct_jobs()])
        az = self.T.source_azimuth(*DEFAULT_POSITION)
        self.head = []
        for i, ((a, pts), m) in enumerate(zip(cases, ms)):
            left, right, _ = m.direct_only(outs[2 * i], outs[2 * i + 1])
            angle = a if pts else az - a
            dl, dr = self.T.ear_delays(angle)
            frac = m.nominal_delay() - np.floor(m.nominal_delay())
            el, er = (A.cubic_delay(e, frac) for e in self.T.direct_pair(angle))
            self.head.append(dict(angle=a, pts=pts, rendering=angle,
                                  itd=A.interaural_time_difference(left, right, FS),
                                  ild=A.interaural_level_difference(left, right),
                                  itd_expected=A.interaural_time_difference(el, er, FS),
                                  ild_expected=A.interaural_level_difference(el, er),
                                  delay_difference=float(dl - dr)))

    def report_head(self):
        az = self.T.source_azimuth(*DEFAULT_POSITION)
        self.write(
            "### Interaural time and level difference against head angle", "",
            "At the default position (5.0, 11.0; the source at %.2f degrees), with point-to-source on"
            % az,
            "(the head angle is the source's direction relative to the nose: +90 = source on the right)",
            "and off (the head angle turns the head toward larger x; the source's direction is then",
            "%.2f - head angle).  ITD: lag of the interaural cross-correlation's peak within +-1 ms, in" % az,
            "samples, positive when the right ear leads.  ILD: right-ear over left-ear energy (dB).",
            "Expected: the same two measures taken on the pair of responses that the tables give",
            "for the angle (the two bracketing measured azimuths blended in magnitude and phase, as",
            "the direct filter's design does, each ear delayed by its interpolated delay, read through",
            "the delay lines' cubic interpolation at the distance delay's fraction of a sample).  The",
            "dashed line is the tables' delay difference itself (left - right ear delay); the",
            "cross-correlation ITD of real ear responses departs from it by a few samples where the",
            "two ears' responses differ in shape (near +-90 degrees).", "")
        fig, axes = plt.subplots(2, 2, figsize=(12, 6.5), sharex=True)
        for col, pts in enumerate((True, False)):
            rs = [r for r in self.head if r["pts"] == pts]
            a = [r["angle"] for r in rs]
            axes[0, col].plot(a, [r["delay_difference"] for r in rs], "k--", lw=0.6,
                              label="tables' delay difference")
            axes[0, col].plot(a, [r["itd_expected"] for r in rs], "k-", lw=0.8, label="tables")
            axes[0, col].plot(a, [r["itd"] for r in rs], "o", mfc="none", label="measured")
            axes[1, col].plot(a, [r["ild_expected"] for r in rs], "k-", lw=0.8, label="tables")
            axes[1, col].plot(a, [r["ild"] for r in rs], "o", mfc="none", label="measured")
            axes[0, col].set_title("point-to-source %s" % ("on" if pts else "off"), fontsize=10)
            axes[0, col].set_ylabel("ITD (samples, + = right ear leads)")
            axes[1, col].set_ylabel("ILD (dB, + = right ear louder)")
            axes[1, col].set_xlabel("head angle (degrees)")
            for ax in axes[:, col]:
                ax.grid(alpha=0.3)
                ax.legend(fontsize=8)
                ax.set_xticks(np.arange(-180, 181, 45))
        self.figure(fig, "direct-itd-ild.png", "ITD and ILD against head angle")
        wrong = [r for r in self.head
                 if abs(np.sin(np.radians(r["rendering"]))) > 0.5
                 and np.sign(r["itd"]) != np.sign(np.sin(np.radians(r["rendering"])))]
        itd_err = max(abs(r["itd"] - r["itd_expected"]) for r in self.head)
        ild_err = max(abs(r["ild"] - r["ild_expected"]) for r in self.head)
        self.write("Sources more than 30 degrees to one side: the ear on that side leads in %d of %d cases."
                   % (sum(1 for r in self.head if abs(np.sin(np.radians(r["rendering"]))) > 0.5)
                      - len(wrong),
                      sum(1 for r in self.head if abs(np.sin(np.radians(r["rendering"]))) > 0.5)),
                   "Largest difference from the tables: ITD %.2f samples, ILD %.2f dB." % (itd_err, ild_err),
                   "")

    # ------------------------------------------------------------- coherence

    def report_coherence(self):
        centres = A.third_octave_centres(100, 10000)
        expected = A.diffuse_field_coherence(self.T.hrir_l, self.T.hrir_r, self.T.del_l, self.T.del_r,
                                             self.T.azimuth_weights(), FS, centres)
        start = int(LATE_START * FS)
        measured = np.array([[A.band_coherence(r["ir"][0][start:], r["ir"][1][start:], FS, fc)
                              for fc in centres] for r in self.decay if r["damping"] == 1.0])
        self.write(
            "## 3. Late-field interaural coherence", "",
            "Zero-lag correlation of the two ears, per third-octave band, of the reverberant response",
            "from %d ms after the arrival on (\"dry\" 0, facing the source, damping 1.0), at the 13" %
            int(1000 * LATE_START),
            "reference positions and the default one; against the coherence of a horizontal diffuse field rendered with the same",
            "KEMAR set: Re sum_a w_a H_L(f, a) conj(H_R(f, a)) / sqrt(sum_a w_a |H_L|^2 sum_a w_a |H_R|^2)",
            "with the ear delays applied and the azimuth weights w_a (each azimuth's share of the",
            "circle), band-weighted like the measurement.  The engine spreads its modes evenly over",
            "azimuth, so its late field should follow this curve.", "",
            "| band (Hz) | " + " | ".join("%.0f" % c for c in centres[::2]) + " |",
            "|---|" + "---|" * len(centres[::2]),
            "| diffuse field | " + " | ".join("%.2f" % v for v in expected[::2]) + " |",
            "| measured, mean | " + " | ".join("%.2f" % v for v in measured.mean(0)[::2]) + " |", "",
            "Largest difference of the mean over the positions from the diffuse-field value: %.2f." %
            float(np.max(np.abs(measured.mean(0) - expected))), "")
        fig, ax = plt.subplots(figsize=(8, 3.8))
        ax.fill_between(centres, measured.min(0), measured.max(0), color="C0", alpha=0.25,
                        label="measured, range over the positions")
        ax.semilogx(centres, measured.mean(0), "C0o-", ms=3, label="measured, mean")
        ax.semilogx(centres, expected, "k-", label="diffuse field of the KEMAR set")
        ax.axhline(0, color="0.5", lw=0.6)
        ax.set_xlabel("third-octave band (Hz)")
        ax.set_ylabel("interaural coherence")
        ax.legend(fontsize=8)
        ax.grid(alpha=0.3, which="both")
        self.figure(fig, "late-coherence.png", "Late-field interaural coherence")

    # ---------------------------------------------------- energy ratios, C80

    def report_ratios(self):
        rev = {r["name"]: r for r in self.decay if r["damping"] == 1.0}
        rows = []
        for d in self.direct:
            if d["fs"] != FS or d["name"] not in rev:
                continue
            r = rev[d["name"]]
            e_rev = A.energy(r["ir"][0]) + A.energy(r["ir"][1])
            e_dir = d["energy"]
            e_dir_pred = self.expected_direct_energy(d["dist"], d["nominal"])
            # The whole response of each ear: the reverberant one (from the
            # arrival, rounded) with the direct sound added at its place.
            c80 = []
            for ear in (0, 1):
                lead = int(round(d["nominal"])) - d["offset"]
                ir = np.concatenate((np.zeros(lead), r["ir"][ear]))
                ir[:len(d["ir"][ear])] += d["ir"][ear]
                c80.append(A.clarity_db(ir, FS, A.onset_index(ir)))
            rows.append(dict(name=d["name"], dist=d["dist"], rd=10 * np.log10(e_rev / e_dir),
                             rd_pred=10 * np.log10(sum(r["pred_reverb_energy"]) / e_dir_pred),
                             e_dir=e_dir, e_dir_pred=e_dir_pred,
                             e_rev=e_rev, e_rev_pred=sum(r["pred_reverb_energy"]),
                             c80=float(np.mean(c80))))
        rows.sort(key=lambda r: r["dist"])
        self.write(
            "## 4. Reverberant-to-direct ratio and C80 against distance", "",
            "Facing the source, damping 1.0, both ears' energies summed.  Direct energy from the",
            "isolated direct sound, reverberant energy from the \"dry\" 0 response.  Predicted: the",
            "direct energy from the input scaling (0.4 x 2.62273), the distance law",
            "1 - 0.7 x 0.07874 x (distance - 3.4), the diffuse-field normalisation of the responses",
            "and the delay lines' cubic interpolation; the reverberant energy from the response",
            "synthesised from the tables (section 1).",
            "C80: energy in the first 80 ms from the direct sound's onset (the first sample within",
            "20 dB of the peak) over the rest, per ear, averaged over the ears.", "",
            "| pos | distance (m) | direct energy, measured - predicted (dB) | R/D measured (dB) |"
            " R/D predicted (dB) | C80 (dB) |",
            "|---|---|---|---|---|---|")
        for r in rows:
            self.write("| %s | %.2f | %+.3f | %+.2f | %+.2f | %+.2f |" % (
                r["name"], r["dist"], 10 * np.log10(r["e_dir"] / r["e_dir_pred"]), r["rd"],
                r["rd_pred"], r["c80"]))
        self.write("")
        fig, axes = plt.subplots(1, 2, figsize=(12, 3.8))
        d = [r["dist"] for r in rows]
        axes[0].plot(d, [r["rd"] for r in rows], "o", mfc="none", label="measured")
        axes[0].plot(d, [r["rd_pred"] for r in rows], "k+", label="predicted from the tables")
        axes[0].set_ylabel("reverberant / direct (dB)")
        axes[1].plot(d, [r["c80"] for r in rows], "o", mfc="none")
        axes[1].set_ylabel("C80 (dB)")
        for ax in axes:
            ax.set_xlabel("distance to the source (m)")
            ax.grid(alpha=0.3)
        axes[0].legend(fontsize=8)
        self.figure(fig, "ratios-distance.png", "Reverberant-to-direct ratio and C80 against distance")

    # ----------------------------------------------------------- spectrogram

    def report_spectrogram(self, sample):
        self.write("## 5. The bundled dry sample, rendered", "")
        if not os.path.isfile(sample):
            self.write("(No dry sample at %s.)" % sample, "")
            return
        rate, dry = wavfile.read(sample)
        if dry.dtype.kind == "i":
            dry = dry / float(np.iinfo(dry.dtype).max)
        if dry.ndim > 1:
            dry = dry.mean(axis=1)
        left, right = self.host.render(dry, rate, {}, tail=3.0)
        peak = max(np.max(np.abs(left)), np.max(np.abs(right)))
        self.write("`%s` rendered with the default settings (listener at (5.0, 11.0), head angle 0," %
                   os.path.relpath(sample, REPO_ROOT),
                   "damping 1.0, \"dry\" 1.0), through the host stand-in.  Peak output %.2f%s." % (
                       peak, "" if peak <= 0.8 else
                       " (above the limiter's threshold of 0.8: the limiter's gain moves a tenth of"
                       " the way per sample, so the first samples of a sudden hit pass it only partly"
                       " reduced)"), "")
        dry = np.concatenate((dry, np.zeros(len(left) - len(dry))))
        fig, axes = plt.subplots(3, 1, figsize=(11, 8), sharex=True)
        for ax, x, title in zip(axes, (dry, left, right), ("dry input", "left ear", "right ear")):
            f, t, p = signal.spectrogram(x, rate, nperseg=1024, noverlap=768)
            db = 10 * np.log10(p + 1e-20)
            ax.pcolormesh(t, f / 1000, db, vmin=db.max() - 90, vmax=db.max(),
                          shading="auto", cmap="magma")
            ax.set_ylabel("kHz")
            ax.set_ylim(0, 12)
            ax.set_title(title, fontsize=9)
        axes[-1].set_xlabel("time (s)")
        self.figure(fig, "dry-sample-sonogram.png", "Spectrogram of the dry sample and its binaural render")

    # -------------------------------------------------------------- read-outs

    def report_readouts(self):
        """The window's read-outs (through zm_host readouts) against the
        renders of sections 1 and 2."""
        def shown(x, y, damping, caption):
            settings = {"xpos": "%.2f" % x, "ypos": "%.2f" % y, "damping": "%.2f" % damping}
            return float(self.host.readouts(settings)[caption].split()[0])

        self.write(
            "## 7. The window's read-outs", "",
            "The window shows the decay time the engine's modal tables predict for the listener's",
            "position (`HV_ReverbTime`: the mid-band T30, the mean of the 500 Hz and 1 kHz octaves,",
            "from every mode's decay rate and its energy there, through the measurement's octave",
            "filters), and the distance and the direct sound's delay from the engine's own source.",
            "Set against the renders of sections 1 and 2: the measured mid-band T30 is the mean of",
            "both ears' 500 Hz and 1 kHz T30; the measured arrival is the direct sound's time-zero",
            "reference less the limiter's look-ahead.  The CTest check `acoustics.engine` asks for",
            "10 % on the decay time and 1 ms and 0.3 m on the arrival.", "",
            "| pos | damping | measured T30 mid (s) | T60 shown (s) | error |",
            "|---|---|---|---|---|")
        worst_decay = 0.0
        for r in self.decay:
            measured = float(np.mean([t[2:4] for t in r["t30"]]))
            value = shown(r["x"], r["y"], r["damping"], "T60")
            worst_decay = max(worst_decay, abs(value / measured - 1.0))
            self.write("| %s | %.1f | %.3f | %.2f | %+.1f %% |" % (
                r["name"], r["damping"], measured, value, 100.0 * (value / measured - 1.0)))
        self.write("", "Largest decay-time error: %.1f %%." % (100.0 * worst_decay), "",
                   "| pos | measured arrival (ms) | pre-delay shown (ms) | measured distance (m) | distance shown (m) |",
                   "|---|---|---|---|---|")
        worst_ms = worst_m = 0.0
        for r in self.direct:
            if r["fs"] != FS:
                continue
            seconds = (0.5 * (r["left"] + r["right"]) - R.LIMITER_LOOKAHEAD) / FS
            ms, metres = shown(r["x"], r["y"], 1.0, "PRE-DELAY"), shown(r["x"], r["y"], 1.0, "DIST. TO SRC")
            worst_ms = max(worst_ms, abs(ms - 1000.0 * seconds))
            worst_m = max(worst_m, abs(metres - A.SPEED_OF_SOUND * seconds))
            self.write("| %s | %.2f | %d | %.3f | %.2f |" % (
                r["name"], 1000.0 * seconds, ms, A.SPEED_OF_SOUND * seconds, metres))
        self.write("", "Largest differences: %.2f ms (the read-out shows whole milliseconds), %.3f m." % (
            worst_ms, worst_m), "")

    # ---------------------------------------------------------------- driver

    def run(self, sample):
        self.measure_decay()
        self.measure_direct()
        self.measure_head()
        body_start = len(self.md)
        self.report_decay()
        self.report_direct()
        self.report_head()
        self.report_coherence()
        self.report_ratios()
        self.report_spectrogram(sample)
        current = fidelity_report.Build("this tree", self.host_path, self.generated, self.workers)
        before = (fidelity_report.Build(self.baseline[0], self.baseline[1], self.baseline[2], self.workers)
                  if self.baseline else None)
        fidelity_report.FidelitySection(self, current, before).run()
        self.report_readouts()
        peaks = max([r["peak"] for r in self.decay] + [r["peak"] for r in self.direct])
        header = [
            "# Acoustic validation report", "",
            "Generated by `tools/acoustic_report.sh` (tools/acoustics/report.py) from the processor",
            "built in this tree, rendered through the host stand-in `zm_host` at %d Hz unless" % FS,
            "stated otherwise.  Every measured figure is set against a",
            "prediction computed from the engine's own tables (the generated `hv_modal_tables.inc`",
            "and `hv_hrtf_tables.inc`).  The properties that must hold are also CTest checks",
            "(`acoustics.engine`, `acoustics.analysis`): T30 per band within 5 % of the prediction",
            "at damping 1.0, the damping scaling within 5 %, the direct arrival within 1 sample,",
            "the ear on the source's side leading, the bass ratio from 1.05 to 1.25, the direct",
            "sound's and the field's equalisation within 6 dB from 250 Hz to 4 kHz, and the late",
            "field's envelope autocorrelation below 1.5 times a Gaussian tail's (section 6), and the",
            "window's read-outs against the renders (section 7).", "",
            "All renders keep the output below the limiter's threshold (largest peak %.2f against 0.8)," % peaks,
            "so the limiter's gain stays 1 and the responses are linear.", ""]
        self.write(
            "## Regenerating this report", "",
            "`tools/acoustic_report.sh` (optionally with a build folder; it installs the Debian",
            "packages unless ZM_SKIP_PACKAGES=1, builds the tables and `zm_host` in Release, and",
            "runs `/usr/bin/python3 tools/acoustics/report.py`: about five minutes on four cores).",
            "With ZM_BASELINE_REV=<revision> it also builds that revision's tables and host stand-in",
            "and sets section 6 before and after (this report: `ZM_BASELINE_REV=4595c7a`, the tables",
            "before the diffuse-field equalisation, the irregular mode allocation and the warm bass).",
            "The analysis functions are proven",
            "on synthetic responses with known answers in tools/acoustics/tests/test_analysis.py and",
            "the engine model of the predictions in tools/acoustics/tests/test_tables.py (CTest",
            "`acoustics.analysis`); tools/acoustics/tests/test_engine.py (CTest `acoustics.engine`)",
            "renders through `zm_host` and checks the modal field, T30 per band, the damping scaling,",
            "the direct-sound arrival and the ear order.")
        self.md[body_start:body_start] = header
        with open(os.path.join(self.out_dir, "acoustic-report.md"), "w") as f:
            f.write("\n".join(self.md).rstrip() + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", required=True, help="path of zm_host")
    p.add_argument("--generated", required=True, help="the build's generated tables")
    p.add_argument("--out", required=True, help="output folder (docs)")
    p.add_argument("--sample", default=None, help="dry sample to render (default samples/*.wav)")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--baseline", nargs=3, metavar=("NAME", "HOST", "GENERATED"), default=None,
                   help="a second build to compare with (before a change): its name, zm_host and tables")
    args = p.parse_args()
    sample = args.sample
    if sample is None:
        folder = os.path.join(REPO_ROOT, "samples")
        wavs = sorted(f for f in os.listdir(folder) if f.endswith(".wav")) if os.path.isdir(folder) else []
        sample = os.path.join(folder, wavs[0]) if wavs else os.path.join(folder, "missing.wav")
    Report(args.host, args.generated, args.out, args.workers, args.baseline).run(sample)


if __name__ == "__main__":
    main()
