/*
 * Exercises HV_DirectHrtf through its test access class, which reads and sets private state.
 * prepare(rate) resamples the measured rows into padded per-azimuth rows and spectra. setDirection
 * designs a left/right filter pair, but only when the call count and the angle change allow it.
 * processSample convolves one input sample with the filter in use while a one-pole crossfade moves
 * that filter toward the newest design. Each test starts from preparedDirect(rate) and then calls
 * setDirection before processSample, because the filter state depends on the order of these calls.
 */
#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_DirectDesign.h"
#include "engine/HV_Fft.h"
#include "engine/HV_Hrtf.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using Inside = HV_EngineTestAccess;
using zm_test::preparedDirect;

namespace
{
// Length of each ear's filter; the energy, lag and tap loops below all run over exactly this many
// taps.
constexpr int kTaps = HV_DirectHrtf::kTaps;

// The call counter restarts from 0 only when a design is made.
bool designed(HV_DirectHrtf& d, float angle)
{
    d.setDirection(angle);
    // A true result therefore means this particular call designed; the call also advances the
    // throttle, so callers must keep the tested order of angles.
    return Inside::callsSinceDesign(d) == 0;
}

// Sums the squares of one ear's taps in double precision; the left/right test compares these sums
// as ratios, never as absolute levels.
double energy(const float* filter)
{
    double e = 0.0;
    for (int k = 0; k < kTaps; ++k)
        e += (double)filter[k] * filter[k];
    return e;
}

// Lag (samples) by which `later` follows `earlier`: the peak of their
// cross-correlation within +-1 ms, as the ear compares the two signals.
int interauralLag(const float* earlier, const float* later, double rate)
{
    // One millisecond rounded down to whole samples: 44 lags each way at 44.1 kHz, 48 at 48 kHz.
    const int maxLag = (int)(0.001 * rate);
    int best = 0;
    // Starting far below any real sum means the first lag is always taken. The strict > keeps the
    // most negative lag when two sums tie.
    double bestValue = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // The bounds keep both n and n - lag inside [0, kTaps): for lag 3, n runs from 3 to kTaps
        // - 1; for lag -3, from 0 to kTaps - 4. A positive result means `later` really lags.
        for (int n = std::max(0, lag); n < kTaps && n - lag < kTaps; ++n)
            sum += double(later[n]) * earlier[n - lag];
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST(DirectHrtfPrepare, SizesAtBothRates)
{
    struct Case
    {
        double rate;
        int irLength;
        int rowLength;
        int fftSize;
        float bulkDelay;
        int crossfadeLength;
    };
    // Each row is 16 + irLength + 128 samples (16+296+128 = 440, 16+323+128 = 467). The 48 kHz
    // bulk delay is 129 × 48000/44100 ≈ 140.408.
    for (const Case& c :
         { Case { 44100.0, 296, 440, 512, 129.0f, 1416 }, Case { 48000.0, 323, 467, 512, 140.40816f, 1541 } })
    {
        auto d = preparedDirect(c.rate);
        EXPECT_EQ(Inside::irLength(*d), c.irLength) << c.rate;
        EXPECT_EQ(Inside::rowLength(*d), c.rowLength) << c.rate;
        EXPECT_EQ(Inside::fftSize(*d), c.fftSize) << c.rate;
        EXPECT_NEAR(Inside::bulkDelay(*d), c.bulkDelay, 1e-4f) << c.rate;
        EXPECT_EQ(Inside::crossfadeLength(*d), c.crossfadeLength) << c.rate;
        // There are 128 azimuth rows per ear, and measuredSpectra keeps one fftSize-point spectrum
        // per row.
        EXPECT_EQ(Inside::hrirL(*d).size(), 128u * c.rowLength);
        EXPECT_EQ(zm_test::measuredSpectra(*d, 1).size(), 128u * c.fftSize);
        EXPECT_EQ(Inside::designIm(*d).size(), (size_t)c.fftSize);
        EXPECT_TRUE(Inside::prepared(*d));
        // Preparation alone leaves no filter; the first setDirection makes one.
        EXPECT_FALSE(Inside::hasFilter(*d));
        // Each row: 16 leading zeros, the response, 128 trailing zeros.
        for (int a : { 0, 64, 127 })
        {
            const float* row = Inside::hrirR(*d).data() + (size_t)a * c.rowLength;
            EXPECT_TRUE(std::all_of(row, row + 16, [](float v) { return v == 0.0f; }));
            EXPECT_TRUE(std::all_of(row + 16 + c.irLength, row + c.rowLength, [](float v) { return v == 0.0f; }));
        }
    }
}

TEST(DirectHrtfPrepare, FractionalDelayRowsHaveUnitGainAndImpulseEnds)
{
    auto d = preparedDirect(44100.0);
    for (int p = 0; p <= 512; ++p)
    {
        double sum = 0.0;
        // Every one of the 513 rows must have taps summing to 1, so that a fractional delay never
        // changes the gain at DC.
        for (int m = 0; m < 12; ++m)
            sum += Inside::fracDelayTable(*d)[p][m];
        ASSERT_NEAR(sum, 1.0, 1e-6) << p;
    }
    for (int m = 0; m < 12; ++m)
    {
        // Row 0 is an impulse on tap 5 and row 512 an impulse on tap 6, so the table spans exactly
        // one sample of delay.
        EXPECT_NEAR(Inside::fracDelayTable(*d)[0][m], m == 5 ? 1.0f : 0.0f, 1e-7f);
        EXPECT_NEAR(Inside::fracDelayTable(*d)[512][m], m == 6 ? 1.0f : 0.0f, 1e-7f);
    }
    // Half a sample: symmetric about taps 5 and 6.
    for (int m = 0; m < 6; ++m)
        EXPECT_NEAR(Inside::fracDelayTable(*d)[256][m], Inside::fracDelayTable(*d)[256][11 - m], 1e-7f);
}

TEST(DirectHrtfPrepare, ResamplingKeepsTheResponseInHertzAndSeconds)
{
    // Below the band edge the 48 kHz row must have the same transfer value,
    // frequency by frequency, as the 44.1 kHz row (the 1/r in the scale keeps
    // the level, the resampling keeps the timing in seconds).
    auto d44 = preparedDirect(44100.0);
    auto d48 = preparedDirect(48000.0);
    // Evaluates the transform at a frequency in hertz, with tap n at time n/rate. This lets rows
    // taken at different rates be compared on the same axis.
    auto transfer = [](const float* row, int length, double rate, double hz) {
        std::complex<double> sum;
        for (int n = 0; n < length; ++n)
            sum += (double)row[n] * std::polar(1.0, -6.283185307179586 * hz * n / rate);
        return sum;
    };
    for (int a : { 0, 32, 96 })
        for (int ear = 0; ear < 2; ++ear)
        {
            const float* row44 = (ear == 0 ? Inside::hrirL(*d44) : Inside::hrirR(*d44)).data()
                                 + (size_t)a * Inside::rowLength(*d44) + 16;
            const float* row48 = (ear == 0 ? Inside::hrirL(*d48) : Inside::hrirR(*d48)).data()
                                 + (size_t)a * Inside::rowLength(*d48) + 16;
            // The tolerance is 1% of the 44.1 kHz row's largest magnitude between 100 Hz and 15.9
            // kHz, not 1% of each bin.
            double reference = 0.0;
            for (double hz = 100.0; hz < 16000.0; hz += 100.0)
                reference = std::max(reference, std::abs(transfer(row44, Inside::irLength(*d44), 44100.0, hz)));
            for (double hz : { 300.0, 1000.0, 3000.0, 7000.0, 12000.0, 16000.0 })
            {
                const std::complex<double> x44 = transfer(row44, Inside::irLength(*d44), 44100.0, hz);
                const std::complex<double> x48 = transfer(row48, Inside::irLength(*d48), 48000.0, hz);
                EXPECT_LT(std::abs(x48 - x44), 0.01 * reference) << "az " << a << " ear " << ear << " at " << hz;
            }
        }
    const double r = 48000.0 / 44100.0;
    EXPECT_FLOAT_EQ(Inside::delayL(*d48)[32], (float)(Inside::delayL(*d44)[32] * r));
    // At azimuth row 32 the right ear's delay must be the exact negation of the left's.
    EXPECT_EQ(Inside::delayR(*d48)[32], -Inside::delayL(*d48)[32]);
}

TEST(DirectHrtfDesign, AngleZeroPlacesTheReferenceOnTap112)
{
    auto d = preparedDirect(44100.0);
    d->setDirection(0.0f);
    for (int ear = 0; ear < 2; ++ear)
    {
        // The row pointer skips the 16 leading zeros. Filter tap k is therefore padded-row sample
        // 33 + k, and tap 112 lands on response sample 129, the 44.1 kHz bulk delay.
        const float* row = (ear == 0 ? Inside::hrirL(*d) : Inside::hrirR(*d)).data() + 16;
        float peak = 0.0f;
        for (int n = 0; n < 296; ++n)
            peak = std::max(peak, std::fabs(row[n]));
        for (int k = 0; k < kTaps; ++k)
        {
            // Taps that would read past the 296-sample response are expected to be zero.
            const float expected = 17 + k < 296 ? row[17 + k] : 0.0f;
            // The tolerance scales with the row's peak, so it holds whatever level the row has.
            ASSERT_NEAR(Inside::newFilter(*d)[ear][k], expected, 1e-5f * peak) << "ear " << ear << " tap " << k;
        }
        EXPECT_NEAR(Inside::newFilter(*d)[ear][112], row[129], 1e-5f * peak);
    }
}

TEST(DirectHrtfDesign, BetweenMeasuredAzimuthsMagnitudeAndPhaseAreBlended)
{
    // The imaginary parts of the design's transform hold the right ear's
    // interpolated response: transformed back, every bin must carry the
    // blended magnitude and the phase blended along the shorter arc.
    auto d = preparedDirect(44100.0);
    const float az = 14.0f; // between kAz[4] = 13.3 and kAz[5] = 15
    d->setDirection(az);
    // t = 0.7/1.7 ≈ 0.412 toward row 5.
    const float t = (az - 13.3f) / (15.0f - 13.3f);

    // designIm holds the right ear's time response; the forward transform recovers the spectrum
    // that the design blended.
    std::vector<std::complex<double>> spectrum(Inside::designIm(*d).begin(), Inside::designIm(*d).end());
    hv_fftForward(spectrum.data(), Inside::fftSize(*d));
    const std::vector<std::complex<double>> measured = zm_test::measuredSpectra(*d, 1);
    // Rows 4 and 5 of the right-ear spectra, each fftSize values long.
    const std::complex<double>* lo = measured.data() + 4 * (size_t)Inside::fftSize(*d);
    const std::complex<double>* hi = measured.data() + 5 * (size_t)Inside::fftSize(*d);
    int widePhaseSteps = 0;
    for (int k = 0; k <= Inside::fftSize(*d) / 2; ++k)
    {
        const double mag = std::abs(lo[k]) * (1.0f - t) + std::abs(hi[k]) * t;
        // The raw difference is counted when it exceeds pi, because only then does the wrap change
        // the result.
        double dp = std::arg(hi[k]) - std::arg(lo[k]);
        widePhaseSteps += std::fabs(dp) > 3.141592653589793 ? 1 : 0;
        // Subtracting the nearest multiple of 2 pi brings the difference into [-pi, pi): 5 rad
        // becomes 5 - 2 pi ≈ -1.28, so the phase moves along the shorter arc.
        dp -= 6.283185307179586 * std::floor(dp / 6.283185307179586 + 0.5);
        const std::complex<double> expected = std::polar(mag, std::arg(lo[k]) + t * dp);
        ASSERT_NEAR(spectrum[k].real(), expected.real(), 1e-9) << k;
        ASSERT_NEAR(spectrum[k].imag(), expected.imag(), 1e-9) << k;
    }
    EXPECT_GT(widePhaseSteps, 0) << "the case must exercise the shorter-arc rule";
}

// The AVX-512 design (eight bins and eight butterflies at a time) against
// the design of the other levels, bit for bit, for every pair of
// neighbouring azimuths at several blends and at rates with transforms of
// 256 to 2048 points.
TEST(DirectHrtfDesign, EveryInstructionSetDesignsTheSameBits)
{
#if defined(HV_BANK_RUN_X86) && !defined(HV_SIMD_DISABLE_CLONES)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("x86-64-v4"))
        GTEST_SKIP() << "the CPU does not run x86-64-v4";
    for (double rate : { 8000.0, 44100.0, 96000.0, 192000.0 })
    {
        auto d = preparedDirect(rate);
        const int n = Inside::fftSize(*d);
        for (int lo = 0; lo < 128; ++lo)
            for (float t : { 0.0f, 0.3f, 0.5f, 0.9990234f })
            {
                // (lo + 1) % 128 pairs the last azimuth row with the first.
                const HV_DesignJob job = Inside::designJob(*d, lo, (lo + 1) % 128, t);
                // Filling the output with -1 before each run makes any bin that is left unwritten
                // show up as a mismatch. memcmp then compares exact bits, so 0.0 against -0.0 also
                // counts.
                std::fill(job.re, job.re + n, -1.0);
                hv_directDesignDefault(job);
                const std::vector<double> wantRe(job.re, job.re + n), wantIm(job.im, job.im + n);
                std::fill(job.re, job.re + n, -1.0);
                std::fill(job.im, job.im + n, -1.0);
                hv_directDesignX86v4(job);
                ASSERT_EQ(std::memcmp(wantRe.data(), job.re, n * sizeof(double)), 0) << rate << " " << lo << " " << t;
                ASSERT_EQ(std::memcmp(wantIm.data(), job.im, n * sizeof(double)), 0) << rate << " " << lo << " " << t;
            }
    }
    // The dispatch picks it unless the environment caps the level.
    if (std::getenv("ZM_SIMD_LEVEL") == nullptr)
    {
        EXPECT_STREQ(hv_directDesignLevel(), "x86-64-v4 (AVX-512)");
    }
#else
    GTEST_SKIP() << "built without the AVX-512 design";
#endif
}

TEST(DirectHrtfDesign, FirstDesignIsUsedAtOnce)
{
    auto d = preparedDirect(48000.0);
    // Zeroing the counter would normally hold back a design. The first design must still go ahead
    // and be copied straight into the filter in use, with no crossfade.
    Inside::callsSinceDesign(*d) = 0;
    d->setDirection(123.0f);
    EXPECT_TRUE(Inside::hasFilter(*d));
    EXPECT_EQ(Inside::crossfadeLeft(*d), 0);
    EXPECT_EQ(Inside::lastAngle(*d), 123.0f);
    const float* designedPair = &Inside::newFilter(*d)[0][0];
    EXPECT_TRUE(std::equal(designedPair, designedPair + 2 * kTaps, &Inside::filterInUse(*d)[0][0]));
    EXPECT_GT(energy(Inside::filterInUse(*d)[0]), 0.0);
}

TEST(DirectHrtfDesign, ThrottleWaitsThreeCallsAndOneDegree)
{
    auto d = preparedDirect(44100.0);
    d->setDirection(359.6f); // first design
    struct Step
    {
        float angle;
        bool designs;
    };
    // A design needs at least four calls since the last design and an angle at least a degree from
    // lastAngle, measured across the 0/360 wrap. The fourth call, 0.4, comes late enough but is
    // only 0.8 degrees from 359.6.
    const Step steps[] = {
        { 90.0f, false }, { 180.0f, false }, { 270.0f, false },                    // three calls: never
        { 0.4f, false },                                                           // 0.8 degrees across 0
        { 0.7f, true },                                                            // 1.1 degrees
        { 30.0f, false }, { 30.0f, false },  { 30.0f, false },  { -330.0f, true }, // wraps to 30
        { 30.5f, false }, { 30.5f, false },  { 30.5f, false },  { 30.5f, false },
    };
    for (const Step& s : steps)
        EXPECT_EQ(designed(*d, s.angle), s.designs) << s.angle;
    // The stored angle is the wrapped 30, not the -330 that was passed in.
    EXPECT_FLOAT_EQ(Inside::lastAngle(*d), 30.0f);
}

TEST(DirectHrtfDesign, AnglesBelow360InterpolateTowardAzimuthZero)
{
    auto at = [](float angle) {
        // Each angle gets a freshly prepared instance, so every call here is a first design and no
        // throttle interferes.
        auto d = preparedDirect(44100.0);
        d->setDirection(angle);
        return std::vector<float>(&Inside::newFilter(*d)[0][0], &Inside::newFilter(*d)[0][0] + 2 * kTaps);
    };
    const std::vector<float> at355 = at(355.0f), at0 = at(0.0f), nearly360 = at(359.999f);
    double diff355 = 0.0, diff0 = 0.0;
    for (int k = 0; k < 2 * kTaps; ++k)
    {
        diff355 = std::max(diff355, (double)std::fabs(nearly360[k] - at355[k]));
        diff0 = std::max(diff0, (double)std::fabs(nearly360[k] - at0[k]));
    }
    // 359.999 must land within 1e-3 of angle 0 and far from 355, which shows the blend between the
    // last row and row 0 wraps around.
    EXPECT_LT(diff0, 1e-3);
    EXPECT_GT(diff355, 100 * diff0);
}

TEST(DirectHrtfFilter, ImpulseResponseIsTheFilterInUse)
{
    auto d = preparedDirect(44100.0);
    d->setDirection(63.4f);
    float ignored;
    d->processSample(0.37f, ignored, ignored); // leave something in the ring
    // The ring is cleared after the 0.37 input, so the impulse response that follows carries
    // nothing left over from it.
    d->clearHistory();
    for (int n = 0; n < kTaps + 5; ++n)
    {
        float left, right;
        d->processSample(n == 0 ? 1.0f : 0.0f, left, right);
        // The comparison is exact: output n is tap n of the filter in use, and after kTaps samples
        // the output is exactly zero.
        ASSERT_EQ(left, n < kTaps ? Inside::filterInUse(*d)[0][n] : 0.0f) << n;
        ASSERT_EQ(right, n < kTaps ? Inside::filterInUse(*d)[1][n] : 0.0f) << n;
    }
}

TEST(DirectHrtfFilter, CrossfadeRestartsFromTheFilterInUse)
{
    auto d = preparedDirect(48000.0);
    d->setDirection(10.0f);
    const std::vector<float> first(&Inside::filterInUse(*d)[0][0], &Inside::filterInUse(*d)[0][0] + 2 * kTaps);
    for (int i = 0; i < 3; ++i)
        d->setDirection(10.0f);
    d->setDirection(40.0f);
    ASSERT_EQ(Inside::crossfadeLeft(*d), Inside::crossfadeLength(*d));
    // Designing only arms the crossfade; the filter in use first changes in processSample.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), &Inside::filterInUse(*d)[0][0])); // blend not begun

    float l, r;
    for (int n = 0; n < 100; ++n)
        d->processSample(0.0f, l, r);
    // Each processed sample takes exactly one step off crossfadeLeft.
    EXPECT_EQ(Inside::crossfadeLeft(*d), Inside::crossfadeLength(*d) - 100);

    for (int i = 0; i < 3; ++i)
        d->setDirection(40.0f);
    // A design made mid-crossfade restarts the count at full length and blends from the partly
    // blended filter, not from the first one.
    d->setDirection(80.0f);
    EXPECT_EQ(Inside::crossfadeLeft(*d), Inside::crossfadeLength(*d));
    const float* inUse = &Inside::filterInUse(*d)[0][0];
    const float* designed = &Inside::newFilter(*d)[0][0];
    const std::vector<float> blended(inUse, inUse + 2 * kTaps);
    d->processSample(0.0f, l, r);
    for (int k = 0; k < 2 * kTaps; ++k)
    {
        const float target = designed[k];
        // One crossfade step: inUse += (designed - inUse) × coeff.
        ASSERT_NEAR(inUse[k], blended[k] + (target - blended[k]) * Inside::crossfadeCoeff(*d), 1e-7f) << k;
    }

    // After a full crossfade less than e^-8 of the difference is left.
    double startDiff = 0.0;
    for (int k = 0; k < 2 * kTaps; ++k)
        startDiff = std::max(startDiff, (double)std::fabs(designed[k] - blended[k]));
    // The one step already taken plus these steps make crossfadeLength steps. The e^-8 bound holds
    // when (1 - coeff)^crossfadeLength ≤ e^-8.
    for (int n = 1; n < Inside::crossfadeLength(*d); ++n)
        d->processSample(0.0f, l, r);
    EXPECT_EQ(Inside::crossfadeLeft(*d), 0);
    for (int k = 0; k < 2 * kTaps; ++k)
        ASSERT_LE(std::fabs(designed[k] - inUse[k]), std::exp(-8.0) * startDiff + 1e-9) << k;
}

// Each crossfade step rounds the product and the sum apart on every CPU (no
// fused multiply-add in a vectorised version), so the filter in use follows
// the plain float formula to the bit.
TEST(DirectHrtfFilter, CrossfadeStepIsThePlainFloatFormulaToTheBit)
{
    auto d = preparedDirect(44100.0);
    d->setDirection(10.0f);
    for (int i = 0; i < 3; ++i)
        d->setDirection(10.0f);
    d->setDirection(75.0f);
    ASSERT_EQ(Inside::crossfadeLeft(*d), Inside::crossfadeLength(*d));

    float l, r;
    for (int n = 0; n < 200; ++n)
    {
        const std::vector<float> before(&Inside::filterInUse(*d)[0][0], &Inside::filterInUse(*d)[0][0] + 2 * kTaps);
        d->processSample(0.0f, l, r);
        for (int k = 0; k < 2 * kTaps; ++k)
        {
            // volatile forces the product to be rounded to float before the add, so the test's own
            // arithmetic cannot fuse the two into one operation.
            volatile float step = ((&Inside::newFilter(*d)[0][0])[k] - before[k]) * Inside::crossfadeCoeff(*d);
            const float expected = before[k] + step;
            ASSERT_EQ((&Inside::filterInUse(*d)[0][0])[k], expected) << "step " << n << ", tap " << k;
        }
    }
}

TEST(DirectHrtfFilter, SourceOnTheRightReachesTheRightEarFirstAndLouder)
{
    // Rendering angle 90 puts the source on the listener's right, 270 (or
    // -90) on the left. The interaural time difference is read from the two
    // ears' cross-correlation; the measurement head's largest, 33 samples
    // between the ear delays, is 0.75 ms.
    struct Case
    {
        double rate;
        float angle;
        bool rightFirst;
    };
    // -90 is checked as the left side, just as 270 is.
    for (const Case& c : { Case { 44100.0, 90.0f, true }, Case { 48000.0, 90.0f, true },
                           Case { 44100.0, 270.0f, false }, Case { 48000.0, -90.0f, false } })
    {
        auto d = preparedDirect(c.rate);
        d->setDirection(c.angle);
        const float* left = Inside::filterInUse(*d)[0];
        const float* right = Inside::filterInUse(*d)[1];
        // Passing right as `earlier` makes a positive lag mean that the left ear follows, so the
        // right ear hears the source first.
        const int rightLead = interauralLag(right, left, c.rate);
        const double itdMs = 1000.0 * std::abs(rightLead) / c.rate;
        EXPECT_EQ(rightLead > 0, c.rightFirst) << c.rate << " " << c.angle;
        // At 44.1 kHz the 0.6 to 0.75 ms window spans about 26.5 to 33 samples.
        EXPECT_GE(itdMs, 0.6) << c.rate << " " << c.angle;
        EXPECT_LE(itdMs, 0.75) << c.rate << " " << c.angle;
        // The near ear must carry more than twice the far ear's energy.
        EXPECT_EQ(energy(right) > 2.0 * energy(left), c.rightFirst) << c.rate << " " << c.angle;
        EXPECT_EQ(energy(left) > 2.0 * energy(right), !c.rightFirst) << c.rate << " " << c.angle;
    }
}

TEST(DirectHrtfLifecycle, UnpreparedIsSilentAndRepreparationStartsOver)
{
    HV_DirectHrtf d;
    // Before prepare there is nothing to design from, so no filter appears.
    d.setDirection(45.0f);
    EXPECT_FALSE(Inside::hasFilter(d));
    float l = 1.0f, r = 1.0f;
    // Both outputs start at 1, so the zeros must have been written by processSample.
    d.processSample(1.0f, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);

    // Prepared at 48 kHz with a design and a crossfade running, then at
    // 44.1 kHz: the same as a fresh 44.1 kHz preparation.
    d.prepare(48000.0);
    d.setDirection(45.0f);
    // The fourth call comes late enough for 100 to design and start a crossfade, and processSample
    // then leaves history and crossfade state to be reset.
    for (int i = 0; i < 4; ++i)
        d.setDirection(100.0f);
    d.processSample(0.5f, l, r);
    // Preparing again must discard all state from 48 kHz, so every table and counter below matches
    // a fresh 44.1 kHz preparation.
    d.prepare(44100.0);
    auto fresh = preparedDirect(44100.0);
    EXPECT_FALSE(Inside::hasFilter(d));
    EXPECT_EQ(Inside::crossfadeLeft(d), 0);
    EXPECT_EQ(Inside::historyPos(d), 0);
    const auto& history = Inside::history(d);
    EXPECT_TRUE(std::all_of(std::begin(history), std::end(history), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(Inside::irLength(d), Inside::irLength(*fresh));
    EXPECT_EQ(Inside::hrirL(d), Inside::hrirL(*fresh));
    EXPECT_EQ(Inside::hrirR(d), Inside::hrirR(*fresh));
    EXPECT_EQ(Inside::delayL(d), Inside::delayL(*fresh));
    EXPECT_EQ(zm_test::measuredSpectra(d, 0), zm_test::measuredSpectra(*fresh, 0));
    EXPECT_EQ(zm_test::measuredSpectra(d, 1), zm_test::measuredSpectra(*fresh, 1));
    EXPECT_EQ(Inside::polarMagL(d), Inside::polarMagL(*fresh));
    EXPECT_EQ(Inside::polarPhaseR(d), Inside::polarPhaseR(*fresh));
    EXPECT_EQ(Inside::polarStepR(d), Inside::polarStepR(*fresh));
    EXPECT_EQ(Inside::crossfadeCoeff(d), Inside::crossfadeCoeff(*fresh));
}
