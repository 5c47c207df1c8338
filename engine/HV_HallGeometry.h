#pragma once

// The hall floor as the engine, the table generator and the window know it,
// in the listener frame of the "xpos"/"ypos" parameters (metres): the 13
// reference positions of the measured field, the boundary of the area their
// mesh covers, the source, and how far and how long its sound travels.

#include <cmath>

namespace hv_hall
{
struct Point
{
    float x;
    float y;
};

constexpr int kReferencePositions = 13;

// Reference positions 1 to 13, position n at index n - 1.
constexpr Point kReference[kReferencePositions] = {
    { 3.77136f, 4.768445f },  { 5.290236f, 4.981984f }, { 6.896939f, 5.112862f }, { 3.717975f, 8.818783f },
    { 5.254073f, 8.904887f }, { 6.79017f, 8.992713f },  { 3.542323f, 11.78249f }, { 5.07842f, 11.87203f },
    { 6.614518f, 11.95986f }, { 8.989269f, 1.84435f },  { 1.809908f, 1.291562f }, { 0.8662074f, 7.968074f },
    { 9.536891f, 8.284937f },
};

constexpr Point reference(int position) { return kReference[position - 1]; }

// Boundary of the covered area as position numbers, counter-clockwise,
// walked 8 -> 7 -> 12 -> 11 -> 10 -> 13 -> 9 -> back to 8.
constexpr int kBoundaryLength = 7;
constexpr int kBoundary[kBoundaryLength] = { 8, 7, 12, 11, 10, 13, 9 };

// Mean of the reference positions: a point well inside the covered area.
constexpr Point kMean = { 5.242945f, 7.42946f };

// The source, at a larger y than every listener position.
constexpr Point kSource = { 4.6616764f, 15.407469f };

// Metres per second: the engine delays the direct sound and the field by
// the travel time from the source.
constexpr float kSpeedOfSound = 343.0f;

// Straight distance in metres from a listener at (x, y) to the source.
inline float distanceToSource(float x, float y)
{
    const float dx = kSource.x - x;
    const float dy = kSource.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

// How long the sound takes over a distance: the delay of the direct sound's
// arrival, in milliseconds.
inline float travelMilliseconds(float distance) { return distance * (1000.0f / kSpeedOfSound); }
} // namespace hv_hall
