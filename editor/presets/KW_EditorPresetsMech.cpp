#include "editor/presets/KW_EditorPresetsMech.h"

#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ZMConstants.h"

namespace
{
constexpr int kDefaultItemId = 1;
constexpr int kFirstPresetItemId = 2;
} // namespace

KW_EditorPresetsMech::KW_EditorPresetsMech(ZMSpatialReverbAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : processor(p), apvts(tree)
{
    presetFolderPath = processor.dataFolder + "/Presets";
}

KW_EditorPresetsMech::~KW_EditorPresetsMech()
{
    for (juce::Component* child :
         { static_cast<juce::Component*>(&presetBox), static_cast<juce::Component*>(&saveButton),
           static_cast<juce::Component*>(&saveAsButton), static_cast<juce::Component*>(&deleteButton) })
        child->setLookAndFeel(nullptr);
}

void KW_EditorPresetsMech::setUpPresets()
{
    setWantsKeyboardFocus(false);
    if (auto* parent = getParentComponent())
        parent->addChildComponent(modalLayer);

    addAndMakeVisible(presetBox);
    presetBox.setLookAndFeel(&barLookAndFeel);
    presetBox.setTextWhenNothingSelected(kDefaultPresetName);
    presetBox.setTextWhenNoChoicesAvailable("NO PRESETS");
    presetBox.setWantsKeyboardFocus(false);
    presetBox.onChange = [this] { presetSelected(); };

    for (auto* chevron : { &prevButton, &nextButton })
    {
        addAndMakeVisible(*chevron);
        chevron->setWantsKeyboardFocus(false);
    }
    prevButton.onClick = [this] { stepSelection(-1); };
    nextButton.onClick = [this] { stepSelection(1); };

    for (auto* button : { &saveButton, &saveAsButton, &deleteButton })
    {
        addAndMakeVisible(*button);
        button->setLookAndFeel(&barLookAndFeel);
        button->setWantsKeyboardFocus(false);
    }
    saveButton.onClick = [this] { savePreset(); };
    saveAsButton.onClick = [this] { saveAsPreset(); };
    deleteButton.onClick = [this] { deletePreset(); };

    // The selection travels with the session and is only shown again: the
    // parameters stay as the session holds them, changes made after choosing
    // the preset included, so opening the window never changes the sound.
    rebuildPresetList(apvts.state.getProperty(kProp_CurrentPresetNameID, kDefaultPresetName).toString());
}

void KW_EditorPresetsMech::rebuildPresetList(const juce::String& nameToSelect)
{
    presetNames.clear();
    presetBox.clear(juce::dontSendNotification);
    presetNames = kw_listPresetNames(getPresetFolder());

    presetBox.addItem(kDefaultPresetName, kDefaultItemId);
    for (int i = 0; i < presetNames.size(); ++i)
        presetBox.addItem(presetNames[i], i + kFirstPresetItemId);

    const int index = presetNames.indexOf(nameToSelect);
    presetBox.setSelectedId(index < 0 ? kDefaultItemId : index + kFirstPresetItemId, juce::dontSendNotification);
    selectPreset(index < 0 ? juce::String() : presetNames[index]);
}

void KW_EditorPresetsMech::selectPreset(const juce::String& name)
{
    currentPresetName = name;
    apvts.state.setProperty(kProp_CurrentPresetNameID, name.isEmpty() ? kDefaultPresetName : name, nullptr);
    updateButtonStates();
}

void KW_EditorPresetsMech::updateButtonStates()
{
    deleteButton.setEnabled(currentPresetName.isNotEmpty());
    const bool canStep = presetBox.getNumItems() >= 2;
    prevButton.setEnabled(canStep);
    nextButton.setEnabled(canStep);
}

void KW_EditorPresetsMech::presetSelected()
{
    const int id = presetBox.getSelectedId();
    if (id < kDefaultItemId || id - kFirstPresetItemId >= presetNames.size())
        return;

    const auto previousName = currentPresetName;
    // A preset that failed to load must not become the target of SAVE, which
    // would overwrite it with other values: the bar goes back to where it was,
    // and the folder is listed again in case the file is gone.
    if (const auto failure = applyItem(id))
    {
        modalLayer.showMessage("Load Preset", *failure);
        rebuildPresetList(previousName);
    }
}

// A step that meets a preset that fails goes on in its direction to the next
// entry that loads; "Default" always does, so only a step from "Default" can
// come round to where it started, and then the bar stays there without
// resetting anything. One click gives one card: the first failure met, the
// one next to where the step began.
void KW_EditorPresetsMech::stepSelection(int direction)
{
    const int count = presetBox.getNumItems();
    const int start = presetBox.getSelectedItemIndex();
    const auto startName = currentPresetName;
    std::optional<juce::String> firstFailure;
    bool landed = false;
    for (int index = start, tries = 0; !landed && tries < count; ++tries)
    {
        index = index < 0 ? (direction > 0 ? 0 : count - 1) : (index + direction + count) % count;
        if (index == start)
            break;
        const auto failure = applyItem(presetBox.getItemId(index));
        landed = !failure;
        if (failure && !firstFailure)
            firstFailure = failure;
    }
    if (!firstFailure)
        return;
    modalLayer.showMessage("Load Preset", *firstFailure);
    rebuildPresetList(landed ? currentPresetName : startName);
}

std::optional<juce::String> KW_EditorPresetsMech::applyItem(int id)
{
    presetBox.setSelectedId(id, juce::dontSendNotification);
    if (id == kDefaultItemId)
    {
        selectPreset({});
        applyDefaultPreset();
        return std::nullopt;
    }
    selectPreset(presetNames[id - kFirstPresetItemId]);
    return loadPreset(kw_presetFileIn(getPresetFolder(), currentPresetName));
}

void KW_EditorPresetsMech::applyDefaultPreset()
{
    // Through the parameters themselves, not the state tree: the tree catches up with a host's change
    // only on the framework's next timer tick, and a tree value that already reads as the default
    // would leave a parameter the host moved just before where the host put it.
    for (auto* parameter : processor.getParameters())
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
    if (onPresetApplied)
        onPresetApplied();
}

juce::File KW_EditorPresetsMech::getPresetFolder()
{
    const juce::File folder(presetFolderPath);
    if (folder.isDirectory())
        return folder;

    const auto created = folder.createDirectory();
    if (created.failed() && !folderErrorShown)
    {
        folderErrorShown = true;
        modalLayer.showMessage("Preset Folder", "Could not create the preset folder:\n" + folder.getFullPathName()
                                                    + "\n\n" + created.getErrorMessage());
    }
    return folder;
}

bool KW_EditorPresetsMech::writePresetTo(const juce::File& file)
{
    const auto state = apvts.copyState();
    return state.isValid() && kw_writePresetFile(state, file);
}

std::optional<juce::String> KW_EditorPresetsMech::loadPreset(const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    if (!file.existsAsFile())
        return "\"" + name
               + "\" could not be found: it is no longer in the preset folder.\n\n"
                 "The list now shows the presets that are there.";
    const auto tree = kw_readPresetFile(file);
    if (!tree)
        return "\"" + name + "\" is not a valid " + processor.getName() + " preset.";
    if (!tree->isValid())
        return "Could not read \"" + name + "\".";
    kw_applyPresetTree(apvts, *tree, currentPresetName);
    if (onPresetApplied)
        onPresetApplied();
    return std::nullopt;
}

void KW_EditorPresetsMech::paint(juce::Graphics& g)
{
    g.setColour(hv_presetbar_bg);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
}

void KW_EditorPresetsMech::resized()
{
    prevButton.setBounds(6, 4, 24, 24);
    presetBox.setBounds(34, 4, 188, 24);
    nextButton.setBounds(226, 4, 24, 24);
    saveButton.setBounds(268, 4, 62, 24);
    saveAsButton.setBounds(340, 4, 78, 24);
    deleteButton.setBounds(428, 4, 66, 24);
}
