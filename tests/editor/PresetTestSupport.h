#pragma once

// Helpers of the preset tests: scratch folders, small file systems mounted
// for a test, and snapshots of the parameter values.

#include "plugin/PluginProcessor.h"

#include <map>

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

// Fills the file system that holds the folder until no byte more fits.
void fillFileSystem(const juce::File& folder);

using ParameterSnapshot = std::map<juce::String, float>;
ParameterSnapshot snapshotOf(ZMSpatialReverbAudioProcessor& processor);

juce::MemoryBlock bytesOf(const juce::File& file);
} // namespace zm_test
