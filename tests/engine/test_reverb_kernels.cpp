// The vectorised hot loops (whichever instruction set was chosen at run
// time) against plain double-precision references.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_BankKernels.h"
#include "engine/HV_BankRun.h"
#include "engine/HV_ZMreverb.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zm_test::Noise;
using Inside = HV_EngineTestAccess;

namespace
{
// The bank kernels read the coefficient and weight rows from an engine; the
// states come as rows of its buffers (index 0 written, 1 and 2 read).
float* coeffRow(HV_ZMreverb& e, int row)
{
    float* rows[5] = { Inside::c0(e), Inside::c1(e), Inside::c2(e), Inside::c3(e), Inside::c4(e) };
    return rows[row];
}
} // namespace

TEST(ReverbKernels, SimdLevelIsNamed)
{
    EXPECT_FALSE(std::string(hv_simdLevel()).empty());
}

TEST(ReverbKernels, BankStepMatchesPlainRecursion)
{
    auto e = std::make_unique<HV_ZMreverb>();
    Noise noise(2024u);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < kBankModes; ++k)
            coeffRow(*e, r)[k] = noise.next();
    for (int r = 1; r < 3; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            Inside::uBuf(*e)[r][k] = noise.next();
            Inside::wBuf(*e)[r][k] = noise.next();
        }
    for (auto& row : Inside::weightsCurrent(*e))
        for (float& v : row)
            v = noise.next();

    const float s = 0.75f, d = -0.25f;
    float yL = 0.0f, yR = 0.0f;
    hv_bankStep(s, d, Inside::bankRows(*e), Inside::uBuf(*e)[1], Inside::uBuf(*e)[2], Inside::wBuf(*e)[1], Inside::wBuf(*e)[2], Inside::uBuf(*e)[0], Inside::wBuf(*e)[0], yL, yR);

    double refL = 0.0, refR = 0.0, scale = 0.0;
    for (int k = 0; k < kBankModes; ++k)
    {
        const double c0 = Inside::c0(*e)[k], c1 = Inside::c1(*e)[k], c2 = Inside::c2(*e)[k], c3 = Inside::c3(*e)[k], c4 = Inside::c4(*e)[k];
        const double u = c0 * Inside::uBuf(*e)[1][k] + c1 * Inside::uBuf(*e)[2][k] + (c2 * s + c4 * d);
        const double w = c0 * Inside::wBuf(*e)[1][k] + c1 * Inside::wBuf(*e)[2][k] - c3 * s;
        ASSERT_NEAR(Inside::uBuf(*e)[0][k], u, 1e-5) << k;
        ASSERT_NEAR(Inside::wBuf(*e)[0][k], w, 1e-5) << k;
        refL += Inside::weightsCurrent(*e)[0][k] * u + Inside::weightsCurrent(*e)[1][k] * w;
        refR += Inside::weightsCurrent(*e)[2][k] * u + Inside::weightsCurrent(*e)[3][k] * w;
        scale += std::fabs(Inside::weightsCurrent(*e)[0][k] * u) + std::fabs(Inside::weightsCurrent(*e)[1][k] * w);
    }
    EXPECT_NEAR(yL, refL, 1e-6 * scale);
    EXPECT_NEAR(yR, refR, 1e-6 * scale);
}

// Any count, not only whole groups (the taps are 256, the weights 20000).
TEST(ReverbKernels, MoveTowardSmoothsEveryEntry)
{
    for (int n : { 1, 13, 256, 20000 })
    {
        Noise noise(2024u);
        std::vector<float> current(static_cast<size_t>(n) + 1, 7.0f), target(static_cast<size_t>(n));
        std::vector<float> expected(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            current[static_cast<size_t>(i)] = noise.next();
            target[static_cast<size_t>(i)] = noise.next();
            expected[static_cast<size_t>(i)] = current[static_cast<size_t>(i)]
                + (target[static_cast<size_t>(i)] - current[static_cast<size_t>(i)]) * 0.0079469029f;
        }
        hv_moveToward(current.data(), target.data(), n, 0.0079469029f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(current[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 1e-7f) << n << ":" << i;
        EXPECT_EQ(current.back(), 7.0f) << "nothing written past n";
    }
}

// A weight crossfade step rounds the product and the sum apart on every CPU
// (no fused multiply-add in a vectorised version), in the separate pass and
// folded into the bank step alike: the weights follow the plain float
// formula to the bit.
TEST(ReverbKernels, WeightCrossfadeIsThePlainFloatFormulaToTheBit)
{
    auto e = std::make_unique<HV_ZMreverb>();
    Noise noise(2024u);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < kBankModes; ++k)
            coeffRow(*e, r)[k] = 0.1f * noise.next();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            Inside::weightsCurrent(*e)[r][k] = noise.next();
            Inside::weightsTarget(*e)[r][k] = noise.next();
        }
    const float coeff = 0.0079469029f;
    auto expectedStep = [&](float was, float target) {
        volatile float step = (target - was) * coeff;
        return was + step;
    };

    std::vector<float> separate(&Inside::weightsCurrent(*e)[0][0], &Inside::weightsCurrent(*e)[0][0] + 4 * kBankModes);
    const float* targets = &Inside::weightsTarget(*e)[0][0];
    for (int pass = 0; pass < 3; ++pass)
    {
        std::vector<float> expected(separate.size());
        for (size_t i = 0; i < separate.size(); ++i)
            expected[i] = expectedStep(separate[i], targets[i]);

        hv_moveToward(separate.data(), targets, 4 * kBankModes, coeff);
        float yL, yR;
        hv_bankStepMoving(0.5f, 0.25f, Inside::bankRows(*e), Inside::uBuf(*e)[1], Inside::uBuf(*e)[2], Inside::wBuf(*e)[1], Inside::wBuf(*e)[2], Inside::uBuf(*e)[0], Inside::wBuf(*e)[0],
                          coeff, yL, yR);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < kBankModes; ++k)
            {
                const size_t i = static_cast<size_t>(r * kBankModes + k);
                ASSERT_EQ(separate[i], expected[i]) << "separate pass " << pass << ", row " << r << ", mode " << k;
                ASSERT_EQ(Inside::weightsCurrent(*e)[r][k], expected[i])
                    << "folded pass " << pass << ", row " << r << ", mode " << k;
            }
    }
}

// Modes with matrices map (a, b) through them; modes beyond the matrices
// pass a and b through to both ears.
TEST(ReverbKernels, ModalWeightsBlendPositionsAndApplyEarMatrices)
{
    const int n = 64, withMatrices = 40;
    Noise noise(2024u);
    std::vector<std::vector<float>> p(6, std::vector<float>(n)), m(8, std::vector<float>(n));
    for (auto* set : { &p, &m })
        for (auto& row : *set)
            for (float& v : row)
                v = noise.next();
    std::vector<float> lu(n), lw(n), ru(n), rw(n);
    const float g0 = 0.2f, g1 = 0.5f, g2 = 0.8f;
    hv_modalWeights(n, withMatrices, g0, g1, g2, p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                    p[4].data(), p[5].data(), { m[0].data(), m[1].data(), m[2].data(), m[3].data() },
                    { m[4].data(), m[5].data(), m[6].data(), m[7].data() }, lu.data(), lw.data(), ru.data(),
                    rw.data());
    for (int k = 0; k < n; ++k)
    {
        const double a = g0 * p[0][k] + g1 * p[1][k] + g2 * p[2][k];
        const double b = g0 * p[3][k] + g1 * p[4][k] + g2 * p[5][k];
        const bool has = k < withMatrices;
        EXPECT_NEAR(lu[k], has ? m[0][k] * a + m[1][k] * b : a, 1e-6) << k;
        EXPECT_NEAR(lw[k], has ? m[2][k] * a + m[3][k] * b : b, 1e-6) << k;
        EXPECT_NEAR(ru[k], has ? m[4][k] * a + m[5][k] * b : a, 1e-6) << k;
        EXPECT_NEAR(rw[k], has ? m[6][k] * a + m[7][k] * b : b, 1e-6) << k;
    }
}

namespace
{
// Random coefficients, weights, targets and states for the run kernels.
std::unique_ptr<HV_ZMreverb> randomBank(std::uint32_t seed)
{
    auto e = std::make_unique<HV_ZMreverb>();
    Noise noise(2024u);
    noise.state = seed;
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < kBankModes; ++k)
            coeffRow(*e, r)[k] = 0.5f * noise.next();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            Inside::uBuf(*e)[r][k] = noise.next();
            Inside::wBuf(*e)[r][k] = noise.next();
        }
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            Inside::weightsCurrent(*e)[r][k] = noise.next();
            Inside::weightsTarget(*e)[r][k] = noise.next();
        }
    return e;
}

// A run of `length` samples through a kernel against as many single steps
// (the first one moving the weights when asked): sums, states and weights
// bit for bit.
void expectRunMatchesSteps(HV_BankRunKernel kernel, int length, bool move)
{
    SCOPED_TRACE(testing::Message() << "length " << length << (move ? ", moving" : ""));
    auto steps = randomBank(77u + static_cast<std::uint32_t>(length));
    auto run = randomBank(77u + static_cast<std::uint32_t>(length));
    float s[kBankMaxRun], d[kBankMaxRun];
    Noise noise(2024u);
    for (int t = 0; t < length; ++t)
    {
        s[t] = noise.next();
        d[t] = noise.next();
    }
    const float coeff = 0.0079469029f;

    float stepL[kBankMaxRun], stepR[kBankMaxRun];
    bool stepChanged = false;
    // Rows: u[t + 2] is the state after sample t; u[0] and u[1] the two before.
    std::vector<std::vector<float>> u { { Inside::uBuf(*steps)[2], Inside::uBuf(*steps)[2] + kBankModes },
                                        { Inside::uBuf(*steps)[1], Inside::uBuf(*steps)[1] + kBankModes } };
    std::vector<std::vector<float>> w { { Inside::wBuf(*steps)[2], Inside::wBuf(*steps)[2] + kBankModes },
                                        { Inside::wBuf(*steps)[1], Inside::wBuf(*steps)[1] + kBankModes } };
    for (int t = 0; t < length; ++t)
    {
        std::vector<float> un(kBankModes), wn(kBankModes);
        const float* u1 = u[u.size() - 1].data();
        const float* u2 = u[u.size() - 2].data();
        const float* w1 = w[w.size() - 1].data();
        const float* w2 = w[w.size() - 2].data();
        if (t == 0 && move)
            stepChanged = hv_bankStepMoving(s[t], d[t], Inside::bankRows(*steps), u1, u2, w1, w2, un.data(), wn.data(),
                                            coeff, stepL[t], stepR[t]);
        else
            hv_bankStep(s[t], d[t], Inside::bankRows(*steps), u1, u2, w1, w2, un.data(), wn.data(), stepL[t], stepR[t]);
        u.push_back(un);
        w.push_back(wn);
    }

    float runL[kBankMaxRun], runR[kBankMaxRun];
    // Written over the rows read, as the engine does.
    const HV_BankRunStates states { Inside::uBuf(*run)[1], Inside::uBuf(*run)[2], Inside::wBuf(*run)[1], Inside::wBuf(*run)[2],
                                    Inside::uBuf(*run)[2], Inside::uBuf(*run)[1], Inside::wBuf(*run)[2], Inside::wBuf(*run)[1] };
    const bool runChanged = kernel(Inside::bankRows(*run), states, s, d, length, coeff, move, runL, runR);

    for (int t = 0; t < length; ++t)
    {
        EXPECT_EQ(std::memcmp(&stepL[t], &runL[t], sizeof(float)), 0) << t << ": " << stepL[t] << " " << runL[t];
        EXPECT_EQ(std::memcmp(&stepR[t], &runR[t], sizeof(float)), 0) << t << ": " << stepR[t] << " " << runR[t];
    }
    EXPECT_EQ(std::memcmp(u[u.size() - 1].data(), Inside::uBuf(*run)[2], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(u[u.size() - 2].data(), Inside::uBuf(*run)[1], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(w[w.size() - 1].data(), Inside::wBuf(*run)[2], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(w[w.size() - 2].data(), Inside::wBuf(*run)[1], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(Inside::weightsCurrent(*steps), Inside::weightsCurrent(*run), sizeof(Inside::weightsCurrent(*run))), 0);
    if (move)
        EXPECT_EQ(stepChanged, runChanged);
}
} // namespace

// The run kernel this build chooses on this CPU advances the bank exactly as
// the single step this build chooses.
TEST(ReverbKernels, ChosenRunKernelMatchesTheSingleStep)
{
    SCOPED_TRACE(hv_bankRunLevel());
    for (int length = 1; length <= kBankMaxRun; ++length)
        for (bool move : { false, true })
            expectRunMatchesSteps(hv_bankRunKernel(), length, move);
}

#if defined(HV_BANK_RUN_X86) && HV_SIMD_HAS_CLONES
// Where the single step runs its AVX2 clone, every multiply-add version of
// the run kernel that the CPU can run matches it, not only the best one.
TEST(ReverbKernels, EveryMultiplyAddRunKernelMatchesTheAvx2Step)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("x86-64-v3"))
        GTEST_SKIP() << "no AVX2 on this CPU";
    struct Level { const char* name; HV_BankRunKernel kernel; const char* feature; };
    for (const Level& level : { Level { "x86-64-v3", hv_bankRunX86v3, "x86-64-v3" },
                                Level { "x86-64-v4", hv_bankRunX86v4, "x86-64-v4" } })
    {
        SCOPED_TRACE(level.name);
        if (std::strcmp(level.feature, "x86-64-v4") == 0 && !__builtin_cpu_supports("x86-64-v4"))
            continue;
        for (int length = 1; length <= kBankMaxRun; ++length)
            for (bool move : { false, true })
                expectRunMatchesSteps(level.kernel, length, move);
    }
}
#endif
