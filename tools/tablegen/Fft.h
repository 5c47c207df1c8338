// In-place radix-2 complex FFT for the generator's spectral work (minimum-phase
// design, head-related spectra). Forward: X[k] = sum x[t] exp(-2 pi i k t / N).
#pragma once

#include <complex>
#include <vector>

namespace tablegen
{

using Complex = std::complex<double>;

void fft(std::vector<Complex>& data);        // forward, unscaled; size a power of two
void inverseFft(std::vector<Complex>& data); // inverse, scaled by 1/N

} // namespace tablegen
