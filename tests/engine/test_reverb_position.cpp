// Listener position: triangle search, boundary clamp, glide, weight
// crossfade, bass gain and the rate constants behind them.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_ZMreverb.h"
#include "hv_modal_tables.inc"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using zm_test::preparedEngine;
using Inside = HV_EngineTestAccess;

namespace
{
// One silent (idle) sample: glide and weight work only.
void idleSample(HV_ZMreverb& e)
{
    float l, r;
    e.processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
}

struct Point
{
    float x, y;
};

// Coordinates of a reference position, read back from the mesh tables.
Point referencePosition(int number)
{
    for (int t = 0; t < 17; ++t)
    {
        if (hv_TRI[t][0] == number)
            return { hv_triAx[t], hv_triAy[t] };
        if (hv_TRI[t][1] == number)
            return { hv_triBx[t], hv_triBy[t] };
        if (hv_TRI[t][2] == number)
            return { hv_triCx[t], hv_triCy[t] };
    }
    return { NAN, NAN };
}

constexpr Point kMean { 5.242945f, 7.42946f };
} // namespace

TEST(ReverbPosition, TriangleSearchOracles)
{
    struct Case
    {
        float x, y;
        int i0, i1, i2;
        float w0, w1, w2;
        float tol;
    };
    const Point p5 = referencePosition(5);
    const Case cases[] = {
        { 5.0f, 11.0f, 4, 5, 8, 0.0844f, 0.2071f, 0.7086f, 1e-4f }, // the initial position
        { p5.x, p5.y, 2, 3, 5, 0.0f, 0.0f, 1.0f, 1e-5f },           // on a shared vertex: first triangle
        { NAN, 3.0f, 1, 1, 1, 1.0f, 0.0f, 0.0f, 0.0f },             // non-finite: nearest-position fallback
        { std::numeric_limits<float>::infinity(), 3.0f, 1, 1, 1, 1.0f, 0.0f, 0.0f, 0.0f },
    };
    HV_ZMreverb e;
    for (const Case& c : cases)
    {
        float w0, w1, w2;
        int i0, i1, i2;
        e.getPositionCoeffs(c.x, c.y, w0, w1, w2, i0, i1, i2);
        EXPECT_EQ(i0, c.i0) << c.x << "," << c.y;
        EXPECT_EQ(i1, c.i1) << c.x << "," << c.y;
        EXPECT_EQ(i2, c.i2) << c.x << "," << c.y;
        EXPECT_NEAR(w0, c.w0, c.tol);
        EXPECT_NEAR(w1, c.w1, c.tol);
        EXPECT_NEAR(w2, c.w2, c.tol);
    }
}

// Everywhere inside the covered area the chosen triangle holds the point:
// weights non-negative, summing to 1, and reproducing the point.
TEST(ReverbPosition, WeightsInterpolateThePointInsideTheArea)
{
    HV_ZMreverb e;
    int inside = 0;
    for (float x = 0.8f; x <= 9.3f; x += 0.17f)
        for (float y = 0.0f; y <= 12.0f; y += 0.23f)
        {
            if (!HV_ZMreverb::isInsideCoveredArea(x, y))
                continue;
            ++inside;
            float w[3];
            int idx[3];
            e.getPositionCoeffs(x, y, w[0], w[1], w[2], idx[0], idx[1], idx[2]);
            float px = 0.0f, py = 0.0f;
            for (int v = 0; v < 3; ++v)
            {
                ASSERT_GE(w[v], -1e-5f) << x << "," << y;
                const Point p = referencePosition(idx[v]);
                px += w[v] * p.x;
                py += w[v] * p.y;
            }
            ASSERT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);
            ASSERT_NEAR(px, x, 1e-4f);
            ASSERT_NEAR(py, y, 1e-4f);
        }
    EXPECT_GT(inside, 1000);
}

TEST(ReverbPosition, InsideTestOfTheCoveredArea)
{
    struct Case
    {
        float x, y;
        bool inside;
    };
    const Case cases[] = { { 5.0f, 11.0f, true },  { kMean.x, kMean.y, true }, { 2.0f, 2.0f, true },
                           { 5.0f, 0.0f, false },  { 0.8f, 0.0f, false },      { 9.3f, 12.0f, false },
                           { 0.8f, 12.0f, false }, { 9.0f, 4.0f, true },       { 9.3f, 4.0f, false },
                           { 9.3f, 1.0f, false } };
    for (const Case& c : cases)
        EXPECT_EQ(HV_ZMreverb::isInsideCoveredArea(c.x, c.y), c.inside) << c.x << "," << c.y;
}

// (5.0, 0.0) lies below the area: it lands on the edge from 11 to 10, a hair
// toward the mean position, and then inside.
TEST(ReverbPosition, PointBelowTheAreaIsClampedOntoEdge11To10)
{
    const Point a = referencePosition(11);
    const Point b = referencePosition(10);
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float t = ((5.0f - a.x) * ex + (0.0f - a.y) * ey) / (ex * ex + ey * ey);
    const Point q { a.x + t * ex, a.y + t * ey };

    float x = 5.0f, y = 0.0f;
    HV_ZMreverb::clampToCoveredArea(x, y);
    EXPECT_NEAR(x, q.x + 0.000001f * (kMean.x - q.x), 2e-6f);
    EXPECT_NEAR(y, q.y + 0.000001f * (kMean.y - q.y), 2e-6f);
    EXPECT_GT(y, q.y) << "nudged toward the mean";
    EXPECT_TRUE(HV_ZMreverb::isInsideCoveredArea(x, y));

    // The engine uses the clamped point for the weights only.
    auto e = preparedEngine(44100.0);
    Inside::currentX(*e) = Inside::targetX(*e) = 5.0f;
    Inside::currentY(*e) = Inside::targetY(*e) = 0.0f;
    Inside::vectorsDirty(*e) = true;
    Inside::weightStep(*e);
    float w0, w1, w2;
    int i0, i1, i2;
    e->getPositionCoeffs(x, y, w0, w1, w2, i0, i1, i2);
    std::vector<float> lu(HV_ZMreverb::kModes), lw(lu), ru(lu), rw(lu), taps(HV_ZMreverb::kTaps);
    Inside::computeVectors(*e, w0, w1, w2, i0, i1, i2, lu.data(), lw.data(), ru.data(), rw.data(), taps.data());
    EXPECT_EQ(0, std::memcmp(lu.data(), Inside::weightsTarget(*e)[0], lu.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(taps.data(), Inside::tapsTarget(*e), taps.size() * sizeof(float)));
    EXPECT_EQ(Inside::currentY(*e), 0.0f);
}

// The listener moves at most 0.00012 m per sample and axis and lands on the
// target.
TEST(ReverbPosition, GlideTimings)
{
    struct Case
    {
        float x, y;
        int samples;
        int tolerance;
    };
    const Case cases[] = { { 5.0f, 12.0f, 8334, 40 }, { 4.0f, 11.0f, 8334, 40 }, { 0.8f, 0.0f, 91700, 300 } };
    for (const Case& c : cases)
    {
        auto e = preparedEngine(44100.0);
        e->setPosition(c.x, c.y);
        int moving = 0;
        for (int n = 0; n < 200000; ++n)
        {
            const float x = Inside::currentX(*e), y = Inside::currentY(*e);
            idleSample(*e);
            ASSERT_LE(std::fabs(Inside::currentX(*e) - x), 0.000121f);
            ASSERT_LE(std::fabs(Inside::currentY(*e) - y), 0.000121f);
            if (Inside::currentX(*e) == x && Inside::currentY(*e) == y)
                break;
            ++moving;
        }
        EXPECT_NEAR(moving, c.samples, c.tolerance) << c.x << "," << c.y;
        EXPECT_EQ(Inside::currentX(*e), c.x);
        EXPECT_EQ(Inside::currentY(*e), c.y);
    }
}

TEST(ReverbPosition, RateConstants)
{
    struct Case
    {
        double rate;
        float a, a8;
        int crossfade;
        float perMetre;
        double period;
    };
    const Case cases[] = { { 44100.0, 0.00099683378f, 0.0079469029f, 20064, 128.57143f, 1.0 / 44100.0 },
                           { 48000.0, 0.00091587816f, 0.0073035811f, 21837, 139.94170f, 1.0 / 48000.0 } };
    HV_ZMreverb fresh;
    EXPECT_EQ(Inside::weightCoeff(fresh), cases[0].a);
    EXPECT_EQ(Inside::weightCoeff8(fresh), cases[0].a8);
    EXPECT_EQ(Inside::crossfadeLength(fresh), cases[0].crossfade);
    EXPECT_EQ(Inside::samplesPerMetre(fresh), cases[0].perMetre);
    for (const Case& c : cases)
    {
        auto e = preparedEngine(c.rate);
        EXPECT_FLOAT_EQ(Inside::weightCoeff(*e), c.a);
        EXPECT_FLOAT_EQ(Inside::weightCoeff8(*e), c.a8);
        EXPECT_EQ(Inside::crossfadeLength(*e), c.crossfade);
        EXPECT_EQ(Inside::samplesPerMetre(*e), c.perMetre);
        EXPECT_EQ(Inside::samplePeriod(*e), c.period);
    }
}

// setPosition re-arms the crossfade even for the same position; the crossfade
// runs crossfadeLength samples and leaves the weights at their targets
// (20 time constants: e^-20 of the start difference).
TEST(ReverbPosition, CrossfadeIsReArmedAndConverges)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        auto e = preparedEngine(rate);
        EXPECT_FALSE(Inside::crossfadeActive(*e));
        // A target away from the current weights.
        for (int k = 0; k < HV_ZMreverb::kModes; ++k)
            Inside::weightsCurrent(*e)[1][k] = Inside::weightsTarget(*e)[1][k] + 1.0f;
        Inside::tapsCurrent(*e)[7] = Inside::tapsTarget(*e)[7] - 1.0f;

        e->setPosition(5.0f, 11.0f);
        EXPECT_TRUE(Inside::crossfadeActive(*e));
        EXPECT_EQ(Inside::crossfadeLeft(*e), Inside::crossfadeLength(*e));
        int samples = 0;
        while (Inside::crossfadeActive(*e) && samples < 100000)
        {
            idleSample(*e);
            ++samples;
        }
        EXPECT_NEAR(samples, Inside::crossfadeLength(*e), 8);
        for (int k = 0; k < HV_ZMreverb::kModes; k += 97)
        {
            const float target = Inside::weightsTarget(*e)[1][k];
            ASSERT_NEAR(Inside::weightsCurrent(*e)[1][k], target, 3e-9f + 1e-6f * std::fabs(target));
        }
        EXPECT_NEAR(Inside::tapsCurrent(*e)[7], Inside::tapsTarget(*e)[7], 3e-9f + 1e-6f);

        // Nothing moves until the next re-arming.
        const float before = Inside::weightsCurrent(*e)[1][0];
        Inside::weightsCurrent(*e)[1][0] += 1.0f;
        for (int n = 0; n < 64; ++n)
            idleSample(*e);
        EXPECT_EQ(Inside::weightsCurrent(*e)[1][0], before + 1.0f);
        e->setPosition(Inside::targetX(*e), Inside::targetY(*e));
        EXPECT_TRUE(Inside::crossfadeActive(*e));
    }
}

// setBass reaches the targets at the very next sample: the 32 lowest modes
// scaled, the rest untouched; the current weights follow through the
// crossfade only.
TEST(ReverbPosition, BassScalesLowestModesAtTheNextSample)
{
    auto e = preparedEngine(44100.0);
    const float* targetRows = &Inside::weightsTarget(*e)[0][0];
    const float* currentRows = &Inside::weightsCurrent(*e)[0][0];
    std::vector<float> before(targetRows, targetRows + 4 * HV_ZMreverb::kModes);
    std::vector<float> current(currentRows, currentRows + 4 * HV_ZMreverb::kModes);
    e->setBass(10.0f);
    idleSample(*e);
    EXPECT_FALSE(Inside::vectorsDirty(*e));
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < HV_ZMreverb::kModes; ++k)
        {
            const float was = before[static_cast<size_t>(row * HV_ZMreverb::kModes + k)];
            const float expected = k < HV_ZMreverb::kBassModes ? was * 10.0f : was;
            ASSERT_FLOAT_EQ(Inside::weightsTarget(*e)[row][k], expected) << row << "," << k;
        }
    EXPECT_EQ(0, std::memcmp(current.data(), Inside::weightsCurrent(*e), current.size() * sizeof(float)));
}

// A finished bake recomputes the targets and re-arms the crossfade at the
// next weight step.
TEST(ReverbPosition, FinishedBakeReArmsTheCrossfade)
{
    auto e = preparedEngine(44100.0);
    Inside::newBake(*e) = true;
    Inside::vectorsDirty(*e) = true;
    Inside::subBlockCounter(*e) = 7;
    idleSample(*e);
    EXPECT_TRUE(Inside::crossfadeActive(*e));
    EXPECT_EQ(Inside::crossfadeLeft(*e), Inside::crossfadeLength(*e));
    EXPECT_FALSE(Inside::newBake(*e));
}
