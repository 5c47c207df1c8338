/*
 * Computes the complex FFT in place for power-of-two lengths: a forward transform (bit-reversal
 * permutation, then radix-2 stages) and an inverse on split real and imaginary arrays whose input
 * is already in bit-reversed order. The inverse runs the first two stages as one radix-4 pass,
 * then either vectorised passes of two stages each or scalar radix-2 stages, and ends scaled by
 * 1/n. The twiddle tables from hv_fftInverseTwiddles must be filled for the same n before either
 * inverse entry is called.
 */
#include "engine/HV_Fft.h"

#include "engine/HV_Simd.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// j holds the bit reverse of i, advanced like a reversed counter: leading set bits are cleared
// from the top, then the first clear one is set. Swapping only when i < j exchanges each pair
// once. For n = 8: i = 1 gives j = 4, i = 2 gives j = 2 (no swap), i = 3 gives j = 6.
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
        // A negative angle gives the forward sign; no scaling is applied.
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

// Stage length len keeps its len/2 twiddles exp(+2 pi i k / len) from index len/2 - 1, so the
// stages fill 1 + 2 + ... + n/2 = n - 1 entries. For n = 8: len 2 at 0, len 4 at 1..2, len 8 at
// 3..6.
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
// Each group of four neighbouring bit-reversed entries gets stages 2 and 4 at once. For n below 4
// nothing runs here.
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
// The transform's vectors: four doubles.
struct Lanes4
{
    typedef hv_d4 V;
    static constexpr int width = 4;

    // (A vector passed by value would depend on the caller's instruction set.)
    __attribute__((always_inline)) static void load(const double* p, hv_d4& v) { std::memcpy(&v, p, sizeof v); }
    __attribute__((always_inline)) static void store(double* p, const hv_d4& v) { std::memcpy(p, &v, sizeof v); }
};
} // namespace
#endif

void hv_fftInverseSplit(double* re, double* im, int n, const double* wr, const double* wi)
{
    hv_fftInverseRadix4Pass(re, im, n);
    hv_fftInverseSplitFromLength8(re, im, n, wr, wi);
}

HV_SIMD_HOT HV_SIMD_EXACT void hv_fftInverseSplitFromLength8(double* __restrict re, double* __restrict im, int n,
                                                             const double* __restrict wr, const double* __restrict wi)
{
    const double scale = 1.0 / n;
    // Lengths 2 and 4 are already done, so the stages start at 8. Only n = 2 needs its single
    // length-2 stage. For n = 4 no stage runs, only the scale.
    int len = n >= 4 ? 8 : 2;
#if HV_SIMD_HAS_VECTOR_TYPES
    // From length 8 on, two stages per pass, four butterfly pairs at a time.
    for (; len >= 8 && 2 * len <= n; len *= 4)
    {
        hv_fftInverseTwoStages<Lanes4>(re, im, n, len, wr, wi);
        // The pass that ends the transform has already scaled by 1/n, so the final scaling loop
        // must be skipped.
        if (2 * len == n)
            return;
    }
    // A last single stage of length 8 or more.
    if (len >= 8 && len == n)
    {
        hv_fftInverseLastStage<Lanes4>(re, im, n, wr, wi);
        return;
    }
#endif
    for (; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        // This stage's twiddles start at len/2 - 1 in the shared tables.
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
    // Reached only when no vector stage applied the scale.
    for (int i = 0; i < n; ++i)
    {
        re[i] *= scale;
        im[i] *= scale;
    }
}
