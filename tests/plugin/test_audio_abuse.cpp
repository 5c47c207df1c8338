// Hostile audio and buffers: signals no real source makes (NaN, infinities,
// denormals, levels far beyond full scale), odd block sizes and channel
// counts. Whatever comes in, what goes out is finite, bounded, and exactly
// silent again once the input has stopped and the field has died away.

#include "ProcessorTestSupport.h"
#include "common/EngineTestAccess.h"
#include "plugin/ParameterTable.h"
#include "plugin/ZMConstants.h"
#include "plugin/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <utility>

using namespace zm_test;
using Road = ZMProcessorTestAccess;
using Inside = HV_EngineTestAccess;

namespace
{
constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The output never exceeds full scale, whatever the input and settings.
constexpr float kOutputBound = OutputLimiter::kCeiling;

struct Signal
{
    const char* name;
    std::function<float(int)> sample;
};

const Signal kSignals[] = {
    { "NaN", [](int) { return kNaN; } },
    { "+inf", [](int) { return kInf; } },
    { "-inf", [](int) { return -kInf; } },
    { "NaN and inf among noise",
      [](int i) { return i % 97 == 0 ? kNaN : (i % 89 == 0 ? -kInf : 0.3f * std::sin(0.05f * i)); } },
    { "denormals", [](int i) { return (i % 2 ? 1.0f : -1.0f) * 1e-40f; } },
    { "1e30", [](int) { return 1e30f; } },
    { "FLT_MAX", [](int) { return FLT_MAX; } },
    { "alternating FLT_MAX", [](int i) { return i % 2 ? FLT_MAX : -FLT_MAX; } },
    { "one FLT_MAX sample", [](int i) { return i == 100 ? FLT_MAX : 0.0f; } },
    { "full-scale square 100 Hz", [](int i) { return (i / 240) % 2 ? 1.0f : -1.0f; } },
    { "full-scale square 12 kHz", [](int i) { return (i / 2) % 2 ? 1.0f : -1.0f; } },
};

// Runs `length` samples of the signal through the processor in blocks of the
// given sizes (cycled), with `channels` channels in the buffer, and returns
// the largest output magnitude; fails on a non-finite output.
float drive(ZMSpatialReverbAudioProcessor& processor, const std::function<float(int)>& signal, int length,
            const std::vector<int>& blockSizes, int channels)
{
    juce::AudioBuffer<float> buffer(channels, 8192);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    int done = 0;
    for (std::size_t b = 0; done < length; ++b)
    {
        const int n = std::min(blockSizes[b % blockSizes.size()], length - done);
        buffer.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, signal(done + i));
        processor.processBlock(buffer, midi);
        // Channels beyond the processor's outputs are not its to write.
        for (int c = 0; c < std::min(channels, processor.getTotalNumOutputChannels()); ++c)
            for (int i = 0; i < n; ++i)
            {
                const float s = buffer.getSample(c, i);
                if (!std::isfinite(s))
                {
                    ADD_FAILURE() << "non-finite output " << s << " at sample " << done + i;
                    return kInf;
                }
                peak = std::max(peak, std::fabs(s));
            }
        done += n;
    }
    return peak;
}

// Feeds silence until a whole block comes out exactly 0 (once the engine
// has gone idle it stays silent); returns the seconds of silence that took,
// or -1 if it never happened within the limit.
double secondsToExactSilence(ZMSpatialReverbAudioProcessor& processor, int channels, double limitSeconds)
{
    constexpr int kBlock = 4800;
    juce::AudioBuffer<float> buffer(channels, kBlock);
    juce::MidiBuffer midi;
    for (int done = 0; done < static_cast<int>(limitSeconds * kRate); done += kBlock)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
        bool silent = true;
        for (int c = 0; c < std::min(channels, processor.getTotalNumOutputChannels()); ++c)
            for (int i = 0; i < kBlock; ++i)
                silent = silent && buffer.getSample(c, i) == 0.0f;
        if (silent && !processor.reverb.isActive())
            return static_cast<double>(done) / kRate;
    }
    return -1.0;
}

std::unique_ptr<ZMSpatialReverbAudioProcessor> fastDecaying(int channels)
{
    // The largest damping: the shortest tail, so the way back to silence is
    // quick to test; the road to it is the same at every damping.
    auto processor = makePrepared(kRate, channels);
    setParameter(*processor, kParam_Damping_ID, 2.0f);
    return processor;
}
} // namespace

TEST(AudioAbuse, HostileSignalsGiveFiniteBoundedOutputAndThenExactSilence)
{
    for (const auto& signal : kSignals)
    {
        SCOPED_TRACE(signal.name);
        auto processor = fastDecaying(2);
        const float peak = drive(*processor, signal.sample, 24000, { 1024 }, 2);
        EXPECT_LE(peak, kOutputBound);
        EXPECT_TRUE(std::isfinite(Road::limiter(*processor).envelope));
        EXPECT_TRUE(std::isfinite(Road::limiter(*processor).gain));
        EXPECT_TRUE(std::isfinite(processor->meterLevelL.load()));
        const double seconds = secondsToExactSilence(*processor, 2, 60.0);
        EXPECT_GE(seconds, 0.0) << "never silent again";
    }
}

// Full scale is a level real material reaches: the limiter must hold it
// within full scale.
TEST(AudioAbuse, FullScaleSquaresStayWithinFullScale)
{
    for (const int period : { 480, 4, 37 })
    {
        SCOPED_TRACE(period);
        auto processor = makePrepared(kRate, 2);
        setParameter(*processor, kParam_Gain_ID, 1.5f);
        setParameter(*processor, kParam_Bass_ID, 10.0f);
        setParameter(*processor, kParam_Damping_ID, 0.3f);
        const float peak = drive(
            *processor, [period](int i) { return (i / (period / 2 + 1)) % 2 ? 1.0f : -1.0f; }, 48000, { 1024 }, 2);
        EXPECT_LE(peak, kOutputBound);
    }
}

// Block sizes a host may send, including empty blocks and sizes beyond the
// prepared one, and buffers of zero to eight channels against both layouts.
TEST(AudioAbuse, OddBlockSizesAndChannelCounts)
{
    const auto fullScaleNoise = [](int i) {
        const float n = std::sin(12.9898f * static_cast<float>(i)) * 43758.547f;
        return 2.0f * (n - std::floor(n)) - 1.0f;
    };
    const std::vector<int> changingSizes = { 1, 0, 3, 4096, 7, 8192, 64, 0, 1000 };
    for (const int layoutChannels : { 1, 2 })
        for (int channels = 0; channels <= 8; ++channels)
        {
            SCOPED_TRACE(testing::Message() << layoutChannels << "-channel layout, " << channels << "-channel buffers");
            auto processor = fastDecaying(layoutChannels);
            EXPECT_LE(drive(*processor, fullScaleNoise, 9000, changingSizes, channels), kOutputBound);
            if (channels == 1 || channels == 2 || channels == 8)
            {
                EXPECT_GE(secondsToExactSilence(*processor, channels, 60.0), 0.0) << "never silent again";
            }
        }

    for (const int size : { 0, 1, 3, 4096, 8192 })
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << size);
        auto processor = fastDecaying(2);
        juce::AudioBuffer<float> buffer(2, size);
        juce::MidiBuffer midi;
        if (size == 0)
        {
            processor->processBlock(buffer, midi); // nothing to do, nothing to break
            EXPECT_EQ(processor->meterLevelL.load(), 0.0f);
            continue;
        }
        EXPECT_LE(drive(*processor, fullScaleNoise, std::max(size, 4096), { size }, 2), kOutputBound);
    }
}

// Signals and settings whose start the limiter's envelope gain let beyond
// full scale (the peak it let through is noted with each).
TEST(AudioAbuse, TransientsStayWithinFullScale)
{
    struct Setting
    {
        juce::String id;
        float value;
    };
    struct Case
    {
        const char* name;
        std::function<float(int)> signal;
        std::vector<Setting> settings;
    };
    const Case cases[] = {
        { "0 dBFS 1 kHz square at the defaults (1.48)", [](int i) { return (i / 24) % 2 ? -1.0f : 1.0f; }, {} },
        { "click of 1.0 at gain 1.5, facing away from the source (1.47)",
          [](int i) { return i == 12000 ? 1.0f : 0.0f; }, // after the glides of gain and angle
          { { kParam_Gain_ID, 1.5f },
            { kParam_Xpos_ID, 4.66f },
            { kParam_Ypos_ID, 12.0f },
            { kParam_HeadAngle_ID, 90.0f } } },
        { "bursts of 1000 at the defaults (36)",
          [](int i) { return i % 6000 < 200 ? ((i / 6000) % 2 ? -1000.0f : 1000.0f) : 0.0f; },
          {} },
        { "bursts of 1000 at gain 1.5, close to the source",
          [](int i) { return i % 6000 < 200 ? ((i / 6000) % 2 ? -1000.0f : 1000.0f) : 0.0f; },
          { { kParam_Gain_ID, 1.5f }, { kParam_Ypos_ID, 12.0f }, { kParam_Bass_ID, 10.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = makePrepared(kRate, 2);
        for (const auto& setting : c.settings)
            setParameter(*processor, setting.id, setting.value);
        EXPECT_LE(drive(*processor, c.signal, 24000, { 512 }, 2), kOutputBound);
    }
}

// Random settings moved while random signals play: squares, clicks, noise
// and bursts at levels up to the input clamp, in blocks of random sizes.
// ZM_CEILING_SECONDS=N plays N seconds instead of the few of an ordinary run.
TEST(AudioAbuse, RandomAutomationAndSignalsStayWithinFullScale)
{
    double seconds = 4.0;
    if (const char* setting = std::getenv("ZM_CEILING_SECONDS"))
        seconds = std::max(seconds, std::atof(setting));

    std::mt19937 random(20261215u);
    const auto unit = [&random] { return static_cast<float>(random() >> 8) / 16777216.0f; };
    auto processor = makePrepared(kRate, 2);
    juce::AudioBuffer<float> buffer(2, 2048);
    juce::MidiBuffer midi;
    const auto total = static_cast<long>(seconds * kRate);
    int kind = 0;
    float level = 1.0f;
    int period = 48;
    float peak = 0.0f;
    for (long done = 0; done < total;)
    {
        // A new signal every few blocks; louder ones more often than real
        // material would bring them.
        if (unit() < 0.1f)
        {
            kind = static_cast<int>(random() % 5u);
            level = unit() < 0.3f ? 1000.0f * unit() : 2.0f * unit();
            period = 2 + static_cast<int>(random() % 400u);
        }
        for (const auto& row : zm_params::all())
            if (unit() < 0.2f)
                setParameter(*processor, row.id, row.minimum + unit() * (row.maximum - row.minimum));

        const int n = 1 + static_cast<int>(random() % 2048u);
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const long t = done + i;
            float x = 0.0f;
            switch (kind)
            {
                case 0: x = (t / period) % 2 ? -level : level; break;         // square
                case 1: x = t % (period * 50) == 0 ? level : 0.0f; break;     // clicks
                case 2: x = level * (2.0f * unit() - 1.0f); break;            // noise
                case 3: x = t % (period * 20) < period ? level : 0.0f; break; // bursts
                default: break;                                               // silence
            }
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, kind == 2 ? level * (2.0f * unit() - 1.0f) : x);
        }
        processor->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(buffer.getSample(c, i)));
        ASSERT_LE(peak, kOutputBound) << "after " << done + n << " samples";
        done += n;
    }
}
