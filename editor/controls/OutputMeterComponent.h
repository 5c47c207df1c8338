#pragma once

// The two-row output level meter (left and right ear) under the heading
// "OUTPUT". The main view's timer sets the levels; the meter only draws.

#include <juce_gui_basics/juce_gui_basics.h>

class OutputMeterComponent : public juce::Component
{
public:
    void paint(juce::Graphics& g) override;
    void resized() override {}

    // The meter spans -60 dB to 0 dB of the linear peak: a level below 1e-6
    // heads for 0, full scale for 1.
    static float targetFor(float level);
    // One tick of the ballistics: a fast rise and a slower fall.
    static float eased(float shown, float target);

    // Takes one tick of published peak levels (linear, per ear).
    void follow(float levelL, float levelR);

    float targetLevelL = 0.0f, targetLevelR = 0.0f;
    float shownLevelL = 0.0f, shownLevelR = 0.0f;

private:
    void drawMeterRow(juce::Graphics& g, float y, const juce::String& label, float level) const;
};
