// The processor's block road: rates, layouts, the mono mix, parameter
// hand-over to the engine, reset, non-finite input and real-time safety.

#include "ProcessorTestSupport.h"
#include "RealTimeProbes.h"
#include "common/AllocationCounter.h"
#include "common/EngineTestAccess.h"
#include "plugin/ZMConstants.h"
#include "plugin/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdint>
#include <limits>
#include <mutex>

#include <unistd.h>

using namespace zm_test;
using Road = ZMProcessorTestAccess;
using Inside = HV_EngineTestAccess;

namespace
{
juce::AudioBuffer<float> noiseBuffer(int channels, int length)
{
    juce::AudioBuffer<float> buffer(channels, length);
    for (int c = 0; c < channels; ++c)
    {
        const auto signal = noise(length, 0.5f, 7u + static_cast<unsigned>(c));
        buffer.copyFrom(c, 0, signal.data(), length);
    }
    return buffer;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

// A few decaying noise bursts: enough to wake the engine and hear its field.
std::vector<float> bursts(int length)
{
    auto signal = noise(length, 0.3f, 11u);
    for (int i = 0; i < length; ++i)
        signal[static_cast<std::size_t>(i)] *= std::exp(-static_cast<float>(i % 4410) / 400.0f);
    return signal;
}
} // namespace

TEST(Processor, IsAlignedForItsEngine)
{
    auto processor = makeProcessor();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&processor->reverb) % 32u, 0u);
    EXPECT_EQ(processor->getName(), "ZM Spatial Reverb");
    EXPECT_EQ(processor->getLatencySamples(), 0);
}

TEST(Processor, CreatesAnEditorForItself)
{
    auto processor = makeProcessor();
    ASSERT_TRUE(processor->hasEditor());
    // As a host asks for it: the processor then knows its active editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getAudioProcessor(), processor.get());
    EXPECT_EQ(processor->getActiveEditor(), editor.get());
    processor->editorBeingDeleted(editor.get()); // as the plug-in wrappers do
    editor.reset();
    EXPECT_EQ(processor->getActiveEditor(), nullptr);
}

TEST(Processor, AcceptsOnlyTheTwoSupportedRates)
{
    struct Case
    {
        double rate;
        bool accepted;
    };
    // Rates a hair off the nominal ones, as hosts and drivers report them,
    // count as the nominal rate; NaN, infinite and absurd rates are refused
    // without ever being converted to an integer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = { { 44100.0, true },   { 48000.0, true },  { 44100.9, true },  { 44099.9999, true },
                           { 44099.99, true },  { 47999.99, true }, { 48000.5, true },  { 44099.0, false },
                           { 44101.0, false },  { 96000.0, false }, { 22050.0, false }, { 0.0, false },
                           { -44100.0, false }, { nan, false },     { inf, false },     { -inf, false },
                           { 1e12, false },     { 1e300, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto processor = makePrepared(c.rate);
        EXPECT_EQ(Road::rateUnsupported(*processor), !c.accepted);
    }
}

// A host's fractional rate next to a supported one renders exactly as that
// rate: the engine is built for the nominal rate, not the host's double.
TEST(Processor, FractionalRateRendersAsTheWholeRate)
{
    auto whole = makePrepared(44100.0);
    const auto input = noiseBuffer(2, 2048);
    juce::MidiBuffer midi;
    auto reference = input;
    whole->processBlock(reference, midi);
    for (const double rate : { 44100.9, 44099.9999 })
    {
        SCOPED_TRACE(rate);
        auto fractional = makePrepared(rate);
        EXPECT_EQ(Inside::irLength(Inside::directHrtf(fractional->reverb)),
                  Inside::irLength(Inside::directHrtf(whole->reverb)));
        auto rendered = input;
        fractional->processBlock(rendered, midi);
        EXPECT_TRUE(identical(reference, rendered));
    }
}

// Before any preparation and at a refused rate the audio passes untouched;
// a later supported preparation resumes processing.
TEST(Processor, LeavesAudioUntouchedUntilPreparedAtASupportedRate)
{
    auto processor = makeProcessor();
    juce::MidiBuffer midi;
    const auto input = noiseBuffer(2, 512);

    auto buffer = input;
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(identical(buffer, input)) << "block before any preparation";

    processor->prepareToPlay(96000.0, 1024);
    buffer = input;
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(identical(buffer, input)) << "block at 96 kHz";
    EXPECT_EQ(processor->limiterGainMeter.load(), 1.0f);

    processor->prepareToPlay(48000.0, 1024);
    buffer = input;
    processor->processBlock(buffer, midi);
    EXPECT_FALSE(identical(buffer, input)) << "block at 48 kHz";
    // The limiter's look-ahead: the first 20 samples out are silent.
    for (int i = 0; i < OutputLimiter::kLookAhead; ++i)
        EXPECT_EQ(buffer.getSample(0, i), 0.0f);
}

TEST(Processor, EmptyBlockChangesNothing)
{
    auto processor = makePrepared();
    process(*processor, bursts(4096));
    processor->meterLevelL = 0.25f;
    processor->meterLevelR = 0.5f;
    processor->limiterGainMeter = 0.75f;
    EXPECT_FALSE(processor->restoreState(nullptr, 0)); // a refused state still asks for a resync
    const int historyIndex = Road::peakHistoryIndex(*processor);

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(empty, midi);

    EXPECT_EQ(processor->meterLevelL.load(), 0.25f);
    EXPECT_EQ(processor->meterLevelR.load(), 0.5f);
    EXPECT_EQ(processor->limiterGainMeter.load(), 0.75f);
    EXPECT_TRUE(Road::resyncRequested(*processor).load());
    EXPECT_EQ(Road::peakHistoryIndex(*processor), historyIndex);
}

TEST(Processor, AcceptsMonoToMonoAndStereoToStereoOnly)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto quad = juce::AudioChannelSet::quadraphonic();
    const auto lcr = juce::AudioChannelSet::createLCR();
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    };
    const Case cases[] = {
        { mono, mono, true },          { stereo, stereo, true },    { stereo, mono, false },
        { mono, stereo, false },       { disabled, stereo, false }, { stereo, disabled, false },
        { disabled, disabled, false }, { lcr, lcr, false },         { quad, quad, false },
    };
    auto processor = makeProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.accepted);
    }
}

// Stereo input is mixed as 0.5 L + 0.5 R; a mono input m is the same as the
// stereo pair (m, m); the mono layout writes the left ear only, and its
// right-ear meter still follows the right ear. Needs a sounding engine.
TEST(Processor, MixesInputsAndWritesTheEarsToTheOutputChannels)
{
    const int length = 8192;
    const auto left = bursts(length);
    auto right = noise(length, 0.2f, 5u);
    std::vector<float> mean(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        mean[i] = 0.5f * left[i] + 0.5f * right[i];

    auto stereoPair = makePrepared(44100.0, 2);
    const auto fromPair = process(*stereoPair, left, right);
    auto stereoMean = makePrepared(44100.0, 2);
    const auto fromMean = process(*stereoMean, mean, mean);
    auto mono = makePrepared(44100.0, 1);
    const auto fromMono = process(*mono, mean);

    ASSERT_EQ(fromMono.size(), 1u);
    EXPECT_GT(peakOf(fromPair[0]), 1e-4f) << "the engine is silent";
    EXPECT_GT(peakOf(fromPair[1]), 1e-4f) << "the engine is silent";
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR(fromPair[0][i], fromMean[0][i], 1e-5f) << i;
        ASSERT_NEAR(fromPair[1][i], fromMean[1][i], 1e-5f) << i;
        ASSERT_EQ(fromMono[0][i], fromMean[0][i]) << i;
    }
    EXPECT_EQ(mono->meterLevelL.load(), stereoMean->meterLevelL.load());
    EXPECT_EQ(mono->meterLevelR.load(), stereoMean->meterLevelR.load());
    EXPECT_GT(mono->meterLevelR.load(), 0.0f);
}

TEST(Processor, HandsParameterChangesToTheEngineOncePerBlock)
{
    auto processor = makePrepared();
    std::vector<float> silence(64, 0.0f);

    // One step of each: the engine's decay coefficients and bass gain follow
    // at the next block, not before.
    const float decayAtDefault = Inside::c2(processor->reverb)[100];
    setParameter(*processor, kParam_Damping_ID, 1.01f);
    setParameter(*processor, kParam_Bass_ID, 1.01f);
    EXPECT_EQ(Inside::c2(processor->reverb)[100], decayAtDefault);
    EXPECT_EQ(Inside::bassGain(processor->reverb), 1.0f);
    process(*processor, silence);
    EXPECT_NE(Inside::c2(processor->reverb)[100], decayAtDefault);
    EXPECT_FLOAT_EQ(Inside::bassGain(processor->reverb), 1.01f);

    // An unchanged value is not applied again: engine values changed behind
    // the processor's back stay as they are, block after block.
    Inside::bassGain(processor->reverb) = 7.0f;
    Inside::c2(processor->reverb)[100] = 0.5f;
    process(*processor, silence);
    process(*processor, silence);
    EXPECT_EQ(Inside::bassGain(processor->reverb), 7.0f);
    EXPECT_EQ(Inside::c2(processor->reverb)[100], 0.5f);

    // The target position goes to the engine every block.
    setParameter(*processor, kParam_Xpos_ID, 3.2f);
    setParameter(*processor, kParam_Ypos_ID, 4.5f);
    process(*processor, silence);
    EXPECT_FLOAT_EQ(Inside::targetX(processor->reverb), 3.2f);
    EXPECT_FLOAT_EQ(Inside::targetY(processor->reverb), 4.5f);
}

// Point to source counts as on from a raw value of 0.5. Needs a sounding
// engine, in which the two settings turn the head differently.
TEST(Processor, PointToSourceIsOnFromHalf)
{
    const auto input = bursts(8192);
    auto renderWithRawValue = [&](float raw) {
        auto processor = makePrepared();
        setParameter(*processor, kParam_HeadAngle_ID, 60.0f);
        processor->apvts.getRawParameterValue(kParam_PointToSource_ID)->store(raw);
        return process(*processor, input);
    };
    const auto off = renderWithRawValue(0.0f);
    const auto on = renderWithRawValue(1.0f);
    EXPECT_NE(off, on) << "the setting makes no difference";
    EXPECT_EQ(renderWithRawValue(0.49f), off);
    EXPECT_EQ(renderWithRawValue(0.5f), on);
}

TEST(Processor, ResetSilencesTheMetersAndTheLimiter)
{
    auto processor = makePrepared();
    auto loud = bursts(8192);
    for (auto& s : loud)
        s *= 3.0f;
    process(*processor, loud);

    processor->reset();
    EXPECT_EQ(processor->meterLevelL.load(), 0.0f);
    EXPECT_EQ(processor->meterLevelR.load(), 0.0f);
    EXPECT_EQ(processor->limiterGainMeter.load(), 1.0f);
    EXPECT_EQ(Road::limiter(*processor).envelope, 0.0f);
    EXPECT_EQ(Road::limiter(*processor).gain, 1.0f);
    EXPECT_EQ(Road::peakHistoryIndex(*processor), 0);
    EXPECT_EQ(Road::peakHistoryLength(*processor), 3) << "the window is kept";

    const auto out = process(*processor, loud, {}, 256);
    for (int i = 0; i < OutputLimiter::kLookAhead; ++i)
        EXPECT_EQ(out[0][static_cast<std::size_t>(i)], 0.0f);
}

// A host resets on stop and relocation: no old sound may play on from the
// distance delay lines, which the engine's own idle reset keeps.
TEST(Processor, ResetSilencesThePastIncludingTheDistanceDelays)
{
    auto processor = makePrepared();
    setParameter(*processor, kParam_Ypos_ID, 0.0f); // far from the source: a long delay
    process(*processor, bursts(44100));

    processor->reverb.reset();
    const auto heldByTheEngine = [&] {
        for (const auto* line : { &Inside::delayModalL(processor->reverb), &Inside::delayDirectR(processor->reverb) })
            for (const float s : line->buffer)
                if (s != 0.0f)
                    return true;
        return false;
    };
    ASSERT_TRUE(heldByTheEngine()) << "the engine's own reset keeps its delay lines";

    processor->reset();
    EXPECT_FALSE(heldByTheEngine());
    // New sound after the reset wakes the engine; nothing can arrive before
    // the distance delay (over 1100 samples here), so anything heard
    // earlier would be the past.
    std::vector<float> click(8192, 0.0f);
    click[0] = 1.0f;
    const auto out = process(*processor, click);
    for (const auto& ear : out)
        for (std::size_t i = 0; i < 1000; ++i)
            ASSERT_EQ(ear[i], 0.0f) << "old sound at sample " << i;
    EXPECT_GT(peakOf(out[0]), 0.0f) << "the click is not heard";
}

// Automating the head angle across +-180 turns the head the short way.
TEST(Processor, HeadAngleCrossesHalfATurnTheShortWay)
{
    auto processor = makePrepared();
    setParameter(*processor, kParam_HeadAngle_ID, 179.0f);
    process(*processor, std::vector<float>(22050, 0.0f));
    ASSERT_NEAR(Road::headAngleRamp(*processor).current, 179.0f, 0.02f);

    setParameter(*processor, kParam_HeadAngle_ID, -179.0f);
    for (int block = 0; block < 10; ++block)
    {
        process(*processor, std::vector<float>(32, 0.0f));
        EXPECT_GE(std::fabs(Road::headAngleRamp(*processor).current), 178.9f) << "turning through 0";
    }
    EXPECT_NEAR(Road::headAngleRamp(*processor).current, -179.0f, 0.02f);
}

// A re-preparation (as for a longer block) restarts the ramps at the
// parameters' values and rebuilds the meter window, but does not interrupt
// the limiter or the published values.
TEST(Processor, PreparationKeepsTheLimiterAndThePublishedValues)
{
    auto processor = makePrepared();
    setParameter(*processor, kParam_Gain_ID, 0.6f);
    setParameter(*processor, kParam_HeadAngle_ID, 90.0f);
    auto loud = bursts(8192);
    for (auto& s : loud)
        s *= 3.0f;
    process(*processor, loud);
    ASSERT_LT(Road::gainRamp(*processor).current, 0.9f);
    const float envelope = Road::limiter(*processor).envelope;
    const float meter = processor->meterLevelL.load();
    const float gainMeter = processor->limiterGainMeter.load();
    ASSERT_GT(envelope, 0.0f) << "the engine is silent";

    processor->prepareToPlay(44100.0, 4096);
    EXPECT_EQ(Road::limiter(*processor).envelope, envelope);
    EXPECT_EQ(processor->meterLevelL.load(), meter);
    EXPECT_EQ(processor->limiterGainMeter.load(), gainMeter);
    EXPECT_EQ(Road::peakHistoryLength(*processor), 2);
    EXPECT_EQ(Road::gainRamp(*processor).current, 0.6f);
    EXPECT_EQ(Road::headAngleRamp(*processor).current, 90.0f);
}

// A preparation starts the ramps and the listener at the parameters' values:
// the first render after it is that of a plug-in that had run with them long
// enough to settle, also when the host restores the state between the
// preparation and the first block. What remains comes from the settled one:
// its lines keep what they held before the idle period (below the idle
// floor), and its write positions round the read positions differently.
TEST(Processor, StartsSettledAfterPreparation)
{
    struct Case
    {
        const char* name;
        float x, y;
        float perSample; // largest difference, relative to the peak
        double energy;   // energy of the difference, relative
    };
    const Case cases[] = { { "at the default position", 5.0f, 11.0f, 2e-3f, 1e-5 },
                           { "elsewhere", 3.0f, 5.0f, 5e-2f, 2e-3 } };
    const auto sound = bursts(8192);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::pair<juce::String, float> settings[] = {
            { kParam_Gain_ID, 0.5f },         { kParam_Dry_ID, 0.0f },        { kParam_Xpos_ID, c.x },
            { kParam_Ypos_ID, c.y },          { kParam_HeadAngle_ID, 90.0f }, { kParam_Damping_ID, 1.4f },
            { kParam_PointToSource_ID, 1.0f }
        };
        auto apply = [&](ZMSpatialReverbAudioProcessor& p) {
            for (const auto& [id, value] : settings)
                setParameter(p, id, value);
        };

        auto settled = makePrepared();
        apply(*settled);
        process(*settled, noise(44100 * 3, 0.05f, 3u));
        for (int waited = 0; settled->reverb.isActive() && waited < 40; ++waited)
            process(*settled, std::vector<float>(4410, 0.0f));
        ASSERT_FALSE(settled->reverb.isActive());
        // A pause in which the ear matrices follow the head (one bake).
        process(*settled, std::vector<float>(1024, 0.0f));
        const auto expected = process(*settled, sound);

        auto prepared = makeProcessor();
        apply(*prepared);
        prepared->prepareToPlay(44100.0, 1024);
        EXPECT_EQ(Road::gainRamp(*prepared).current, 0.5f);
        EXPECT_EQ(Road::dryRamp(*prepared).current, 0.0f);
        EXPECT_EQ(Road::headAngleRamp(*prepared).current, 90.0f);
        EXPECT_EQ(Inside::currentX(prepared->reverb), c.x);
        EXPECT_EQ(Inside::currentY(prepared->reverb), c.y);
        const auto fresh = process(*prepared, sound);

        auto restored = makePrepared();
        juce::MemoryBlock state;
        settled->getStateInformation(state);
        restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const auto afterRestore = process(*restored, sound);

        float peak = 0.0f;
        for (float v : expected[0])
            peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.02f);
        for (const auto* render : { &fresh, &afterRestore })
            for (std::size_t channel = 0; channel < 2; ++channel)
            {
                SCOPED_TRACE(testing::Message()
                             << (render == &fresh ? "prepared" : "restored") << ", channel " << channel);
                float worst = 0.0f;
                double energy = 0.0, difference = 0.0;
                for (std::size_t i = 0; i < sound.size(); ++i)
                {
                    const float d = (*render)[channel][i] - expected[channel][i];
                    worst = std::max(worst, std::fabs(d));
                    energy += static_cast<double>(expected[channel][i]) * expected[channel][i];
                    difference += static_cast<double>(d) * d;
                }
                EXPECT_LT(worst, c.perSample * peak);
                EXPECT_LT(difference, c.energy * energy);
            }
    }
}

// One non-finite sample must not silence or poison the output for good:
// the output stays finite and sounds again with the next normal input.
TEST(Processor, RecoversFromANonFiniteInputSample)
{
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    for (const float poison : poisons)
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE(testing::Message() << poison << " in channel " << channel);
            auto processor = makePrepared();
            auto left = bursts(4410 * 4);
            auto right = left;
            (channel == 0 ? left : right)[4410] = poison;
            const auto out = process(*processor, left, right);
            for (const auto& ear : out)
                for (const float s : ear)
                    ASSERT_TRUE(std::isfinite(s));
            EXPECT_GT(peakOf(out[0], 4410 * 3), 1e-4f) << "silent after the bad sample";
            EXPECT_TRUE(std::isfinite(Road::limiter(*processor).envelope));
            EXPECT_TRUE(std::isfinite(processor->meterLevelL.load()));
        }
}

// Blocks that exercise the whole road after preparation: a sounding engine,
// new damping and bass, a restored state taken by the next block.
class RealTimeRoad : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = makePrepared();
        processor->getStateInformation(state);
        buffer.setSize(2, 1024);
        input = noiseBuffer(2, 1024);
    }

    // Changes made between blocks, as a host or the editor would.
    void betweenBlocks(int block)
    {
        if (block == 3)
            setParameter(*processor, kParam_Damping_ID, 1.6f);
        if (block == 5)
            setParameter(*processor, kParam_Bass_ID, 4.0f);
        if (block == 7)
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        buffer.makeCopyOf(input, true);
    }

    static constexpr int kBlocks = 12;
    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor;
    juce::MemoryBlock state;
    juce::AudioBuffer<float> buffer, input;
    juce::MidiBuffer midi;
};

TEST_F(RealTimeRoad, ProcessBlockAllocatesNothingTakesNoLockAndLogsNothing)
{
    for (int block = 0; block < kBlocks; ++block)
    {
        betweenBlocks(block);
        const auto messages = loggedMessages();
        LockCounter locks;
        AllocationCounter allocations;
        processor->processBlock(buffer, midi);
        EXPECT_EQ(allocations.allocations(), 0u) << "block " << block;
        EXPECT_EQ(allocations.frees(), 0u) << "block " << block;
        EXPECT_EQ(locks.locks(), 0u) << "block " << block;
        EXPECT_EQ(loggedMessages(), messages) << "block " << block;
    }
}

TEST_F(RealTimeRoad, ProcessBlockMakesNoSystemCall)
{
    // Warm-up outside the probe: first-touch work of the process, not of
    // the road, stays out of the measurement.
    betweenBlocks(0);
    processor->processBlock(buffer, midi);

    int blocksDone = 0;
    const auto result = probeSystemCalls([&] {
        for (int block = 1; block < kBlocks; ++block)
        {
            buffer.makeCopyOf(input, true);
            if (block == 3)
                processor->apvts.getRawParameterValue(kParam_Damping_ID)->store(1.6f);
            if (block == 5)
                processor->apvts.getRawParameterValue(kParam_Bass_ID)->store(4.0f);
            if (block == 7)
                Road::resyncRequested(*processor) = true;
            processor->processBlock(buffer, midi);
            ++blocksDone;
        }
    });
    if (result == SystemCallProbe::unavailable)
        GTEST_SKIP() << "no seccomp filter on this kernel";
    EXPECT_EQ(result, SystemCallProbe::none);
    EXPECT_EQ(blocksDone, 0) << "the blocks ran in the child only";
}

// The probes above must see what they look for, or their zeros prove nothing.
TEST(RealTimeProbes, SeeALockALogMessageAndASystemCall)
{
    std::mutex mutex;
    {
        LockCounter locks;
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(locks.locks(), 1u);
    }
    const auto messages = loggedMessages();
    juce::Logger::writeToLog("probe");
    EXPECT_EQ(loggedMessages(), messages + 1);

    const auto silent = probeSystemCalls([] {});
    if (silent == SystemCallProbe::unavailable)
        GTEST_SKIP() << "no seccomp filter on this kernel";
    EXPECT_EQ(silent, SystemCallProbe::none);
    EXPECT_EQ(probeSystemCalls([] { (void)::getppid(); }), SystemCallProbe::made);
}
