#include "engine/HV_ReverbTime.h"

#include "engine/HV_ModalTables.h"
#include "engine/HV_PositionMesh.h"
#include "engine/HV_ZMreverb.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <vector>

using namespace hv_modalTables;

namespace
{
constexpr int kModes = HV_ZMreverb::kModes;
constexpr int kTaps = HV_ZMreverb::kTaps;
constexpr double kPi = 3.141592653589793;

// The octaves the mid-band time averages, and the band filters a T30
// measurement uses: Butterworth band-passes of order 4 (bilinear, with
// prewarped edges), whose skirts let neighbouring modes into each band.
constexpr double kBandCentres[] = { 500.0, 1000.0 };
constexpr int kBandOrder = 4;
// A mode whose weight in a band lies this far below the band's largest
// changes nothing of the band's decay.
constexpr double kNegligibleWeight = 1e-6;

// T30: a straight line through the energy decay curve from -5 to -35 dB.
constexpr double kFitUpperDb = -5.0;
constexpr double kFitLowerDb = -35.0;
constexpr int kCurvePoints = 2000;

// The listener's field mixes three reference positions, as the engine
// mixes them for its weights: a point outside the covered area counts as
// the nearest point of its boundary.
HV_MeshWeights meshWeightsAt(float x, float y)
{
    if (!HV_ZMreverb::isInsideCoveredArea(x, y))
        HV_ZMreverb::clampToCoveredArea(x, y);
    return hv_meshWeights(x, y);
}

// Each mode's initial energy at the ears for a unit impulse, up to a common
// factor: its two output components (mixed with the normalised weights, as
// the engine mixes them) through the position filter at the mode's
// frequency. The ears' head-related values average out over a band (the
// modes' directions spread around the head and the tables equalise them to
// the diffuse field), so they are left out.
std::vector<double> modeEnergies(const HV_MeshWeights& mesh, double sampleRate, const std::vector<bool>& needed)
{
    const double w[3] = { mesh.w0, mesh.w1, mesh.w2 };
    const int row[3] = { mesh.i0 - 1, mesh.i1 - 1, mesh.i2 - 1 };
    const double norm = 1.0 / std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    double taps[kTaps] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < kTaps; ++j)
            taps[j] += w[i] * hv_H[row[i]][j];

    std::vector<double> energy(kModes, 0.0);
    for (int k = 0; k < kModes; ++k)
    {
        if (!needed[static_cast<size_t>(k)])
            continue;
        double a = 0.0, b = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            a += norm * w[i] * hv_aPosL[row[i]][k];
            b += norm * w[i] * hv_bPosL[row[i]][k];
        }
        const double omega = 2.0 * kPi * hv_fCommon[k] / sampleRate;
        const std::complex<double> delay = std::polar(1.0, -omega);
        std::complex<double> filter = taps[kTaps - 1];
        for (int j = kTaps - 2; j >= 0; --j)
            filter = filter * delay + taps[j];
        energy[static_cast<size_t>(k)] = (a * a + b * b) * std::norm(filter);
    }
    return energy;
}

double bandPower(double frequency, double centre, double sampleRate)
{
    const auto warp = [sampleRate](double f) { return 2.0 * sampleRate * std::tan(kPi * f / sampleRate); };
    const double lower = warp(centre / std::sqrt(2.0));
    const double upper = warp(std::min(centre * std::sqrt(2.0), 0.45 * sampleRate));
    const double omega = warp(frequency);
    const double q = (omega * omega - lower * upper) / (omega * (upper - lower));
    return 1.0 / (1.0 + std::pow(q * q, kBandOrder));
}

} // namespace

// Mode k's energy decays as weight[k] exp(-2 rate[k] t), so its share of
// the backward integral is weight[k] / (2 rate[k]) exp(-2 rate[k] t).
double HV_ReverbTime::decayTimeT30(const std::vector<double>& rate, const std::vector<double>& weight)
{
    // The curve falls at least as fast as its slowest mode, so it has
    // passed -35 dB when that mode has fallen 35 dB.
    const double slowest = *std::min_element(rate.begin(), rate.end());
    const double step = (-kFitLowerDb * std::log(10.0) / 20.0) / slowest * 1.05 / kCurvePoints;
    std::vector<double> curve(kCurvePoints + 1, 0.0);
    for (size_t k = 0; k < rate.size(); ++k)
    {
        double term = weight[k] / (2.0 * rate[k]);
        const double fall = std::exp(-2.0 * rate[k] * step);
        for (double& c : curve)
        {
            c += term;
            term *= fall;
        }
    }

    double sumT = 0.0, sumD = 0.0, sumTT = 0.0, sumTD = 0.0;
    int count = 0;
    for (int i = 0; i <= kCurvePoints; ++i)
    {
        const double db = 10.0 * std::log10(curve[static_cast<size_t>(i)] / curve[0]);
        if (db > kFitUpperDb)
            continue;
        const double t = i * step;
        sumT += t;
        sumD += db;
        sumTT += t * t;
        sumTD += t * db;
        ++count;
        if (db <= kFitLowerDb)
            break;
    }
    const double slope = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);
    return -60.0 / slope;
}

double HV_ReverbTime::midBandSecondsAtUnitDamping(float x, float y, double sampleRate)
{
    std::vector<std::vector<double>> power(std::size(kBandCentres), std::vector<double>(kModes));
    std::vector<bool> needed(kModes, false);
    for (size_t band = 0; band < std::size(kBandCentres); ++band)
        for (int k = 0; k < kModes; ++k)
        {
            power[band][static_cast<size_t>(k)] = bandPower(hv_fCommon[k], kBandCentres[band], sampleRate);
            if (power[band][static_cast<size_t>(k)] > kNegligibleWeight * kNegligibleWeight)
                needed[static_cast<size_t>(k)] = true;
        }
    const auto energy = modeEnergies(meshWeightsAt(x, y), sampleRate, needed);

    double sum = 0.0;
    for (size_t band = 0; band < std::size(kBandCentres); ++band)
    {
        double largest = 0.0;
        for (int k = 0; k < kModes; ++k)
            largest = std::max(largest, power[band][static_cast<size_t>(k)] * energy[static_cast<size_t>(k)]);
        std::vector<double> rate, weight;
        for (int k = 0; k < kModes; ++k)
        {
            const double w = power[band][static_cast<size_t>(k)] * energy[static_cast<size_t>(k)];
            if (w > largest * kNegligibleWeight)
            {
                rate.push_back(hv_cCommon[k]);
                weight.push_back(w);
            }
        }
        sum += decayTimeT30(rate, weight);
    }
    return sum / static_cast<double>(std::size(kBandCentres));
}

double HV_ReverbTime::midBandSeconds(float damping, float x, float y, double sampleRate)
{
    if (!cached || x != cachedX || y != cachedY || sampleRate != cachedRate)
    {
        cachedSeconds = midBandSecondsAtUnitDamping(x, y, sampleRate);
        cachedX = x;
        cachedY = y;
        cachedRate = sampleRate;
        cached = true;
    }
    return cachedSeconds / static_cast<double>(damping);
}
