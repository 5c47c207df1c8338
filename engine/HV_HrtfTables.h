#pragma once

// The measured head-related tables (MIT KEMAR, 44.1 kHz, generated into
// hv_hrtf_tables.inc) as both head-related classes read them: compiled once,
// in HV_HrtfTables.cpp. Azimuths clockwise from straight ahead, ear delays
// in samples, responses aligned so that kTableReference is time zero.

namespace hv_hrtfTables
{
constexpr int kAzimuths = 128;
constexpr int kTableTaps = 296;
// Tap of the 44.1 kHz responses that all of them share as time zero.
constexpr int kTableReference = 129;
constexpr double kTableRate = 44100.0;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

extern const float* const kAz;
extern const float* const kDelL;
extern const float* const kDelR;
extern const float (*const kAlL)[kTableTaps];
extern const float (*const kAlR)[kTableTaps];
} // namespace hv_hrtfTables
