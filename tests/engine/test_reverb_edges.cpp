// Corner cases of the engine's road that the main engine tests leave out:
// what the idle detection listens to, what reset and a second preparation
// keep, how the direct input is formed, point-to-source with a moving
// listener, how the two kinds of delay line follow a jump of the distance,
// and what the lines give back after an idle period.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_Maths.h"
#include "engine/HV_ZMreverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using zm_test::preparedEngine;
using zm_test::Noise;
using Inside = HV_EngineTestAccess;

namespace
{
using Line = HV_ZMreverb::DelayLine;

void idleSamples(HV_ZMreverb& e, int count)
{
    float l, r;
    for (int n = 0; n < count; ++n)
        e.processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
}

// Silences the reverberant field at the position filter: with zero taps every
// modal sample written into the lines is exactly 0. With point-to-source on
// and head angle 0 the rendering angle equals the prepared bake angle, so no
// bake completes and nothing re-arms the taps.
void silenceField(HV_ZMreverb& e)
{
    std::fill(std::begin(Inside::tapsCurrent(e)), std::end(Inside::tapsCurrent(e)), 0.0f);
    std::fill(std::begin(Inside::tapsTarget(e)), std::end(Inside::tapsTarget(e)), 0.0f);
}

// Fills a line with a linear ramp: a Catmull-Rom read of a ramp returns the
// read position itself, so the output tells the read delay.
void fillRamp(Line& line)
{
    for (int i = 0; i < Line::kRing; ++i)
        line.buffer[i] = static_cast<float>(i);
}

// Read delay of a ramp line from its output; w is the position written in
// the same step (writeIndex - 1 before the step).
float readDelayOf(float output, int w)
{
    float rd = static_cast<float>(w) - output;
    return rd < 0.0f ? rd + static_cast<float>(Line::kRing) : rd;
}

// Weights of one listener position as the engine computes its targets.
struct Weights
{
    std::vector<float> rows = std::vector<float>(4 * HV_ZMreverb::kModes);
    std::vector<float> taps = std::vector<float>(HV_ZMreverb::kTaps);
    float* row(int r) { return rows.data() + static_cast<size_t>(r) * HV_ZMreverb::kModes; }
};

Weights weightsAt(const HV_ZMreverb& e, float x, float y)
{
    Weights w;
    float w0, w1, w2;
    int i0, i1, i2;
    e.getPositionCoeffs(x, y, w0, w1, w2, i0, i1, i2);
    Inside::computeVectors(e, w0, w1, w2, i0, i1, i2, w.row(0), w.row(1), w.row(2), w.row(3), w.taps.data());
    return w;
}

// Left-ear modal sum of the first sample after silence for an input x0:
// every resonator starts from rest, so u = (c2 + c4) x0 and w = -c3 x0.
double firstLeftSum(const HV_ZMreverb& e, const float* lu, const float* lw, float x0, double& magnitude)
{
    double sum = 0.0;
    magnitude = 0.0;
    for (int k = 0; k < HV_ZMreverb::kModes; ++k)
    {
        const double u = (static_cast<double>(Inside::c2(e)[k]) + Inside::c4(e)[k]) * x0;
        const double w = -static_cast<double>(Inside::c3(e)[k]) * x0;
        const double term = lu[k] * u + lw[k] * w;
        sum += term;
        magnitude += std::fabs(term);
    }
    return sum;
}

std::vector<float> weightRows(const HV_ZMreverb& e)
{
    const float* rows = &Inside::weightsCurrent(e)[0][0];
    return std::vector<float>(rows, rows + 4 * HV_ZMreverb::kModes);
}

std::vector<float> targetRows(const HV_ZMreverb& e)
{
    const float* rows = &Inside::weightsTarget(e)[0][0];
    return std::vector<float>(rows, rows + 4 * HV_ZMreverb::kModes);
}

std::vector<float> leftDirectFilter(const HV_ZMreverb& e)
{
    const auto& filter = Inside::filterInUse(Inside::directHrtf(e))[0];
    return std::vector<float>(std::begin(filter), std::end(filter));
}
} // namespace

// ---------------------------------------------------------------------------
// Idle detection
// ---------------------------------------------------------------------------

// Only the left ear and the input feed the idle envelope: a loud right ear
// with a silent left ear and input lets the engine fall idle, a loud left ear
// keeps it awake. The envelope starts just above the floor so the outcome
// shows within a few samples.
TEST(ReverbEdgesIdle, RightEarPlaysNoPartInTheIdleDetection)
{
    using LineOf = Line& (*)(HV_ZMreverb&);
    const LineOf modalR = [](HV_ZMreverb& e) -> Line& { return Inside::delayModalR(e); };
    const LineOf directR = [](HV_ZMreverb& e) -> Line& { return Inside::delayDirectR(e); };
    const LineOf modalL = [](HV_ZMreverb& e) -> Line& { return Inside::delayModalL(e); };
    const LineOf directL = [](HV_ZMreverb& e) -> Line& { return Inside::delayDirectL(e); };
    struct Case
    {
        const char* name;
        LineOf loudLine;
        bool leftEar;
    };
    for (const Case& c : { Case { "modal right", modalR, false }, Case { "direct right", directR, false },
                           Case { "modal left", modalL, true }, Case { "direct left", directL, true } })
    {
        auto e = preparedEngine(44100.0);
        Line& loud = c.loudLine(*e);
        std::fill(std::begin(loud.buffer), std::end(loud.buffer), 1.0f);
        Inside::active(*e) = true;
        Inside::idleEnvelope(*e) = 1.0001e-5f;

        float l = 0.0f, r = 0.0f;
        int samples = 0;
        while (e->isActive() && samples < 10)
        {
            e->processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
            ++samples;
            EXPECT_NEAR(c.leftEar ? l : r, 1.0f, 1e-6f) << c.name;
            EXPECT_EQ(c.leftEar ? r : l, 0.0f) << c.name;
        }
        // Only a loud left ear keeps the engine awake.
        EXPECT_EQ(e->isActive(), c.leftEar) << c.name;
        if (c.leftEar)
        {
            EXPECT_EQ(Inside::idleEnvelope(*e), 1.0001e-5f) << c.name; // a loud ear never moves it
        }
        else
        {
            // 1.0001e-5 * 0.9997 falls below 1e-5 in the first sample.
            EXPECT_EQ(samples, 1) << c.name;
            EXPECT_EQ(Inside::idleEnvelope(*e), 0.0f) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// reset and a second preparation
// ---------------------------------------------------------------------------

// reset clears the signal state only. Weights, taps, positions, bass, the
// pending crossfade flag of a finished bake, the delay lines and the delay
// smoothing survive, and so does a bake in progress and the direct filters.
// The next activation renders the field weighted for the last position.
TEST(ReverbEdgesReset, KeepsTheWeightedFieldAndResumesWithIt)
{
    auto e = preparedEngine(44100.0);
    float l, r;
    e->setBass(3.0f);
    // Wake once so the lines hold sound and the delay is primed, and a bake
    // toward the rendering angle is under way.
    for (int n = 0; n < 300; ++n)
    {
        const float x = n == 0 ? 1.0f : 0.0f;
        e->processSample(x, x, x, 0.0f, false, 1.0f, l, r);
    }
    e->reset();
    // Walk the listener (idle) to (4.5, 10.0) and let the crossfade settle.
    e->setPosition(4.5f, 10.0f);
    idleSamples(*e, 9000);
    e->setPosition(4.5f, 10.0f);
    idleSamples(*e, 21000);
    ASSERT_EQ(Inside::currentX(*e), 4.5f);
    ASSERT_EQ(Inside::currentY(*e), 10.0f);
    ASSERT_FALSE(Inside::crossfadeActive(*e));
    // Active again for a while: ringing states and, after a turn of the
    // head, a running bake.
    Noise noise(7u);
    for (int n = 0; n < 100; ++n)
    {
        const float x = noise.next(0.01f);
        e->processSample(x, x, x, n < 50 ? 0.0f : 30.0f, false, 1.0f, l, r);
    }
    ASSERT_TRUE(Inside::baking(Inside::modalHrtf(*e)));
    Inside::newBake(*e) = true;

    const std::vector<float> current = weightRows(*e);
    const std::vector<float> target = targetRows(*e);
    const std::vector<float> tapsCurrent(std::begin(Inside::tapsCurrent(*e)), std::end(Inside::tapsCurrent(*e)));
    const std::vector<float> tapsTarget(std::begin(Inside::tapsTarget(*e)), std::end(Inside::tapsTarget(*e)));
    const auto modalL = std::make_unique<Line>(Inside::delayModalL(*e));
    const auto directR = std::make_unique<Line>(Inside::delayDirectR(*e));
    const float cx = Inside::currentX(*e), cy = Inside::currentY(*e);
    const float tx = Inside::targetX(*e), ty = Inside::targetY(*e);
    const float smoothed = Inside::smoothedDelay(*e);
    const int bakeProgress = Inside::bakeProgress(Inside::modalHrtf(*e));
    const std::vector<float> filterL = leftDirectFilter(*e);

    e->reset();

    EXPECT_EQ(weightRows(*e), current);
    EXPECT_EQ(targetRows(*e), target);
    EXPECT_EQ(std::vector<float>(std::begin(Inside::tapsCurrent(*e)), std::end(Inside::tapsCurrent(*e))), tapsCurrent);
    EXPECT_EQ(std::vector<float>(std::begin(Inside::tapsTarget(*e)), std::end(Inside::tapsTarget(*e))), tapsTarget);
    EXPECT_EQ(Inside::currentX(*e), cx);
    EXPECT_EQ(Inside::currentY(*e), cy);
    EXPECT_EQ(Inside::targetX(*e), tx);
    EXPECT_EQ(Inside::targetY(*e), ty);
    EXPECT_EQ(Inside::bassGain(*e), 3.0f);
    EXPECT_TRUE(Inside::newBake(*e));
    EXPECT_EQ(std::memcmp(modalL->buffer, Inside::delayModalL(*e).buffer, sizeof(modalL->buffer)), 0);
    EXPECT_EQ(modalL->writeIndex, Inside::delayModalL(*e).writeIndex);
    EXPECT_EQ(std::memcmp(directR->buffer, Inside::delayDirectR(*e).buffer, sizeof(directR->buffer)), 0);
    EXPECT_EQ(Inside::smoothedDelay(*e), smoothed);
    EXPECT_TRUE(Inside::delayPrimed(*e));
    EXPECT_TRUE(Inside::baking(Inside::modalHrtf(*e)));
    EXPECT_EQ(Inside::bakeProgress(Inside::modalHrtf(*e)), bakeProgress);
    EXPECT_EQ(leftDirectFilter(*e), filterL);
    // ...while the signal state is cleared.
    EXPECT_FALSE(e->isActive());
    EXPECT_FALSE(Inside::crossfadeActive(*e));
    EXPECT_EQ(Inside::prevInput(*e), 0.0f);
    for (int k = 0; k < HV_ZMreverb::kModes; ++k)
        ASSERT_EQ(Inside::uPrev(*e)[k], 0.0f);

    // The next activation: the bake in progress goes on where it stood (a
    // whole bake at once would be too much for one block), and the weights
    // are those of the listener's position with the matrices in use:
    // (4.5, 10.0), not the prepared position.
    Inside::newBake(*e) = false;
    e->processSample(1.0f, 0.0f, 0.0f, 30.0f, false, 1.0f, l, r);
    EXPECT_TRUE(Inside::baking(Inside::modalHrtf(*e)));
    EXPECT_EQ(Inside::bakeProgress(Inside::modalHrtf(*e)), bakeProgress + HV_ModalHrtf::kModesPerStep);
    EXPECT_EQ(weightRows(*e), weightsAt(*e, Inside::currentX(*e), Inside::currentY(*e)).rows);
    Weights here = weightsAt(*e, 4.5f, 10.0f);
    double scale = 0.0;
    const double expected = firstLeftSum(*e, here.row(0), here.row(1), 1.0f, scale);
    EXPECT_NEAR(Inside::sumHistory(*e)[0][0], expected, 1e-4 * scale);
    EXPECT_NE(weightRows(*e), weightsAt(*e, 5.0f, 11.0f).rows);
}

// A second preparation puts the listener back at (5.0, 11.0) with the
// weights of that point, and the listener stays there until the next
// setPosition, from where it glides toward the new target.
TEST(ReverbEdgesPrepare, SecondPreparationRestartsTheListenerAtTheDefault)
{
    struct Case
    {
        double first;
        double second;
    };
    for (const Case& c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 }, Case { 44100.0, 44100.0 } })
    {
        auto e = preparedEngine(c.first);
        e->setPosition(7.0f, 6.0f);
        idleSamples(*e, 5000);
        ASSERT_GT(Inside::currentX(*e), 5.5f);
        e->prepare(c.second);

        EXPECT_EQ(Inside::currentX(*e), 5.0f) << c.first << " -> " << c.second;
        EXPECT_EQ(Inside::currentY(*e), 11.0f);
        EXPECT_EQ(Inside::targetX(*e), 5.0f);
        EXPECT_EQ(Inside::targetY(*e), 11.0f);
        const auto fresh = preparedEngine(c.second);
        EXPECT_EQ(weightRows(*e), weightRows(*fresh));
        EXPECT_EQ(std::vector<float>(std::begin(Inside::tapsCurrent(*e)), std::end(Inside::tapsCurrent(*e))),
                  std::vector<float>(std::begin(Inside::tapsCurrent(*fresh)), std::end(Inside::tapsCurrent(*fresh))));

        // No pull back toward the old target.
        idleSamples(*e, 1000);
        EXPECT_EQ(Inside::currentX(*e), 5.0f);
        EXPECT_EQ(Inside::currentY(*e), 11.0f);

        e->setPosition(6.0f, 11.0f);
        idleSamples(*e, 1000);
        EXPECT_NEAR(Inside::currentX(*e), 5.0f + 1000 * 0.00012f, 5e-4f);
        EXPECT_EQ(Inside::currentY(*e), 11.0f);
    }
}

// ---------------------------------------------------------------------------
// Direct input
// ---------------------------------------------------------------------------

// The direct input is 0.4 * 2.62273 times the mean of the two input samples:
// the same for a mono pair and for two channels with that mean.
TEST(ReverbEdgesDirect, DirectInputIsScaledMeanOfTheTwoChannels)
{
    struct Case
    {
        float in0, in1;
    };
    for (const Case& c : { Case { 0.3f, 0.3f }, Case { -0.75f, -0.75f }, Case { 0.5f, -0.1f }, Case { 1.0f, 0.0f },
                           Case { -0.2f, 0.9f } })
    {
        auto e = preparedEngine(44100.0);
        float l, r;
        e->processSample(0.5f, c.in0, c.in1, 0.0f, true, 1.0f, l, r);
        const float mean = 0.5f * (c.in0 + c.in1);
        const HV_DirectHrtf& direct = Inside::directHrtf(*e);
        const float newest = Inside::history(direct)[Inside::historyPos(direct)];
        EXPECT_NEAR(newest, 0.4f * mean * 2.62273f, 1e-6f) << c.in0 << ", " << c.in1;
        EXPECT_EQ(Inside::history(direct)[Inside::historyPos(direct) + HV_DirectHrtf::kTaps], newest);
    }
}

// Observed at the ears, with the reverberant field silenced: two channels
// and a mono signal equal to their mean give the same direct sound.
TEST(ReverbEdgesDirect, TwoChannelsSoundLikeTheirMean)
{
    auto stereo = preparedEngine(44100.0);
    auto mono = preparedEngine(44100.0);
    silenceField(*stereo);
    silenceField(*mono);
    Noise a(11u), b(12u);
    double energy = 0.0;
    for (int n = 0; n < 1000; ++n)
    {
        const float in0 = a.next(0.5f);
        const float in1 = b.next(0.5f);
        const float mean = 0.5f * (in0 + in1);
        float sl, sr, ml, mr;
        stereo->processSample(mean, in0, in1, 0.0f, true, 1.0f, sl, sr);
        mono->processSample(mean, mean, mean, 0.0f, true, 1.0f, ml, mr);
        ASSERT_NEAR(sl, ml, 1e-5f) << n;
        ASSERT_NEAR(sr, mr, 1e-5f) << n;
        if (n < 400)
        {
            // Nothing reaches the ears before the direct delay (D - 112 = 456).
            ASSERT_EQ(sl, 0.0f) << n;
            ASSERT_EQ(sr, 0.0f) << n;
        }
        energy += static_cast<double>(sl) * sl;
    }
    EXPECT_FALSE(Inside::baking(Inside::modalHrtf(*stereo)));
    EXPECT_GT(energy, 1e-3);
}

// ---------------------------------------------------------------------------
// Point to source with a moving listener
// ---------------------------------------------------------------------------

// With point-to-source on, the listener's walk changes the distance and so
// the delays, but neither the direct filter's angle nor the bake angle: they
// stay at the wrapped head angle. With it off, the same walk turns them.
TEST(ReverbEdgesPointToSource, MovingListenerChangesDelaysButNotTheRenderingAngle)
{
    struct Case
    {
        bool pointToSource;
        bool angleStill;
    };
    for (const Case& c : { Case { true, true }, Case { false, false } })
    {
        auto e = preparedEngine(44100.0);
        e->setPosition(8.0f, 3.0f);
        Noise noise(3u);
        float l, r;
        const float head = 30.0f;
        // The first designs after preparation wait for the direct filter's
        // throttle (three calls); the walk is observed from then on.
        for (int n = 0; n < 8; ++n)
            e->processSample(0.1f, 0.1f, 0.1f, head, c.pointToSource, 1.0f, l, r);
        const float firstDelay = Inside::smoothedDelay(*e);
        const float firstAngle = Inside::lastAngle(Inside::directHrtf(*e));
        bool directAngleMoved = false;
        for (int n = 8; n < 4000; ++n)
        {
            const float x = noise.next(0.1f);
            e->processSample(x, x, x, head, c.pointToSource, 1.0f, l, r);
            directAngleMoved = directAngleMoved || Inside::lastAngle(Inside::directHrtf(*e)) != firstAngle;
        }
        const char* label = c.pointToSource ? "point to source" : "absolute";
        // The listener walked 0.48 m on each axis: about 68 samples farther.
        EXPECT_NEAR(Inside::currentX(*e), 5.0f + 4000 * 0.00012f, 1e-3f) << label;
        EXPECT_GT(Inside::smoothedDelay(*e) - firstDelay, 30.0f) << label;
        EXPECT_EQ(!directAngleMoved, c.angleStill) << label;
        if (c.angleStill)
        {
            EXPECT_EQ(firstAngle, head) << label;
            EXPECT_EQ(Inside::targetAngle(Inside::modalHrtf(*e)), head) << label;
            EXPECT_EQ(Inside::bakedAngle(Inside::modalHrtf(*e)), head) << label;
            EXPECT_FALSE(Inside::baking(Inside::modalHrtf(*e))) << label;
        }
        else
        {
            EXPECT_GT(hv_arcDistance(Inside::lastAngle(Inside::directHrtf(*e)), firstAngle), 3.0f) << label;
        }
    }
}

// ---------------------------------------------------------------------------
// Distance delay after a jump
// ---------------------------------------------------------------------------

// When the distance jumps, the direct lines read at the new D - 112 in the
// very next sample while the reverberant lines glide at 12 Hz. Observed at
// the ears: a ramp in the left direct line and the right reverberant line
// turns each output into that line's read delay.
TEST(ReverbEdgesDelay, DirectLinesJumpAndReverberantLinesGlideAt12Hz)
{
    struct Case
    {
        double rate;
        float coeff;
        float D0;
        float D1;
    };
    for (const Case& c :
         { Case { 44100.0, 0.0017082f, 568.34f, 438.10f }, Case { 48000.0, 0.0015696f, 618.60f, 476.85f } })
    {
        auto e = preparedEngine(c.rate);
        silenceField(*e);
        fillRamp(Inside::delayDirectL(*e));
        fillRamp(Inside::delayModalR(*e));
        float l, r;
        auto step = [&](float& directDelay, float& modalDelay) {
            const int w = Inside::delayDirectL(*e).writeIndex - 1;
            e->processSample(0.5f, 0.0f, 0.0f, 0.0f, true, 0.0f, l, r);
            directDelay = readDelayOf(l, w);
            modalDelay = readDelayOf(r, w);
        };

        float directDelay, modalDelay;
        step(directDelay, modalDelay); // the first active sample takes D at once
        EXPECT_NEAR(directDelay, c.D0 - 112.0f, 0.01f) << c.rate;
        EXPECT_NEAR(modalDelay, c.D0, 0.01f) << c.rate;

        // Jump to (4.6616764, 12.0), straight in front of the source.
        Inside::currentX(*e) = Inside::targetX(*e) = 4.6616764f;
        Inside::currentY(*e) = Inside::targetY(*e) = 12.0f;
        const float before = Inside::smoothedDelay(*e);
        step(directDelay, modalDelay);
        EXPECT_NEAR(directDelay, c.D1 - 112.0f, 0.01f) << c.rate;
        EXPECT_NEAR(modalDelay, Inside::smoothedDelay(*e), 0.01f) << c.rate;
        EXPECT_NEAR((Inside::smoothedDelay(*e) - before) / (c.D1 - before), c.coeff, 2e-6f) << c.rate;

        for (int n = 2; n <= 250; ++n)
        {
            step(directDelay, modalDelay);
            ASSERT_NEAR(directDelay, c.D1 - 112.0f, 0.01f) << c.rate << " sample " << n;
        }
        const float expected = c.D1 + (before - c.D1) * std::pow(1.0f - c.coeff, 250.0f);
        EXPECT_NEAR(Inside::smoothedDelay(*e), expected, 0.05f) << c.rate;
        EXPECT_NEAR(modalDelay, Inside::smoothedDelay(*e), 0.01f) << c.rate;
    }
}

// ---------------------------------------------------------------------------
// Lines across an idle period
// ---------------------------------------------------------------------------

// Sound written before the engine fell idle is still in the lines: after
// waking, the ears give exactly what an engine that never slept gives from
// the same line content (the direct sound of the impulse arrives 456 samples
// after it was played, so here inside the window after waking).
TEST(ReverbEdgesIdle, FirstOutputsAfterIdleReadWhatTheLinesHeld)
{
    auto slept = preparedEngine(44100.0);
    auto awake = preparedEngine(44100.0);
    float l, r, al, ar;
    for (int n = 0; n < 200; ++n)
    {
        const float x = n == 0 ? 1.0f : 0.0f;
        slept->processSample(x, x, x, 0.0f, false, 1.0f, l, r);
        awake->processSample(x, x, x, 0.0f, false, 1.0f, al, ar);
    }
    slept->reset(); // the clearing that the idle detection runs
    for (int n = 0; n < 1000; ++n)
    {
        slept->processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
    double peak = 0.0;
    for (int k = 0; k < 380; ++k)
    {
        const float x = k == 0 ? 0.001f : 0.0f;
        slept->processSample(x, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
        awake->processSample(x, 0.0f, 0.0f, 0.0f, false, 1.0f, al, ar);
        ASSERT_EQ(l, al) << k;
        ASSERT_EQ(r, ar) << k;
        peak = std::max(peak, static_cast<double>(std::fabs(l)));
    }
    EXPECT_TRUE(slept->isActive());
    EXPECT_GT(peak, 1e-2);
}
