// Corner cases of the modal ear matrices: the first bake after a
// preparation, the driver state after bakeAll and the ends of the
// diffuse-field window.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineReferences.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_ModalHrtf.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using Inside = HV_EngineTestAccess;
using zm_test::coverageWeights;
using zm_test::preparedModal;

namespace
{
std::vector<double> spreadFrequencies(int n)
{
    std::vector<double> f(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        f[static_cast<size_t>(i)] = 80.0 + 3.0 * i;
    return f;
}
} // namespace

// ---------------------------------------------------------------------------
// Modal baking driver
// ---------------------------------------------------------------------------

// Right after a preparation no bake has completed, so the first bakeStep
// starts one whatever the angle, even the angle of the last completed bake
// before that preparation (0 after bakeAll).
TEST(HrtfEdgesModalDriver, FirstBakeStepAfterPrepareStartsAtAnyAngle)
{
    const std::vector<double> freqs = spreadFrequencies(25);
    struct Case
    {
        float angle;
        bool bakedBefore;
    };
    for (const Case& c : { Case { 0.0f, false }, Case { 0.5f, false }, Case { 180.0f, false }, Case { -90.0f, false },
                           Case { 0.0f, true }, Case { 0.3f, true } })
    {
        auto m = preparedModal(freqs);
        if (c.bakedBefore)
        {
            m->bakeAll(); // hasBaked, bakedAngle 0
            m->prepare(freqs.data(), static_cast<int>(freqs.size()));
        }
        ASSERT_FALSE(Inside::hasBaked(*m));
        ASSERT_FALSE(Inside::pendingReady(*m).load());
        EXPECT_FALSE(m->bakeStep(c.angle)) << c.angle;
        EXPECT_TRUE(Inside::baking(*m)) << c.angle << (c.bakedBefore ? " after an earlier bake" : "");
        EXPECT_EQ(Inside::bakeProgress(*m), HV_ModalHrtf::kModesPerStep) << c.angle;
        EXPECT_FALSE(m->bakeStep(c.angle));
        EXPECT_TRUE(m->bakeStep(c.angle)) << "25 modes take three calls";
        EXPECT_TRUE(Inside::hasBaked(*m));
    }
}

// bakeAll bakes the whole list in one pass without stepping the progress
// index: the driver is left idle with the index where the bake started, 0.
TEST(HrtfEdgesModalDriver, BakeAllLeavesTheProgressAtZero)
{
    auto m = preparedModal(spreadFrequencies(25));
    m->bakeAll();
    EXPECT_TRUE(Inside::hasBaked(*m));
    EXPECT_FALSE(Inside::baking(*m));
    EXPECT_EQ(Inside::bakedAngle(*m), 0.0f);
    EXPECT_EQ(Inside::bakeProgress(*m), 0);
}

// ---------------------------------------------------------------------------
// Diffuse-field window
// ---------------------------------------------------------------------------

// Two modes whose log2 frequencies differ by exactly 1/6 (as a double) lie in
// each other's window, both ends included; one double further apart they
// stand alone. The pair is found by a search in whole units of the last
// place, so the boundary is the one the window compares against.
TEST(HrtfEdgesDiffuseField, SixthOctaveWindowIncludesBothEnds)
{
    const double sixth = 0.16666666666666666;
    double f1 = 0.0, f2 = 0.0;
    double low = std::pow(2.0, -1.0 / 12.0);
    for (int i = 0; i < 256; ++i)
        low = std::nextafter(low, 0.0);
    for (int i = 0; i < 512 && f1 == 0.0; ++i, low = std::nextafter(low, 2.0))
    {
        double high = low * std::pow(2.0, sixth);
        for (int j = 0; j < 64; ++j)
            high = std::nextafter(high, 0.0);
        for (int j = 0; j < 128; ++j, high = std::nextafter(high, 2.0))
            if (std::log2(high) - std::log2(low) == sixth)
            {
                f1 = low;
                f2 = high;
                break;
            }
    }
    ASSERT_GT(f1, 0.0) << "no pair exactly 1/6 octave apart found";
    double outside = f2;
    while (std::log2(outside) - std::log2(f1) <= sixth)
        outside = std::nextafter(outside, 2.0);

    const std::vector<double> w = coverageWeights();
    double circle = 0.0;
    for (double v : w)
        circle += v;
    // Diffuse powers of a mode with transfer value 1 on the left ear at every
    // azimuth and of one with value 2: 0.5 and 2 times the summed weights.
    const double p0 = 0.5 * circle;
    const double p1 = 0.5 * 4.0 * circle;

    struct Case
    {
        double second;
        bool shared;
    };
    for (const Case& c : { Case { f2, true }, Case { outside, false } })
    {
        auto m = preparedModal({ f1, c.second });
        Inside::computeDiffuseField(*m, std::vector<double> { p0, p1 });
        const double g0 = c.shared ? 1.0 / std::sqrt(0.5 * (p0 + p1)) : 1.0 / std::sqrt(p0);
        const double g1 = c.shared ? 1.0 / std::sqrt(0.5 * (p0 + p1)) : 1.0 / std::sqrt(p1);
        const char* label = c.shared ? "exactly 1/6 octave" : "just beyond 1/6 octave";
        EXPECT_NEAR(Inside::diffuseGain(*m)[0], g0, 1e-6 * g0) << label;
        EXPECT_NEAR(Inside::diffuseGain(*m)[1], g1, 1e-6 * g1) << label;
    }
}
