#pragma once

// The preset bar of the main view. This is its placeholder: it takes the
// bar's rectangle and does nothing yet.

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KW_EditorPresetsMech : public juce::Component
{
public:
    KW_EditorPresetsMech(ZMSpatialReverbAudioProcessor& processor,
                         juce::AudioProcessorValueTreeState& apvts);

    // Fills the bar; called once by the main view's set-up.
    void setUpPresets();

    // Called after a preset has replaced the parameters.
    std::function<void()> onPresetApplied;
};
