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
    s = th
        * (1.0
           + z
                 * (-0.16666666666666666
                    + z
                          * (0.008333333333333333
                             + z
                                   * (-0.0001984126984126984
                                      + z * (2.7557319223985893e-06 + z * (-2.505210838544172e-08))))));
    c = sign
        * (1.0
           + z
                 * (-0.5
                    + z
                          * (0.041666666666666664
                             + z
                                   * (-0.001388888888888889
                                      + z
                                            * (2.48015873015873e-05
                                               + z * (-2.755731922398589e-07 + z * 2.08767569878681e-09))))));
}

// ---------------------------------------------------------------------------
// The modal bake computed the way the engine first stored its data: the
// transfer values azimuth-major as real and imaginary parts, turned into
// magnitude and phase at every bake. The engine now keeps them mode-major in
// polar form; its matrices must be these, bit for bit.

#include "common/EngineTestAccess.h"
#include "engine/HV_HrtfTables.h"
#include "engine/HV_ModalHrtf.h"
#include "engine/HV_Simd.h"

#include <algorithm>
#include <vector>

// Transfer value of mode m at measured azimuth a at index a * n + m.
struct HV_AzimuthMajorTransfer
{
    int n = 0;
    std::vector<float> reL, imL, reR, imR;
};

// The response spectra at the mode frequencies as the preparation computes
// them: a 4096-point transform per azimuth and ear with the reference tap at
// time zero, blended linearly between the two bins around the frequency.
inline HV_AzimuthMajorTransfer hv_azimuthMajorTransfer(const double* freqs, int n)
{
    namespace tables = hv_hrtfTables;
    constexpr int kSize = 4096;
    HV_AzimuthMajorTransfer tv;
    tv.n = n;
    for (std::vector<float>* v : { &tv.reL, &tv.imL, &tv.reR, &tv.imR })
        v->assign((size_t)tables::kAzimuths * n, 0.0f);
    std::vector<std::complex<double>> buffer(kSize);
    for (int a = 0; a < tables::kAzimuths; ++a)
        for (int ear = 0; ear < 2; ++ear)
        {
            const float* response = ear == 0 ? tables::kAlL[a] : tables::kAlR[a];
            std::fill(buffer.begin(), buffer.end(), std::complex<double>());
            for (int t = 0; t < tables::kTableTaps; ++t)
                buffer[(t - tables::kTableReference + kSize) % kSize] = response[t];
            hv_fftForward(buffer.data(), kSize);
            for (int m = 0; m < n; ++m)
            {
                double x = freqs[m] * kSize / tables::kTableRate;
                int k = (int)x;
                if (k >= kSize / 2)
                    x = kSize / 2;
                if (k >= kSize / 2 - 1)
                    k = kSize / 2 - 1;
                const double f = x - k;
                const size_t i = (size_t)a * n + m;
                (ear == 0 ? tv.reL : tv.reR)[i] = (float)(buffer[k].real() * (1.0 - f) + buffer[k + 1].real() * f);
                (ear == 0 ? tv.imL : tv.imR)[i] = (float)(buffer[k].imag() * (1.0 - f) + buffer[k + 1].imag() * f);
            }
        }
    return tv;
}

// One mode's matrix for one ear (m00, m01, m10, m11) for the bake angle,
// from azimuth-major values: the bracketing azimuths by a search of the
// measured ones, the polar values at both, then the bake's double arithmetic
// operation for operation (each product and sum rounded on its own).
HV_SIMD_EXACT inline void hv_azimuthMajorBake(const HV_ModalHrtf& m, const HV_AzimuthMajorTransfer& tv, int mode,
                                              float bakingAngle, int ear, float out[4])
{
    namespace tables = hv_hrtfTables;
    using Inside = HV_EngineTestAccess;
    const float ang = hv_wrapAngle(Inside::modeAzimuth(m)[mode] - bakingAngle);
    const int lo = (int)(std::upper_bound(tables::kAz, tables::kAz + tables::kAzimuths, ang) - tables::kAz) - 1;
    const int hi = lo == tables::kAzimuths - 1 ? 0 : lo + 1;
    const float azHi = lo == tables::kAzimuths - 1 ? 360.0f : tables::kAz[lo + 1];
    const double t = ((double)ang - tables::kAz[lo]) / ((double)azHi - tables::kAz[lo]);

    const std::vector<float>& re = ear == 0 ? tv.reL : tv.reR;
    const std::vector<float>& im = ear == 0 ? tv.imL : tv.imR;
    const size_t iLo = (size_t)lo * tv.n + mode, iHi = (size_t)hi * tv.n + mode;
    float magLoF, phLoF, magHiF, phHiF;
    hv_polar(re[iLo], im[iLo], magLoF, phLoF);
    hv_polar(re[iHi], im[iHi], magHiF, phHiF);
    const double magLo = magLoF, magHi = magHiF, phLo = phLoF, phHi = phHiF;

    const double mag = (magLo * (1.0 - t) + magHi * t) * (double)Inside::diffuseGain(m)[mode];
    const double dp = phHi - phLo;
    double turns;
    hv_floorExact(dp / tables::kTwoPi + 0.5, turns);
    const double ph = phLo + t * (dp - tables::kTwoPi * turns);
    double sinPh, cosPh;
    hv_sinCosT(ph, sinPh, cosPh);
    const double x0 = mag * cosPh;
    const double y0 = mag * sinPh;

    const float* del = ear == 0 ? tables::kDelL : tables::kDelR;
    const double tau = (double)del[lo] * (1.0 - t) + (double)del[hi] * t;
    double s, c;
    hv_delayPhaseT(tau * (Inside::freq(m)[mode] * (-2.2675736961451248e-05)), s, c);
    const double x = x0 * c - y0 * s;
    const double y = x0 * s + y0 * c;

    const HV_ModalHrtf::ModeK& k = Inside::modeK(m)[mode];
    if (!k.valid)
    {
        const double level = std::sqrt(x * x + y * y);
        out[0] = out[3] = (float)level;
        out[1] = out[2] = 0.0f;
        return;
    }
    const double r = y / k.sinWdT;
    const double p0 = x + k.cotWdT * y;
    const double p1 = x - k.cotWdT * y;
    const double a = r / k.decay;
    const double b = k.decay * r;
    const double sum = k.c2 + k.c4;
    const double diff = k.c2 - k.c4;
    const double r0 = sum * p0 + diff * a;
    const double r1 = diff * p1 - sum * b;
    const double v0 = -k.c3 * (p0 + a);
    const double v1 = -k.c3 * (p1 - b);
    out[0] = (float)((r0 - r1) * k.halfInvC4);
    out[1] = (float)((v0 - v1) * k.halfInvC4);
    out[2] = (float)((diff * r0 - sum * r1) * k.halfInvC3C4);
    out[3] = (float)((diff * v0 - sum * v1) * k.halfInvC3C4);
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
