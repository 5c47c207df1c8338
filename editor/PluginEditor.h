#pragma once

// The plug-in window. It keeps the main view at its 900 x 727 design size and
// makes the window resizable by scaling the whole view with one transform;
// the scale lives in the state property "editorscale", so it travels with
// the host's session.

#include "editor/KW_EditorView.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZMSpatialReverbAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kMinimumWidth = 675;
    static constexpr int kMinimumHeight = 545;
    static constexpr int kMaximumWidth = 1350;
    static constexpr int kMaximumHeight = 1090;
    // 900 / 727 in single precision, widened.
    static constexpr double kAspectRatio = static_cast<double>(900.0f / 727.0f);

    explicit ZMSpatialReverbAudioProcessorEditor(ZMSpatialReverbAudioProcessor& processor);
    ~ZMSpatialReverbAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The window size that a stored scale asks for, before the limits apply.
    static juce::Point<int> requestedSize(float scale);

private:
    ZMSpatialReverbAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;

public:
    KW_EditorView view;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZMSpatialReverbAudioProcessorEditor)
};
