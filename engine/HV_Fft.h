#pragma once

// The complex FFT of the head-related preparation and filter design:
// in-place radix-2 decimation in time, power-of-two length; on complex
// values, and (for the filter design's inverse) on split storage.

#include <complex>

// Unscaled forward transform: X[k] = sum over t of x[t] * exp(-2 pi i k t / n).
void hv_fftForward(std::complex<double>* data, int n);

// The inverse transform on split storage (real parts in re, imaginary parts
// in im) of a spectrum given in bit-reversed order (bin k at index
// hv_bitReversed(k, n)), as the decimation-in-time stages take it: whoever
// fills the spectrum places each bin there, and the transform needs no
// permutation pass. The twiddle factors exp(+2 pi i k / len) of every stage
// are read from two tables of n - 1 entries filled by hv_fftInverseTwiddles
// (stage length len at len / 2 - 1). The result, in natural order, is scaled
// by 1/n. Split storage lets the butterflies of a stage
// run four at a time in vector registers: the filter design transforms at
// every design. Every instruction-set version rounds each product and sum on
// its own, so the result does not depend on the CPU.
void hv_fftInverseTwiddles(double* wr, double* wi, int n);
void hv_fftInverseSplit(double* re, double* im, int n, const double* wr, const double* wi);

// The same transform for a caller that has done the first two stages itself
// (hv_fftInverseRadix4 on every four neighbouring entries, as it filled
// them): the stages of length 8 and up, and the 1/n scale.
void hv_fftInverseSplitFromLength8(double* re, double* im, int n, const double* wr, const double* wi);

// The first two stages of the inverse on four neighbouring entries of the
// bit-reversed spectrum, as one radix-4 butterfly: their twiddle factors are
// 1 and i, so it needs no multiplication. For doubles and for lanes of
// doubles (four butterflies side by side) alike.
template <typename T>
inline void hv_fftInverseRadix4(T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3)
{
    const T a0r = r0 + r1, a0i = i0 + i1;
    const T a1r = r0 - r1, a1i = i0 - i1;
    const T a2r = r2 + r3, a2i = i2 + i3;
    const T a3r = r2 - r3, a3i = i2 - i3;
    r0 = a0r + a2r;
    i0 = a0i + a2i;
    r2 = a0r - a2r;
    i2 = a0i - a2i;
    // i * a3 = (-a3i, a3r)
    r1 = a1r - a3i;
    i1 = a1i + a3r;
    r3 = a1r + a3i;
    i3 = a1i - a3r;
}

// k with its log2(n) lowest bits in reverse order.
inline int hv_bitReversed(int k, int n)
{
    int r = 0;
    for (int bit = n >> 1; bit > 0; bit >>= 1, k >>= 1)
        r |= (k & 1) != 0 ? bit : 0;
    return r;
}


#if defined(__GNUC__) || defined(__clang__)
// The vector stages of the inverse, shared by its instruction-set versions
// (HV_Fft.cpp, HV_DirectDesignX86v4.cpp). Lanes describes that version's
// vectors of doubles: a type V with +, - and * (also by a double), the
// number of lanes `width`, and load(p, v) and store(p, v). Each version
// passes a Lanes type of its own source file, so every instantiation stays
// inside the object compiled for its instruction set, and always_inline puts
// the code into the caller's (clone's) instruction set. Each product and sum
// is rounded on its own in every version, in the same order.

// One butterfly of the inverse, width at a time: b times the twiddle w, then
// a + that and a - that.
template <typename Lanes>
__attribute__((always_inline)) inline void hv_fftButterfly(typename Lanes::V& aRe, typename Lanes::V& aIm,
                                                           typename Lanes::V& bRe, typename Lanes::V& bIm,
                                                           const typename Lanes::V& wRe, const typename Lanes::V& wIm)
{
    typedef typename Lanes::V V;
    const V tr = bRe * wRe - bIm * wIm;
    const V ti = bRe * wIm + bIm * wRe;
    bRe = aRe - tr;
    bIm = aIm - ti;
    aRe = aRe + tr;
    aIm = aIm + ti;
}

// The stages of lengths len and 2 len (len >= 8) in one pass, with the four
// values of a pair of butterflies held in registers, width such groups at a
// time (width at most len / 2): the same butterflies in the same order as one
// stage per pass, with half the passes over memory. The last stage of the
// transform (2 len == n) applies the 1/n scale as it stores.
template <typename Lanes>
__attribute__((always_inline)) inline void hv_fftInverseTwoStages(double* __restrict re, double* __restrict im, int n,
                                                                  int len, const double* __restrict wr,
                                                                  const double* __restrict wi)
{
    typedef typename Lanes::V V;
    const int h = len / 2;
    const double* __restrict c1r = wr + h - 1;
    const double* __restrict c1i = wi + h - 1;
    const double* __restrict c2r = wr + len - 1;
    const double* __restrict c2i = wi + len - 1;
    const bool last = 2 * len == n;
    const double scale = 1.0 / n;
    for (int start = 0; start < n; start += 2 * len)
        for (int k = 0; k < h; k += Lanes::width)
        {
            double* r0 = re + start + k;
            double* i0 = im + start + k;
            V x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, w1r, w1i, w2r, w2i, w3r, w3i;
            Lanes::load(r0, x0r), Lanes::load(i0, x0i);
            Lanes::load(r0 + h, x1r), Lanes::load(i0 + h, x1i);
            Lanes::load(r0 + len, x2r), Lanes::load(i0 + len, x2i);
            Lanes::load(r0 + len + h, x3r), Lanes::load(i0 + len + h, x3i);
            Lanes::load(c1r + k, w1r), Lanes::load(c1i + k, w1i);
            Lanes::load(c2r + k, w2r), Lanes::load(c2i + k, w2i);
            Lanes::load(c2r + k + h, w3r), Lanes::load(c2i + k + h, w3i);
            hv_fftButterfly<Lanes>(x0r, x0i, x1r, x1i, w1r, w1i);
            hv_fftButterfly<Lanes>(x2r, x2i, x3r, x3i, w1r, w1i);
            hv_fftButterfly<Lanes>(x0r, x0i, x2r, x2i, w2r, w2i);
            hv_fftButterfly<Lanes>(x1r, x1i, x3r, x3i, w3r, w3i);
            if (last)
            {
                x0r = x0r * scale, x0i = x0i * scale, x1r = x1r * scale, x1i = x1i * scale;
                x2r = x2r * scale, x2i = x2i * scale, x3r = x3r * scale, x3i = x3i * scale;
            }
            Lanes::store(r0, x0r), Lanes::store(i0, x0i);
            Lanes::store(r0 + h, x1r), Lanes::store(i0 + h, x1i);
            Lanes::store(r0 + len, x2r), Lanes::store(i0 + len, x2i);
            Lanes::store(r0 + len + h, x3r), Lanes::store(i0 + len + h, x3i);
        }
}

// A last single stage of length n (n / 2 a multiple of width), scaled by 1/n
// as it stores.
template <typename Lanes>
__attribute__((always_inline)) inline void hv_fftInverseLastStage(double* __restrict re, double* __restrict im, int n,
                                                                  const double* __restrict wr,
                                                                  const double* __restrict wi)
{
    typedef typename Lanes::V V;
    const int h = n / 2;
    const double* __restrict cr = wr + h - 1;
    const double* __restrict ci = wi + h - 1;
    const double scale = 1.0 / n;
    for (int k = 0; k < h; k += Lanes::width)
    {
        V aRe, aIm, bRe, bIm, wRe, wIm;
        Lanes::load(re + k, aRe), Lanes::load(im + k, aIm);
        Lanes::load(re + k + h, bRe), Lanes::load(im + k + h, bIm);
        Lanes::load(cr + k, wRe), Lanes::load(ci + k, wIm);
        hv_fftButterfly<Lanes>(aRe, aIm, bRe, bIm, wRe, wIm);
        Lanes::store(re + k, aRe * scale), Lanes::store(im + k, aIm * scale);
        Lanes::store(re + k + h, bRe * scale), Lanes::store(im + k + h, bIm * scale);
    }
}
#endif
