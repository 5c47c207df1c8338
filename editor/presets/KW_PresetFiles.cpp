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

bool isControlCharacter(juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// A character a preset's name may hold: one the session state can carry (it
// stores the selected preset's name), no control character, and none that the
// framework's legal file names leave out. Asked character by character: the
// framework's legal form of a whole name also cuts it at 128 characters, and
// a name is never cut.
bool canBeInPresetName(juce::juce_wchar c)
{
    return zm_params::canBeStored(c) && !isControlCharacter(c)
           && juce::File::createLegalFileName(juce::String::charToString(c)).isNotEmpty();
}

// White space of every kind, and the invisible characters that pass for
// none: a name framed by them looks like the name without them.
bool isAnySpace(juce::juce_wchar c)
{
    switch (c)
    {
        case 0x20:
        case 0x85:
        case 0xa0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202f:
        case 0x205f:
        case 0x3000:
        case 0x200b:
        case 0x2060:
        case 0xfeff: return true;
        default: return isControlCharacter(c) || (c >= 0x2000 && c <= 0x200a);
    }
}

juce::String trimmedOfAnySpace(const juce::String& text)
{
    int start = 0, end = text.length();
    while (start < end && isAnySpace(text[start]))
        ++start;
    while (end > start && isAnySpace(text[end - 1]))
        --end;
    return text.substring(start, end);
}

// The part of the compatibility normalisation (NFKC) that makes a name look
// like another in a preset list: full-width forms of ASCII become ASCII. The
// framework has no normalisation, and this table covers what a keyboard's
// input method types.
juce::String compatibilityFolded(const juce::String& text)
{
    constexpr juce::juce_wchar fullWidthFirst = 0xff01, fullWidthLast = 0xff5e, fullWidthOffset = 0xfee0;
    juce::String folded;
    for (const auto c : text)
        folded += static_cast<juce::juce_wchar>((c >= fullWidthFirst && c <= fullWidthLast) ? c - fullWidthOffset : c);
    return folded;
}

// The replacement takes over the permissions of the file it replaces: a
// preset shared with a group stays writable for it, a private one private.
bool keepsPermissionsOf(const juce::File& target, const juce::File& replacement)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::status(target.getFullPathName().toStdString(), error);
    if (error || !fs::exists(status))
        return true; // a new preset takes the default permissions
    fs::permissions(replacement.getFullPathName().toStdString(), status.permissions(), error);
    return !error;
}

// The file a preset's path finally names. A preset may be a symbolic link to
// a file shared from elsewhere; a save replaces that file and keeps the link.
// Nothing when the links go round in a circle.
std::optional<juce::File> finalTargetOf(const juce::File& file)
{
    namespace fs = std::filesystem;
    constexpr int maxLinks = 40; // as the kernel follows
    fs::path path = file.getFullPathName().toStdString();
    std::error_code error;
    for (int links = 0; fs::is_symlink(path, error); ++links)
    {
        const auto target = fs::read_symlink(path, error);
        if (error || links == maxLinks)
            return std::nullopt;
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    const auto text = path.string();
    return juce::File(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}
} // namespace

juce::String kw_cleanPresetName(const juce::String& typedName)
{
    juce::String kept;
    for (const auto c : typedName)
        if (canBeInPresetName(c))
            kept += c;
    return trimmedOfAnySpace(kept);
}

bool kw_presetNameFits(const juce::String& name)
{
    return name.getNumBytesAsUTF8() <= static_cast<size_t>(kw_maxPresetNameBytes);
}

bool kw_isReservedPresetName(const juce::String& name)
{
    return trimmedOfAnySpace(compatibilityFolded(name)).equalsIgnoreCase(kDefaultPresetName);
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
        // The framework matches the pattern in any letter case, but a preset's
        // name leads to its file with the extension in this one: "x.HVPRESET"
        // could be listed but never loaded, saved or deleted. It also lists a
        // link whose file is gone (a shared preset deleted), which leads to
        // nothing.
        const auto fileName = file.getFileName();
        if (!fileName.endsWith(kPresetExtension) || !file.existsAsFile())
            continue;
        // The framework keeps the whole name of a file that is all extension
        // (".hvpreset"); such a file has no preset name. A name that the
        // session state cannot carry as the selection is not offered: the
        // host would store a state that no reader accepts.
        const auto name = fileName.dropLastCharacters(kPresetExtension.length());
        if (name.isNotEmpty() && !kw_isReservedPresetName(name) && zm_params::canBeStored(name))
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
    const auto target = finalTargetOf(file);
    if (bytes.isEmpty() || !target || target->isDirectory())
        return false;

    // Named after the target with the preset extension, in the target's
    // folder, so that the final rename never crosses file systems.
    juce::TemporaryFile temporary(*target);
    return writeCompletely(temporary.getFile(), bytes) && keepsPermissionsOf(*target, temporary.getFile())
           && temporary.overwriteTargetFileWithTemporary();
}

std::optional<juce::ValueTree> kw_readPresetFile(const juce::File& file)
{
    const auto bytes = readPresetBytes(file);
    if (!bytes)
        return std::nullopt;
    return zm_params::readStoredText(static_cast<const char*>(bytes->getData()), bytes->getSize());
}

void kw_applyPresetTree(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree, const juce::String& presetName)
{
    const bool hadScale = apvts.state.hasProperty(kProp_EditorScaleID);
    const auto scale = apvts.state.getProperty(kProp_EditorScaleID);
    apvts.replaceState(zm_params::rebuildState(tree));
    apvts.state.setProperty(kProp_CurrentPresetNameID, presetName, nullptr);
    if (hadScale)
        apvts.state.setProperty(kProp_EditorScaleID, scale, nullptr);
}
