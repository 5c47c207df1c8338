#include "engine/HV_DirectHrtf.h"

#include "engine/HV_BankRun.h"
#include "engine/HV_DirectDesign.h"
#include "engine/HV_Fft.h"
#include "engine/HV_Maths.h"
#include "engine/HV_HrtfTables.h"
#include "engine/HV_Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hv_hrtf = hv_hrtfTables;
using namespace hv_hrtfTables;

namespace
{
double wrapPhase(double dp) { return dp - kTwoPi * hv_floor(dp / kTwoPi + 0.5); }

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

// Windows 0 .. kWindows - 1 of x (starting at x, x + 1, ...) against the
// pair, the filters loaded once per group for all of them: each window sums
// its taps lane by lane in tap order, then adds its lanes in lane order.
template <int kWindows>
__attribute__((always_inline)) inline void convolveWindows(const float* __restrict filters, const float* __restrict x,
                                                           float* __restrict outLeft, float* __restrict outRight)
{
    hv_lanes accL[kWindows] = {};
    hv_lanes accR[kWindows] = {};
    for (int g = 0; g < kFilterTaps; g += HV_SIMD_LANES)
    {
        hv_lanes left, right;
        std::memcpy(&left, filters + g, sizeof(hv_lanes));
        std::memcpy(&right, filters + kFilterTaps + g, sizeof(hv_lanes));
        for (int k = 0; k < kWindows; ++k)
        {
            hv_lanes input;
            std::memcpy(&input, x + k + g, sizeof(hv_lanes));
            accL[k] += left * input;
            accR[k] += right * input;
        }
    }
    for (int k = 0; k < kWindows; ++k)
    {
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int l = 0; l < HV_SIMD_LANES; ++l)
        {
            sumL += accL[k][l];
            sumR += accR[k][l];
        }
        outLeft[k] = sumL;
        outRight[k] = sumR;
    }
}

HV_SIMD_HOT void hv_convolvePair(const float* __restrict filters, const float* __restrict x, float& outLeft,
                                 float& outRight)
{
    convolveWindows<1>(filters, x, &outLeft, &outRight);
}

// hv_convolvePair for the windows of x that start at 0 .. windows - 1 (a
// multiple of 4), four per pass over the filters: the same sums in the same
// order, and four times as many independent sums in flight.
HV_SIMD_HOT void hv_convolvePairWindows(const float* __restrict filters, const float* __restrict x, int windows,
                                        float* __restrict outLeft, float* __restrict outRight)
{
    constexpr int kPerPass = 4;
    for (int o = 0; o < windows; o += kPerPass)
        convolveWindows<kPerPass>(filters, x + o, outLeft + o, outRight + o);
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

using EarBins = HV_DesignEarBins;

// Bin k of one ear, blended in magnitude and phase between the two measured
// azimuths and turned back into a complex value.
inline void earBin(const EarBins& e, int k, double wLo, double wHi, double& re, double& im)
{
    const double mag = e.magLo[k] * wLo + e.magHi[k] * wHi;
    double s, c;
    hv_sinCos(e.phaseLo[k] + wHi * e.step[k], s, c);
    re = mag * c;
    im = mag * s;
}

#if HV_SIMD_HAS_VECTOR_TYPES
// The same for four bins from k on (hv_sinCosT lane by lane), so every lane
// equals earBin's result bit for bit.
__attribute__((always_inline)) inline void earBins4(const EarBins& e, int k, double wLo, double wHi, hv_d4& re,
                                                    hv_d4& im)
{
    hv_d4 magLo, magHi, phaseLo, step;
    std::memcpy(&magLo, e.magLo + k, sizeof magLo);
    std::memcpy(&magHi, e.magHi + k, sizeof magHi);
    std::memcpy(&phaseLo, e.phaseLo + k, sizeof phaseLo);
    std::memcpy(&step, e.step + k, sizeof step);
    const hv_d4 mag = magLo * wLo + magHi * wHi;
    hv_d4 s, c;
    hv_sinCosT(phaseLo + wHi * step, s, c);
    re = mag * c;
    im = mag * s;
}
#endif

// One group of four neighbouring entries of the bit-reversed spectrum (from
// slot on) after the transform's first two stages. Group g holds the bins
// g, g + n/2, g + n/4 and g + 3n/4, g = hv_bitReversed(slot, n) < n/4.
template <typename T>
inline void storeGroup(double* re, double* im, int slot, T r0, T i0, T r1, T i1, T r2, T i2, T r3, T i3)
{
    hv_fftInverseRadix4(r0, i0, r1, i1, r2, i2, r3, i3);
    re[slot] = r0, re[slot + 1] = r1, re[slot + 2] = r2, re[slot + 3] = r3;
    im[slot] = i0, im[slot + 1] = i1, im[slot + 2] = i2, im[slot + 3] = i3;
}

// Group g of the design's spectrum, bin by bin: the ears' bins g and
// n/4 + g fill it as themselves, n/2 - g and n/4 - g as mirrors (bins 0 and
// n/2 have none), each blended and turned into a complex value.
HV_SIMD_EXACT void designGroup(const EarBins& left, const EarBins& right, double wLo, double wHi, int n, int g,
                               int slot, double* re, double* im)
{
    const int quarter = n / 4;
    const int bins[4] = { g, n / 2 - g, quarter + g, quarter - g };
    double r[4], i[4];
    for (int b = 0; b < 4; ++b)
    {
        double lRe, lIm, rRe, rIm;
        earBin(left, bins[b], wLo, wHi, lRe, lIm);
        earBin(right, bins[b], wLo, wHi, rRe, rIm);
        if (bins[b] == 0 || bins[b] == n / 2)
            r[b] = lRe, i[b] = rRe;
        else if (b % 2 == 0)
            hv_packedBin(lRe, lIm, rRe, rIm, r[b], i[b]);
        else
            hv_packedMirror(lRe, lIm, rRe, rIm, r[b], i[b]);
    }
    storeGroup(re, im, slot, r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3]);
}

#if HV_SIMD_HAS_VECTOR_TYPES
__attribute__((always_inline)) inline void reversed(const hv_d4& v, hv_d4& r) { r = hv_d4 { v[3], v[2], v[1], v[0] }; }

// earBins4 for the four bins from k down.
__attribute__((always_inline)) inline void earBins4Down(const EarBins& e, int k, double wLo, double wHi, hv_d4& re,
                                                        hv_d4& im)
{
    hv_d4 upRe, upIm;
    earBins4(e, k - 3, wLo, wHi, upRe, upIm);
    reversed(upRe, re);
    reversed(upIm, im);
}

// The fill's vectors for hv_designSpectrumSideBySide: four doubles.
struct DesignLanes4
{
    typedef hv_d4 V;
    static constexpr int width = 4;
    __attribute__((always_inline)) static double get(const hv_d4& v, int l) { return v[l]; }
    __attribute__((always_inline)) static void set(hv_d4& v, int l, double x) { v[l] = x; }
    __attribute__((always_inline)) static void earBins(const EarBins& e, int k, double wLo, double wHi, hv_d4& re,
                                                       hv_d4& im)
    {
        earBins4(e, k, wLo, wHi, re, im);
    }
    __attribute__((always_inline)) static void earBinsDown(const EarBins& e, int k, double wLo, double wHi, hv_d4& re,
                                                           hv_d4& im)
    {
        earBins4Down(e, k, wLo, wHi, re, im);
    }
};
#endif

// The design's spectrum in the transform's bit-reversed order, with the
// transform's first two stages done as it is filled (the radix-4 butterfly
// of each group of four neighbouring entries, hv_fftInverseRadix4), so that
// the transform goes on with hv_fftInverseSplitFromLength8. slot[g] is the
// first entry of group g. The ears' bins g, n/4 - g, n/4 + g and n/2 - g
// fill groups g and n/4 - g together, so every bin is blended and turned
// into a complex value once (bin n/4 twice); four neighbouring g are
// evaluated side by side in vector lanes, group n/8 on its own. Groups
// below from (a multiple of 4) are left as they are.
HV_SIMD_HOT HV_SIMD_EXACT void hv_designSpectrum(const EarBins& left, const EarBins& right, double wLo, double wHi,
                                                 int n, const int* __restrict slot, double* __restrict re,
                                                 double* __restrict im, int from)
{
    const int quarter = n / 4;
    int g = from;
#if HV_SIMD_HAS_VECTOR_TYPES
    g = hv_designSpectrumSideBySide<DesignLanes4>(left, right, wLo, wHi, n, slot, re, im, g);
#endif
    for (; g < n / 8; ++g)
    {
        designGroup(left, right, wLo, wHi, n, g, slot[g], re, im);
        if (g > 0)
            designGroup(left, right, wLo, wHi, n, quarter - g, slot[quarter - g], re, im);
    }
    designGroup(left, right, wLo, wHi, n, n / 8, slot[n / 8], re, im);
}

HV_SIMD_HOT void hv_toFloat(const double* __restrict from, int n, float* __restrict to)
{
    for (int k = 0; k < n; ++k)
        to[k] = (float)from[k];
}

// filter[k] = sum over m of frac[m] * g[k + m], each tap summed from m = 0
// up (from a zero start, as a plain loop sums). The taps are taken a block
// of six vectors at a time, their sums held in registers across the twelve
// steps.
#if defined(__GNUC__) || defined(__clang__)
HV_SIMD_HOT HV_SIMD_EXACT void hv_fracDelay(const float* __restrict frac, const float* __restrict g,
                                            float* __restrict filter)
{
    constexpr int kBlock = 6 * HV_SIMD_LANES;
    static_assert(kFilterTaps % kBlock == 0, "filter length in whole blocks");
    // (Named sums: GCC keeps an array of vectors on the stack.)
    for (int k = 0; k < kFilterTaps; k += kBlock)
    {
        hv_lanes a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {};
        for (int m = 0; m < HV_DirectHrtf::kFracTaps; ++m)
        {
            const float f = frac[m];
            const float* x = g + k + m;
            hv_lanes x0, x1, x2, x3, x4, x5;
            std::memcpy(&x0, x, sizeof x0);
            std::memcpy(&x1, x + HV_SIMD_LANES, sizeof x1);
            std::memcpy(&x2, x + 2 * HV_SIMD_LANES, sizeof x2);
            std::memcpy(&x3, x + 3 * HV_SIMD_LANES, sizeof x3);
            std::memcpy(&x4, x + 4 * HV_SIMD_LANES, sizeof x4);
            std::memcpy(&x5, x + 5 * HV_SIMD_LANES, sizeof x5);
            a0 += f * x0;
            a1 += f * x1;
            a2 += f * x2;
            a3 += f * x3;
            a4 += f * x4;
            a5 += f * x5;
        }
        float* out = filter + k;
        std::memcpy(out, &a0, sizeof a0);
        std::memcpy(out + HV_SIMD_LANES, &a1, sizeof a1);
        std::memcpy(out + 2 * HV_SIMD_LANES, &a2, sizeof a2);
        std::memcpy(out + 3 * HV_SIMD_LANES, &a3, sizeof a3);
        std::memcpy(out + 4 * HV_SIMD_LANES, &a4, sizeof a4);
        std::memcpy(out + 5 * HV_SIMD_LANES, &a5, sizeof a5);
    }
}
#else
void hv_fracDelay(const float* frac, const float* g, float* filter)
{
    for (int k = 0; k < kFilterTaps; ++k)
    {
        float acc = 0.0f;
        for (int m = 0; m < HV_DirectHrtf::kFracTaps; ++m)
            acc += frac[m] * g[k + m];
        filter[k] = acc;
    }
}
#endif
} // namespace

void hv_designSpectrumFrom(const HV_DesignJob& job, int from)
{
    hv_designSpectrum(job.left, job.right, job.wLo, job.wHi, job.n, job.slot, job.re, job.im, from);
}

void hv_directDesignDefault(const HV_DesignJob& job)
{
    hv_designSpectrumFrom(job, 0);
    hv_fftInverseSplitFromLength8(job.re, job.im, job.n, job.twiddleRe, job.twiddleIm);
}

namespace
{
using DesignVersion = void (*)(const HV_DesignJob&);

// The highest version the CPU runs, capped by ZM_SIMD_LEVEL as the bank's
// run kernel is (hv_simdLevelCap).
DesignVersion chooseDesign()
{
#if defined(HV_BANK_RUN_X86) && !defined(HV_SIMD_DISABLE_CLONES)
    __builtin_cpu_init();
    if (hv_simdLevelCap().x86v4 && __builtin_cpu_supports("x86-64-v4"))
        return hv_directDesignX86v4;
#endif
    return hv_directDesignDefault;
}

const DesignVersion kDesign = chooseDesign();
} // namespace

const char* hv_directDesignLevel()
{
#if defined(HV_BANK_RUN_X86) && !defined(HV_SIMD_DISABLE_CLONES)
    if (kDesign == hv_directDesignX86v4)
        return "x86-64-v4 (AVX-512)";
#endif
    return hv_simdLevel();
}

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

void HV_DirectHrtf::measuredSpectrum(int ear, int a, std::complex<double>* bins) const
{
    const float* row = (ear == 0 ? hrirL : hrirR).data() + (size_t)a * rowLength;
    std::fill(bins, bins + fftSize, std::complex<double>());
    std::copy(row, row + rowLength, bins);
    hv_fftForward(bins, fftSize);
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

    kDesign(designJob(lo, hi, t));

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

HV_DesignJob HV_DirectHrtf::designJob(int lo, int hi, float t)
{
    // The measured azimuths bracket the angle as neighbours on the circle,
    // so the phase steps prepared for lo lead to hi.
    const size_t rowLo = (size_t)lo * designBins;
    const size_t rowHi = (size_t)hi * designBins;
    HV_DesignJob job;
    job.left = { polarMagL.data() + rowLo, polarMagL.data() + rowHi, polarPhaseL.data() + rowLo,
                 polarStepL.data() + rowLo };
    job.right = { polarMagR.data() + rowLo, polarMagR.data() + rowHi, polarPhaseR.data() + rowLo,
                  polarStepR.data() + rowLo };
    job.wLo = 1.0f - t;
    job.wHi = t;
    job.n = fftSize;
    job.slot = binSlot.data();
    job.re = designRe.data();
    job.im = designIm.data();
    job.twiddleRe = inverseTwiddleRe.data();
    job.twiddleIm = inverseTwiddleIm.data();
    return job;
}

void HV_DirectHrtf::buildDesignTables()
{
    designBins = fftSize / 2 + 1;
    // One measured row's spectrum at a time, in a buffer kept for the next
    // preparation: the instance holds the polar tables only.
    rowSpectrum.assign(fftSize, std::complex<double>());
    for (int ear = 0; ear < 2; ++ear)
    {
        std::vector<double>& mag = ear == 0 ? polarMagL : polarMagR;
        std::vector<double>& phase = ear == 0 ? polarPhaseL : polarPhaseR;
        std::vector<double>& step = ear == 0 ? polarStepL : polarStepR;
        mag.assign((size_t)kAzimuths * designBins, 0.0);
        phase.assign((size_t)kAzimuths * designBins, 0.0);
        step.assign((size_t)kAzimuths * designBins, 0.0);
        for (int a = 0; a < kAzimuths; ++a)
        {
            measuredSpectrum(ear, a, rowSpectrum.data());
            for (int k = 0; k < designBins; ++k)
            {
                const std::complex<double>& v = rowSpectrum[k];
                mag[(size_t)a * designBins + k] = std::hypot(v.real(), v.imag());
                phase[(size_t)a * designBins + k] = std::atan2(v.imag(), v.real());
            }
        }
        for (int a = 0; a < kAzimuths; ++a)
        {
            const int next = (a + 1) % kAzimuths;
            for (int k = 0; k < designBins; ++k)
                step[(size_t)a * designBins + k] = wrapPhase(phase[(size_t)next * designBins + k]
                                                             - phase[(size_t)a * designBins + k]);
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
