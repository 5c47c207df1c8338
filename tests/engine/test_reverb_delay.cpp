// Distance delays: the interpolating delay line, the delay values and the
// direct level, the smoothing of the reverberant delay, and what the lines
// keep across idle and preparation.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_HallGeometry.h"
#include "engine/HV_ZMreverb.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using zm_test::preparedEngine;
using Inside = HV_EngineTestAccess;

namespace
{
using Line = HV_ZMreverb::DelayLine;

float rampValue(int n) { return 0.001f * static_cast<float>(n % 1000) - 0.5f; }
} // namespace

// Whole-number delays return the stored sample exactly, also across the
// ring's wrap; 0 returns the sample written in the same step.
TEST(ReverbDelayLine, WholeNumberDelaysReturnStoredSamplesExactly)
{
    auto line = std::make_unique<Line>();
    const int delays[] = { 0, 1, 2, 17, 568, 2000, 2936, 2937 };
    for (int n = 0; n < 3 * Line::kRing + 5; ++n)
    {
        const int d = delays[n % 8];
        const float out = line->step(rampValue(n), static_cast<float>(d));
        if (n >= d)
        {
            ASSERT_EQ(out, rampValue(n - d)) << "n " << n << " delay " << d;
        }
        ASSERT_GE(line->writeIndex, 1);
        ASSERT_LE(line->writeIndex, Line::kRing);
    }
}

// Catmull-Rom reproduces a straight line exactly between the samples.
TEST(ReverbDelayLine, FractionalDelayInterpolatesBetweenSamples)
{
    auto line = std::make_unique<Line>();
    for (int n = 0; n < 4000; ++n)
    {
        const float d = 3.0f + 0.37f * static_cast<float>(n % 5);
        const float v = 0.0005f * static_cast<float>(n % 2900);
        const float out = line->step(v, d);
        if (n % 2900 > 10 && n % 2900 < 2890)
        {
            ASSERT_NEAR(out, v - 0.0005f * d, 2e-6f) << n;
        }
    }
}

// A delay a hair above zero at the first ring position lands a float-rounding
// step before 0, i.e. at 2938 itself: that is position 0, not a read past
// the ring.
TEST(ReverbDelayLine, PositionRoundingToTheRingLengthWrapsToZero)
{
    auto line = std::make_unique<Line>();
    for (int n = 0; n < Line::kRing; ++n)
        line->step(static_cast<float>(n + 1), 0.0f);
    ASSERT_EQ(line->writeIndex, 1);
    const float out = line->step(42.0f, 0.00001f);
    EXPECT_NEAR(out, 42.0f, 0.01f);
}

// The delay values and the direct level at two worked positions.
TEST(ReverbDelay, DelayValuesAndDirectLevel)
{
    struct Case
    {
        float x, y, dist, level;
        double rate;
        float D;
    };
    const Case cases[] = { { 5.0f, 11.0f, 4.420435f, 0.94376f, 44100.0, 568.34f },
                           { 5.0f, 11.0f, 4.420435f, 0.94376f, 48000.0, 618.60f },
                           { 4.6616764f, 12.0f, 3.4075f, 0.99959f, 44100.0, 438.10f } };
    for (const Case& c : cases)
    {
        const float dist = hv_hall::distanceToSource(c.x, c.y);
        EXPECT_NEAR(dist, c.dist, 1e-4f);
        EXPECT_NEAR(HV_ZMreverb::directLevel(dist, 1.0f), c.level, 1e-5f);
        EXPECT_NEAR(HV_ZMreverb::directLevel(dist, 0.5f), 0.5f * c.level, 1e-5f);

        // The first active sample primes the smoothed delay with D at once.
        auto e = std::make_unique<HV_ZMreverb>();
        e->prepare(c.rate);
        e->setPosition(c.x, c.y);
        Inside::currentX(*e) = c.x;
        Inside::currentY(*e) = c.y;
        EXPECT_FALSE(Inside::delayPrimed(*e));
        float l, r;
        e->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
        EXPECT_TRUE(Inside::delayPrimed(*e));
        EXPECT_NEAR(Inside::smoothedDelay(*e), c.D, 0.01f);
    }
}

// The direct lines read 112 samples earlier than the distance delay (the
// direct filters hold those samples): an impulse written into a direct line
// comes out after D - 112 samples.
TEST(ReverbDelay, DirectLinesReadAtDistanceDelayMinus112)
{
    auto e = preparedEngine(44100.0);
    float l, r;
    e->processSample(0.5f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
    // Mark the direct line's newest position and look where it reappears.
    Line& direct = Inside::delayDirectL(*e);
    const int marked = direct.writeIndex - 2 < 0 ? Line::kRing - 1 : direct.writeIndex - 2;
    direct.buffer[marked] = 1000.0f;
    const float D = 568.34f;
    std::vector<float> outs;
    for (int n = 1; n <= 460; ++n)
    {
        e->processSample(0.5f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
        outs.push_back(l);
    }
    // Read at D - 112 = 456.34: the marked sample dominates around n = 456.
    int loudest = 0;
    for (int n = 0; n < static_cast<int>(outs.size()); ++n)
        if (std::fabs(outs[static_cast<size_t>(n)]) > std::fabs(outs[static_cast<size_t>(loudest)]))
            loudest = n;
    EXPECT_EQ(loudest + 1, static_cast<int>(std::lround(D - 112.0f)));
}

// After priming, a jump of D is followed by the 12 Hz smoothing, which lands
// on D; preparing for another rate keeps the smoothed value (in samples of
// the old rate).
TEST(ReverbDelay, SmoothedDelayFollowsAt12HzAcrossPreparation)
{
    auto e = preparedEngine(44100.0);
    float l, r;
    e->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
    const float d44 = Inside::smoothedDelay(*e);
    e->prepare(48000.0);
    EXPECT_TRUE(Inside::delayPrimed(*e));
    EXPECT_EQ(Inside::smoothedDelay(*e), d44);
    e->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
    EXPECT_NEAR(Inside::smoothedDelay(*e), d44 + (618.60f - d44) * 0.0015696f, 1e-3f);
    for (int n = 0; n < 48000; ++n)
        e->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
    // Where an engine prepared at 48 kHz primes it at once.
    auto primed = preparedEngine(48000.0);
    primed->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
    EXPECT_NEAR(Inside::smoothedDelay(*primed), 618.60f, 0.01f);
    EXPECT_EQ(Inside::smoothedDelay(*e), Inside::smoothedDelay(*primed));
}

// The lines are cleared only at construction: neither going idle, nor reset,
// nor a new preparation touches their content or write positions, and no
// line steps while idle.
TEST(ReverbDelay, LinesKeepContentAcrossIdleAndPreparation)
{
    auto e = preparedEngine(44100.0);
    float l, r;
    for (int n = 0; n < 300; ++n)
        e->processSample(n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f, 0.0f, false, 1.0f, l, r);
    const auto snapshot = std::make_unique<HV_ZMreverb::DelayLine>(Inside::delayModalL(*e));
    const auto snapshotDirect = std::make_unique<HV_ZMreverb::DelayLine>(Inside::delayDirectR(*e));

    auto same = [&] {
        return std::memcmp(snapshot->buffer, Inside::delayModalL(*e).buffer, sizeof(snapshot->buffer)) == 0
               && snapshot->writeIndex == Inside::delayModalL(*e).writeIndex
               && std::memcmp(snapshotDirect->buffer, Inside::delayDirectR(*e).buffer, sizeof(snapshotDirect->buffer))
                      == 0
               && snapshotDirect->writeIndex == Inside::delayDirectR(*e).writeIndex;
    };
    e->reset();
    EXPECT_TRUE(same());
    for (int n = 0; n < 100; ++n)
        e->processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
    EXPECT_TRUE(same());
    e->prepare(48000.0);
    EXPECT_TRUE(same());
    e->prepare(44100.0);
    EXPECT_TRUE(same());
    EXPECT_EQ(Inside::delayModalL(*e).writeIndex, Inside::delayDirectL(*e).writeIndex);
    EXPECT_EQ(Inside::delayModalR(*e).writeIndex, Inside::delayDirectR(*e).writeIndex);
}

// With dryLevel 0 the direct lines receive exact zeros while the field still
// reaches both ears.
TEST(ReverbDelay, DryLevelZeroLeavesTheFieldSounding)
{
    auto e = preparedEngine(44100.0);
    float l, r;
    double energyL = 0.0, energyR = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const float x = n == 0 ? 1.0f : 0.0f;
        e->processSample(x, x, x, 0.0f, false, 0.0f, l, r);
        energyL += static_cast<double>(l) * l;
        energyR += static_cast<double>(r) * r;
    }
    for (float v : Inside::delayDirectL(*e).buffer)
        ASSERT_EQ(v, 0.0f);
    for (float v : Inside::delayDirectR(*e).buffer)
        ASSERT_EQ(v, 0.0f);
    EXPECT_GT(energyL, 0.0);
    EXPECT_GT(energyR, 0.0);
}
