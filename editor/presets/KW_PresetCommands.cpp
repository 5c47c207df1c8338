// The commands of the preset bar that change the preset folder: SAVE,
// SAVE AS and DELETE. A question to the user opens a card and returns; the
// card's callback carries the command on.

#include "editor/presets/KW_EditorPresetsMech.h"
#include "editor/presets/KW_PresetFiles.h"

namespace
{
juce::String couldNotWrite(const juce::File& file) { return "Could not write to:\n" + file.getFullPathName(); }

// The limit is in bytes of the file name; users count characters, so the
// message says what the common kinds of character take.
juce::String tooLong()
{
    return "This name is too long.\n\nA preset name holds at most " + juce::String(kw_maxPresetNameBytes)
           + " bytes of UTF-8 text: a plain letter takes one byte, an accented one two, a Chinese or Japanese "
             "character three. Please choose a shorter name.";
}
} // namespace

// SAVE overwrites the selected preset's file in place without asking. With no preset selected
// there is no file to write to, so it hands over to SAVE AS and the user names one.
void KW_EditorPresetsMech::savePreset()
{
    if (currentPresetName.isEmpty())
    {
        saveAsPreset();
        return;
    }
    // The path comes from the selected name as it stands. A failed write only shows the message;
    // the selection and the list stay as they were.
    const auto file = kw_presetFileIn(getPresetFolder(), currentPresetName);
    if (!writePresetTo(file))
        modalLayer.showMessage("Save Preset", couldNotWrite(file));
}

void KW_EditorPresetsMech::saveAsPreset()
{
    // The card's text field starts with the current name, so SAVE AS on a selected preset offers
    // that name for editing.
    modalLayer.present("Save Preset As", "Enter a name for this preset:", "Save", true, true, currentPresetName,
                       [this](int result, const juce::String& text) {
                           // Only result 1 carries on; any other result ends the command with
                           // nothing written.
                           if (result == 1)
                               commitSaveAs(text, false);
                       });
}

// The checks run in a fixed order: clean, empty, too long, reserved, already there. After an
// overwrite is confirmed, this runs a second time with the cleaned name and every check repeats.
void KW_EditorPresetsMech::commitSaveAs(const juce::String& typedName, bool overwriteConfirmed)
{
    const auto name = kw_cleanPresetName(typedName);
    if (name.isEmpty())
    {
        modalLayer.showMessage("Save Preset As", "Please enter a preset name.");
        return;
    }
    // The length is measured after cleaning, so dropped characters and trimmed spaces don't count.
    // For example, 70 Chinese characters take 210 bytes, over the 200 allowed, and the name is
    // refused rather than shortened.
    if (!kw_presetNameFits(name))
    {
        modalLayer.showMessage("Save Preset As", tooLong());
        return;
    }
    if (kw_isReservedPresetName(name))
    {
        modalLayer.showMessage("Save Preset As", "\"" + kDefaultPresetName
                                                     + "\" is reserved for the initial parameter settings.\n\n"
                                                       "Please choose another name.");
        return;
    }

    const auto file = kw_presetFileIn(getPresetFolder(), name);
    // The flag skips only this question. The file's existence is tested again on the second pass.
    if (file.existsAsFile() && !overwriteConfirmed)
    {
        // The callback captures the cleaned name by value, so the second pass does not depend on
        // the card's text once the card is closed.
        modalLayer.showConfirm("Overwrite Preset", "A preset called \"" + name + "\" already exists.\n\nOverwrite it?",
                               "Overwrite", [this, name](int result, const juce::String&) {
                                   if (result == 1)
                                       commitSaveAs(name, true);
                               });
        return;
    }

    // The list is rebuilt only after a successful write, with the new name passed in.
    if (writePresetTo(file))
        rebuildPresetList(name);
    else
        modalLayer.showMessage("Save Preset As", couldNotWrite(file));
}

void KW_EditorPresetsMech::deletePreset()
{
    // With nothing selected there is nothing to delete, and no card opens.
    if (currentPresetName.isEmpty())
        return;
    // The name is copied now because the callback runs only once the user answers. The file
    // deleted is then the one named in the question, even if the selection has changed meanwhile.
    const auto name = currentPresetName;
    modalLayer.showConfirm("Delete Preset", "Delete \"" + name + "\"?\n\nThis cannot be undone.", "Delete",
                           [this, name](int result, const juce::String&) {
                               if (result != 1)
                                   return;
                               const auto file = kw_presetFileIn(getPresetFolder(), name);
                               // A file already gone counts as deleted.
                               if (file.existsAsFile() && !file.deleteFile())
                               {
                                   modalLayer.showMessage("Delete Preset",
                                                          "Could not delete:\n" + file.getFullPathName());
                                   return;
                               }
                               // After a deletion the list is rebuilt with no name and the default
                               // preset is applied.
                               rebuildPresetList({});
                               applyDefaultPreset();
                           });
}
