"""The report's room-acoustic section: ISO 3382-1 measures per octave band at
the 13 reference positions, the direct sound's and the field's equalisation,
the echo density, the late field against a Gaussian tail, and the bass; each
for the build in this tree and, when given, for a baseline build (before and
after a change of the tables)."""

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import analysis as A  # noqa: E402
import fidelity as F  # noqa: E402
import render as R  # noqa: E402
import tables  # noqa: E402

FS = F.FS
BAND_LABELS = ["125", "250", "500", "1k", "2k", "4k", "8k"]
LINES_START, LINES_STOP = 0.3, 1.8   # the late decay, where lines ring on
SHOWN_BANDS = (500.0, 1000.0, 2000.0)  # third-octave bands drawn in the figure


def third_octave_smoothed(freqs, power, centres):
    return np.array([np.mean(power[(freqs >= lo) & (freqs < hi)])
                     for lo, hi in (A.band_edges(fc, 3) for fc in centres)])


class Build:
    """Measurements of one build (its zm_host and generated tables)."""

    def __init__(self, name, host, generated, workers):
        self.name = name
        self.host = R.Host(host, workers)
        self.T = tables.load(generated)
        self.positions = [(R.snapped(x, "x"), R.snapped(y, "y")) for x, y in self.T.positions[1:]]

    def measure(self):
        self.late = F.late_field_responses(self.host, self.positions)
        self.excess = F.late_field_excess(self.late)
        direct = F.direct_all_round(self.host, 5.0, 11.0)
        self.direct_spectrum = direct[:2]
        default_field = F.late_field_responses(self.host, [(5.0, 11.0)])
        self.field_spectrum = F.field_spectrum(default_field)
        self.equalisation = F.equalisation_db(self.direct_spectrum, self.field_spectrum)
        self.echo = A.echo_density(default_field[0][:int(0.6 * FS)], FS)
        self.lines = []
        for i, ir in enumerate(self.late):
            late = ir[int(LINES_START * FS):int(LINES_STOP * FS)]
            gaussian = A.gaussian_counterpart(ir, FS, LINES_START, LINES_STOP, seed=i + 1)
            self.lines.append((A.spectral_lines(late, FS), A.spectral_lines(gaussian, FS)))
        self.measure_iso()
        return self

    def measure_iso(self):
        """ISO 3382-1 measures per octave band of the whole response (direct
        sound facing the source plus the field), both ears, per position."""
        ms = [R.Measurement(x, y) for x, y in self.positions]
        reverb = self.host.render_many([m.reverb_job(1.2 * 3.42) for m in ms])
        direct = self.host.render_many([job for m in ms for job in m.direct_jobs()])
        self.iso = []
        for i, m in enumerate(ms):
            field = m.reverb_ir(reverb[i])
            left, right, offset = m.direct_only(direct[2 * i], direct[2 * i + 1])
            lead = int(round(m.nominal_delay())) - offset
            per_ear = []
            for ear, d in zip(field, (left, right)):
                ir = np.concatenate((np.zeros(lead), ear))
                ir[:len(d)] += d
                per_ear.append(A.band_measures(ir, FS, A.onset_index(ir)))
            self.iso.append({k: np.mean([e[k] for e in per_ear], axis=0) for k in per_ear[0]})

    def bass_ratios(self):
        return np.array([A.bass_ratio(r["t30"]) for r in self.iso])


class FidelitySection:
    def __init__(self, report, current, baseline=None):
        self.report = report
        self.builds = [b for b in (baseline, current) if b is not None]
        self.current = current
        self.baseline = baseline

    def run(self):
        for b in self.builds:
            b.measure()
        self.write_intro()
        self.write_iso()
        self.write_bass()
        self.write_equalisation()
        self.write_echo_density()
        self.write_late_field()

    # ------------------------------------------------------------------

    def label(self, b):
        return "before (%s)" % b.name if b is self.baseline and self.baseline else "after (%s)" % b.name

    def write_intro(self):
        w = self.report.write
        w("## 6. The hall as a room acoustician hears it", "")
        if self.baseline:
            w("Measured on the build in this tree (\"after\") and on the build of %s (\"before\": the" %
              self.baseline.name,
              "tables as they were before the diffuse-field equalisation, the irregular mode allocation",
              "and the warm bass).  Both renders go through their own host stand-in and tables.", "")
        else:
            w("Measured on the build in this tree.", "")

    def write_iso(self):
        w = self.report.write
        b = self.current
        names = ["R%d" % (i + 1) for i in range(len(b.positions))]
        w("### ISO 3382-1 measures per octave band", "",
          "At the 13 reference positions, facing the source, damping 1.0: the whole response of each",
          "ear (the isolated direct sound added at its place to the reverberant response), octave",
          "bands as in section 1, measures from the direct sound's onset, mean of both ears.  EDT and",
          "T30 in s, C80 in dB, D50 in per cent, centre time Ts in ms; BR is the bass ratio",
          "(T125 + T250) / (T500 + T1k) of the position's T30.", "")
        for key, title, fmt, scale in (("edt", "EDT (s)", "%.2f", 1), ("t30", "T30 (s)", "%.2f", 1),
                                       ("c80", "C80 (dB)", "%+.1f", 1), ("d50", "D50 (%)", "%.0f", 100),
                                       ("ts", "Ts (ms)", "%.0f", 1000)):
            extra = key == "t30"
            w("%s:" % title, "",
              "| pos | " + " | ".join(BAND_LABELS) + (" | BR |" if extra else " |"),
              "|---|" + "---|" * (len(BAND_LABELS) + (1 if extra else 0)))
            for name, r in zip(names, b.iso):
                cells = " | ".join(fmt % (v * scale) for v in r[key])
                w("| %s | %s |%s" % (name, cells, " %.2f |" % A.bass_ratio(r["t30"]) if extra else ""))
            w("")

    def write_bass(self):
        w = self.report.write
        w("### Bass ratio", "",
          "Beranek's bass ratio of the T30 above, over the 13 positions; halls that musicians call",
          "warm have 1.1 to 1.25.  The CTest check `acoustics.engine` requires 1.05 to 1.25 and the",
          "longest T30 in the 125 or 250 Hz octave.", "",
          "| build | BR min | BR mean | BR max | T30 per octave, mean over the positions (s) |",
          "|---|---|---|---|---|")
        fig, ax = plt.subplots(figsize=(8, 3.8))
        x = np.arange(len(BAND_LABELS))
        for b, style, colour in zip(self.builds, ("--", "-"), ("k", "C0")):
            br = b.bass_ratios()
            t30 = np.mean([r["t30"] for r in b.iso], axis=0)
            w("| %s | %.2f | %.2f | %.2f | %s |" % (self.label(b), br.min(), br.mean(), br.max(),
                                                     " ".join("%.2f" % v for v in t30)))
            for r in b.iso:
                ax.plot(x, r["t30"], ".", color=colour, alpha=0.35, ms=4)
            ax.plot(x, t30, style, color=colour, label="%s: BR %.2f" % (self.label(b), br.mean()))
        ax.set_xticks(x, BAND_LABELS)
        ax.set_xlabel("octave band (Hz)")
        ax.set_ylabel("T30 (s)")
        ax.set_title("T30 at the 13 positions (dots) and their mean (line)", fontsize=9)
        ax.legend(fontsize=8)
        ax.grid(alpha=0.3)
        w("")
        self.report.figure(fig, "fidelity-bass.png", "T30 per octave band, before and after")

    def write_equalisation(self):
        w = self.report.write
        w("### The direct sound's equalisation against the field's", "",
          "The direct sound's energy spectrum averaged over 12 head angles all round (every 30 degrees,",
          "point-to-source on) and both ears, against the reverberant field's energy spectrum (both",
          "ears) at the default position (5.0, 11.0).  In a real hall both pass the same ears, so",
          "their ratio follows only the decay time and the seat's colouring; the CTest check requires",
          "the ratio to spread by at most 6 dB over the octaves from 250 Hz to 4 kHz.", "",
          "| build | " + " | ".join("%g" % c for c in F.EQUALISATION_CENTRES) + " | spread (dB) |",
          "|---|" + "---|" * (len(F.EQUALISATION_CENTRES) + 1))
        centres = A.third_octave_centres(100, 10000)
        fig, axes = plt.subplots(1, len(self.builds), figsize=(6 * len(self.builds), 3.8), sharey=True,
                                 squeeze=False)
        for ax, b in zip(axes[0], self.builds):
            w("| %s | %s | %.1f |" % (self.label(b), " | ".join("%+.1f" % v for v in b.equalisation),
                                       F.spread_db(b.equalisation)))
            d = third_octave_smoothed(*b.direct_spectrum, centres)
            f = third_octave_smoothed(*b.field_spectrum, centres)
            ref = np.mean(d[(centres >= 250) & (centres <= 4000)])
            reff = np.mean(f[(centres >= 250) & (centres <= 4000)])
            ax.semilogx(centres, 10 * np.log10(d / ref), "C1o-", ms=3, label="direct, all-round average")
            ax.semilogx(centres, 10 * np.log10(f / reff), "C0s-", ms=3, label="reverberant field")
            ax.set_title(self.label(b), fontsize=9)
            ax.set_xlabel("third-octave band (Hz)")
            ax.grid(alpha=0.3, which="both")
            ax.axvspan(177, 5657, color="0.93", zorder=0)
        axes[0][0].set_ylabel("level re 250 Hz-4 kHz mean (dB)")
        axes[0][0].legend(fontsize=8)
        w("")
        self.report.figure(fig, "fidelity-equalisation.png",
                           "Direct sound's all-round average and the field's spectrum, before and after")

    def write_echo_density(self):
        w = self.report.write
        w("### Normalised echo density", "",
          "Abel and Huang's normalised echo density of the left ear's reverberant response at the",
          "default position (20 ms Hann window): the share of samples beyond one standard deviation",
          "over a Gaussian's share.  1 means a noise-like, fully dense field.", "")
        fig, ax = plt.subplots(figsize=(8, 3.4))
        for b, style in zip(self.builds, ("k--", "C0-")):
            t, e = b.echo
            ax.plot(1000 * t, e, style, lw=0.9, label=self.label(b))
            w("- %s: median %.2f from 50 ms on, %.2f in the first 20 ms." % (
                self.label(b), float(np.median(e[t > 0.05])), float(np.mean(e[t < 0.03]))))
        ax.axhline(1.0, color="0.5", lw=0.6)
        ax.set_xlabel("time after the arrival (ms)")
        ax.set_ylabel("normalised echo density")
        ax.set_ylim(0, 1.4)
        ax.legend(fontsize=8)
        ax.grid(alpha=0.3)
        w("")
        self.report.figure(fig, "fidelity-echo-density.png", "Normalised echo density")

    def write_late_field(self):
        w = self.report.write
        w("### The late field against a Gaussian tail", "",
          "A hall's late field is a Gaussian process: its envelope fluctuates at random around the",
          "decay, and no recurrence repeats in it.  Per third-octave band, from %d ms to %.1f s after"
          % (1000 * F.LATE_START, F.LATE_STOP),
          "the arrival, the envelope's fluctuation around its decay trend is autocorrelated, and the",
          "autocorrelation is averaged over the 13 positions and both ears (which share the modes, so",
          "a recurrence survives the average while chance fluctuations do not).  The reference is the",
          "same average for Gaussian tails of the same decays, synthesised by the report (three sets).",
          "Excess: the largest |autocorrelation| from 4 / bandwidth (at least 20 ms) to 0.6 s over the",
          "reference's (checked below 1.5 in CTest); RMS excess: the same with the RMS over those lags.",
          "")
        w("| band (Hz) | " + " | ".join("%.0f" % c for c in F.LATE_FIELD_CENTRES) + " |",
          "|---|" + "---|" * len(F.LATE_FIELD_CENTRES))
        for b in self.builds:
            w("| excess, %s | %s |" % (self.label(b), " | ".join("%.2f" % e[0] for e in b.excess)))
            w("| RMS excess, %s | %s |" % (self.label(b), " | ".join("%.2f" % e[1] for e in b.excess)))
        w("")
        shown = [int(np.argmin(np.abs(F.LATE_FIELD_CENTRES - c))) for c in SHOWN_BANDS]
        fig, axes = plt.subplots(len(shown), len(self.builds), figsize=(6 * len(self.builds), 7),
                                 sharex=True, sharey=True, squeeze=False)
        for col, b in enumerate(self.builds):
            for row, i in enumerate(shown):
                excess, _, lags, measured, reference = b.excess[i]
                ax = axes[row][col]
                ax.plot(lags, reference, color="0.55", lw=0.6, label="Gaussian tails")
                ax.plot(lags, measured, "C0", lw=0.7, label="late field")
                ax.set_ylim(-0.06, 0.12)
                ax.set_title("%s, %.0f Hz: excess %.2f" % (self.label(b), F.LATE_FIELD_CENTRES[i], excess),
                             fontsize=8)
                ax.grid(alpha=0.3)
            axes[-1][col].set_xlabel("lag (s)")
        for row in range(len(shown)):
            axes[row][0].set_ylabel("autocorrelation")
        axes[0][0].legend(fontsize=7)
        self.report.figure(fig, "fidelity-envelope-autocorrelation.png",
                           "Late-field envelope autocorrelation against Gaussian tails, before and after")

        w("Spectral lines: peaks of the late field's spectrum (%.1f to %.1f s, Hann window) from 100 Hz"
          % (LINES_START, LINES_STOP),
          "to 5 kHz whose power (main lobe) reaches the masked threshold in their auditory band, %.0f dB"
          % A.MASKED_THRESHOLD_DB,
          "relative to the rest of the power within one ERB; against the same count on a Gaussian tail",
          "with the response's own third-octave levels and decays (chance peaks of a noise spectrum).", "",
          "| build | lines per ear, late field | lines per ear, Gaussian tail | lines at R8, next to the default seat, left / right ear |",
          "|---|---|---|---|")
        for b in self.builds:
            field = np.mean([len(f) for f, _ in b.lines])
            gauss = np.mean([len(g) for _, g in b.lines])
            r5 = [", ".join("%.0f Hz (%+.1f dB)" % (f, level) for f, level in b.lines[k][0]) or "none"
                  for k in (14, 15)]
            w("| %s | %.2f | %.2f | %s / %s |" % (self.label(b), field, gauss, r5[0], r5[1]))
        w("")
        fig, ax = plt.subplots(figsize=(8, 3.4))
        for b, colour in zip(self.builds, ("k", "C0")):
            freqs = [f for lines, _ in b.lines for f, _ in lines]
            levels = [level for lines, _ in b.lines for _, level in lines]
            ax.semilogx(freqs, levels, "o", color=colour, mfc="none", label="%s (%d lines, 26 ears)" %
                        (self.label(b), len(freqs)))
            gauss = [level for _, lines in b.lines for _, level in lines]
            gfreqs = [f for _, lines in b.lines for f, _ in lines]
            ax.semilogx(gfreqs, gauss, "x", color=colour, alpha=0.5,
                        label="Gaussian tails of %s (%d)" % (b.name, len(gfreqs)))
        ax.axhline(A.MASKED_THRESHOLD_DB, color="0.5", lw=0.6)
        ax.set_xlim(100, 5000)
        ax.set_xlabel("frequency (Hz)")
        ax.set_ylabel("line over the rest of its ERB (dB)")
        ax.legend(fontsize=7)
        ax.grid(alpha=0.3, which="both")
        self.report.figure(fig, "fidelity-tonal-lines.png", "Spectral lines of the late field")
