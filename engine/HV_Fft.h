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
