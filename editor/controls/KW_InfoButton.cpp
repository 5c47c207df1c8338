/*
 * Draws the info button as an outlined circle with a dot and a stem forming the letter, tinted and
 * accented on hover or press.
 */
#include "editor/controls/KW_InfoButton.h"

#include "plugin/ZMConstants.h"

KW_InfoButton::KW_InfoButton() : juce::Button("info") {}

void KW_InfoButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // A half-pixel inset keeps the 1-pixel outline inside the bounds. The jmax stops a zero-sized
    // button from giving negative extents.
    const float dw = juce::jmax(0.0f, getWidth() - 1.0f);
    const float dh = juce::jmax(0.0f, getHeight() - 1.0f);
    const juce::Rectangle<float> circle(0.5f, 0.5f, dw, dh);

    // At rest, the ink is the text colour at reduced alpha.
    juce::Colour ink = hv_textcolour.withAlpha(static_cast<juce::uint8>(0x99));
    if (highlighted || down)
    {
        g.setColour(juce::Colour(down ? 0x24ffffffu : 0x12ffffffu));
        g.fillEllipse(circle);
        ink = hv_accent;
    }

    g.setColour(ink);
    g.drawEllipse(circle, 1.0f);

    const float cx = 0.5f + dw * 0.5f;
    const float cy = 0.5f + dh * 0.5f;
    // The dot sits above the centre and the stem runs below it, both centred horizontally on cx.
    g.fillEllipse(cx - 0.9f, cy - 4.4f, 1.8f, 1.8f);
    g.fillRect(juce::Rectangle<float>(cx - 0.6f, cy - 1.4f, 1.2f, 5.6f));
}
