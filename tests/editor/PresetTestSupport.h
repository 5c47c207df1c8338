#pragma once

// Helpers of the preset tests: scratch folders, small file systems mounted
// for a test, and snapshots of the parameter values.

#include "editor/presets/KW_EditorPresetsMech.h"
#include "plugin/PluginProcessor.h"

#include <map>
#include <memory>
#include <string>

namespace zm_test
{
// A fresh empty folder under the temporary folder, removed with everything
// in it at the end of the scope.
class ScratchFolder
{
public:
    explicit ScratchFolder(const juce::String& name);
    ~ScratchFolder();
    const juce::File& get() const { return folder; }
    juce::File child(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

// A small tmpfs mounted on a fresh folder for the scope of a test. Needs the
// right to mount (root); mounted() is false where it is missing, and the test
// then skips that case.
class ScratchMount
{
public:
    explicit ScratchMount(const juce::String& options);
    ~ScratchMount();
    bool mounted() const { return isMounted; }
    bool remountReadOnly();
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
    bool isMounted = false;
};

// A limit on the size of every file this process writes, for its scope: a
// write past it comes up short, for root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    bool active() const { return isActive; }

private:
    bool isActive = false;
};

// Fills the file system that holds the folder until no byte more fits.
void fillFileSystem(const juce::File& folder);

using ParameterSnapshot = std::map<juce::String, float>;
ParameterSnapshot snapshotOf(ZMSpatialReverbAudioProcessor& processor);

std::string bytesOf(const juce::File& file);

// A preset file's text with every parameter at its default except the given.
juce::String presetTextWith(const std::map<juce::String, float>& values);

// The preset bar as the main view sets it up, in a 900 x 727 parent, with the
// processor's data folder in a scratch folder. Presets written before
// setUp() are listed by it.
struct PresetBarFixture
{
    PresetBarFixture();
    ~PresetBarFixture();

    void setUp();
    juce::File presetFolder() const;
    juce::File writePreset(const juce::String& name, const std::map<juce::String, float>& values = {}) const;
    // A click as the framework delivers it, through the message loop.
    void click(juce::Button& button) const;
    void pressKeyInNameField(int keyCode) const;
    bool cardShows(const juce::String& title, const juce::String& message) const;

    ScratchFolder data { "zm_preset_bar" };
    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor;
    juce::Component parent;
    std::unique_ptr<KW_EditorPresetsMech> bar;
    int applied = 0;
};
} // namespace zm_test
