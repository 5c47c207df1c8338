#include "engine/HV_ModalHrtf.h"

#include "engine/HV_Fft.h"
#include "engine/HV_Maths.h"
#include "engine/HV_HrtfTables.h"
#include "engine/HV_Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numeric>

namespace hv_hrtf = hv_hrtfTables;
using namespace hv_hrtfTables;

namespace
{
// Mode indices sorted by ascending frequency (the order among equal
// frequencies does not matter).
std::vector<int> frequencyOrder(const std::vector<double>& freq)
{
    std::vector<int> order(freq.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&freq](int i, int j) { return freq[i] < freq[j]; });
    return order;
}

// Asks for the cache line holding p ahead of its use (a hint; no fault).
inline void prefetchLine(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}
} // namespace

// Magnitude and phase of n single-precision complex values: hv_polar, four
// lanes at a time with the compilers' vector type (declared in HV_Maths.h
// so that tests can pin it to hv_polar).
#if HV_SIMD_HAS_VECTOR_TYPES
HV_SIMD_HOT HV_SIMD_EXACT void hv_polarValues(const float* __restrict re, const float* __restrict im, int n,
                                              float* __restrict magnitude, float* __restrict phase)
{
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        hv_f4 ref, imf;
        std::memcpy(&ref, re + k, sizeof ref);
        std::memcpy(&imf, im + k, sizeof imf);
        const hv_d4 x = __builtin_convertvector(ref, hv_d4);
        const hv_d4 y = __builtin_convertvector(imf, hv_d4);
        const hv_d4 mag = x * x + y * y;
        hv_d4 root;
        for (int l = 0; l < 4; ++l)
            root[l] = std::sqrt(mag[l]);

        hv_i4 xBits, yBits;
        std::memcpy(&xBits, &x, sizeof xBits);
        std::memcpy(&yBits, &y, sizeof yBits);
        const hv_i4 signMask = { INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN };
        hv_i4 axBits = xBits & ~signMask;
        hv_i4 ayBits = yBits & ~signMask;
        hv_d4 ax, ay;
        std::memcpy(&ax, &axBits, sizeof ax);
        std::memcpy(&ay, &ayBits, sizeof ay);
        const hv_i4 steep = ay > ax;
        const hv_d4 big = steep ? ay : ax;
        const hv_d4 small = steep ? ax : ay;
        const hv_d4 zero = {};
        const hv_d4 one = { 1.0, 1.0, 1.0, 1.0 };
        const hv_d4 tq = (big == zero) ? zero : small / (big == zero ? one : big);
        const hv_i4 upper = tq > HV_AtanKernel::kTanPiOver8;
        const hv_d4 u = upper ? (tq - 1.0) / (tq + 1.0) : tq;
        hv_d4 a;
        HV_AtanKernel::atan(u, a);
        a = upper ? HV_AtanKernel::kPiOver4 + a : a;
        a = steep ? HV_AtanKernel::kPiOver2 - a : a;
        a = (xBits < 0) ? HV_AtanKernel::kPi - a : a;
        a = (yBits < 0) ? -a : a;

        const hv_f4 magF = __builtin_convertvector(root, hv_f4);
        const hv_f4 phaseF = __builtin_convertvector(a, hv_f4);
        std::memcpy(magnitude + k, &magF, sizeof magF);
        std::memcpy(phase + k, &phaseF, sizeof phaseF);
    }
    for (; k < n; ++k)
        hv_polar(re[k], im[k], magnitude[k], phase[k]);
}
#else
void hv_polarValues(const float* re, const float* im, int n, float* magnitude, float* phase)
{
    for (int k = 0; k < n; ++k)
        hv_polar(re[k], im[k], magnitude[k], phase[k]);
}
#endif

namespace
{
// The bake's matrix computation for a batch of lanes (one mode and ear
// each), in double precision: the interpolated, equalised transfer value,
// its ear delay as a phase, and the 2x2 matrix that multiplies the mode's
// ringing by it (or, without a valid resonator record, its magnitude alone).
constexpr int kBakeLanes = 32;

struct BakeLanes
{
    double magLo[kBakeLanes], magHi[kBakeLanes], phaseLo[kBakeLanes], phaseHi[kBakeLanes];
    double t[kBakeLanes], gain[kBakeLanes], delayFactor[kBakeLanes], delayLo[kBakeLanes], delayHi[kBakeLanes];
    double valid[kBakeLanes], decay[kBakeLanes], sinWdT[kBakeLanes], cotWdT[kBakeLanes];
    double c2[kBakeLanes], c3[kBakeLanes], c4[kBakeLanes], halfInvC4[kBakeLanes], halfInvC3C4[kBakeLanes];
    float m00[kBakeLanes], m01[kBakeLanes], m10[kBakeLanes], m11[kBakeLanes];
};

template <typename T>
inline void loadLanes(const double* p, T& v)
{
    std::memcpy(&v, p, sizeof v);
}

inline void storeLanes(float* p, double v) { *p = (float)v; }
#if HV_SIMD_HAS_VECTOR_TYPES
inline void storeLanes(float* p, const hv_d4& v)
{
    const hv_f4 f = __builtin_convertvector(v, hv_f4);
    std::memcpy(p, &f, sizeof f);
}
#endif

// Inlined into the per-instruction-set versions of hv_bakeLanes (a separate
// copy would be compiled for the baseline only).
template <typename T>
[[gnu::always_inline]] inline void bakeLane(BakeLanes& L, int i)
{
    T t, magLo, magHi, phLo, phHi, gain;
    loadLanes(L.t + i, t);
    loadLanes(L.magLo + i, magLo);
    loadLanes(L.magHi + i, magHi);
    loadLanes(L.phaseLo + i, phLo);
    loadLanes(L.phaseHi + i, phHi);
    loadLanes(L.gain + i, gain);

    // Magnitude and phase are interpolated separately (the phase along the
    // shorter arc): a blend of the complex values would notch wherever the
    // two phases disagree.
    const T mag = (magLo * (1.0 - t) + magHi * t) * gain;
    const T dp = phHi - phLo;
    T turns;
    hv_floorExact(dp / kTwoPi + 0.5, turns);
    const T ph = phLo + t * (dp - kTwoPi * turns);
    T sinPh, cosPh;
    hv_sinCosT(ph, sinPh, cosPh);
    const T x0 = mag * cosPh;
    const T y0 = mag * sinPh;

    T delayLo, delayHi, delayFactor;
    loadLanes(L.delayLo + i, delayLo);
    loadLanes(L.delayHi + i, delayHi);
    loadLanes(L.delayFactor + i, delayFactor);
    const T tau = delayLo * (1.0 - t) + delayHi * t;
    T s, c;
    hv_delayPhaseT(tau * delayFactor, s, c);
    const T x = x0 * c - y0 * s;
    const T y = x0 * s + y0 * c;

    // Weights on the two resonator states that multiply the mode's ringing
    // by x + iy (derivation from the resonator recursion: the two states are
    // a rotated, scaled pair of the same oscillation).
    T E, K, c2, c3, c4, h, hh, sinWdT;
    loadLanes(L.decay + i, E);
    loadLanes(L.cotWdT + i, K);
    loadLanes(L.c2 + i, c2);
    loadLanes(L.c3 + i, c3);
    loadLanes(L.c4 + i, c4);
    loadLanes(L.halfInvC4 + i, h);
    loadLanes(L.halfInvC3C4 + i, hh);
    loadLanes(L.sinWdT + i, sinWdT);
    const T r = y / sinWdT;
    const T p0 = x + K * y;
    const T p1 = x - K * y;
    const T a = r / E;
    const T b = E * r;
    const T sum = c2 + c4;
    const T diff = c2 - c4;
    const T r0 = sum * p0 + diff * a;
    const T r1 = diff * p1 - sum * b;
    const T v0 = -c3 * (p0 + a);
    const T v1 = -c3 * (p1 - b);

    // Without a usable resonator record only the level can be set.
    T level, validity;
    hv_sqrtLanes(x * x + y * y, level);
    loadLanes(L.valid + i, validity); // 1 or 0
    const T zero = validity - validity;
    const T m00 = validity != 0.0 ? (r0 - r1) * h : level;
    const T m01 = validity != 0.0 ? (v0 - v1) * h : zero;
    const T m10 = validity != 0.0 ? (diff * r0 - sum * r1) * hh : zero;
    const T m11 = validity != 0.0 ? (diff * v0 - sum * v1) * hh : level;
    storeLanes(L.m00 + i, m00);
    storeLanes(L.m01 + i, m01);
    storeLanes(L.m10 + i, m10);
    storeLanes(L.m11 + i, m11);
}

// Four lanes at a time, the rest one by one; without contracted
// multiply-adds, so every version and every lane computes the same matrices.
HV_SIMD_HOT HV_SIMD_EXACT void hv_bakeLanes(BakeLanes& lanes, int count)
{
    int i = 0;
#if HV_SIMD_HAS_VECTOR_TYPES
    for (; i + 4 <= count; i += 4)
        bakeLane<hv_d4>(lanes, i);
#endif
    for (; i < count; ++i)
        bakeLane<double>(lanes, i);
}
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

    transfer = sharedTransferTable(freqs, n);
    computeDiffuseField(transfer->power);
}

std::shared_ptr<const HV_ModalHrtf::TransferTable> HV_ModalHrtf::sharedTransferTable(const double* freqs, int n)
{
    // Every engine prepares the same modes: the first preparation computes
    // the table, later ones (other instances of the plug-in) take it while
    // any engine still holds it. Only preparations meet here, never the
    // audio thread; a second preparation waits for the first to finish.
    static std::mutex mutex;
    static std::vector<std::weak_ptr<const TransferTable>> tables;
    const std::lock_guard<std::mutex> lock(mutex);
    tables.erase(std::remove_if(tables.begin(), tables.end(), [](const auto& t) { return t.expired(); }), tables.end());
    for (const std::weak_ptr<const TransferTable>& held : tables)
    {
        std::shared_ptr<const TransferTable> table = held.lock();
        if (table && table->freq.size() == (size_t)n && std::equal(freqs, freqs + n, table->freq.begin()))
            return table;
    }
    std::shared_ptr<const TransferTable> table = computeTransferTable(freqs, n);
    tables.push_back(table);
    return table;
}

std::shared_ptr<const HV_ModalHrtf::TransferTable> HV_ModalHrtf::computeTransferTable(const double* freqs, int n)
{
    auto table = std::make_shared<TransferTable>();
    table->freq.assign(freqs, freqs + n);
    table->polar.assign((size_t)kAzimuths * n, AzimuthPolar());
    table->power.assign(n, 0.0);
    const std::vector<double>& freq = table->freq;
    std::vector<double>& power = table->power;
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

    double w[kAzimuths];
    hv_azimuthWeights(hv_hrtf::kAz, w);

    // Azimuths go in blocks whose polar values are written mode by mode at
    // the end of the block: a mode's entries of one block are neighbours in
    // the table, where one azimuth at a time would write one entry into
    // every mode's far-apart stretch.
    constexpr int kBlock = 8;
    static_assert(kAzimuths % kBlock == 0, "whole blocks of azimuths");
    std::vector<std::complex<double>> buffer(kFftSize);
    std::vector<float> re[2], im[2];
    std::vector<float> magnitude[kBlock][2], phase[kBlock][2];
    for (int ear = 0; ear < 2; ++ear)
    {
        re[ear].resize(n);
        im[ear].resize(n);
        for (int b = 0; b < kBlock; ++b)
        {
            magnitude[b][ear].resize(n);
            phase[b][ear].resize(n);
        }
    }
    for (int first = 0; first < kAzimuths; first += kBlock)
    {
        for (int b = 0; b < kBlock; ++b)
        {
            const int a = first + b;
            for (int ear = 0; ear < 2; ++ear)
            {
                const float* response = ear == 0 ? hv_hrtf::kAlL[a] : hv_hrtf::kAlR[a];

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
                    re[ear][m] = (float)(x0.real() * (1.0 - f) + x1.real() * f);
                    im[ear][m] = (float)(x0.imag() * (1.0 - f) + x1.imag() * f);
                }
            }

            // Power of each mode's transfer values averaged over the circle
            // and both ears: what a diffuse field would receive through the
            // head.
            const double share = w[a] * 0.5;
            for (int m = 0; m < n; ++m)
            {
                const double reL = re[0][m], imL = im[0][m];
                const double reR = re[1][m], imR = im[1][m];
                power[m] += share * (reL * reL + imL * imL + reR * reR + imR * imR);
            }

            // The bake blends magnitude and phase: both are computed here
            // once, instead of for two azimuths per mode and ear at every bake.
            for (int ear = 0; ear < 2; ++ear)
                hv_polarValues(re[ear].data(), im[ear].data(), n, magnitude[b][ear].data(), phase[b][ear].data());
        }

        for (int m = 0; m < n; ++m)
            for (int b = 0; b < kBlock; ++b)
                table->polar[(size_t)m * kAzimuths + first + b] = { magnitude[b][0][m], phase[b][0][m],
                                                                    magnitude[b][1][m], phase[b][1][m] };
    }
    return table;
}

void HV_ModalHrtf::computeDiffuseField(const std::vector<double>& power)
{
    const int n = nModes;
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
    // Modes go in groups, several modes and ears at a time. Neighbouring
    // modes sit at unrelated azimuths, so every mode reads its own, far-apart
    // stretch of the transfer table: while one group is baked, the table
    // lines of the next group (the next bake step, for a step's range) are
    // already on their way into the cache.
    constexpr int kGroup = 16;
    const AzimuthPolar* table = transfer->polar.data();
    for (int start = from; start < to; start += kGroup)
    {
        const int end = std::min(start + kGroup, to);
        prefetchModes(end, end + (end - start));

        // One lane per mode and ear: the mode's left ear at lane 2 j, its
        // right ear at 2 j + 1.
        BakeLanes lanes;
        for (int m = start; m < end; ++m)
        {
            const int j = m - start;
            const Bracket b = bracketOf(m);
            const AzimuthPolar* values = table + (size_t)m * kAzimuths;
            const AzimuthPolar& lo = values[b.lo];
            const AzimuthPolar& hi = values[b.hi];
            const ModeK& k = modeK[m];
            for (int ear = 0; ear < 2; ++ear)
            {
                const int l = 2 * j + ear;
                const float* del = ear == 0 ? hv_hrtf::kDelL : hv_hrtf::kDelR;
                lanes.magLo[l] = ear == 0 ? lo.magnitudeL : lo.magnitudeR;
                lanes.magHi[l] = ear == 0 ? hi.magnitudeL : hi.magnitudeR;
                lanes.phaseLo[l] = ear == 0 ? lo.phaseL : lo.phaseR;
                lanes.phaseHi[l] = ear == 0 ? hi.phaseL : hi.phaseR;
                lanes.t[l] = b.t;
                lanes.gain[l] = diffuseGain[m];
                lanes.delayFactor[l] = freq[m] * (-2.2675736961451248e-05);
                lanes.delayLo[l] = del[b.lo];
                lanes.delayHi[l] = del[b.hi];
                lanes.valid[l] = k.valid ? 1.0 : 0.0;
                lanes.decay[l] = k.decay;
                lanes.sinWdT[l] = k.sinWdT;
                lanes.cotWdT[l] = k.cotWdT;
                lanes.c2[l] = k.c2;
                lanes.c3[l] = k.c3;
                lanes.c4[l] = k.c4;
                lanes.halfInvC4[l] = k.halfInvC4;
                lanes.halfInvC3C4[l] = k.halfInvC3C4;
            }
        }
        hv_bakeLanes(lanes, 2 * (end - start));
        for (int m = start; m < end; ++m)
            for (int ear = 0; ear < 2; ++ear)
            {
                const int l = 2 * (m - start) + ear;
                EarMatrices& out = stagingBank[ear];
                out.m00[m] = lanes.m00[l];
                out.m01[m] = lanes.m01[l];
                out.m10[m] = lanes.m10[l];
                out.m11[m] = lanes.m11[l];
            }
    }
}

void HV_ModalHrtf::prefetchModes(int from, int to) const
{
    // The two blended azimuths of a mode are neighbours in its table stretch
    // (or its last and first entry), in one cache line or two.
    to = std::min(to, nModes);
    for (int m = from; m < to; ++m)
    {
        const int lo = lowerAzimuthOf(hv_wrapAngle(modeAzimuth[m] - bakingAngle));
        const AzimuthPolar* values = transfer->polar.data() + (size_t)m * kAzimuths;
        prefetchLine(values + lo);
        prefetchLine(values + (lo == kAzimuths - 1 ? 0 : lo + 1));
    }
}

int HV_ModalHrtf::lowerAzimuthOf(float ang) const
{
    // The wrapped angle lies below 360 and times 4 is exact, so a finite
    // angle gives a quarter-degree index of at most 1439 (a rounding hair
    // below 0 truncates to 0); the clamp keeps a non-finite one in the table.
    const int quarter = std::min(std::max((int)(ang * 4.0f), 0), 1439);
    int lo = azLookup[quarter];
    // The measured azimuths lie more than a quarter degree apart, so the
    // search ends after at most one step: taken without a branch, since the
    // modes' angles are spread at random over the circle. The loop stays for
    // a table that would break the rule.
    lo += (lo != kAzimuths - 1 && ang >= hv_hrtf::kAz[lo + 1]) ? 1 : 0;
    while (lo != kAzimuths - 1 && ang >= hv_hrtf::kAz[lo + 1])
        ++lo;
    return lo;
}

HV_ModalHrtf::Bracket HV_ModalHrtf::bracketOf(int m) const
{
    const float ang = hv_wrapAngle(modeAzimuth[m] - bakingAngle);
    const int lo = lowerAzimuthOf(ang);
    const int hi = lo == kAzimuths - 1 ? 0 : lo + 1;
    const float azHi = lo == kAzimuths - 1 ? 360.0f : hv_hrtf::kAz[lo + 1];
    const double t = ((double)ang - hv_hrtf::kAz[lo]) / ((double)azHi - hv_hrtf::kAz[lo]);
    return { lo, hi, t };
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
        if (hasBaked && !pendingReady.load() && hv_arcDistance(targetAngle, bakedAngle) < 1.0f)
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

bool HV_ModalHrtf::followStep(float angle)
{
    if (prepared && !baking && !isBakedFor(angle))
    {
        targetAngle = hv_wrapAngle(angle);
        startBake();
    }
    return bakeStep(angle);
}

bool HV_ModalHrtf::isBakedFor(float angle) const
{
    return hasBaked && !baking && !pendingReady.load() && bakedAngle == hv_wrapAngle(angle);
}

void HV_ModalHrtf::bakeAll(float angle)
{
    targetAngle = hv_wrapAngle(angle);
    baking = false;
    startBake();
    bakeRange(0, nModes);
    finishBake();
}
