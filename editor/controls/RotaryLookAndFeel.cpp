/*
 * Draws every rotary control through one routine whose angles and text come from four virtual
 * hooks. The knobs take the base hooks and the head-angle dial overrides all four. All angles are
 * in radians, 0 straight up and clockwise positive.
 */
#include "editor/controls/RotaryLookAndFeel.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kKnobTrackHalfSpan = 2.3561945f; // 135 degrees
constexpr float kPi = 3.1415927f;
} // namespace

RotaryLookAndFeel::RotaryLookAndFeel()
{
    // These colours serve any framework drawing that reads them; this class's own drawing uses its
    // colours directly.
    setColour(juce::Slider::rotarySliderFillColourId, hv_accent);
    setColour(juce::Slider::rotarySliderOutlineColourId, arcTrack);
}

RotaryLookAndFeel::KnobMetrics RotaryLookAndFeel::metricsFor(int width, int height)
{
    // The large set applies only when the shorter side exceeds 89 pixels. At 89 or below, the
    // small set is used.
    if (std::min(width, height) > 89)
        return { 42.0f, 34.0f, 2.5f, 1.75f, 16.0f };
    return { 31.0f, 24.5f, 2.2f, 1.5f, 13.5f };
}

void RotaryLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float, float, juce::Slider& slider)
{
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    const auto m = metricsFor(width, height);

    // The framework's start and end angles are ignored; the hooks supply them.
    float start = 0.0f, end = 0.0f;
    getTrackAngles(start, end);
    const float angle = getValueAngle(slider, start, end, sliderPosProportional);

    juce::Path track;
    // The full track is drawn first with butt ends, so the value arc lies on top of it.
    track.addCentredArc(cx, cy, m.arcRadius, m.arcRadius, 0.0f, start, end, true);
    g.setColour(arcTrack);
    g.strokePath(track, juce::PathStrokeType(m.strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    const float arcStart = getActiveArcStartAngle(start);
    juce::Path valueArc;
    // Ordering by min and max lets the value arc run either way from its start, which is needed
    // when the dial's angle is negative.
    valueArc.addCentredArc(cx, cy, m.arcRadius, m.arcRadius, 0.0f, std::min(angle, arcStart), std::max(angle, arcStart),
                           true);
    g.setColour(hv_accent);
    g.strokePath(valueArc,
                 juce::PathStrokeType(m.strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The disc is drawn over the arcs' centre and carries the value text.
    const juce::Rectangle<float> disc(cx - m.discRadius, cy - m.discRadius, 2.0f * m.discRadius, 2.0f * m.discRadius);
    g.setColour(discBody);
    g.fillEllipse(disc);
    g.setColour(discStroke);
    g.drawEllipse(disc, 1.0f);

    g.setColour(textValue);
    g.setFont(kw_font("Menlo", m.fontHeight));
    g.drawText(formatValue(slider), disc, juce::Justification::centred, false);

    // With 0 up and clockwise positive, x uses sine and y subtracts cosine because screen y grows
    // downward. For example, angle 0 puts the dot directly above the centre.
    const float dotX = cx + m.arcRadius * std::sin(angle);
    const float dotY = cy - m.arcRadius * std::cos(angle);
    g.setColour(juce::Colours::white);
    g.fillEllipse(dotX - m.dotRadius, dotY - m.dotRadius, 2.0f * m.dotRadius, 2.0f * m.dotRadius);
}

juce::String RotaryLookAndFeel::formatValue(const juce::Slider& slider) const
{
    // Knobs show their raw value with two decimals.
    return juce::String(slider.getValue(), 2);
}

void RotaryLookAndFeel::getTrackAngles(float& start, float& end) const
{
    // The track spans plus and minus 135 degrees, a 270-degree sweep with the gap at the bottom.
    start = -kKnobTrackHalfSpan;
    end = kKnobTrackHalfSpan;
}

// The knob's value arc always grows from the track's start.
float RotaryLookAndFeel::getActiveArcStartAngle(float trackStart) const { return trackStart; }

float RotaryLookAndFeel::getValueAngle(const juce::Slider&, float start, float end, float proportion) const
{
    // Linear in the slider's proportion: 0 gives -2.356, 0.5 gives 0 and 1 gives 2.356.
    return start + (end - start) * proportion;
}

juce::String HeadAngleLookAndFeel::formatValue(const juce::Slider& slider) const
{
    // The value is rounded to whole degrees and followed by a single unit character.
    return juce::String(juce::roundToInt(static_cast<float>(slider.getValue())))
           + juce::String::charToString(static_cast<juce::juce_wchar>(0x00b0));
}

void HeadAngleLookAndFeel::getTrackAngles(float& start, float& end) const
{
    // The track is the full circle.
    start = -kPi;
    end = kPi;
}

// The value arc grows from straight up, so it runs clockwise for positive angles and
// counter-clockwise for negative ones.
float HeadAngleLookAndFeel::getActiveArcStartAngle(float) const { return 0.0f; }

float HeadAngleLookAndFeel::getValueAngle(const juce::Slider& slider, float, float, float) const
{
    // The slider's value is taken as degrees directly, ignoring the proportion. For example, -90
    // gives -pi/2, putting the dot at the left.
    return static_cast<float>(slider.getValue()) * kDegreesToRadians;
}
