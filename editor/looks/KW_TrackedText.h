#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws text letter by letter with `tracking` extra pixels between letters,
// the run centred horizontally on `area` (it may start left of a narrow
// area; nothing is clipped) and each letter centred vertically in it. Every
// character is measured alone, so there is no kerning. Leaves `font` and
// `colour` set on the context. Only centred placement is supported.
void kw_drawTrackedText(juce::Graphics& g, const juce::String& text, juce::Font font, float tracking,
                        juce::Rectangle<float> area, juce::Justification justification, juce::Colour colour);

// The width of such a run: every letter's own width plus the tracking
// between letters.
float kw_trackedTextWidth(const juce::String& text, const juce::Font& font, float tracking);
