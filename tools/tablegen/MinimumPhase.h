// Minimum-phase FIR design from a power response, shared by the position
// filters and the head-related set's diffuse-field equaliser.
#pragma once

#include <vector>

namespace tablegen
{

// Size of the design's transform: power responses are given on its
// kMinimumPhaseDesignSize / 2 + 1 bins from 0 Hz to half the sample rate.
constexpr int kMinimumPhaseDesignSize = 4096;

// The minimum-phase filter whose power response is `power` (real cepstrum
// folding), cut to `taps` taps with a half-Hann fade over the last `fadeTaps`.
std::vector<double> minimumPhaseFilter(const std::vector<double>& power, int taps, int fadeTaps);

} // namespace tablegen
