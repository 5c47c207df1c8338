#pragma once

// The one complex FFT of the head-related preparation and filter design:
// in-place radix-2 decimation in time, power-of-two length.

#include <complex>

// Unscaled forward transform: X[k] = sum over t of x[t] * exp(-2 pi i k t / n).
void hv_fftForward(std::complex<double>* data, int n);

// Inverse through the forward transform (conjugate, transform, conjugate) and
// scaled by 1/n, so hv_fftInverse(hv_fftForward(x)) == x.
void hv_fftInverse(std::complex<double>* data, int n);
