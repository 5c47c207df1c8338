/*
 * Thin wrappers that turn the engine's hall geometry into the numbers and text the main view's
 * read-outs show. Pre-delay is the direct sound's travel time over the distance, rounded to the
 * nearest whole millisecond.
 */
#include "editor/KW_Readouts.h"

#include "engine/HV_HallGeometry.h"

float kw_distanceToSource(float xpos, float ypos) { return hv_hall::distanceToSource(xpos, ypos); }

int kw_preDelayMilliseconds(float distance) { return juce::roundToInt(hv_hall::travelMilliseconds(distance)); }

// Every numeric read-out uses exactly two decimals.
juce::String kw_coordinateText(float value) { return juce::String(value, 2); }

juce::String kw_decayTimeText(double seconds) { return juce::String(seconds, 2) + " s"; }

juce::String kw_distanceText(float distance) { return juce::String(distance, 2) + " m"; }

juce::String kw_preDelayText(float distance) { return juce::String(kw_preDelayMilliseconds(distance)) + " ms"; }
