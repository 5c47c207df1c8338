// The modal description of the hall: mode frequencies, decay rates, complex
// output amplitudes at the reference positions and the position filters.
#pragma once

#include "HrirTables.h"

#include <vector>

namespace tablegen
{

constexpr int kModes = 5000;
constexpr int kBassModes = 32;
constexpr int kPositionFilterTaps = 256;

struct ModalTables
{
    std::vector<double> frequency;                  // Hz, [5000]
    std::vector<double> decayRate;                  // 1/s, [5000]
    std::vector<std::vector<float>> aPos;           // [13][5000]
    std::vector<std::vector<float>> bPos;           // [13][5000]
    std::vector<std::vector<float>> positionFilter; // [13][256]
};

// The head-related tables take part in setting the level: the ratio of
// reverberant to direct energy is fixed for the listener's default position.
ModalTables buildModalTables(const HrirTables& hrir);

} // namespace tablegen
