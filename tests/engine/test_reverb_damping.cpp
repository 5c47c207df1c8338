// Resonator bank: damping coefficients, the records handed to the bake, and
// the ringing of single modes.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_Maths.h"
#include "engine/HV_ResonatorDesign.h"
#include "engine/HV_ZMreverb.h"
#include "hv_modal_tables.inc"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using zm_test::preparedEngine;
using Inside = HV_EngineTestAccess;

namespace
{
// Leaves only mode k audible, on the left ear's first state.
void listenToModeOnly(HV_ZMreverb& e, int k)
{
    std::memset(Inside::weightsCurrent(e), 0, sizeof(Inside::weightsCurrent(e)));
    Inside::weightsCurrent(e)[0][k] = 1.0f;
}

struct Ringing
{
    double decayRate; // 1/s, from the envelope
    double frequency; // Hz, from zero crossings
};

// Envelope and frequency of the left modal sum over [t0, t0 + span) seconds.
Ringing measureRinging(HV_ZMreverb& e, double rate, double t0, double span, int first)
{
    const int n0 = static_cast<int>(t0 * rate) - first;
    const int n1 = n0 + static_cast<int>(span * rate);
    const int window = static_cast<int>(0.05 * rate);
    double peakStart = 0.0, peakEnd = 0.0;
    int crossings = 0;
    float previous = 0.0f;
    for (int n = 0; n < n1; ++n)
    {
        float yL, yR;
        Inside::bankStep(e, 0.0f, yL, yR);
        if (n < n0)
            continue;
        if (n < n0 + window)
            peakStart = std::max(peakStart, std::fabs(static_cast<double>(yL)));
        if (n >= n1 - window)
            peakEnd = std::max(peakEnd, std::fabs(static_cast<double>(yL)));
        if (n > n0 && ((previous < 0.0f) != (yL < 0.0f)))
            ++crossings;
        previous = yL;
    }
    const double between = (n1 - window - n0) / rate;
    return { std::log(peakStart / peakEnd) / between, crossings / (2.0 * span) };
}

// One mode's design written out plainly, one mode at a time: what the
// engine's chunked and vectorised design must give bit for bit.
struct ModeDesign
{
    float c0, c1, c2, c3, c4;
    HV_ModalHrtf::ModeK record;
};

ModeDesign designModePlainly(int i, float damping, double T)
{
    const double pi = 3.141592653589793;
    const double c = hv_cCommon[i] * static_cast<double>(damping);
    const double omega = hv_fCommon[i] * (pi + pi);
    const double diff = omega * omega - c * c;
    const double wd = diff > 0.0 ? std::sqrt(diff) : 0.0;
    const double E = hv_exp(-c * T);
    double S, C, k2, k3, k4, r0, r1;
    hv_sinCos(wd * T, S, C);
    hv_designResonator(c, wd, E, C, T, k2, k3, k4, r0, r1);

    ModeDesign m;
    m.c0 = static_cast<float>(r0);
    m.c1 = static_cast<float>(r1);
    m.c2 = static_cast<float>(k2);
    m.c3 = static_cast<float>(k3);
    m.c4 = static_cast<float>(k4);
    HV_ModalHrtf::ModeK& r = m.record;
    r.decay = E;
    r.sinWdT = S;
    r.cotWdT = S == 0.0 ? 0.0 : C / S;
    r.c2 = k2;
    r.c3 = k3;
    r.c4 = k4;
    r.valid = wd * T > 1e-7 && k3 > 0.0 && k4 > 0.0 && S > 1e-9 && E > 0.0;
    r.halfInvC4 = r.valid ? 0.5 / k4 : 0.0;
    r.halfInvC3C4 = r.valid ? 0.5 / (k3 * k4) : 0.0;
    return m;
}

template <typename T>
std::uint64_t bitsOf(T v)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}
} // namespace

TEST(ReverbDamping, Mode0CoefficientsAt44k)
{
    auto e = preparedEngine(44100.0);
    EXPECT_FLOAT_EQ(Inside::c0(*e)[0], 1.99976289f);
    EXPECT_FLOAT_EQ(Inside::c1(*e)[0], -0.999878526f);
}

// Over the whole damping range and at both rates: every mode is an
// underdamped resonator (valid record) whose recursion is the decaying
// oscillation 2 E cos(wd T), -E^2, and the float coefficients match the
// double-precision record handed to the bake.
TEST(ReverbDamping, RecordsValidAndRecursionMatchesDecayingOscillation)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        auto e = preparedEngine(rate);
        ASSERT_EQ(Inside::pendingModeK(Inside::modalHrtf(*e)).size(), static_cast<size_t>(HV_ZMreverb::kModes))
            << "records exist once the head-related data are prepared";
        const double T = 1.0 / rate;
        for (float damping : { 0.3f, 0.5f, 0.77f, 1.0f, 1.5f, 2.0f })
        {
            Inside::pendingReady(Inside::modalHrtf(*e)).store(false);
            e->setDamping(damping);
            EXPECT_TRUE(Inside::pendingReady(Inside::modalHrtf(*e)).load());
            int invalid = 0;
            double worstC0 = 0.0, worstC1 = 0.0;
            for (int i = 0; i < HV_ZMreverb::kModes; ++i)
            {
                const HV_ModalHrtf::ModeK& r = Inside::pendingModeK(Inside::modalHrtf(*e))[static_cast<size_t>(i)];
                if (!r.valid)
                    ++invalid;
                const double c = hv_cCommon[i] * static_cast<double>(damping);
                const double w = hv_fCommon[i] * (2.0 * 3.141592653589793);
                const double E = std::exp(-c * T);
                const double C = std::cos(std::sqrt(w * w - c * c) * T);
                worstC0 = std::max(worstC0, std::fabs(Inside::c0(*e)[i] - 2.0 * E * C));
                worstC1 = std::max(worstC1, std::fabs(Inside::c1(*e)[i] + E * E));
                ASSERT_NEAR(r.decay, E, 1e-15);
                ASSERT_EQ(Inside::c2(*e)[i], static_cast<float>(r.c2));
                ASSERT_EQ(Inside::c3(*e)[i], static_cast<float>(r.c3));
                ASSERT_EQ(Inside::c4(*e)[i], static_cast<float>(r.c4));
                ASSERT_DOUBLE_EQ(r.halfInvC4, 0.5 / r.c4);
                ASSERT_DOUBLE_EQ(r.halfInvC3C4, 0.5 / (r.c3 * r.c4));
                ASSERT_NEAR(r.cotWdT * r.sinWdT, C, 1e-12);
            }
            EXPECT_EQ(invalid, 0) << "rate " << rate << " damping " << damping;
            EXPECT_LE(worstC0, 2e-7) << "rate " << rate << " damping " << damping;
            EXPECT_LE(worstC1, 2e-7) << "rate " << rate << " damping " << damping;
        }
    }
}

// Every mode's coefficients and record, bit for bit those of the plain
// one-mode-at-a-time design, at both rates and over damping values from none
// to overdamping the lowest modes (records then invalid).
TEST(ReverbDamping, EveryModeBitForBitAsDesignedPlainly)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        auto e = preparedEngine(rate);
        const double T = 1.0 / rate;
        for (float damping : { 0.0f, 0.25f, 0.77f, 1.0f, 1.9f, 4.0f, 100.0f, 5000.0f })
        {
            e->setDamping(damping);
            const auto& records = Inside::pendingModeK(Inside::modalHrtf(*e));
            for (int i = 0; i < HV_ZMreverb::kModes; ++i)
            {
                const ModeDesign m = designModePlainly(i, damping, T);
                const HV_ModalHrtf::ModeK& r = records[static_cast<size_t>(i)];
                SCOPED_TRACE(::testing::Message() << "rate " << rate << " damping " << damping << " mode " << i);
                ASSERT_EQ(bitsOf(Inside::c0(*e)[i]), bitsOf(m.c0));
                ASSERT_EQ(bitsOf(Inside::c1(*e)[i]), bitsOf(m.c1));
                ASSERT_EQ(bitsOf(Inside::c2(*e)[i]), bitsOf(m.c2));
                ASSERT_EQ(bitsOf(Inside::c3(*e)[i]), bitsOf(m.c3));
                ASSERT_EQ(bitsOf(Inside::c4(*e)[i]), bitsOf(m.c4));
                ASSERT_EQ(bitsOf(r.decay), bitsOf(m.record.decay));
                ASSERT_EQ(bitsOf(r.sinWdT), bitsOf(m.record.sinWdT));
                ASSERT_EQ(bitsOf(r.cotWdT), bitsOf(m.record.cotWdT));
                ASSERT_EQ(bitsOf(r.c2), bitsOf(m.record.c2));
                ASSERT_EQ(bitsOf(r.c3), bitsOf(m.record.c3));
                ASSERT_EQ(bitsOf(r.c4), bitsOf(m.record.c4));
                ASSERT_EQ(bitsOf(r.halfInvC4), bitsOf(m.record.halfInvC4));
                ASSERT_EQ(bitsOf(r.halfInvC3C4), bitsOf(m.record.halfInvC3C4));
                ASSERT_EQ(r.valid, m.record.valid);
            }
        }
    }
}

// A single mode struck by an impulse rings at its frequency and decays at its
// rate c = hv_cCommon * damping (amplitude ~ exp(-c t)).
TEST(ReverbDamping, StruckModeRingsAtItsFrequencyAndDecaysAtItsRate)
{
    struct Case
    {
        double rate;
        int mode;
        float damping;
    };
    const Case cases[] = {
        { 44100.0, 0, 1.0f }, { 48000.0, 0, 2.0f }, { 44100.0, 1234, 0.3f }, { 48000.0, 4999, 1.0f }
    };
    for (const Case& c : cases)
    {
        auto e = preparedEngine(c.rate);
        e->setDamping(c.damping);
        listenToModeOnly(*e, c.mode);
        float yL, yR;
        Inside::bankStep(*e, 1.0f, yL, yR);
        const Ringing r = measureRinging(*e, c.rate, 0.1, 0.6, 1);
        const double expectedRate = hv_cCommon[c.mode] * c.damping;
        EXPECT_NEAR(r.decayRate, expectedRate, 0.03 * expectedRate) << "mode " << c.mode;
        EXPECT_NEAR(r.frequency, hv_fCommon[c.mode], 2.0) << "mode " << c.mode;
    }
}

// A damping change keeps the ringing state (no restart, no click) and the
// mode decays at the new rate from then on.
TEST(ReverbDamping, DampingChangeKeepsStateAndAppliesNewRate)
{
    const double rate = 44100.0;
    auto e = preparedEngine(rate);
    listenToModeOnly(*e, 10);
    float yL, yR;
    Inside::bankStep(*e, 1.0f, yL, yR);
    for (int n = 0; n < 4410; ++n)
        Inside::bankStep(*e, 0.0f, yL, yR);

    std::vector<float> uBefore(Inside::uPrev(*e), Inside::uPrev(*e) + HV_ZMreverb::kModes);
    e->setDamping(2.0f);
    EXPECT_EQ(0, std::memcmp(uBefore.data(), Inside::uPrev(*e), uBefore.size() * sizeof(float)));

    const Ringing r = measureRinging(*e, rate, 0.0, 0.5, 0);
    EXPECT_NEAR(r.decayRate, hv_cCommon[10] * 2.0, 0.03 * hv_cCommon[10] * 2.0);
}

// The first two samples of an impulse: s = d = x0, then s = x0, d = -x0; a
// zero input after silence keeps every state exactly zero.
TEST(ReverbDamping, BankDrivesStatesWithInputSumAndDifference)
{
    auto e = preparedEngine(44100.0);
    float yL, yR;
    for (int n = 0; n < 16; ++n)
        Inside::bankStep(*e, 0.0f, yL, yR);
    for (int k = 0; k < HV_ZMreverb::kModes; ++k)
        ASSERT_EQ(Inside::uPrev(*e)[k], 0.0f);
    EXPECT_EQ(yL, 0.0f);

    const float x0 = 0.5f;
    Inside::bankStep(*e, x0, yL, yR);
    for (int k : { 0, 777, 4999 })
    {
        EXPECT_FLOAT_EQ(Inside::uPrev(*e)[k], Inside::c2(*e)[k] * x0 + Inside::c4(*e)[k] * x0);
        EXPECT_FLOAT_EQ(Inside::wPrev(*e)[k], -Inside::c3(*e)[k] * x0);
    }
    const float u1 = Inside::uPrev(*e)[777];
    const float w1 = Inside::wPrev(*e)[777];
    Inside::bankStep(*e, 0.0f, yL, yR);
    EXPECT_NEAR(Inside::uPrev(*e)[777],
                Inside::c0(*e)[777] * u1 + (Inside::c2(*e)[777] * x0 - Inside::c4(*e)[777] * x0), 1e-12f);
    EXPECT_NEAR(Inside::wPrev(*e)[777], Inside::c0(*e)[777] * w1 - Inside::c3(*e)[777] * x0, 1e-12f);
}

// Both ears share one position filter; a unit impulse as the filter passes
// each modal sum through scaled by 200000.
TEST(ReverbDamping, PositionFilterWithUnitImpulseScalesModalSum)
{
    auto e = preparedEngine(44100.0);
    std::memset(Inside::tapsCurrent(*e), 0, sizeof(Inside::tapsCurrent(*e)));
    Inside::tapsCurrent(*e)[0] = 1.0f;
    float fL, fR;
    Inside::positionFilter(*e, 0.25f, -0.5f, fL, fR);
    EXPECT_EQ(fL, 50000.0f);
    EXPECT_EQ(fR, -100000.0f);

    Inside::tapsCurrent(*e)[0] = 0.0f;
    Inside::tapsCurrent(*e)[1] = 2.0f;
    Inside::positionFilter(*e, 0.0f, 0.0f, fL, fR);
    EXPECT_EQ(fL, 100000.0f);
    EXPECT_EQ(fR, -200000.0f);
    EXPECT_EQ(Inside::sumHistory(*e)[0][1], 0.25f);
    EXPECT_EQ(Inside::sumHistory(*e)[1][0], 0.0f);
}
