#include "editor/controls/KW_KnobAttachment.h"

#include <cmath>

KW_KnobAttachment::KW_KnobAttachment(juce::RangedAudioParameter& p, juce::Slider& k)
    : parameter(p), knob(k), framework(p, k)
{
    // Listening after the framework's attachment, this sees every value it
    // gives the knob, on the message thread and before anything is drawn.
    knob.addListener(this);
}

KW_KnobAttachment::~KW_KnobAttachment() { knob.removeListener(this); }

// Only a host's value can be no number here. The knob takes what the
// parameter reports instead, without notifying anyone: the parameter already
// holds what the host wrote.
void KW_KnobAttachment::sliderValueChanged(juce::Slider*)
{
    if (!std::isfinite(knob.getValue()))
        knob.setValue(parameter.convertFrom0to1(parameter.getValue()), juce::dontSendNotification);
}
