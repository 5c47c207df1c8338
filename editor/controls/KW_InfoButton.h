#pragma once

// The small circular button marked with a letter i that opens the about
// overlay.

#include <juce_gui_basics/juce_gui_basics.h>

class KW_InfoButton : public juce::Button
{
public:
    KW_InfoButton();

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
