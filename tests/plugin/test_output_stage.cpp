// The smoothers, the look-ahead limiter and the meter window.

#include "ProcessorTestSupport.h"
#include "plugin/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace zm_test;
using Road = ZMProcessorTestAccess;

namespace
{
// The limiter as it was before it held full scale: its envelope gain alone,
// which moves a tenth of the way per sample and so lets the start of a fast
// transient through. Output that this limiter kept within full scale must
// come out of the present one bit for bit.
struct EnvelopeOnlyLimiter
{
    float delayL[OutputLimiter::kLookAhead] = {};
    float delayR[OutputLimiter::kLookAhead] = {};
    float envelope = 0.0f;
    float gain = 1.0f;
    int writeIndex = 0;

    void process(float left, float right, float& outLeft, float& outRight)
    {
        const float peak = std::max(std::fabs(left), std::fabs(right));
        const float c = peak > envelope ? 0.1f : 0.00005f;
        envelope = (1.0f - c) * envelope + c * peak;
        const float target = envelope > 0.8f ? 0.8f / envelope : 1.0f;
        const float c2 = gain > target ? 0.1f : 0.00005f;
        gain = (1.0f - c2) * gain + c2 * target;
        outLeft = delayL[writeIndex] * gain;
        outRight = delayR[writeIndex] * gain;
        delayL[writeIndex] = left;
        delayR[writeIndex] = right;
        writeIndex = (writeIndex + 1) % OutputLimiter::kLookAhead;
    }
};

struct StereoSignal
{
    const char* name;
    std::function<float(int)> left, right;
};

struct Rendering
{
    std::vector<float> left, right, gain;
};

template <typename Limiter>
Rendering render(Limiter& limiter, const StereoSignal& signal, int length)
{
    Rendering r;
    for (int i = 0; i < length; ++i)
    {
        float left = 0.0f, right = 0.0f;
        limiter.process(signal.left(i), signal.right(i), left, right);
        r.left.push_back(left);
        r.right.push_back(right);
        r.gain.push_back(limiter.gain);
    }
    return r;
}

// The signal through the limiter as it was and as it is.
std::pair<Rendering, Rendering> renderBeforeAndNow(const StereoSignal& signal, int length)
{
    EnvelopeOnlyLimiter before;
    OutputLimiter limiter;
    return { render(before, signal, length), render(limiter, signal, length) };
}

float peakOf(const Rendering& r) { return std::max(zm_test::peakOf(r.left), zm_test::peakOf(r.right)); }

float lcgNoise(int i, unsigned seed)
{
    std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + seed;
    state ^= state >> 13;
    state *= 1664525u;
    state ^= state >> 16;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}

float squareWave(int i, int halfPeriod) { return (i / halfPeriod) % 2 ? -1.0f : 1.0f; }
} // namespace

TEST(LinearRamp, LandsOnItsTargetWithoutOvershoot)
{
    LinearRamp ramp { 3.3333333f / 44100.0f, 1.0f, 1, 0 };
    for (int i = 0; i < 20000; ++i)
    {
        ramp.advance(1.5f);
        ASSERT_LE(ramp.current, 1.5f);
    }
    EXPECT_EQ(ramp.current, 1.5f);
}

TEST(LinearRamp, MovesOnlyEveryPeriodSamples)
{
    LinearRamp ramp; // declared defaults: a move of 0.001 every 8 samples
    for (int i = 0; i < 7; ++i)
        ramp.advance(1.0f);
    EXPECT_EQ(ramp.current, 0.0f);
    ramp.advance(1.0f);
    EXPECT_FLOAT_EQ(ramp.current, 0.001f);
}

// An angle ramp takes the shorter arc, through +-180 when that is shorter,
// keeps its value within -180 to 180 and lands on the target; half a turn
// away it moves as the plain ramp does.
TEST(LinearRamp, AnAngleTakesTheShorterArc)
{
    struct Case
    {
        float from, to;
        int direction; // +1 counter-clockwise (increasing), -1 decreasing
        float arc;     // degrees travelled
    };
    const Case cases[] = {
        { 179.0f, -179.0f, +1, 2.0f }, { -179.0f, 179.0f, -1, 2.0f }, { 170.0f, -100.0f, +1, 90.0f },
        { 0.0f, 180.0f, +1, 180.0f },  { 0.0f, -180.0f, -1, 180.0f }, { 10.0f, -10.0f, -1, 20.0f },
        { -90.0f, 90.0f, +1, 180.0f }, { 180.0f, -180.0f, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        LinearRamp ramp { 720.0f / 44100.0f, c.from, 1, 0 };
        float travelled = 0.0f;
        for (int i = 0; i < 44100; ++i)
        {
            const float before = ramp.current;
            ramp.advanceAngle(c.to);
            ASSERT_GE(ramp.current, -180.0f);
            ASSERT_LE(ramp.current, 180.0f);
            float moved = ramp.current - before;
            moved -= 360.0f * std::round(moved / 360.0f);
            if (c.direction != 0)
            {
                ASSERT_GE(moved * static_cast<float>(c.direction), 0.0f) << "turned the other way at " << i;
            }
            travelled += std::fabs(moved);
        }
        EXPECT_NEAR(travelled, c.arc, 2.0f * ramp.step + 1e-3f * c.arc);
        EXPECT_EQ(ramp.current, c.to);
    }
}

// Gain from 1.0 to 0.5 takes 6615 samples, head angle from 0 to 180 takes
// 11024, at 44.1 kHz; both then land on their targets and stay there.
TEST(OutputRamps, GlideTimesAfterPreparation)
{
    struct Case
    {
        const char* parameter;
        float target;
        int samplesToArrive;
        const LinearRamp& (*ramp)(const ZMSpatialReverbAudioProcessor&);
    };
    const Case cases[] = {
        { "gain", 0.5f, 6615, &Road::gainRamp },
        { "headangle", 180.0f, 11024, &Road::headAngleRamp },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        auto processor = makeProcessor();
        processor->prepareToPlay(44100.0, 1024);
        setParameter(*processor, c.parameter, c.target);
        const LinearRamp& ramp = c.ramp(*processor);

        float previous = ramp.current;
        std::vector<float> silence(1, 0.0f);
        for (int i = 1; i <= c.samplesToArrive + 2000; ++i)
        {
            process(*processor, silence);
            const float distance = std::fabs(c.target - ramp.current);
            if (i == c.samplesToArrive - 1)
            {
                EXPECT_GT(distance, ramp.step);
            }
            if (i == c.samplesToArrive)
            {
                EXPECT_LE(distance, ramp.step);
            }
            // Every sample moves by one step until arrival; the next one
            // lands on the target itself (what remains is less than a
            // step), and nothing moves after that.
            const float moved = std::fabs(ramp.current - previous);
            if (i <= c.samplesToArrive)
                ASSERT_NEAR(moved, ramp.step, ramp.step * 1e-3f);
            else
                ASSERT_EQ(ramp.current, c.target) << i;
            previous = ramp.current;
        }
    }
}

TEST(OutputLimiter, FirstTwentySamplesAreSilentWhateverTheInput)
{
    OutputLimiter limiter;
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < OutputLimiter::kLookAhead; ++i)
        {
            float left = 1.0f, right = 1.0f;
            limiter.process(3.0f, -2.0f, left, right);
            ASSERT_EQ(left, 0.0f) << "sample " << i << " round " << round;
            ASSERT_EQ(right, 0.0f);
        }
        limiter.clear();
    }
}

// A sudden constant level of 1.0 in both ears.
TEST(OutputLimiter, CatchesAStepAndHoldsItAtTheThreshold)
{
    OutputLimiter limiter;
    std::vector<float> gains, envelopes, outputs;
    for (int i = 0; i < 5000; ++i)
    {
        float left = 0.0f, right = 0.0f;
        limiter.process(1.0f, 1.0f, left, right);
        ASSERT_EQ(left, right);
        envelopes.push_back(limiter.envelope);
        gains.push_back(limiter.gain);
        outputs.push_back(left);
    }
    // The envelope passes 0.8 at the 16th sample; the gain starts falling there.
    EXPECT_LT(envelopes[14], 0.8f);
    EXPECT_GT(envelopes[15], 0.8f);
    EXPECT_EQ(gains[14], 1.0f);
    EXPECT_LT(gains[15], 1.0f);
    // The first sample leaves at the 21st output, already reduced.
    EXPECT_EQ(outputs[19], 0.0f);
    EXPECT_NEAR(outputs[20], 0.968f, 0.002f);
    EXPECT_NEAR(outputs.back(), 0.8f, 1e-4f);
}

TEST(OutputLimiter, RecoversSlowlyInSilence)
{
    OutputLimiter limiter;
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < 5000; ++i)
        limiter.process(1.0f, 1.0f, left, right);
    const float limitedGain = limiter.gain;

    // The fall coefficient 0.00005 is a time constant of 20000 samples.
    for (int i = 0; i < 20000; ++i)
    {
        const float before = limiter.gain;
        limiter.process(0.0f, 0.0f, left, right);
        ASSERT_GE(limiter.gain, before);
    }
    EXPECT_GT(limiter.gain, limitedGain);
    EXPECT_LT(limiter.gain, 0.95f);
    for (int i = 0; i < 200000; ++i)
        limiter.process(0.0f, 0.0f, left, right);
    EXPECT_GT(limiter.gain, 0.999f);
}

// Whatever state the limiter finds itself in (a non-finite envelope or gain)
// and whatever non-finite samples it is fed, its output
// stays finite and it limits again afterwards.
TEST(OutputLimiter, RecoversFromAnyNonFiniteState)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float envelope, gain, ceilingGain, ceilingRelease, input;
    };
    const Case cases[] = {
        { "NaN envelope", nan, 1.0f, 1.0f, 0.0f, 1.0f },
        { "infinite envelope", inf, 0.5f, 1.0f, 0.0f, 1.0f },
        { "NaN envelope gain", 0.5f, nan, 1.0f, 0.0f, 1.0f },
        { "infinite envelope gain", 0.5f, inf, 1.0f, 0.0f, 1.0f },
        { "NaN ceiling gain", 0.5f, 1.0f, nan, 0.0f, 1.0f },
        { "infinite ceiling release", 0.5f, 1.0f, 0.5f, inf, 1.0f },
        { "NaN input", 0.0f, 1.0f, 1.0f, 0.0f, nan },
        { "infinite input", 0.0f, 1.0f, 1.0f, 0.0f, -inf },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        OutputLimiter limiter;
        limiter.envelope = c.envelope;
        limiter.envelopeGain = c.gain;
        limiter.ceilingGain = c.ceilingGain;
        limiter.ceilingRelease = c.ceilingRelease;
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < 100; ++i)
        {
            limiter.process(c.input, c.input, left, right);
            ASSERT_TRUE(std::isfinite(left) && std::isfinite(right));
        }
        ASSERT_TRUE(std::isfinite(limiter.envelope));
        ASSERT_TRUE(std::isfinite(limiter.envelopeGain));
        ASSERT_TRUE(std::isfinite(limiter.ceilingGain));
        ASSERT_TRUE(std::isfinite(limiter.gain));
        for (int i = 0; i < 400000; ++i) // long enough for the slow recovery
            limiter.process(1.0f, 1.0f, left, right);
        EXPECT_NEAR(left, 0.8f, 1e-3f) << "not limiting a steady full-scale level";
    }
}

// Program material that the envelope gain alone keeps within full scale,
// loud material that it holds included, passes bit for bit as before.
TEST(OutputCeiling, MaterialWithinFullScalePassesUnchanged)
{
    const StereoSignal signals[] = {
        { "noise at 0.9", [](int i) { return 0.9f * lcgNoise(i, 1u); }, [](int i) { return 0.9f * lcgNoise(i, 2u); } },
        { "full-scale squares", [](int i) { return squareWave(i, 24); }, [](int i) { return squareWave(i, 7); } },
        { "a step to 1.0", [](int) { return 1.0f; }, [](int) { return 1.0f; } },
        { "a sine fading in to 3.0 over a second",
          [](int i) { return 3.0f * std::min(1.0f, i / 48000.0f) * std::sin(0.07f * static_cast<float>(i)); },
          [](int i) { return 2.5f * std::min(1.0f, i / 48000.0f) * std::sin(0.05f * static_cast<float>(i)); } },
        { "noise at 2.0 after a level rising to 2.0",
          [](int i) { return i < 4000 ? i / 2000.0f : 2.0f * lcgNoise(i, 3u); },
          [](int i) { return i < 4000 ? i / 2000.0f : 2.0f * lcgNoise(i, 4u); } },
        { "clicks of 0.9 in silence", [](int i) { return i % 700 == 5 ? 0.9f : 0.0f; },
          [](int i) { return i % 900 == 5 ? -0.9f : 0.0f; } },
    };
    constexpr int kLength = 96000;
    for (const auto& signal : signals)
    {
        SCOPED_TRACE(signal.name);
        const auto [expected, actual] = renderBeforeAndNow(signal, kLength);
        ASSERT_LE(peakOf(expected), 1.0f) << "not material for this test";
        for (std::size_t i = 0; i < expected.left.size(); ++i)
        {
            ASSERT_EQ(actual.left[i], expected.left[i]) << "sample " << i;
            ASSERT_EQ(actual.right[i], expected.right[i]) << "sample " << i;
            ASSERT_EQ(actual.gain[i], expected.gain[i]) << "sample " << i;
        }
    }
}

// Transients that the envelope gain lets beyond full scale (the peak it let
// through is noted with each) are caught by the gain, not by the final
// clamp: the delayed pair times the published gain lies within full scale
// but for rounding, and a caught peak leaves at full scale; the gain moves
// in small steps, and nothing changes further than the look-ahead from a
// pair beyond full scale.
TEST(OutputCeiling, CatchesWhatTheEnvelopeGainLetsThrough)
{
    constexpr int kLength = 24000;
    const StereoSignal signals[] = {
        { "a click of 1.5 (1.5)", [](int i) { return i == 3000 ? 1.5f : 0.0f; }, [](int) { return 0.0f; } },
        { "a click of 1000 (115)", [](int i) { return i == 3000 ? -1000.0f : 0.0f; },
          [](int i) { return i == 3001 ? 400.0f : 0.0f; } },
        { "a square of 1.5 starting (1.12)", [](int i) { return i < 3000 ? 0.0f : 1.5f * squareWave(i, 24); },
          [](int i) { return i < 3000 ? 0.0f : 1.2f * squareWave(i, 24); } },
        { "bursts of 1000 (69)", [](int i) { return (i / 2000) % 3 == 1 ? 1000.0f * lcgNoise(i, 5u) : 0.0f; },
          [](int i) { return (i / 2000) % 3 == 1 ? 1000.0f * lcgNoise(i, 6u) : 0.0f; } },
        { "a step from a held 0.5 to 30 (4.4)", [](int i) { return i < 3000 ? 0.5f : 30.0f; },
          [](int i) { return i < 3000 ? -0.5f : -30.0f; } },
        { "alternating FLT_MAX (3.7e37)", [](int i) { return i % 2 ? FLT_MAX : -FLT_MAX; }, [](int) { return 0.0f; } },
    };
    const float largestGainStep = std::max(OutputLimiter().riseCoeff, 1.0f / OutputLimiter::kLookAhead);
    // Full scale and what the rounding of a pair times its gain may add: the
    // ceiling's gain for a peak p is 1 / p, whose product with p rounds to at
    // most one unit in the last place above 1.
    const float roundedFullScale = 1.0f + FLT_EPSILON;
    for (const auto& signal : signals)
    {
        SCOPED_TRACE(signal.name);
        const auto [expected, actual] = renderBeforeAndNow(signal, kLength);
        ASSERT_GT(peakOf(expected), 1.01f) << "not material for this test";
        float worstBeforeClamp = 0.0f;

        std::vector<int> loudPairs; // output samples whose pair is beyond full scale
        for (int i = OutputLimiter::kLookAhead; i < kLength; ++i)
        {
            const int entered = i - OutputLimiter::kLookAhead;
            const float pairPeak = std::max(std::fabs(signal.left(entered)), std::fabs(signal.right(entered)));
            if (pairPeak > OutputLimiter::kCeiling)
                loudPairs.push_back(i);
        }
        for (int i = 0; i < kLength; ++i)
        {
            const auto at = static_cast<std::size_t>(i);
            ASSERT_LE(std::fabs(actual.left[at]), 1.0f) << "sample " << i;
            ASSERT_LE(std::fabs(actual.right[at]), 1.0f) << "sample " << i;
            if (i >= OutputLimiter::kLookAhead)
            {
                // The pair as the gain left it, before the final clamp: the
                // gain holds it within full scale, and the clamp meets no
                // more than the rounding of that product.
                const int entered = i - OutputLimiter::kLookAhead;
                const float left = signal.left(entered) * actual.gain[at];
                const float right = signal.right(entered) * actual.gain[at];
                worstBeforeClamp = std::max({ worstBeforeClamp, std::fabs(left), std::fabs(right) });
                ASSERT_LE(std::max(std::fabs(left), std::fabs(right)), roundedFullScale) << "sample " << i;
                ASSERT_EQ(actual.left[at], std::clamp(left, -1.0f, 1.0f)) << "sample " << i;
                ASSERT_EQ(actual.right[at], std::clamp(right, -1.0f, 1.0f)) << "sample " << i;
            }
            if (i > 0)
            {
                ASSERT_LE(std::fabs(actual.gain[at] - actual.gain[at - 1]), largestGainStep * 1.0001f)
                    << "sample " << i;
            }
            if (actual.left[at] != expected.left[at] || actual.right[at] != expected.right[at])
            {
                const auto near = std::lower_bound(loudPairs.begin(), loudPairs.end(), i - OutputLimiter::kLookAhead);
                ASSERT_TRUE(near != loudPairs.end() && *near <= i + OutputLimiter::kLookAhead)
                    << "sample " << i << " changed, far from any pair beyond full scale";
            }
        }
        EXPECT_GT(worstBeforeClamp, 0.999f) << "a caught peak leaves at full scale, not below";
    }
}

TEST(MeterWindow, CountsBlocksOfThePreparedSize)
{
    struct Case
    {
        double rate;
        int blockSize;
        int expectedLength;
    };
    const Case cases[] = {
        { 44100.0, 1024, 3 }, { 48000.0, 1024, 4 }, { 44100.0, 8, 100 },
        { 44100.0, 4096, 2 }, { 48000.0, 0, 100 },  { 44100.0, -1, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.blockSize << " samples");
        auto processor = makePrepared(c.rate, 2, c.blockSize);
        EXPECT_EQ(Road::peakHistoryLength(*processor), c.expectedLength);
    }
}

// The meter holds a block's peak for the window, then lets it go.
TEST(MeterWindow, HoldsAPeakForTheLengthOfTheWindow)
{
    auto processor = makePrepared(44100.0, 2, 1024);
    // A loud block seeded into slot 0, then silent blocks.
    Road::peakHistoryL(*processor)[0] = 0.5f;
    Road::peakHistoryIndex(*processor) = 1;
    std::vector<float> silence(1024, 0.0f);
    process(*processor, silence);
    EXPECT_EQ(processor->meterLevelL.load(), 0.5f);
    process(*processor, silence); // index wraps: slot 0 is overwritten next
    EXPECT_EQ(processor->meterLevelL.load(), 0.5f);
    process(*processor, silence);
    EXPECT_EQ(processor->meterLevelL.load(), 0.0f);
}
