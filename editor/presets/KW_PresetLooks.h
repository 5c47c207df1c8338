#pragma once

// The looks of the preset bar and of the dialog cards: the bar's look for
// its combo box and text buttons, the bar's two chevron step buttons, a dark
// colour scheme, and the dialog look for the card's text field and buttons.

#include <juce_gui_basics/juce_gui_basics.h>

// The bar's combo box (with its pop-up list) and its "SAVE", "SAVE AS" and
// "DELETE" buttons: thin outlines, monospaced caps, the accent on hover.
class KW_PresetBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KW_PresetBarLookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool buttonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
};

// A step button of the bar drawn as a chevron pointing left or right.
class KW_ChevronButton : public juce::Button
{
public:
    KW_ChevronButton(const juce::String& name, bool pointsLeft);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    const bool pointsLeft;
};

// A dark colour scheme for framework controls; the dialog look builds on it.
class KW_LAFColours : public juce::LookAndFeel_V4
{
public:
    KW_LAFColours();
};

// The text field, the OK button and the "Cancel" button of a dialog card.
class KW_DialogLookAndFeel : public KW_LAFColours
{
public:
    KW_DialogLookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
};

// The frame rectangle of a button: its bounds inset by half a pixel, so a
// one-pixel outline falls on whole pixels.
juce::Rectangle<float> kw_buttonFrame(const juce::Component& button);
