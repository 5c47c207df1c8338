#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_Hrtf.h"
#include "engine/HV_Maths.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "hv_hrtf_tables.inc"
#include "hv_modal_tables.inc"

using Inside = HV_EngineTestAccess;
using zm_test::preparedModal;

namespace
{
using cd = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586;

// Resonator of one mode as the engine's damping set-up computes it: the
// float recursion coefficients and the double record the bake uses.
struct Resonator
{
    float c0, c1, c2, c3, c4;
    HV_ModalHrtf::ModeK record;
};

Resonator resonatorFor(double freqHz, double decayRate, double T)
{
    const double c = decayRate;
    const double w = freqHz * 2.0 * 3.141592653589793;
    const double wd = std::sqrt(std::max(w * w - c * c, 0.0));
    const double E = std::exp(-c * T);
    const double C = std::cos(wd * T);
    const double D0 = 1.0 + 2.0 * E * C + E * E;
    const double K = (E * E + (1.0 - 2.0 * E * C)) * (4.0 / (T * T)) / D0;
    const double G = (1.0 - E) * (4.0 / T) / D0;
    const double A = 0.25 * T * T * K + 1.0;
    const double D = G * T + A;
    const double T2 = T * T;

    Resonator r;
    r.c0 = (float)((K * (-0.5 * T * T) + 2.0) / D);
    r.c1 = (float)(-(A - G * T) / D);
    r.c2 = (float)(c * T2 / D);
    r.c3 = (float)(wd * T2 / D);
    r.c4 = (float)(2.0 * T / D);

    HV_ModalHrtf::ModeK& k = r.record;
    const double S = std::sin(wd * T);
    k.decay = E;
    k.sinWdT = S;
    k.cotWdT = S == 0.0 ? 0.0 : C / S;
    k.c2 = c * T2 / D;
    k.c3 = wd * T2 / D;
    k.c4 = 2.0 * T / D;
    k.valid = wd * T > 1e-7 && k.c3 > 0 && k.c4 > 0 && S > 1e-9 && E > 0;
    if (k.valid)
    {
        k.halfInvC4 = 0.5 / k.c4;
        k.halfInvC3C4 = 0.5 / (k.c3 * k.c4);
    }
    return r;
}

std::vector<double> spreadFrequencies(int n)
{
    std::vector<double> f(n);
    for (int i = 0; i < n; ++i)
        f[i] = 75.0 + 2.0 * i;
    return f;
}

// Gives mode `mode` the transfer value v at measured azimuth `azimuth` for
// one ear (0 left, 1 right), stored as the preparation stores a
// single-precision value. The engines of a process share their transfer
// table: this one gets its own copy first.
void setTransferValue(HV_ModalHrtf& m, int ear, int azimuth, int mode, cd v)
{
    auto& shared = Inside::transfer(m);
    using Table = std::remove_const_t<std::remove_reference_t<decltype(*shared)>>;
    auto own = std::make_shared<Table>(*shared);
    auto& entry = own->polar[(size_t)mode * 128 + azimuth];
    float& magnitude = ear == 0 ? entry.magnitudeL : entry.magnitudeR;
    float& phase = ear == 0 ? entry.phaseL : entry.phaseR;
    hv_polar((float)v.real(), (float)v.imag(), magnitude, phase);
    shared = own;
}

// Gives mode 0 the same transfer value v at every azimuth for both ears, and
// a unit diffuse gain, so the bake's complex value is v times the ear delay.
void setFlatTransfer(HV_ModalHrtf& m, cd v)
{
    for (int a = 0; a < 128; ++a)
        for (int ear = 0; ear < 2; ++ear)
            setTransferValue(m, ear, a, 0, v);
    Inside::diffuseGain(m)[0] = 1.0f;
}

// Bakes mode 0 (azimuth 180) for a head-relative angle of the mode.
void bakeModeZeroAt(HV_ModalHrtf& m, float relativeAngle)
{
    Inside::bakingAngle(m) = 180.0f - relativeAngle;
    Inside::bakeRange(m, 0, 1);
}

// Complex amplitude Z of a free oscillation y[n] = Re(Z z^n) from two samples.
cd amplitudeFrom(double y0, double y1, cd z, int n0)
{
    // y0 = Re(Z q0), y1 = Re(Z q1) with q = z^n: two real equations in Z.
    const cd q0 = std::pow(z, n0), q1 = std::pow(z, n0 + 1);
    const double a11 = q0.real(), a12 = -q0.imag(), a21 = q1.real(), a22 = -q1.imag();
    const double det = a11 * a22 - a12 * a21;
    return cd((y0 * a22 - a12 * y1) / det, (a11 * y1 - a21 * y0) / det);
}
} // namespace

// ---------------------------------------------------------------------------
// Preparation
// ---------------------------------------------------------------------------

TEST(ModalHrtfPrepare, GoldenRatioAzimuthsFollowFrequencyRank)
{
    // Given out of order: the lowest frequency still gets 180 degrees.
    auto m = preparedModal({ 300.0, 100.0, 200.0, 400.0 });
    EXPECT_NEAR(Inside::modeAzimuth(*m)[1], 180.0f, 1e-4f);
    EXPECT_NEAR(Inside::modeAzimuth(*m)[2], 42.49224f, 1e-4f);
    EXPECT_NEAR(Inside::modeAzimuth(*m)[0], 264.98447f, 1e-4f);
    for (float az : Inside::modeAzimuth(*m))
    {
        EXPECT_GE(az, 0.0f);
        EXPECT_LT(az, 360.0f);
    }
}

TEST(ModalHrtfPrepare, HallModesGetTheirAzimuthsAndFiniteEqualisation)
{
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(hv_fCommon, 5000);
    EXPECT_EQ(m->modeCount(), 5000);
    EXPECT_NEAR(Inside::modeAzimuth(*m)[0], 180.0f, 1e-4f);
    EXPECT_NEAR(Inside::modeAzimuth(*m)[1], 42.49224f, 1e-4f);
    EXPECT_NEAR(Inside::modeAzimuth(*m)[2], 264.98447f, 1e-4f);
    for (int i = 0; i < 5000; ++i)
    {
        ASSERT_TRUE(std::isfinite(Inside::diffuseGain(*m)[i])) << i;
        ASSERT_GT(Inside::diffuseGain(*m)[i], 0.0f) << i;
        ASSERT_LT(Inside::diffuseGain(*m)[i], 1e3f) << i; // the measured set has power at every mode
    }
}

TEST(ModalHrtfPrepare, QuarterDegreeLookupBracketsTheMeasuredAzimuths)
{
    auto m = preparedModal({ 1000.0 });
    ASSERT_EQ(Inside::azLookup(*m).size(), 1440u);
    struct Case
    {
        int index;
        int entry;
    };
    for (const Case& c :
         { Case { 0, 0 }, Case { 19, 0 }, Case { 20, 1 }, Case { 1419, 126 }, Case { 1420, 127 }, Case { 1439, 127 } })
        EXPECT_EQ(Inside::azLookup(*m)[c.index], c.entry) << "quarter degree " << c.index;
    for (int k = 0; k < 1440; ++k)
    {
        const int j = Inside::azLookup(*m)[k];
        ASSERT_LE(hv_hrtf::kAz[j], k * 0.25f) << k;
        if (j < 127)
        {
            ASSERT_GT(hv_hrtf::kAz[j + 1], k * 0.25f) << k;
        }
    }
}

TEST(ModalHrtfPrepare, TransferValuesAreTheResponseSpectrumWithReferenceAtTimeZero)
{
    // Bin 100 exactly, halfway between bins 300 and 301, and beyond bin 2048.
    const double bin = 44100.0 / 4096.0;
    auto m = preparedModal({ 100 * bin, 300.5 * bin, 23000.0 });

    auto spectrumAt = [](const float* response, int k) {
        cd sum;
        for (int t = 0; t < 296; ++t)
            sum += (double)response[t] * std::polar(1.0, -kTwoPi * k * (t - 129) / 4096.0);
        return sum;
    };
    for (int a : { 0, 32, 100 })
        for (int ear = 0; ear < 2; ++ear)
        {
            const float* response = ear == 0 ? hv_hrtf::kAlL[a] : hv_hrtf::kAlR[a];
            const cd expected[3] = { spectrumAt(response, 100),
                                     0.5 * (spectrumAt(response, 300) + spectrumAt(response, 301)),
                                     spectrumAt(response, 2048) };
            for (int mode = 0; mode < 3; ++mode)
            {
                // Stored mode by mode, as magnitude and phase.
                const auto& v = Inside::transfer(*m)->polar[(size_t)mode * 128 + a];
                const cd stored = std::polar((double)(ear == 0 ? v.magnitudeL : v.magnitudeR),
                                             (double)(ear == 0 ? v.phaseL : v.phaseR));
                EXPECT_NEAR(stored.real(), expected[mode].real(), 1e-5)
                    << "az " << a << " ear " << ear << " mode " << mode;
                EXPECT_NEAR(stored.imag(), expected[mode].imag(), 1e-5)
                    << "az " << a << " ear " << ear << " mode " << mode;
            }
        }
}

TEST(ModalHrtfPrepare, LeavesIdentityBanksAndEmptyRecords)
{
    auto m = preparedModal(spreadFrequencies(64));
    EXPECT_TRUE(m->isPrepared());
    EXPECT_FALSE(Inside::baking(*m));
    EXPECT_FALSE(Inside::hasBaked(*m));
    EXPECT_FALSE(Inside::pendingReady(*m).load());
    for (const HV_ModalHrtf::EarMatrices* bank : { Inside::activeBank(*m), Inside::stagingBank(*m) })
        for (int ear = 0; ear < 2; ++ear)
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_EQ(bank[ear].m00[i], 1.0f);
                ASSERT_EQ(bank[ear].m01[i], 0.0f);
                ASSERT_EQ(bank[ear].m10[i], 0.0f);
                ASSERT_EQ(bank[ear].m11[i], 1.0f);
            }
    for (const auto* records : { &Inside::modeK(*m), &Inside::pendingModeK(*m) })
    {
        ASSERT_EQ(records->size(), 64u);
        for (const HV_ModalHrtf::ModeK& k : *records)
        {
            ASSERT_FALSE(k.valid);
            ASSERT_EQ(k.decay, 0.0);
            ASSERT_EQ(k.sinWdT, 0.0);
            ASSERT_EQ(k.c3, 0.0);
            ASSERT_EQ(k.halfInvC3C4, 0.0);
        }
    }
}

TEST(ModalHrtfPrepare, APreparationOverAnEarlierOneEqualsAFreshOne)
{
    // Over the same modes (where the mode data may be kept) and over other
    // modes (where nothing of the earlier preparation may survive), after a
    // bake and with records pending.
    const std::vector<double> freqs = spreadFrequencies(300);
    std::vector<double> otherFreqs = freqs;
    otherFreqs[150] += 0.5;
    const std::vector<double>* earlierModes[] = { &freqs, &otherFreqs };
    for (const std::vector<double>* earlier : earlierModes)
    {
        auto once = preparedModal(freqs);
        auto twice = preparedModal(*earlier);
        twice->bakeAll();
        Inside::pendingReady(*twice) = true;
        twice->bakeStep(77.0f);
        twice->prepare(freqs.data(), (int)freqs.size());

        const bool same = earlier == &freqs;
        EXPECT_EQ(twice->modeCount(), once->modeCount()) << same;
        EXPECT_EQ(Inside::freq(*twice), Inside::freq(*once)) << same;
        EXPECT_EQ(Inside::modeAzimuth(*twice), Inside::modeAzimuth(*once)) << same;
        EXPECT_EQ(Inside::diffuseGain(*twice), Inside::diffuseGain(*once)) << same;
        const auto& polarTwice = Inside::transfer(*twice)->polar;
        const auto& polarOnce = Inside::transfer(*once)->polar;
        ASSERT_EQ(polarTwice.size(), polarOnce.size()) << same;
        EXPECT_EQ(std::memcmp(polarTwice.data(), polarOnce.data(), polarOnce.size() * sizeof polarOnce[0]), 0) << same;
        EXPECT_EQ(Inside::azLookup(*twice), Inside::azLookup(*once)) << same;
        for (int ear = 0; ear < 2; ++ear)
        {
            EXPECT_EQ(twice->earMatrices(ear).m00, once->earMatrices(ear).m00) << same;
            EXPECT_EQ(twice->earMatrices(ear).m01, once->earMatrices(ear).m01) << same;
            EXPECT_EQ(Inside::stagingBank(*twice)[ear].m10, Inside::stagingBank(*once)[ear].m10) << same;
            EXPECT_EQ(Inside::stagingBank(*twice)[ear].m11, Inside::stagingBank(*once)[ear].m11) << same;
        }
        EXPECT_FALSE(Inside::modeK(*twice)[0].valid) << same;
        EXPECT_FALSE(Inside::pendingModeK(*twice)[0].valid) << same;
        EXPECT_FALSE(Inside::pendingReady(*twice).load()) << same;
        EXPECT_FALSE(Inside::baking(*twice)) << same;
        EXPECT_FALSE(Inside::hasBaked(*twice)) << same;
        EXPECT_TRUE(twice->isPrepared()) << same;
    }
}

TEST(ModalHrtfPrepare, EnginesOfTheSameModesShareOneTransferTable)
{
    const std::vector<double> freqs = spreadFrequencies(300);
    std::vector<double> otherFreqs = freqs;
    otherFreqs[7] += 0.25;

    // One table, computed by the first preparation.
    auto a = preparedModal(freqs);
    auto b = preparedModal(freqs);
    const auto* table = Inside::transfer(*a)->polar.data();
    EXPECT_EQ(Inside::transfer(*b)->polar.data(), table);
    EXPECT_EQ(Inside::diffuseGain(*b), Inside::diffuseGain(*a));

    // Other modes get a table of their own; the shared one lives on while an
    // engine holds it.
    auto c = preparedModal(otherFreqs);
    EXPECT_NE(Inside::transfer(*c)->polar.data(), table);
    a.reset();
    auto d = preparedModal(freqs);
    EXPECT_EQ(Inside::transfer(*d)->polar.data(), table);
    EXPECT_EQ(Inside::transfer(*d)->freq, freqs);
}

TEST(ModalHrtfDiffuseField, AzimuthWeightsOfTheMeasuredSetSumToOne)
{
    double w[128];
    hv_azimuthWeights(hv_hrtf::kAz, w);
    double sum = 0.0;
    for (double v : w)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-9);
}

TEST(ModalHrtfDiffuseField, GainIsTheInverseRootOfTheWindowMeanPower)
{
    // 1000 and 1100 Hz lie within 1/6 octave of each other (ratio 1.1 < 1.122);
    // 3000 Hz and 8000 Hz stand alone.
    auto m = preparedModal({ 1000.0, 1100.0, 3000.0, 8000.0 });
    double w[128];
    hv_azimuthWeights(hv_hrtf::kAz, w);
    auto power = [&](int mode) {
        double p = 0.0;
        for (int a = 0; a < 128; ++a)
        {
            const auto& v = Inside::transfer(*m)->polar[(size_t)mode * 128 + a];
            p += w[a] * 0.5 * ((double)v.magnitudeL * v.magnitudeL + (double)v.magnitudeR * v.magnitudeR);
        }
        return p;
    };
    const double pair = 0.5 * (power(0) + power(1));
    EXPECT_NEAR(Inside::diffuseGain(*m)[0], 1.0 / std::sqrt(pair), 1e-5 / std::sqrt(pair));
    EXPECT_NEAR(Inside::diffuseGain(*m)[1], 1.0 / std::sqrt(pair), 1e-5 / std::sqrt(pair));
    EXPECT_NEAR(Inside::diffuseGain(*m)[2], 1.0 / std::sqrt(power(2)), 1e-5 / std::sqrt(power(2)));
    EXPECT_NEAR(Inside::diffuseGain(*m)[3], 1.0 / std::sqrt(power(3)), 1e-5 / std::sqrt(power(3)));

    // A window without power is clamped instead of dividing by zero.
    Inside::computeDiffuseField(*m, std::vector<double>(4, 0.0));
    for (float g : Inside::diffuseGain(*m))
        EXPECT_FLOAT_EQ(g, 1e10f);
}

// ---------------------------------------------------------------------------
// Baking: the per-mode matrices
// ---------------------------------------------------------------------------

TEST(ModalHrtfBake, MagnitudeInterpolatesBetweenTheBracketingAzimuths)
{
    // Mode 0 carries magnitude a + 1 at measured azimuth a (phase 0). With no
    // valid record the matrix is the magnitude on the diagonal.
    auto m = preparedModal({ 500.0 });
    for (int a = 0; a < 128; ++a)
        for (int ear = 0; ear < 2; ++ear)
            setTransferValue(*m, ear, a, 0, cd(a + 1, 0.0));
    Inside::diffuseGain(*m)[0] = 1.0f;

    struct Case
    {
        float relativeAngle;
        double magnitude;
    };
    for (const Case& c : { Case { 0.0f, 1.0 },      // measured azimuth: t = 0
                           Case { 90.0f, 33.0 },    // kAz[32] = 90
                           Case { 2.5f, 1.5 },      // halfway 0 .. 5
                           Case { 355.0f, 128.0 },  // the last measured azimuth
                           Case { 357.5f, 64.5 },   // halfway 355 .. 360 (= azimuth 0)
                           Case { 359.0f, 26.4 } }) // 0.8 of the way to 360
    {
        bakeModeZeroAt(*m, c.relativeAngle);
        for (int ear = 0; ear < 2; ++ear)
        {
            const HV_ModalHrtf::EarMatrices& b = Inside::stagingBank(*m)[ear];
            EXPECT_NEAR(b.m00[0], c.magnitude, 1e-4 * c.magnitude) << c.relativeAngle;
            EXPECT_EQ(b.m11[0], b.m00[0]);
            EXPECT_EQ(b.m01[0], 0.0f);
            EXPECT_EQ(b.m10[0], 0.0f);
        }
    }
}

TEST(ModalHrtfBake, UnitTransferGivesTheIdentityForAValidRecord)
{
    auto m = preparedModal({ 1000.0 });
    setFlatTransfer(*m, cd(1.0, 0.0));
    Inside::modeK(*m)[0] = resonatorFor(1000.0, 3.0, 1.0 / 44100.0).record;
    ASSERT_TRUE(Inside::modeK(*m)[0].valid);
    bakeModeZeroAt(*m, 0.0f); // azimuth 0: no interaural delay
    for (int ear = 0; ear < 2; ++ear)
    {
        const HV_ModalHrtf::EarMatrices& b = Inside::stagingBank(*m)[ear];
        EXPECT_NEAR(b.m00[0], 1.0f, 1e-5f);
        EXPECT_NEAR(b.m01[0], 0.0f, 1e-5f);
        EXPECT_NEAR(b.m10[0], 0.0f, 1e-5f);
        EXPECT_NEAR(b.m11[0], 1.0f, 1e-5f);
    }
}

// Simulates mode 0's two-state resonator, excited by an impulse, once with
// the weights that the baked matrix of one ear makes of the position
// components (a, b) and once with (a, b) unweighted, and returns the complex
// factor between the two free ringings. It also checks that the factor still
// predicts the weighted output long after the fit.
static cd ringingFactor(const HV_ModalHrtf& m, const Resonator& res, int ear)
{
    const double a = 0.7, b = -0.4;
    const HV_ModalHrtf::EarMatrices& mat = Inside::stagingBank(m)[ear];
    const double wu = mat.m00[0] * a + mat.m01[0] * b;
    const double ww = mat.m10[0] * a + mat.m11[0] * b;

    // The pole of the float recursion itself.
    const double c0 = res.c0, c1 = res.c1;
    const cd z(c0 / 2.0, std::sqrt(-c1 - c0 * c0 / 4.0));

    constexpr int kLength = 600;
    double u1 = 0, u2 = 0, w1 = 0, w2 = 0, prev = 0;
    std::vector<double> plain, weighted;
    for (int n = 0; n < kLength; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double s = x + prev, d = x - prev;
        prev = x;
        const double u = c0 * u1 + c1 * u2 + (res.c2 * s + res.c4 * d);
        const double w = c0 * w1 + c1 * w2 - res.c3 * s;
        u2 = u1;
        u1 = u;
        w2 = w1;
        w1 = w;
        plain.push_back(a * u + b * w);
        weighted.push_back(wu * u + ww * w);
    }
    // Free ringing from n = 2 on: compare complex amplitudes.
    const cd zPlain = amplitudeFrom(plain[2], plain[3], z, 2);
    const cd zWeighted = amplitudeFrom(weighted[2], weighted[3], z, 2);
    const cd late = zWeighted * std::pow(z, kLength - 1);
    EXPECT_NEAR(weighted[kLength - 1], late.real(), 1e-3 * std::abs(late));
    return zWeighted / zPlain;
}

TEST(ModalHrtfBake, WeightedResonatorRingsWithTheTransferValueAndEarDelay)
{
    // The weighted ringing must be the unweighted one times G: the transfer
    // value with the ear's delay as a phase lag.
    struct Case
    {
        double freqHz;
        double rate;
        float relativeAngle;
        cd v;
    };
    const Case cases[] = {
        { 1000.0, 44100.0, 0.0f, cd(0.6, -0.8) },
        { 882.0, 44100.0, 90.0f, cd(1.3, 0.4) }, // delay phase of 0.3 cycles
        { 5000.0, 48000.0, 270.0f, cd(-0.2, 0.9) },
        { 150.0, 48000.0, 45.0f, cd(2.0, 0.0) },
    };
    for (const Case& c : cases)
    {
        const Resonator res = resonatorFor(c.freqHz, 3.0, 1.0 / c.rate);
        auto m = preparedModal({ c.freqHz });
        setFlatTransfer(*m, c.v);
        Inside::modeK(*m)[0] = res.record;
        bakeModeZeroAt(*m, c.relativeAngle);

        const int azIndex = (int)(std::find(hv_hrtf::kAz, hv_hrtf::kAz + 128, c.relativeAngle) - hv_hrtf::kAz);
        ASSERT_LT(azIndex, 128) << "the case must sit on a measured azimuth";
        for (int ear = 0; ear < 2; ++ear)
        {
            const double tau = ear == 0 ? hv_hrtf::kDelL[azIndex] : hv_hrtf::kDelR[azIndex];
            const cd G = c.v * std::polar(1.0, -kTwoPi * c.freqHz * tau / 44100.0);
            const cd factor = ringingFactor(*m, res, ear);
            EXPECT_NEAR(std::abs(factor), std::abs(G), 1e-4 * std::abs(G)) << c.freqHz << " ear " << ear;
            EXPECT_NEAR(std::arg(factor / G), 0.0, 1e-4) << c.freqHz << " ear " << ear;
        }
    }
}

TEST(ModalHrtfBake, PhaseInterpolatesAlongTheShorterArc)
{
    // Phases 3.0 and -3.0 rad at 0 and 5 degrees are 0.28 rad apart across
    // +-pi: halfway (2.5 degrees) the phase is pi, not 0.
    const double freqHz = 300.0;
    const Resonator res = resonatorFor(freqHz, 3.0, 1.0 / 44100.0);
    auto m = preparedModal({ freqHz });
    setFlatTransfer(*m, std::polar(1.0, 3.0));
    for (int ear = 0; ear < 2; ++ear)
        setTransferValue(*m, ear, 1, 0, std::polar(1.0, -3.0));
    Inside::modeK(*m)[0] = res.record;
    bakeModeZeroAt(*m, 2.5f);
    for (int ear = 0; ear < 2; ++ear)
    {
        const float* del = ear == 0 ? hv_hrtf::kDelL : hv_hrtf::kDelR;
        const double tau = 0.5 * (del[0] + del[1]);
        const cd G = std::polar(1.0, 3.141592653589793 - kTwoPi * freqHz * tau / 44100.0);
        const cd factor = ringingFactor(*m, res, ear);
        EXPECT_NEAR(std::arg(factor / G), 0.0, 1e-4) << "ear " << ear;
    }
}

// ---------------------------------------------------------------------------
// Baking: the per-sample driver
// ---------------------------------------------------------------------------

class ModalHrtfDriver : public ::testing::Test
{
protected:
    static constexpr int kModes = 5000;

    void SetUp() override
    {
        const std::vector<double> freqs = spreadFrequencies(kModes);
        m = preparedModal(freqs);
        for (int i = 0; i < kModes; ++i)
            Inside::pendingModeK(*m)[i] = resonatorFor(freqs[i], 4.0, 1.0 / 44100.0).record;
        Inside::pendingReady(*m) = true;
        m->bakeAll();
    }

    // Runs bakeStep with one angle until a bake completes; returns the calls.
    int callsToComplete(float angle)
    {
        for (int calls = 1; calls <= kModes; ++calls)
            if (m->bakeStep(angle))
                return calls;
        return -1;
    }

    std::unique_ptr<HV_ModalHrtf> m;
};

TEST_F(ModalHrtfDriver, BakeAllTakesTheRecordsAndBakesForAngleZero)
{
    EXPECT_TRUE(Inside::hasBaked(*m));
    EXPECT_FALSE(Inside::baking(*m));
    EXPECT_FALSE(Inside::pendingReady(*m).load());
    EXPECT_EQ(Inside::bakedAngle(*m), 0.0f);
    EXPECT_TRUE(Inside::modeK(*m)[0].valid);
    EXPECT_NE(m->earMatrices(0).m00[0], 1.0f);
}

TEST_F(ModalHrtfDriver, StartRulesUseTheOneDegreeArc)
{
    struct Case
    {
        float bakedAngle;
        float angle;
        bool starts;
        float bakingAngle;
    };
    for (const Case& c :
         { Case { 0.0f, 0.5f, false, 0.0f }, Case { 0.0f, 1.0f, true, 1.0f }, Case { 359.5f, 0.2f, false, 0.0f },
           Case { 0.0f, -90.0f, true, 270.0f }, Case { 10.0f, 370.5f, false, 0.0f } })
    {
        Inside::baking(*m) = false;
        Inside::bakedAngle(*m) = c.bakedAngle;
        EXPECT_FALSE(m->bakeStep(c.angle));
        EXPECT_EQ(Inside::baking(*m), c.starts) << c.bakedAngle << " -> " << c.angle;
        if (c.starts)
        {
            EXPECT_NEAR(Inside::bakingAngle(*m), c.bakingAngle, 1e-4f);
            EXPECT_EQ(Inside::bakeProgress(*m), HV_ModalHrtf::kModesPerStep);
        }
    }
}

TEST_F(ModalHrtfDriver, ABakeTakesFiveHundredCallsAndSwapsTheBanksOnTheLast)
{
    const float* stagingBefore = Inside::stagingBank(*m)[1].m10.data();
    const std::vector<float> activeBefore = m->earMatrices(1).m10;
    for (int call = 1; call < 500; ++call)
        ASSERT_FALSE(m->bakeStep(45.0f)) << call;
    EXPECT_EQ(m->earMatrices(1).m10, activeBefore); // untouched until the swap
    EXPECT_TRUE(m->bakeStep(45.0f));
    EXPECT_EQ(m->earMatrices(1).m10.data(), stagingBefore); // storage swapped, not copied
    EXPECT_NE(m->earMatrices(1).m10, activeBefore);
    EXPECT_EQ(Inside::bakedAngle(*m), 45.0f);
    EXPECT_FALSE(Inside::baking(*m));
    EXPECT_FALSE(m->bakeStep(45.0f)); // nothing left to do
    EXPECT_FALSE(Inside::baking(*m));
}

TEST_F(ModalHrtfDriver, BakeKeepsItsAngleWhileTheTargetMoves)
{
    EXPECT_FALSE(m->bakeStep(20.0f));
    for (int call = 2; call < 500; ++call)
        ASSERT_FALSE(m->bakeStep(20.0f + call * 0.1f));
    EXPECT_TRUE(m->bakeStep(90.0f));
    EXPECT_EQ(Inside::bakedAngle(*m), 20.0f);
    // The newest target is more than 1 degree away: the next bake starts at once.
    EXPECT_FALSE(m->bakeStep(90.0f));
    EXPECT_TRUE(Inside::baking(*m));
    EXPECT_EQ(Inside::bakingAngle(*m), 90.0f);
}

TEST_F(ModalHrtfDriver, RecordsArrivingMidBakeWaitForTheNextBake)
{
    const std::vector<double> freqs = spreadFrequencies(kModes);
    EXPECT_FALSE(m->bakeStep(30.0f));
    for (int i = 0; i < kModes; ++i)
        Inside::pendingModeK(*m)[i] = resonatorFor(freqs[i], 6.0, 1.0 / 44100.0).record;
    Inside::pendingReady(*m) = true;

    const double oldDecay = Inside::modeK(*m)[0].decay;
    EXPECT_EQ(callsToComplete(30.0f), 499);
    EXPECT_EQ(Inside::modeK(*m)[0].decay, oldDecay);

    // Same angle, but records are pending: the next bake starts immediately.
    EXPECT_FALSE(m->bakeStep(30.0f));
    EXPECT_TRUE(Inside::baking(*m));
    EXPECT_FALSE(Inside::pendingReady(*m).load());
    EXPECT_EQ(Inside::modeK(*m)[0].decay, Inside::pendingModeK(*m)[0].decay);
    EXPECT_NE(Inside::modeK(*m)[0].decay, oldDecay);
}

TEST(ModalHrtfDriverUnprepared, DoesNothingBeforePrepare)
{
    HV_ModalHrtf m;
    EXPECT_FALSE(m.bakeStep(100.0f));
    EXPECT_FALSE(Inside::baking(m));
    EXPECT_EQ(Inside::targetAngle(m), 100.0f);
}
