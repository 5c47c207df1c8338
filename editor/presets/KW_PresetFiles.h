#pragma once

// Preset files on disk, without any window: naming, listing, the file format,
// writing that never damages an existing file, and reading files that may come
// from anywhere.
//
// A preset is one XML file "<name>.hvpreset" directly in the preset folder. It
// holds the parameter state tree without the two editor properties, written
// as the framework writes an element with its default text format (UTF-8,
// CR LF line ends, a declaration line and an empty line, then the root with
// one indented "PARAM" element per parameter).

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

static const juce::String kPresetExtension { ".hvpreset" };
static const juce::String kDefaultPresetName { "Default" };

// A typed name made fit to be a file name and a stored selection: control
// characters, the characters that a file name may not hold and those that
// XML cannot carry are dropped, outer white space of every kind trimmed.
// Nothing else is dropped and the name is never shortened: the result may be
// empty, and may be too long (kw_presetNameFits), which the caller reports.
juce::String kw_cleanPresetName(const juce::String& typedName);

// File systems hold names of up to 255 bytes, and a save first writes
// "<name>_temp<up to 8 hex digits>.hvpreset" beside the preset: a name that
// leaves that much room with some to spare. A name within it is saved whole.
constexpr int kw_maxPresetNameBytes = 200;
bool kw_presetNameFits(const juce::String& name);

// "Default" names the initial settings, never a file; so does anything that
// looks like it: any letter case, outer spaces of any kind, full-width
// letters.
bool kw_isReservedPresetName(const juce::String& name);

juce::File kw_presetFileIn(const juce::File& folder, const juce::String& presetName);

// The names of the presets directly in the folder, sorted ignoring case:
// files "*.hvpreset" (the extension in exactly this letter case, links only
// when their file is there) with a name before it that is not reserved and
// that the session state can carry (zm_params::canBeStored). The one rule for
// what counts as a user preset, for the bar and for the first-run seeding.
juce::StringArray kw_listPresetNames(const juce::File& folder);

// The exact bytes of the preset file for a state tree.
juce::String kw_presetText(const juce::ValueTree& state);

// Writes the state as a preset file. The text goes to a temporary sibling file
// first, which is read back and compared before it replaces the target, so a
// failure at any point (no permission, disk full, a folder in the way) leaves
// an earlier file of that name as it was. A preset that is a symbolic link is
// written through to the file it leads to, and stays a link; the new file
// keeps the permissions of the one it replaces. True on success.
bool kw_writePresetFile(const juce::ValueTree& state, const juce::File& file);

// Reads a preset file of unknown origin into a state tree, or nothing when
// it is not a preset of this plug-in: anything but a regular file, and
// whatever the reader of stored values refuses (zm_params::readStoredText).
std::optional<juce::ValueTree> kw_readPresetFile(const juce::File& file);

// Replaces the whole parameter state with a read preset tree, rebuilt from
// its admitted values (zm_params::rebuildState) as a session state is. The
// window's "editorscale" keeps the value it had, and "currentpresetname"
// becomes presetName.
void kw_applyPresetTree(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree,
                        const juce::String& presetName);
