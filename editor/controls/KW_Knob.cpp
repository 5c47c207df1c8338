/*
 * On double-click, sets the default straight away, inside the gesture the press already opened.
 */
#include "KW_Knob.h"

KW_Knob::KW_Knob() : juce::Slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox) {}

void KW_Knob::mouseDoubleClick(const juce::MouseEvent&)
{
    if (isEnabled() && isDoubleClickReturnEnabled())
        setValue(getDoubleClickReturnValue(), juce::sendNotificationSync);
}
