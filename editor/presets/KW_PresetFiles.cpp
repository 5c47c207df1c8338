#include "editor/presets/KW_PresetFiles.h"

#include "plugin/ParameterTable.h"
#include "plugin/ZMConstants.h"

#include <filesystem>
#include <optional>

namespace
{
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
    const auto limit = static_cast<juce::int64>(zm_params::kMaxStoredTextBytes);
    in.readIntoMemoryBlock(bytes, limit + 1);
    if (static_cast<juce::int64>(bytes.getSize()) > limit)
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
    return zm_params::readStoredText(static_cast<const char*>(bytes->getData()), bytes->getSize());
}

void kw_applyPresetTree(juce::AudioProcessorValueTreeState& apvts,
                        juce::ValueTree tree,
                        const juce::String& presetName)
{
    const bool hadScale = apvts.state.hasProperty(kProp_EditorScaleID);
    const auto scale = apvts.state.getProperty(kProp_EditorScaleID);
    apvts.replaceState(zm_params::rebuildState(tree));
    apvts.state.setProperty(kProp_CurrentPresetNameID, presetName, nullptr);
    if (hadScale)
        apvts.state.setProperty(kProp_EditorScaleID, scale, nullptr);
}
