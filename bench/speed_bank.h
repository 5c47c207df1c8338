#pragma once

// The resonator bank's rows on their own, for measuring the bank kernels
// bare: the engine's recursion coefficients at damping 1 (designed from its
// mode tables by the same design call), flat output weights, states that
// start from silence. Allocate on the heap (about 380 KB).

#include "engine/HV_BankKernels.h"

#include <cmath>
#include <vector>

#include "hv_modal_tables.inc"

namespace zm_speed
{
struct BankArrays
{
    alignas(32) float coeffs[5][kBankModes];
    // Weights in use and their targets, equal, so a crossfade step moves none.
    alignas(32) float weights[4][kBankModes];
    alignas(32) float targets[4][kBankModes];
    // States: row 0 written, rows 1 and 2 the two samples before.
    alignas(32) float u[3][kBankModes] = {};
    alignas(32) float w[3][kBankModes] = {};

    explicit BankArrays(double sampleRate)
    {
        const int n = kBankModes;
        std::vector<double> c(n), diff(n), wd(n), E(n), C(n), S(n), k2(n), k3(n), k4(n), cot(n), h4(n), h34(n);
        for (int i = 0; i < n; ++i)
        {
            c[i] = hv_cCommon[i];
            const double omega = 2.0 * 3.141592653589793 * hv_fCommon[i];
            diff[i] = omega * omega - c[i] * c[i];
        }
        hv_designResonators(n, c.data(), diff.data(), 1.0 / sampleRate,
                            { wd.data(), coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4], E.data(), C.data(),
                              S.data(), k2.data(), k3.data(), k4.data(), cot.data(), h4.data(), h34.data() });
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < n; ++i)
                weights[r][i] = targets[r][i] = 1.0f / std::sqrt(static_cast<float>(n));
    }

    HV_BankRows rows() { return { coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4], &weights[0][0], &targets[0][0] }; }
};
} // namespace zm_speed
