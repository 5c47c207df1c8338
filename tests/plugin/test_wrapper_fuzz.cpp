// The built plug-in's wrappers under a hostile host. Session states damaged
// where the wrappers read them (cut short, bits flipped, the size in the VST3
// client's trailer broken) reach the VST3 and LV2 bundles through the
// framework's hosting classes, so that the wrappers' own parsing sees them
// before the processor's guard does; blocks run at and under the prepared
// size; and a host's reset silences what the plug-in heard before.
// ZM_FUZZ_STATES=N runs N randomly damaged states per format instead of the
// 200 of an ordinary run. Blocks longer than the prepared one are tried in
// test_real_host.cpp.

#include "RealHostSupport.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zm_test;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kPreparedBlock = 512;

// The framework's VST3 client appends to the plug-in's own state: an int64
// zero, its private data, their size as an int64, and this tag.
const char kTrailerTag[] = "JUCEPrivateData";
constexpr std::size_t kTagLength = sizeof(kTrailerTag) - 1;
constexpr std::size_t kSizeFieldFromEnd = kTagLength + sizeof(std::int64_t);

// Where the plug-in's own state sits inside what the host keeps.
// VST3: the framework's host keeps XML with the component's state in base64.
// LV2: the host keeps Turtle; the framework's client stores its state as a
// string property in base64.
const juce::String kLv2StateKey { ":StateString>" };

bool endsWithTrailerTag(const juce::MemoryBlock& state)
{
    return state.getSize() >= kTagLength
           && std::memcmp(static_cast<const char*>(state.getData()) + state.getSize() - kTagLength, kTrailerTag,
                          kTagLength)
                  == 0;
}

juce::MemoryBlock fromBase64(const juce::String& text)
{
    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding(text);
    return bytes;
}

juce::MemoryBlock pluginState(Format format, const juce::MemoryBlock& hostState)
{
    if (format == Format::vst3)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                                static_cast<int>(hostState.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        return component != nullptr ? fromBase64(component->getAllSubText()) : juce::MemoryBlock();
    }
    const auto turtle = hostState.toString();
    const auto value =
        turtle.fromFirstOccurrenceOf(kLv2StateKey, false, false).fromFirstOccurrenceOf("\"", false, false);
    return fromBase64(value.upToFirstOccurrenceOf("\"", false, false));
}

juce::MemoryBlock withPluginState(Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& state)
{
    juce::MemoryBlock result;
    if (format == Format::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
        auto* component = xml->getChildByName("IComponent");
        component->deleteAllTextElements();
        component->addTextElement(state.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(*xml, result);
        return result;
    }
    const auto turtle = hostState.toString();
    const auto head = turtle.upToFirstOccurrenceOf(kLv2StateKey, true, false);
    const auto rest = turtle.fromFirstOccurrenceOf(kLv2StateKey, false, false);
    const auto text = head + rest.upToFirstOccurrenceOf("\"", true, false) + state.toBase64Encoding() + "\""
                      + rest.fromFirstOccurrenceOf("\"", false, false).fromFirstOccurrenceOf("\"", false, false);
    result.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return result;
}

juce::MemoryBlock hostStateOf(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return state;
}

// Loads a state as a host restores a session, and runs one block, in which
// an LV2 plug-in reports its restored values to the host.
void load(juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostState)
{
    instance.setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    runOneBlock(instance);
}

void fillWithNoise(juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude = 0.5f)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float x = amplitude * (2.0f * random.nextFloat() - 1.0f);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample(c, i, x);
    }
}

float peakOf(const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            peak = std::max(peak, std::fabs(buffer.getSample(c, i)));
    return peak;
}

// What is wrong with an instance after a damaged state: empty when nothing.
// Its parameters must be in range and one block must render finite audio.
// That audio is also within full scale as the host receives it, which the
// output's final clamp ensures whatever the limiter did, so this says
// nothing of the limiter: that its gain holds the output before the clamp
// is checked in OutputCeiling.CatchesWhatTheEnvelopeGainLetsThrough.
std::string faultAfterDamage(juce::AudioPluginInstance& instance, juce::Random& random)
{
    for (auto* parameter : instance.getParameters())
    {
        const float value = parameter->getValue();
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            return "parameter " + parameter->getName(100).toStdString() + " at " + std::to_string(value);
    }
    juce::AudioBuffer<float> buffer(2, 64);
    fillWithNoise(buffer, random);
    juce::MidiBuffer midi;
    instance.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return "non-finite output";
    if (peakOf(buffer) > 1.0f)
        return "output beyond full scale: " + std::to_string(peakOf(buffer));
    return {};
}

class HostedPlugin : public HostedPluginTest
{
protected:
    // A new instance, prepared as a host prepares it before playing.
    std::unique_ptr<juce::AudioPluginInstance> prepared()
    {
        auto instance = instantiate();
        if (instance != nullptr)
        {
            instance->enableAllBuses();
            instance->prepareToPlay(kRate, kPreparedBlock);
        }
        return instance;
    }

    // An instance with settings away from the defaults, so that a state
    // that loads shows in the parameters.
    std::unique_ptr<juce::AudioPluginInstance> customised()
    {
        auto instance = prepared();
        if (instance == nullptr)
            return nullptr;
        const float normalised[] = { 0.2f, 0.25f, 0.5f, 0.75f, 0.9f, 0.1f, 0.3f, 1.0f };
        const auto parameters = instance->getParameters();
        for (int i = 0; i < 8 && i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost(normalised[i]);
        runOneBlock(*instance);
        return instance;
    }
};

using WrapperFuzz = HostedPlugin;
using WrapperBlocks = HostedPlugin;

std::vector<float> valuesOf(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

void expectSameValues(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f) << "parameter " << i;
}

std::uint8_t* bytesOf(juce::MemoryBlock& block) { return static_cast<std::uint8_t*>(block.getData()); }
} // namespace

// Truncated states, one-byte changes of each of the last 64 bytes (where the
// VST3 client's trailer lies, several values each) and random bit flips
// anywhere: each is loaded or refused, never crashes the host, and leaves a
// working instance.
TEST_P(WrapperFuzz, DamagedStatesLoadOrAreRefused)
{
    int flippedStates = 200;
    if (const char* setting = std::getenv("ZM_FUZZ_STATES"))
        flippedStates = std::max(flippedStates, std::atoi(setting));

    auto source = customised();
    auto target = prepared();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    const auto sourceHostState = hostStateOf(*source);
    const auto valid = pluginState(GetParam(), sourceHostState);
    ASSERT_GT(valid.getSize(), 64u);
    if (GetParam() == Format::vst3)
    {
        ASSERT_TRUE(endsWithTrailerTag(valid)) << "the VST3 client's trailer moved";
    }

    // The host's state with the plug-in's part taken out and put back loads.
    load(*target, withPluginState(GetParam(), sourceHostState, valid));
    expectSameValues(valuesOf(*target), valuesOf(*source));
    load(*target, hostStateOf(*prepared()));

    juce::Random audioNoise(7);
    int count = 0;
    auto check = [&](const juce::MemoryBlock& damaged, const std::string& what) {
        load(*target, withPluginState(GetParam(), sourceHostState, damaged));
        ++count;
        const auto fault = faultAfterDamage(*target, audioNoise);
        ASSERT_EQ(fault, "") << what;
    };

    // Cut short: every length near the end, where the trailer lies, and
    // every 7th before.
    for (std::size_t length = 0; length < valid.getSize(); length += length + 96 < valid.getSize() ? 7 : 1)
    {
        ASSERT_NO_FATAL_FAILURE(
            check(juce::MemoryBlock(valid.getData(), length), "cut to " + std::to_string(length) + " bytes"));
    }

    // 0x04 is the largest length a size byte of the framework's compressed
    // integers may give, so where one stands it makes the largest counts.
    for (auto at = valid.getSize() - 64; at < valid.getSize(); ++at)
    {
        const int original = static_cast<const std::uint8_t*>(valid.getData())[at];
        for (const int value : { 0x00, 0x04, 0x80, 0xff, original ^ 0x01 })
        {
            if (value == original)
                continue;
            auto damaged = valid;
            bytesOf(damaged)[at] = static_cast<std::uint8_t>(value);
            ASSERT_NO_FATAL_FAILURE(check(damaged, "byte " + std::to_string(at) + " set to " + std::to_string(value)));
        }
    }

    std::mt19937 random(20261215u);
    for (int i = 0; i < flippedStates; ++i)
    {
        auto damaged = valid;
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n)
            bytesOf(damaged)[random() % damaged.getSize()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        ASSERT_NO_FATAL_FAILURE(check(damaged, "flipped state " + std::to_string(i)));
    }

    // The instance still takes a valid state whole.
    load(*target, sourceHostState);
    expectSameValues(valuesOf(*target), valuesOf(*source));
    EXPECT_GT(count, flippedStates + 64 * 4);
}

// Blocks of every size up to the prepared one, an empty block among them,
// render what one run of prepared-size blocks renders, sample for sample:
// the wrappers pass each block whole and in place.
TEST_P(WrapperBlocks, BlocksUpToThePreparedSizeRenderAsOneRun)
{
    auto steady = prepared();
    auto varied = prepared();
    ASSERT_NE(steady, nullptr);
    ASSERT_NE(varied, nullptr);

    const int sizes[] = { kPreparedBlock,
                          kPreparedBlock - 1,
                          1,
                          0,
                          2,
                          kPreparedBlock,
                          3,
                          kPreparedBlock - 2,
                          kPreparedBlock / 2,
                          kPreparedBlock / 2 + 1,
                          kPreparedBlock,
                          0,
                          kPreparedBlock - 1,
                          7 };
    int total = 0;
    for (const int size : sizes)
        total += size;
    juce::AudioBuffer<float> input(2, total);
    juce::Random random(11);
    fillWithNoise(input, random);

    auto render = [&](juce::AudioPluginInstance& instance, auto&& nextSize) {
        juce::AudioBuffer<float> output(2, total);
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start < total; ++index)
        {
            const int size = std::min(nextSize(index), total - start);
            juce::AudioBuffer<float> block(2, size);
            for (int c = 0; c < 2; ++c)
                block.copyFrom(c, 0, input, c, start, size);
            instance.processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                output.copyFrom(c, start, block, c, 0, size);
            start += size;
        }
        return output;
    };
    const auto expected = render(*steady, [](int) { return kPreparedBlock; });
    const auto actual = render(*varied, [&](int index) { return sizes[index]; });

    EXPECT_GT(peakOf(expected), 1e-3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(actual.getSample(c, i), expected.getSample(c, i)) << "channel " << c << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, WrapperFuzz, testing::Values(Format::vst3, Format::lv2), formatTestName);
INSTANTIATE_TEST_SUITE_P(Formats, WrapperBlocks, testing::Values(Format::vst3, Format::lv2), formatTestName);

namespace
{
class Vst3StateTrailer : public HostedPlugin
{
protected:
    void SetUp() override
    {
        HostedPlugin::SetUp();
        source = customised();
        defaults = prepared();
        target = prepared();
        ASSERT_NE(source, nullptr);
        ASSERT_NE(defaults, nullptr);
        ASSERT_NE(target, nullptr);
    }

    // The plug-in state with its trailer's size field replaced by `size`.
    static juce::MemoryBlock withSizeField(juce::MemoryBlock state, std::uint64_t size)
    {
        const auto bytes = juce::ByteOrder::swapIfBigEndian(size);
        state.copyFrom(&bytes, static_cast<int>(state.getSize() - kSizeFieldFromEnd), sizeof(bytes));
        return state;
    }

    std::unique_ptr<juce::AudioPluginInstance> source, defaults, target;
};

TEST_P(Vst3StateTrailer, ADamagedTrailerSizeIsIgnoredAndTheStateStillLoads)
{
    const auto sourceHostState = hostStateOf(*source);
    const auto valid = pluginState(Format::vst3, sourceHostState);
    const auto defaultHostState = hostStateOf(*defaults);
    ASSERT_TRUE(endsWithTrailerTag(valid));
    const auto fieldAt = valid.getSize() - kSizeFieldFromEnd;

    // A changed lowest byte still gives a size within the state, which the
    // client cannot tell from a true one: it cuts the plug-in's part short,
    // and the processor refuses it (the fuzz test covers that). Every higher
    // byte makes a size that cannot fit.
    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    for (std::size_t byte = 1; byte < sizeof(std::uint64_t); ++byte)
        for (const std::uint8_t value : { 0x80, 0xff })
        {
            auto damaged = valid;
            bytesOf(damaged)[fieldAt + byte] = value;
            cases.emplace_back("size byte " + std::to_string(byte) + " set to " + std::to_string(value), damaged);
        }
    // The largest size that fits is the whole state less the trailer's own
    // bytes (the leading zero, the size field and the tag); one more already
    // reaches outside.
    const auto largestFitting = valid.getSize() - kSizeFieldFromEnd - sizeof(std::int64_t);
    cases.emplace_back("size one beyond the state", withSizeField(valid, largestFitting + 1));
    cases.emplace_back("size of the whole state", withSizeField(valid, valid.getSize()));
    cases.emplace_back("size -1", withSizeField(valid, ~std::uint64_t { 0 }));

    for (const auto& [what, damaged] : cases)
    {
        SCOPED_TRACE(what);
        load(*target, defaultHostState);
        load(*target, withPluginState(Format::vst3, sourceHostState, damaged));
        expectSameValues(valuesOf(*target), valuesOf(*source));
    }
}

// The damaged session reported by a user: in the default state (489 bytes
// when found), byte 470, the fifth byte of the trailer's size field, turned
// from 0x00 into 0x80.
TEST_P(Vst3StateTrailer, TheReportedSessionWithOneBadByteOpens)
{
    const auto defaultHostState = hostStateOf(*defaults);
    auto damaged = pluginState(Format::vst3, defaultHostState);
    const auto at = damaged.getSize() - kSizeFieldFromEnd + 4;
    ASSERT_EQ(bytesOf(damaged)[at], 0x00);
    bytesOf(damaged)[at] = 0x80;

    load(*target, hostStateOf(*source));
    load(*target, withPluginState(Format::vst3, defaultHostState, damaged));
    expectSameValues(valuesOf(*target), valuesOf(*defaults));
    juce::Random random(3);
    EXPECT_EQ(faultAfterDamage(*target, random), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, Vst3StateTrailer, testing::Values(Format::vst3), formatTestName);

// One second of noise, then the host's reset, then a block of silence:
// returns that block's peak, which must be exactly zero.
float peakAfterReset(const std::function<void(juce::AudioBuffer<float>&)>& process, const std::function<void()>& reset)
{
    juce::AudioBuffer<float> buffer(2, kPreparedBlock);
    juce::Random random(5);
    for (int done = 0; done < static_cast<int>(kRate); done += kPreparedBlock)
    {
        fillWithNoise(buffer, random);
        process(buffer);
    }
    EXPECT_GT(peakOf(buffer), 0.01f) << "the noise was not heard";
    reset();
    buffer.clear();
    process(buffer);
    return peakOf(buffer);
}

// The LV2 bundle driven through the LV2 interface itself, as hosts drive it:
// the framework's LV2 hosting class cannot deactivate and activate one
// instance (its reset is the framework's empty default, and preparing again
// makes a new instance).
class Lv2Instance
{
public:
    Lv2Instance(double rate, int maxBlock) : maxBlockLength(maxBlock)
    {
        const auto binaries = juce::File(ZM_LV2_BUNDLE).findChildFiles(juce::File::findFiles, false, "*.so");
        if (binaries.isEmpty())
            return;
        library = dlopen(binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        auto* entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"))
                                         : nullptr;
        descriptor = entry != nullptr ? entry(0) : nullptr;
        if (descriptor == nullptr)
            return;

        options[0] = {
            LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), map(LV2_ATOM__Int),
            &maxBlockLength
        };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        const auto bundlePath = juce::File(ZM_LV2_BUNDLE).getFullPathName() + "/";
        handle = descriptor->instantiate(descriptor, rate, bundlePath.toRawUTF8(), features);
        if (handle == nullptr)
            return;

        inputs.setSize(2, maxBlock);
        outputs.setSize(2, maxBlock);
        events.assign(8768 / sizeof(std::uint64_t) + 8, 0);
        // The framework's client numbers the audio inputs, the audio outputs,
        // then its event input, event output, latency, free-wheeling and
        // enabled ports.
        for (std::uint32_t c = 0; c < 2; ++c)
        {
            descriptor->connect_port(handle, c, inputs.getWritePointer(static_cast<int>(c)));
            descriptor->connect_port(handle, 2 + c, outputs.getWritePointer(static_cast<int>(c)));
        }
        descriptor->connect_port(handle, 4, &eventsIn);
        descriptor->connect_port(handle, 5, events.data());
        descriptor->connect_port(handle, 6, &latency);
        descriptor->connect_port(handle, 7, &freeWheeling);
        descriptor->connect_port(handle, 8, &enabled);
    }

    ~Lv2Instance()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
        if (library != nullptr)
            dlclose(library);
    }

    bool isValid() const { return handle != nullptr; }
    void activate() { descriptor->activate(handle); }
    void deactivate() { descriptor->deactivate(handle); }

    void run(juce::AudioBuffer<float>& buffer)
    {
        const int length = buffer.getNumSamples();
        for (int c = 0; c < 2; ++c)
            inputs.copyFrom(c, 0, buffer, c, 0, length);
        eventsIn.atom = { sizeof(LV2_Atom_Sequence_Body), map(LV2_ATOM__Sequence) };
        eventsIn.body = { 0, 0 };
        auto* out = reinterpret_cast<LV2_Atom*>(events.data());
        *out = { static_cast<std::uint32_t>(events.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom)),
                 map(LV2_ATOM__Chunk) };
        descriptor->run(handle, static_cast<std::uint32_t>(length));
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, outputs, c, 0, length);
    }

private:
    LV2_URID map(const char* uri) { return mapUri(this, uri); }

    static LV2_URID mapUri(LV2_URID_Map_Handle self, const char* uri)
    {
        auto& ids = static_cast<Lv2Instance*>(self)->uridIds;
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }

    std::map<std::string, LV2_URID> uridIds;
    LV2_URID_Map uridMap { this, mapUri };
    std::int32_t maxBlockLength;
    LV2_Options_Option options[2] {};
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    juce::AudioBuffer<float> inputs, outputs;
    LV2_Atom_Sequence eventsIn {};
    std::vector<std::uint64_t> events;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};
} // namespace

using Vst3Reset = HostedPlugin;

TEST_P(Vst3Reset, ResetThroughTheHostSilencesThePast)
{
    auto instance = prepared();
    ASSERT_NE(instance, nullptr);
    juce::MidiBuffer midi;
    EXPECT_EQ(peakAfterReset([&](juce::AudioBuffer<float>& buffer) { instance->processBlock(buffer, midi); },
                             [&] { instance->reset(); }),
              0.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, Vst3Reset, testing::Values(Format::vst3), formatTestName);

TEST(Lv2Reset, DeactivateAndActivateSilenceThePast)
{
    Lv2Instance instance(kRate, kPreparedBlock);
    ASSERT_TRUE(instance.isValid()) << "the LV2 bundle did not instantiate";
    instance.activate();
    EXPECT_EQ(peakAfterReset([&](juce::AudioBuffer<float>& buffer) { instance.run(buffer); },
                             [&] {
                                 instance.deactivate();
                                 instance.activate();
                             }),
              0.0f);
    instance.deactivate();
}
