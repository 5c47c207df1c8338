#include "engine/HV_Hrtf.h"

#include "engine/HV_Fft.h"
#include "engine/HV_HrtfMath.h"
#include "engine/HV_Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "hv_hrtf_tables.inc"

namespace
{
constexpr int kAzimuths = 128;
constexpr int kTableTaps = 296;
// Tap of the 44.1 kHz responses that all of them share as time zero.
constexpr int kTableReference = 129;
constexpr double kTableRate = 44100.0;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Mode indices sorted by ascending frequency (the order among equal
// frequencies does not matter).
std::vector<int> frequencyOrder(const std::vector<double>& freq)
{
    std::vector<int> order(freq.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&freq](int i, int j) { return freq[i] < freq[j]; });
    return order;
}

inline void prefetchRead(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

double wrapPhase(double dp)
{
    return dp - kTwoPi * std::floor(dp / kTwoPi + 0.5);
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
constexpr int kFilterTaps = HV_DirectHrtf::kTaps;

HV_SIMD_HOT void hv_crossfadeTaps(float* __restrict inUse, const float* __restrict target, float coeff)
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
#endif

static_assert(HV_DirectHrtf::kTaps % HV_SIMD_LANES == 0, "filter length in whole SIMD groups");
} // namespace

// ---------------------------------------------------------------------------
// HV_ModalHrtf: preparation
// ---------------------------------------------------------------------------

HV_ModalHrtf::HV_ModalHrtf() = default;

void HV_ModalHrtf::prepare(const double* freqs, int n)
{
    // Everything up to the equalisation depends only on the frequencies and
    // the constant tables. A re-preparation for the same modes (the host
    // asking for a longer block, possibly on the audio thread) keeps it
    // instead of recomputing 256 long transforms.
    const bool sameModes = prepared && n == nModes && std::equal(freqs, freqs + n, freq.begin());
    if (!sameModes)
        buildModeData(freqs, n);

    resetBanksAndRecords();
    pendingReady.exchange(false);
    baking = false;
    hasBaked = false;
    prepared = true;
}

void HV_ModalHrtf::buildModeData(const double* freqs, int n)
{
    prepared = false;
    freq.assign(freqs, freqs + n);
    nModes = n;

    // Consecutive frequencies step around the circle by the golden ratio, so
    // every band of the field arrives from all sides and neighbouring modes
    // never share a direction.
    const std::vector<int> order = frequencyOrder(freq);
    modeAzimuth.assign(n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const double x = i * 0.6180339887498949 + 0.5;
        modeAzimuth[order[i]] = (float)((x - std::floor(x)) * 360.0);
    }

    // Quarter-degree start points for the bracket search of a bake.
    azLookup.assign(1440, 0);
    int j = 0;
    for (int k = 0; k < 1440; ++k)
    {
        const float angle = k * 0.25f;
        while (j <= 126 && angle >= hv_hrtf::kAz[j + 1])
            ++j;
        azLookup[k] = j;
    }

    hrtfReL.assign((size_t)kAzimuths * n, 0.0f);
    hrtfReR.assign((size_t)kAzimuths * n, 0.0f);
    hrtfImL.assign((size_t)kAzimuths * n, 0.0f);
    hrtfImR.assign((size_t)kAzimuths * n, 0.0f);
    fillTransferValues();
    computeDiffuseField();
}

void HV_ModalHrtf::fillTransferValues()
{
    const int n = nModes;
    const int half = kFftSize / 2;

    // Every mode reads the same pair of bins at every azimuth.
    std::vector<int> bin(n);
    std::vector<double> blend(n);
    for (int m = 0; m < n; ++m)
    {
        double x = freq[m] * kFftSize / kTableRate;
        int k = (int)x;
        if (k >= half)
            x = half;
        if (k >= half - 1)
            k = half - 1;
        bin[m] = k;
        blend[m] = x - k;
    }

    std::vector<std::complex<double>> buffer(kFftSize);
    for (int a = 0; a < kAzimuths; ++a)
        for (int ear = 0; ear < 2; ++ear)
        {
            const float* response = ear == 0 ? hv_hrtf::kAlL[a] : hv_hrtf::kAlR[a];
            float* re = (ear == 0 ? hrtfReL : hrtfReR).data() + (size_t)a * n;
            float* im = (ear == 0 ? hrtfImL : hrtfImR).data() + (size_t)a * n;

            // The reference tap goes to time zero, so the transfer values
            // carry only the ear's own shape and the interaural delay is
            // applied separately (and interpolated) at baking.
            std::fill(buffer.begin(), buffer.end(), std::complex<double>());
            for (int t = 0; t < kTableTaps; ++t)
                buffer[(t - kTableReference + kFftSize) % kFftSize] = response[t];
            hv_fftForward(buffer.data(), kFftSize);

            for (int m = 0; m < n; ++m)
            {
                const std::complex<double>& x0 = buffer[bin[m]];
                const std::complex<double>& x1 = buffer[bin[m] + 1];
                const double f = blend[m];
                re[m] = (float)(x0.real() * (1.0 - f) + x1.real() * f);
                im[m] = (float)(x0.imag() * (1.0 - f) + x1.imag() * f);
            }
        }
}

void HV_ModalHrtf::computeDiffuseField()
{
    const int n = nModes;
    double w[kAzimuths];
    hv_azimuthWeights(hv_hrtf::kAz, w);

    // Power of each mode's transfer values averaged over the circle and both
    // ears: what a diffuse field would receive through the head.
    std::vector<double> power(n, 0.0);
    for (int a = 0; a < kAzimuths; ++a)
    {
        const double share = w[a] * 0.5;
        const size_t row = (size_t)a * n;
        for (int m = 0; m < n; ++m)
        {
            const double reL = hrtfReL[row + m], imL = hrtfImL[row + m];
            const double reR = hrtfReR[row + m], imR = hrtfImR[row + m];
            power[m] += share * (reL * reL + imL * imL + reR * reR + imR * imR);
        }
    }

    const std::vector<int> order = frequencyOrder(freq);
    std::vector<double> cum(n + 1, 0.0);
    std::vector<double> logFreq(n);
    for (int i = 0; i < n; ++i)
    {
        cum[i + 1] = cum[i] + power[order[i]];
        logFreq[i] = std::log2(std::max(0.001, freq[order[i]]));
    }

    // Each mode is equalised by the mean power of the modes within 1/6 octave
    // of it; the window slides with two forward-only indices.
    diffuseGain.assign(n, 1.0f);
    const double sixth = 0.16666666666666666;
    int lo = 0;
    int hi = 0;
    for (int i = 0; i < n; ++i)
    {
        while (logFreq[i] - logFreq[lo] > sixth)
            ++lo;
        while (hi < n && logFreq[hi] - logFreq[i] <= sixth)
            ++hi;
        const double mean = (cum[hi] - cum[lo]) / (hi - lo);
        diffuseGain[order[i]] = (float)(1.0 / std::sqrt(std::max(1e-20, mean)));
    }
}

void HV_ModalHrtf::resetBanksAndRecords()
{
    modeK.assign(nModes, ModeK());
    pendingModeK.assign(nModes, ModeK());
    for (EarMatrices* bank : { activeBank, stagingBank })
        for (int ear = 0; ear < 2; ++ear)
        {
            bank[ear].m00.assign(nModes, 1.0f);
            bank[ear].m01.assign(nModes, 0.0f);
            bank[ear].m10.assign(nModes, 0.0f);
            bank[ear].m11.assign(nModes, 1.0f);
        }
}

// ---------------------------------------------------------------------------
// HV_ModalHrtf: baking
// ---------------------------------------------------------------------------

void HV_ModalHrtf::bakeRange(int from, int to)
{
    // Neighbouring modes sit at unrelated azimuths, so every mode reads its
    // transfer values from other rows: the brackets of a small group are
    // found first and their values requested from memory together, instead
    // of waiting for one cache miss after the other.
    constexpr int kGroup = 16;
    Bracket brackets[kGroup];
    for (int start = from; start < to; start += kGroup)
    {
        const int end = std::min(start + kGroup, to);
        for (int m = start; m < end; ++m)
        {
            const Bracket b = bracketOf(m);
            brackets[m - start] = b;
            for (const std::vector<float>* v : { &hrtfReL, &hrtfImL, &hrtfReR, &hrtfImR })
            {
                prefetchRead(v->data() + (size_t)b.lo * nModes + m);
                prefetchRead(v->data() + (size_t)b.hi * nModes + m);
            }
        }
        for (int m = start; m < end; ++m)
            bakeMode(m, brackets[m - start]);
    }
}

HV_ModalHrtf::Bracket HV_ModalHrtf::bracketOf(int m) const
{
    const float ang = hv_wrapAngle(modeAzimuth[m] - bakingAngle);

    // The float product can round up to 1440 just below 360 degrees.
    const int quarter = std::min(std::max((int)(ang * 4.0f), 0), 1439);
    int lo = azLookup[quarter];
    while (lo != kAzimuths - 1 && ang >= hv_hrtf::kAz[lo + 1])
        ++lo;
    const int hi = lo == kAzimuths - 1 ? 0 : lo + 1;
    const float azHi = lo == kAzimuths - 1 ? 360.0f : hv_hrtf::kAz[lo + 1];
    const double t = ((double)ang - hv_hrtf::kAz[lo]) / ((double)azHi - hv_hrtf::kAz[lo]);
    return { lo, hi, t };
}

void HV_ModalHrtf::bakeMode(int m, const Bracket& bracket)
{
    const int n = nModes;
    const int lo = bracket.lo;
    const int hi = bracket.hi;
    const double t = bracket.t;
    const double g = diffuseGain[m];
    const double fd = freq[m] * (-2.2675736961451248e-05);
    const ModeK& k = modeK[m];

    for (int ear = 0; ear < 2; ++ear)
    {
        const std::vector<float>& reV = ear == 0 ? hrtfReL : hrtfReR;
        const std::vector<float>& imV = ear == 0 ? hrtfImL : hrtfImR;
        const float* del = ear == 0 ? hv_hrtf::kDelL : hv_hrtf::kDelR;
        const size_t iLo = (size_t)lo * n + m;
        const size_t iHi = (size_t)hi * n + m;

        const float magLo = std::hypot(reV[iLo], imV[iLo]);
        const float magHi = std::hypot(reV[iHi], imV[iHi]);
        const float phLo = std::atan2(imV[iLo], reV[iLo]);
        const float phHi = std::atan2(imV[iHi], reV[iHi]);

        // Magnitude and phase are interpolated separately: a blend of the
        // complex values would notch wherever the two phases disagree.
        const double mag = ((double)magLo * (1.0 - t) + (double)magHi * t) * g;
        const double ph = phLo + t * wrapPhase((double)phHi - phLo);
        const double x0 = mag * std::cos(ph);
        const double y0 = mag * std::sin(ph);

        const double tau = del[lo] * (1.0 - t) + del[hi] * t;
        double s, c;
        hv_delayPhase(tau * fd, s, c);
        const double x = x0 * c - y0 * s;
        const double y = x0 * s + y0 * c;

        EarMatrices& out = stagingBank[ear];
        if (!k.valid)
        {
            // Without a usable resonator record only the level can be set.
            const float gain = (float)std::sqrt(x * x + y * y);
            out.m00[m] = gain;
            out.m01[m] = 0.0f;
            out.m10[m] = 0.0f;
            out.m11[m] = gain;
            continue;
        }

        // Weights on the two resonator states that multiply the mode's
        // ringing by x + iy (derivation from the resonator recursion: the
        // two states are a rotated, scaled pair of the same oscillation).
        const double r = y / k.sinWdT;
        const double p0 = x + k.cotWdT * y;
        const double p1 = x - k.cotWdT * y;
        const double a = r / k.decay;
        const double b = k.decay * r;
        const double sum = k.c2 + k.c4;
        const double diff = k.c2 - k.c4;
        const double r0 = sum * p0 + diff * a;
        const double r1 = diff * p1 - sum * b;
        const double v0 = -k.c3 * (p0 + a);
        const double v1 = -k.c3 * (p1 - b);
        out.m00[m] = (float)((r0 - r1) * k.halfInvC4);
        out.m01[m] = (float)((v0 - v1) * k.halfInvC4);
        out.m10[m] = (float)((diff * r0 - sum * r1) * k.halfInvC3C4);
        out.m11[m] = (float)((diff * v0 - sum * v1) * k.halfInvC3C4);
    }
}

void HV_ModalHrtf::startBake()
{
    // New damping records are taken only here, between bakes, so a bake never
    // mixes matrices of two different resonator sets.
    if (pendingReady.exchange(false))
        std::copy(pendingModeK.begin(), pendingModeK.end(), modeK.begin());
    bakingAngle = targetAngle;
    bakeProgress = 0;
    baking = true;
}

void HV_ModalHrtf::finishBake()
{
    // Swapping the vectors' storage hands over the complete bank without a
    // copy and without allocating.
    for (int ear = 0; ear < 2; ++ear)
    {
        activeBank[ear].m00.swap(stagingBank[ear].m00);
        activeBank[ear].m01.swap(stagingBank[ear].m01);
        activeBank[ear].m10.swap(stagingBank[ear].m10);
        activeBank[ear].m11.swap(stagingBank[ear].m11);
    }
    bakedAngle = bakingAngle;
    baking = false;
    hasBaked = true;
}

bool HV_ModalHrtf::bakeStep(float angle)
{
    targetAngle = hv_wrapAngle(angle);
    if (!prepared)
        return false;

    if (!baking)
    {
        if (hasBaked && !pendingReady.load()
            && hv_arcDistance(targetAngle, bakedAngle) < 1.0f)
            return false;
        startBake();
    }

    const int from = bakeProgress;
    const int to = std::min(from + kModesPerStep, nModes);
    bakeRange(from, to);
    bakeProgress = to;
    if (to < nModes)
        return false;
    finishBake();
    return true;
}

void HV_ModalHrtf::bakeAll()
{
    targetAngle = 0.0f;
    baking = false;
    startBake();
    bakeRange(0, nModes);
    bakeProgress = nModes;
    finishBake();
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
    buildSpectra();
    fftWork.assign(fftSize, std::complex<double>());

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

    designEar(lo, hi, t, delayL, spectrumL, newFilter[0]);
    designEar(lo, hi, t, delayR, spectrumR, newFilter[1]);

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

void HV_DirectHrtf::designEar(int lo, int hi, float t, const std::vector<float>& delay,
                              const std::vector<std::complex<double>>& spectrum, float* filter)
{
    const float wLo = 1.0f - t;
    const float d = delay[hi] * t + delay[lo] * wLo;
    const float s = (bulkDelay - (float)kReferenceTap) - d;
    const float sFloor = std::floor(s);
    const int i0 = (int)sFloor;
    const int p = (int)((s - sFloor) * (float)kFracPhases + 0.5f);

    // Magnitude and phase are interpolated separately (the phase along the
    // shorter arc); the responses were aligned at the reference tap, so the
    // phases of neighbouring azimuths stay close.
    const std::complex<double>* sLo = spectrum.data() + (size_t)lo * fftSize;
    const std::complex<double>* sHi = spectrum.data() + (size_t)hi * fftSize;
    const int half = fftSize / 2;
    for (int k = 0; k <= half; ++k)
    {
        const double mLo = std::hypot(sLo[k].real(), sLo[k].imag());
        const double mHi = std::hypot(sHi[k].real(), sHi[k].imag());
        const double pLo = std::atan2(sLo[k].imag(), sLo[k].real());
        const double pHi = std::atan2(sHi[k].imag(), sHi[k].real());
        const double mag = mLo * wLo + mHi * t;
        const double phi = pLo + t * wrapPhase(pHi - pLo);
        const std::complex<double> v(mag * std::cos(phi), mag * std::sin(phi));
        fftWork[k] = v;
        if (k > 0 && k < half)
            fftWork[fftSize - k] = std::conj(v);
    }
    hv_fftInverse(fftWork.data(), fftSize);

    // Gather from 5 samples before the integer advance, then place the
    // fractional part with the windowed-sinc table.
    float g[kGather];
    for (int j = 0; j < kGather; ++j)
    {
        const int q = i0 - 5 + j;
        g[j] = (q >= -16 && q < irLength + 128 && q + 16 < fftSize) ? (float)fftWork[q + 16].real() : 0.0f;
    }
    const float* frac = fracDelayTable[p];
    for (int k = 0; k < kTaps; ++k)
    {
        float acc = 0.0f;
        for (int m = 0; m < kFracTaps; ++m)
            acc += frac[m] * g[k + m];
        filter[k] = acc;
    }
}

void HV_DirectHrtf::processSample(float x, float& left, float& right)
{
    historyPos = historyPos == 0 ? kTaps - 1 : historyPos - 1;
    history[historyPos] = x;
    history[historyPos + kTaps] = x;

    if (crossfadeLeft > 0)
    {
        hv_crossfadeTaps(&filterInUse[0][0], &newFilter[0][0], crossfadeCoeff);
        --crossfadeLeft;
    }

    // The doubled ring holds the last kTaps inputs contiguously from
    // historyPos, newest first, so the dot product needs no wrap test.
    hv_convolvePair(&filterInUse[0][0], history + historyPos, left, right);
}

void HV_DirectHrtf::clearHistory()
{
    std::fill(std::begin(history), std::end(history), 0.0f);
    historyPos = 0;
}

void HV_DirectHrtf::snapToDesign()
{
    std::copy(&newFilter[0][0], &newFilter[0][0] + 2 * kTaps, &filterInUse[0][0]);
    crossfadeLeft = 0;
}
