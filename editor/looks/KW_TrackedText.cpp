/*
 * Measures and draws letter-spaced text one character at a time. kw_drawTrackedText finds the
 * run's left edge with kw_trackedTextWidth, then advances by the same per-letter widths, so the
 * drawn run spans exactly the measured width.
 */
#include "editor/looks/KW_TrackedText.h"

float kw_trackedTextWidth(const juce::String& text, const juce::Font& font, float tracking)
{
    const int n = text.length();
    float total = 0.0f;
    for (auto character : text)
        total += font.getStringWidthFloat(juce::String::charToString(character));
    // Tracking goes only between letters: "ABC" at 8 px per letter with tracking 2 gives 24 + 2 ×
    // 2 = 28, and an empty string gives 0 rather than a negative width.
    return n > 0 ? total + tracking * static_cast<float>(n - 1) : 0.0f;
}

void kw_drawTrackedText(juce::Graphics& g, const juce::String& text, juce::Font font, float tracking,
                        juce::Rectangle<float> area, juce::Justification justification, juce::Colour colour)
{
    juce::ignoreUnused(justification); // every caller centres its run
    g.setFont(font);
    g.setColour(colour);

    float x = area.getX() + area.getWidth() * 0.5f - kw_trackedTextWidth(text, font, tracking) * 0.5f;
    for (auto character : text)
    {
        const auto letter = juce::String::charToString(character);
        const float width = font.getStringWidthFloat(letter);
        g.drawText(letter, juce::Rectangle<float>(x, area.getY(), width, area.getHeight()),
                   juce::Justification::centred, false);
        x += width + tracking;
    }
}
