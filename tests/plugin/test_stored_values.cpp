// The one description of the parameters and the one reader of stored values:
// the layout hosts see is the table's, a session state and a preset file
// holding the same text give the same values, what a save writes after any
// accepted state reads back as it was, and a host's NaN never shows.

#include "FrameworkAssertions.h"
#include "ProcessorTestSupport.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ParameterTable.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zm_test;

namespace
{
juce::String textOf(const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8, static_cast<int>(blob.getSize()) - 9);
}

juce::MemoryBlock saved(ZMSpatialReverbAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

juce::String stateWith(const juce::String& children, const juce::String& rootAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<APVTSZMSpatialReverbpluginin" + rootAttributes + ">\r\n"
           + children + "</APVTSZMSpatialReverbpluginin>\r\n";
}

// A preset file read and applied as the preset bar does it; false when the
// reader refuses the text.
bool loadAsPreset(ZMSpatialReverbAudioProcessor& processor, const juce::String& text)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("zm_stored", kPresetExtension, false);
    file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto tree = kw_readPresetFile(file);
    file.deleteFile();
    if (!tree)
        return false;
    kw_applyPresetTree(processor.apvts, *tree, "Stored");
    return true;
}

// How often a name occurs as an attribute in any one element of the text.
bool repeatsAnAttribute(const juce::String& text, const juce::String& name)
{
    for (const auto& element : juce::StringArray::fromTokens(text, "<", ""))
        if (element.upToFirstOccurrenceOf(">", false, false).contains(" " + name + "=")
            && element.fromFirstOccurrenceOf(" " + name + "=", false, false).contains(" " + name + "="))
            return true;
    return false;
}
} // namespace

// Every parameter hosts see is made from its row: ID, name, range, step,
// default and text.
TEST(ParameterTable, DescribesTheParametersHostsSee)
{
    auto processor = makeProcessor();
    const auto& parameters = processor->getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(zm_params::count));
    for (const auto& row : zm_params::all())
    {
        SCOPED_TRACE(row.id.toStdString());
        const auto index = static_cast<int>(&row - zm_params::all().data());
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[index]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), row.id);
        EXPECT_EQ(parameter->getName(100), row.name);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ(range.start, row.minimum);
        EXPECT_EQ(range.end, row.maximum);
        EXPECT_EQ(range.interval, row.step);
        EXPECT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue);
        EXPECT_EQ(parameter->getCurrentValueAsText(), row.text(row.defaultValue, 0));
        EXPECT_EQ(zm_params::find(row.id), &row);
    }
    EXPECT_EQ(zm_params::find("volume"), nullptr);

    // The framework's two-decimal text, and the toggle's words.
    EXPECT_EQ(zm_params::of(zm_params::headAngle).text(-90.0f, 0), "-90.00");
    EXPECT_EQ(zm_params::of(zm_params::gain).text(1.25f, 3), "1.2");
    EXPECT_EQ(zm_params::of(zm_params::pointToSource).text(1.0f, 0), "On");
    EXPECT_EQ(zm_params::of(zm_params::pointToSource).text(0.0f, 0), "Off");
}

// One strict number parser for a session and a preset: the same stored text
// gives the same value in both, the default for anything that is not a
// finite number, the range's end for a number beyond it.
TEST(StoredValues, SessionAndPresetReadEveryValueAlike)
{
    struct Case
    {
        const char* value;
        float gain; // "gain": 0.5 to 1.5, default 1.0
    };
    const Case cases[] = {
        { "abc", 1.0f },    { "", 1.0f },        { "nan", 1.0f },    { "-inf", 1.0f },
        { "1.2abc", 1.0f }, { "0x1p0", 1.0f },   { "1e400", 1.0f },  { "1e39", 1.5f },
        { "-5", 0.5f },     { " 1.25 ", 1.25f }, { "+0.75", 0.75f }, { "1.4", 1.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const auto text = stateWith(juce::String("  <PARAM id=\"gain\" value=\"") + c.value + "\"/>\r\n");

        auto session = makeProcessor();
        setParameter(*session, kParam_Gain_ID, 0.8f);
        ASSERT_TRUE(
            session->restoreState(blobWithText(text).getData(), static_cast<int>(blobWithText(text).getSize())));
        auto preset = makeProcessor();
        setParameter(*preset, kParam_Gain_ID, 0.8f);
        ASSERT_TRUE(loadAsPreset(*preset, text));

        EXPECT_FLOAT_EQ(parameterValue(*session, kParam_Gain_ID), c.gain);
        EXPECT_FLOAT_EQ(parameterValue(*preset, kParam_Gain_ID), c.gain);
    }
}

// A repeated attribute is not XML: the state is refused as a whole (the
// settings stay) and nothing of it reaches a later save.
TEST(StoredValues, RepeatedAttributesNeverReachASavedState)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        { "a parameter's value", stateWith("  <PARAM id=\"gain\" value=\"1.4\" value=\"nan\"/>\r\n") },
        { "the window's scale", stateWith({}, " editorscale=\"1.2\" editorscale=\"nan\"") },
        { "the preset name", stateWith({}, " currentpresetname=\"Hall\" currentpresetname=\"Other\"") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor();
        setParameter(*processor, kParam_Gain_ID, 1.25f);
        const auto blob = blobWithText(c.text);
        EXPECT_FALSE(processor->restoreState(blob.getData(), static_cast<int>(blob.getSize())));
        EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Gain_ID), 1.25f);

        const auto text = textOf(saved(*processor));
        EXPECT_FALSE(text.containsIgnoreCase("nan")) << text;
        for (const auto* name : { "value", "editorscale", "currentpresetname" })
            EXPECT_FALSE(repeatsAnAttribute(text, name)) << name << " in " << text;

        auto again = makeProcessor();
        const auto resaved = saved(*processor);
        ASSERT_TRUE(again->restoreState(resaved.getData(), static_cast<int>(resaved.getSize())));
        EXPECT_FLOAT_EQ(parameterValue(*again, kParam_Gain_ID), 1.25f);
        EXPECT_FALSE(loadAsPreset(*again, c.text)) << "the preset reader refuses it too";
    }
}

// A state tree that holds a name twice (the framework's own reader keeps
// both copies of a repeated attribute) and a parameter twice is rebuilt with
// each once: the framework's choice of PARAM, its value admitted; a
// parameter it lacks takes its default, and what is no parameter is left out.
TEST(StoredValues, RebuiltStateHoldsEachValueOnce)
{
    const auto xml = juce::parseXML("<APVTSZMSpatialReverbpluginin editorscale=\"1.2\" editorscale=\"nan\">"
                                    "<PARAM id=\"gain\" value=\"0.7\"/><PARAM id=\"gain\" value=\"1.4\" value=\"nan\"/>"
                                    "<PARAM id=\"dry\" value=\"abc\"/><PARAM id=\"bass\"/><OTHER a=\"1\"/>"
                                    "</APVTSZMSpatialReverbpluginin>");
    ASSERT_NE(xml, nullptr);
    const auto read = juce::ValueTree::fromXml(*xml);
    ASSERT_EQ(read.getNumProperties(), 2) << "the framework keeps both copies";

    const auto rebuilt = zm_params::rebuildState(read);
    EXPECT_EQ(rebuilt.getType(), statevts);
    EXPECT_EQ(rebuilt.getNumProperties(), 1);
    EXPECT_EQ(static_cast<double>(rebuilt[kProp_EditorScaleID]), 1.2);
    ASSERT_EQ(rebuilt.getNumChildren(), static_cast<int>(zm_params::count));
    const auto gain = rebuilt.getChildWithProperty("id", kParam_Gain_ID);
    EXPECT_EQ(gain.getNumProperties(), 2);
    EXPECT_EQ(static_cast<double>(gain["value"]), 1.4);
    EXPECT_EQ(static_cast<double>(rebuilt.getChildWithProperty("id", kParam_Dry_ID)["value"]), 1.0);
    EXPECT_EQ(static_cast<double>(rebuilt.getChildWithProperty("id", kParam_Bass_ID)["value"]), 1.0);
    EXPECT_EQ(static_cast<double>(rebuilt.getChildWithProperty("id", kParam_Ypos_ID)["value"]), 11.0);
    EXPECT_FALSE(rebuilt.getChildWithName("OTHER").isValid());
}

// A host that writes NaN into a parameter's normalised value (the framework
// stores it as it comes) sees the parameter's default, as value and as text,
// and so does the audio thread and a saved session.
TEST(StoredValues, HostNaNReadsAsTheDefault)
{
    auto processor = makePrepared(48000.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        const auto& row = *zm_params::find(ranged->getParameterID());
        SCOPED_TRACE(row.id.toStdString());
        // Away from the default first, so that the default is news.
        setParameter(*processor, row.id, row.maximum);

        {
            // What the framework's plug-in clients do with a host's value
            // (its range checks assert on the NaN in debug builds).
            const FrameworkAssertionsExpected hostMisbehaves;
            parameter->setValue(nan);
            parameter->sendValueChangedMessageToListeners(nan);
            EXPECT_FALSE(parameter->getText(nan, 0).containsIgnoreCase("nan"));
        }
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue());
        EXPECT_EQ(parameter->getCurrentValueAsText(), row.text(row.defaultValue, 0));
        EXPECT_EQ(parameterValue(*processor, row.id), row.defaultValue);
    }
    EXPECT_FALSE(textOf(saved(*processor)).containsIgnoreCase("nan"));
    const auto out = process(*processor, noise(1024, 0.5f, 9u));
    for (const auto& channel : out)
        for (const float s : channel)
            ASSERT_TRUE(std::isfinite(s));
}
