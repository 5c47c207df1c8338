/*
 * Shows the unsupported sample rate the host runs at. showRate rebuilds the message and visibility
 * only when the rate changes, and paint draws it in a bordered box that lets every mouse click
 * through.
 */
#include "editor/overlays/KW_RateNotice.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

KW_RateNotice::KW_RateNotice()
{
    setInterceptsMouseClicks(false, false);
    setVisible(false);
}

void KW_RateNotice::showRate(int unsupportedRate)
{
    // Repeats of the rate already shown are ignored, so a steady report costs no repaint.
    if (unsupportedRate == shownRate)
        return;
    shownRate = unsupportedRate;
    text = juce::String(unsupportedRate)
           + " Hz is not supported: the audio passes through unprocessed. Use 44.1 or 48 kHz.";
    setVisible(unsupportedRate != 0);
    repaint();
}

void KW_RateNotice::paint(juce::Graphics& g)
{
    // Half a pixel in, so the 1 px border stays inside the bounds.
    const auto box = getLocalBounds().toFloat().reduced(0.5f);
    // Dark enough to read over the brightest part of the photograph.
    g.setColour(hv_backfillcolour.withAlpha(static_cast<juce::uint8>(0xe0)));
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(hv_accent);
    g.drawRoundedRectangle(box, 3.0f, 1.0f);
    g.setFont(kw_font("Menlo", 10.0f));
    g.drawText(text, getLocalBounds(), juce::Justification::centred, true);
}
