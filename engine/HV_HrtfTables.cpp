/*
 * Points the header's extern table names at the generated arrays, so that the tables are compiled
 * here only once.
 */
#include "engine/HV_HrtfTables.h"

#include "hv_hrtf_tables.inc"

namespace hv_hrtfTables
{
const float* const kAz = hv_hrtf::kAz;
const float* const kDelL = hv_hrtf::kDelL;
const float* const kDelR = hv_hrtf::kDelR;
const float (*const kAlL)[kTableTaps] = hv_hrtf::kAlL;
const float (*const kAlR)[kTableTaps] = hv_hrtf::kAlR;
} // namespace hv_hrtfTables
