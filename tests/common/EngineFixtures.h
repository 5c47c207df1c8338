#pragma once

// Fixtures shared by the engine tests: a prepared engine and a deterministic
// noise source.

#include "common/EngineTestAccess.h"
#include "engine/HV_Maths.h"
#include "engine/HV_ModalHrtf.h"
#include "engine/HV_ZMreverb.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace zm_test
{
// An engine prepared for the rate (heap: the object is about 450 KB).
inline std::unique_ptr<HV_ZMreverb> preparedEngine(double rate)
{
    auto e = std::make_unique<HV_ZMreverb>();
    e->prepare(rate);
    return e;
}

// Gives mode `mode` of a prepared modal treatment the transfer value v at
// measured azimuth `azimuth` for one ear (0 left, 1 right), stored as the
// preparation stores a single-precision value. The engines of a process
// share their transfer table: this one gets its own copy first.
inline void setTransferValue(HV_ModalHrtf& m, int ear, int azimuth, int mode, std::complex<double> v)
{
    auto& shared = HV_EngineTestAccess::transfer(m);
    using Table = std::remove_const_t<std::remove_reference_t<decltype(*shared)>>;
    auto own = std::make_shared<Table>(*shared);
    HV_ModalHrtf::AzimuthPolar& entry = own->polar[(size_t)mode * 128 + azimuth];
    float& magnitude = ear == 0 ? entry.magnitudeL : entry.magnitudeR;
    float& phase = ear == 0 ? entry.phaseL : entry.phaseR;
    hv_polar((float)v.real(), (float)v.imag(), magnitude, phase);
    shared = own;
}

// White noise in [-amplitude, amplitude) from a fixed linear congruential
// generator.
struct Noise
{
    std::uint32_t state;
    explicit Noise(std::uint32_t seed = 12345u) : state(seed) {}
    float next(float amplitude = 1.0f)
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * (static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
};
} // namespace zm_test
