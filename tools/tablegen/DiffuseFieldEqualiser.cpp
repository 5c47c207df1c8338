#include "DiffuseFieldEqualiser.h"

#include "Fft.h"
#include "MinimumPhase.h"

#include <algorithm>
#include <cmath>

namespace tablegen
{

namespace
{

constexpr int kBins = kMinimumPhaseDesignSize / 2 + 1;
constexpr double kBinHz = 44100.0 / kMinimumPhaseDesignSize;
constexpr int kEqualiserTaps = 256;
constexpr int kEqualiserFadeTaps = 32;

// Third-octave smoothing: the ear does not resolve finer detail of a broad
// colouring, and an inverse of the raw average would chase the notches.
constexpr double kSmoothingHalfWidthOctaves = 1.0 / 6.0;

// The measurement holds little below the loudspeaker's range and above the
// head's: outside these limits the equaliser keeps its value at the limit.
constexpr double kLowestEqualisedHz = 60.0;
constexpr double kHighestEqualisedHz = 16000.0;

// Largest boost and cut relative to the average of the equalised band, so that
// a deep notch of the average does not become a narrow peak of every response.
constexpr double kLargestCorrectionDb = 15.0;

// Azimuth-weighted power average of both ears, on the design's bins.
std::vector<double> diffuseFieldPower(const HrirTables& set)
{
    std::vector<double> power(kBins, 0.0);
    for (const auto* table : { &set.left, &set.right })
        for (int a = 0; a < kHrirAzimuths; ++a)
        {
            std::vector<Complex> spectrum(kMinimumPhaseDesignSize);
            for (int n = 0; n < kHrirTaps; ++n)
                spectrum[n] = (*table)[a][n];
            fft(spectrum);
            for (int k = 0; k < kBins; ++k)
                power[k] += azimuthWeight(a) * 0.5 * std::norm(spectrum[k]);
        }
    return power;
}

// Mean power within a third of an octave around each bin, held constant outside
// the equalised band.
std::vector<double> smoothed(const std::vector<double>& power)
{
    std::vector<double> cumulative(kBins + 1, 0.0);
    for (int k = 0; k < kBins; ++k)
        cumulative[k + 1] = cumulative[k] + power[k];
    auto bandMean = [&](double f) {
        const double ratio = std::pow(2.0, kSmoothingHalfWidthOctaves);
        const int lo = std::max(1, static_cast<int>(std::ceil(f / ratio / kBinHz)));
        const int hi = std::min(kBins - 1, static_cast<int>(std::floor(f * ratio / kBinHz)));
        return (cumulative[hi + 1] - cumulative[lo]) / (hi + 1 - lo);
    };
    std::vector<double> out(kBins);
    for (int k = 0; k < kBins; ++k)
        out[k] = bandMean(std::clamp(k * kBinHz, kLowestEqualisedHz, kHighestEqualisedHz));
    return out;
}

// Mean level in dB over the equalised band, each octave counting alike.
double meanLevelDb(const std::vector<double>& power)
{
    double sum = 0.0, weight = 0.0;
    for (int k = 1; k < kBins; ++k)
    {
        const double f = k * kBinHz;
        if (f < kLowestEqualisedHz || f > kHighestEqualisedHz)
            continue;
        sum += 10.0 * std::log10(power[k]) / f;
        weight += 1.0 / f;
    }
    return sum / weight;
}

std::vector<double> powerResponse(const std::vector<double>& taps)
{
    std::vector<Complex> spectrum(kMinimumPhaseDesignSize);
    for (std::size_t n = 0; n < taps.size(); ++n)
        spectrum[n] = taps[n];
    fft(spectrum);
    std::vector<double> out(kBins);
    for (int k = 0; k < kBins; ++k)
        out[k] = std::norm(spectrum[k]);
    return out;
}

} // namespace

std::vector<double> diffuseFieldEqualiser(const HrirTables& measured)
{
    const std::vector<double> power = diffuseFieldPower(measured);
    const std::vector<double> average = smoothed(power);
    const double reference = meanLevelDb(average);
    std::vector<double> inverse(kBins);
    for (int k = 0; k < kBins; ++k)
    {
        const double correction = std::clamp(reference - 10.0 * std::log10(average[k]), -kLargestCorrectionDb,
                                             kLargestCorrectionDb);
        inverse[k] = std::pow(10.0, correction / 10.0);
    }
    std::vector<double> taps = minimumPhaseFilter(inverse, kEqualiserTaps, kEqualiserFadeTaps);

    // The set keeps its diffuse-field energy (Parseval over the bins).
    const std::vector<double> response = powerResponse(taps);
    double before = 0.0, after = 0.0;
    for (int k = 0; k < kBins; ++k)
    {
        const double both = (k == 0 || k == kBins - 1) ? 1.0 : 2.0;
        before += both * power[k];
        after += both * power[k] * response[k];
    }
    const double scale = std::sqrt(before / after);
    for (double& t : taps)
        t *= scale;
    return taps;
}

std::vector<float> equalised(const std::vector<float>& response, const std::vector<double>& equaliser)
{
    std::vector<float> out(response.size());
    for (std::size_t n = 0; n < response.size(); ++n)
    {
        double acc = 0.0;
        for (std::size_t j = 0; j < equaliser.size() && j <= n; ++j)
            acc += equaliser[j] * response[n - j];
        out[n] = static_cast<float>(acc);
    }
    return out;
}

} // namespace tablegen
