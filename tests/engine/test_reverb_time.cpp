// The decay read-out's prediction from the modal tables: bounded by the
// modes of the bands it averages, divided by the damping, and renewed for a
// new position; and the decay time it finds for a band's modes, against
// mode sets whose T30 is known in closed form. (That the whole prediction
// is what a measurement finds is the acoustic checks' part, on rendered
// responses.)

#include "engine/HV_HallGeometry.h"
#include "engine/HV_ReverbTime.h"

#include "hv_modal_tables.inc"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// 60 dB of a mode whose amplitude decays at `rate` per second.
double modeT60(double rate) { return 3.0 * std::log(10.0) / rate; }

// Incoherent modes, each with an amplitude decay rate per second and an
// initial energy, and the T30 of their continuous energy decay curve worked
// out apart from the prediction's sampled curve. Mode k's energy falls as
// E_k exp(-2 s_k t), so the backward integral is the sum of
// E_k / (2 s_k) exp(-2 s_k t): a sum of exponentials in closed form.
struct ModeSet
{
    std::vector<double> rate, energy;

    // The decay curve in dB below its start.
    double curveDb(double t) const
    {
        double now = 0.0, start = 0.0;
        for (std::size_t k = 0; k < rate.size(); ++k)
        {
            const double integral = energy[k] / (2.0 * rate[k]);
            now += integral * std::exp(-2.0 * rate[k] * t);
            start += integral;
        }
        return 10.0 * std::log10(now / start);
    }

    // When the curve passes `db` (it falls monotonically): by bisection.
    double timeAt(double db) const
    {
        double early = 0.0, late = 1.0;
        while (curveDb(late) > db)
            late *= 2.0;
        for (int i = 0; i < 200; ++i)
        {
            const double middle = 0.5 * (early + late);
            (curveDb(middle) > db ? early : late) = middle;
        }
        return 0.5 * (early + late);
    }

    // T30: the least-squares line through the curve between the times it
    // passes -5 and -35 dB, extended to 60 dB. Over [a, b] of length L its
    // slope is 12 / L^3 times the integral of (t - (a + b) / 2) curveDb(t),
    // here by Simpson's rule.
    double t30() const
    {
        const double a = timeAt(-5.0), b = timeAt(-35.0), length = b - a, middle = 0.5 * (a + b);
        constexpr int kIntervals = 20000;
        const double h = length / kIntervals;
        double integral = 0.0;
        for (int i = 0; i <= kIntervals; ++i)
        {
            const double t = a + i * h;
            const double factor = i == 0 || i == kIntervals ? 1.0 : (i % 2 ? 4.0 : 2.0);
            integral += factor * (t - middle) * curveDb(t);
        }
        integral *= h / 3.0;
        const double slope = 12.0 / (length * length * length) * integral;
        return -60.0 / slope;
    }
};

TEST(ReverbTime, LiesWithinTheDecaysOfTheMidBandModes)
{
    double slowest = 1e9, fastest = 0.0;
    for (int k = 0; k < 5000; ++k)
        if (hv_fCommon[k] >= 500.0 / std::sqrt(2.0) && hv_fCommon[k] <= 1000.0 * std::sqrt(2.0))
        {
            slowest = std::min(slowest, hv_cCommon[k]);
            fastest = std::max(fastest, hv_cCommon[k]);
        }
    for (int position = 1; position <= hv_hall::kReferencePositions; ++position)
        for (double rate : { 44100.0, 48000.0 })
        {
            const auto at = hv_hall::reference(position);
            const double seconds = HV_ReverbTime::midBandSecondsAtUnitDamping(at.x, at.y, rate);
            EXPECT_GT(seconds, modeT60(fastest)) << "position " << position << ", " << rate << " Hz";
            EXPECT_LT(seconds, modeT60(slowest)) << "position " << position << ", " << rate << " Hz";
        }
}

// One mode: the curve is the straight line -20 s t / ln 10 dB, so the fit
// finds it exactly and T30 = 3 ln 10 / s (6.91 / s), whatever the energy.
TEST(ReverbTime, OneModeDecaysInThreeLnTenOverItsRate)
{
    for (const double rate : { 0.5, 2.6782147885987, 11.0, 60.0 })
        for (const double energy : { 1e-9, 1.0, 7.0 })
        {
            const double expected = 3.0 * std::log(10.0) / rate;
            EXPECT_NEAR(HV_ReverbTime::decayTimeT30({ rate }, { energy }), expected, 1e-9 * expected)
                << "rate " << rate << ", energy " << energy;
            EXPECT_NEAR(ModeSet({ { rate }, { energy } }).t30(), expected, 1e-9 * expected) << "the reference";
        }
}

// Two modes of known energies: a bent curve, whose T30 lies between the
// two modes' and depends on where -5 and -35 dB fall. The prediction
// samples the curve at 2000 points up to where the slower mode alone has
// fallen 35 dB, so its fit ends lie within a point of the continuous ones:
// within 0.2 % of the closed form.
TEST(ReverbTime, TwoModesDecayAsTheirSummedCurve)
{
    const struct
    {
        const char* what;
        ModeSet modes;
    } cases[] = {
        { "equal energies, rates 1:3", { { 2.0, 6.0 }, { 1.0, 1.0 } } },
        { "the faster holding the first 10 dB", { { 2.0, 6.0 }, { 1.0, 30.0 } } },
        { "the faster holding the first 20 dB", { { 2.0, 6.0 }, { 1.0, 300.0 } } },
        { "the same listed faster first", { { 6.0, 2.0 }, { 300.0, 1.0 } } },
        { "close rates", { { 2.6, 3.0 }, { 1.0, 1.0 } } },
        { "a fast start over a slow tail", { { 1.0, 20.0 }, { 1.0, 4000.0 } } },
        { "a slow tail below -35 dB", { { 2.0, 20.0 }, { 1e-5, 1.0 } } },
    };
    for (const auto& c : cases)
    {
        const double expected = c.modes.t30();
        const double fastest = *std::max_element(c.modes.rate.begin(), c.modes.rate.end());
        const double slowest = *std::min_element(c.modes.rate.begin(), c.modes.rate.end());
        ASSERT_GT(expected, modeT60(fastest) * 0.999) << c.what;
        ASSERT_LT(expected, modeT60(slowest) * 1.001) << c.what;
        EXPECT_NEAR(HV_ReverbTime::decayTimeT30(c.modes.rate, c.modes.energy), expected, 2e-3 * expected) << c.what;
    }
}

TEST(ReverbTime, TheDampingDividesItAndANewPositionRenewsIt)
{
    HV_ReverbTime readout;
    const struct
    {
        float x, y, damping;
    } steps[] = { { 5.0f, 11.0f, 1.0f },  { 5.0f, 11.0f, 0.3f }, { 5.0f, 11.0f, 2.0f },
                  { 8.99f, 1.84f, 2.0f }, { 0.8f, 0.0f, 0.3f },  { 9.3f, 12.0f, 1.0f } };
    for (const auto& s : steps)
    {
        const double atUnit = HV_ReverbTime::midBandSecondsAtUnitDamping(s.x, s.y, 44100.0);
        EXPECT_DOUBLE_EQ(readout.midBandSeconds(s.damping, s.x, s.y, 44100.0), atUnit / s.damping)
            << "(" << s.x << ", " << s.y << ") at damping " << s.damping;
    }
    // The positions differ enough that a stale prediction would show.
    EXPECT_GT(std::abs(HV_ReverbTime::midBandSecondsAtUnitDamping(5.254073f, 8.904887f, 44100.0)
                       - HV_ReverbTime::midBandSecondsAtUnitDamping(6.614518f, 11.95986f, 44100.0)),
              0.02);
}

} // namespace
