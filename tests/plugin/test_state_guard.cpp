// Session states from outside: shapes that would crash or hang the XML
// reader are refused before it runs and keep the user's settings; values that
// are not finite or out of range are admitted into range on restore, from
// automation and into saved states; and a fuzz run of generated states.

#include "FrameworkAssertions.h"
#include "ProcessorTestSupport.h"
#include "common/EngineTestAccess.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ParameterTable.h"
#include "plugin/ZMConstants.h"
#include "plugin/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>

using namespace zm_test;
using Road = ZMProcessorTestAccess;
using Inside = HV_EngineTestAccess;

namespace
{
juce::MemoryBlock blobOf(ZMSpatialReverbAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

// The XML text of a blob (after the magic and the length field).
juce::String textOf(const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8, static_cast<int>(blob.getSize()) - 9);
}

bool restore(ZMSpatialReverbAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    return processor.restoreState(blob.getData(), static_cast<int>(blob.getSize()));
}

// Built as a standard string: the framework's string grows by copying, which
// would make a 100,000-level text take minutes.
juce::String nested(int depth, const juce::String& innermost = {})
{
    std::string open, close;
    open.reserve(3 * static_cast<std::size_t>(depth));
    close.reserve(4 * static_cast<std::size_t>(depth));
    for (int level = 0; level < depth; ++level)
    {
        open += "<e>";
        close += "</e>";
    }
    return juce::String(open) + innermost + juce::String(close);
}

juce::String stateWith(const juce::String& children, const juce::String& rootAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <APVTSZMSpatialReverbpluginin" + rootAttributes + ">" + children
           + "</APVTSZMSpatialReverbpluginin>";
}

juce::String param(const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// A processor whose settings all differ from the defaults.
std::unique_ptr<ZMSpatialReverbAudioProcessor> customised()
{
    auto processor = makeProcessor();
    setParameter(*processor, kParam_Damping_ID, 1.7f);
    setParameter(*processor, kParam_Bass_ID, 3.0f);
    setParameter(*processor, kParam_Xpos_ID, 2.5f);
    setParameter(*processor, kParam_HeadAngle_ID, 45.0f);
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Mine", nullptr);
    return processor;
}

// Every parameter's value, as the parameter itself and as the raw value that
// the audio thread reads, is finite and within its range.
void expectParametersSane(ZMSpatialReverbAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        ASSERT_NE(ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        const float raw = processor.apvts.getRawParameterValue(ranged->getParameterID())->load();
        ASSERT_TRUE(std::isfinite(raw)) << ranged->getParameterID();
        ASSERT_GE(raw, range.start) << ranged->getParameterID();
        ASSERT_LE(raw, range.end) << ranged->getParameterID();
        ASSERT_TRUE(std::isfinite(ranged->getValue())) << ranged->getParameterID();
    }
}

void expectFiniteAudio(ZMSpatialReverbAudioProcessor& processor, int length = 256)
{
    const auto out = process(processor, noise(length, 0.5f, 3u), {}, length);
    for (const auto& channel : out)
        for (const float s : channel)
            ASSERT_TRUE(std::isfinite(s));
}
} // namespace

// The attacks that crashed hosts, and their relatives. Each is refused before
// the XML reader sees it, and the user's settings stay as they were.
TEST(StateGuard, RefusesEntityAndNestingAttacksKeepingTheSettings)
{
    const juce::String dtdRoot = "<APVTSZMSpatialReverbpluginin>" + param("bass", "6.0")
                                 + "</APVTSZMSpatialReverbpluginin>";
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        { "self-referencing entity", "<!DOCTYPE r [<!ENTITY a \"&a;\">]><r>&a;</r>" },
        { "self-referencing entity in a value",
          "<!DOCTYPE r [<!ENTITY a \"&a;\">]>" + stateWith(param("bass", "&a;")) },
        { "entity expansion bomb",
          "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
              + stateWith(param("bass", "&c;")) },
        { "external entity", "<!DOCTYPE r SYSTEM \"/etc/passwd\">" + dtdRoot },
        { "doctype after a comment", "<!-- hi --><!DOCTYPE r []>" + dtdRoot },
        { "lower-case doctype", "<!doctype r []>" + dtdRoot },
        { "undeclared entity", stateWith(param("bass", "&a;")) },
        { "5,000 levels", stateWith(nested(5000)) },
        { "100,000 levels", stateWith(nested(100000)) },
        { "100,000 unclosed levels", stateWith(juce::String::repeatedString("<e>", 100000)) },
        { "one level too deep", stateWith(nested(zm_params::kMaxStoredNesting)) },
        { "deep behind a self-closed sibling", stateWith("<x/>" + nested(5000)) },
        { "text content", stateWith("six" + param("bass", "6.0")) },
        { "CDATA", stateWith("<![CDATA[x]]>" + param("bass", "6.0")) },
        { "unquoted value", stateWith("<PARAM id=\"bass\" value=6.0/>") },
        { "unterminated value", stateWith("<PARAM id=\"bass\" value=\"6.0/>") },
        { "NUL reference", stateWith(param("bass", "&#0;")) },
        { "reference beyond Unicode", stateWith(param("bass", "&#x110000;")) },
        { "unterminated comment", "<!-- " + dtdRoot },
        { "declaration after a comment", "<!-- saved -->" + stateWith(param("bass", "6.0")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = customised();
        const auto before = processor->apvts.copyState();
        EXPECT_FALSE(restore(*processor, blobWithText(c.text)));
        EXPECT_TRUE(processor->apvts.copyState().isEquivalentTo(before));
        EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Bass_ID), 3.0f);
        EXPECT_TRUE(Road::resyncRequested(*processor).load());
    }
}

// What the framework writes, and the harmless liberties a hand-edited state
// may take, still restore.
TEST(StateGuard, AcceptsWhatTheFrameworkWritesAndPlainVariants)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        { "single quotes and spaces", stateWith(" <PARAM  id = 'bass'\n\tvalue='6.0' /> ") },
        { "comments and instructions",
          "<?xml version=\"1.0\"?><!-- saved --><?pi x?><APVTSZMSpatialReverbpluginin><!-- b -->" + param("bass", "6.0")
              + "<?pi y?></APVTSZMSpatialReverbpluginin>" },
        { "predefined and numeric references", stateWith(param("b&#97;ss", "&#x36;.0")) },
        { "no declaration",
          "<APVTSZMSpatialReverbpluginin>" + param("bass", "6.0") + "</APVTSZMSpatialReverbpluginin>" },
        { "deepest allowed", stateWith(param("bass", "6.0") + nested(zm_params::kMaxStoredNesting - 1)) },
        { "trailing bytes after the root", stateWith(param("bass", "6.0")) + " <garbage" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = makeProcessor();
        EXPECT_TRUE(restore(*processor, blobWithText(c.text)));
        EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Bass_ID), 6.0f);
    }

    // A preset name with every character that needs escaping survives.
    auto source = makeProcessor();
    const juce::String name = juce::CharPointer_UTF8("Caf\xc3\xa9 \"<Hall>\" & 'friends'\n\ttab");
    source->apvts.state.setProperty(kProp_CurrentPresetNameID, name, nullptr);
    auto target = makeProcessor();
    EXPECT_TRUE(restore(*target, blobOf(*source)));
    EXPECT_EQ(target->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(), name);
}

// NaN written any way, infinities, numbers beyond the range and text that is
// no number: a restored value is finite and within its range.
TEST(StateGuard, RestoredValuesAreFiniteAndWithinTheirRange)
{
    struct Case
    {
        const char* value;
        float damping; // what "damping" (0.3 to 2.0, default 1.0) becomes
    };
    const Case cases[] = {
        { "nan", 1.0f },       { "NaN", 1.0f },    { "&#110;an", 1.0f }, { "-nan", 1.0f },  { "inf", 1.0f },
        { "-Infinity", 1.0f }, { "1e39", 2.0f },   { "1e400", 1.0f },    { "-1e39", 0.3f }, { "abc", 1.0f },
        { "", 1.0f },          { "1.5abc", 1.0f }, { "0x1p0", 1.0f },    { "99", 2.0f },    { "-5", 0.3f },
        { " 1.25 ", 1.25f },   { "+1.5", 1.5f },   { "1.7", 1.7f },
    };
    auto processor = customised();
    processor->prepareToPlay(48000.0, 1024);
    const auto customState = blobOf(*processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        restore(*processor, customState);
        EXPECT_TRUE(restore(*processor, blobWithText(stateWith(param("damping", c.value) + param("bass", c.value)
                                                               + param("pointtosource", c.value)))));
        expectParametersSane(*processor);
        EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Damping_ID), c.damping);

        // Nothing that was refused lingers: the engine and the saved state
        // stay finite, and a later valid restore takes effect.
        expectFiniteAudio(*processor);
        EXPECT_TRUE(std::isfinite(Road::lastDamping(*processor)));
        EXPECT_TRUE(std::isfinite(Road::lastBass(*processor)));
        const auto saved = blobOf(*processor);
        EXPECT_FALSE(textOf(saved).containsIgnoreCase("nan"));
        EXPECT_FALSE(textOf(saved).containsIgnoreCase("inf"));
        EXPECT_TRUE(restore(*processor, blobWithText(stateWith(param("damping", "1.4")))));
        EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Damping_ID), 1.4f);
    }
}

TEST(StateGuard, RestoredWindowScaleIsFiniteAndWithinTheWindowLimits)
{
    struct Case
    {
        const char* value;
        double scale;
    };
    const Case cases[] = { { "nan", 1.0 }, { "inf", 1.0 }, { "x", 1.0 },    { "1e30", 1.5 },
                           { "0", 0.75 },  { "-3", 0.75 }, { "1.25", 1.25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        auto processor = makeProcessor();
        EXPECT_TRUE(restore(*processor, blobWithText(stateWith({}, juce::String(" editorscale=\"") + c.value + "\""))));
        EXPECT_EQ(static_cast<double>(processor->apvts.state.getProperty(kProp_EditorScaleID)), c.scale);
    }
}

// A host may write NaN or out-of-range values through automation: they never
// reach the engine or a saved session.
TEST(StateGuard, AutomatedValuesNeverReachTheEngineOrASavedStateUnadmitted)
{
    auto processor = makePrepared(48000.0);
    process(*processor, noise(4800, 0.5f, 5u));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // What a host's NaN automation leaves behind (the framework passes it on,
    // asserting only in its debug builds): NaN in every raw value the audio
    // thread reads, and in the tree that a save copies.
    auto tree = processor->apvts.copyState();
    for (auto* p : processor->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
        processor->apvts.getRawParameterValue(id)->store(nan);
        tree.getChildWithProperty("id", id).setProperty("value", nan, nullptr);
    }

    expectFiniteAudio(*processor, 4800);
    EXPECT_FLOAT_EQ(Road::lastDamping(*processor), 1.0f);
    EXPECT_FLOAT_EQ(Road::lastBass(*processor), 1.0f);
    EXPECT_FLOAT_EQ(Inside::targetX(processor->reverb), 5.0f);

    // A save admits the tree it copies.
    tree = zm_params::rebuildState(tree);
    for (const auto child : tree)
        EXPECT_TRUE(std::isfinite(static_cast<double>(child["value"]))) << child["id"].toString();
    EXPECT_FALSE(textOf(blobOf(*processor)).containsIgnoreCase("nan"));

    processor->apvts.getRawParameterValue(kParam_Damping_ID)->store(1e30f); // far beyond its range
    expectFiniteAudio(*processor);
    EXPECT_FLOAT_EQ(Road::lastDamping(*processor), 2.0f);
}

// The text a session blob carries, as the wrapper's format defines it: after
// "VC2!" and a positive length, that many bytes or as many as there are.
std::optional<std::string> textInBlob(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    if (size <= 8 || std::string(bytes, 4) != "VC2!")
        return std::nullopt;
    const auto length = static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return std::nullopt;
    return std::string(bytes + 8, std::min(size - 8, static_cast<std::size_t>(length)));
}

// What a user and a host do between two saves: a preset chosen under a name
// of characters a file name may hold (the control characters XML cannot
// carry, and what a name that is not UTF-8 decodes to, among them), then
// values written as hosts write them, NaN, infinities and values beyond the
// range included. Returns the preset's name.
juce::String useAsAHostWould(ZMSpatialReverbAudioProcessor& processor, const juce::ValueTree& preset,
                             std::mt19937& random)
{
    const juce::juce_wchar nameCharacters[] = { 0x01,   0x1b,   0x09,   0x0a,     0x0d,    0x7f,  0x85,  0x9f,
                                                0xfffe, 0xffff, 0xd800, 0x110000, 0x1f3bb, 0x301, 0x5d0, '"',
                                                '&',    '<',    '>',    '\'',     'a',     ' ' };
    juce::String name;
    for (auto n = random() % 6; n > 0; --n)
        name << juce::String::charToString(nameCharacters[random() % std::size(nameCharacters)]);
    kw_applyPresetTree(processor.apvts, preset, name);

    const float values[] = { std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             -0.5f,
                             1.5f,
                             1e30f,
                             0.0f,
                             1.0f,
                             0.37f };
    const FrameworkAssertionsExpected hostMisbehaves; // range checks of debug builds
    for (auto n = 1 + random() % 3; n > 0; --n)
    {
        auto* parameter = processor.getParameters()[static_cast<int>(random() % zm_params::count)];
        const float value = values[random() % std::size(values)];
        if (random() % 2 == 0)
            parameter->setValueNotifyingHost(value);
        else
            parameter->setValue(value);
    }
    return name;
}

// Generated states of every kind: random bytes, every prefix of a valid
// state, flipped bytes, entity and nesting attacks, NaN and out-of-range
// values, repeated attributes, huge attributes. None may crash or hang the
// restore, leave a parameter non-finite or out of range, or make the audio
// non-finite. After every accepted state a save reads back as the same
// values and the same bytes, and so does a save after a preset choice and a
// host's writes; and the preset reader, given the same text, accepts exactly
// what the session accepts and sets the same values.
// ZM_FUZZ_STATES=N runs N generated states of each random kind instead of
// the few hundred of an ordinary run.
TEST(StateFuzz, GeneratedStatesNeverBreakTheProcessor)
{
    int perKind = 400;
    if (const char* setting = std::getenv("ZM_FUZZ_STATES"))
        perKind = std::max(perKind, std::atoi(setting));

    auto processor = customised();
    processor->prepareToPlay(48000.0, 1024);
    const auto valid = blobOf(*processor);
    const auto* validBytes = static_cast<const std::uint8_t*>(valid.getData());
    std::mt19937 random(20261214u);
    const auto validPreset = zm_params::readStateBlob(valid.getData(), static_cast<int>(valid.getSize()));
    ASSERT_TRUE(validPreset);
    std::mt19937 hostRandom(20261215u); // apart, so that the states generated stay the same
    auto reloaded = makeProcessor();
    auto reopened = makeProcessor();
    auto presetLoaded = makeProcessor();
    int count = 0, accepted = 0;
    auto expectSameValues = [](ZMSpatialReverbAudioProcessor& a, ZMSpatialReverbAudioProcessor& b, const char* what) {
        for (const auto& row : zm_params::all())
            ASSERT_EQ(parameterValue(a, row.id), parameterValue(b, row.id)) << what << ": " << row.id;
    };
    auto check = [&](const void* data, std::size_t size) {
        const bool restored = processor->restoreState(data, static_cast<int>(size));
        expectParametersSane(*processor);
        if (++count % 64 == 0)
            expectFiniteAudio(*processor, 64);

        if (restored)
        {
            ++accepted;
            const auto saved = blobOf(*processor);
            ASSERT_TRUE(restore(*reloaded, saved)) << textOf(saved);
            expectSameValues(*processor, *reloaded, "saved and reloaded");
            for (const auto& property : { kProp_EditorScaleID, kProp_CurrentPresetNameID })
                ASSERT_EQ(reloaded->apvts.state[property], processor->apvts.state[property]) << property.toString();
            ASSERT_EQ(blobOf(*reloaded), saved) << textOf(saved);

            const auto name = useAsAHostWould(*reloaded, *validPreset, hostRandom);
            const auto resaved = blobOf(*reloaded);
            ASSERT_TRUE(restore(*reopened, resaved)) << textOf(resaved);
            expectSameValues(*reloaded, *reopened, "after a preset and a host's writes");
            ASSERT_EQ(reopened->apvts.state[kProp_CurrentPresetNameID].toString(), zm_params::storableText(name));
        }

        const auto text = textInBlob(data, size);
        const auto preset = text ? zm_params::readStoredText(text->data(), text->size()) : std::nullopt;
        ASSERT_EQ(preset.has_value(), restored);
        if (preset)
        {
            kw_applyPresetTree(presetLoaded->apvts, *preset, "fuzz");
            expectSameValues(*processor, *presetLoaded, "session and preset");
        }
    };
    auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xff); };

    // Every prefix of a valid state, with its length field as written and
    // with one that matches the prefix.
    for (std::size_t length = 0; length <= valid.getSize(); ++length)
    {
        check(validBytes, length);
        juce::MemoryBlock prefix(validBytes, length);
        if (length >= 8)
            static_cast<juce::uint32*>(prefix.getData())[1] = static_cast<juce::uint32>(length - 8);
        check(prefix.getData(), prefix.getSize());
    }

    for (int i = 0; i < perKind; ++i)
    {
        // Random bytes, bare and behind a valid wrapper header.
        std::vector<std::uint8_t> bytes(random() % 600);
        for (auto& b : bytes)
            b = byte();
        check(bytes.data(), bytes.size());
        juce::MemoryBlock wrapped(validBytes, 8);
        wrapped.append(bytes.data(), bytes.size());
        static_cast<juce::uint32*>(wrapped.getData())[1] = static_cast<juce::uint32>(bytes.size());
        check(wrapped.getData(), wrapped.getSize());

        // A valid state with a few bytes flipped or replaced by markup.
        juce::MemoryBlock flipped(valid);
        auto* flippedBytes = static_cast<std::uint8_t*>(flipped.getData());
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
        {
            auto& target = flippedBytes[random() % flipped.getSize()];
            const char markup[] = "<>/&;\"'=!?#x";
            target = random() % 2 ? static_cast<std::uint8_t>(target ^ (1u << (random() % 8)))
                                  : static_cast<std::uint8_t>(markup[random() % (sizeof(markup) - 1)]);
        }
        check(flipped.getData(), flipped.getSize());

        // Hostile values for random parameters.
        const char* values[] = { "nan", "NaN", "&#110;an", "inf", "-inf",       "1e38",  "-1e38", "1e309",
                                 "",    "x",   "1e-45",    "-0",  "4294967296", "0.5.5", "&amp;" };
        const auto value = [&] { return juce::String(values[random() % (sizeof(values) / sizeof(values[0]))]); };
        const auto id = [&] { return zm_params::all()[random() % zm_params::count].id; };
        juce::String children;
        for (int n = 0; n < 8; ++n)
            children << param(id(), value());
        const auto hostileValues = blobWithText(
            stateWith(children, " editorscale=\"" + juce::String(values[random() % 6]) + "\""));
        check(hostileValues.getData(), hostileValues.getSize());

        // Attributes written twice, of a parameter and of the root.
        const auto repeated = blobWithText(
            stateWith("<PARAM id=\"" + id() + "\" value=\"1.0\" value=\"" + value() + "\"/>" + param(id(), "0.9"),
                      random() % 2 ? " editorscale=\"1.2\" editorscale=\"" + value() + "\"" : juce::String()));
        check(repeated.getData(), repeated.getSize());

        // Nesting and entities at random depths and places.
        const int depth = 1 + static_cast<int>(random() % 3000);
        const auto deep = blobWithText(
            stateWith(random() % 2 ? nested(depth) : juce::String::repeatedString("<e a='1'>", depth)));
        check(deep.getData(), deep.getSize());
        const auto entity = blobWithText("<!DOCTYPE r [<!ENTITY e" + juce::String(i) + " \"&e" + juce::String(i)
                                         + ";\">]>" + stateWith(param("bass", "&e" + juce::String(i) + ";")));
        check(entity.getData(), entity.getSize());
    }

    // Huge attributes: a value and a name of a few megabytes, and a preset
    // name as long.
    const juce::String huge = juce::String::repeatedString("7", 4 << 20);
    for (const auto& text :
         { stateWith(param("bass", huge)), stateWith("<PARAM " + huge.replaceCharacter('7', 'a') + "=\"1\"/>"),
           stateWith({}, " currentpresetname=\"" + huge + "\"") })
    {
        const auto blob = blobWithText(text);
        check(blob.getData(), blob.getSize());
    }

    // Afterwards the processor still restores a valid state and sounds.
    EXPECT_TRUE(restore(*processor, valid));
    EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Bass_ID), 3.0f);
    expectFiniteAudio(*processor, 4800);
    EXPECT_GT(count, 4 * perKind);
    EXPECT_GT(accepted, perKind) << "the generator must reach the accepted side";
}
