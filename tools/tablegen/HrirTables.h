// Head-related tables: the measured KEMAR responses at elevation 0, converted to
// the engine's clockwise azimuths, equalised for the diffuse field and
// time-aligned on a common reference tap.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tablegen
{

constexpr int kHrirAzimuths = 128;
constexpr int kHrirTaps = 296;
constexpr int kHrirReferenceTap = 129; // common time-zero reference of every row

// Measured azimuths, clockwise from straight ahead (90 = the listener's right),
// and the left-ear delay in samples at 44.1 kHz; the right ear's is its negative.
extern const std::array<float, kHrirAzimuths> kAzimuths;
extern const std::array<float, kHrirAzimuths> kLeftDelays;

// Each measured azimuth's share of the circle: half the gap to its two
// neighbours, over 360 degrees (the weights sum to 1).
double azimuthWeight(int a);

struct HrirTables
{
    std::vector<std::vector<float>> left;  // [128][296]
    std::vector<std::vector<float>> right; // [128][296]
};

// Reads the SOFA file (no resampling), equalises the set for the diffuse field
// and builds the aligned rows. Returns false with a message when the file does
// not hold what we need.
bool buildHrirTables(const std::string& sofaPath, HrirTables& out, std::string& error);

} // namespace tablegen
