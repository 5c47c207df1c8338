// The measured head-related tables: azimuths, ear delays, alignment and the
// azimuth convention (clockwise, 90 degrees = the listener's right).
#include <gtest/gtest.h>

#include <cmath>

#include "hv_hrtf_tables.inc"

namespace
{

using namespace hv_hrtf;

// The 128 measured azimuths in degrees, ascending from 0 to 355 with uneven gaps, against which
// kAz is checked entry by entry; the 355-to-360 gap back to 0 is not listed.
constexpr float kExpectedAz[128] = {
    0,   5,   9,      10,     13.3f,  15,     20,     20.9f,  25,     26,  26.6f,  27.9f,  30,     31.7f,  32.2f,  35,
    40,  45,  50,     55,     57.7f,  60,     62.1f,  63.4f,  64,     65,  70,     75,     76.7f,  80,     81,     85,
    90,  95,  100,    103.3f, 105,    110,    115,    116,    116.6f, 117, 117.9f, 120,    122.2f, 125,    130,    135,
    140, 145, 147.7f, 148.3f, 150,    152.1f, 153,    153.4f, 154,    155, 159.1f, 160,    165,    166.7f, 170,    175,
    180, 185, 189,    190,    193.3f, 195,    200,    200.9f, 205,    206, 206.6f, 207.9f, 210,    211.7f, 212.2f, 215,
    220, 225, 230,    235,    237.5f, 240,    242.1f, 243.4f, 244,    245, 250,    255,    256.7f, 260,    261,    265,
    270, 275, 280,    283.3f, 285,    290,    295,    296,    296.6f, 297, 297.9f, 300,    302.2f, 305,    310,    315,
    320, 325, 327.7f, 328.3f, 330,    332.1f, 333,    333.4f, 334,    335, 339.1f, 340,    345,    346.7f, 350,    355
};

// Left-ear delays in the same azimuth order, each a multiple of 0.5 within ±16.5; the right ear's
// delays are checked to be their exact negation.
constexpr float kExpectedDelL[128] = {
    0,      0.5f,   1.5f,   1.5f,   2,      2,      2.5f,  3,     3.5f,   3.5f,   4,      4,      4.5f,  5,     5,
    5.5f,   6.5f,   7.5f,   9,      11,     11.5f,  12.5f, 13.5f, 13.5f,  14,     14,     14.5f,  14.5f, 15,    15,
    15,     15.5f,  15,     15.5f,  16.5f,  16.5f,  16.5f, 16,    14,     13.5f,  13.5f,  13,     13,    11.5f, 11.5f,
    11,     10,     9,      8,      7,      6.5f,   6.5f,  6,     5.5f,   5.5f,   5.5f,   5.5f,   5.5f,  4.5f,  4.5f,
    3.5f,   3.5f,   2.5f,   1,      0.5f,   -1,     -2,    -2,    -2.5f,  -3,     -4,     -4,     -5,    -5,    -5.5f,
    -5.5f,  -5.5f,  -6,     -6,     -6,     -7.5f,  -8.5f, -9.5f, -10.5f, -11.5f, -12,    -12.5f, -13,   -13,   -13.5f,
    -15.5f, -16.5f, -16.5f, -16.5f, -16.5f, -16,    -16,   -16,   -16.5f, -16.5f, -16.5f, -16.5f, -14,   -15,   -14.5f,
    -14,    -14,    -13.5f, -12.5f, -11.5f, -10.5f, -9.5f, -7.5f, -6.5f,  -5,     -5,     -4.5f,  -4,    -4,    -4,
    -3.5f,  -3,     -2.5f,  -2.5f,  -2,     -2,     -1.5f, -1
};

// Linear search by exact float equality, which matches because the arguments are the same float
// literals as the table entries (13.3f and so on).
int indexOfAzimuth(float az)
{
    for (int a = 0; a < 128; ++a)
        if (kAz[a] == az)
            return a;
    // Absent azimuths give -1, so callers assert the index is at least 0 before using it to index
    // a table row.
    return -1;
}

// Sum of squares over the 296 taps of one row, accumulated in double so that quiet early taps are
// not lost against the peak.
double energy(const float* row)
{
    double e = 0.0;
    for (int n = 0; n < 296; ++n)
        e += double(row[n]) * row[n];
    return e;
}

TEST(HrtfTables, AzimuthsAreTheMeasuredOnesAscendingUnevenly)
{
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(kAz[a], kExpectedAz[a]) << a;
    float smallest = 360.0f, largest = 0.0f;
    // Starts at 1 to take consecutive differences; the wrap-around gap from 355 back to 0 is not
    // measured here.
    for (int a = 1; a < 128; ++a)
    {
        smallest = std::fmin(smallest, kAz[a] - kAz[a - 1]);
        largest = std::fmax(largest, kAz[a] - kAz[a - 1]);
    }
    // Near, not equal: the 0.4 gaps (116.6 to 117, for one) come from float subtraction and are
    // not exact, while the 5-degree gaps are between integer values and compare exactly.
    EXPECT_NEAR(smallest, 0.4f, 1e-4f);
    EXPECT_EQ(largest, 5.0f);
}

TEST(HrtfTables, EarDelaysAreGivenAndOpposite)
{
    for (int a = 0; a < 128; ++a)
    {
        SCOPED_TRACE(kAz[a]);
        EXPECT_EQ(kDelL[a], kExpectedDelL[a]);
        // Exact zero sum, so the right ear is the left ear's delay with its sign flipped.
        EXPECT_EQ(kDelR[a] + kDelL[a], 0.0f);
        // Doubling and taking the remainder modulo 1 leaves 0 only for multiples of 0.5, such as
        // 13.5 or -16.5.
        EXPECT_EQ(std::fmod(kDelL[a] * 2.0f, 1.0f), 0.0f);
        EXPECT_LE(std::fabs(kDelL[a]), 16.5f);
        // Clockwise azimuths: from 5 to 180 degrees the source is on the right,
        // so the left ear hears it later.
        if (kAz[a] >= 5.0f && kAz[a] <= 180.0f)
        {
            EXPECT_GT(kDelL[a], 0.0f);
        }
        if (kAz[a] >= 185.0f)
        {
            EXPECT_LT(kDelL[a], 0.0f);
        }
    }
}

TEST(HrtfTables, RowsShareTheReferenceTapWithTheirPeakJustBeforeIt)
{
    for (int a = 0; a < 128; ++a)
        for (const auto* table : { kAlL, kAlR })
        {
            SCOPED_TRACE(kAz[a]);
            int peak = 0;
            for (int n = 0; n < 296; ++n)
            {
                ASSERT_TRUE(std::isfinite(table[a][n]));
                // Strict greater-than keeps the earliest tap when two taps share the maximum
                // value.
                if (table[a][n] > table[a][peak])
                    peak = n;
            }
            EXPECT_GE(peak, 115);
            EXPECT_LE(peak, 128);
            // Nothing arrives long before the reference: the pre-onset taps are quiet.
            double early = 0.0;
            for (int n = 0; n < 90; ++n)
                early += double(table[a][n]) * table[a][n];
            // The first 90 taps together carry less than a thousandth of the row's energy.
            EXPECT_LT(early, 1e-3 * energy(table[a]));
        }
}

// The measured data themselves must agree with the clockwise convention: at
// 90 degrees the right ear faces the source (louder), at 270 the left ear.
TEST(HrtfTables, NinetyDegreesIsTheListenersRight)
{
    const int right = indexOfAzimuth(90.0f), left = indexOfAzimuth(270.0f);
    ASSERT_GE(right, 0);
    ASSERT_GE(left, 0);
    EXPECT_GT(kDelL[right], 0.0f);
    EXPECT_LT(kDelL[left], 0.0f);
    // A factor of 4 in energy between the ears, so the louder ear is distinct rather than equal
    // within rounding.
    EXPECT_GT(energy(kAlR[right]), 4.0 * energy(kAlL[right]));
    EXPECT_GT(energy(kAlL[left]), 4.0 * energy(kAlR[left]));
    // Straight ahead and straight behind, the two ears hear alike.
    for (float az : { 0.0f, 180.0f })
    {
        const int a = indexOfAzimuth(az);
        EXPECT_NEAR(energy(kAlL[a]) / energy(kAlR[a]), 1.0, 0.3) << az;
    }
}

// Once each ear's delay is removed, the two ears' responses line up: their
// cross-correlation peaks near lag 0. Rows aligned with the wrong delay sign
// would be about twice the interaural delay apart.
TEST(HrtfTables, AlignmentRemovesTheInterauralDelay)
{
    for (float az : { 30.0f, 60.0f, 120.0f, 240.0f, 300.0f, 330.0f })
    {
        const int a = indexOfAzimuth(az);
        int bestLag = 0;
        double best = -1e300;
        // Lags from -40 to 40 pair left tap n with right tap n + lag; terms whose right index
        // falls outside the 296 taps are skipped.
        for (int lag = -40; lag <= 40; ++lag)
        {
            double sum = 0.0;
            for (int n = 0; n < 296; ++n)
                if (n + lag >= 0 && n + lag < 296)
                    sum += double(kAlL[a][n]) * kAlR[a][n + lag];
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_LE(std::abs(bestLag), 6) << az;
    }
}

TEST(HrtfTables, OffGridAzimuthsBlendTheirAlignedNeighbours)
{
    for (float az : { 9.0f, 13.3f, 57.7f, 116.6f, 211.7f, 339.1f })
    {
        SCOPED_TRACE(az);
        const int a = indexOfAzimuth(az);
        // The nearest measured multiple of 5 below; for 57.7 this gives 55, the upper neighbour 60
        // and t = (57.7 - 55) / 5 = 0.54.
        const float below = 5.0f * std::floor(az / 5.0f);
        const int lo = indexOfAzimuth(below), hi = indexOfAzimuth(below + 5.0f);
        ASSERT_GE(lo, 0);
        ASSERT_GE(hi, 0);
        // Computed in double, so the blend is compared against a reference with less rounding than
        // the float table entries it checks.
        const double t = (double(az) - below) / 5.0;
        for (const auto* table : { kAlL, kAlR })
            for (int n = 0; n < 296; ++n)
                EXPECT_NEAR(table[a][n], (1.0 - t) * table[lo][n] + t * table[hi][n], 1e-6);
    }
}

} // namespace
