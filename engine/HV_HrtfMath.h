#pragma once

// Small angle and azimuth helpers shared by the modal and the direct-path
// head-related treatment. Angles are degrees, clockwise seen from above,
// 0 straight ahead (the frame of the measured azimuths).

#include <cmath>

// Wraps any finite angle into [0, 360). Single precision on purpose: both the
// baking and the filter design compare wrapped angles, and they must agree on
// the same value for the same input.
inline float hv_wrapAngle(float x)
{
    float w = x - 360.0f * std::floor(x * 0.0027777778f);
    return w >= 360.0f ? 0.0f : w;
}

// Shorter arc between two wrapped angles, in [0, 180].
inline float hv_arcDistance(float p, float q)
{
    float d = hv_wrapAngle(p - q);
    return d > 180.0f ? 360.0f - d : d;
}

// Share of the circle that each of the 128 measured azimuths stands for: half
// the gap to its two neighbours. Index 0 (0 degrees) is given the same rule
// across the wrap, 5 degrees each side, as a fixed 1/72.
inline void hv_azimuthWeights(const float* az, double* w)
{
    w[0] = 1.0 / 72.0;
    for (int a = 1; a < 127; ++a)
        w[a] = (double(az[a + 1]) - double(az[a - 1])) / 720.0;
    w[127] = (double(az[0]) + 360.0 - double(az[126])) / 720.0;
}

// Sine and cosine of 2 pi u for u in cycles. The cycles are folded into a
// quarter turn first so that two short Taylor polynomials are accurate to
// about 1e-7: a bake runs 10 modes in every sample, and library calls here
// would dominate its cost.
inline void hv_delayPhase(double cycles, double& s, double& c)
{
    double u = cycles - std::floor(cycles + 0.5);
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
