#include "engine/HV_DirectHrtf.h"

#include "engine/HV_Fft.h"
#include "engine/HV_Maths.h"
#include "engine/HV_HrtfTables.h"
#include "engine/HV_Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hv_hrtf = hv_hrtfTables;
using namespace hv_hrtfTables;

namespace
{
double wrapPhase(double dp)
{
    return dp - kTwoPi * hv_floor(dp / kTwoPi + 0.5);
}

// Zeroth-order modified Bessel function, 40 terms of its power series.
double besselI0(double b)
{
    double term = 1.0;
    double sum = 1.0;
    for (int j = 1; j < 40; ++j)
    {
        const double q = b / (2.0 * j);
        term *= q * q;
        sum += term;
    }
    return sum;
}

// Hot loops of the direct filter, compiled per instruction set (HV_Simd.h).
// The design's loops (sine and cosine of the bins, polar values, fractional
// delay, and the inverse transform in HV_Fft.cpp) are HV_SIMD_EXACT as well:
// without it the AVX2 version fuses multiply-adds and the designed filter
// would differ from one CPU to another in its last bits (the cost is about
// a tenth of a design).
constexpr int kFilterTaps = HV_DirectHrtf::kTaps;

// Product and sum rounded apart in every version, so that the filter in use
// takes the same values on every CPU.
HV_SIMD_HOT HV_SIMD_EXACT void hv_crossfadeTaps(float* __restrict inUse, const float* __restrict target, float coeff)
{
    for (int k = 0; k < 2 * kFilterTaps; ++k)
        inUse[k] = inUse[k] + (target[k] - inUse[k]) * coeff;
}

// The dot products use the compilers' vector type: written with per-lane
// accumulator arrays, GCC 12 vectorises this short loop across the groups
// with permutes, about ten times slower than plain vector code. Each lane
// still sums its taps in order and the lanes are added in order, so every
// version gives the same sums (up to the FMA contraction of the v3 clone).
#if defined(__GNUC__) || defined(__clang__)
typedef float hv_lanes __attribute__((vector_size(HV_SIMD_LANES * sizeof(float))));

HV_SIMD_HOT void hv_convolvePair(const float* __restrict filters, const float* __restrict x,
                                 float& outLeft, float& outRight)
{
    hv_lanes accL = {};
    hv_lanes accR = {};
    for (int g = 0; g < kFilterTaps; g += HV_SIMD_LANES)
    {
        hv_lanes left, right, input;
        std::memcpy(&left, filters + g, sizeof(hv_lanes));
        std::memcpy(&right, filters + kFilterTaps + g, sizeof(hv_lanes));
        std::memcpy(&input, x + g, sizeof(hv_lanes));
        accL += left * input;
        accR += right * input;
    }
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (int l = 0; l < HV_SIMD_LANES; ++l)
    {
        sumL += accL[l];
        sumR += accR[l];
    }
    outLeft = sumL;
    outRight = sumR;
}

// hv_convolvePair for the windows of x that start at 0 .. windows - 1 (a
// multiple of 4), four per pass over the filters: the same sums in the same
// order, the filters loaded once for four outputs, and four times as many
// independent sums in flight.
HV_SIMD_HOT void hv_convolvePairWindows(const float* __restrict filters, const float* __restrict x, int windows,
                                        float* __restrict outLeft, float* __restrict outRight)
{
    constexpr int kPerPass = 4;
    for (int o = 0; o < windows; o += kPerPass)
    {
        hv_lanes accL[kPerPass] = {};
        hv_lanes accR[kPerPass] = {};
        for (int g = 0; g < kFilterTaps; g += HV_SIMD_LANES)
        {
            hv_lanes left, right;
            std::memcpy(&left, filters + g, sizeof(hv_lanes));
            std::memcpy(&right, filters + kFilterTaps + g, sizeof(hv_lanes));
            for (int k = 0; k < kPerPass; ++k)
            {
                hv_lanes input;
                std::memcpy(&input, x + o + k + g, sizeof(hv_lanes));
                accL[k] += left * input;
                accR[k] += right * input;
            }
        }
        for (int k = 0; k < kPerPass; ++k)
        {
            float sumL = 0.0f;
            float sumR = 0.0f;
            for (int l = 0; l < HV_SIMD_LANES; ++l)
            {
                sumL += accL[k][l];
                sumR += accR[k][l];
            }
            outLeft[o + k] = sumL;
            outRight[o + k] = sumR;
        }
    }
}
#else
void hv_convolvePair(const float* filters, const float* x, float& outLeft, float& outRight)
{
    float accL[HV_SIMD_LANES] = {};
    float accR[HV_SIMD_LANES] = {};
    for (int g = 0; g < kFilterTaps; g += HV_SIMD_LANES)
        for (int l = 0; l < HV_SIMD_LANES; ++l)
        {
            accL[l] += filters[g + l] * x[g + l];
            accR[l] += filters[kFilterTaps + g + l] * x[g + l];
        }
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (int l = 0; l < HV_SIMD_LANES; ++l)
    {
        sumL += accL[l];
        sumR += accR[l];
    }
    outLeft = sumL;
    outRight = sumR;
}

void hv_convolvePairWindows(const float* filters, const float* x, int windows, float* outLeft, float* outRight)
{
    for (int o = 0; o < windows; ++o)
        hv_convolvePair(filters, x + o, outLeft[o], outRight[o]);
}
#endif

static_assert(HV_DirectHrtf::kTaps % HV_SIMD_LANES == 0, "filter length in whole SIMD groups");

// Sine and cosine of every bin's interpolated phase, four lanes at a time
// with the compilers' vector type, the last few one by one.
#if HV_SIMD_HAS_VECTOR_TYPES
HV_SIMD_HOT HV_SIMD_EXACT void hv_sinCosBins(const double* __restrict phase, int n, double* __restrict sine, double* __restrict cosine)
{
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        hv_d4 x, s, c;
        std::memcpy(&x, phase + k, sizeof x);
        hv_sinCosT(x, s, c);
        std::memcpy(sine + k, &s, sizeof s);
        std::memcpy(cosine + k, &c, sizeof c);
    }
    for (; k < n; ++k)
        hv_sinCos(phase[k], sine[k], cosine[k]);
}
#else
void hv_sinCosBins(const double* phase, int n, double* sine, double* cosine)
{
    for (int k = 0; k < n; ++k)
        hv_sinCos(phase[k], sine[k], cosine[k]);
}
#endif

// mag[k] = magLo[k] wLo + magHi[k] wHi and phase[k] = phaseLo[k] + wHi
// step[k]: the design's blend of two measured azimuths, bin by bin; the
// same arithmetic in every version.
HV_SIMD_HOT HV_SIMD_EXACT void hv_blendPolar(const double* __restrict magLo, const double* __restrict magHi,
                                             const double* __restrict phaseLo, const double* __restrict step,
                                             double wLo, double wHi, int n, double* __restrict mag,
                                             double* __restrict phase)
{
    for (int k = 0; k < n; ++k)
    {
        mag[k] = magLo[k] * wLo + magHi[k] * wHi;
        phase[k] = phaseLo[k] + wHi * step[k];
    }
}

HV_SIMD_HOT void hv_toFloat(const double* __restrict from, int n, float* __restrict to)
{
    for (int k = 0; k < n; ++k)
        to[k] = (float)from[k];
}

// filter[k] = sum over m of frac[m] * g[k + m], each tap summed from m = 0
// up; the loops run across the taps so that each tap keeps that order.
HV_SIMD_HOT HV_SIMD_EXACT void hv_fracDelay(const float* __restrict frac, const float* __restrict g, float* __restrict filter)
{
    float acc[kFilterTaps];
    for (int k = 0; k < kFilterTaps; ++k)
        acc[k] = 0.0f;
    for (int m = 0; m < HV_DirectHrtf::kFracTaps; ++m)
    {
        const float f = frac[m];
        for (int k = 0; k < kFilterTaps; ++k)
            acc[k] += f * g[k + m];
    }
    for (int k = 0; k < kFilterTaps; ++k)
        filter[k] = acc[k];
}
} // namespace

// ---------------------------------------------------------------------------
// HV_DirectHrtf
// ---------------------------------------------------------------------------

HV_DirectHrtf::HV_DirectHrtf() = default;

void HV_DirectHrtf::prepare(double sampleRate)
{
    const double fs = sampleRate;
    const double r = fs / kTableRate;

    irLength = r == 1.0 ? kTableTaps : (int)std::ceil((kTableTaps - 1) * r) + 1;
    rowLength = irLength + 144;
    bulkDelay = (float)(kTableReference * r);

    buildRows(r);
    buildFracDelayTable();
    fftSize = 64;
    while (fftSize < rowLength)
        fftSize *= 2;
    buildSpectra();
    buildDesignTables();

    // About 4 ms to blend a new design in; after crossfadeLength steps less
    // than e^-8 of the difference is left.
    crossfadeCoeff = (float)(1.0 - std::exp(-1.0 / (0.004 * fs)));
    crossfadeLength = (int)(8.0 / (double)crossfadeCoeff) + 1;

    hasFilter = false;
    crossfadeLeft = 0;
    prepared = true;
    clearHistory();
}

void HV_DirectHrtf::buildRows(double r)
{
    hrirL.assign((size_t)kAzimuths * rowLength, 0.0f);
    delayL.assign(kAzimuths, 0.0f);
    hrirR.assign((size_t)kAzimuths * rowLength, 0.0f);
    delayR.assign(kAzimuths, 0.0f);

    // Diffuse-field level of the measured set, so the direct sound sits at
    // the same level as the equalised reverberant field.
    double w[kAzimuths];
    hv_azimuthWeights(hv_hrtf::kAz, w);
    double energy = 0.0;
    for (int a = 0; a < kAzimuths; ++a)
    {
        double sumL = 0.0, sumR = 0.0;
        for (int t = 0; t < kTableTaps; ++t)
        {
            sumL += (double)hv_hrtf::kAlL[a][t] * hv_hrtf::kAlL[a][t];
            sumR += (double)hv_hrtf::kAlR[a][t] * hv_hrtf::kAlR[a][t];
        }
        energy += (w[a] * 0.5) * (sumL + sumR);
    }
    const double scale = 1.0 / (std::sqrt(energy) * r);

    for (int a = 0; a < kAzimuths; ++a)
    {
        delayL[a] = r == 1.0 ? hv_hrtf::kDelL[a] : (float)(hv_hrtf::kDelL[a] * r);
        delayR[a] = r == 1.0 ? hv_hrtf::kDelR[a] : (float)(hv_hrtf::kDelR[a] * r);
    }

    if (r == 1.0)
    {
        for (int a = 0; a < kAzimuths; ++a)
            for (int t = 0; t < kTableTaps; ++t)
            {
                hrirL[(size_t)a * rowLength + 16 + t] = (float)(hv_hrtf::kAlL[a][t] * scale);
                hrirR[(size_t)a * rowLength + 16 + t] = (float)(hv_hrtf::kAlR[a][t] * scale);
            }
        return;
    }

    // Band-limited resampling with a Hann-windowed sinc. The kernel depends
    // only on the output sample, so it is computed once for all 256 rows.
    const double c = std::min(r, 1.0);
    const double hw = 24.0 / c;
    double sincV[kTableTaps];
    double windowV[kTableTaps];
    for (int n = 0; n < irLength; ++n)
    {
        const double t = n / r;
        const int lo = std::max(0, (int)std::ceil(t - hw));
        const int hi = std::min(kTableTaps - 1, (int)std::floor(t + hw));
        for (int k = lo; k <= hi; ++k)
        {
            const double arg = kPi * c * (t - k);
            sincV[k] = std::fabs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg;
            windowV[k] = 1.0 + std::cos(kPi * (t - k) / hw);
        }
        for (int a = 0; a < kAzimuths; ++a)
        {
            double accL = 0.0, accR = 0.0;
            for (int k = lo; k <= hi; ++k)
            {
                accL += (double)hv_hrtf::kAlL[a][k] * c * sincV[k] * 0.5 * windowV[k];
                accR += (double)hv_hrtf::kAlR[a][k] * c * sincV[k] * 0.5 * windowV[k];
            }
            hrirL[(size_t)a * rowLength + 16 + n] = (float)(accL * scale);
            hrirR[(size_t)a * rowLength + 16 + n] = (float)(accR * scale);
        }
    }
}

void HV_DirectHrtf::buildFracDelayTable()
{
    // Kaiser-windowed sinc (beta 7, half-width 6): one 12-tap filter per
    // 1/512 of a sample, normalised to unit gain at 0 Hz.
    const double i0Beta = 168.59390851028974;
    for (int p = 0; p <= kFracPhases; ++p)
    {
        const double f = p * 0.001953125;
        double taps[kFracTaps];
        double sum = 0.0;
        for (int m = 0; m < kFracTaps; ++m)
        {
            const double v = (m - 5) - f;
            const double x = kPi * v;
            const double s = std::fabs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
            const double u = v / 6.0;
            const double k = std::fabs(u) >= 1.0 ? 0.0 : besselI0(7.0 * std::sqrt(1.0 - u * u)) / i0Beta;
            taps[m] = s * k;
            sum += taps[m];
        }
        for (int m = 0; m < kFracTaps; ++m)
            fracDelayTable[p][m] = (float)(taps[m] / sum);
    }
}

void HV_DirectHrtf::buildSpectra()
{
    for (int ear = 0; ear < 2; ++ear)
    {
        std::vector<std::complex<double>>& spectrum = ear == 0 ? spectrumL : spectrumR;
        const std::vector<float>& rows = ear == 0 ? hrirL : hrirR;
        spectrum.assign((size_t)kAzimuths * fftSize, std::complex<double>());
        for (int a = 0; a < kAzimuths; ++a)
        {
            std::complex<double>* bins = spectrum.data() + (size_t)a * fftSize;
            for (int t = 0; t < rowLength; ++t)
                bins[t] = rows[(size_t)a * rowLength + t];
            hv_fftForward(bins, fftSize);
        }
    }
}

void HV_DirectHrtf::setDirection(float angle)
{
    if (!prepared)
        return;
    const int calls = callsSinceDesign;
    callsSinceDesign = std::min(calls + 1, 3);

    const float az = hv_wrapAngle(angle);
    if (hasFilter && (calls < 3 || hv_arcDistance(az, lastAngle) < 1.0f))
        return;
    callsSinceDesign = 0;
    lastAngle = az;

    const int ub = (int)(std::upper_bound(hv_hrtf::kAz, hv_hrtf::kAz + kAzimuths, az) - hv_hrtf::kAz);
    const int i = std::max(ub, 1);
    const int lo = i - 1;
    const int hi = ub < kAzimuths ? i : 0;
    const float azHi = ub < kAzimuths ? hv_hrtf::kAz[i] : 360.0f;
    const float t = (az - hv_hrtf::kAz[lo]) / (azHi - hv_hrtf::kAz[lo]);

    // The measured azimuths bracket the angle as neighbours on the circle,
    // so the phase steps prepared for lo lead to hi.
    interpolateSpectrum(lo, t, 0);
    interpolateSpectrum(lo, t, 1);
    hv_sinCosBins(binPhase.data(), 2 * designBins, binSin.data(), binCos.data());

    // Both ears' responses are real, so one inverse transform carries both:
    // the left ear's spectrum as the real signal's, the right ear's times i.
    // Each ear's spectrum is conjugate-symmetric, mirrored about fftSize/2.
    // Bins 0 and fftSize/2 have no mirror: an imaginary part there (a phase
    // blended between 0 and pi) adds only to the imaginary part of the ear's
    // own response, which is not used, so it is left out rather than let
    // into the other ear.
    const int half = fftSize / 2;
    for (int k = 0; k <= half; ++k)
    {
        const double lRe = binMag[k] * binCos[k];
        const double lIm = binMag[k] * binSin[k];
        const double rRe = binMag[designBins + k] * binCos[designBins + k];
        const double rIm = binMag[designBins + k] * binSin[designBins + k];
        const int slot = binSlot[k];
        if (k == 0 || k == half)
        {
            designRe[slot] = lRe;
            designIm[slot] = rRe;
            continue;
        }
        const int mirror = binSlot[fftSize - k];
        designRe[slot] = lRe - rIm;
        designIm[slot] = lIm + rRe;
        designRe[mirror] = lRe + rIm;
        designIm[mirror] = rRe - lIm;
    }
    hv_fftInverseSplit(designRe.data(), designIm.data(), fftSize, inverseTwiddleRe.data(), inverseTwiddleIm.data());

    placeEar(0, t, lo, hi, newFilter[0]);
    placeEar(1, t, lo, hi, newFilter[1]);

    if (!hasFilter)
    {
        snapToDesign();
        hasFilter = true;
    }
    else
    {
        crossfadeLeft = crossfadeLength;
    }
}

void HV_DirectHrtf::buildDesignTables()
{
    designBins = fftSize / 2 + 1;
    for (int ear = 0; ear < 2; ++ear)
    {
        const std::vector<std::complex<double>>& spectrum = ear == 0 ? spectrumL : spectrumR;
        std::vector<double>& mag = ear == 0 ? polarMagL : polarMagR;
        std::vector<double>& phase = ear == 0 ? polarPhaseL : polarPhaseR;
        std::vector<double>& step = ear == 0 ? polarStepL : polarStepR;
        mag.assign((size_t)kAzimuths * designBins, 0.0);
        phase.assign((size_t)kAzimuths * designBins, 0.0);
        step.assign((size_t)kAzimuths * designBins, 0.0);
        for (int a = 0; a < kAzimuths; ++a)
            for (int k = 0; k < designBins; ++k)
            {
                const std::complex<double>& v = spectrum[(size_t)a * fftSize + k];
                mag[(size_t)a * designBins + k] = std::hypot(v.real(), v.imag());
                phase[(size_t)a * designBins + k] = std::atan2(v.imag(), v.real());
            }
        for (int a = 0; a < kAzimuths; ++a)
        {
            const int next = (a + 1) % kAzimuths;
            for (int k = 0; k < designBins; ++k)
                step[(size_t)a * designBins + k] =
                    wrapPhase(phase[(size_t)next * designBins + k] - phase[(size_t)a * designBins + k]);
        }
    }
    inverseTwiddleRe.assign(fftSize - 1, 0.0);
    inverseTwiddleIm.assign(fftSize - 1, 0.0);
    hv_fftInverseTwiddles(inverseTwiddleRe.data(), inverseTwiddleIm.data(), fftSize);
    designRe.assign(fftSize, 0.0);
    designIm.assign(fftSize, 0.0);
    binSlot.assign(fftSize, 0);
    for (int k = 0; k < fftSize; ++k)
        binSlot[k] = hv_bitReversed(k, fftSize);
    binMag.assign(2 * (size_t)designBins, 0.0);
    binPhase.assign(2 * (size_t)designBins, 0.0);
    binSin.assign(2 * (size_t)designBins, 0.0);
    binCos.assign(2 * (size_t)designBins, 0.0);
}

// Magnitude and phase are interpolated separately (the phase along the
// shorter arc); the responses were aligned at the reference tap, so the
// phases of neighbouring azimuths stay close.
void HV_DirectHrtf::interpolateSpectrum(int lo, float t, int ear)
{
    const int hi = (lo + 1) % kAzimuths;
    const double wLo = 1.0f - t;
    const double wHi = t;
    const size_t nb = (size_t)designBins;
    const double* __restrict magLo = (ear == 0 ? polarMagL : polarMagR).data() + lo * nb;
    const double* __restrict magHi = (ear == 0 ? polarMagL : polarMagR).data() + hi * nb;
    const double* __restrict phaseLo = (ear == 0 ? polarPhaseL : polarPhaseR).data() + lo * nb;
    const double* __restrict stepLo = (ear == 0 ? polarStepL : polarStepR).data() + lo * nb;
    hv_blendPolar(magLo, magHi, phaseLo, stepLo, wLo, wHi, designBins, binMag.data() + ear * nb,
                  binPhase.data() + ear * nb);
}

// Gathers the ear's response (the real parts of the inverse transform for the
// left ear, the imaginary parts for the right) from 5 samples before the
// integer advance, then places the fractional part with the windowed-sinc
// table.
void HV_DirectHrtf::placeEar(int ear, float t, int lo, int hi, float* filter)
{
    const std::vector<float>& delay = ear == 0 ? delayL : delayR;
    const float wLo = 1.0f - t;
    const float d = delay[hi] * t + delay[lo] * wLo;
    const float s = (bulkDelay - (float)kReferenceTap) - d;
    const float sFloor = std::floor(s);
    const int i0 = (int)sFloor;
    const int p = (int)((s - sFloor) * (float)kFracPhases + 0.5f);

    // Sample q of the stored response (q = i0 - 5 + j) lies at index q + 16
    // of the transform's output; outside the stored row (or the transform)
    // the response is zero.
    alignas(32) float g[kGather];
    const double* response = ear == 0 ? designRe.data() : designIm.data();
    const int qEnd = std::min(irLength + 128, fftSize - 16);
    const int jBegin = std::min(std::max(-16 - (i0 - 5), 0), kGather);
    const int jEnd = std::max(std::min(qEnd - (i0 - 5), kGather), jBegin);
    std::fill(g, g + jBegin, 0.0f);
    hv_toFloat(response + (i0 - 5) + 16 + jBegin, jEnd - jBegin, g + jBegin);
    std::fill(g + jEnd, g + kGather, 0.0f);
    hv_fracDelay(fracDelayTable[p], g, filter);
}

void HV_DirectHrtf::processSample(float x, float& left, float& right)
{
    pushInput(x);

    if (crossfadeLeft > 0)
    {
        hv_crossfadeTaps(&filterInUse[0][0], &newFilter[0][0], crossfadeCoeff);
        --crossfadeLeft;
    }

    // The doubled ring holds the last kTaps inputs contiguously from
    // historyPos, newest first, so the dot product needs no wrap test.
    hv_convolvePair(&filterInUse[0][0], history + historyPos, left, right);
}

void HV_DirectHrtf::pushInput(float x)
{
    historyPos = historyPos == 0 ? kTaps - 1 : historyPos - 1;
    history[historyPos] = x;
    history[historyPos + kTaps] = x;
}

void HV_DirectHrtf::convolveAhead(const float* x, int n, float* left, float* right) const
{
    // The inputs newest first in front of the history: the window of input
    // j starts at n - 1 - j, as the ring will hold it once j is in. Zeros
    // after the history for the unused windows of the last pass.
    constexpr int kPerPass = 4;
    static_assert(kMaxAhead % kPerPass == 0, "whole passes of windows");
    alignas(32) float window[kMaxAhead + kTaps];
    for (int j = 0; j < n; ++j)
        window[n - 1 - j] = x[j];
    std::memcpy(window + n, history + historyPos, kTaps * sizeof(float));
    std::memset(window + n + kTaps, 0, static_cast<size_t>(kMaxAhead - n) * sizeof(float));
    float outL[kMaxAhead], outR[kMaxAhead];
    hv_convolvePairWindows(&filterInUse[0][0], window, (n + kPerPass - 1) / kPerPass * kPerPass, outL, outR);
    for (int j = 0; j < n; ++j)
    {
        left[j] = outL[n - 1 - j];
        right[j] = outR[n - 1 - j];
    }
}

void HV_DirectHrtf::clearHistory()
{
    std::fill(std::begin(history), std::end(history), 0.0f);
    historyPos = 0;
}

void HV_DirectHrtf::pointAt(float angle)
{
    if (!prepared)
        return;
    hasFilter = false;
    callsSinceDesign = 3;
    setDirection(angle);
}

void HV_DirectHrtf::snapToDesign()
{
    std::copy(&newFilter[0][0], &newFilter[0][0] + 2 * kTaps, &filterInUse[0][0]);
    crossfadeLeft = 0;
}

