// Parameters, the state tree and the session state blob.

#include "ProcessorTestSupport.h"
#include "common/EngineTestAccess.h"
#include "plugin/ZMConstants.h"
#include "plugin/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zm_test;
using Road = ZMProcessorTestAccess;
using Inside = HV_EngineTestAccess;

namespace
{
// Checks the processor's eight parameters, its value tree and the blob that getStateInformation
// writes. The kParameters table holds the expected id, name, range and default for each parameter,
// in the processor's order, and drives most tests. blobOf and restore pass a blob from one
// processor into another, or back into the same one. The blob tests fix its layout: four magic
// bytes, a little-endian length at byte 4, XML text from byte 8 and a closing zero byte. A
// restore, even a rejected one, only sets a resync request, and the engine picks up the restored
// values at the next processed block.
struct ExpectedParameter
{
    // A reference to one of the kParam_..._ID constants, so the table must only be built from
    // strings that outlive it; a temporary here would dangle.
    const juce::String& id;
    const char* name;
    float minimum, maximum, defaultValue;
};

// Indexed by position in the tests below, so this order must match the order of
// processor->getParameters().
const ExpectedParameter kParameters[] = {
    { kParam_Gain_ID, "Output Gain", 0.5f, 1.5f, 1.0f },
    { kParam_Dry_ID, "Dry", 0.0f, 1.0f, 1.0f },
    { kParam_Xpos_ID, "Xpos", 0.8f, 9.3f, 5.0f },
    { kParam_Ypos_ID, "Ypos", 0.0f, 12.0f, 11.0f },
    { kParam_Damping_ID, "Damping", 0.3f, 2.0f, 1.0f },
    { kParam_Bass_ID, "Bass", 1.0f, 10.0f, 1.0f },
    { kParam_HeadAngle_ID, "HeadAngle", -180.0f, 180.0f, 0.0f },
    { kParam_PointToSource_ID, "Point To Source", 0.0f, 1.0f, 0.0f },
};

juce::MemoryBlock blobOf(ZMSpatialReverbAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

void restore(ZMSpatialReverbAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    // The blob's size is narrowed to int for setStateInformation.
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}
} // namespace

TEST(Parameters, AreTheEightInOrderWithTheirRangesAndDefaults)
{
    auto processor = makeProcessor();
    const auto& parameters = processor->getParameters();
    ASSERT_EQ(parameters.size(), 8);
    for (int index = 0; index < 8; ++index)
    {
        const auto& expected = kParameters[index];
        SCOPED_TRACE(expected.id);
        // The cast yields nullptr for a parameter without a normalisable range, and the ASSERT
        // then stops this iteration.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[index]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), expected.id);
        EXPECT_EQ(parameter->getName(100), expected.name);
        EXPECT_EQ(parameter->getVersionHint(), 0);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, expected.minimum);
        EXPECT_FLOAT_EQ(range.end, expected.maximum);
        // getDefaultValue is normalised, so it is mapped back to plain units, e.g. Xpos (5.0 -
        // 0.8) / 8.5 ≈ 0.494 becomes 5.0.
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ(parameterValue(*processor, expected.id), expected.defaultValue);
        // Parameter IDs must be non-empty, lower case and free of spaces.
        EXPECT_TRUE(expected.id.isNotEmpty() && expected.id == expected.id.toLowerCase()
                    && !expected.id.containsChar(' '));
        // Point To Source is left out of the grid, skew and two-decimal text checks.
        if (expected.id != kParam_PointToSource_ID)
        {
            EXPECT_FLOAT_EQ(range.interval, 0.01f);
            EXPECT_FLOAT_EQ(range.skew, 1.0f);
            // Default text has two decimals, e.g. Xpos shows "5.00".
            EXPECT_EQ(parameter->getText(parameter->getValue(), 100), juce::String(expected.defaultValue, 2));
        }
    }
}

TEST(Parameters, HostValuesSnapToTheGridAndCoverTheWholeRange)
{
    auto processor = makeProcessor();
    struct Case
    {
        const juce::String& id;
        float written, expected;
    };
    // Written values snap to the nearest 0.01 (1.234 to 1.23, 3.2049 to 3.2), and both ends of
    // each range stay reachable.
    const Case cases[] = {
        { kParam_Gain_ID, 1.234f, 1.23f },         { kParam_Xpos_ID, 3.2049f, 3.2f },
        { kParam_HeadAngle_ID, -180.0f, -180.0f }, { kParam_HeadAngle_ID, 180.0f, 180.0f },
        { kParam_PointToSource_ID, 1.0f, 1.0f },   { kParam_PointToSource_ID, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id + " " + juce::String(c.written));
        setParameter(*processor, c.id, c.written);
        EXPECT_NEAR(parameterValue(*processor, c.id), c.expected, 1e-5f);
    }
}

TEST(StateTree, FreshProcessorHoldsDefaultsAndBothProperties)
{
    auto processor = makeProcessor();
    const auto state = processor->apvts.copyState();
    EXPECT_EQ(state.getType().toString(), "APVTSZMSpatialReverbpluginin");
    // The editor scale must be stored as a double, not an int or a string.
    EXPECT_TRUE(state.getProperty(kProp_EditorScaleID).isDouble());
    EXPECT_EQ(static_cast<double>(state.getProperty(kProp_EditorScaleID)), 1.0);
    EXPECT_EQ(state.getProperty(kProp_CurrentPresetNameID).toString(), "Default");

    // One PARAM child per parameter, looked up by its "id" property rather than by position.
    ASSERT_EQ(state.getNumChildren(), 8);
    for (const auto& expected : kParameters)
    {
        const auto child = state.getChildWithProperty("id", expected.id);
        ASSERT_TRUE(child.isValid()) << expected.id;
        EXPECT_EQ(child.getType().toString(), "PARAM");
        EXPECT_FLOAT_EQ(static_cast<float>(child.getProperty("value")), expected.defaultValue);
    }
}

TEST(StateBlob, HasTheWrapperBytesAndTheWholeTreeOnOneLine)
{
    auto processor = makeProcessor();
    const auto blob = blobOf(*processor);
    const auto* bytes = static_cast<const char*>(blob.getData());
    // Eight header bytes plus the closing zero byte make 9, so any text makes the blob longer.
    ASSERT_GT(blob.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The length field counts only the text: a 200-byte blob stores 191.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8(bytes + 8, static_cast<int>(blob.getSize() - 9));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVTSZMSpatialReverbpluginin"));
    // The XML is written on one line, with no carriage returns or newlines.
    EXPECT_FALSE(text.containsAnyOf("\r\n"));
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasAttribute("editorscale"));
    EXPECT_TRUE(xml->hasAttribute("currentpresetname"));
    EXPECT_EQ(xml->getNumChildElements(), 8);

    // Written from position 0: a second call replaces, never appends.
    juce::MemoryBlock reused("leftover bytes", 14);
    processor->getStateInformation(reused);
    EXPECT_EQ(reused, blob);
}

TEST(StateBlob, RoundTripsEveryParameterAndBothProperties)
{
    auto source = makeProcessor();
    // In kParameters order and on the 0.01 grid, so they come back within 1e-5.
    const float values[] = { 0.7f, 0.25f, 3.2f, 4.5f, 1.6f, 4.0f, -90.0f, 1.0f };
    for (int i = 0; i < 8; ++i)
        setParameter(*source, kParameters[i].id, values[i]);
    source->apvts.state.setProperty(kProp_EditorScaleID, 1.25, nullptr);
    source->apvts.state.setProperty(kProp_CurrentPresetNameID, "Balcony", nullptr);

    auto target = makeProcessor();
    restore(*target, blobOf(*source));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(parameterValue(*target, kParameters[i].id), values[i], 1e-5f) << kParameters[i].id;
    EXPECT_EQ(static_cast<double>(target->apvts.state.getProperty(kProp_EditorScaleID)), 1.25);
    EXPECT_EQ(target->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(), "Balcony");
    // A successful restore leaves a resync request for the next block to take.
    EXPECT_TRUE(Road::resyncRequested(*target).load());
}

TEST(StateBlob, AcceptsTheRootNameInAnyLetterCaseAndCutsAnOverlongLength)
{
    // The root name in lower case is still accepted.
    const juce::String tree = "<apvtszmspatialreverbpluginin editorscale=\"1.5\">"
                              "<PARAM id=\"bass\" value=\"6.0\"/></apvtszmspatialreverbpluginin>";
    auto lower = makeProcessor();
    restore(*lower, blobWithText(tree));
    EXPECT_FLOAT_EQ(parameterValue(*lower, kParam_Bass_ID), 6.0f);

    auto overlong = makeProcessor();
    auto blob = blobWithText(tree);
    // Overwrites the length field (bytes 4 to 7) with a length far past the blob's end; the
    // restore must still read the whole tree.
    static_cast<juce::uint32*>(blob.getData())[1] = 100000;
    restore(*overlong, blob);
    EXPECT_FLOAT_EQ(parameterValue(*overlong, kParam_Bass_ID), 6.0f);
}

TEST(StateBlob, IgnoresMalformedBlobsButStillRequestsAResync)
{
    const juce::String tree = "<APVTSZMSpatialReverbpluginin><PARAM id=\"bass\" value=\"6.0\"/>"
                              "</APVTSZMSpatialReverbpluginin>";
    const auto valid = blobWithText(tree);
    auto swappedMagic = valid;
    std::memcpy(swappedMagic.getData(), "!2CV", 4);
    auto zeroLength = valid;
    static_cast<juce::uint32*>(zeroLength.getData())[1] = 0;
    auto negativeLength = valid;
    // As a signed 32-bit value this length is -256.
    static_cast<juce::uint32*>(negativeLength.getData())[1] = 0xffffff00u;
    // Only the header, with no text after it.
    const juce::MemoryBlock eightBytes(valid.getData(), 8);
    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        { "8 bytes", eightBytes },
        { "magic in the other order", swappedMagic },
        { "length 0", zeroLength },
        { "negative length", negativeLength },
        { "text that is not XML", blobWithText("not < xml at all") },
        { "another root", blobWithText("<OtherPlugin><PARAM id=\"bass\" value=\"6.0\"/></OtherPlugin>") },
        { "empty", juce::MemoryBlock() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor();
        // The tree is copied before the restore so that an unchanged tree can be shown with
        // isEquivalentTo.
        const auto before = processor->apvts.copyState();
        restore(*processor, c.blob);
        EXPECT_TRUE(processor->apvts.copyState().isEquivalentTo(before));
        // Bass keeps its default of 1.0, so the tree's bass value of 6.0 was not applied.
        EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Bass_ID), 1.0f);
        // A rejected blob still requests a resync.
        EXPECT_TRUE(Road::resyncRequested(*processor).load());
    }
}

// A restore never touches the engine on the restoring thread; the next block
// re-applies damping and bass and takes the request.
TEST(StateBlob, RestoredSettingsReachTheEngineAtTheNextBlock)
{
    auto source = makeProcessor();
    setParameter(*source, kParam_Bass_ID, 5.0f);
    setParameter(*source, kParam_Damping_ID, 1.5f);
    setParameter(*source, kParam_Xpos_ID, 2.0f);

    auto processor = makePrepared();
    // One entry of the damping-derived coefficient table, used to detect a recomputation.
    const float coefficientBefore = Inside::c0(processor->reverb)[1000];
    restore(*processor, blobOf(*source));
    // Right after the restore the engine still holds the defaults: bass gain 1.0 and damping 1.0.
    EXPECT_EQ(Inside::bassGain(processor->reverb), 1.0f);
    EXPECT_EQ(Road::lastDamping(*processor), 1.0f);
    EXPECT_EQ(Inside::c0(processor->reverb)[1000], coefficientBefore) << "damping recomputed on the restoring thread";

    std::vector<float> silence(32, 0.0f);
    // One 32-sample silent block is enough to take the request and apply bass, damping and Xpos.
    process(*processor, silence);
    // The block clears the request once it has taken it.
    EXPECT_FALSE(Road::resyncRequested(*processor).load());
    EXPECT_FLOAT_EQ(Inside::bassGain(processor->reverb), 5.0f);
    EXPECT_FLOAT_EQ(Road::lastDamping(*processor), 1.5f);
    EXPECT_NE(Inside::c0(processor->reverb)[1000], coefficientBefore);
    EXPECT_FLOAT_EQ(Inside::targetX(processor->reverb), 2.0f);

    // Even an unchanged state re-applies both at the next block.
    Inside::bassGain(processor->reverb) = 9.0f;
    // Restoring the processor's own blob sets the request again, so the next block overwrites the
    // poked bass gain of 9.0 with the parameter's 5.0.
    restore(*processor, blobOf(*processor));
    process(*processor, silence);
    EXPECT_FLOAT_EQ(Inside::bassGain(processor->reverb), 5.0f);
}
