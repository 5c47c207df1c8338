/*
 * Draws the toggle as a rounded, outlined shape whose fill, outline and text colour depend on the
 * toggle state first, and on hover or press only while off.
 */
#include "editor/controls/KW_ToggleButtonLookAndFeel.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

namespace
{
const juce::Colour kPressedTint { 0x24ffffff };
const juce::Colour kHoverTint { 0x12ffffff };
} // namespace

void KW_ToggleButtonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                      bool highlighted, bool down)
{
    // A half-pixel inset keeps the 1-pixel outline inside the button. The jmax guards against zero
    // sizes.
    const juce::Rectangle<float> r(0.5f, 0.5f, juce::jmax(0.0f, button.getWidth() - 1.0f),
                                   juce::jmax(0.0f, button.getHeight() - 1.0f));
    const bool on = button.getToggleState();

    // While on, the accent fill is stronger when pressed. While off, only hover or press add a
    // faint tint, and at rest there is no fill at all.
    if (on)
    {
        g.setColour(hv_accent.withAlpha(static_cast<juce::uint8>(down ? 0x52 : 0x38)));
        g.fillRoundedRectangle(r, 3.0f);
    }
    else if (down || highlighted)
    {
        g.setColour(down ? kPressedTint : kHoverTint);
        g.fillRoundedRectangle(r, 3.0f);
    }
    // The outline turns accent only while on, so the state reads even without the fill.
    g.setColour(on ? hv_accent : hv_presetbar_border);
    g.drawRoundedRectangle(r, 3.0f, 1.0f);
}

void KW_ToggleButtonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                                bool down)
{
    // The on state always wins over hover and press. While off, the text brightens from the
    // small-label colour when hovered or pressed.
    if (button.getToggleState())
        g.setColour(hv_accent);
    else
        g.setColour(highlighted || down ? hv_textcolour : hv_text_smalllabel);
    g.setFont(kw_font("Menlo", 9.0f));
    // The text is centred in the full button and never shortened with an ellipsis.
    g.drawText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
               false);
}
