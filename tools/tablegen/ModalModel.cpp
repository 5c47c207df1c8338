#include "ModalModel.h"

#include "EngineEnergy.h"
#include "HallAcoustics.h"
#include "HallGeometry.h"
#include "MinimumPhase.h"
#include "Prng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tablegen
{

namespace
{

constexpr double kPi = 3.141592653589793;
constexpr double kGridPerHz = 30.0;   // frequencies lie on a 1/30 Hz grid
constexpr long kMinSpacingSteps = 10; // neighbours at least 1/3 Hz apart

// ---------------------------------------------------------------------------
// Mode frequencies

// Anchors of the table in grid steps of 1/30 Hz: the six lowest modes, the top
// of the bass range (mode 31) and the three highest modes.
constexpr long kLowestSteps[6] = { 2264, 2434, 2610, 2803, 2844, 3084 };
constexpr long kBassTopSteps = 5494;                          // 183.1333 Hz
constexpr long kHighestSteps[3] = { 297015, 299929, 303270 }; // 9900.5, 9997.633, 10109 Hz

// 5000 resonators cannot hold the hall's ~10^8 modes below 10 kHz, so the table
// keeps a representative set. Its index follows a power of the hall's own mode
// count, index(f) = K W(f)^q + offset, with W Weyl's count for the hall's
// volume, surface and edges; q, K and the offset make the set pass through the
// anchors, so the density rises with frequency like the room's, compressed.
// Above the bass range a share of the set is allocated by auditory band (equal
// numbers per ERB) instead: the ear resolves the low and middle range finely,
// where a few modes per auditory band would be heard as lines, and cannot tell
// one mode from the next in the crowded top octaves.
constexpr double kAuditoryShare = 0.25;

// Glasberg and Moore's ERB-rate scale (auditory filters below f).
double erbRate(double f) { return 21.4 * std::log10(1.0 + 0.00437 * f); }

struct ModeCountLaw
{
    HallMeasures hall;
    double q, scale, offset;

    double weylIndex(double f) const { return scale * std::pow(weylModeCount(hall, f), q) + offset; }
    double index(double f) const
    {
        const double fBass = kBassTopSteps / kGridPerHz, fTop = kHighestSteps[0] / kGridPerHz;
        if (f <= fBass)
            return weylIndex(f);
        const double lo = weylIndex(fBass), hi = weylIndex(fTop);
        const double byCount = (weylIndex(f) - lo) / (hi - lo);
        const double byEar = (erbRate(f) - erbRate(fBass)) / (erbRate(fTop) - erbRate(fBass));
        return lo + ((1.0 - kAuditoryShare) * byCount + kAuditoryShare * byEar) * (hi - lo);
    }
    double density(double f) const { return (index(f * 1.0005) - index(f * 0.9995)) / (f * 0.001); }
    double frequencyAt(double idx) const
    {
        double lo = 1.0, hi = 20000.0;
        for (int i = 0; i < 100; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (index(mid) < idx ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
};

ModeCountLaw fitModeCountLaw()
{
    ModeCountLaw law { hallMeasures(), 0.0, 0.0, 0.0 };
    const double f0 = kLowestSteps[0] / kGridPerHz;
    const double fBass = kBassTopSteps / kGridPerHz;
    const double fTop = kHighestSteps[0] / kGridPerHz;
    const double wanted = double(kBassModes - 1) / (kModes - 3);
    auto bassShare = [&](double q) {
        const double w0 = std::pow(weylModeCount(law.hall, f0), q);
        return (std::pow(weylModeCount(law.hall, fBass), q) - w0) / (std::pow(weylModeCount(law.hall, fTop), q) - w0);
    };
    double lo = 0.01, hi = 1.0; // the bass share falls as q grows
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (bassShare(mid) > wanted ? lo : hi) = mid;
    }
    law.q = 0.5 * (lo + hi);
    const double w0 = std::pow(weylModeCount(law.hall, f0), law.q);
    law.scale = (kModes - 3) / (std::pow(weylModeCount(law.hall, fTop), law.q) - w0);
    law.offset = -law.scale * w0;
    return law;
}

// Spacing of neighbouring modes in units of the mean spacing, drawn from
// Wigner's surmise p(s) = (pi / 2) s exp(-pi s^2 / 4): the spacing statistics
// of an irregular (chaotic) room, whose modes repel each other, so neighbours
// are seldom close, yet nothing keeps them on a lattice.
double wignerSpacing(SplitMix64& rng) { return std::sqrt(-4.0 / 3.141592653589793 * std::log(rng.uniform())); }

// Between two neighbouring anchors the free modes follow one another at
// independent Wigner spacings in the law's measure, scaled so that the run
// meets both anchors: no spacing regularity survives, so the late field never
// re-phases. Rounded to the grid, kept ascending with at least 1/3 Hz between
// neighbours.
std::vector<double> modeFrequencies(const ModeCountLaw& law, SplitMix64& rng)
{
    std::vector<long> steps(kModes, 0);
    std::vector<bool> anchored(kModes, false);
    auto anchor = [&](int i, long s) {
        steps[i] = s;
        anchored[i] = true;
    };
    for (int i = 0; i < 6; ++i)
        anchor(i, kLowestSteps[i]);
    anchor(kBassModes - 1, kBassTopSteps);
    for (int i = 0; i < 3; ++i)
        anchor(kModes - 3 + i, kHighestSteps[i]);

    for (int previous = 0; previous + 1 < kModes;)
    {
        int next = previous + 1;
        while (!anchored[next])
            ++next;
        std::vector<double> position(next - previous + 1, 0.0);
        for (int j = 1; j < static_cast<int>(position.size()); ++j)
            position[j] = position[j - 1] + wignerSpacing(rng);
        const double lawLo = law.index(steps[previous] / kGridPerHz);
        const double lawHi = law.index(steps[next] / kGridPerHz);
        for (int i = previous + 1; i < next; ++i)
        {
            const double share = position[i - previous] / position.back();
            steps[i] = std::lround(law.frequencyAt(lawLo + share * (lawHi - lawLo)) * kGridPerHz);
        }
        previous = next;
    }
    for (int i = 1; i < kModes; ++i)
        if (!anchored[i])
            steps[i] = std::max(steps[i], steps[i - 1] + kMinSpacingSteps);
    for (int i = kModes - 2; i >= 0; --i)
        if (!anchored[i])
            steps[i] = std::min(steps[i], steps[i + 1] - kMinSpacingSteps);

    std::vector<double> frequency(kModes);
    for (int i = 0; i < kModes; ++i)
        frequency[i] = steps[i] / kGridPerHz;
    return frequency;
}

// ---------------------------------------------------------------------------
// Decay rates

constexpr double kMinDecayRate = 2.01696244928941; // 3.42 s
constexpr double kMaxDecayRate = 7.8431055295674;  // 0.88 s
constexpr double kLowestDecayRates[5] = { 2.6782147885987, 3.27858099007436, 3.51081001246511, 4.64280523216665,
                                          5.18771963054784 };

// Relative spread of a mode's decay around the field's: large for the sparse
// low modes (axial, tangential and oblique modes meet the absorbing surfaces
// very differently), a few per cent where many modes overlap.
double decaySpread(double f) { return 0.04 + 0.16 * std::pow(100.0 / f, 1.5); }

std::vector<double> decayRates(const HallMeasures& hall, const std::vector<double>& frequency, SplitMix64& rng)
{
    std::vector<double> rate(kModes);
    for (int i = 0; i < kModes; ++i)
    {
        const double z = std::clamp(rng.normal(), -2.0, 2.0);
        rate[i] = fieldDecayRate(hall, frequency[i]) * std::exp(decaySpread(frequency[i]) * z);
    }
    // The lowest five modes keep their own measured-style rates; the rest are
    // mapped linearly onto the table's range so that its two ends are met exactly.
    int loIndex = 5, hiIndex = 5;
    for (int i = 5; i < kModes; ++i)
    {
        if (rate[i] < rate[loIndex])
            loIndex = i;
        if (rate[i] > rate[hiIndex])
            hiIndex = i;
    }
    const double lo = rate[loIndex], hi = rate[hiIndex];
    for (int i = 5; i < kModes; ++i)
        rate[i] = kMinDecayRate + (rate[i] - lo) * ((kMaxDecayRate - kMinDecayRate) / (hi - lo));
    rate[loIndex] = kMinDecayRate;
    rate[hiIndex] = kMaxDecayRate;
    for (int i = 0; i < 5; ++i)
        rate[i] = kLowestDecayRates[i];
    return rate;
}

// ---------------------------------------------------------------------------
// Position components

constexpr double kAMin = -9.368e-05, kAMax = 8.447e-05;
constexpr double kBMin = -9.164e-05, kBMax = 9.619e-05;

// Reverberant-to-direct energy ratio of a concert hall at distance r (m) by
// Barron and Lee's revised theory: direct 100/r^2, reflected
// (31200 T / V) exp(-0.04 r / T), for a large hall of V = 20000 m^3 and T = 2 s.
double concertHallReverberantToDirect(double r)
{
    const double volume = 20000.0, reverberationTime = 2.0;
    const double reflected = 31200.0 * reverberationTime / volume * std::exp(-0.04 * r / reverberationTime);
    return reflected / (100.0 / (r * r));
}

// Lower Cholesky factor of a symmetric positive definite matrix.
std::vector<double> cholesky(std::vector<double> m, int n)
{
    for (int j = 0; j < n; ++j)
    {
        double d = m[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= m[j * n + k] * m[j * n + k];
        d = std::sqrt(std::max(d, 1e-12));
        m[j * n + j] = d;
        for (int i = j + 1; i < n; ++i)
        {
            double s = m[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= m[i * n + k] * m[j * n + k];
            m[i * n + j] = s / d;
        }
        for (int k = j + 1; k < n; ++k)
            m[j * n + k] = 0.0;
    }
    return m;
}

double sinc(double x) { return std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x; }

using Table = std::vector<std::vector<double>>;

// Complex amplitudes with unit mean power per mode and the spatial coherence of
// a diffuse field: at two positions r apart they correlate as sin(kr)/(kr).
void diffuseFieldAmplitudes(const std::vector<double>& frequency, SplitMix64& rng, Table& re, Table& im)
{
    re.assign(kPositions, std::vector<double>(kModes));
    im = re;
    std::vector<double> distance(kPositions * kPositions), coherence(kPositions * kPositions);
    for (int i = 0; i < kPositions; ++i)
        for (int j = 0; j < kPositions; ++j)
            distance[i * kPositions + j] = std::hypot(double(kReferencePositions[i][0]) - kReferencePositions[j][0],
                                                      double(kReferencePositions[i][1]) - kReferencePositions[j][1]);
    for (int k = 0; k < kModes; ++k)
    {
        const double wave = 2.0 * kPi * frequency[k] / kSpeedOfSound;
        for (int i = 0; i < kPositions * kPositions; ++i)
            coherence[i] = sinc(wave * distance[i]);
        for (int i = 0; i < kPositions; ++i)
            coherence[i * kPositions + i] += 1e-9;
        const std::vector<double> l = cholesky(coherence, kPositions);
        double zr[kPositions], zi[kPositions];
        for (int i = 0; i < kPositions; ++i)
        {
            zr[i] = rng.normal();
            zi[i] = rng.normal();
        }
        for (int i = 0; i < kPositions; ++i)
        {
            double sr = 0.0, si = 0.0;
            for (int j = 0; j <= i; ++j)
            {
                sr += l[i * kPositions + j] * zr[j];
                si += l[i * kPositions + j] * zi[j];
            }
            re[i][k] = sr;
            im[i][k] = si;
        }
    }
}

// Spectral envelope: the reverberant energy of a hall excited by a flat source
// grows with the reverberation time (energy density ~ W T / V). Each mode's
// share of it divides by the table's modal density, and by the energy that the
// bank's resonator leaves per unit amplitude, so the field stays smooth where
// the modes thin out or crowd.
std::vector<double> amplitudeEnvelope(const ModeCountLaw& law, const std::vector<double>& frequency)
{
    std::vector<double> envelope(kModes);
    for (int k = 0; k < kModes; ++k)
    {
        const double f = frequency[k];
        const double rate = fieldDecayRate(law.hall, f);
        const ResonatorEnergy e = resonatorEnergy(f, rate);
        envelope[k] = std::sqrt(1.0 / (law.density(f) * rate * 0.5 * (e.uu + e.ww)));
    }
    return envelope;
}

double filterPowerAt(const std::vector<double>& taps, double frequency)
{
    const double w = 2.0 * kPi * frequency / 44100.0;
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n)
    {
        re += taps[n] * std::cos(w * n);
        im -= taps[n] * std::sin(w * n);
    }
    return re * re + im * im;
}

// Fraction of a sample at which the delay lines read a source at this
// distance (44.1 kHz): both paths' delays differ from it by whole samples.
double delayFraction(double distance)
{
    const double samples = distance * 44100.0 / kSpeedOfSound;
    return samples - std::floor(samples);
}

// The engine's reverberant energy for a unit impulse at an engine-frame point
// `distance` from the source, both ears, for amplitude tables at scale 1.
double reverberantEnergy(const Table& a, const Table& b, const std::vector<double>& frequency,
                         const std::vector<double>& rate, const std::vector<std::vector<float>>& filters,
                         const EarPower& ears, double x, double y, double distance)
{
    const MeshWeights mw = meshWeights(x, y);
    const double norm = 1.0
                        / std::sqrt(mw.weight[0] * mw.weight[0] + mw.weight[1] * mw.weight[1]
                                    + mw.weight[2] * mw.weight[2]);
    std::vector<double> taps(kPositionFilterTaps, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int n = 0; n < kPositionFilterTaps; ++n)
            taps[n] += mw.weight[i] * filters[mw.position[i]][n];
    double energy = 0.0;
    for (int k = 0; k < kModes; ++k)
    {
        double ak = 0.0, bk = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            ak += norm * mw.weight[i] * a[mw.position[i]][k];
            bk += norm * mw.weight[i] * b[mw.position[i]][k];
        }
        const ResonatorEnergy e = resonatorEnergy(frequency[k], rate[k]);
        const double modeEnergy = ak * ak * e.uu + 2.0 * ak * bk * e.uw + bk * bk * e.ww;
        energy += modeEnergy * (ears.left[k] + ears.right[k]) * filterPowerAt(taps, frequency[k])
                  * delayInterpolationPower(frequency[k], delayFraction(distance));
    }
    const double outputScale = 200000.0;
    return energy * outputScale * outputScale;
}

// The direct sound's energy at an engine-frame point, both ears.
double directEnergy(const HrirTables& hrir, double x, double y, double& renderingAngle, double& distance)
{
    const double dx = 4.6616764 - x, dy = 15.407469 - y;
    distance = std::hypot(dx, dy);
    renderingAngle = std::asin(dx / distance) * 180.0 / kPi;
    const double level = (distance - 3.4) * -0.07874 * 0.7 + 1.0;
    const double inputGain = 0.4 * 2.62273;
    return inputGain * inputGain * level * level * directFilterEnergy(hrir, renderingAngle, delayFraction(distance));
}

// Places the table's exact extremes on the entries that already hold them.
void placeExtremes(Table& t, double lowest, double highest)
{
    int loR = 0, loK = 0, hiR = 0, hiK = 0;
    for (int r = 0; r < kPositions; ++r)
        for (int k = 0; k < kModes; ++k)
        {
            if (t[r][k] < t[loR][loK])
            {
                loR = r;
                loK = k;
            }
            if (t[r][k] > t[hiR][hiK])
            {
                hiR = r;
                hiK = k;
            }
        }
    t[loR][loK] = lowest;
    t[hiR][hiK] = highest;
}

std::vector<std::vector<float>> toFloat(const Table& t)
{
    std::vector<std::vector<float>> out(t.size());
    for (std::size_t r = 0; r < t.size(); ++r)
        for (double v : t[r])
            out[r].push_back(static_cast<float>(v));
    return out;
}

// ---------------------------------------------------------------------------
// Position filters

constexpr int kFilterFadeTaps = 32;
constexpr double kLowestModeHz = kLowestSteps[0] / kGridPerHz;

// Position 1 starts with four anchor taps; the rest of its row is the model's.
// Keeping the model's later taps is the least-squares fit to the model under
// those anchors, since the taps are orthogonal in the time domain.
constexpr double kPositionOneAnchorTaps[4] = { 0.921143, -0.200746, 0.0632758, 0.156335 };

// Power response of the early sound's comb: the direct sound and the
// reflections that follow it within the filter's length.
double earlyCombPower(const std::vector<Arrival>& arrivals, double frequency)
{
    double re = 0.0, im = 0.0;
    for (const Arrival& a : arrivals)
    {
        re += a.amplitude * std::cos(2.0 * kPi * frequency * a.delay);
        im -= a.amplitude * std::sin(2.0 * kPi * frequency * a.delay);
    }
    return re * re + im * im;
}

// Above the highest mode the colouring fades out to a flat response, so the
// design has no step where the spectrum folds at half the sample rate.
double bandLimited(double power, double frequency)
{
    const double fadeStart = kHighestSteps[2] / kGridPerHz, fadeEnd = 20000.0;
    if (frequency <= fadeStart)
        return power;
    if (frequency >= fadeEnd)
        return 1.0;
    const double w = 0.5 + 0.5 * std::cos(kPi * (frequency - fadeStart) / (fadeEnd - fadeStart));
    return 1.0 + (power - 1.0) * w;
}

// Each reference position's colouring of the reverberant field, from its mark
// in the drawn hall: the comb of the early sound there (the direct sound with
// the first reflections that arrive within 5.8 ms of it), whose imprint the
// field that builds up from it keeps at this seat; the interference with the
// boundaries near the mark; and the slow fall of the reverberant level with
// distance from the source (Barron's exp(-0.04 r / T), relative to 10 m).
std::vector<std::vector<float>> positionFilters(const HallMeasures& hall)
{
    const double midReverberationTime = 6.9078 / fieldDecayRate(hall, 1000.0);
    const Point2 source { 5.0, 3.6 };
    std::vector<std::vector<float>> filters(kPositions);
    for (int r = 0; r < kPositions; ++r)
    {
        const Point2 mark = referenceMark(r);
        const double distance = std::hypot(mark.x - source.x, mark.y - source.y);
        const double levelFall = std::exp(-0.04 * (distance - 10.0) / midReverberationTime);
        std::vector<double> power(kMinimumPhaseDesignSize / 2 + 1);
        // Below the lowest mode the response is held at its value there: the
        // bank has nothing to colour, and a bass boost the filter cannot hold
        // in 256 taps would only smear.
        const std::vector<Arrival> arrivals = earlyArrivals(mark, (kPositionFilterTaps - kFilterFadeTaps) / 44100.0);
        for (int k = 0; k <= kMinimumPhaseDesignSize / 2; ++k)
        {
            const double f = std::max(k * 44100.0 / kMinimumPhaseDesignSize, kLowestModeHz);
            power[k] = levelFall * boundaryPowerResponse(mark, f) * bandLimited(earlyCombPower(arrivals, f), f);
        }
        std::vector<double> taps = minimumPhaseFilter(power, kPositionFilterTaps, kFilterFadeTaps);
        if (r == 0)
            for (int n = 0; n < 4; ++n)
                taps[n] = kPositionOneAnchorTaps[n];
        for (double v : taps)
            filters[r].push_back(static_cast<float>(v));
    }
    return filters;
}

} // namespace

ModalTables buildModalTables(const HrirTables& hrir)
{
    ModalTables out;
    const ModeCountLaw law = fitModeCountLaw();

    SplitMix64 frequencyRng(0x5A4D0001ull);
    out.frequency = modeFrequencies(law, frequencyRng);

    SplitMix64 decayRng(0x5A4D0002ull);
    out.decayRate = decayRates(law.hall, out.frequency, decayRng);

    out.positionFilter = positionFilters(law.hall);

    Table a, b;
    SplitMix64 amplitudeRng(0x5A4D0003ull);
    diffuseFieldAmplitudes(out.frequency, amplitudeRng, a, b);
    const std::vector<double> envelope = amplitudeEnvelope(law, out.frequency);
    for (int r = 0; r < kPositions; ++r)
        for (int k = 0; k < kModes; ++k)
        {
            a[r][k] *= envelope[k];
            b[r][k] *= envelope[k];
        }

    // Level: the listener's default position hears the reverberant-to-direct
    // ratio of a concert hall at the same distance from the source.
    const double x0 = 5.0, y0 = 11.0;
    double angle = 0.0, distance = 0.0;
    const double direct = directEnergy(hrir, x0, y0, angle, distance);
    const EarPower ears = modalEarPower(hrir, out.frequency, angle);
    const double reverberant = reverberantEnergy(a, b, out.frequency, out.decayRate, out.positionFilter, ears, x0, y0,
                                                 distance);
    double scale = std::sqrt(concertHallReverberantToDirect(distance) * direct / reverberant);

    double peakA = 0.0, peakB = 0.0;
    for (int r = 0; r < kPositions; ++r)
        for (int k = 0; k < kModes; ++k)
        {
            peakA = std::max(peakA, std::max(a[r][k] / kAMax, a[r][k] / kAMin));
            peakB = std::max(peakB, std::max(b[r][k] / kBMax, b[r][k] / kBMin));
        }
    // The components must stay inside their extremes; should the chosen level
    // ever ask for more, the level gives way and says so.
    const double limit = 1.0 / std::max(peakA, peakB);
    if (scale > limit)
    {
        std::fprintf(stderr,
                     "zm_tablegen: warning: level limited by the component extremes (%.2f dB below the target)\n",
                     20.0 * std::log10(scale / limit));
        scale = limit;
    }
    for (int r = 0; r < kPositions; ++r)
        for (int k = 0; k < kModes; ++k)
        {
            a[r][k] *= scale;
            b[r][k] *= scale;
        }
    placeExtremes(a, kAMin, kAMax);
    placeExtremes(b, kBMin, kBMax);
    out.aPos = toFloat(a);
    out.bPos = toFloat(b);
    return out;
}

} // namespace tablegen
