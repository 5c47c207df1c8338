/*
 * Tests the engine's FFT against a direct DFT sum and against its own inverse, then checks angle
 * wrapping, shortest-arc distance and the delay-phase polynomials against the standard library.
 * Every signal comes from a fixed-seed generator, so each run sees the same input.
 */
#include <gtest/gtest.h>

#include "common/EngineReferences.h"
#include "engine/HV_Fft.h"
#include "engine/HV_Maths.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using cd = std::complex<double>;

// Builds n complex samples from a 32-bit linear congruential generator seeded with 12345. The top
// 24 bits of each state, scaled by 2^-24 and shifted by 0.5, give values in [-0.5, 0.5).
std::vector<cd> pseudoRandomSignal(int n)
{
    std::vector<cd> x(n);
    std::uint32_t state = 12345u;
    auto next = [&state] {
        // Unsigned arithmetic wraps modulo 2^32, which serves as the generator's modulus.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (1.0 / 16777216.0) - 0.5;
    };
    for (cd& v : x)
        v = cd(next(), next());
    return x;
}
} // namespace

// Each bin is compared with the O(n^2) sum of x[t]·e^(-2πi·kt/n). This shows the forward transform
// carries no 1/n scale.
TEST(HrtfFft, ForwardMatchesTheDirectSumWithNegativeExponent)
{
    for (int n : { 2, 8, 64, 512 })
    {
        const std::vector<cd> x = pseudoRandomSignal(n);
        std::vector<cd> X = x;
        hv_fftForward(X.data(), n);
        for (int k = 0; k < n; ++k)
        {
            cd expected;
            for (int t = 0; t < n; ++t)
                expected += x[t] * std::polar(1.0, -6.283185307179586 * k * t / n);
            EXPECT_NEAR(X[k].real(), expected.real(), 1e-11) << "n " << n << " bin " << k;
            EXPECT_NEAR(X[k].imag(), expected.imag(), 1e-11) << "n " << n << " bin " << k;
        }
    }
}

// The forward transform is unscaled, so recovering x within 1e-12 means the inverse applies the
// 1/n factor.
TEST(HrtfFft, InverseUndoesForwardAtTheLargestSize)
{
    const int n = 4096;
    const std::vector<cd> x = pseudoRandomSignal(n);
    std::vector<cd> y = x;
    hv_fftForward(y.data(), n);
    hv_fftInverse(y.data(), n);
    for (int t = 0; t < n; ++t)
    {
        ASSERT_NEAR(y[t].real(), x[t].real(), 1e-12) << t;
        ASSERT_NEAR(y[t].imag(), x[t].imag(), 1e-12) << t;
    }
}

// Wrapping maps into [0, 360), so -0.25 becomes 359.75. The arc distance takes the shorter way
// round: 359.5 to 0.2 gives 0.7, not 359.3.
TEST(HrtfAngles, WrapAndArcDistance)
{
    struct Case
    {
        float x;
        float wrapped;
    };
    for (const Case& c : { Case { -90.0f, 270.0f }, Case { 360.0f, 0.0f }, Case { 725.5f, 5.5f },
                           Case { 359.5f, 359.5f }, Case { -0.25f, 359.75f } })
        EXPECT_NEAR(hv_wrapAngle(c.x), c.wrapped, 1e-4f) << c.x;

    EXPECT_NEAR(hv_arcDistance(359.5f, 0.2f), 0.7f, 1e-4f);
    EXPECT_NEAR(hv_arcDistance(0.4f, 359.6f), 0.8f, 1e-4f);
    EXPECT_NEAR(hv_arcDistance(10.0f, 200.0f), 170.0f, 1e-4f);
}

TEST(HrtfAngles, DelayPhasePolynomialsMatchSineAndCosine)
{
    // 0.3 cycles folds to 0.2 with the cosine's sign flipped; the folded
    // polynomials must still give the sine and cosine of 0.3 cycles.
    for (double cycles : { 0.3, -0.3, 0.0, 0.25, -0.25, 0.49, -0.5, 0.1234, 7.3, -12.61 })
    {
        double s, c;
        hv_delayPhase(cycles, s, c);
        EXPECT_NEAR(s, std::sin(6.283185307179586 * cycles), 1e-7) << cycles;
        EXPECT_NEAR(c, std::cos(6.283185307179586 * cycles), 1e-7) << cycles;
    }
    // cos(0.6π) ≈ -0.309, so this sign check fails if the fold loses its cosine sign flip.
    double s, c;
    hv_delayPhase(0.3, s, c);
    EXPECT_LT(c, 0.0);
}
