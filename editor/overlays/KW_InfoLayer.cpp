/*
 * Draws the about overlay. The constructor loads the embedded logo and styles the two link
 * buttons, resized centres the card and places the links, and paint dims the whole layer before
 * drawing the card, its letter-spaced title lines, the credits, the logo and the preset folder on
 * top. A mouse press on the layer itself, or any key once it has focus, hides it.
 */
#include "editor/overlays/KW_InfoLayer.h"

#include "editor/looks/KW_Fonts.h"
#include "editor/looks/KW_TrackedText.h"
#include "plugin/ZMConstants.h"

#include "ZMImages.h"

namespace
{
const juce::URL kProjectSite { "https://vorneproject.org" };
const juce::URL kMakerSite { "https://halvane.org" };
const juce::Colour kDimming { 0x8c000000 };
constexpr int kCardWidth = 700;
constexpr int kCardHeight = 560;
} // namespace

KW_InfoLayer::KW_InfoLayer()
    : logo(juce::ImageCache::getFromMemory(ZMImages::logo_png, ZMImages::logo_pngSize)),
      projectLink("VORNE Project", kProjectSite), makerLink("Halvane", kMakerSite)
{
    for (auto* link : { &projectLink, &makerLink })
    {
        addAndMakeVisible(*link);
        link->setColour(juce::HyperlinkButton::textColourId, hv_textcolour.withAlpha(static_cast<juce::uint8>(0xb2)));
        link->setJustificationType(juce::Justification::centred);
    }
    // Lets the layer take keyboard focus, which keyPressed needs before any key can close it.
    setWantsKeyboardFocus(true);
}

void KW_InfoLayer::resized()
{
    // Centred with integer halves: a 900 × 700 layer puts the 700 × 560 card at (100, 70).
    infoCardBounds = { getWidth() / 2 - kCardWidth / 2, getHeight() / 2 - kCardHeight / 2, kCardWidth, kCardHeight };
    projectLink.setBounds(350, 350, 200, 38);
    makerLink.setBounds(350, 400, 200, 38);
}

void KW_InfoLayer::mouseDown(const juce::MouseEvent&) { setVisible(false); }

bool KW_InfoLayer::keyPressed(const juce::KeyPress&)
{
    setVisible(false);
    // Every key counts as handled, so none reaches the components behind the layer.
    return true;
}

void KW_InfoLayer::paint(juce::Graphics& g)
{
    const auto card = infoCardBounds.toFloat();

    // The veil goes first so the card drawn next stays opaque over it.
    g.fillAll(kDimming);
    g.setColour(hv_dialog_bg);
    g.fillRoundedRectangle(card, 6.0f);
    g.setColour(hv_dialog_border);
    g.drawRoundedRectangle(card, 6.0f, 1.0f);

    kw_drawTrackedText(g, "ZAMORVA", kw_font("Helvetica Neue", 21.0f, "Light"), 7.2f,
                       { card.getX(), 160.0f, card.getWidth(), 26.0f }, juce::Justification::centred,
                       juce::Colours::white);
    kw_drawTrackedText(g, "SPATIAL  REVERB", kw_font("Helvetica Neue", 12.0f, "Light"), 5.2f,
                       { card.getX(), 194.0f, card.getWidth(), 16.0f }, juce::Justification::centred,
                       hv_textcolour.withAlpha(static_cast<juce::uint8>(0xad)));
    kw_drawTrackedText(g, juce::String("VERSION ") + JucePlugin_VersionString, kw_font("Menlo", 9.5f), 0.95f,
                       { card.getX(), 228.0f, card.getWidth(), 14.0f }, juce::Justification::centred, hv_accent);

    // The version line leaves its face and the accent colour set.
    g.setFont(16.0f);
    g.drawText("CREATED BY", 400, 300, 100, 30, juce::Justification::centred, true);

    g.setColour(hv_textcolour);
    g.setFont(14.0f);
    // 106 px wide, ending just left of the logo: "supported by" in 14 px mono
    // is 101 px, one more than a 100 px box would show without an ellipsis.
    g.drawText("supported by", 572, 520, 106, 25, juce::Justification::left, true);

    // A logo that failed to decode is skipped; the 150 × 145 source region is drawn at 75 × 72.
    if (logo.isValid())
        g.drawImage(logo, 680, 505, 75, 72, 0, 0, 150, 145);

    g.setFont(11.0f);
    g.drawText("Presets folder -", 120, 590, 120, 20, juce::Justification::left, true);
    // Until the main view sets folderText, this line draws nothing.
    g.drawText(folderText, 120, 610, 700, 20, juce::Justification::left, true);
}
