#pragma once

// Looks of the rotary controls. RotaryLookAndFeel draws a knob as a dark disc
// carrying its value as text, a faint track arc, an accent value arc and a
// white thumb dot; HeadAngleLookAndFeel turns the same drawing into a
// full-circle compass dial in whole degrees by changing only the angles and
// the text.

#include <juce_gui_basics/juce_gui_basics.h>

class RotaryLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RotaryLookAndFeel();

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Angles in radians, 0 straight up, growing clockwise.
    virtual juce::String formatValue(const juce::Slider& slider) const;
    virtual void getTrackAngles(float& start, float& end) const;
    virtual float getActiveArcStartAngle(float trackStart) const;
    virtual float getValueAngle(const juce::Slider& slider, float start, float end, float proportion) const;

    // Sizes of one drawing; a control whose shorter side exceeds 89 pixels
    // draws large.
    struct KnobMetrics
    {
        float arcRadius, discRadius, strokeWidth, dotRadius, fontHeight;
    };
    static KnobMetrics metricsFor(int width, int height);
};

class HeadAngleLookAndFeel : public RotaryLookAndFeel
{
public:
    juce::String formatValue(const juce::Slider& slider) const override;
    void getTrackAngles(float& start, float& end) const override;
    float getActiveArcStartAngle(float trackStart) const override;
    float getValueAngle(const juce::Slider& slider, float start, float end, float proportion) const override;
};
