// What a saved session holds: whatever the preset folder's names and a
// restored state held, the next save is one the processor accepts again,
// with the eight parameters, the window's scale and a preset name it can
// carry, and nothing else.

#include "FrameworkAssertions.h"
#include "ProcessorTestSupport.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ParameterTable.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace zm_test;

namespace
{
bool restore(ZMSpatialReverbAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    return processor.restoreState(blob.getData(), static_cast<int>(blob.getSize()));
}

juce::String textOf(const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8, static_cast<int>(blob.getSize()) - 9);
}

// A preset of values that all differ from the defaults, as the bar reads it.
juce::ValueTree presetTree()
{
    const juce::String text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<APVTSZMSpatialReverbpluginin>\r\n"
        "  <PARAM id=\"gain\" value=\"0.7\"/>\r\n  <PARAM id=\"dry\" value=\"0.25\"/>\r\n"
        "  <PARAM id=\"xpos\" value=\"3.2\"/>\r\n  <PARAM id=\"ypos\" value=\"4.5\"/>\r\n"
        "  <PARAM id=\"damping\" value=\"1.6\"/>\r\n  <PARAM id=\"bass\" value=\"4.0\"/>\r\n"
        "  <PARAM id=\"headangle\" value=\"-90.0\"/>\r\n  <PARAM id=\"pointtosource\" value=\"1.0\"/>\r\n"
        "</APVTSZMSpatialReverbpluginin>\r\n";
    const auto tree = zm_params::readStoredText(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return tree ? *tree : juce::ValueTree();
}

struct NamedPreset
{
    juce::String name;   // as the folder or the command line gives it
    juce::String stored; // what a restored session calls it
};

juce::String hall(const juce::String& middle) { return "Hall" + middle + "X"; }
juce::String hall(juce::juce_wchar character) { return hall(juce::String::charToString(character)); }

// Every character class a file name may hold: those XML carries keep their
// place in the stored name, the others are left out of it.
std::vector<NamedPreset> namedPresets()
{
    std::vector<NamedPreset> presets;
    for (juce::juce_wchar c = 0x01; c < 0x20; ++c)
        presets.push_back({ hall(c), c == '\t' || c == '\n' || c == '\r' ? hall(c) : hall("") });
    for (juce::juce_wchar c = 0x7f; c < 0xa0; ++c) // DEL and the C1 controls: XML carries them
        presets.push_back({ hall(c), hall(c) });
    for (const juce::juce_wchar c : { 0xfffe, 0xffff })
        presets.push_back({ hall(c), hall("") });
    for (const auto* utf8 : { "\xf0\x9f\x8e\xbb",                 // an astral character (a violin)
                              "e\xcc\x81",                        // e and a combining acute accent
                              "\xd7\x90\xd7\x95\xd7\x9c\xd7\x9d", // right-to-left text
                              "\"", "&", "<", ">", "'", "&amp;&#1;" })
        presets.push_back({ hall(juce::CharPointer_UTF8(utf8)), hall(juce::CharPointer_UTF8(utf8)) });
    presets.push_back({ juce::String::charToString(0x1b), "" });

    // A file name that is not UTF-8, read as the framework reads it: the
    // bytes decode to a control character, a lone surrogate, a code point
    // beyond Unicode.
    const FrameworkAssertionsExpected notUtf8; // asserted on in debug builds
    for (const auto* bytes : { "\xc3", "\xc0\x81", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
        presets.push_back({ hall(juce::String::fromUTF8(bytes, static_cast<int>(std::strlen(bytes)))), hall("") });
    return presets;
}

juce::String codePoints(const juce::String& text)
{
    juce::String points;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        points << juce::String::toHexString(static_cast<int>(p.getAndAdvance())) << " ";
    return points;
}

// The one element of a saved text, read back by the framework's parser.
std::unique_ptr<juce::XmlElement> savedElement(ZMSpatialReverbAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return juce::parseXML(textOf(blob));
}

// Exactly the eight parameters, each once, with an ID and a value, and the
// root's properties `properties`.
void expectOnlyWhatTheReaderAdmits(ZMSpatialReverbAudioProcessor& processor, const juce::StringArray& properties)
{
    const auto xml = savedElement(processor);
    ASSERT_NE(xml, nullptr);
    juce::StringArray attributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add(xml->getAttributeName(i));
    EXPECT_EQ(attributes.joinIntoString(" "), properties.joinIntoString(" "));

    juce::StringArray ids;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getNumAttributes(), 2) << child->toString();
        EXPECT_TRUE(child->hasAttribute("value")) << child->toString();
        ids.add(child->getStringAttribute("id"));
    }
    juce::StringArray expectedIds;
    for (const auto& row : zm_params::all())
        expectedIds.add(row.id);
    EXPECT_EQ(ids.joinIntoString(" "), expectedIds.joinIntoString(" "));
}
} // namespace

// A preset chosen in the bar or on zm_host's command line under any file name
// gives a session that loads again with its values; its name comes back as
// chosen wherever XML can carry it.
TEST(StateContents, PresetNamesOfEveryKindGiveASessionThatLoadsAgain)
{
    const auto tree = presetTree();
    ASSERT_TRUE(tree.isValid());
    for (const auto& preset : namedPresets())
    {
        SCOPED_TRACE(codePoints(preset.name));
        auto chosen = makeProcessor();
        kw_applyPresetTree(chosen->apvts, tree, preset.name);
        juce::MemoryBlock session;
        chosen->getStateInformation(session);

        auto reopened = makeProcessor();
        ASSERT_TRUE(restore(*reopened, session)) << textOf(session);
        for (const auto& row : zm_params::all())
            EXPECT_EQ(parameterValue(*reopened, row.id), parameterValue(*chosen, row.id)) << row.id;
        EXPECT_FLOAT_EQ(parameterValue(*reopened, kParam_Bass_ID), 4.0f);
        EXPECT_EQ(reopened->apvts.state[kProp_CurrentPresetNameID].toString(), preset.stored);
    }
}

// A name longer than any file's, written as character references six times
// its length, is cut so that the state stays within what the reader takes.
TEST(StateContents, AnOverlongPresetNameIsCutToOneTheStateCarries)
{
    const auto quotes = juce::String::repeatedString("\"", 200000);
    auto processor = makeProcessor();
    ASSERT_TRUE(
        restore(*processor, blobWithText("<APVTSZMSpatialReverbpluginin currentpresetname='" + quotes
                                         + "'><PARAM id=\"bass\" value=\"6.0\"/></APVTSZMSpatialReverbpluginin>")));
    juce::MemoryBlock session;
    processor->getStateInformation(session);
    EXPECT_LE(session.getSize(), zm_params::kMaxStoredTextBytes);

    auto reopened = makeProcessor();
    ASSERT_TRUE(restore(*reopened, session));
    EXPECT_FLOAT_EQ(parameterValue(*reopened, kParam_Bass_ID), 6.0f);
    EXPECT_EQ(reopened->apvts.state[kProp_CurrentPresetNameID].toString(),
              quotes.substring(0, zm_params::kMaxStoredNameLength));
}

// A state may hold more than the reader admits: elements and attributes of a
// newer version, a parameter written twice or missing, or what damage made of
// it. It loads with the values of its parameters' PARAM elements (the last of
// each ID; the default for a parameter without one), and the next save holds
// only the eight parameters and the two properties.
TEST(StateContents, ARestoredStateHoldsOnlyWhatTheReaderAdmitted)
{
    struct Case
    {
        const char* what;
        juce::String children;
        std::map<juce::String, float> values; // the others take their defaults
        juce::String rootAttributes = {};
    };
    const Case cases[] = {
        { "an unknown parameter ID",
          "<PARAM id=\"damping\" value=\"1.5\"/><PARAM id=\"dampinf\" value=\"1.9\"/>",
          { { kParam_Damping_ID, 1.5f } } },
        { "a lower-case parameter element",
          "<PARAM id=\"damping\" value=\"1.5\"/><param id=\"damping\" value=\"1.9\"/>",
          { { kParam_Damping_ID, 1.5f } } },
        { "another element with a parameter's ID and no number", "<FOO id=\"bass\" value=\"inf\"/>", {} },
        { "another element with a parameter's ID after it",
          "<PARAM id=\"bass\" value=\"6.0\"/><FOO id=\"bass\" value=\"9.0\"/>",
          { { kParam_Bass_ID, 6.0f } } },
        { "more attributes, and a parameter element without an ID",
          "<PARAM id=\"gain\" value=\"1.2\" colour=\"red\"/><PARAM value=\"0.9\"/>",
          { { kParam_Gain_ID, 1.2f } } },
        { "a parameter without a value", "<PARAM id=\"bass\" value=\"6.0\"/><PARAM id=\"bass\"/>", {} },
        { "a parameter twice: the last counts",
          "<PARAM id=\"gain\" value=\"0.7\"/><PARAM id=\"gain\" value=\"1.3\"/>",
          { { kParam_Gain_ID, 1.3f } } },
        { "a newer session",
          "<MIDI cc=\"7\"/><PARAM id=\"gain\" value=\"1.1\"/><PARAM id=\"width\" value=\"0.5\"/>",
          { { kParam_Gain_ID, 1.1f } },
          " tempo=\"120\"" },
        { "an older session, parameters missing", "<PARAM id=\"xpos\" value=\"2.0\"/>", { { kParam_Xpos_ID, 2.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor();
        setParameter(*processor, kParam_Ypos_ID, 3.0f);
        ASSERT_TRUE(restore(*processor, blobWithText("<APVTSZMSpatialReverbpluginin" + c.rootAttributes
                                                     + " editorscale=\"1.25\" currentpresetname=\"Balcony\">"
                                                     + c.children + "</APVTSZMSpatialReverbpluginin>")));
        for (const auto& row : zm_params::all())
        {
            const auto expected = c.values.find(row.id);
            EXPECT_FLOAT_EQ(parameterValue(*processor, row.id),
                            expected != c.values.end() ? expected->second : row.defaultValue)
                << row.id;
        }
        EXPECT_EQ(static_cast<double>(processor->apvts.state[kProp_EditorScaleID]), 1.25);
        EXPECT_EQ(processor->apvts.state[kProp_CurrentPresetNameID].toString(), "Balcony");
        expectOnlyWhatTheReaderAdmits(*processor, { "editorscale", "currentpresetname" });
    }

    // A state without the two properties loads without them, as before.
    auto processor = makeProcessor();
    ASSERT_TRUE(restore(*processor, blobWithText("<APVTSZMSpatialReverbpluginin tempo=\"120\"/>")));
    expectOnlyWhatTheReaderAdmits(*processor, {});
}
