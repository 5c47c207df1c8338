#include "editor/presets/KW_PresetFiles.h"

#include "plugin/ZMConstants.h"

#include <expat.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

namespace
{
const juce::Identifier kParamIdProperty { "id" };
const juce::Identifier kParamValueProperty { "value" };

juce::MemoryBlock presetBytes(const juce::ValueTree& state)
{
    auto copy = state.createCopy();
    copy.removeProperty(kProp_EditorScaleID, nullptr);
    copy.removeProperty(kProp_CurrentPresetNameID, nullptr);

    juce::MemoryBlock bytes;
    if (const auto xml = copy.createXml())
    {
        juce::MemoryOutputStream out(bytes, false);
        xml->writeTo(out, juce::XmlElement::TextFormat());
    }
    return bytes;
}

// The stream reports failed writes but not short ones (a full disk or a file
// size limit can cut a write short without an error), so what reached the
// disk is read back and compared with what was meant.
bool writeCompletely(const juce::File& file, const juce::MemoryBlock& bytes)
{
    {
        juce::FileOutputStream out(file);
        if (!out.openedOk() || !out.write(bytes.getData(), bytes.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    juce::MemoryBlock written;
    return file.loadFileAsData(written) && written == bytes;
}

// Preset files come from anywhere, and the framework's XML parser is made for
// documents it wrote itself: on some input, malformed or not, it never
// returns; it descends one call per element; and it expands the entities
// and follows the external references of a document type declaration. So
// expat reads preset files and the state tree is built from its events. A
// document is refused unless it is well-formed UTF-8 (no NUL) without any
// declaration, its root element is the state type in any letter case, and
// its elements nest no deeper than kw_maxPresetNesting. Text content is
// dropped: a state tree holds none.
class PresetTreeReader
{
public:
    static std::optional<juce::ValueTree> read(const char* text, int size)
    {
        PresetTreeReader reader;
        reader.parser = XML_ParserCreate("UTF-8");
        if (reader.parser == nullptr)
            return std::nullopt;
        XML_SetUserData(reader.parser, &reader);
        XML_SetElementHandler(reader.parser, &startElement, &endElement);
        XML_SetStartDoctypeDeclHandler(reader.parser, &declaration);
        XML_SetEntityDeclHandler(reader.parser, &entityDeclaration);
        const bool wellFormed = XML_Parse(reader.parser, text, size, XML_TRUE) == XML_STATUS_OK;
        XML_ParserFree(reader.parser);

        if (!wellFormed || reader.refused || !reader.root.isValid())
            return std::nullopt;
        return reader.root;
    }

private:
    static PresetTreeReader& of(void* userData) { return *static_cast<PresetTreeReader*>(userData); }

    void refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    static void startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& reader = of(userData);
        if (reader.refused) // expat finishes the current token after a stop
            return;
        const auto type = juce::String::fromUTF8(name);
        if ((reader.open.empty() && !type.equalsIgnoreCase(statevts.toString()))
            || static_cast<int>(reader.open.size()) >= kw_maxPresetNesting)
        {
            reader.refuse();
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
        if (!reader.refused)
            reader.open.pop_back();
    }

    static void declaration(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of(userData).refuse();
    }

    static void entityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int,
                                  const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        of(userData).refuse();
    }

    XML_Parser parser = nullptr;
    juce::ValueTree root;
    std::vector<juce::ValueTree> open;
    bool refused = false;
};

// Only regular files are read: a named pipe or a device would block or never
// end. Preset files are small; anything over the limit is refused unread.
std::optional<juce::MemoryBlock> readPresetBytes(const juce::File& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return std::nullopt;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return std::nullopt;
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes, kw_maxPresetFileBytes + 1);
    if (static_cast<juce::int64>(bytes.getSize()) > kw_maxPresetFileBytes)
        return std::nullopt;
    return bytes;
}
} // namespace

juce::String kw_cleanPresetName(const juce::String& typedName)
{
    return juce::File::createLegalFileName(typedName).trim();
}

bool kw_isReservedPresetName(const juce::String& name)
{
    return name.equalsIgnoreCase(kDefaultPresetName);
}

juce::File kw_presetFileIn(const juce::File& folder, const juce::String& presetName)
{
    return folder.getChildFile(presetName + kPresetExtension);
}

juce::StringArray kw_listPresetNames(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*" + kPresetExtension))
    {
        // The framework keeps the whole name of a file that is all extension
        // (".hvpreset"); such a file has no preset name.
        const auto name = file.getFileName().dropLastCharacters(kPresetExtension.length());
        if (name.isNotEmpty() && !kw_isReservedPresetName(name))
            names.add(name);
    }
    names.sort(true);
    return names;
}

juce::String kw_presetText(const juce::ValueTree& state)
{
    const auto bytes = presetBytes(state);
    return juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize()));
}

bool kw_writePresetFile(const juce::ValueTree& state, const juce::File& file)
{
    const auto bytes = presetBytes(state);
    if (bytes.isEmpty() || file.isDirectory())
        return false;

    // Named after the target with the preset extension, in the same folder,
    // so that the final rename never crosses file systems.
    juce::TemporaryFile temporary(file);
    return writeCompletely(temporary.getFile(), bytes) && temporary.overwriteTargetFileWithTemporary();
}

std::optional<juce::ValueTree> kw_readPresetFile(const juce::File& file)
{
    const auto bytes = readPresetBytes(file);
    if (!bytes)
        return std::nullopt;
    return PresetTreeReader::read(static_cast<const char*>(bytes->getData()), static_cast<int>(bytes->getSize()));
}

void kw_limitParameterValues(juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter(child.getProperty(kParamIdProperty).toString());
        if (parameter == nullptr || !child.hasProperty(kParamValueProperty))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto value = static_cast<double>(child.getProperty(kParamValueProperty));
        const auto limited = std::isfinite(value)
                                 ? juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), value)
                                 : static_cast<double>(parameter->convertFrom0to1(parameter->getDefaultValue()));
        child.setProperty(kParamValueProperty, limited, nullptr);
    }
}

void kw_applyPresetTree(juce::AudioProcessorValueTreeState& apvts,
                        juce::ValueTree tree,
                        const juce::String& presetName)
{
    kw_limitParameterValues(tree, apvts);

    const bool hadScale = apvts.state.hasProperty(kProp_EditorScaleID);
    const auto scale = apvts.state.getProperty(kProp_EditorScaleID);
    apvts.replaceState(tree);
    apvts.state.setProperty(kProp_CurrentPresetNameID, presetName, nullptr);
    if (hadScale)
        apvts.state.setProperty(kProp_EditorScaleID, scale, nullptr);
}
