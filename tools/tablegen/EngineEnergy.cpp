#include "EngineEnergy.h"

#include "engine/HV_ResonatorDesign.h"

#include "Fft.h"
#include "HallGeometry.h"

#include <algorithm>
#include <cmath>

namespace tablegen
{

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kSamplePeriod = 1.0 / 44100.0;

// Sums over n >= 0 of x[n] y[n] for two sequences that both follow the
// resonator's free recursion from n = 0 on, given their first two samples:
// x[n] = A z^n + conj(A z^n), so the sums are closed geometric series.
double pairedEnergy(double x0, double x1, double y0, double y1, Complex z)
{
    const Complex zc = std::conj(z);
    const Complex a = (x1 - zc * x0) / (z - zc);
    const Complex b = (y1 - zc * y0) / (z - zc);
    const double r2 = std::norm(z);
    return 2.0 * std::real(a * b / (1.0 - z * z)) + 2.0 * std::real(a * std::conj(b)) / (1.0 - r2);
}

double wrapDegrees(double x) { return x - 360.0 * std::floor(x / 360.0); }

// Bracketing measured azimuths and the blend factor for an angle in [0, 360).
void bracket(double angle, int& lo, int& hi, double& t)
{
    lo = kHrirAzimuths - 1;
    for (int a = 0; a + 1 < kHrirAzimuths; ++a)
        if (angle >= kAzimuths[a] && angle < kAzimuths[a + 1])
        {
            lo = a;
            break;
        }
    hi = (lo + 1) % kHrirAzimuths;
    const double upper = hi == 0 ? 360.0 : kAzimuths[hi];
    t = (angle - kAzimuths[lo]) / (upper - kAzimuths[lo]);
}

// Spectrum of one aligned row on a 4096-point grid with the reference tap at time zero.
std::vector<Complex> rowSpectrum(const std::vector<float>& row)
{
    std::vector<Complex> buffer(4096);
    for (int j = 0; j < kHrirTaps; ++j)
        buffer[(j - kHrirReferenceTap + 4096) % 4096] = row[j];
    fft(buffer);
    return buffer;
}

double binMagnitude(const std::vector<Complex>& spectrum, double frequency)
{
    double x = frequency * 4096.0 / 44100.0;
    int k = static_cast<int>(x);
    if (k >= 2048)
        x = 2048.0;
    if (k >= 2047)
        k = 2047;
    const double f = x - k;
    return std::abs(spectrum[k] * (1.0 - f) + spectrum[k + 1] * f);
}

double diffuseFieldEnergy(const HrirTables& hrir)
{
    double e = 0.0;
    for (int a = 0; a < kHrirAzimuths; ++a)
    {
        double sum = 0.0;
        for (int n = 0; n < kHrirTaps; ++n)
            sum += double(hrir.left[a][n]) * hrir.left[a][n] + double(hrir.right[a][n]) * hrir.right[a][n];
        e += azimuthWeight(a) * 0.5 * sum;
    }
    return e;
}
} // namespace

ResonatorEnergy resonatorEnergy(double frequency, double decayRate)
{
    // The bank's coefficients for this mode at damping 1.
    const double t = kSamplePeriod;
    const double c = decayRate;
    const double w = 2.0 * kPi * frequency;
    const double wd = std::sqrt(std::max(w * w - c * c, 0.0));
    const double e = std::exp(-c * t), cs = std::cos(wd * t);
    double c0, c1, c2, c3, c4;
    hv_designResonator(c, wd, e, cs, t, c2, c3, c4, c0, c1);

    // Unit impulse: s = 1, d = 1 at n = 0; s = 1, d = -1 at n = 1; no input after.
    const double u0 = c2 + c4, w0 = -c3;
    const double u1 = c0 * u0 + (c2 - c4), w1 = c0 * w0 - c3;
    const Complex z(0.5 * c0, std::sqrt(std::max(-c1 - 0.25 * c0 * c0, 0.0)));
    return { pairedEnergy(u0, u1, u0, u1, z), pairedEnergy(u0, u1, w0, w1, z), pairedEnergy(w0, w1, w0, w1, z) };
}

MeshWeights meshWeights(double x, double y)
{
    MeshWeights best { { 1.0, 0.0, 0.0 }, { 0, 0, 0 } };
    double bestMin = -1e18;
    for (const auto& tri : kTriangleVertices)
    {
        const auto& a = kReferencePositions[tri[0] - 1];
        const auto& b = kReferencePositions[tri[1] - 1];
        const auto& c = kReferencePositions[tri[2] - 1];
        const double det = (double(b[0]) - a[0]) * (double(c[1]) - a[1])
                           - (double(c[0]) - a[0]) * (double(b[1]) - a[1]);
        const double l1 = ((b[0] - x) * (c[1] - y) - (c[0] - x) * (b[1] - y)) / det;
        const double l2 = ((c[0] - x) * (a[1] - y) - (a[0] - x) * (c[1] - y)) / det;
        const double l3 = 1.0 - l1 - l2;
        const double m = std::min({ l1, l2, l3 });
        if (m > bestMin)
        {
            bestMin = m;
            best = { { l1, l2, l3 }, { tri[0] - 1, tri[1] - 1, tri[2] - 1 } };
        }
    }
    return best;
}

EarPower modalEarPower(const HrirTables& hrir, const std::vector<double>& frequency, double renderingAngle)
{
    const int n = static_cast<int>(frequency.size());
    std::vector<std::vector<double>> magL(kHrirAzimuths, std::vector<double>(n)), magR = magL;
    for (int a = 0; a < kHrirAzimuths; ++a)
    {
        const auto specL = rowSpectrum(hrir.left[a]);
        const auto specR = rowSpectrum(hrir.right[a]);
        for (int m = 0; m < n; ++m)
        {
            magL[a][m] = binMagnitude(specL, frequency[m]);
            magR[a][m] = binMagnitude(specR, frequency[m]);
        }
    }
    // Diffuse-field power per mode, then its mean over the modes within 1/6
    // octave: the equalisation the engine applies to every mode.
    std::vector<double> power(n, 0.0);
    for (int m = 0; m < n; ++m)
        for (int a = 0; a < kHrirAzimuths; ++a)
            power[m] += azimuthWeight(a) * 0.5 * (magL[a][m] * magL[a][m] + magR[a][m] * magR[a][m]);
    // The frequencies ascend, so the window slides.
    std::vector<double> logF(n), cumulative(n + 1, 0.0), gain2(n);
    for (int m = 0; m < n; ++m)
    {
        logF[m] = std::log2(frequency[m]);
        cumulative[m + 1] = cumulative[m] + power[m];
    }
    for (int m = 0, lo = 0, hi = 0; m < n; ++m)
    {
        while (logF[m] - logF[lo] > 1.0 / 6.0)
            ++lo;
        while (hi < n && logF[hi] - logF[m] <= 1.0 / 6.0)
            ++hi;
        gain2[m] = 1.0 / std::max(1e-20, (cumulative[hi] - cumulative[lo]) / (hi - lo));
    }
    EarPower out { std::vector<double>(n), std::vector<double>(n) };
    for (int m = 0; m < n; ++m)
    {
        const double x = m * 0.6180339887498949 + 0.5;
        const double modeAzimuth = (x - std::floor(x)) * 360.0;
        int lo, hi;
        double t;
        bracket(wrapDegrees(modeAzimuth - renderingAngle), lo, hi, t);
        const double l = magL[lo][m] * (1.0 - t) + magL[hi][m] * t;
        const double r = magR[lo][m] * (1.0 - t) + magR[hi][m] * t;
        out.left[m] = l * l * gain2[m];
        out.right[m] = r * r * gain2[m];
    }
    return out;
}

double delayInterpolationPower(double frequency, double fraction)
{
    const double f = fraction;
    // Weights of the samples at -1, 0, 1 and 2 around the read position.
    const double w[4] = { -0.5 * f + f * f - 0.5 * f * f * f, 1.0 - 2.5 * f * f + 1.5 * f * f * f,
                          0.5 * f + 2.0 * f * f - 1.5 * f * f * f, -0.5 * f * f + 0.5 * f * f * f };
    const double omega = 2.0 * kPi * frequency * kSamplePeriod;
    double re = 0.0, im = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        re += w[k] * std::cos(omega * (k - 1));
        im -= w[k] * std::sin(omega * (k - 1));
    }
    return re * re + im * im;
}

double directFilterEnergy(const HrirTables& hrir, double renderingAngle, double delayFraction)
{
    int lo, hi;
    double t;
    bracket(wrapDegrees(renderingAngle), lo, hi, t);
    // Magnitudes blend linearly between the two measured azimuths; by Parseval
    // the filter's energy is the mean of the blended power over all bins.
    double energy = 0.0;
    for (const auto* table : { &hrir.left, &hrir.right })
    {
        std::vector<Complex> a(512), b(512);
        for (int n = 0; n < kHrirTaps; ++n)
        {
            a[n] = (*table)[lo][n];
            b[n] = (*table)[hi][n];
        }
        fft(a);
        fft(b);
        for (int k = 0; k < 512; ++k)
        {
            const double mag = std::abs(a[k]) * (1.0 - t) + std::abs(b[k]) * t;
            const double binHz = (k <= 256 ? k : 512 - k) * 44100.0 / 512.0;
            energy += mag * mag * delayInterpolationPower(binHz, delayFraction) / 512.0;
        }
    }
    return energy / diffuseFieldEnergy(hrir);
}

} // namespace tablegen
