/*
 * In-place iterative radix-2 transform: a bit-reversal permutation, then butterfly stages of
 * doubling length. The inverse conjugates the data, runs the forward transform, conjugates back
 * and scales by 1/N.
 */
#include "Fft.h"

#include <cmath>
#include <utility>

namespace tablegen
{

void fft(std::vector<Complex>& data)
{
    const std::size_t n = data.size();
    // j is i with its bits reversed, kept by adding one from the top bit down; for n = 8, i = 1
    // gives j = 4.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once.
        if (i < j)
            std::swap(data[i], data[j]);
    }
    // Each stage merges pairs of half-length transforms.
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        // Twiddles from a direct cos/sin per index rather than a running product,
        // so rounding does not accumulate along long stages.
        const double step = -2.0 * 3.141592653589793 / static_cast<double>(length);
        for (std::size_t k = 0; k < length / 2; ++k)
        {
            const Complex w(std::cos(step * k), std::sin(step * k));
            for (std::size_t start = 0; start < n; start += length)
            {
                const Complex even = data[start + k];
                const Complex odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
            }
        }
    }
}

void inverseFft(std::vector<Complex>& data)
{
    for (auto& v : data)
        v = std::conj(v);
    fft(data);
    // The 1/N makes the inverse of the forward transform return the input.
    const double scale = 1.0 / static_cast<double>(data.size());
    for (auto& v : data)
        v = std::conj(v) * scale;
}

} // namespace tablegen
