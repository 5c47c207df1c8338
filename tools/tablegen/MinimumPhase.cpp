/*
 * Designs a minimum-phase FIR by homomorphic filtering: log magnitude, real cepstrum, causal
 * folding, exponential, then back to time.
 */
#include "MinimumPhase.h"

#include "Fft.h"

#include <cmath>

namespace tablegen
{

std::vector<double> minimumPhaseFilter(const std::vector<double>& power, int taps, int fadeTaps)
{
    constexpr int n = kMinimumPhaseDesignSize;
    std::vector<Complex> spectrum(n);
    for (int k = 0; k <= n / 2; ++k)
    {
        // Half the log power is the log magnitude; each bin's power must be positive, and
        // mirroring makes the cepstrum real.
        spectrum[k] = 0.5 * std::log(power[k]);
        if (k > 0 && k < n / 2)
            spectrum[n - k] = spectrum[k];
    }
    inverseFft(spectrum); // real cepstrum
    // Folding doubles the causal quefrencies, keeps 0 and n/2 once and zeroes the rest.
    for (int i = 1; i < n / 2; ++i)
        spectrum[i] *= 2.0;
    for (int i = n / 2 + 1; i < n; ++i)
        spectrum[i] = 0.0;
    fft(spectrum);
    for (auto& v : spectrum)
        v = std::exp(v);
    inverseFft(spectrum);
    std::vector<double> out(taps);
    for (int i = 0; i < taps; ++i)
    {
        const int fromEnd = taps - 1 - i;
        const double fade = fromEnd < fadeTaps ? 0.5 - 0.5 * std::cos(3.141592653589793 * (fromEnd + 0.5) / fadeTaps)
                                               : 1.0;
        out[i] = spectrum[i].real() * fade;
    }
    return out;
}

} // namespace tablegen
