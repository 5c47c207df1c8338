// Energy bookkeeping of the engine's two paths, used to set the level of the
// modal tables: how much energy a unit impulse leaves in the reverberant field
// and in the direct sound of a listener at a given position.
#pragma once

#include "HrirTables.h"

#include <array>
#include <vector>

namespace tablegen
{

// Impulse-response energies of one resonator of the bank (44.1 kHz): the sums
// over time of u^2, u*w and w^2 for a unit input impulse.
struct ResonatorEnergy
{
    double uu, uw, ww;
};
ResonatorEnergy resonatorEnergy(double frequency, double decayRate);

// Barycentric weights and 0-based reference positions of the mesh triangle
// holding an engine-frame point inside the covered area.
struct MeshWeights
{
    std::array<double, 3> weight;
    std::array<int, 3> position;
};
MeshWeights meshWeights(double x, double y);

// Per-mode power gains |G|^2 of the left and right ear for the modes at the
// given frequencies, heard at the rendering angle (degrees): the measured
// transfer value at the mode's fixed azimuth, equalised for the diffuse field.
struct EarPower
{
    std::vector<double> left, right;
};
EarPower modalEarPower(const HrirTables& hrir, const std::vector<double>& frequency, double renderingAngle);

// Power response at f (Hz, 44.1 kHz) of the delay lines' four-point cubic
// (Catmull-Rom) interpolation reading `fraction` of a sample between two
// samples: both paths reach the ears through it, and it softens the top
// octaves by up to several dB at half a sample.
double delayInterpolationPower(double frequency, double fraction);

// Energy of the direct-path filter pair at the rendering angle, both ears
// summed, with the responses normalised to unit diffuse-field energy, read
// through the delay lines' interpolation at the given fraction of a sample.
double directFilterEnergy(const HrirTables& hrir, double renderingAngle, double delayFraction);

} // namespace tablegen
