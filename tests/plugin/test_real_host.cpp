// The built plug-in as hosts see it: the VST3 bundle and the LV2 bundle are
// loaded through the framework's own hosting classes (code not written
// here), described, rendered through and asked to round-trip their state.

#include "RealHostSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace zm_test;

namespace
{
struct HostedParameter
{
    const char* name;
    float minimum, maximum, defaultValue;
};

// What the host must show, in order.
const HostedParameter kExpected[] = {
    { "Output Gain", 0.5f, 1.5f, 1.0f },    { "Dry", 0.0f, 1.0f, 1.0f },
    { "Xpos", 0.8f, 9.3f, 5.0f },           { "Ypos", 0.0f, 12.0f, 11.0f },
    { "Damping", 0.3f, 2.0f, 1.0f },        { "Bass", 1.0f, 10.0f, 1.0f },
    { "HeadAngle", -180.0f, 180.0f, 0.0f }, { "Point To Source", 0.0f, 1.0f, 0.0f },
};

class RealHost : public HostedPluginTest
{
protected:
    // The host's view of the eight parameters, without the host's bypass.
    static juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> own;
        for (auto* parameter : instance.getParameters())
            if (parameter != instance.getBypassParameter())
                own.add(parameter);
        return own;
    }
};

juce::AudioProcessorParameter* byName(const juce::Array<juce::AudioProcessorParameter*>& parameters, const char* name)
{
    for (auto* parameter : parameters)
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

// The plain value a host parameter shows for a normalised value.
float shownValue(juce::AudioProcessorParameter& parameter, float normalised)
{
    const auto text = parameter.getText(normalised, 100);
    if (text == "On")
        return 1.0f;
    if (text == "Off")
        return 0.0f;
    return text.getFloatValue();
}
} // namespace

TEST_P(RealHost, DescribesTheEffectWithItsEightParameters)
{
    EXPECT_EQ(description->manufacturerName, "VORNE Project");
    EXPECT_FALSE(description->isInstrument);
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "ZM Spatial Reverb");
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());

    const auto parameters = ownParameters(*instance);
    ASSERT_EQ(parameters.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& expected = kExpected[i];
        SCOPED_TRACE(expected.name);
        // VST3 keeps the plug-in's order; an LV2 host lists parameters in
        // the order of their URIs, so there they are found by name.
        auto* found = GetParam() == Format::vst3 ? parameters[i] : byName(parameters, expected.name);
        ASSERT_NE(found, nullptr);
        auto& parameter = *found;
        EXPECT_EQ(parameter.getName(100), juce::String(expected.name));
        EXPECT_NEAR(shownValue(parameter, 0.0f), expected.minimum, 0.006f);
        EXPECT_NEAR(shownValue(parameter, 1.0f), expected.maximum, 0.006f);
        EXPECT_NEAR(shownValue(parameter, parameter.getDefaultValue()), expected.defaultValue, 0.006f);
        EXPECT_NEAR(shownValue(parameter, parameter.getValue()), expected.defaultValue, 0.006f);
    }
    if (GetParam() == Format::vst3)
    {
        EXPECT_NE(instance->getBypassParameter(), nullptr) << "the host's bypass";
    }
}

TEST_P(RealHost, RendersAStereoBlockAsTwoEars)
{
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    instance->enableAllBuses();
    instance->prepareToPlay(44100.0, 1024);

    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    juce::Random random(42);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 1024; ++i)
        {
            const float x = block < 4 ? 0.4f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        instance->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i)
            {
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
                peak = std::max(peak, std::fabs(buffer.getSample(c, i)));
            }
    }
    instance->releaseResources();
    EXPECT_GT(peak, 1e-4f) << "silent output";
    EXPECT_LE(peak, 1.0f);
}

TEST_P(RealHost, RoundTripsItsStateThroughTheHost)
{
    auto source = instantiate();
    ASSERT_NE(source, nullptr);
    const auto sourceParameters = ownParameters(*source);
    ASSERT_EQ(sourceParameters.size(), 8);
    const float normalised[] = { 0.2f, 0.25f, 0.5f, 0.75f, 0.9f, 0.1f, 0.3f, 1.0f };
    source->prepareToPlay(44100.0, 1024);
    for (int i = 0; i < 8; ++i)
        sourceParameters[i]->setValueNotifyingHost(normalised[i]);
    runOneBlock(*source);

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto target = instantiate();
    ASSERT_NE(target, nullptr);
    target->prepareToPlay(44100.0, 1024);
    target->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runOneBlock(*target);
    const auto targetParameters = ownParameters(*target);
    ASSERT_EQ(targetParameters.size(), 8);
    // The plug-in snaps to its 0.01 grid, so a value may come back snapped.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(shownValue(*targetParameters[i], targetParameters[i]->getValue()),
                    shownValue(*sourceParameters[i], sourceParameters[i]->getValue()), 0.006f)
            << sourceParameters[i]->getName(100);
}

INSTANTIATE_TEST_SUITE_P(Formats, RealHost, testing::Values(Format::vst3, Format::lv2),
                         [](const testing::TestParamInfo<Format>& caseInfo) { return formatName(caseInfo.param); });

// ---------------------------------------------------------------------------
// Settings changed while the plug-in runs silent, through the host.

namespace
{
struct HostSetting
{
    const char* name;
    float minimum, maximum, value;
};

// Every parameter away from its default, on the parameters' 0.01 grid.
const HostSetting kMovedInSilence[] = {
    { "Output Gain", 0.5f, 1.5f, 0.8f },
    { "Dry", 0.0f, 1.0f, 0.6f },
    { "Xpos", 0.8f, 9.3f, 3.2f },
    { "Ypos", 0.0f, 12.0f, 4.5f },
    { "Damping", 0.3f, 2.0f, 1.4f },
    { "Bass", 1.0f, 10.0f, 2.5f },
    { "HeadAngle", -180.0f, 180.0f, -45.0f },
    { "Point To Source", 0.0f, 1.0f, 1.0f },
};

// Sets one of them (or all, with -1) through the host's parameters; the
// change reaches the plug-in with the next block.
void setThroughHost(juce::AudioPluginInstance& instance, int which)
{
    for (int s = 0; s < static_cast<int>(std::size(kMovedInSilence)); ++s)
        if (which < 0 || which == s)
        {
            const auto& setting = kMovedInSilence[s];
            auto* parameter = byName(instance.getParameters(), setting.name);
            ASSERT_NE(parameter, nullptr) << setting.name;
            parameter->setValueNotifyingHost((setting.value - setting.minimum) / (setting.maximum - setting.minimum));
        }
}

// Runs the mono signal (on both input channels) in blocks of the given
// lengths, the last one repeated to the end, and returns the two output
// channels one after the other.
std::vector<float> renderThrough(juce::AudioPluginInstance& instance, const std::vector<float>& signal,
                                 const std::vector<int>& blockLengths = { 1024 })
{
    std::vector<float> out(2 * signal.size());
    juce::AudioBuffer<float> buffer(2, *std::max_element(blockLengths.begin(), blockLengths.end()));
    juce::MidiBuffer midi;
    for (std::size_t start = 0, block = 0; start < signal.size();
         start += static_cast<std::size_t>(buffer.getNumSamples()))
    {
        const auto length = static_cast<std::size_t>(blockLengths[std::min(block++, blockLengths.size() - 1)]);
        const int n = static_cast<int>(std::min(length, signal.size() - start));
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, signal[start + static_cast<std::size_t>(i)]);
        instance.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                out[static_cast<std::size_t>(c) * signal.size() + start + static_cast<std::size_t>(i)] =
                    buffer.getSample(c, i);
    }
    return out;
}

// Where two renderings first differ (their length where they agree).
std::size_t firstDifference(const std::vector<float>& actual, const std::vector<float>& expected)
{
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && actual[at] == expected[at])
        ++at;
    return at;
}
} // namespace

// Each parameter alone and all together, set through the host while the
// plug-in runs silent, then a pause long enough for every glide, then a
// sound: bit for bit the same sound as from an instance that the host
// prepared again after the same settings reached it (the plug-in starts at
// its parameters' values when it is prepared). At 44.1 and 48 kHz.
TEST_P(RealHost, SoundAfterAChangeInSilenceEqualsAPreparationAtTheNewValues)
{
    juce::Random random(7);
    std::vector<float> sound(22050, 0.0f);
    for (std::size_t i = 0; i < 4410; ++i)
        sound[i] = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    for (const double rate : { 44100.0, 48000.0 })
        for (int which = -1; which < static_cast<int>(std::size(kMovedInSilence)); ++which)
        {
            SCOPED_TRACE(testing::Message()
                         << (which < 0 ? "all together" : kMovedInSilence[which].name) << " at " << rate << " Hz");
            const std::vector<float> second(static_cast<std::size_t>(rate), 0.0f);

            auto moved = instantiate();
            ASSERT_NE(moved, nullptr);
            moved->enableAllBuses();
            moved->prepareToPlay(rate, 1024);
            renderThrough(*moved, second);
            setThroughHost(*moved, which);
            renderThrough(*moved, second);
            renderThrough(*moved, second);
            const auto afterPause = renderThrough(*moved, sound);

            auto prepared = instantiate();
            ASSERT_NE(prepared, nullptr);
            prepared->enableAllBuses();
            prepared->prepareToPlay(rate, 1024);
            setThroughHost(*prepared, which);
            runOneBlock(*prepared);
            prepared->releaseResources();
            prepared->prepareToPlay(rate, 1024);
            const auto expected = renderThrough(*prepared, sound);

            float peak = 0.0f;
            for (const float v : expected)
                peak = std::max(peak, std::fabs(v));
            ASSERT_GT(peak, 0.05f);
            EXPECT_EQ(firstDifference(afterPause, expected), expected.size())
                << "the first difference (left ear, then right ear)";
        }
}

// A host that sends a block longer than the one it prepared the plug-in for
// (the wrappers' scratch buffers are sized when preparing) hears what blocks
// of the prepared length give: bit for bit, parameter changes from the host
// included, which reach the plug-in with the block's first samples.
TEST_P(RealHost, BlocksLongerThanPreparedRenderAsPreparedLengthBlocks)
{
    constexpr int kPrepared = 512;
    auto longBlocks = preparedFor(kPrepared);
    auto preparedBlocks = preparedFor(kPrepared);
    ASSERT_NE(longBlocks, nullptr);
    ASSERT_NE(preparedBlocks, nullptr);

    juce::Random random(5);
    auto noise = [&](std::size_t length) {
        std::vector<float> signal(length);
        for (auto& x : signal)
            x = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
        return signal;
    };
    const auto opening = noise(1024);
    auto rest = noise(8192 + 777 + 513 + 4096);
    std::fill(rest.begin() + 4096, rest.end(), 0.0f);

    const auto expectedOpening = renderThrough(*preparedBlocks, opening, { kPrepared });
    const auto actualOpening = renderThrough(*longBlocks, opening, { 1024 });
    setThroughHost(*preparedBlocks, -1);
    setThroughHost(*longBlocks, -1);
    const auto expectedRest = renderThrough(*preparedBlocks, rest, { kPrepared });
    const auto actualRest = renderThrough(*longBlocks, rest, { 8192, 777, 513, 4096 });

    for (const auto* part : { &expectedOpening, &expectedRest })
        ASSERT_GT(*std::max_element(part->begin(), part->end()), 0.05f) << "silent output";
    EXPECT_EQ(firstDifference(actualOpening, expectedOpening), expectedOpening.size()) << "a block of 1024";
    EXPECT_EQ(firstDifference(actualRest, expectedRest), expectedRest.size())
        << "blocks of 8192, 777, 513 and 4096 after a change of every parameter";
}

// The same host on the audio thread's side: a longer block grows no buffer
// (before, the LV2 wrapper grew its buffer to each longer block). Read from
// the C library's heap figures, which sanitizers' own allocators bypass.
TEST_P(RealHost, ALongerBlockGrowsNoBuffer)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps the heap figures";
#else
    constexpr int kPrepared = 512, kLonger = 16384;
    auto instance = preparedFor(kPrepared);
    ASSERT_NE(instance, nullptr);
    juce::AudioBuffer<float> buffer(2, kLonger);
    buffer.clear();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> prepared(buffer.getArrayOfWritePointers(), 2, kPrepared);
    instance->processBlock(prepared, midi);

    auto heldBytes = [] {
        const auto figures = mallinfo2();
        return figures.uordblks + figures.hblkhd;
    };
    const auto before = heldBytes();
    instance->processBlock(buffer, midi);
    const auto after = heldBytes();
    EXPECT_LT(after, before + kLonger * sizeof(float)) << "bytes held before " << before << ", after " << after;
#endif
}
