// The decay read-out's prediction from the modal tables: bounded by the
// modes of the bands it averages, divided by the damping, and renewed for a
// new position, with the listener placed among the reference positions as
// the engine places it. (That it is what a measurement finds is the
// acoustic checks' part, on rendered responses.)

#include "engine/HV_HallGeometry.h"
#include "engine/HV_PositionMesh.h"
#include "engine/HV_ReverbTime.h"
#include "engine/HV_ZMreverb.h"

#include "hv_modal_tables.inc"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// 60 dB of a mode whose amplitude decays at `rate` per second.
double modeT60(double rate) { return 3.0 * std::log(10.0) / rate; }

TEST(ReverbTime, LiesWithinTheDecaysOfTheMidBandModes)
{
    double slowest = 1e9, fastest = 0.0;
    for (int k = 0; k < 5000; ++k)
        if (hv_fCommon[k] >= 500.0 / std::sqrt(2.0) && hv_fCommon[k] <= 1000.0 * std::sqrt(2.0))
        {
            slowest = std::min(slowest, hv_cCommon[k]);
            fastest = std::max(fastest, hv_cCommon[k]);
        }
    for (int position = 1; position <= hv_hall::kReferencePositions; ++position)
        for (double rate : { 44100.0, 48000.0 })
        {
            const auto at = hv_hall::reference(position);
            const double seconds = HV_ReverbTime::midBandSecondsAtUnitDamping(at.x, at.y, rate);
            EXPECT_GT(seconds, modeT60(fastest)) << "position " << position << ", " << rate << " Hz";
            EXPECT_LT(seconds, modeT60(slowest)) << "position " << position << ", " << rate << " Hz";
        }
}

TEST(ReverbTime, TheDampingDividesItAndANewPositionRenewsIt)
{
    HV_ReverbTime readout;
    const struct
    {
        float x, y, damping;
    } steps[] = { { 5.0f, 11.0f, 1.0f },  { 5.0f, 11.0f, 0.3f }, { 5.0f, 11.0f, 2.0f },
                  { 8.99f, 1.84f, 2.0f }, { 0.8f, 0.0f, 0.3f },  { 9.3f, 12.0f, 1.0f } };
    for (const auto& s : steps)
    {
        const double atUnit = HV_ReverbTime::midBandSecondsAtUnitDamping(s.x, s.y, 44100.0);
        EXPECT_DOUBLE_EQ(readout.midBandSeconds(s.damping, s.x, s.y, 44100.0), atUnit / s.damping)
            << "(" << s.x << ", " << s.y << ") at damping " << s.damping;
    }
    // The positions differ enough that a stale prediction would show.
    EXPECT_GT(std::abs(HV_ReverbTime::midBandSecondsAtUnitDamping(5.254073f, 8.904887f, 44100.0)
                       - HV_ReverbTime::midBandSecondsAtUnitDamping(6.614518f, 11.95986f, 44100.0)),
              0.02);
}

TEST(PositionMesh, PlacesAPointAsTheEnginesWeightsDo)
{
    const auto engine = std::make_unique<HV_ZMreverb>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float far = 1e30f;
    std::vector<std::pair<float, float>> points { { nan, 3.0f }, { far, far }, { 5.254073f, 8.904887f } };
    for (float x = -2.0f; x <= 12.0f; x += 0.37f)
        for (float y = -2.0f; y <= 16.0f; y += 0.41f)
            points.emplace_back(x, y);
    for (const auto& [x, y] : points)
    {
        HV_MeshWeights expected {};
        engine->getPositionCoeffs(x, y, expected.w0, expected.w1, expected.w2, expected.i0, expected.i1, expected.i2);
        const auto got = hv_meshWeights(x, y);
        EXPECT_TRUE(got.i0 == expected.i0 && got.i1 == expected.i1 && got.i2 == expected.i2 && got.w0 == expected.w0
                    && got.w1 == expected.w1 && got.w2 == expected.w2)
            << "(" << x << ", " << y << ")";
    }
}
} // namespace
