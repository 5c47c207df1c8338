// Corner cases of the direct filter pair's preparation and state handling:
// the stored rows recomputed independently at both rates, the snap and the
// history clearing in the middle of a crossfade.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineReferences.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_DirectHrtf.h"

#include "hv_hrtf_tables.inc"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using Inside = HV_EngineTestAccess;
using zm_test::coverageWeights;
using zm_test::preparedDirect;

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr int kTableTaps = 296;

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

const float (*responseTable(int ear))[kTableTaps] { return ear == 0 ? hv_hrtf::kAlL : hv_hrtf::kAlR; }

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

    struct Case
    {
        int ear;
        int a;
        int n;
    };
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
