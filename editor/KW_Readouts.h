#pragma once

// What the main view's read-outs show, as plain functions of the parameters
// and of the listener drawn in the room view.

#include <juce_core/juce_core.h>

// The decay time in seconds: 10 s at damping 0.3, 2 s at damping 2.0.
float kw_decayTimeSeconds(float damping);

// Distance in hall metres from a floor point to the drawn source (5.0, 3.6),
// and the sound's travel time over it in whole milliseconds.
float kw_distanceToSource(float hallX, float hallY);
int kw_preDelayMilliseconds(float distance);

juce::String kw_coordinateText(float value);  // "5.00"
juce::String kw_decayTimeText(float damping); // "4.77 s"
juce::String kw_distanceText(float distance); // "4.83 m"
juce::String kw_preDelayText(float distance); // "14 ms"
