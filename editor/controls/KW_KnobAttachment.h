#pragma once

// A knob bound to its parameter by the framework's slider attachment, showing
// what the parameter reports. The framework hands the knob the value a host
// wrote as it came; for a NaN the parameter reports its default, while the
// knob would hold the NaN in its text and angle. A slider holding a NaN also
// never finds its value equal to itself, so it posts its own change message
// again and again, and the message thread never gets out of its queue.

#include <juce_audio_processors/juce_audio_processors.h>

class KW_KnobAttachment final : private juce::Slider::Listener
{
public:
    KW_KnobAttachment(juce::RangedAudioParameter& parameter, juce::Slider& knob);
    ~KW_KnobAttachment() override;

private:
    void sliderValueChanged(juce::Slider*) override;

    juce::RangedAudioParameter& parameter;
    juce::Slider& knob;
    juce::SliderParameterAttachment framework;
};
