#include "engine/HV_Fft.h"

#include "engine/HV_Simd.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
void bitReversePermute(std::complex<double>* data, int n)
{
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
}
} // namespace

void hv_fftForward(std::complex<double>* data, int n)
{
    bitReversePermute(data, n);
    const double twoPi = 6.283185307179586;
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const double angle = -twoPi / len;
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (int start = 0; start < n; start += len)
        {
            // The twiddle advances by repeated multiplication: cheap, and for
            // the lengths used here (at most 4096) its drift stays far below
            // the float precision the results are stored in.
            std::complex<double> twiddle(1.0, 0.0);
            for (int k = 0; k < half; ++k)
            {
                std::complex<double>& a = data[start + k];
                std::complex<double>& b = data[start + k + half];
                const double br = b.real() * twiddle.real() - b.imag() * twiddle.imag();
                const double bi = b.real() * twiddle.imag() + b.imag() * twiddle.real();
                const std::complex<double> t(br, bi);
                b = a - t;
                a += t;
                const double tr = twiddle.real() * step.real() - twiddle.imag() * step.imag();
                const double ti = twiddle.real() * step.imag() + twiddle.imag() * step.real();
                twiddle = std::complex<double>(tr, ti);
            }
        }
    }
}

void hv_fftInverseTwiddles(double* wr, double* wi, int n)
{
    const double twoPi = 6.283185307179586;
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        for (int k = 0; k < half; ++k)
        {
            wr[half - 1 + k] = std::cos(twoPi * k / len);
            wi[half - 1 + k] = std::sin(twoPi * k / len);
        }
    }
}

HV_SIMD_HOT HV_SIMD_EXACT
void hv_fftInverseSplit(double* __restrict re, double* __restrict im, int n, const double* __restrict wr,
                        const double* __restrict wi)
{
    // The first two stages together, as radix-4 butterflies: their twiddle
    // factors are 1 and i, so they need no multiplication.
    for (int start = 0; start + 4 <= n; start += 4)
    {
        double* __restrict xr = re + start;
        double* __restrict xi = im + start;
        const double a0r = xr[0] + xr[1], a0i = xi[0] + xi[1];
        const double a1r = xr[0] - xr[1], a1i = xi[0] - xi[1];
        const double a2r = xr[2] + xr[3], a2i = xi[2] + xi[3];
        const double a3r = xr[2] - xr[3], a3i = xi[2] - xi[3];
        xr[0] = a0r + a2r;
        xi[0] = a0i + a2i;
        xr[2] = a0r - a2r;
        xi[2] = a0i - a2i;
        // i * a3 = (-a3i, a3r)
        xr[1] = a1r - a3i;
        xi[1] = a1i + a3r;
        xr[3] = a1r + a3i;
        xi[3] = a1i - a3r;
    }
    int len = n >= 4 ? 8 : 2;
#if HV_SIMD_HAS_VECTOR_TYPES
    // Length 8: one vector of four butterflies per block, twiddles loaded once.
    if (len == 8 && n >= 8)
    {
        hv_d4 wRe, wIm;
        std::memcpy(&wRe, wr + 3, sizeof wRe);
        std::memcpy(&wIm, wi + 3, sizeof wIm);
        for (int start = 0; start < n; start += 8)
        {
            hv_d4 aRe, aIm, bRe, bIm;
            std::memcpy(&aRe, re + start, sizeof aRe);
            std::memcpy(&aIm, im + start, sizeof aIm);
            std::memcpy(&bRe, re + start + 4, sizeof bRe);
            std::memcpy(&bIm, im + start + 4, sizeof bIm);
            const hv_d4 tr = bRe * wRe - bIm * wIm;
            const hv_d4 ti = bRe * wIm + bIm * wRe;
            const hv_d4 outBRe = aRe - tr, outBIm = aIm - ti, outARe = aRe + tr, outAIm = aIm + ti;
            std::memcpy(re + start, &outARe, sizeof outARe);
            std::memcpy(im + start, &outAIm, sizeof outAIm);
            std::memcpy(re + start + 4, &outBRe, sizeof outBRe);
            std::memcpy(im + start + 4, &outBIm, sizeof outBIm);
        }
        len = 16;
    }
#endif
    for (; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const double* __restrict cr = wr + half - 1;
        const double* __restrict ci = wi + half - 1;
        for (int start = 0; start < n; start += len)
        {
            double* __restrict aRe = re + start;
            double* __restrict aIm = im + start;
            double* __restrict bRe = aRe + half;
            double* __restrict bIm = aIm + half;
            for (int k = 0; k < half; ++k)
            {
                const double tr = bRe[k] * cr[k] - bIm[k] * ci[k];
                const double ti = bRe[k] * ci[k] + bIm[k] * cr[k];
                const double ar = aRe[k];
                const double ai = aIm[k];
                bRe[k] = ar - tr;
                bIm[k] = ai - ti;
                aRe[k] = ar + tr;
                aIm[k] = ai + ti;
            }
        }
    }
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i)
    {
        re[i] *= scale;
        im[i] *= scale;
    }
}
