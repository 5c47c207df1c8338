#pragma once

// Plain references the engine's fast versions are tested against: the
// complex inverse transform, the branching series of a delay's phase and the
// share of the circle of each measured azimuth.

#include "engine/HV_Fft.h"
#include "engine/HV_HrtfTables.h"
#include "engine/HV_Maths.h"

#include <complex>
#include <vector>

// Inverse through the forward transform (conjugate, transform, conjugate) and
// scaled by 1/n, so hv_fftInverse(hv_fftForward(x)) == x.
inline void hv_fftInverse(std::complex<double>* data, int n)
{

    for (int i = 0; i < n; ++i)
        data[i] = std::conj(data[i]);
    hv_fftForward(data, n);
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i)
        data[i] = std::conj(data[i]) * scale;
}

// Sine and cosine of 2 pi u for u in cycles. The cycles are folded into a
// quarter turn first so that two short Taylor polynomials are accurate to
// about 1e-7: a bake runs 10 modes in every sample, and library calls here
// would dominate its cost.
inline void hv_delayPhase(double cycles, double& s, double& c)
{
    double u = cycles - hv_floor(cycles + 0.5);
    double sign = 1.0;
    if (u > 0.25)
    {
        u = 0.5 - u;
        sign = -1.0;
    }
    else if (u < -0.25)
    {
        u = -0.5 - u;
        sign = -1.0;
    }
    const double th = 6.283185307179586 * u;
    const double z = th * th;
    s = th * (1.0 + z * (-0.16666666666666666 + z * (0.008333333333333333
        + z * (-0.0001984126984126984 + z * (2.7557319223985893e-06 + z * (-2.505210838544172e-08))))));
    c = sign * (1.0 + z * (-0.5 + z * (0.041666666666666664 + z * (-0.001388888888888889
        + z * (2.48015873015873e-05 + z * (-2.755731922398589e-07 + z * 2.08767569878681e-09))))));
}

namespace zm_test
{
// Share of the circle of each measured azimuth: half the gap to the two
// neighbours, azimuth 0 fixed at 1/72.
inline std::vector<double> coverageWeights()
{
    const float* az = hv_hrtfTables::kAz;
    std::vector<double> w(hv_hrtfTables::kAzimuths);
    w[0] = 1.0 / 72.0;
    for (int a = 1; a < 127; ++a)
        w[a] = (static_cast<double>(az[a + 1]) - az[a - 1]) / 720.0;
    w[127] = (static_cast<double>(az[0]) + 360.0 - az[126]) / 720.0;
    return w;
}
} // namespace zm_test
