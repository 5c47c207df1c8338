/*
 * Draws the preset bar and the dialog cards by overriding framework look-and-feel hooks. The bar's
 * text buttons, the chevron buttons and the dialog buttons share one frame rectangle, corner
 * radius and outline width, so their outlines line up. Hover and press fill that frame with
 * translucent white, the press stronger. The constructors only set colour IDs; the framework's own
 * drawing uses them for every part not overridden here.
 */
#include "editor/presets/KW_PresetLooks.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

namespace
{
constexpr float kCorner = 3.0f;
constexpr float kOutline = 1.0f;
// ARGB values: white at alpha 0x24 (about 14%) when pressed and 0x12 (about 7%) under the mouse.
const juce::Colour kPressedFill { 0x24ffffff };
const juce::Colour kHoverFill { 0x12ffffff };

// Text and symbols of the bar: dimmed when disabled, the accent under the
// mouse, a quiet label colour at rest.
juce::Colour barSymbolColour(bool enabled, bool highlighted, bool down)
{
    if (!enabled)
        return hv_text_readout;
    return highlighted || down ? hv_accent : hv_text_smalllabel;
}

// The frame is inset by half a pixel, and its size shrinks by one, so a one-pixel stroke covers
// whole pixels. For a 40×20 button the edges lie at 0.5 and 39.5 across, 0.5 and 19.5 down. The
// jmax keeps a zero size from going negative.
juce::Rectangle<float> frameOfSize(int width, int height)
{
    return { 0.5f, 0.5f, static_cast<float>(juce::jmax(0, width - 1)), static_cast<float>(juce::jmax(0, height - 1)) };
}

void strokeSymbol(juce::Graphics& g, const juce::Path& path)
{
    // The combo box arrow and the chevron share this 1.2 px stroke with rounded joints and caps,
    // so both symbols have the same weight.
    g.strokePath(path, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// This version takes the component's own size. drawComboBox receives its size as parameters and
// calls frameOfSize directly.
juce::Rectangle<float> kw_buttonFrame(const juce::Component& button)
{
    return frameOfSize(button.getWidth(), button.getHeight());
}

KW_PresetBarLookAndFeel::KW_PresetBarLookAndFeel()
{
    setColour(juce::ComboBox::textColourId, hv_textcolour);
    setColour(juce::PopupMenu::textColourId, hv_textcolour);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff141518));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0x1affffff));
    setColour(juce::PopupMenu::highlightedTextColourId, hv_accent);
}

// The colour passed in is ignored, so the button's own colour IDs have no effect here. The outline
// is always drawn; the fill appears only on hover or press, whether or not the button is enabled.
void KW_PresetBarLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool highlighted, bool down)
{
    const auto frame = kw_buttonFrame(button);
    if (highlighted || down)
    {
        g.setColour(down ? kPressedFill : kHoverFill);
        g.fillRoundedRectangle(frame, kCorner);
    }
    g.setColour(hv_presetbar_border);
    g.drawRoundedRectangle(frame, kCorner, kOutline);
}

void KW_PresetBarLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    g.setColour(barSymbolColour(button.isEnabled(), highlighted, down));
    g.setFont(kw_font("Menlo", 11.0f));
    // The final false turns off ellipses, so text that does not fit is cut off rather than ended
    // with dots.
    g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

juce::Font KW_PresetBarLookAndFeel::getPopupMenuFont() { return kw_font("Menlo", 13.0f); }

// The button area parameters go unused: the arrow is placed at fixed offsets from the right edge.
void KW_PresetBarLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                           juce::ComboBox& box)
{
    const auto frame = frameOfSize(width, height);
    g.setColour(juce::Colour(0x0dffffff));
    g.fillRoundedRectangle(frame, kCorner);
    g.setColour(hv_presetbar_border);
    g.drawRoundedRectangle(frame, kCorner, kOutline);

    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    juce::Path arrow;
    // A downward V, 7 px wide from w−16.5 to w−9.5 with its tip at w−13, spanning 3.8 px around
    // the vertical centre.
    arrow.startNewSubPath(w - 16.5f, h / 2.0f - 1.8f);
    arrow.lineTo(w - 13.0f, h / 2.0f + 2.0f);
    arrow.lineTo(w - 9.5f, h / 2.0f - 1.8f);
    g.setColour(box.isEnabled() ? hv_accent : hv_text_readout);
    strokeSymbol(g, arrow);
}

juce::Font KW_PresetBarLookAndFeel::getComboBoxFont(juce::ComboBox&) { return kw_font("Menlo", 12.5f); }

void KW_PresetBarLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label runs from x = 9 to width − 17. This keeps the text clear of the arrow, which
    // begins 16.5 px from the right edge.
    label.setBounds(9, 0, box.getWidth() - 26, box.getHeight());
    label.setFont(getComboBoxFont(box));
    label.setJustificationType(juce::Justification::centredLeft);
}

KW_ChevronButton::KW_ChevronButton(const juce::String& name, bool left) : juce::Button(name), pointsLeft(left) {}

void KW_ChevronButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto frame = kw_buttonFrame(*this);
    const bool enabled = isEnabled();
    // Unlike the bar's text buttons, a disabled chevron gets no hover or press fill.
    if (enabled && (highlighted || down))
    {
        g.setColour(down ? kPressedFill : kHoverFill);
        g.fillRoundedRectangle(frame, kCorner);
    }
    g.setColour(hv_presetbar_border);
    g.drawRoundedRectangle(frame, kCorner, kOutline);

    const auto centre = frame.getCentre();
    // The tip sits at centre.x + dx and both arms at centre.x − dx. A negative dx therefore points
    // the chevron left. It is 3.5 px wide and 7.2 px tall.
    const float dx = pointsLeft ? -1.75f : 1.75f;
    juce::Path chevron;
    chevron.startNewSubPath(centre.x - dx, centre.y - 3.6f);
    chevron.lineTo(centre.x + dx, centre.y);
    chevron.lineTo(centre.x - dx, centre.y + 3.6f);
    g.setColour(barSymbolColour(enabled, highlighted, down));
    strokeSymbol(g, chevron);
}

// Colours only; nothing is drawn here.
KW_LAFColours::KW_LAFColours()
{
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff333333));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff1a1a1a));
    setColour(juce::TextButton::textColourOffId, hv_textcolour);
    setColour(juce::CaretComponent::caretColourId, hv_textcolour);
    setColour(juce::TextEditor::textColourId, hv_textcolour);
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff0d0d0e));
    setColour(juce::TextEditor::outlineColourId, juce::Colour(0xff4c4c4c));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xff666666));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0xff4c4c4c));
    setColour(juce::PopupMenu::textColourId, hv_textcolour);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff000000));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff4c4c4c));
    setColour(juce::PopupMenu::highlightedTextColourId, hv_textcolour.withBrightness(1.0f));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff1f1f1f));
    setColour(juce::ComboBox::textColourId, hv_textcolour);
    setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff0d0d0d));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff666666));
}

KW_DialogLookAndFeel::KW_DialogLookAndFeel()
{
    // The base constructor runs first, so these text field colours replace the ones KW_LAFColours
    // sets.
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x0dffffff));
    setColour(juce::TextEditor::textColourId, hv_textcolour);
    setColour(juce::TextEditor::outlineColourId, hv_accent);
    setColour(juce::TextEditor::focusedOutlineColourId, hv_accent);
    setColour(juce::TextEditor::highlightColourId, hv_accent.withAlpha(static_cast<juce::uint8>(0x4c)));
    setColour(juce::TextEditor::highlightedTextColourId, hv_backfillcolour);
    setColour(juce::CaretComponent::caretColourId, hv_accent);
}

void KW_DialogLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    const auto frame = kw_buttonFrame(button);
    // Unlike the bar, a dialog button always has a faint fill: alpha 0x08 at rest, 0x17 under the
    // mouse and 0x29 when pressed. Hover and press also turn the outline to the accent at alpha
    // 0x8c.
    g.setColour(juce::Colour(down ? 0x29ffffffu : highlighted ? 0x17ffffffu : 0x08ffffffu));
    g.fillRoundedRectangle(frame, kCorner);
    g.setColour(highlighted || down ? hv_accent.withAlpha(static_cast<juce::uint8>(0x8c)) : hv_dialog_border);
    g.drawRoundedRectangle(frame, kCorner, kOutline);
}

void KW_DialogLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // Text colour follows only hover and press; the enabled state is not consulted.
    g.setColour(highlighted || down ? hv_accent : hv_textcolour);
    g.setFont(kw_font("Helvetica Neue", 14.0f));
    g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}
