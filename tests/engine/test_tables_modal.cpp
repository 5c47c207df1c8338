// The modal tables of the hall: mode frequencies, decay rates, position
// components and position filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "hv_modal_tables.inc"

namespace
{

constexpr double kPi = 3.141592653589793;

std::vector<int> modesIn(double lo, double hi)
{
    std::vector<int> modes;
    for (int k = 0; k < 5000; ++k)
        if (hv_fCommon[k] >= lo && hv_fCommon[k] < hi)
            modes.push_back(k);
    return modes;
}

double meanReverberationTime(double lo, double hi)
{
    double sum = 0.0;
    const auto modes = modesIn(lo, hi);
    for (int k : modes)
        sum += 6.9078 / hv_cCommon[k];
    return sum / modes.size();
}

// Mean power of a mode's two position components over all positions, per Hz
// of the band: what the modes of a band contribute to the field's spectrum.
double componentPowerPerHz(double lo, double hi)
{
    double sum = 0.0;
    for (int k : modesIn(lo, hi))
        for (int r = 0; r < 13; ++r)
            sum += double(hv_aPosL[r][k]) * hv_aPosL[r][k] + double(hv_bPosL[r][k]) * hv_bPosL[r][k];
    return sum / 13.0 / (hi - lo);
}

TEST(ModalTables, FrequenciesMeetTheirAnchors)
{
    const struct
    {
        int mode;
        double hz;
    } anchors[] = { { 0, 75.4666666666667 },
                    { 1, 81.1333333333333 },
                    { 2, 87.0 },
                    { 3, 93.4333333333333 },
                    { 4, 94.8 },
                    { 5, 102.8 },
                    { 31, 183.133333333333 },
                    { 4997, 9900.5 },
                    { 4998, 9997.63333333333 },
                    { 4999, 10109.0 } };
    for (const auto& a : anchors)
        EXPECT_NEAR(hv_fCommon[a.mode], a.hz, 1e-9) << a.mode;
    EXPECT_LT(hv_fCommon[31], 183.14);
    EXPECT_GT(hv_fCommon[32], 183.14);
}

TEST(ModalTables, FrequenciesAscendOnTheThirtiethHertzGridAtLeastAThirdHertzApart)
{
    for (int k = 0; k < 5000; ++k)
    {
        const double steps = hv_fCommon[k] * 30.0;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << k;
        if (k > 0)
        {
            EXPECT_GE(hv_fCommon[k] - hv_fCommon[k - 1], 1.0 / 3.0 - 1e-9) << k;
        }
    }
}

// Glasberg and Moore's ERB-rate: the number of auditory filters below f.
double erbRate(double f) { return 21.4 * std::log10(1.0 + 0.00437 * f); }

TEST(ModalTables, ModesPerAuditoryBandRiseWithFrequency)
{
    // Above the bass modes every octave holds more modes per Hz than the bass
    // range, and more modes per auditory band than the octave below it.
    const double bass = 31.0 / (183.14 - 75.0);
    double previous = 31.0 / (erbRate(183.14) - erbRate(75.0));
    for (double lo = 250.0; 2.0 * lo <= 8000.0; lo *= 2.0)
    {
        const double count = double(modesIn(lo, 2.0 * lo).size());
        EXPECT_GT(count / lo, bass) << lo;
        const double perAuditoryBand = count / (erbRate(2.0 * lo) - erbRate(lo));
        EXPECT_GT(perAuditoryBand, previous) << lo;
        previous = perAuditoryBand;
    }
}

// Neighbours follow one another at irregular spacings (those of an irregular
// room: seldom close, never on a lattice), so the late field never re-phases.
TEST(ModalTables, ModeSpacingsAreIrregular)
{
    for (double lo = 250.0; 2.0 * lo <= 8000.0; lo *= 2.0)
    {
        const auto modes = modesIn(lo, 2.0 * lo);
        double sum = 0.0, sumSquares = 0.0;
        int closeNeighbours = 0;
        for (std::size_t i = 1; i < modes.size(); ++i)
        {
            const double gap = hv_fCommon[modes[i]] - hv_fCommon[modes[i - 1]];
            sum += gap;
            sumSquares += gap * gap;
        }
        const double n = double(modes.size() - 1), mean = sum / n;
        for (std::size_t i = 1; i < modes.size(); ++i)
            if (hv_fCommon[modes[i]] - hv_fCommon[modes[i - 1]] < 0.25 * mean)
                ++closeNeighbours;
        // Wigner's surmise: relative spread 0.52, and 4.8 % of the gaps below
        // a quarter of the mean (independent values would give 22 %).
        EXPECT_NEAR(std::sqrt(sumSquares / n - mean * mean) / mean, 0.52, 0.08) << lo;
        EXPECT_LT(closeNeighbours / n, 0.09) << lo;
    }
}

TEST(ModalTables, DecayRatesMeetTheirAnchorsAndRange)
{
    const double first[5] = { 2.6782147885987, 3.27858099007436, 3.51081001246511, 4.64280523216665, 5.18771963054784 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(hv_cCommon[k], first[k]);
    const auto [lo, hi] = std::minmax_element(hv_cCommon, hv_cCommon + 5000);
    EXPECT_EQ(*lo, 2.01696244928941);
    EXPECT_EQ(*hi, 7.8431055295674);
    // Even at the largest damping no mode is overdamped.
    for (int k = 0; k < 5000; ++k)
        EXPECT_LT(2.0 * hv_cCommon[k], 0.5 * 2.0 * kPi * hv_fCommon[k]) << k;
}

TEST(ModalTables, DecayFollowsAHall)
{
    // Longest decay in the 125 and 250 Hz octaves, 3.42 s: stone and plaster
    // absorb little bass, so the hall is warm (bass ratio above 1).
    const int longest = int(std::min_element(hv_cCommon, hv_cCommon + 5000) - hv_cCommon);
    EXPECT_GT(hv_fCommon[longest], 88.0);
    EXPECT_LT(hv_fCommon[longest], 354.0);
    const double mid = meanReverberationTime(500.0, 1000.0);
    EXPECT_GT(mid, 2.4);
    EXPECT_GT(meanReverberationTime(125.0, 354.0), 1.05 * mid);
    // Falling above the mid-range through the air's and the walls' absorption,
    // toward 0.88 s at 10 kHz.
    double previous = mid;
    for (double lo = 1000.0; lo < 8000.0; lo *= 2.0)
    {
        const double t = meanReverberationTime(lo, 2.0 * lo);
        EXPECT_LT(t, previous) << lo;
        previous = t;
    }
    const double top = meanReverberationTime(9600.0, 10200.0);
    EXPECT_GT(top, 0.88);
    EXPECT_LT(top, 1.05);
}

TEST(ModalTables, NeighbouringModesDecayAlikeButNotIdentically)
{
    std::vector<double> ratios;
    for (int k = 1; k < 5000; ++k)
        if (hv_fCommon[k] > 500.0)
            ratios.push_back(std::fabs(std::log(hv_cCommon[k] / hv_cCommon[k - 1])));
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    const double median = ratios[ratios.size() / 2];
    EXPECT_GT(median, 0.01);
    EXPECT_LT(median, 0.12);
}

TEST(ModalTables, PositionComponentsReachTheirExtremesAndStayBelowTheLimit)
{
    const struct
    {
        const float (*table)[5000];
        float lo, hi;
    } cases[] = { { hv_aPosL, -9.368e-05f, 8.447e-05f }, { hv_bPosL, -9.164e-05f, 9.619e-05f } };
    for (const auto& c : cases)
    {
        const auto [lo, hi] = std::minmax_element(&c.table[0][0], &c.table[0][0] + 13 * 5000);
        EXPECT_EQ(*lo, c.lo);
        EXPECT_EQ(*hi, c.hi);
        for (int r = 0; r < 13; ++r)
            for (int k = 0; k < 5000; ++k)
                ASSERT_LT(std::fabs(c.table[r][k]), 1e-4f);
    }
}

const double kPositions[13][2] = { { 3.77136, 4.768445 },  { 5.290236, 4.981984 }, { 6.896939, 5.112862 },
                                   { 3.717975, 8.818783 }, { 5.254073, 8.904887 }, { 6.79017, 8.992713 },
                                   { 3.542323, 11.78249 }, { 5.07842, 11.87203 },  { 6.614518, 11.95986 },
                                   { 8.989269, 1.84435 },  { 1.809908, 1.291562 }, { 0.8662074, 7.968074 },
                                   { 9.536891, 8.284937 } };

double distance(int i, int j)
{
    return std::hypot(kPositions[i][0] - kPositions[j][0], kPositions[i][1] - kPositions[j][1]);
}

// Per mode, the components at two positions r apart correlate as in a diffuse
// field: sin(kr)/(kr). Loose statistical checks over the modes of a band.
TEST(ModalTables, PositionComponentsCorrelateLikeADiffuseField)
{
    // Where sin(kr)/(kr) is still large (low frequencies), the products of the
    // mode-normalised components regress on it with a slope near 1; independent
    // positions would give a slope near 0 (+-0.1). One draw of a band's modes
    // scatters: drawn the generator's way at this table's frequencies, the
    // slope comes out at 0.86 +- 0.12 (184 to 400 Hz) and 0.93 +- 0.23 (400 Hz
    // to 1 kHz); a lower bound of 0.5 keeps clear of that scatter and far
    // above what independent positions give.
    for (const auto& band : { std::pair { 75.0, 184.0 }, std::pair { 184.0, 400.0 }, std::pair { 400.0, 1000.0 } })
    {
        SCOPED_TRACE(band.first);
        double sxy = 0.0, sxx = 0.0;
        for (int k : modesIn(band.first, band.second))
            for (const auto* t : { hv_aPosL, hv_bPosL })
            {
                double power = 0.0;
                for (int i = 0; i < 13; ++i)
                    power += double(t[i][k]) * t[i][k] / 13.0;
                for (int i = 0; i < 13; ++i)
                    for (int j = i + 1; j < 13; ++j)
                    {
                        const double x = 2.0 * kPi * hv_fCommon[k] * distance(i, j) / 343.0;
                        const double expected = std::sin(x) / x;
                        sxy += expected * double(t[i][k]) * t[j][k] / power;
                        sxx += expected * expected;
                    }
            }
        EXPECT_GT(sxy / sxx, 0.5);
        EXPECT_LT(sxy / sxx, 1.4);
    }
    // At high frequencies every pair of positions is independent.
    const auto modes = modesIn(5000.0, 6000.0);
    double meanCorrelation = 0.0;
    for (int i = 0; i < 13; ++i)
        for (int j = i + 1; j < 13; ++j)
        {
            double cross = 0.0, powerI = 0.0, powerJ = 0.0;
            for (int k : modes)
                for (const auto* t : { hv_aPosL, hv_bPosL })
                {
                    cross += double(t[i][k]) * t[j][k];
                    powerI += double(t[i][k]) * t[i][k];
                    powerJ += double(t[j][k]) * t[j][k];
                }
            meanCorrelation += std::fabs(cross / std::sqrt(powerI * powerJ)) / 78.0;
        }
    EXPECT_LT(meanCorrelation, 0.08);
}

// The components' spectral envelope is smooth, and per mode it falls where the
// modes crowd, so that per Hz the bands carry similar power from the bass to
// the top octave: neither boomy nor hissy.
TEST(ModalTables, ComponentEnvelopeIsSmoothAndCompensatesTheModalDensity)
{
    const double third = std::pow(2.0, 1.0 / 3.0);
    std::vector<double> bandsDb;
    for (double lo = 125.0; lo * third <= 8000.0; lo *= third)
        bandsDb.push_back(10.0 * std::log10(componentPowerPerHz(lo, lo * third)));
    const auto [quietest, loudest] = std::minmax_element(bandsDb.begin(), bandsDb.end());
    EXPECT_LT(*loudest - *quietest, 4.0);
    for (std::size_t i = 1; i < bandsDb.size(); ++i)
        EXPECT_LT(std::fabs(bandsDb[i] - bandsDb[i - 1]), 1.5) << i;

    // Per mode, the power follows the inverse of the modal density.
    auto perModeDb = [](double lo, double hi) {
        return 10.0 * std::log10(componentPowerPerHz(lo, hi) * (hi - lo) / modesIn(lo, hi).size());
    };
    auto densityDb = [](double lo, double hi) { return 10.0 * std::log10(modesIn(lo, hi).size() / (hi - lo)); };
    for (const auto& [a, b] :
         { std::pair { 250.0, 2000.0 }, std::pair { 500.0, 4000.0 }, std::pair { 183.14, 4000.0 } })
        EXPECT_NEAR(perModeDb(a, 2.0 * a) - perModeDb(b, 2.0 * b), densityDb(b, 2.0 * b) - densityDb(a, 2.0 * a), 1.5)
            << a;
}

TEST(ModalTables, PositionFiltersAreShortColouringsNearUnity)
{
    EXPECT_EQ(hv_H[0][0], 0.921143f);
    EXPECT_EQ(hv_H[0][1], -0.200746f);
    EXPECT_EQ(hv_H[0][2], 0.0632758f);
    EXPECT_EQ(hv_H[0][3], 0.156335f);
    double centre = 0.0, nearWall = 0.0;
    for (int r = 0; r < 13; ++r)
    {
        SCOPED_TRACE(r + 1);
        EXPECT_GE(hv_H[r][0], 0.82f);
        EXPECT_LE(hv_H[r][0], 1.14f);
        double total = 0.0, tail = 0.0;
        for (int n = 0; n < 256; ++n)
        {
            total += double(hv_H[r][n]) * hv_H[r][n];
            if (n >= 240)
                tail += double(hv_H[r][n]) * hv_H[r][n];
        }
        EXPECT_GT(total, 0.8);
        EXPECT_LT(total, 2.5);
        EXPECT_LT(tail, 1e-3 * total);
        if (r == 4)
            centre = total;
        if (r >= 9)
            nearWall += total / 4.0;
    }
    // Seats close to the walls hear the reverberant field louder.
    EXPECT_GT(nearWall, 1.2 * centre);
}

} // namespace
