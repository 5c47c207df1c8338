#include "HrirTables.h"

#include "DiffuseFieldEqualiser.h"

#include <mysofa.h>

#include <cmath>
#include <memory>

namespace tablegen
{

const std::array<float, kHrirAzimuths> kAzimuths = {
    0.0f,   5.0f,   9.0f,   10.0f,  13.3f,  15.0f,  20.0f,  20.9f,  25.0f,  26.0f,  26.6f,  27.9f,  30.0f,
    31.7f,  32.2f,  35.0f,  40.0f,  45.0f,  50.0f,  55.0f,  57.7f,  60.0f,  62.1f,  63.4f,  64.0f,  65.0f,
    70.0f,  75.0f,  76.7f,  80.0f,  81.0f,  85.0f,  90.0f,  95.0f,  100.0f, 103.3f, 105.0f, 110.0f, 115.0f,
    116.0f, 116.6f, 117.0f, 117.9f, 120.0f, 122.2f, 125.0f, 130.0f, 135.0f, 140.0f, 145.0f, 147.7f, 148.3f,
    150.0f, 152.1f, 153.0f, 153.4f, 154.0f, 155.0f, 159.1f, 160.0f, 165.0f, 166.7f, 170.0f, 175.0f, 180.0f,
    185.0f, 189.0f, 190.0f, 193.3f, 195.0f, 200.0f, 200.9f, 205.0f, 206.0f, 206.6f, 207.9f, 210.0f, 211.7f,
    212.2f, 215.0f, 220.0f, 225.0f, 230.0f, 235.0f, 237.5f, 240.0f, 242.1f, 243.4f, 244.0f, 245.0f, 250.0f,
    255.0f, 256.7f, 260.0f, 261.0f, 265.0f, 270.0f, 275.0f, 280.0f, 283.3f, 285.0f, 290.0f, 295.0f, 296.0f,
    296.6f, 297.0f, 297.9f, 300.0f, 302.2f, 305.0f, 310.0f, 315.0f, 320.0f, 325.0f, 327.7f, 328.3f, 330.0f,
    332.1f, 333.0f, 333.4f, 334.0f, 335.0f, 339.1f, 340.0f, 345.0f, 346.7f, 350.0f, 355.0f
};

const std::array<float, kHrirAzimuths> kLeftDelays = {
    0.0f,   0.5f,   1.5f,   1.5f,   2.0f,   2.0f,   2.5f,   3.0f,   3.5f,   3.5f,   4.0f,   4.0f,   4.5f,
    5.0f,   5.0f,   5.5f,   6.5f,   7.5f,   9.0f,   11.0f,  11.5f,  12.5f,  13.5f,  13.5f,  14.0f,  14.0f,
    14.5f,  14.5f,  15.0f,  15.0f,  15.0f,  15.5f,  15.0f,  15.5f,  16.5f,  16.5f,  16.5f,  16.0f,  14.0f,
    13.5f,  13.5f,  13.0f,  13.0f,  11.5f,  11.5f,  11.0f,  10.0f,  9.0f,   8.0f,   7.0f,   6.5f,   6.5f,
    6.0f,   5.5f,   5.5f,   5.5f,   5.5f,   5.5f,   4.5f,   4.5f,   3.5f,   3.5f,   2.5f,   1.0f,   0.5f,
    -1.0f,  -2.0f,  -2.0f,  -2.5f,  -3.0f,  -4.0f,  -4.0f,  -5.0f,  -5.0f,  -5.5f,  -5.5f,  -5.5f,  -6.0f,
    -6.0f,  -6.0f,  -7.5f,  -8.5f,  -9.5f,  -10.5f, -11.5f, -12.0f, -12.5f, -13.0f, -13.0f, -13.5f, -15.5f,
    -16.5f, -16.5f, -16.5f, -16.5f, -16.0f, -16.0f, -16.0f, -16.5f, -16.5f, -16.5f, -16.5f, -14.0f, -15.0f,
    -14.5f, -14.0f, -14.0f, -13.5f, -12.5f, -11.5f, -10.5f, -9.5f,  -7.5f,  -6.5f,  -5.0f,  -5.0f,  -4.5f,
    -4.0f,  -4.0f,  -4.0f,  -3.5f,  -3.0f,  -2.5f,  -2.5f,  -2.0f,  -2.0f,  -1.5f,  -1.0f
};

namespace
{

constexpr int kMeasuredStepDegrees = 5;
constexpr int kMeasuredCount = 360 / kMeasuredStepDegrees;

// Raw sample of the measured response that lands on the reference tap when an
// ear's delay is zero. Once each ear's delay is taken out and the set is
// equalised (which takes the ear canal's ringing out of the onset), the largest
// (positive) sample of the KEMAR responses falls 41 to 54 samples into the
// file whatever the azimuth; a reference at sample 55 puts that peak on taps
// 115 to 128 of every aligned row, a little before the reference tap.
constexpr double kRawReferenceSample = 55.0;

// Shorter rows than the 512-tap measurement: a half-Hann fade over the last
// taps avoids a step where the truncated tail would end.
constexpr int kTailFadeTaps = 32;

struct SofaDeleter
{
    void operator()(MYSOFA_HRTF* h) const { mysofa_free(h); }
};

// Band-limited fractional shift: a Kaiser-windowed sinc, wide enough that a
// half-sample shift stays flat far into the audible band.
double shiftedSample(const float* raw, int length, double position)
{
    constexpr int halfWidth = 24;
    constexpr double beta = 8.0;
    const double pi = 3.141592653589793;
    const int centre = static_cast<int>(std::floor(position));
    const double frac = position - centre;
    if (frac == 0.0)
        return (centre >= 0 && centre < length) ? raw[centre] : 0.0;

    auto besselI0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int j = 1; j < 40; ++j)
        {
            term *= (x / (2.0 * j)) * (x / (2.0 * j));
            sum += term;
        }
        return sum;
    };
    const double i0Beta = besselI0(beta);
    double acc = 0.0;
    for (int k = centre - halfWidth + 1; k <= centre + halfWidth; ++k)
    {
        if (k < 0 || k >= length)
            continue;
        const double v = position - k;
        const double u = v / halfWidth;
        if (std::fabs(u) >= 1.0)
            continue;
        const double window = besselI0(beta * std::sqrt(1.0 - u * u)) / i0Beta;
        acc += raw[k] * (std::sin(pi * v) / (pi * v)) * window;
    }
    return acc;
}

// One ear of one measured azimuth, aligned: the raw sample at
// kRawReferenceSample + earDelay lands on the reference tap.
std::vector<float> alignedRow(const float* raw, int length, double earDelay)
{
    std::vector<float> row(kHrirTaps);
    const double offset = kRawReferenceSample + earDelay - kHrirReferenceTap;
    for (int n = 0; n < kHrirTaps; ++n)
    {
        double v = shiftedSample(raw, length, n + offset);
        const int fromEnd = kHrirTaps - 1 - n;
        if (fromEnd < kTailFadeTaps)
            v *= 0.5 - 0.5 * std::cos(3.141592653589793 * (fromEnd + 0.5) / kTailFadeTaps);
        row[n] = static_cast<float>(v);
    }
    return row;
}

// The table's rows from the measured 5-degree grid (one response per ear and
// measured azimuth, indexed by the engine's clockwise azimuth / 5).
bool alignedTables(const std::vector<std::vector<float>>& measuredLeft,
                   const std::vector<std::vector<float>>& measuredRight, HrirTables& out, std::string& error)
{
    // Aligned rows of the measured 5-degree grid, each with its own ear delays.
    std::vector<int> tableIndexOfGrid(kMeasuredCount, -1);
    for (int a = 0; a < kHrirAzimuths; ++a)
    {
        const double az = kAzimuths[a];
        if (std::fmod(az, static_cast<double>(kMeasuredStepDegrees)) == 0.0)
            tableIndexOfGrid[static_cast<int>(az) / kMeasuredStepDegrees] = a;
    }
    std::vector<std::vector<float>> gridLeft(kMeasuredCount), gridRight(kMeasuredCount);
    for (int s = 0; s < kMeasuredCount; ++s)
    {
        const int a = tableIndexOfGrid[s];
        if (a < 0)
        {
            error = "measured azimuth " + std::to_string(s * kMeasuredStepDegrees) + " missing from the azimuth table";
            return false;
        }
        const int length = static_cast<int>(measuredLeft[s].size());
        gridLeft[s] = alignedRow(measuredLeft[s].data(), length, kLeftDelays[a]);
        gridRight[s] = alignedRow(measuredRight[s].data(), length, -kLeftDelays[a]);
    }

    // Every table azimuth: a measured row, or a linear blend of its two aligned
    // measured neighbours (alignment first, so the blend does not smear the onset).
    out.left.assign(kHrirAzimuths, std::vector<float>(kHrirTaps));
    out.right.assign(kHrirAzimuths, std::vector<float>(kHrirTaps));
    for (int a = 0; a < kHrirAzimuths; ++a)
    {
        const double az = kAzimuths[a];
        const int lower = static_cast<int>(std::floor(az / kMeasuredStepDegrees));
        const double t = (az - lower * kMeasuredStepDegrees) / kMeasuredStepDegrees;
        const int upper = (lower + 1) % kMeasuredCount;
        for (int n = 0; n < kHrirTaps; ++n)
        {
            out.left[a][n] = static_cast<float>((1.0 - t) * gridLeft[lower][n] + t * gridLeft[upper][n]);
            out.right[a][n] = static_cast<float>((1.0 - t) * gridRight[lower][n] + t * gridRight[upper][n]);
        }
    }
    return true;
}

} // namespace

double azimuthWeight(int a)
{
    const auto& az = kAzimuths;
    if (a == 0)
        return 1.0 / 72.0;
    if (a == kHrirAzimuths - 1)
        return (az[0] + 360.0 - az[kHrirAzimuths - 2]) / 720.0;
    return (double(az[a + 1]) - az[a - 1]) / 720.0;
}

bool buildHrirTables(const std::string& sofaPath, HrirTables& out, std::string& error)
{
    int err = 0;
    std::unique_ptr<MYSOFA_HRTF, SofaDeleter> sofa(mysofa_load(sofaPath.c_str(), &err));
    if (!sofa || err != MYSOFA_OK)
    {
        error = "cannot read " + sofaPath + " (libmysofa error " + std::to_string(err) + ")";
        return false;
    }
    if (sofa->R != 2 || sofa->C != 3 || sofa->N < 256 || sofa->DataSamplingRate.elements < 1
        || sofa->DataSamplingRate.values[0] != 44100.0f)
    {
        error = "unexpected layout in " + sofaPath;
        return false;
    }
    // Receiver 0 must be the left ear (positive y in SOFA's listener frame).
    if (sofa->ReceiverPosition.elements < 6 || !(sofa->ReceiverPosition.values[1] > 0.0f))
    {
        error = "receiver 0 is not the left ear in " + sofaPath;
        return false;
    }

    // SOFA counts azimuth counter-clockwise (90 = the listener's left); the
    // engine counts clockwise. Index the measurements at elevation 0 by the
    // engine's azimuth: clockwise = (360 - SOFA azimuth) mod 360.
    const int taps = static_cast<int>(sofa->N);
    std::vector<const float*> rawLeft(kMeasuredCount, nullptr), rawRight(kMeasuredCount, nullptr);
    for (unsigned m = 0; m < sofa->M; ++m)
    {
        const float* pos = sofa->SourcePosition.values + 3 * m;
        if (std::fabs(pos[1]) > 0.01f)
            continue;
        const double clockwise = std::fmod(360.0 - pos[0] + 720.0, 360.0);
        const long step = std::lround(clockwise / kMeasuredStepDegrees);
        if (std::fabs(clockwise - step * kMeasuredStepDegrees) > 0.01)
            continue;
        const int slot = static_cast<int>(step % kMeasuredCount);
        rawLeft[slot] = sofa->DataIR.values + (2 * m + 0) * sofa->N;
        rawRight[slot] = sofa->DataIR.values + (2 * m + 1) * sofa->N;
    }
    for (int s = 0; s < kMeasuredCount; ++s)
        if (!rawLeft[s])
        {
            error = "no measurement at azimuth " + std::to_string(s * kMeasuredStepDegrees) + " in " + sofaPath;
            return false;
        }

    std::vector<std::vector<float>> measuredLeft(kMeasuredCount), measuredRight(kMeasuredCount);
    for (int s = 0; s < kMeasuredCount; ++s)
    {
        measuredLeft[s].assign(rawLeft[s], rawLeft[s] + taps);
        measuredRight[s].assign(rawRight[s], rawRight[s] + taps);
    }
    HrirTables measured;
    if (!alignedTables(measuredLeft, measuredRight, measured, error))
        return false;

    // One equaliser for every response of both ears: the raw responses are
    // filtered before alignment, so the delays and the reference tap stay.
    const std::vector<double> equaliser = diffuseFieldEqualiser(measured);
    for (int s = 0; s < kMeasuredCount; ++s)
    {
        measuredLeft[s] = equalised(measuredLeft[s], equaliser);
        measuredRight[s] = equalised(measuredRight[s], equaliser);
    }
    return alignedTables(measuredLeft, measuredRight, out, error);
}

} // namespace tablegen
