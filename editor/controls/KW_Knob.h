#pragma once

// One of the four small knobs (gain, dry, damping, bass): a rotary slider
// turned by a vertical drag whose double-click returns it to its default.
//
// The base slider brackets that return with a change gesture of its own,
// nested inside the one its press has already begun, so the release then ends
// a gesture that is no longer open. The knob sets the default inside the
// press's gesture instead: the host sees one begin and one end per press.

#include <juce_gui_basics/juce_gui_basics.h>

class KW_Knob : public juce::Slider
{
public:
    KW_Knob();

    void mouseDoubleClick(const juce::MouseEvent& e) override;
};
