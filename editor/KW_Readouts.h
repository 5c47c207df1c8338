#pragma once

// What the main view's read-outs show, as text. The values come from the
// engine's own geometry and tables: the distance and the travel time from
// the engine's source to the listener of the parameters' frame, and the
// decay the modes give there.

#include <juce_core/juce_core.h>

// Distance in metres from a listener at ("xpos", "ypos") to the engine's
// source, and the delay of the direct sound over it in whole milliseconds.
float kw_distanceToSource(float xpos, float ypos);
int kw_preDelayMilliseconds(float distance);

juce::String kw_coordinateText(float value);   // "5.00"
juce::String kw_decayTimeText(double seconds); // "2.66 s"
juce::String kw_distanceText(float distance);  // "4.42 m"
juce::String kw_preDelayText(float distance);  // "13 ms"
