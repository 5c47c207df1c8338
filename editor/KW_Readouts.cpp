#include "editor/KW_Readouts.h"

#include "editor/room/HallGeometry.h"

#include <cmath>

namespace
{
constexpr float kMillisecondsPerMetre = 2.915452f; // 1000 / 343
} // namespace

float kw_decayTimeSeconds(float damping)
{
    const float t = (damping - 0.3f) / -1.7f + 1.0f;
    return 8.0f * t * t + 2.0f;
}

float kw_distanceToSource(float hallX, float hallY)
{
    return std::hypot(hallX - kw_hall::kSource.x, hallY - kw_hall::kSource.y);
}

int kw_preDelayMilliseconds(float distance) { return juce::roundToInt(kMillisecondsPerMetre * distance); }

juce::String kw_coordinateText(float value) { return juce::String(value, 2); }

juce::String kw_decayTimeText(float damping) { return juce::String(kw_decayTimeSeconds(damping), 2) + " s"; }

juce::String kw_distanceText(float distance) { return juce::String(distance, 2) + " m"; }

juce::String kw_preDelayText(float distance) { return juce::String(kw_preDelayMilliseconds(distance)) + " ms"; }
