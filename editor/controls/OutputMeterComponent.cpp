/*
 * Maps linear peaks to a -60 to 0 dB bar position, smooths them tick by tick, and paints a heading
 * with one labelled track per ear. follow() must run once per tick, before repainting, for the
 * bars to move.
 */
#include "editor/controls/OutputMeterComponent.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

#include <cmath>

namespace
{
// Design offsets: the track begins right of the row label, and the two rows sit under the heading.
constexpr float kTrackLeft = 18.0f;
constexpr float kRowTopL = 19.0f;
constexpr float kRowTopR = 34.0f;
} // namespace

float OutputMeterComponent::targetFor(float level)
{
    // Levels below the floor skip the logarithm, which would diverge at zero.
    if (level < 0.000001f)
        return 0.0f;
    // Example: a level of 0.1 is -20 dB, giving (-20 + 60) / 60 = 0.667. A level of 0.001 (-60 dB)
    // gives 0, and anything over full scale is clamped to 1.
    return juce::jlimit(0.0f, 1.0f, (20.0f * std::log10(level) + 60.0f) / 60.0f);
}

float OutputMeterComponent::eased(float shown, float target)
{
    // Example rise from shown 0.2 to target 1: 0.2 + 0.8 x 0.9 = 0.92 in one tick. A fall from 1
    // to 0 gives 0.8.
    const float c = shown < target ? 0.9f : 0.2f;
    return shown + (target - shown) * c;
}

void OutputMeterComponent::follow(float levelL, float levelR)
{
    targetLevelL = targetFor(levelL);
    targetLevelR = targetFor(levelR);
    shownLevelL = eased(shownLevelL, targetLevelL);
    shownLevelR = eased(shownLevelR, targetLevelR);
}

void OutputMeterComponent::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    g.fillAll(hv_backfillcolour);

    g.setColour(hv_text_heading);
    g.setFont(kw_font("Verdana", 9.0f, "Bold"));
    g.drawText("OUTPUT", juce::Rectangle<float>(0.0f, 0.0f, w, 9.0f), juce::Justification::centredLeft, false);

    drawMeterRow(g, kRowTopL, "L", shownLevelL);
    drawMeterRow(g, kRowTopR, "R", shownLevelR);
}

void OutputMeterComponent::drawMeterRow(juce::Graphics& g, float y, const juce::String& label, float level) const
{
    // The track fills the width left after the label column.
    const float trackWidth = static_cast<float>(getWidth()) - kTrackLeft;

    g.setColour(hv_text_heading);
    g.setFont(kw_font("Menlo", 9.0f));
    g.drawText(label, juce::Rectangle<float>(0.0f, y, 9.0f, 10.0f), juce::Justification::centredLeft, false);

    g.setColour(hv_metertrack);
    g.fillRoundedRectangle(kTrackLeft, y + 2.5f, trackWidth, 5.0f, 3.0f);

    // Near-silent levels draw no fill, avoiding a sliver of accent.
    if (level > 0.001f)
    {
        g.setColour(hv_accent);
        // The fill width is proportional to the shown level over the same track.
        g.fillRoundedRectangle(kTrackLeft, y + 2.5f, trackWidth * level, 5.0f, 3.0f);
    }
}
