#include "plugin/ParameterTable.h"

#include "plugin/ZMConstants.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace zm_params
{
namespace
{
// The framework's text for a float parameter on a 0.01 grid.
constexpr int kTextDecimals = 2;

const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };

// The framework's binary wrapper of a session state: "VC2!", then the text
// length.
constexpr juce::uint32 kXmlBlobMagic = 0x21324356;

// A value as a tree holds it: a number in a live tree, a text in a tree read
// from a file.
bool readStoredNumber(const juce::var& stored, double& number)
{
    if (stored.isDouble() || stored.isInt() || stored.isInt64())
    {
        number = static_cast<double>(stored);
        return std::isfinite(number);
    }
    return stored.isString() && parseNumber(stored.toString(), number);
}

double admitStoredNumber(const juce::var& stored, double minimum, double maximum, double fallback)
{
    double number = 0.0;
    if (!readStoredNumber(stored, number))
        return fallback;
    return std::clamp(number, minimum, maximum);
}

// The framework keeps a host's value as it came, NaN included; what these
// parameters report (to the host, to the text and, through the parameter
// tree, to the audio thread) is the admitted value, so a NaN reads as the
// default.
class AdmittedFloatParameter final : public juce::AudioParameterFloat
{
public:
    explicit AdmittedFloatParameter(const Description& row)
        : juce::AudioParameterFloat(
            juce::ParameterID { row.id, 0 }, row.name,
            juce::NormalisableRange<float>(row.minimum, row.maximum, row.step), row.defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction(
                [&row](float plain, int maximumLength) { return row.text(plain, maximumLength); })),
          description(row)
    {
    }

private:
    float getValue() const override { return convertTo0to1(description.admit(get())); }

    const Description& description;
};

class AdmittedToggleParameter final : public juce::AudioParameterBool
{
public:
    explicit AdmittedToggleParameter(const Description& row)
        : juce::AudioParameterBool(
            juce::ParameterID { row.id, 0 }, row.name, row.defaultValue >= 0.5f,
            juce::AudioParameterBoolAttributes().withStringFromValueFunction(
                [&row](bool on, int maximumLength) { return row.text(on ? 1.0f : 0.0f, maximumLength); }))
    {
    }

private:
    // The framework keeps the raw value a host wrote (a NaN too) and counts
    // it as on from 0.5; reported is the value it counts.
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};

// Reads a stored text with expat and builds the tree from its events. The
// framework's own XML parser is made for documents it wrote itself: on some
// input it never returns, it descends one call per element, and it expands
// the entities of a document type declaration; so it never sees stored text.
class StoredTreeReader
{
public:
    static std::optional<juce::ValueTree> read(const char* text, std::size_t size)
    {
        if (text == nullptr || size > kMaxStoredTextBytes)
            return std::nullopt;
        StoredTreeReader reader;
        reader.parser = XML_ParserCreate("UTF-8");
        if (reader.parser == nullptr)
            return std::nullopt;
        XML_SetUserData(reader.parser, &reader);
        XML_SetElementHandler(reader.parser, &startElement, &endElement);
        XML_SetCharacterDataHandler(reader.parser, &characters);
        XML_SetStartCdataSectionHandler(reader.parser, &cdata);
        XML_SetStartDoctypeDeclHandler(reader.parser, &declaration);
        // Stopped at the end of the root element when it is complete, which
        // expat reports as an aborted parse.
        XML_Parse(reader.parser, text, static_cast<int>(size), XML_TRUE);
        XML_ParserFree(reader.parser);

        if (reader.refused || !reader.complete)
            return std::nullopt;
        return reader.root;
    }

private:
    static StoredTreeReader& of(void* userData) { return *static_cast<StoredTreeReader*>(userData); }

    void stop(bool refuse)
    {
        refused = refuse;
        complete = !refuse;
        XML_StopParser(parser, XML_FALSE);
    }

    bool isStopped() const { return refused || complete; } // expat finishes the current token

    static void startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& reader = of(userData);
        if (reader.isStopped())
            return;
        const auto type = juce::String::fromUTF8(name);
        if ((reader.open.empty() && !type.equalsIgnoreCase(statevts.toString()))
            || static_cast<int>(reader.open.size()) >= kMaxStoredNesting)
        {
            reader.stop(true);
            return;
        }

        juce::ValueTree element { juce::Identifier(type) };
        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            element.setProperty(juce::Identifier(juce::String::fromUTF8(attribute[0])),
                                juce::String::fromUTF8(attribute[1]), nullptr);

        if (reader.open.empty())
            reader.root = element;
        else
            reader.open.back().appendChild(element, nullptr);
        reader.open.push_back(element);
    }

    static void endElement(void* userData, const XML_Char*)
    {
        auto& reader = of(userData);
        if (reader.isStopped())
            return;
        reader.open.pop_back();
        if (reader.open.empty())
            reader.stop(false); // what follows the root is never read
    }

    // Layout between elements is allowed; any other text is not ours.
    static void characters(void* userData, const XML_Char* text, int length)
    {
        auto& reader = of(userData);
        if (reader.isStopped())
            return;
        for (int i = 0; i < length; ++i)
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
            {
                reader.stop(true);
                return;
            }
    }

    static void cdata(void* userData)
    {
        if (!of(userData).isStopped())
            of(userData).stop(true);
    }

    static void declaration(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        if (!of(userData).isStopped())
            of(userData).stop(true);
    }

    XML_Parser parser = nullptr;
    juce::ValueTree root;
    std::vector<juce::ValueTree> open;
    bool refused = false;
    bool complete = false;
};

// The ValueTree's getChildWithProperty, from the end: the framework connects
// a parameter to the last child with its ID.
juce::ValueTree lastParamWithId(const juce::ValueTree& tree, const juce::String& id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto child = tree.getChild(i); child.hasType(kParamType) && child[kIdProperty].toString() == id)
            return child;
    return {};
}

// Each row keyed by its position, so that no row can stand at another's
// place; a position without a row draws the compiler's warning on an
// unhandled case, which CI makes an error.
Description rowAt(Index index)
{
    switch (index)
    {
        case gain: return { kParam_Gain_ID, kParam_Gain_Name, Kind::continuous, 0.5f, 1.5f, 0.01f, 1.0f };
        case dry: return { kParam_Dry_ID, kParam_Dry_Name, Kind::continuous, 0.0f, 1.0f, 0.01f, 1.0f };
        case xpos: return { kParam_Xpos_ID, kParam_Xpos_Name, Kind::continuous, 0.8f, 9.3f, 0.01f, 5.0f };
        case ypos: return { kParam_Ypos_ID, kParam_Ypos_Name, Kind::continuous, 0.0f, 12.0f, 0.01f, 11.0f };
        case damping: return { kParam_Damping_ID, kParam_Damping_Name, Kind::continuous, 0.3f, 2.0f, 0.01f, 1.0f };
        case bass: return { kParam_Bass_ID, kParam_Bass_Name, Kind::continuous, 1.0f, 10.0f, 0.01f, 1.0f };
        case headAngle:
            return { kParam_HeadAngle_ID, kParam_HeadAngle_Name, Kind::continuous, -180.0f, 180.0f, 0.01f, 0.0f };
        case pointToSource:
            return { kParam_PointToSource_ID, kParam_PointToSource_Name, Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f };
        case count: break; // the end of the table, no row
    }
    return {};
}
} // namespace

float Description::admit(float value) const noexcept
{
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : defaultValue;
}

double Description::admit(double value) const noexcept
{
    return std::isfinite(value) ? std::clamp(value, static_cast<double>(minimum), static_cast<double>(maximum))
                                : static_cast<double>(defaultValue);
}

double Description::admitStored(const juce::var& stored) const
{
    return admitStoredNumber(stored, minimum, maximum, defaultValue);
}

juce::String Description::text(float value, int maximumLength) const
{
    if (kind == Kind::toggle)
        return admit(value) >= 0.5f ? "On" : "Off";
    const juce::String asText(admit(value), kTextDecimals);
    return maximumLength > 0 ? asText.substring(0, maximumLength) : asText;
}

const std::array<Description, count>& all()
{
    static const auto rows = [] {
        std::array<Description, count> table {};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = rowAt(static_cast<Index>(i));
        return table;
    }();
    return rows;
}

const Description& of(Index index) { return all()[static_cast<std::size_t>(index)]; }

const Description* find(const juce::String& id)
{
    for (const auto& row : all())
        if (row.id == id)
            return &row;
    return nullptr;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Description& description)
{
    if (description.kind == Kind::toggle)
        return std::make_unique<AdmittedToggleParameter>(description);
    return std::make_unique<AdmittedFloatParameter>(description);
}

bool parseNumber(const juce::String& text, double& value)
{
    const auto trimmed = text.trim().toStdString();
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (first != last && *first == '+')
        ++first; // written by some tools, refused by from_chars
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

bool canBeStored(juce::juce_wchar character) noexcept
{
    const auto c = static_cast<juce::uint32>(character);
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

bool canBeStored(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (!canBeStored(p.getAndAdvance()))
            return false;
    return true;
}

juce::String storableText(const juce::String& text)
{
    if (canBeStored(text))
        return text;
    // Collected first: the framework's string grows by copying.
    std::vector<juce::juce_wchar> storable;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (const auto character = p.getAndAdvance(); canBeStored(character))
            storable.push_back(character);
    storable.push_back(0);
    return juce::String(juce::CharPointer_UTF32(storable.data()));
}

std::optional<juce::ValueTree> readStoredText(const char* text, std::size_t size)
{
    return StoredTreeReader::read(text, size);
}

std::optional<juce::ValueTree> readStateBlob(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != kXmlBlobMagic)
        return std::nullopt;
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return std::nullopt;
    const int textBytes = std::min(sizeInBytes - 8, length);
    return readStoredText(static_cast<const char*>(data) + 8, static_cast<std::size_t>(textBytes));
}

juce::ValueTree rebuildState(const juce::ValueTree& tree)
{
    // The two properties in the order the tree holds them (of a name held
    // twice the first, as the framework reads it), so that a state saves
    // as it was read.
    juce::ValueTree rebuilt { statevts };
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (rebuilt.hasProperty(name))
            continue;
        if (name == kProp_EditorScaleID)
            rebuilt.setProperty(
                name, admitStoredNumber(tree[name], kMinEditorScale, kMaxEditorScale, kDefaultEditorScale), nullptr);
        else if (name == kProp_CurrentPresetNameID)
            rebuilt.setProperty(name, storableText(tree[name].toString().substring(0, kMaxStoredNameLength)), nullptr);
    }

    for (const auto& row : all())
    {
        juce::ValueTree param { kParamType };
        param.setProperty(kIdProperty, row.id, nullptr);
        param.setProperty(kValueProperty, row.admitStored(lastParamWithId(tree, row.id)[kValueProperty]), nullptr);
        rebuilt.appendChild(param, nullptr);
    }
    return rebuilt;
}
} // namespace zm_params
