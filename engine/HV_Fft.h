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

// k with its log2(n) lowest bits in reverse order.
inline int hv_bitReversed(int k, int n)
{
    int r = 0;
    for (int bit = n >> 1; bit > 0; bit >>= 1, k >>= 1)
        r |= (k & 1) != 0 ? bit : 0;
    return r;
}
