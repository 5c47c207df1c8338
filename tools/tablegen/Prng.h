// Portable deterministic random numbers for the table generator.
// Every table must come out byte-identical on every machine, so the generator
// uses its own integer generator and its own normal sampler instead of the
// implementation-defined std::*_distribution family.
#pragma once

#include <cmath>
#include <cstdint>

namespace tablegen
{

class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in (0, 1): 53 random bits, offset by half a step so 0 never occurs
    // (the normal sampler takes its logarithm).
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

    // Standard normal by the Box-Muller transform; both values of a pair are used.
    double normal()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        const double u1 = uniform();
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        const double angle = 6.283185307179586 * u2;
        spare = radius * std::sin(angle);
        hasSpare = true;
        return radius * std::cos(angle);
    }

private:
    std::uint64_t state;
    double spare = 0.0;
    bool hasSpare = false;
};

} // namespace tablegen
