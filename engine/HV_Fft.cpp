#include "engine/HV_Fft.h"

#include <cmath>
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

void hv_fftInverse(std::complex<double>* data, int n)
{
    for (int i = 0; i < n; ++i)
        data[i] = std::conj(data[i]);
    hv_fftForward(data, n);
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i)
        data[i] = std::conj(data[i]) * scale;
}
