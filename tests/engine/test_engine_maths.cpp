#include <gtest/gtest.h>

#include "common/EngineReferences.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_Hrtf.h"
#include "engine/HV_Maths.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hv_modal_tables.inc"

using Inside = HV_EngineTestAccess;

// Pins of the engine's own transcendental helpers: the vector forms against
// the scalar ones bit for bit, and the scalar ones against the formulas and
// the library they stand in for.

namespace
{
std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Runs hv_polarValues over the pairs (a multiple of four pairs keeps every
// one on the vector path) and expects each result bit for bit as hv_polar.
void expectPolarValuesMatchScalar(const std::vector<float>& re, const std::vector<float>& im)
{
    const int n = (int)re.size();
    std::vector<float> magnitude(n), phase(n);
    hv_polarValues(re.data(), im.data(), n, magnitude.data(), phase.data());
    int mismatches = 0;
    for (int k = 0; k < n && mismatches < 10; ++k)
    {
        float m, p;
        hv_polar(re[k], im[k], m, p);
        const bool same = bitsOf(m) == bitsOf(magnitude[k]) && bitsOf(p) == bitsOf(phase[k]);
        mismatches += same ? 0 : 1;
        EXPECT_TRUE(same) << "re " << re[k] << " im " << im[k] << ": vector (" << magnitude[k] << ", " << phase[k]
                          << "), scalar (" << m << ", " << p << ")";
    }
}

// sin and cos of 2 pi p as the delay phase is defined: folded into a quarter
// turn, then the two Taylor polynomials, innermost term first.
void foldedTaylor(double p, double& s, double& c)
{
    double u = p - std::floor(p + 0.5);
    double sign = 1.0;
    if (u > 0.25)
    {
        u = 0.5 - u;
        sign = -1.0;
    }
    else if (u < -0.25)
    {
        u = -0.5 - u;
        sign = -1.0;
    }
    const double theta = 2.0 * 3.141592653589793 * u;
    const double z = theta * theta;
    double sp = -2.505210838544172e-08;
    sp = 2.7557319223985893e-06 + z * sp;
    sp = -0.0001984126984126984 + z * sp;
    sp = 0.008333333333333333 + z * sp;
    sp = -0.16666666666666666 + z * sp;
    s = theta * (1.0 + z * sp);
    double cp = 2.08767569878681e-09;
    cp = -2.755731922398589e-07 + z * cp;
    cp = 2.48015873015873e-05 + z * cp;
    cp = -0.001388888888888889 + z * cp;
    cp = 0.041666666666666664 + z * cp;
    cp = -0.5 + z * cp;
    c = sign * (1.0 + z * cp);
}

// Dense cycles over |p| <= 40: exact multiples of 2^-12 (every fold boundary
// and half cycle lies on them) and a step that lands between.
std::vector<double> delayCycles()
{
    std::vector<double> p;
    for (int i = -40 * 4096; i <= 40 * 4096; ++i)
        p.push_back(i / 4096.0);
    for (double x = -40.0; x <= 40.0; x += 0.000123456789)
        p.push_back(x);
    p.push_back(-0.0);
    return p;
}
// hv_sinCosT with the quadrant found by two floor operations, as it was
// before the quadrant came from the bits of the shifted argument.
template <typename T>
void sinCosQuadrantByFloors(const T& x, T& s, T& c)
{
    const T shifted = x * HV_SinCosKernel::kTwoOverPi + HV_SinCosKernel::kShift;
    T r, sr, cr;
    HV_SinCosKernel::remainder(x, shifted, r);
    HV_SinCosKernel::sine(r, sr);
    HV_SinCosKernel::cosine(r, cr);
    const T q = shifted - HV_SinCosKernel::kShift;
    T turns, halfFloor;
    hv_floorExact(q * 0.25, turns);
    const T n = q - 4.0 * turns;
    const T half = n * 0.5;
    hv_floorExact(half, halfFloor);
    const T d = n - 1.5;
    const T swappedS = half != halfFloor ? cr : sr;
    const T swappedC = half != halfFloor ? sr : cr;
    s = n >= 2.0 ? -swappedS : swappedS;
    c = d * d < 1.0 ? -swappedC : swappedC;
}
} // namespace

// The quadrant from the bits equals the quadrant from two floors for every
// |x| below 2^51 pi/2 (where the shifted argument stops holding q in its
// low bits; the results are meaningless long before, from about 2^19 on):
// both signs of every binade from the smallest subnormal up, and both sides
// of every multiple of pi/4 up to 10^5 quarter turns. The scalar form, the
// four lanes and hv_sinCos agree too.
TEST(EngineMaths, SineCosineQuadrantFromBitsIsTheQuadrantFromFloors)
{
    std::vector<double> xs = { 0.0, -0.0, DBL_MIN, -DBL_MIN, 4.9e-324, 3.5e15, -3.5e15 };
    std::uint64_t state = 12345;
    for (int e = -1074; e < 51; ++e)
        for (int k = 0; k < 40; ++k)
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double x = std::ldexp(1.0 + (double)(state >> 11) * 0x1p-53, e);
            xs.push_back(x);
            xs.push_back(-x);
        }
    for (int q = -200000; q <= 200000; ++q)
    {
        const double b = q * 0.78539816339744831;
        xs.push_back(b);
        xs.push_back(std::nextafter(b, INFINITY));
        xs.push_back(std::nextafter(b, -INFINITY));
    }
    while (xs.size() % 4 != 0)
        xs.push_back(1.0);
    int mismatches = 0;
    for (size_t i = 0; i < xs.size() && mismatches < 10; i += 4)
    {
        const hv_d4 x = { xs[i], xs[i + 1], xs[i + 2], xs[i + 3] };
        hv_d4 s4, c4;
        hv_sinCosT(x, s4, c4);
        for (int l = 0; l < 4; ++l)
        {
            double s, c, sWant, cWant, sOne, cOne;
            hv_sinCosT(x[l], s, c);
            hv_sinCos(x[l], sOne, cOne);
            sinCosQuadrantByFloors(x[l], sWant, cWant);
            const bool same = bitsOf(s) == bitsOf(sWant) && bitsOf(c) == bitsOf(cWant) && bitsOf(s4[l]) == bitsOf(s)
                              && bitsOf(c4[l]) == bitsOf(c) && bitsOf(sOne) == bitsOf(s) && bitsOf(cOne) == bitsOf(c);
            mismatches += same ? 0 : 1;
            EXPECT_TRUE(same) << "x " << x[l] << ": (" << s << ", " << c << "), by floors (" << sWant << ", " << cWant
                              << ")";
        }
    }
}

TEST(EngineMaths, PolarValuesMatchScalarOnSignZeroAndOctantGrid)
{
    const float tanPi8 = 0.41421356f;
    const float parts[] = { 0.0f,
                            1e-45f, // smallest subnormal
                            1e-30f,
                            1.0f,
                            std::nextafter(tanPi8, 0.0f),
                            tanPi8,
                            std::nextafter(tanPi8, 1.0f),
                            std::nextafter(std::nextafter(tanPi8, 1.0f), 1.0f),
                            2.4142135f,
                            3e38f,
                            FLT_MAX };
    std::vector<float> re, im;
    for (float a : parts)
        for (float b : parts)
            for (float sy : { 1.0f, -1.0f })
                for (float sx : { 1.0f, -1.0f })
                {
                    re.push_back(sx * b);
                    im.push_back(sy * a);
                }
    // Around the full circle, so that every octant and both branches of the
    // pi/8 turn are taken at many ratios.
    for (int i = 0; i < 4096; ++i)
    {
        const double t = 6.283185307179586 * (i + 0.37) / 4096.0;
        re.push_back((float)(std::cos(t) * 3.5));
        im.push_back((float)(std::sin(t) * 3.5));
    }
    // Ratios dense around tan(pi/8) and tan(3 pi/8), where the octant fold
    // switches between its two polynomial arguments.
    for (int i = -2000; i <= 2000; ++i)
    {
        const float r = 0.41421356f * (1.0f + i * 1e-4f);
        re.push_back(1.0f);
        im.push_back(r);
        re.push_back(-r);
        im.push_back(-1.0f);
    }
    while (re.size() % 4 != 0)
    {
        re.push_back(0.0f);
        im.push_back(0.0f);
    }
    expectPolarValuesMatchScalar(re, im);
}

TEST(EngineMaths, PolarValuesMatchScalarOnTheHallTransferValues)
{
    const HV_AzimuthMajorTransfer tv = hv_azimuthMajorTransfer(hv_fCommon, 5000);
    expectPolarValuesMatchScalar(tv.reL, tv.imL);
    expectPolarValuesMatchScalar(tv.reR, tv.imR);
}

TEST(EngineMaths, DelayPhaseIsTheFoldedTaylorSeriesAndItsVectorFormAgrees)
{
    const std::vector<double> cycles = delayCycles();
    int mismatches = 0;
    for (double p : cycles)
    {
        double s, c, sT, cT, sRef, cRef;
        hv_delayPhase(p, s, c);
        hv_delayPhaseT(p, sT, cT);
        foldedTaylor(p, sRef, cRef);
        const bool same = bitsOf(s) == bitsOf(sRef) && bitsOf(c) == bitsOf(cRef) && bitsOf(sT) == bitsOf(s)
                          && bitsOf(cT) == bitsOf(c);
        mismatches += same ? 0 : 1;
        EXPECT_TRUE(same) << "cycles " << p << ": (" << s << ", " << c << "), vector form (" << sT << ", " << cT
                          << "), series (" << sRef << ", " << cRef << ")";
        if (mismatches >= 10)
            break;
    }
#if HV_SIMD_HAS_VECTOR_TYPES
    for (std::size_t i = 0; i + 4 <= cycles.size() && mismatches < 10; i += 4)
    {
        hv_d4 p, s, c;
        std::memcpy(&p, &cycles[i], sizeof p);
        hv_delayPhaseT(p, s, c);
        for (int l = 0; l < 4; ++l)
        {
            double sRef, cRef;
            hv_delayPhase(cycles[i + l], sRef, cRef);
            const bool same = bitsOf((double)s[l]) == bitsOf(sRef) && bitsOf((double)c[l]) == bitsOf(cRef);
            mismatches += same ? 0 : 1;
            EXPECT_TRUE(same) << "cycles " << cycles[i + l] << " in lane " << l;
        }
    }
#endif
}

TEST(EngineMaths, ExpIsWithinOneUnitOfTheLibraryOverItsDomain)
{
    std::vector<double> xs;
    for (int i = 0; i <= 4999; ++i)
        xs.push_back(-700.0 + 1400.0 * i / 4999.0);
    for (double x : { -700.0, -1.0, -1e-300, -0.0, 0.0, 3.6e-4, -3.6e-4, 0.34657359027997264, 1.0, 700.0 })
        xs.push_back(x);
    int failures = 0;
    for (double x : xs)
    {
        const double got = hv_exp(x);
        const double want = std::exp(x);
        const std::int64_t units = (std::int64_t)bitsOf(got) - (std::int64_t)bitsOf(want);
        const bool close = units >= -1 && units <= 1;
        failures += close ? 0 : 1;
        EXPECT_TRUE(close) << "x " << x << ": " << got << " vs " << want << ", " << units << " units";
        if (failures >= 10)
            break;
    }
}

// Glides land on their targets. The distance delay's 12 Hz smoothing from
// the default place to (3.2, 4.5) at 48 kHz: a plain single-precision step
// stalls 0.04 samples short once it is below half the values' spacing; the
// landing step takes the target there. A fixed-step glide takes the target
// once less than a step remains, never overshoots, and a NaN distance
// leaves it where it is.
TEST(EngineMaths, GlidesLandOnTheirTargets)
{
    const float coeff = 1.0f - std::exp(-75.398224f / 48000.0f);
    const float target = 1540.05f;
    float plain = 618.6f, landing = 618.6f;
    for (int n = 0; n < 15 * 48000; ++n)
    {
        plain += (target - plain) * coeff;
        landing = hv_smoothStep(landing, target, coeff);
    }
    EXPECT_GT(std::fabs(target - plain), 0.01f) << "the plain step stalls short";
    EXPECT_EQ(landing, target);

    struct Case
    {
        float from, to, step;
        int steps;
    };
    const Case cases[] = { { 5.0f, 3.2f, 0.00012f, 15000 },
                           { 11.0f, 4.5f, 0.00012f, 54167 },
                           { 1.0f, 0.5f, 3.3333333f / 44100.0f, 6616 },
                           { 0.0f, -45.0f, 720.0f / 48000.0f, 3000 } };
    for (const Case& c : cases)
    {
        float v = c.from;
        int moves = 0;
        while (hv_glideStep(v, c.to, c.to - v, c.step) && moves < 1000000)
        {
            ++moves;
            ASSERT_LE(std::fabs(v - c.from), std::fabs(c.to - c.from)) << "overshoot";
        }
        EXPECT_EQ(v, c.to);
        // About the distance over the step (single-precision steps).
        EXPECT_NEAR(moves, c.steps, c.steps / 500 + 1) << c.from << " to " << c.to;
    }
    float v = 2.0f;
    EXPECT_FALSE(hv_glideStep(v, NAN, NAN, 0.1f));
    EXPECT_EQ(v, 2.0f);
}
