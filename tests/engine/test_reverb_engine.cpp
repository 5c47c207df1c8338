// The engine's per-sample road as a whole: idle gate, head angle, real-time
// safety and the rendered hall.

#include <gtest/gtest.h>

#include "common/AllocationCounter.h"
#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_ZMreverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using zm_test::preparedEngine;
using zm_test::Noise;
using Inside = HV_EngineTestAccess;

namespace
{
struct Stereo
{
    std::vector<float> l, r;
};

// Renders x[n] (mono, both direct inputs equal) at a fixed head angle.
Stereo render(HV_ZMreverb& e, const std::vector<float>& x, float headAngle, bool pointToSource, float dry = 1.0f)
{
    Stereo out;
    out.l.resize(x.size());
    out.r.resize(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        e.processSample(x[n], x[n], x[n], headAngle, pointToSource, dry, out.l[n], out.r[n]);
    return out;
}

std::vector<float> impulse(size_t length)
{
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    return x;
}

double energy(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to && n < v.size(); ++n)
        sum += static_cast<double>(v[n]) * v[n];
    return sum;
}
} // namespace

// Input below 0.0001 never wakes the engine: exact zeros, nothing written to
// the lines or the states. The ear matrices follow the direction the ears
// would render (a bake step per sample), so they end baked for it; once they
// are, a silence that changes nothing runs no bake.
TEST(ReverbEngine, SilentInputGivesExactZerosWhileTheMatricesFollowTheHead)
{
    auto e = preparedEngine(44100.0);
    const float quiet[] = { 0.0f, 0.00009f, -0.0000999f, NAN };
    const int writeIndex = Inside::delayModalL(*e).writeIndex;
    for (int n = 0; n < 4000; ++n)
    {
        float l = 1.0f, r = 1.0f;
        e->processSample(quiet[n % 4], 0.3f, 0.3f, 90.0f, true, 1.0f, l, r);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
    EXPECT_FALSE(e->isActive());
    EXPECT_TRUE(Inside::modalHrtf(*e).isBakedFor(90.0f));
    EXPECT_EQ(Inside::delayModalL(*e).writeIndex, writeIndex);
    EXPECT_EQ(Inside::prevInput(*e), 0.0f);

    Inside::bakeProgress(Inside::modalHrtf(*e)) = -1; // a bake step would overwrite it
    float l, r;
    for (int n = 0; n < 1000; ++n)
        e->processSample(0.0f, 0.0f, 0.0f, 90.0f, true, 1.0f, l, r);
    EXPECT_EQ(Inside::bakeProgress(Inside::modalHrtf(*e)), -1) << "no bake step ran";
    EXPECT_FALSE(Inside::baking(Inside::modalHrtf(*e)));
}

// The first sample at 0.0001 wakes the engine and runs the whole road in that
// same sample.
TEST(ReverbEngine, FirstLoudSampleActivatesAndRunsTheRoad)
{
    auto e = preparedEngine(48000.0);
    const int writeIndex = Inside::delayModalL(*e).writeIndex;
    float l, r;
    e->processSample(0.0001f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
    EXPECT_TRUE(e->isActive());
    // Woken at 0.1, then the idle detection of the same sample lets it fall.
    EXPECT_FLOAT_EQ(Inside::idleEnvelope(*e), 0.9997f * 0.1f + 0.0003f * 0.0001f);
    EXPECT_EQ(Inside::prevInput(*e), 0.0001f);
    EXPECT_EQ(Inside::delayModalL(*e).writeIndex, writeIndex + 1);
    EXPECT_TRUE(Inside::delayPrimed(*e));
}

// From the wake-up envelope 0.1 with a silent input and a silent left ear,
// the envelope falls by 0.9997 per sample and the engine goes idle below
// 0.00001: after about 30,700 samples. A loud signal never raises it.
TEST(ReverbEngine, IdleDetectionTiming)
{
    auto e = preparedEngine(44100.0);
    float l, r;
    Inside::active(*e) = true;
    Inside::idleEnvelope(*e) = 0.1f;
    int samples = 0;
    while (e->isActive() && samples < 100000)
    {
        e->processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
        ++samples;
    }
    EXPECT_NEAR(samples, 30700, 40);
    EXPECT_EQ(Inside::idleEnvelope(*e), 0.0f);

    e->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
    EXPECT_FLOAT_EQ(Inside::idleEnvelope(*e), 0.1f);
    for (int n = 0; n < 100; ++n)
        e->processSample(0.5f, 0.5f, 0.5f, 0.0f, false, 1.0f, l, r);
    EXPECT_FLOAT_EQ(Inside::idleEnvelope(*e), 0.1f);
    EXPECT_TRUE(e->isActive());
}

// Head angles that name the same direction render identically, bit for bit,
// with and without point-to-source.
TEST(ReverbEngine, EquivalentHeadAnglesRenderIdentically)
{
    struct Case
    {
        float a, b;
        bool pointToSource;
    };
    const Case cases[] = {
        { 180.0f, -180.0f, false }, { 540.0f, 180.0f, false }, { 180.0f, -180.0f, true }, { -30.0f, 330.0f, true }
    };
    Noise noise;
    std::vector<float> x(1500);
    for (float& v : x)
        v = noise.next(0.5f);
    for (const Case& c : cases)
    {
        auto ea = preparedEngine(44100.0);
        auto eb = preparedEngine(44100.0);
        const Stereo a = render(*ea, x, c.a, c.pointToSource);
        const Stereo b = render(*eb, x, c.b, c.pointToSource);
        EXPECT_EQ(a.l, b.l) << c.a << " vs " << c.b;
        EXPECT_EQ(a.r, b.r) << c.a << " vs " << c.b;
        EXPECT_EQ(Inside::targetAngle(Inside::modalHrtf(*ea)), Inside::targetAngle(Inside::modalHrtf(*eb)));
    }
}

// With point-to-source the rendering angle is the head angle wherever the
// listener stands; without it, the source azimuth minus the head angle.
TEST(ReverbEngine, RenderingAngleFollowsPointToSource)
{
    struct Case
    {
        float x, y;
        bool pointToSource;
        float expected;
    };
    const float az511 = std::asin(-0.07653627f) * 57.29578f; // source azimuth from (5, 11)
    const Case cases[] = { { 5.0f, 11.0f, true, 30.0f },
                           { 2.0f, 3.0f, true, 30.0f },
                           { 5.0f, 11.0f, false, az511 - 30.0f + 360.0f },
                           { 4.6616764f, 3.0f, false, 330.0f } };
    for (const Case& c : cases)
    {
        auto e = preparedEngine(44100.0);
        Inside::currentX(*e) = Inside::targetX(*e) = c.x;
        Inside::currentY(*e) = Inside::targetY(*e) = c.y;
        float l, r;
        e->processSample(0.5f, 0.5f, 0.5f, 30.0f, c.pointToSource, 1.0f, l, r);
        if (Inside::modalHrtf(*e).modeCount() == 0)
            GTEST_SKIP() << "head-related data not available";
        EXPECT_NEAR(Inside::targetAngle(Inside::modalHrtf(*e)), c.expected, 1e-3f) << c.x << "," << c.y;
    }
}

// prepare is the only place that allocates: processing (waking, baking,
// gliding, crossfading, idling), damping, bass, position and reset do not.
TEST(ReverbEngine, AudioThreadOperationsAllocateNothing)
{
    auto e = preparedEngine(48000.0);
    Noise noise;
    zm_test::AllocationCounter counter;
    float l, r;
    e->setDamping(0.7f);
    e->setBass(4.0f);
    for (int block = 0; block < 12; ++block)
    {
        e->setPosition(block % 2 ? 0.8f : 9.3f, block % 2 ? 0.0f : 12.0f);
        for (int n = 0; n < 512; ++n)
            e->processSample(noise.next(0.3f), noise.next(0.3f), noise.next(0.3f), static_cast<float>(block * 40),
                             block % 3 == 0, 0.8f, l, r);
    }
    e->reset();
    for (int n = 0; n < 64; ++n)
        e->processSample(0.0f, 0.0f, 0.0f, 0.0f, false, 1.0f, l, r);
    // Waking at a new angle designs the direct filter at once and goes on
    // with the bake step by step.
    e->processSample(0.5f, 0.5f, 0.5f, 75.0f, false, 1.0f, l, r);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
}

// An impulse at the default settings: silence until the sound has travelled
// (about 456 samples for the direct path), then a binaural tail that decays.
TEST(ReverbEngine, ImpulseGivesDelayedDecayingBinauralTail)
{
    const double rate = 44100.0;
    auto e = preparedEngine(rate);
    e->setDamping(1.0f);
    e->setBass(1.0f);
    e->setPosition(5.0f, 11.0f);
    const Stereo out = render(*e, impulse(static_cast<size_t>(2.5 * rate)), 0.0f, false);

    for (size_t n = 0; n < 400; ++n)
    {
        ASSERT_EQ(out.l[n], 0.0f) << n;
        ASSERT_EQ(out.r[n], 0.0f) << n;
    }
    const size_t s = static_cast<size_t>(0.1 * rate);
    for (const std::vector<float>* ear : { &out.l, &out.r })
    {
        const double early = energy(*ear, 0, 2 * s);
        const double middle = energy(*ear, 8 * s, 10 * s);
        const double late = energy(*ear, 18 * s, 20 * s);
        EXPECT_GT(early, 0.0);
        EXPECT_GT(middle, 0.0);
        EXPECT_GT(early, 10.0 * middle);
        EXPECT_GT(middle, 10.0 * late);
    }
    EXPECT_NE(out.l, out.r) << "the two ears differ";
}

// A listener gliding across the hall changes the tail without clicks: the
// largest sample-to-sample step stays of the size it has for a listener who
// stands still.
TEST(ReverbEngine, GlidingListenerChangesTheTailWithoutClicks)
{
    const double rate = 48000.0;
    const size_t length = static_cast<size_t>(1.5 * rate);
    std::vector<float> x(length);
    for (size_t n = 0; n < length; ++n)
        x[n] = 0.2f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(n) / 48000.0f);

    auto runWithTarget = [&](float tx, float ty) {
        auto e = preparedEngine(rate);
        Stereo out;
        out.l.resize(length);
        out.r.resize(length);
        for (size_t n = 0; n < length; ++n)
        {
            if (n % 512 == 0)
                e->setPosition(tx, ty);
            e->processSample(x[n], x[n], x[n], 0.0f, false, 1.0f, out.l[n], out.r[n]);
        }
        return out;
    };
    const Stereo still = runWithTarget(5.0f, 11.0f);
    const Stereo moving = runWithTarget(0.8f, 0.0f);

    auto maxStep = [&](const std::vector<float>& v) {
        float m = 0.0f;
        for (size_t n = length / 3 + 1; n < length; ++n)
            m = std::max(m, std::fabs(v[n] - v[n - 1]));
        return m;
    };
    auto maxAbs = [&](const std::vector<float>& v) {
        float m = 0.0f;
        for (size_t n = length / 3; n < length; ++n)
            m = std::max(m, std::fabs(v[n]));
        return m;
    };
    EXPECT_GT(maxAbs(still.l), 0.0f);
    EXPECT_NE(still.l, moving.l) << "the position changes the field";
    EXPECT_LE(maxStep(moving.l), 2.0f * maxStep(still.l));
    EXPECT_LE(maxStep(moving.r), 2.0f * maxStep(still.r));
    EXPECT_LE(maxAbs(moving.l), 3.0f * maxAbs(still.l));
}

// The first sound after silence comes from where the listener faces now:
// whatever the engine rendered before its idle period, and whether it was
// prepared moments ago or has run for a while, the sound that wakes it (once
// the matrices have had the time of one bake to follow the turn) is rendered
// as by an engine that started with the current position and head angle.
// Only what the delay lines kept from before the idle period (below the idle
// floor) may differ.
TEST(ReverbEngine, FirstSoundAfterSilenceComesFromTheCurrentDirection)
{
    struct Case
    {
        float x, y, headAngle;
        bool pointToSource;
        float before;
    };
    const Case cases[] = { { 5.0f, 11.0f, 90.0f, true, 0.0f },
                           { 3.0f, 5.0f, -45.0f, false, 120.0f },
                           { 7.5f, 8.0f, 10.0f, false, 10.0f } };
    const std::vector<float> sound = impulse(3000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.headAngle << " after " << c.before);
        // Started just now at the position and angle.
        auto fresh = preparedEngine(44100.0);
        fresh->startAt(c.x, c.y, c.headAngle, c.pointToSource);
        const Stereo expected = render(*fresh, sound, c.headAngle, c.pointToSource);

        // Running at another angle, idle, then the head turns in the silence.
        auto running = preparedEngine(44100.0);
        running->startAt(c.x, c.y, c.before, c.pointToSource);
        Noise noise;
        std::vector<float> busy(5000);
        for (float& v : busy)
            v = noise.next(0.2f);
        render(*running, busy, c.before, c.pointToSource);
        const std::vector<float> silence(4410, 0.0f);
        for (int waited = 0; running->isActive() && waited < 100; ++waited)
            render(*running, silence, c.before, c.pointToSource);
        ASSERT_FALSE(running->isActive());
        // Long enough for the matrices to follow (one bake: 500 samples).
        render(*running, std::vector<float>(600, 0.0f), c.headAngle, c.pointToSource);
        const Stereo woken = render(*running, sound, c.headAngle, c.pointToSource);

        // Within one pass of the ring, the lines' old content (at the level
        // where the engine fell idle) adds in; after it, only the rounding of
        // the read positions, which depends on where the ring stands.
        float peak = 0.0f, worst = 0.0f;
        for (size_t n = 0; n < static_cast<size_t>(HV_ZMreverb::DelayLine::kRing); ++n)
        {
            peak = std::max(peak, std::max(std::fabs(expected.l[n]), std::fabs(expected.r[n])));
            worst = std::max(worst,
                             std::max(std::fabs(woken.l[n] - expected.l[n]), std::fabs(woken.r[n] - expected.r[n])));
        }
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(worst, 2e-4f);
        for (size_t n = HV_ZMreverb::DelayLine::kRing; n < sound.size(); ++n)
        {
            ASSERT_NEAR(woken.l[n], expected.l[n], 1e-5f * peak) << n;
            ASSERT_NEAR(woken.r[n], expected.r[n], 1e-5f * peak) << n;
        }
    }
}

// A turn too close to the sound for the matrices to follow it in the
// silence: waking points the direct path at the new direction and the
// weights at the position at once, and the bake goes on a step per sample
// (no whole bake in one block). Until it completes, the sound is exactly that
// of an engine started facing the previous direction and woken by the same
// sound at the new one; this engine's bake, begun in the silence, completes
// first and is crossfaded in.
TEST(ReverbEngine, TurnJustBeforeTheSoundFinishesItsBakeStepByStep)
{
    const float x = 3.0f, y = 5.0f, before = 120.0f, after = -45.0f;
    const int lead = 100; // silent samples between the turn and the sound
    const std::vector<float> sound = impulse(2000);

    auto previous = preparedEngine(44100.0);
    previous->startAt(x, y, before, false);
    const Stereo expected = render(*previous, sound, after, false);

    auto turned = preparedEngine(44100.0);
    turned->startAt(x, y, before, false);
    render(*turned, std::vector<float>(lead, 0.0f), after, false);
    float l, r;
    turned->processSample(sound[0], sound[0], sound[0], after, false, 1.0f, l, r);
    ASSERT_TRUE(Inside::baking(Inside::modalHrtf(*turned)));
    EXPECT_EQ(Inside::bakeProgress(Inside::modalHrtf(*turned)), (lead + 1) * HV_ModalHrtf::kModesPerStep);
    std::vector<float> rest(sound.begin() + 1, sound.end());
    const Stereo woken = render(*turned, rest, after, false);

    // The bake completes after (5000 - 10 lead) / 10 sound samples; the ears
    // hear the modal sums the distance delay later.
    const int completed = HV_ZMreverb::kModes / HV_ModalHrtf::kModesPerStep - lead - 1;
    const int sameUntil = completed + static_cast<int>(Inside::smoothedDelay(*turned)) - 2;
    ASSERT_EQ(Inside::smoothedDelay(*turned), Inside::smoothedDelay(*previous));
    EXPECT_EQ(l, expected.l[0]);
    EXPECT_EQ(r, expected.r[0]);
    float peak = 0.0f;
    for (int n = 1; n < sameUntil; ++n)
    {
        ASSERT_EQ(woken.l[n - 1], expected.l[n]) << n;
        ASSERT_EQ(woken.r[n - 1], expected.r[n]) << n;
        peak = std::max(peak, std::fabs(expected.l[n]));
    }
    EXPECT_GT(peak, 0.1f) << "the direct sound arrives within the compared span";
    EXPECT_FALSE(Inside::baking(Inside::modalHrtf(*turned)));
    EXPECT_TRUE(Inside::modalHrtf(*turned).isBakedFor(Inside::renderAngle(*turned, after, false)));
    EXPECT_NE(woken.l.back(), expected.l.back()) << "the new matrices come in earlier";
}
