#pragma once

// Fixtures shared by the engine tests: a prepared engine and its two
// head-related parts, the rows of a bare resonator bank, and a deterministic
// noise source.

#include "engine/HV_BankKernels.h"
#include "engine/HV_DirectHrtf.h"
#include "engine/HV_ModalHrtf.h"
#include "engine/HV_ZMreverb.h"
#include "tests/common/EngineTestAccess.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace zm_test
{
// An engine prepared for the rate (heap: the object is about 450 KB).
inline std::unique_ptr<HV_ZMreverb> preparedEngine(double rate)
{
    auto e = std::make_unique<HV_ZMreverb>();
    e->prepare(rate);
    return e;
}

// The direct filter pair prepared for the rate.
inline std::unique_ptr<HV_DirectHrtf> preparedDirect(double rate)
{
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare(rate);
    return d;
}

// The spectra of one ear's (0 left, 1 right) measured responses as the
// prepared filter pair derives its design tables from them, fftSize bins per
// azimuth from a * fftSize (the pair itself keeps only the tables).
inline std::vector<std::complex<double>> measuredSpectra(const HV_DirectHrtf& d, int ear)
{
    const int n = HV_EngineTestAccess::fftSize(d);
    std::vector<std::complex<double>> spectra((size_t)128 * n);
    for (int a = 0; a < 128; ++a)
        HV_EngineTestAccess::measuredSpectrum(d, ear, a, spectra.data() + (size_t)a * n);
    return spectra;
}

// The per-mode ear matrices prepared for modes at the frequencies (Hz).
inline std::unique_ptr<HV_ModalHrtf> preparedModal(const std::vector<double>& freqs)
{
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(freqs.data(), static_cast<int>(freqs.size()));
    return m;
}

// The rows a bank kernel reads and writes, on their own and zeroed (heap:
// about 380 KB), in the engine's order: the five coefficient rows, three
// rows of each state (0 written, 1 and 2 the two samples before), the
// weights in use and their targets (four rows each, laid out as HV_BankRows
// takes them).
struct BankArrays
{
    alignas(32) float coeffs[5][kBankModes] = {};
    alignas(32) float u[3][kBankModes] = {};
    alignas(32) float w[3][kBankModes] = {};
    alignas(32) float weights[4][kBankModes] = {};
    alignas(32) float targets[4][kBankModes] = {};

    HV_BankRows rows()
    {
        return { coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4], &weights[0][0], &targets[0][0] };
    }
};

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
