#pragma once

// The resonator of one mode: the bilinear-transform discretisation of a
// damped oscillator with decay rate c and damped angular frequency wd,
// sampled with period T. Its two states advance as
//   u[n] = c0 u[n-1] + c1 u[n-2] + c2 s[n] + c4 d[n]
//   w[n] = c0 w[n-1] + c1 w[n-2] - c3 s[n]
// with s and d the sum and the difference of the input and the previous
// input. The engine designs its bank with this function and the table
// generator calibrates the tables' levels with the same coefficients.

// For a double or a vector of doubles: e = exp(-c T) and cw = cos(wd T) are
// given; k2..k4 are the coefficients c2..c4, r0 and r1 the recursion's c0
// and c1, all before rounding to float.
template <typename T>
inline void hv_designResonator(const T& c, const T& wd, const T& e, const T& cw, double period, T& k2, T& k3, T& k4,
                               T& r0, T& r1)
{
    const double tt = period * period;
    const T D0 = 1.0 + 2.0 * e * cw + e * e;
    const T K = (e * e + (1.0 - 2.0 * e * cw)) * (4.0 / tt) / D0;
    const T G = (1.0 - e) * (4.0 / period) / D0;
    const T A = 0.25 * period * period * K + 1.0;
    const T D = G * period + A;
    k2 = c * tt / D;
    k3 = wd * tt / D;
    k4 = 2.0 * period / D;
    r0 = (K * (-0.5 * period * period) + 2.0) / D;
    r1 = -(A - G * period) / D;
}
