#pragma once

// The head-angle dial: a rotary slider turned by a vertical drag that wraps
// around its range, so the head can be turned endlessly. It brackets every
// drag with its parameter's change gesture itself, since it bypasses the
// base slider's press and release handling. A double-click does nothing: a
// head turned by accident must not snap back to straight ahead.

#include <juce_audio_processors/juce_audio_processors.h>

class KW_CircularSlider : public juce::Slider
{
public:
    KW_CircularSlider();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    // The base slider resets to its double-click value here, outside its
    // press handling.
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    // The value a drag of dy pixels upward (negative: downward) gives from
    // startValue on a range of `minimum` to `minimum + span` that a travel of
    // `pixels` turns once: past either end it continues from the other.
    static double wrappedDragValue(double startValue, float dy, double minimum, double span, int pixels);

    juce::RangedAudioParameter* gestureParameter = nullptr;

private:
    double dragStartValue = 0.0;
    float dragStartY = 0.0f;
};
