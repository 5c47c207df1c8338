#include <gtest/gtest.h>

#include "common/AllocationCounter.h"
#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_BankKernels.h"
#include "engine/HV_ZMreverb.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "hv_modal_tables.inc"

using Inside = HV_EngineTestAccess;
using zm_test::Noise;
using zm_test::preparedEngine;

// The engine's crossfade shortcuts change no result: a pass is skipped only
// once a pass has left every weight unchanged, and a pass folded into the
// bank step moves and uses the weights as the two separate steps do. And the
// heaviest road, with bakes and filter designs running all the time, still
// allocates nothing.

namespace
{
// The input: noise at a quarter of full scale.
float drive(Noise& noise) { return noise.next(0.25f); }

// One block as the processor sends it; `input` 0 renders silence.
void block(HV_ZMreverb& e, Noise& noise, float input, float x, float y, float head, float* outL, float* outR,
           int length, bool alwaysCrossfade)
{
    e.setPosition(x, y);
    for (int n = 0; n < length; ++n)
    {
        if (alwaysCrossfade)
        {
            Inside::weightsSettled(e) = false; // every pass runs, as without the shortcuts
            Inside::tapsSettled(e) = false;
        }
        const float v = input * drive(noise);
        e.processSample(v, v, v, head, false, 1.0f, outL[n], outR[n]);
    }
}
} // namespace

TEST(SpeedPathsEngine, SkippedCrossfadePassesChangeNothing)
{
    struct Segment
    {
        float input, x, y, head;
        int blocks;
        bool setBass;
    };
    // Still listener until the weights settle, a move, a bass change, a long
    // silence (idle) and a wake-up.
    const Segment segments[] = {
        { 1.0f, 5.0f, 11.0f, 0.0f, 80, false },   { 1.0f, 5.5f, 10.6f, 20.0f, 30, false },
        { 1.0f, 5.5f, 10.6f, 20.0f, 40, true },   { 0.0f, 5.5f, 10.6f, 20.0f, 150, false },
        { 1.0f, 5.5f, 10.6f, -30.0f, 20, false },
    };
    for (double rate : { 44100.0, 48000.0 })
    {
        auto fast = preparedEngine(rate);
        auto plain = preparedEngine(rate);
        Noise driveFast, drivePlain;
        bool settledOnce = false;
        constexpr int kBlock = 512;
        float fl[kBlock], fr[kBlock], pl[kBlock], pr[kBlock];
        for (const Segment& s : segments)
            for (int b = 0; b < s.blocks; ++b)
            {
                if (s.setBass && b == 0)
                {
                    fast->setBass(4.0f);
                    plain->setBass(4.0f);
                }
                block(*fast, driveFast, s.input, s.x, s.y, s.head, fl, fr, kBlock, false);
                block(*plain, drivePlain, s.input, s.x, s.y, s.head, pl, pr, kBlock, true);
                settledOnce = settledOnce || Inside::weightsSettled(*fast);
                ASSERT_EQ(0, std::memcmp(fl, pl, sizeof fl)) << rate << " Hz";
                ASSERT_EQ(0, std::memcmp(fr, pr, sizeof fr)) << rate << " Hz";
            }
        EXPECT_TRUE(settledOnce) << "the case must reach settled weights";
        EXPECT_EQ(0, std::memcmp(Inside::weightsCurrent(*fast), Inside::weightsCurrent(*plain),
                                 sizeof Inside::weightsCurrent(*fast)));
        EXPECT_EQ(
            0, std::memcmp(Inside::tapsCurrent(*fast), Inside::tapsCurrent(*plain), sizeof Inside::tapsCurrent(*fast)));
        EXPECT_EQ(Inside::currentX(*fast), Inside::currentX(*plain));
        EXPECT_EQ(Inside::currentY(*fast), Inside::currentY(*plain));
    }
}

TEST(SpeedPathsEngine, WorstCaseRoadAllocatesNothing)
{
    // Head turning past the design threshold every fourth sample, listener
    // gliding, damping changed every block: bakes, designs, crossfades and
    // weight recomputations all run.
    auto e = preparedEngine(48000.0);
    Noise noise;
    float head = 0.0f, l = 0.0f, r = 0.0f;
    zm_test::AllocationCounter counter;
    for (int b = 0; b < 40; ++b)
    {
        e->setPosition(b % 2 != 0 ? 0.8f : 9.3f, b % 2 != 0 ? 0.0f : 12.0f);
        e->setDamping(b % 2 != 0 ? 1.05f : 1.0f);
        for (int n = 0; n < 256; ++n)
        {
            head += 0.3f;
            const float v = drive(noise);
            e->processSample(v, v, v, head, false, 1.0f, l, r);
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
}

TEST(SpeedPathsEngine, BankStepWithCrossfadeEqualsTheTwoSteps)
{
    // Two engines with the same history: ringing states, and targets away
    // from the weights in use.
    auto folded = preparedEngine(44100.0);
    auto separate = preparedEngine(44100.0);
    for (HV_ZMreverb* e : { folded.get(), separate.get() })
    {
        Noise noise;
        float l, r;
        e->setPosition(7.0f, 6.0f);
        for (int n = 0; n < 3000; ++n)
        {
            const float v = drive(noise);
            e->processSample(v, v, v, 10.0f, false, 1.0f, l, r);
        }
    }
    ASSERT_NE(0, std::memcmp(Inside::weightsCurrent(*folded), Inside::weightsTarget(*folded),
                             sizeof Inside::weightsCurrent(*folded)));

    Noise noise;
    for (int step = 0; step < 50; ++step)
    {
        const float v = drive(noise);
        float yL1, yR1, yL2, yR2;
        Inside::bankStepMovingWeights(*folded, v, yL1, yR1);
        hv_moveToward(&Inside::weightsCurrent(*separate)[0][0], &Inside::weightsTarget(*separate)[0][0],
                      4 * HV_ZMreverb::kModes, Inside::weightCoeff8(*separate));
        Inside::bankStep(*separate, v, yL2, yR2);
        ASSERT_EQ(yL1, yL2) << step;
        ASSERT_EQ(yR1, yR2) << step;
    }
    EXPECT_EQ(0, std::memcmp(Inside::weightsCurrent(*folded), Inside::weightsCurrent(*separate),
                             sizeof Inside::weightsCurrent(*folded)));
    EXPECT_EQ(0, std::memcmp(Inside::uNew(*folded), Inside::uNew(*separate), HV_ZMreverb::kModes * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(Inside::wPrev(*folded), Inside::wPrev(*separate), HV_ZMreverb::kModes * sizeof(float)));
}

// The damping design with its exponentials, cosines and sines evaluated four
// modes at a time against the plain per-mode design with library calls: the
// float coefficients agree to within a unit in the last place (nearly all
// exactly), the double records to within a few.
TEST(SpeedPathsEngine, DampingDesignEqualsThePlainDesign)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        auto e = preparedEngine(rate);
        for (float damping : { 0.3f, 1.0f, 1.37f, 2.0f })
        {
            e->setDamping(damping);
            const double T = Inside::samplePeriod(*e);
            int floatsDiffering = 0;
            for (int i = 0; i < HV_ZMreverb::kModes; ++i)
            {
                const double c = hv_cCommon[i] * (double)damping;
                const double omega = hv_fCommon[i] * (Inside::pi(*e) + Inside::pi(*e));
                const double diff = omega * omega - c * c;
                const double wd = diff > 0.0 ? std::sqrt(diff) : 0.0;
                const double E = std::exp(-c * T), C = std::cos(wd * T), S = std::sin(wd * T);
                const double D0 = 1.0 + 2.0 * E * C + E * E;
                const double K = (E * E + (1.0 - 2.0 * E * C)) * (4.0 / (T * T)) / D0;
                const double G = (1.0 - E) * (4.0 / T) / D0;
                const double A = 0.25 * T * T * K + 1.0;
                const double D = G * T + A;
                const double T2 = T * T;
                const float expected[5] = { (float)((K * (-0.5 * T * T) + 2.0) / D), (float)(-(A - G * T) / D),
                                            (float)(c * T2 / D), (float)(wd * T2 / D), (float)(2.0 * T / D) };
                const float got[5] = { Inside::c0(*e)[i], Inside::c1(*e)[i], Inside::c2(*e)[i], Inside::c3(*e)[i],
                                       Inside::c4(*e)[i] };
                for (int j = 0; j < 5; ++j)
                {
                    ASSERT_LE(std::fabs(got[j] - expected[j]),
                              std::fabs(std::nextafter(expected[j], 4.0f) - expected[j]))
                        << "mode " << i << ", c" << j << ", damping " << damping;
                    floatsDiffering += got[j] != expected[j] ? 1 : 0;
                }
                const HV_ModalHrtf::ModeK& r = Inside::pendingModeK(Inside::modalHrtf(*e))[(size_t)i];
                ASSERT_NEAR(r.decay, E, 4e-16 * E) << i;
                ASSERT_NEAR(r.sinWdT, S, 4e-16) << i;
                ASSERT_NEAR(r.cotWdT * S, C, 1e-14 * std::fabs(C) + 1e-16) << i;
                ASSERT_TRUE(r.valid) << i;
            }
            EXPECT_LT(floatsDiffering, HV_ZMreverb::kModes / 20) << damping;
        }
    }
}
