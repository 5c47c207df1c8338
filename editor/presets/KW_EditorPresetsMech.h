#pragma once

// The preset bar of the main view and the mechanism behind it: a list of the
// initial settings "Default" and the user's presets with two step buttons,
// the commands SAVE, SAVE AS and DELETE, the preset files in the user's
// preset folder, and the in-window dialog layer through which all of them
// talk to the user. Message thread only.

#include "editor/overlays/KW_ModalLayer.h"
#include "editor/presets/KW_PresetLooks.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class KW_EditorPresetsMech : public juce::Component
{
public:
    KW_EditorPresetsMech(ZMSpatialReverbAudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts);
    ~KW_EditorPresetsMech() override;

    // Fills the bar, adds the dialog layer to the bar's parent and selects
    // the stored "currentpresetname" when it names a listed user preset,
    // leaving the parameters as they are. Called once by the main view, after
    // it has added the bar.
    void setUpPresets();

    // Rescans the folder, refills the list and selects the name when it is a
    // listed user preset, else "Default"; the selection handler does not run.
    void rebuildPresetList(const juce::String& nameToSelect);
    // Sets every parameter to its default, then runs onPresetApplied.
    void applyDefaultPreset();

    // The preset folder, created when missing (a failure is reported once).
    juce::File getPresetFolder();
    // Writes the current parameters; false on failure (nothing shown).
    bool writePresetTo(const juce::File& file);
    // Replaces the parameters with the file's and runs onPresetApplied, or
    // changes nothing and returns why it cannot (the file is gone, or is no
    // preset) as the message of the "Load Preset" card, which the caller
    // shows: a step past several failures shows one card.
    std::optional<juce::String> loadPreset(const juce::File& file);

    void savePreset();
    void saveAsPreset();
    void commitSaveAs(const juce::String& typedName, bool overwriteConfirmed);
    void deletePreset();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Set by the main view after setUpPresets: run after a preset or the
    // initial settings replaced the parameters.
    std::function<void()> onPresetApplied;

    ZMSpatialReverbAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    KW_PresetBarLookAndFeel barLookAndFeel;
    juce::ComboBox presetBox;
    KW_ChevronButton prevButton { "prev", true };
    KW_ChevronButton nextButton { "next", false };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton saveAsButton { "SAVE AS" };
    juce::TextButton deleteButton { "DELETE" };
    juce::StringArray presetNames;
    juce::String currentPresetName; // empty while "Default" is selected
    juce::String presetFolderPath;
    KW_ModalLayer modalLayer;
    bool folderErrorShown = false;

private:
    void presetSelected();
    void stepSelection(int direction);
    // Selects the entry with the item id and applies it: the initial settings,
    // or the preset's file. Why the preset could not be applied, or nothing.
    std::optional<juce::String> applyItem(int id);
    void selectPreset(const juce::String& name);
    void updateButtonStates();
};
