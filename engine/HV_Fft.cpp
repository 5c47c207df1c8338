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

namespace
{
HV_SIMD_HOT HV_SIMD_EXACT void hv_fftInverseRadix4Pass(double* __restrict re, double* __restrict im, int n)
{
    for (int start = 0; start + 4 <= n; start += 4)
    {
        double* __restrict xr = re + start;
        double* __restrict xi = im + start;
        hv_fftInverseRadix4(xr[0], xi[0], xr[1], xi[1], xr[2], xi[2], xr[3], xi[3]);
    }
}
} // namespace

#if HV_SIMD_HAS_VECTOR_TYPES
namespace
{
// One butterfly of the inverse, four at a time: b times the twiddle w, then
// a + that and a - that, each product and sum rounded on its own.
__attribute__((always_inline)) inline void butterfly4(hv_d4& aRe, hv_d4& aIm, hv_d4& bRe, hv_d4& bIm, const hv_d4& wRe,
                                                      const hv_d4& wIm)
{
    const hv_d4 tr = bRe * wRe - bIm * wIm;
    const hv_d4 ti = bRe * wIm + bIm * wRe;
    bRe = aRe - tr;
    bIm = aIm - ti;
    aRe = aRe + tr;
    aIm = aIm + ti;
}

// (A vector passed by value would depend on the caller's instruction set.)
__attribute__((always_inline)) inline void load4(const double* p, hv_d4& v) { std::memcpy(&v, p, sizeof v); }

__attribute__((always_inline)) inline void store4(double* p, const hv_d4& v) { std::memcpy(p, &v, sizeof v); }
} // namespace
#endif

void hv_fftInverseSplit(double* re, double* im, int n, const double* wr, const double* wi)
{
    hv_fftInverseRadix4Pass(re, im, n);
    hv_fftInverseSplitFromLength8(re, im, n, wr, wi);
}

HV_SIMD_HOT HV_SIMD_EXACT
void hv_fftInverseSplitFromLength8(double* __restrict re, double* __restrict im, int n,
                                   const double* __restrict wr, const double* __restrict wi)
{
    const double scale = 1.0 / n;
    int len = n >= 4 ? 8 : 2;
#if HV_SIMD_HAS_VECTOR_TYPES
    // From length 8 on, two stages per pass (lengths len and 2 len) with the
    // four values of a pair of butterflies held in registers, four such
    // groups at a time: the same butterflies in the same order as one stage
    // per pass, with half the passes over memory. The 1/n scale is applied
    // as the last stage stores its results.
    for (; len >= 8 && 2 * len <= n; len *= 4)
    {
        const int h = len / 2;
        const double* __restrict c1r = wr + h - 1;
        const double* __restrict c1i = wi + h - 1;
        const double* __restrict c2r = wr + len - 1;
        const double* __restrict c2i = wi + len - 1;
        const bool last = 2 * len == n;
        for (int start = 0; start < n; start += 2 * len)
            for (int k = 0; k < h; k += 4)
            {
                double* r0 = re + start + k;
                double* i0 = im + start + k;
                hv_d4 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, w1r, w1i, w2r, w2i, w3r, w3i;
                load4(r0, x0r), load4(i0, x0i);
                load4(r0 + h, x1r), load4(i0 + h, x1i);
                load4(r0 + len, x2r), load4(i0 + len, x2i);
                load4(r0 + len + h, x3r), load4(i0 + len + h, x3i);
                load4(c1r + k, w1r), load4(c1i + k, w1i);
                load4(c2r + k, w2r), load4(c2i + k, w2i);
                load4(c2r + k + h, w3r), load4(c2i + k + h, w3i);
                butterfly4(x0r, x0i, x1r, x1i, w1r, w1i);
                butterfly4(x2r, x2i, x3r, x3i, w1r, w1i);
                butterfly4(x0r, x0i, x2r, x2i, w2r, w2i);
                butterfly4(x1r, x1i, x3r, x3i, w3r, w3i);
                if (last)
                {
                    x0r *= scale, x0i *= scale, x1r *= scale, x1i *= scale;
                    x2r *= scale, x2i *= scale, x3r *= scale, x3i *= scale;
                }
                store4(r0, x0r), store4(i0, x0i);
                store4(r0 + h, x1r), store4(i0 + h, x1i);
                store4(r0 + len, x2r), store4(i0 + len, x2i);
                store4(r0 + len + h, x3r), store4(i0 + len + h, x3i);
            }
        if (last)
            return;
    }
    // A last single stage of length 8 or more, four butterflies at a time.
    if (len >= 8 && len == n)
    {
        const int h = len / 2;
        const double* __restrict cr = wr + h - 1;
        const double* __restrict ci = wi + h - 1;
        for (int k = 0; k < h; k += 4)
        {
            hv_d4 aRe, aIm, bRe, bIm, wRe, wIm;
            load4(re + k, aRe), load4(im + k, aIm);
            load4(re + k + h, bRe), load4(im + k + h, bIm);
            load4(cr + k, wRe), load4(ci + k, wIm);
            butterfly4(aRe, aIm, bRe, bIm, wRe, wIm);
            store4(re + k, aRe * scale), store4(im + k, aIm * scale);
            store4(re + k + h, bRe * scale), store4(im + k + h, bIm * scale);
        }
        return;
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
    for (int i = 0; i < n; ++i)
    {
        re[i] *= scale;
        im[i] *= scale;
    }
}
