/*
 * The head-angle dial's drag handling. It records the value and pointer position on press, maps
 * each drag to a wrapped value, and brackets the drag with the parameter's change gesture.
 */
#include "editor/controls/KW_CircularSlider.h"

#include <cmath>

KW_CircularSlider::KW_CircularSlider() : juce::Slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox) {}

double KW_CircularSlider::wrappedDragValue(double startValue, float dy, double minimum, double span, int pixels)
{
    // Example on a range of -180 to 180 (span 360) with 360 pixels per turn: start 170, dy 20
    // gives fmod(370, 360) = 10, then -170. Start -170 with dy -20 gives fmod(-10, 360) = -10,
    // which the next step lifts to 350, giving 170.
    double v = std::fmod(span / pixels * dy + startValue - minimum, span);
    if (v < 0.0)
        v += span;
    return v + minimum;
}

void KW_CircularSlider::mouseDown(const juce::MouseEvent& e)
{
    dragStartValue = getValue();
    // Screen y grows downward, so start minus current makes an upward drag positive.
    dragStartY = e.position.y;
    if (gestureParameter != nullptr)
        gestureParameter->beginChangeGesture();
}

void KW_CircularSlider::mouseDrag(const juce::MouseEvent& e)
{
    const double minimum = getMinimum();
    // The value of at least 1 keeps the pixels-per-turn division away from zero.
    const int pixels = juce::jmax(1, getMouseDragSensitivity());
    const float dy = dragStartY - e.position.y;
    setValue(wrappedDragValue(dragStartValue, dy, minimum, getMaximum() - minimum, pixels), juce::sendNotificationSync);
}

void KW_CircularSlider::mouseUp(const juce::MouseEvent&)
{
    if (gestureParameter != nullptr)
        gestureParameter->endChangeGesture();
}

void KW_CircularSlider::mouseDoubleClick(const juce::MouseEvent&) {}
