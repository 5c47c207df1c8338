// Diffuse-field equalisation of the head-related set. Each measured response
// carries the measurement head's ear canal (its resonance near 2.5 kHz) and the
// measurement loudspeaker (its weak bass), which a listener's own ears and
// headphones would add or miss again. Dividing every response by the set's
// power average over all directions removes what all directions share and
// keeps what tells them apart, so that the direct sound and the reverberant
// field, whose per-mode gains are equalised the same way, sound alike.
#pragma once

#include "HrirTables.h"

#include <vector>

namespace tablegen
{

// The minimum-phase filter (44.1 kHz) that turns the azimuth-weighted power
// average of both ears of `measured`, smoothed to a third of an octave, into a
// flat response; its boosts and cuts are held within limits, and it keeps the
// set's diffuse-field energy.
std::vector<double> diffuseFieldEqualiser(const HrirTables& measured);

// The response filtered by the equaliser, cut to its own length.
std::vector<float> equalised(const std::vector<float>& response, const std::vector<double>& equaliser);

} // namespace tablegen
