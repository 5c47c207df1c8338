// Hostile audio and buffers: signals no real source makes (NaN, infinities,
// denormals, levels far beyond full scale), odd block sizes and channel
// counts. Whatever comes in, what goes out is finite, bounded, and exactly
// silent again once the input has stopped and the field has died away.

#include "ProcessorTestSupport.h"
#include "common/EngineTestAccess.h"
#include "plugin/ZMConstants.h"
#include "plugin/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

using namespace zm_test;
using Road = ZMProcessorTestAccess;
using Inside = HV_EngineTestAccess;

namespace
{
constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The output never exceeds this, whatever the input: the input is held
// within 60 dB above full scale, and the limiter lets through only the
// attack of such a level (about 35 at the default gain).
constexpr float kOutputBound = 100.0f;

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
float drive(ZMSpatialReverbAudioProcessor& processor, const std::function<float(int)>& signal,
            int length, const std::vector<int>& blockSizes, int channels)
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

// Full scale is a level real material reaches: it must stay far from the
// float range, and the limiter must hold it near its threshold.
TEST(AudioAbuse, FullScaleSquaresStayNearTheLimiterThreshold)
{
    for (const int period : { 480, 4, 37 })
    {
        SCOPED_TRACE(period);
        auto processor = makePrepared(kRate, 2);
        setParameter(*processor, kParam_Gain_ID, 1.5f);
        setParameter(*processor, kParam_Bass_ID, 10.0f);
        setParameter(*processor, kParam_Damping_ID, 0.3f);
        const float peak = drive(*processor, [period](int i) { return (i / (period / 2 + 1)) % 2 ? 1.0f : -1.0f; },
                                 48000, { 1024 }, 2);
        EXPECT_LE(peak, 4.0f);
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
            SCOPED_TRACE(testing::Message() << layoutChannels << "-channel layout, " << channels
                                            << "-channel buffers");
            auto processor = fastDecaying(layoutChannels);
            EXPECT_LE(drive(*processor, fullScaleNoise, 9000, changingSizes, channels), 4.0f);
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
        EXPECT_LE(drive(*processor, fullScaleNoise, std::max(size, 4096), { size }, 2), 4.0f);
    }
}
