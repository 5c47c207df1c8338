#pragma once

// The about overlay: a translucent layer over the whole main view with a
// centred card naming the hall and the plug-in, its version, the credits
// with two web links, the supporter's logo and the preset folder. Hidden
// until the info button opens it; any click outside the links, or any key,
// hides it again.

#include <juce_gui_basics/juce_gui_basics.h>

class KW_InfoLayer : public juce::Component
{
public:
    KW_InfoLayer();

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    juce::Image logo;
    juce::HyperlinkButton projectLink;
    juce::HyperlinkButton makerLink;
    juce::Rectangle<int> infoCardBounds;
    juce::String folderText; // the preset folder, set once by the main view
};
