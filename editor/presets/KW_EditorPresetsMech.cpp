#include "editor/presets/KW_EditorPresetsMech.h"

KW_EditorPresetsMech::KW_EditorPresetsMech(ZMSpatialReverbAudioProcessor&,
                                           juce::AudioProcessorValueTreeState&)
{
}

void KW_EditorPresetsMech::setUpPresets() {}
