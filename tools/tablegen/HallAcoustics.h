// The physical model of the hall: its size, its surfaces' absorption, the air,
// and the boundaries near each reference position.
#pragma once

#include "HallGeometry.h"

#include <vector>

namespace tablegen
{

constexpr double kSpeedOfSound = 343.0; // m/s, 20 degrees C

struct HallMeasures
{
    double volume;  // m^3
    double surface; // m^2, floor + ceiling + walls
    double edges;   // m, total length of the room's edges
};

// Floor of the drawn hall (10 m across, front wall line at 5.2 m with three
// apses, back wall at 22 m with a cut corner), walls 6.5 m high.
HallMeasures hallMeasures();

// Weyl's asymptotic count of the hall's modes below f (Hz).
double weylModeCount(const HallMeasures& hall, double f);

// Mean absorption coefficient of the hall's surfaces at f (random incidence).
double meanAbsorption(double f);

// Sound absorption of the air (ISO 9613-1) at f, in dB per metre.
double airAbsorptionDbPerMetre(double f);

// Amplitude decay rate (1/s) of the reverberant field at f: Eyring's wall
// losses plus the air's.
double fieldDecayRate(const HallMeasures& hall, double f);

// Mean-square pressure of a diffuse field at a listening point, relative to the
// free field, at f: the interference of each nearby boundary with its image.
double boundaryPowerResponse(Point2 hallPoint, double f);

// The early sound at a listening point: the direct sound from the source on the
// stage and its first-order reflections off the planes of the hall, as
// arrival delays (seconds after the direct sound) and amplitudes relative to
// the direct sound. Only arrivals within maxDelay seconds are kept.
struct Arrival
{
    double delay, amplitude;
};
std::vector<Arrival> earlyArrivals(Point2 hallPoint, double maxDelay);

// Hall-frame floor point of the mark drawn for reference position r (0..12).
Point2 referenceMark(int r);

} // namespace tablegen
