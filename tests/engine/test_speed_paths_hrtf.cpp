#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineReferences.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_Fft.h"
#include "engine/HV_Hrtf.h"
#include "engine/HV_Maths.h"
#include "engine/HV_ZMreverb.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hv_hrtf_tables.inc"
#include "hv_modal_tables.inc"

using Inside = HV_EngineTestAccess;

// The fast paths of the filter design (polar spectra prepared once, the
// polynomial sine and cosine, one inverse transform for both ears with a
// twiddle table, the tap-wise fractional delay) against the design done the
// plain way, step by step with library functions.

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// One ear's design written out with hypot, atan2, cos, sin and one inverse
// transform (with the recursive twiddles) per ear.
void referenceDesign(const HV_DirectHrtf& d, const std::vector<std::complex<double>>& spectrum, float angle, int ear,
                     float* filter)
{
    const float az = hv_wrapAngle(angle);
    const int ub = (int)(std::upper_bound(hv_hrtf::kAz, hv_hrtf::kAz + 128, az) - hv_hrtf::kAz);
    const int i = std::max(ub, 1);
    const int lo = i - 1;
    const int hi = ub < 128 ? i : 0;
    const float azHi = ub < 128 ? hv_hrtf::kAz[i] : 360.0f;
    const float t = (az - hv_hrtf::kAz[lo]) / (azHi - hv_hrtf::kAz[lo]);
    const std::vector<float>& delay = ear == 0 ? Inside::delayL(d) : Inside::delayR(d);

    const float dd = delay[hi] * t + delay[lo] * (1.0f - t);
    const float s = (Inside::bulkDelay(d) - 112.0f) - dd;
    const int i0 = (int)std::floor(s);
    const int p = (int)((s - std::floor(s)) * 512.0f + 0.5f);

    const int n = Inside::fftSize(d);
    std::vector<std::complex<double>> work(n);
    for (int k = 0; k <= n / 2; ++k)
    {
        const std::complex<double> a = spectrum[(size_t)lo * n + k];
        const std::complex<double> b = spectrum[(size_t)hi * n + k];
        const double mag = std::hypot(a.real(), a.imag()) * (1.0f - t) + std::hypot(b.real(), b.imag()) * t;
        const double pLo = std::atan2(a.imag(), a.real());
        double dp = std::atan2(b.imag(), b.real()) - pLo;
        dp -= kTwoPi * std::floor(dp / kTwoPi + 0.5);
        const double phi = pLo + t * dp;
        work[k] = std::complex<double>(mag * std::cos(phi), mag * std::sin(phi));
        if (k > 0 && k < n / 2)
            work[n - k] = std::conj(work[k]);
    }
    hv_fftInverse(work.data(), n);

    float g[HV_DirectHrtf::kGather];
    for (int j = 0; j < HV_DirectHrtf::kGather; ++j)
    {
        const int q = i0 - 5 + j;
        g[j] = (q >= -16 && q < Inside::irLength(d) + 128 && q + 16 < n) ? (float)work[q + 16].real() : 0.0f;
    }
    for (int k = 0; k < HV_DirectHrtf::kTaps; ++k)
    {
        float acc = 0.0f;
        for (int m = 0; m < 12; ++m)
            acc += Inside::fracDelayTable(d)[p][m] * g[k + m];
        filter[k] = acc;
    }
}
} // namespace

TEST(SpeedPathsHrtf, SineAndCosineMatchTheLibraryToTheLastBits)
{
    // Quadrant edges, their neighbours, both signs and several turns.
    std::vector<double> xs = {
        0.0,   -0.0, 1e-300, 1e-9, 0.5, 3.141592653589793, -3.141592653589793, 6.283185307179586, 12.566370614359172,
        -20.0, 20.0
    };
    for (int q = -16; q <= 16; ++q)
        for (double nudge : { -1e-12, 0.0, 1e-12, 0.3, -0.3 })
            xs.push_back(q * 0.7853981633974483 + nudge);
    for (int i = 0; i <= 4000; ++i)
        xs.push_back(-20.0 + i * 0.01);

    for (double x : xs)
    {
        double s, c;
        hv_sinCos(x, s, c);
        ASSERT_NEAR(s, std::sin(x), 4e-16) << x;
        ASSERT_NEAR(c, std::cos(x), 4e-16) << x;
    }
}

TEST(SpeedPathsHrtf, SplitInverseTransformMatchesTheComplexOne)
{
    for (int n : { 64, 512, 4096 })
    {
        std::vector<double> wr(n - 1), wi(n - 1);
        hv_fftInverseTwiddles(wr.data(), wi.data(), n);
        std::vector<std::complex<double>> a(n);
        std::vector<double> re(n), im(n);
        for (int i = 0; i < n; ++i)
        {
            a[i] = std::complex<double>(std::sin(0.37 * i) + 0.1 * (i % 7), std::cos(1.3 * i));
            re[hv_bitReversed(i, n)] = a[i].real();
            im[hv_bitReversed(i, n)] = a[i].imag();
        }
        hv_fftInverse(a.data(), n);
        hv_fftInverseSplit(re.data(), im.data(), n, wr.data(), wi.data());
        double peak = 0.0;
        for (const auto& v : a)
            peak = std::max(peak, std::abs(v));
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(std::abs(a[i] - std::complex<double>(re[i], im[i])), 0.0, 1e-13 * peak) << n << " at " << i;
    }
}

TEST(SpeedPathsHrtf, PolarSpectraAreTheDesignsOwnHypotAndAtan2)
{
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare(48000.0);
    const int n = Inside::fftSize(*d);
    ASSERT_EQ(Inside::designBins(*d), n / 2 + 1);
    const std::vector<std::complex<double>> spectra[2] = { zm_test::measuredSpectra(*d, 0),
                                                           zm_test::measuredSpectra(*d, 1) };
    for (int a : { 0, 1, 63, 127 })
        for (int k : { 0, 1, 100, n / 2 })
        {
            const int next = (a + 1) % 128;
            for (int ear = 0; ear < 2; ++ear)
            {
                const auto& spectrum = spectra[ear];
                const auto& mag = ear == 0 ? Inside::polarMagL(*d) : Inside::polarMagR(*d);
                const auto& phase = ear == 0 ? Inside::polarPhaseL(*d) : Inside::polarPhaseR(*d);
                const auto& step = ear == 0 ? Inside::polarStepL(*d) : Inside::polarStepR(*d);
                const std::complex<double> v = spectrum[(size_t)a * n + k];
                const std::complex<double> w = spectrum[(size_t)next * n + k];
                const size_t i = (size_t)a * Inside::designBins(*d) + k;
                EXPECT_EQ(mag[i], std::hypot(v.real(), v.imag()));
                EXPECT_EQ(phase[i], std::atan2(v.imag(), v.real()));
                double dp = std::atan2(w.imag(), w.real()) - std::atan2(v.imag(), v.real());
                dp -= kTwoPi * std::floor(dp / kTwoPi + 0.5);
                EXPECT_EQ(step[i], dp);
            }
        }
}

TEST(SpeedPathsHrtf, DesignEqualsThePlainDesign)
{
    // Measured azimuths, points between them, across 0 and near 360.
    const float angles[] = { 0.0f, 14.0f, 93.7f, 181.2f, 270.0f, 357.5f, -4.39f };
    // The engine's rates transform 512 points; 8 and 96 kHz give 256 and
    // 1024, for the other group counts of the spectrum's fill.
    for (double rate : { 44100.0, 48000.0, 8000.0, 96000.0 })
    {
        auto d = std::make_unique<HV_DirectHrtf>();
        d->prepare(rate);
        const std::vector<std::complex<double>> spectra[2] = { zm_test::measuredSpectra(*d, 0),
                                                               zm_test::measuredSpectra(*d, 1) };
        for (float angle : angles)
        {
            Inside::callsSinceDesign(*d) = 3;
            Inside::lastAngle(*d) = hv_wrapAngle(angle + 90.0f);
            d->setDirection(angle);
            ASSERT_EQ(Inside::callsSinceDesign(*d), 0) << angle;
            for (int ear = 0; ear < 2; ++ear)
            {
                float expected[HV_DirectHrtf::kTaps];
                referenceDesign(*d, spectra[ear], angle, ear, expected);
                float peak = 0.0f;
                for (float v : expected)
                    peak = std::max(peak, std::fabs(v));
                ASSERT_GT(peak, 0.0f);
                for (int k = 0; k < HV_DirectHrtf::kTaps; ++k)
                    ASSERT_NEAR(Inside::newFilter(*d)[ear][k], expected[k], 2e-6f * peak)
                        << rate << " Hz, angle " << angle << ", ear " << ear << ", tap " << k;
            }
        }
    }
}

TEST(SpeedPathsHrtf, InlineFloorAndAtan2AreTheLibraryOnes)
{
    const double xs[] = { 0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.0,
                          -1.0,
                          2.5,
                          -2.5,
                          1e-300,
                          -1e-300,
                          123456.75,
                          -123456.75,
                          4503599627370495.5,
                          -4503599627370495.5,
                          4503599627370496.0,
                          1e300,
                          -1e300 };
    for (double x : xs)
    {
        EXPECT_EQ(hv_floor(x), std::floor(x)) << x;
        EXPECT_EQ(std::signbit(hv_floor(x)), std::signbit(std::floor(x))) << x;
        const float f = (float)x;
        EXPECT_EQ(hv_floor(f), std::floor(f)) << f;
        EXPECT_EQ(std::signbit(hv_floor(f)), std::signbit(std::floor(f))) << f;
    }
    EXPECT_TRUE(std::isnan(hv_floor(std::nan(""))));

    // Every octant, the axes, both zeros, tiny and large values.
    const double parts[] = { 0.0, -0.0, 1e-30, 0.3, 0.41421356, 0.5, 1.0, 2.4142135, 3.0, 7e20 };
    for (double a : parts)
        for (double b : parts)
            for (double sy : { 1.0, -1.0 })
                for (double sx : { 1.0, -1.0 })
                {
                    const double y = sy * a, x = sx * b;
                    EXPECT_NEAR(hv_atan2(y, x), std::atan2(y, x), 4e-16 * std::fabs(std::atan2(y, x)) + 1e-300)
                        << y << ", " << x;
                    EXPECT_EQ(std::signbit(hv_atan2(y, x)), std::signbit(std::atan2(y, x))) << y << ", " << x;

                    // In single precision: the magnitude is the library's; the
                    // phase is the double result rounded once, at most one
                    // float unit off in general and correctly rounded on this
                    // grid (the library's atan2f may be a unit off).
                    const float fy = (float)y, fx = (float)x;
                    float magnitude, phase;
                    hv_polar(fx, fy, magnitude, phase);
                    EXPECT_EQ(magnitude, std::hypot(fx, fy)) << y << ", " << x;
                    const double exact = std::atan2((double)fy, (double)fx);
                    const float library = std::atan2(fy, fx);
                    const double unit = std::fabs((double)std::nextafter(library, 4.0f) - library);
                    EXPECT_LE(std::fabs(phase - exact), 0.5 * unit) << y << ", " << x;
                    EXPECT_LE(std::fabs(phase - library), unit) << y << ", " << x;
                }
}

namespace
{
// One mode's matrices for one ear, computed the plain way: library hypot,
// atan2, cos and sin, and branches.
void referenceBake(const HV_ModalHrtf& m, const HV_AzimuthMajorTransfer& tv, int mode, float angle, int ear,
                   double out[4])
{
    const int n = m.modeCount();
    const float ang = hv_wrapAngle(Inside::modeAzimuth(m)[mode] - angle);
    int lo = Inside::azLookup(m)[std::min((int)(ang * 4.0f), 1439)];
    while (lo != 127 && ang >= hv_hrtf::kAz[lo + 1])
        ++lo;
    const int hi = lo == 127 ? 0 : lo + 1;
    const double azHi = lo == 127 ? 360.0 : hv_hrtf::kAz[lo + 1];
    const double t = ((double)ang - hv_hrtf::kAz[lo]) / (azHi - hv_hrtf::kAz[lo]);
    const std::vector<float>& re = ear == 0 ? tv.reL : tv.reR;
    const std::vector<float>& im = ear == 0 ? tv.imL : tv.imR;
    const float* del = ear == 0 ? hv_hrtf::kDelL : hv_hrtf::kDelR;
    const size_t iLo = (size_t)lo * n + mode, iHi = (size_t)hi * n + mode;
    const float magLo = std::hypot(re[iLo], im[iLo]), magHi = std::hypot(re[iHi], im[iHi]);
    const float phLo = std::atan2(im[iLo], re[iLo]), phHi = std::atan2(im[iHi], re[iHi]);
    const double mag = ((double)magLo * (1.0 - t) + (double)magHi * t) * Inside::diffuseGain(m)[mode];
    double dp = (double)phHi - phLo;
    dp -= kTwoPi * std::floor(dp / kTwoPi + 0.5);
    const double ph = phLo + t * dp;
    const double tau = del[lo] * (1.0 - t) + del[hi] * t;
    const double delayPhase = -kTwoPi * Inside::freq(m)[mode] * tau / 44100.0;
    const double x = mag * std::cos(ph + delayPhase);
    const double y = mag * std::sin(ph + delayPhase);
    const HV_ModalHrtf::ModeK& k = Inside::modeK(m)[mode];
    if (!k.valid)
    {
        out[0] = out[3] = std::sqrt(x * x + y * y);
        out[1] = out[2] = 0.0;
        return;
    }
    const double r = y / k.sinWdT, p0 = x + k.cotWdT * y, p1 = x - k.cotWdT * y;
    const double a = r / k.decay, b = k.decay * r, sum = k.c2 + k.c4, diff = k.c2 - k.c4;
    const double r0 = sum * p0 + diff * a, r1 = diff * p1 - sum * b;
    const double v0 = -k.c3 * (p0 + a), v1 = -k.c3 * (p1 - b);
    out[0] = (r0 - r1) * k.halfInvC4;
    out[1] = (v0 - v1) * k.halfInvC4;
    out[2] = (diff * r0 - sum * r1) * k.halfInvC3C4;
    out[3] = (diff * v0 - sum * v1) * k.halfInvC3C4;
}

void expectBakeMatchesReference(const HV_ModalHrtf& m, const HV_AzimuthMajorTransfer& tv, float angle, int modes)
{
    for (int mode = 0; mode < modes; ++mode)
        for (int ear = 0; ear < 2; ++ear)
        {
            double expected[4];
            referenceBake(m, tv, mode, angle, ear, expected);
            const HV_ModalHrtf::EarMatrices& b = Inside::stagingBank(m)[ear];
            const float got[4] = { b.m00[mode], b.m01[mode], b.m10[mode], b.m11[mode] };
            double scale = 0.0;
            for (double v : expected)
                scale = std::max(scale, std::fabs(v));
            for (int e = 0; e < 4; ++e)
                ASSERT_NEAR(got[e], expected[e], 2e-6 * scale + 1e-30)
                    << "angle " << angle << ", mode " << mode << ", ear " << ear << ", entry " << e;
        }
}
} // namespace

// The batched bake (polar values four at a time, the matrices of four modes
// and ears at a time, with the polynomial sine and cosine) against the plain
// per-mode computation, for valid resonator records and for none.
TEST(SpeedPathsHrtf, BatchedBakeEqualsThePlainBake)
{
    auto engine = std::make_unique<HV_ZMreverb>();
    engine->prepare(48000.0);
    engine->setDamping(0.6f);
    HV_ModalHrtf& m = Inside::modalHrtf(*engine);
    const HV_AzimuthMajorTransfer tv = hv_azimuthMajorTransfer(Inside::freq(m).data(), m.modeCount());
    std::copy(Inside::pendingModeK(m).begin(), Inside::pendingModeK(m).end(), Inside::modeK(m).begin());
    for (float angle : { 0.0f, 37.3f, 181.0f, 359.9f })
    {
        Inside::bakingAngle(m) = angle;
        Inside::bakeRange(m, 0, m.modeCount());
        expectBakeMatchesReference(m, tv, angle, m.modeCount());
    }

    std::fill(Inside::modeK(m).begin(), Inside::modeK(m).end(), HV_ModalHrtf::ModeK());
    Inside::bakingAngle(m) = 90.0f;
    Inside::bakeRange(m, 3, 2000); // an odd count: whole groups, then single lanes
    Inside::bakeRange(m, 0, 3);
    expectBakeMatchesReference(m, tv, 90.0f, 2000);
}

namespace
{
std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Every matrix entry of the staging bank against the bake from azimuth-major
// real and imaginary values, bit for bit.
void expectBakeIsTheAzimuthMajorBake(const HV_ModalHrtf& m, const HV_AzimuthMajorTransfer& tv, float angle)
{
    int mismatches = 0;
    for (int mode = 0; mode < m.modeCount() && mismatches < 10; ++mode)
        for (int ear = 0; ear < 2; ++ear)
        {
            float expected[4];
            hv_azimuthMajorBake(m, tv, mode, angle, ear, expected);
            const HV_ModalHrtf::EarMatrices& b = Inside::stagingBank(m)[ear];
            const float got[4] = { b.m00[mode], b.m01[mode], b.m10[mode], b.m11[mode] };
            for (int e = 0; e < 4; ++e)
                if (bitsOf(got[e]) != bitsOf(expected[e]))
                {
                    ++mismatches;
                    ADD_FAILURE() << "angle " << angle << ", mode " << mode << ", ear " << ear << ", entry " << e
                                  << ": " << got[e] << " instead of " << expected[e];
                }
        }
}
} // namespace

// The transfer table holds, mode by mode, exactly the magnitudes and phases
// that a bake once computed from the azimuth-major real and imaginary parts.
TEST(SpeedPathsHrtf, ModeMajorPolarTableIsThePolarFormOfTheTransferValues)
{
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(hv_fCommon, 5000);
    const HV_AzimuthMajorTransfer tv = hv_azimuthMajorTransfer(hv_fCommon, 5000);
    ASSERT_EQ(Inside::transfer(*m)->polar.size(), (size_t)128 * 5000);
    int mismatches = 0;
    for (int mode = 0; mode < 5000 && mismatches < 10; ++mode)
        for (int a = 0; a < 128; ++a)
        {
            const auto& v = Inside::transfer(*m)->polar[(size_t)mode * 128 + a];
            const size_t i = (size_t)a * 5000 + mode;
            float magL, phL, magR, phR;
            hv_polar(tv.reL[i], tv.imL[i], magL, phL);
            hv_polar(tv.reR[i], tv.imR[i], magR, phR);
            const bool same = bitsOf(v.magnitudeL) == bitsOf(magL) && bitsOf(v.phaseL) == bitsOf(phL)
                              && bitsOf(v.magnitudeR) == bitsOf(magR) && bitsOf(v.phaseR) == bitsOf(phR);
            mismatches += same ? 0 : 1;
            EXPECT_TRUE(same) << "mode " << mode << ", azimuth " << a;
        }
}

// The bake from the mode-major polar table, through bakeAll, bakeRange and
// the per-sample driver (which fetches the next step's table lines ahead),
// gives the matrices of the bake from azimuth-major values bit for bit:
// resonator records of two dampings and none, angles on and between the
// measured azimuths, across 0 and in the last gap (355 to 360 degrees).
TEST(SpeedPathsHrtf, ModeMajorBakeIsTheAzimuthMajorBakeBitForBit)
{
    auto engine = std::make_unique<HV_ZMreverb>();
    engine->prepare(44100.0);
    HV_ModalHrtf& m = Inside::modalHrtf(*engine);
    const HV_AzimuthMajorTransfer tv = hv_azimuthMajorTransfer(Inside::freq(m).data(), m.modeCount());

    for (float damping : { 0.6f, 2.0f })
    {
        engine->setDamping(damping);
        std::copy(Inside::pendingModeK(m).begin(), Inside::pendingModeK(m).end(), Inside::modeK(m).begin());
        for (float angle : { 0.0f, 5.0f, 37.3f, 181.0f, 357.5f, 359.9f })
        {
            Inside::bakingAngle(m) = angle;
            Inside::bakeRange(m, 0, m.modeCount());
            expectBakeIsTheAzimuthMajorBake(m, tv, angle);
        }
    }

    // A whole bake through the driver: 500 steps of 10 modes.
    m.bakeAll(0.0f);
    int calls = 0;
    while (!m.bakeStep(-123.4f) && calls < 1000)
        ++calls;
    ASSERT_EQ(calls, 499);
    std::swap(Inside::activeBank(m), Inside::stagingBank(m)); // the finished bake back to staging
    expectBakeIsTheAzimuthMajorBake(m, tv, hv_wrapAngle(-123.4f));

    // No valid records: the magnitude-only diagonal; odd ranges.
    std::fill(Inside::modeK(m).begin(), Inside::modeK(m).end(), HV_ModalHrtf::ModeK());
    Inside::bakingAngle(m) = 271.3f;
    Inside::bakeRange(m, 7, m.modeCount());
    Inside::bakeRange(m, 0, 7);
    expectBakeIsTheAzimuthMajorBake(m, tv, 271.3f);
}
