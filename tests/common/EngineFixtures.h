#pragma once

// Fixtures shared by the engine tests: a prepared engine and a deterministic
// noise source.

#include "engine/HV_ZMreverb.h"

#include <cstdint>
#include <memory>

namespace zm_test
{
// An engine prepared for the rate (heap: the object is about 450 KB).
inline std::unique_ptr<HV_ZMreverb> preparedEngine(double rate)
{
    auto e = std::make_unique<HV_ZMreverb>();
    e->prepare(rate);
    return e;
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
