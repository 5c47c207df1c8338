#pragma once

// The resonator bank's rows on their own, for measuring the bank kernels
// bare: the engine's recursion coefficients at damping 1 (designed from its
// mode tables by the same design call), flat output weights equal to their
// targets (so a crossfade step moves none), states that start from silence.

#include "engine/HV_BankKernels.h"
#include "tests/common/EngineFixtures.h"

#include <cmath>
#include <memory>
#include <vector>

#include "hv_modal_tables.inc"

namespace zm_speed
{
inline std::unique_ptr<zm_test::BankArrays> designedBank(double sampleRate)
{
    auto bank = std::make_unique<zm_test::BankArrays>();
    const int n = kBankModes;
    std::vector<double> c(n), diff(n), wd(n), E(n), C(n), S(n), k2(n), k3(n), k4(n), cot(n), h4(n), h34(n);
    for (int i = 0; i < n; ++i)
    {
        c[i] = hv_cCommon[i];
        const double omega = 2.0 * 3.141592653589793 * hv_fCommon[i];
        diff[i] = omega * omega - c[i] * c[i];
    }
    float(&coeffs)[5][kBankModes] = bank->coeffs;
    hv_designResonators(n, c.data(), diff.data(), 1.0 / sampleRate,
                        { wd.data(), coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4], E.data(), C.data(),
                          S.data(), k2.data(), k3.data(), k4.data(), cot.data(), h4.data(), h34.data() });
    const float weight = 1.0f / std::sqrt(static_cast<float>(n));
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < n; ++i)
            bank->weights[r][i] = bank->targets[r][i] = weight;
    return bank;
}
} // namespace zm_speed
