// Corner cases of the head-related preparation and state handling: the
// stored direct-path rows recomputed independently at both rates, the first
// bake after a preparation, the direct filter's snap and history clearing,
// the ends of the diffuse-field window and the driver state after bakeAll.

#include <gtest/gtest.h>

#include "common/EngineTestAccess.h"
#include "engine/HV_Hrtf.h"

#include "hv_hrtf_tables.inc"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using Inside = HV_EngineTestAccess;

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr int kTableTaps = 296;

// Share of the circle of each measured azimuth: half the gap to the two
// neighbours, azimuth 0 fixed at 1/72.
std::vector<double> coverageWeights()
{
    std::vector<double> w(128);
    w[0] = 1.0 / 72.0;
    for (int a = 1; a < 127; ++a)
        w[a] = (static_cast<double>(hv_hrtf::kAz[a + 1]) - hv_hrtf::kAz[a - 1]) / 720.0;
    w[127] = (static_cast<double>(hv_hrtf::kAz[0]) + 360.0 - hv_hrtf::kAz[126]) / 720.0;
    return w;
}

// Azimuth-weighted mean energy of the 44.1 kHz responses over both ears.
double diffuseEnergy()
{
    const std::vector<double> w = coverageWeights();
    double e = 0.0;
    for (int a = 0; a < 128; ++a)
    {
        double ears = 0.0;
        for (int n = 0; n < kTableTaps; ++n)
            ears += static_cast<double>(hv_hrtf::kAlL[a][n]) * hv_hrtf::kAlL[a][n];
        for (int n = 0; n < kTableTaps; ++n)
            ears += static_cast<double>(hv_hrtf::kAlR[a][n]) * hv_hrtf::kAlR[a][n];
        e += (w[a] * 0.5) * ears;
    }
    return e;
}

const float (*responseTable(int ear))[kTableTaps]
{
    return ear == 0 ? hv_hrtf::kAlL : hv_hrtf::kAlR;
}

std::unique_ptr<HV_DirectHrtf> preparedDirect(double rate)
{
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare(rate);
    return d;
}

std::unique_ptr<HV_ModalHrtf> preparedModal(const std::vector<double>& freqs)
{
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(freqs.data(), static_cast<int>(freqs.size()));
    return m;
}

std::vector<double> spreadFrequencies(int n)
{
    std::vector<double> f(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        f[static_cast<size_t>(i)] = 80.0 + 3.0 * i;
    return f;
}

std::vector<float> filterCopy(const float (&filter)[2][HV_DirectHrtf::kTaps])
{
    return std::vector<float>(&filter[0][0], &filter[0][0] + 2 * HV_DirectHrtf::kTaps);
}
} // namespace

// ---------------------------------------------------------------------------
// Direct-path rows
// ---------------------------------------------------------------------------

// At 44.1 kHz every stored row is the table row scaled to unit diffuse-field
// energy, between 16 leading and 128 trailing zeros.
TEST(HrtfEdgesDirectRows, At44kRowsAreTheScaledTableRows)
{
    auto d = preparedDirect(44100.0);
    const double scale = 1.0 / std::sqrt(diffuseEnergy()); // rate ratio 1
    for (int ear = 0; ear < 2; ++ear)
    {
        const std::vector<float>& rows = ear == 0 ? Inside::hrirL(*d) : Inside::hrirR(*d);
        const std::vector<float>& delays = ear == 0 ? Inside::delayL(*d) : Inside::delayR(*d);
        const float* tableDelays = ear == 0 ? hv_hrtf::kDelL : hv_hrtf::kDelR;
        ASSERT_EQ(rows.size(), static_cast<size_t>(128 * 440));
        for (int a = 0; a < 128; ++a)
        {
            const float* row = rows.data() + static_cast<size_t>(a) * 440;
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(row[i], 0.0f) << ear << " " << a << " " << i;
            for (int n = 0; n < kTableTaps; ++n)
                ASSERT_FLOAT_EQ(row[16 + n], static_cast<float>(responseTable(ear)[a][n] * scale))
                    << "ear " << ear << " azimuth " << a << " sample " << n;
            for (int i = 16 + kTableTaps; i < 440; ++i)
                ASSERT_EQ(row[i], 0.0f) << ear << " " << a << " " << i;
            EXPECT_EQ(delays[static_cast<size_t>(a)], tableDelays[a]);
        }
    }
}

// One row sample at 48 kHz recomputed from the Hann-windowed sinc: the
// cases cover the clipped start (lo = 0), the middle, the clipped end
// (hi = 295) and a sample whose kernel centre falls on a table tap.
TEST(HrtfEdgesDirectRows, At48kRowSamplesFollowTheWindowedSinc)
{
    auto d = preparedDirect(48000.0);
    const double r = 48000.0 / 44100.0;
    const double c = std::min(r, 1.0);
    const double hw = 24.0 / c;
    const double scale = 1.0 / (std::sqrt(diffuseEnergy()) * r);

    auto resampled = [&](int ear, int a, int n) {
        const double t = n / r;
        const int lo = std::max(0, static_cast<int>(std::ceil(t - hw)));
        const int hi = std::min(kTableTaps - 1, static_cast<int>(std::floor(t + hw)));
        double acc = 0.0;
        for (int k = lo; k <= hi; ++k)
        {
            const double v = t - k;
            const double arg = kPi * c * v;
            const double sinc = std::fabs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg;
            acc += responseTable(ear)[a][k] * c * sinc * 0.5 * (1.0 + std::cos(kPi * v / hw));
        }
        return static_cast<float>(acc * scale);
    };

    struct Case { int ear; int a; int n; };
    for (const Case& k : { Case { 0, 0, 0 }, Case { 1, 5, 1 }, Case { 0, 64, 150 }, Case { 1, 31, 140 },
                           Case { 0, 100, 160 }, Case { 1, 127, 322 }, Case { 0, 90, 310 } })
    {
        const std::vector<float>& rows = k.ear == 0 ? Inside::hrirL(*d) : Inside::hrirR(*d);
        const float stored = rows[static_cast<size_t>(k.a) * 467 + 16 + k.n];
        const float expected = resampled(k.ear, k.a, k.n);
        EXPECT_NEAR(stored, expected, 2e-6f * std::max(1.0f, std::fabs(expected)))
            << "ear " << k.ear << " azimuth " << k.a << " sample " << k.n;
    }
    // n = 160 at r = 160/147: t = 147 exactly, the kernel centre on tap 147.
    EXPECT_EQ(160 / r, 147.0);
    const float* tableDelays = hv_hrtf::kDelR;
    for (int a : { 0, 40, 127 })
        EXPECT_EQ(Inside::delayR(*d)[static_cast<size_t>(a)], static_cast<float>(tableDelays[a] * r));
}

// ---------------------------------------------------------------------------
// Direct filter state
// ---------------------------------------------------------------------------

class HrtfEdgesDirectState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d = preparedDirect(44100.0);
        d->setDirection(0.0f); // first design, used at once
        for (int n = 0; n < 3; ++n)
            d->setDirection(0.0f);
        d->setDirection(40.0f); // a design with a crossfade
        float l, r;
        for (int n = 0; n < 100; ++n)
            d->processSample(n == 0 ? 1.0f : 0.3f, l, r);
    }

    std::unique_ptr<HV_DirectHrtf> d;
};

// snapToDesign in the middle of a crossfade ends it on the newest design.
TEST_F(HrtfEdgesDirectState, SnapDuringACrossfadeUsesTheNewestDesign)
{
    ASSERT_EQ(Inside::crossfadeLeft(*d), Inside::crossfadeLength(*d) - 100);
    ASSERT_NE(filterCopy(Inside::filterInUse(*d)), filterCopy(Inside::newFilter(*d)));
    d->snapToDesign();
    EXPECT_EQ(Inside::crossfadeLeft(*d), 0);
    EXPECT_EQ(filterCopy(Inside::filterInUse(*d)), filterCopy(Inside::newFilter(*d)));
    // Nothing moves any more: the next samples convolve with that pair.
    float l, r;
    d->processSample(0.0f, l, r);
    EXPECT_EQ(filterCopy(Inside::filterInUse(*d)), filterCopy(Inside::newFilter(*d)));
}

// clearHistory empties the input ring and nothing else.
TEST_F(HrtfEdgesDirectState, ClearHistoryKeepsFiltersAndDesignState)
{
    d->setDirection(40.0f); // one more call: the throttle counter is mid-way
    const std::vector<float> inUse = filterCopy(Inside::filterInUse(*d));
    const std::vector<float> designed = filterCopy(Inside::newFilter(*d));
    const float lastAngle = Inside::lastAngle(*d);
    const int crossfadeLeft = Inside::crossfadeLeft(*d);
    const int callsSinceDesign = Inside::callsSinceDesign(*d);
    ASSERT_GT(crossfadeLeft, 0);
    ASSERT_GT(callsSinceDesign, 0);

    d->clearHistory();

    EXPECT_EQ(filterCopy(Inside::filterInUse(*d)), inUse);
    EXPECT_EQ(filterCopy(Inside::newFilter(*d)), designed);
    EXPECT_EQ(Inside::lastAngle(*d), lastAngle);
    EXPECT_TRUE(Inside::hasFilter(*d));
    EXPECT_EQ(Inside::crossfadeLeft(*d), crossfadeLeft);
    EXPECT_EQ(Inside::callsSinceDesign(*d), callsSinceDesign);
    EXPECT_EQ(Inside::historyPos(*d), 0);
    for (float v : Inside::history(*d))
        ASSERT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------------------
// Modal baking driver
// ---------------------------------------------------------------------------

// Right after a preparation no bake has completed, so the first bakeStep
// starts one whatever the angle, even the angle of the last completed bake
// before that preparation (0 after bakeAll).
TEST(HrtfEdgesModalDriver, FirstBakeStepAfterPrepareStartsAtAnyAngle)
{
    const std::vector<double> freqs = spreadFrequencies(25);
    struct Case { float angle; bool bakedBefore; };
    for (const Case& c : { Case { 0.0f, false }, Case { 0.5f, false }, Case { 180.0f, false },
                           Case { -90.0f, false }, Case { 0.0f, true }, Case { 0.3f, true } })
    {
        auto m = preparedModal(freqs);
        if (c.bakedBefore)
        {
            m->bakeAll(); // hasBaked, bakedAngle 0
            m->prepare(freqs.data(), static_cast<int>(freqs.size()));
        }
        ASSERT_FALSE(Inside::hasBaked(*m));
        ASSERT_FALSE(Inside::pendingReady(*m).load());
        EXPECT_FALSE(m->bakeStep(c.angle)) << c.angle;
        EXPECT_TRUE(Inside::baking(*m)) << c.angle << (c.bakedBefore ? " after an earlier bake" : "");
        EXPECT_EQ(Inside::bakeProgress(*m), HV_ModalHrtf::kModesPerStep) << c.angle;
        EXPECT_FALSE(m->bakeStep(c.angle));
        EXPECT_TRUE(m->bakeStep(c.angle)) << "25 modes take three calls";
        EXPECT_TRUE(Inside::hasBaked(*m));
    }
}

// bakeAll bakes the whole list in one pass without stepping the progress
// index: the driver is left idle with the index where the bake started, 0.
TEST(HrtfEdgesModalDriver, BakeAllLeavesTheProgressAtZero)
{
    auto m = preparedModal(spreadFrequencies(25));
    m->bakeAll();
    EXPECT_TRUE(Inside::hasBaked(*m));
    EXPECT_FALSE(Inside::baking(*m));
    EXPECT_EQ(Inside::bakedAngle(*m), 0.0f);
    EXPECT_EQ(Inside::bakeProgress(*m), 0);
}

// ---------------------------------------------------------------------------
// Diffuse-field window
// ---------------------------------------------------------------------------

// Two modes whose log2 frequencies differ by exactly 1/6 (as a double) lie in
// each other's window, both ends included; one double further apart they
// stand alone. The pair is found by a search in whole units of the last
// place, so the boundary is the one the window compares against.
TEST(HrtfEdgesDiffuseField, SixthOctaveWindowIncludesBothEnds)
{
    const double sixth = 0.16666666666666666;
    double f1 = 0.0, f2 = 0.0;
    double low = std::pow(2.0, -1.0 / 12.0);
    for (int i = 0; i < 256; ++i)
        low = std::nextafter(low, 0.0);
    for (int i = 0; i < 512 && f1 == 0.0; ++i, low = std::nextafter(low, 2.0))
    {
        double high = low * std::pow(2.0, sixth);
        for (int j = 0; j < 64; ++j)
            high = std::nextafter(high, 0.0);
        for (int j = 0; j < 128; ++j, high = std::nextafter(high, 2.0))
            if (std::log2(high) - std::log2(low) == sixth)
            {
                f1 = low;
                f2 = high;
                break;
            }
    }
    ASSERT_GT(f1, 0.0) << "no pair exactly 1/6 octave apart found";
    double outside = f2;
    while (std::log2(outside) - std::log2(f1) <= sixth)
        outside = std::nextafter(outside, 2.0);

    const std::vector<double> w = coverageWeights();
    double circle = 0.0;
    for (double v : w)
        circle += v;
    // Diffuse powers of a mode with transfer value 1 on the left ear at every
    // azimuth and of one with value 2: 0.5 and 2 times the summed weights.
    const double p0 = 0.5 * circle;
    const double p1 = 0.5 * 4.0 * circle;

    struct Case { double second; bool shared; };
    for (const Case& c : { Case { f2, true }, Case { outside, false } })
    {
        auto m = preparedModal({ f1, c.second });
        Inside::computeDiffuseField(*m, std::vector<double> { p0, p1 });
        const double g0 = c.shared ? 1.0 / std::sqrt(0.5 * (p0 + p1)) : 1.0 / std::sqrt(p0);
        const double g1 = c.shared ? 1.0 / std::sqrt(0.5 * (p0 + p1)) : 1.0 / std::sqrt(p1);
        const char* label = c.shared ? "exactly 1/6 octave" : "just beyond 1/6 octave";
        EXPECT_NEAR(Inside::diffuseGain(*m)[0], g0, 1e-6 * g0) << label;
        EXPECT_NEAR(Inside::diffuseGain(*m)[1], g1, 1e-6 * g1) << label;
    }
}
