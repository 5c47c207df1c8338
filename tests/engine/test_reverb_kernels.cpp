// The vectorised hot loops (whichever instruction set was chosen at run
// time) against plain double-precision references.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "engine/HV_BankKernels.h"
#include "engine/HV_BankRun.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zm_test::BankArrays;
using zm_test::Noise;

// The name reported for the instruction set chosen at run time must be a non-empty string.
TEST(ReverbKernels, SimdLevelIsNamed) { EXPECT_FALSE(std::string(hv_simdLevel()).empty()); }

// One step of the bank against a double-precision recurrence: per mode, u = c0·u1 + c1·u2 + c2·s +
// c4·d and w = c0·w1 + c1·w2 − c3·s, and the ears sum yL = W0·u + W1·w, yR = W2·u + W3·w.
TEST(ReverbKernels, BankStepMatchesPlainRecursion)
{
    // make_unique keeps the arrays on the heap rather than on the test's stack.
    auto bank = std::make_unique<BankArrays>();
    // A fixed seed, so every run draws the same values.
    Noise noise(2024u);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < kBankModes; ++k)
            bank->coeffs[r][k] = noise.next();
    // Rows 1 and 2 are the two previous states the step reads; row 0 is where it writes the new
    // state.
    for (int r = 1; r < 3; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            bank->u[r][k] = noise.next();
            bank->w[r][k] = noise.next();
        }
    for (auto& row : bank->weights)
        for (float& v : row)
            v = noise.next();

    // d reaches only u, through c4; s reaches both u and w.
    const float s = 0.75f, d = -0.25f;
    float yL = 0.0f, yR = 0.0f;
    // Arguments are the inputs, the coefficient and weight rows, the states one and two samples
    // back, then the new states and the two ear sums as outputs.
    hv_bankStep(s, d, bank->rows(), bank->u[1], bank->u[2], bank->w[1], bank->w[2], bank->u[0], bank->w[0], yL, yR);

    // scale adds up the magnitudes of the left-ear terms, so the tolerance on the sums follows the
    // size of the terms, not of a sum that may cancel.
    double refL = 0.0, refR = 0.0, scale = 0.0;
    for (int k = 0; k < kBankModes; ++k)
    {
        const double c0 = bank->coeffs[0][k], c1 = bank->coeffs[1][k], c2 = bank->coeffs[2][k];
        const double c3 = bank->coeffs[3][k], c4 = bank->coeffs[4][k];
        const double u = c0 * bank->u[1][k] + c1 * bank->u[2][k] + (c2 * s + c4 * d);
        const double w = c0 * bank->w[1][k] + c1 * bank->w[2][k] - c3 * s;
        // The new states are compared per mode with an absolute tolerance, before they enter the
        // sums.
        ASSERT_NEAR(bank->u[0][k], u, 1e-5) << k;
        ASSERT_NEAR(bank->w[0][k], w, 1e-5) << k;
        refL += bank->weights[0][k] * u + bank->weights[1][k] * w;
        refR += bank->weights[2][k] * u + bank->weights[3][k] * w;
        // Only the left-ear terms set scale; the same bound serves both ears.
        scale += std::fabs(bank->weights[0][k] * u) + std::fabs(bank->weights[1][k] * w);
    }
    EXPECT_NEAR(yL, refL, 1e-6 * scale);
    EXPECT_NEAR(yR, refR, 1e-6 * scale);
}

// Any count, not only whole groups (the taps are 256, the weights 20000).
TEST(ReverbKernels, MoveTowardSmoothsEveryEntry)
{
    // Counts of 1 and 13 are smaller than a vector group or not a multiple of it, so the tail that
    // falls outside whole groups is tested too.
    for (int n : { 1, 13, 256, 20000 })
    {
        Noise noise(2024u);
        std::vector<float> current(static_cast<size_t>(n) + 1, 7.0f), target(static_cast<size_t>(n));
        std::vector<float> expected(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            current[static_cast<size_t>(i)] = noise.next();
            target[static_cast<size_t>(i)] = noise.next();
            // Each entry moves the fraction coeff of its distance: from 0 toward 1 it becomes
            // 0.0079469029.
            expected[static_cast<size_t>(i)] = current[static_cast<size_t>(i)]
                                               + (target[static_cast<size_t>(i)] - current[static_cast<size_t>(i)])
                                                     * 0.0079469029f;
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
    // Coefficients are scaled by 0.1; only the weights are compared bit for bit here.
    auto bank = std::make_unique<BankArrays>();
    Noise noise(2024u);
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < kBankModes; ++k)
            bank->coeffs[r][k] = 0.1f * noise.next();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            bank->weights[r][k] = noise.next();
            bank->targets[r][k] = noise.next();
        }
    const float coeff = 0.0079469029f;
    // volatile makes the product round to float before the add, which is what rules out a fused
    // multiply-add in the reference.
    auto expectedStep = [&](float was, float target) {
        volatile float step = (target - was) * coeff;
        return was + step;
    };

    // A flat copy of the four weight rows, row by row, so entry (r, k) sits at r·kBankModes + k.
    std::vector<float> separate(&bank->weights[0][0], &bank->weights[0][0] + 4 * kBankModes);
    const float* targets = &bank->targets[0][0];
    // Each of the three passes moves both copies one step from the same start, so any difference
    // in rounding would build up across the passes.
    for (int pass = 0; pass < 3; ++pass)
    {
        std::vector<float> expected(separate.size());
        for (size_t i = 0; i < separate.size(); ++i)
            expected[i] = expectedStep(separate[i], targets[i]);

        // All four rows are moved in one call over the flat array.
        hv_moveToward(separate.data(), targets, 4 * kBankModes, coeff);
        float yL, yR;
        // This variant moves bank->weights toward bank->targets while it steps the bank; the sums
        // it returns are not checked here.
        hv_bankStepMoving(0.5f, 0.25f, bank->rows(), bank->u[1], bank->u[2], bank->w[1], bank->w[2], bank->u[0],
                          bank->w[0], coeff, yL, yR);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < kBankModes; ++k)
            {
                const size_t i = static_cast<size_t>(r * kBankModes + k);
                ASSERT_EQ(separate[i], expected[i]) << "separate pass " << pass << ", row " << r << ", mode " << k;
                ASSERT_EQ(bank->weights[r][k], expected[i])
                    << "folded pass " << pass << ", row " << r << ", mode " << k;
            }
    }
}

// Modes with matrices map (a, b) through them; modes beyond the matrices
// pass a and b through to both ears.
TEST(ReverbKernels, ModalWeightsBlendPositionsAndApplyEarMatrices)
{
    // 64 modes, of which only the first 40 have ear matrices.
    const int n = 64, withMatrices = 40;
    Noise noise(2024u);
    // p holds six position rows (0–2 blend into a, 3–5 into b); m holds eight matrix rows, four
    // for each ear.
    std::vector<std::vector<float>> p(6, std::vector<float>(n)), m(8, std::vector<float>(n));
    for (auto* set : { &p, &m })
        for (auto& row : *set)
            for (float& v : row)
                v = noise.next();
    std::vector<float> lu(n), lw(n), ru(n), rw(n);
    // The three gains that blend the position rows.
    const float g0 = 0.2f, g1 = 0.5f, g2 = 0.8f;
    hv_modalWeights(n, withMatrices, g0, g1, g2, p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(),
                    p[5].data(), { m[0].data(), m[1].data(), m[2].data(), m[3].data() },
                    { m[4].data(), m[5].data(), m[6].data(), m[7].data() }, lu.data(), lw.data(), ru.data(), rw.data());
    for (int k = 0; k < n; ++k)
    {
        const double a = g0 * p[0][k] + g1 * p[1][k] + g2 * p[2][k];
        const double b = g0 * p[3][k] + g1 * p[4][k] + g2 * p[5][k];
        // For modes with matrices, the left pair is (m0·a + m1·b, m2·a + m3·b) and the right pair
        // uses m4 to m7; for the other modes each ear gets a and b as they are.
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
std::unique_ptr<BankArrays> randomBank(std::uint32_t seed)
{
    auto bank = std::make_unique<BankArrays>();
    // Setting the state overrides the constructor's seed, so equal seeds give identical banks and
    // different seeds give different ones.
    Noise noise(2024u);
    noise.state = seed;
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < kBankModes; ++k)
            bank->coeffs[r][k] = 0.5f * noise.next();
    // All three state rows are filled, including row 0, which the steps overwrite.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            bank->u[r][k] = noise.next();
            bank->w[r][k] = noise.next();
        }
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < kBankModes; ++k)
        {
            bank->weights[r][k] = noise.next();
            bank->targets[r][k] = noise.next();
        }
    return bank;
}

// A run of `length` samples through a kernel against as many single steps
// (the first one moving the weights when asked): sums, states and weights
// bit for bit.
void expectRunMatchesSteps(HV_BankRunKernel kernel, int length, bool move)
{
    SCOPED_TRACE(testing::Message() << "length " << length << (move ? ", moving" : ""));
    // Two identical banks: one advanced by single steps, the other by the run kernel.
    auto steps = randomBank(77u + static_cast<std::uint32_t>(length));
    auto run = randomBank(77u + static_cast<std::uint32_t>(length));
    // Fixed buffers of kBankMaxRun samples, so length must not exceed kBankMaxRun.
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
    std::vector<std::vector<float>> u { { steps->u[2], steps->u[2] + kBankModes },
                                        { steps->u[1], steps->u[1] + kBankModes } };
    std::vector<std::vector<float>> w { { steps->w[2], steps->w[2] + kBankModes },
                                        { steps->w[1], steps->w[1] + kBankModes } };
    // Each step reads the last two states in the history and appends the new one; after length
    // steps the history holds length + 2 rows.
    for (int t = 0; t < length; ++t)
    {
        std::vector<float> un(kBankModes), wn(kBankModes);
        const float* u1 = u[u.size() - 1].data();
        const float* u2 = u[u.size() - 2].data();
        const float* w1 = w[w.size() - 1].data();
        const float* w2 = w[w.size() - 2].data();
        // Only the first step moves the weights, matching a run that moves them only when asked.
        if (t == 0 && move)
            stepChanged = hv_bankStepMoving(s[t], d[t], steps->rows(), u1, u2, w1, w2, un.data(), wn.data(), coeff,
                                            stepL[t], stepR[t]);
        else
            hv_bankStep(s[t], d[t], steps->rows(), u1, u2, w1, w2, un.data(), wn.data(), stepL[t], stepR[t]);
        u.push_back(un);
        w.push_back(wn);
    }

    float runL[kBankMaxRun], runR[kBankMaxRun];
    // Written over the rows read, as the engine does.
    const HV_BankRunStates states { run->u[1], run->u[2], run->w[1], run->w[2],
                                    run->u[2], run->u[1], run->w[2], run->w[1] };
    const bool runChanged = kernel(run->rows(), states, s, d, length, coeff, move, nullptr, runL, runR);

    for (int t = 0; t < length; ++t)
    {
        // memcmp requires identical bit patterns, stricter than ==, which counts +0 and −0 as
        // equal.
        EXPECT_EQ(std::memcmp(&stepL[t], &runL[t], sizeof(float)), 0) << t << ": " << stepL[t] << " " << runL[t];
        EXPECT_EQ(std::memcmp(&stepR[t], &runR[t], sizeof(float)), 0) << t << ": " << stepR[t] << " " << runR[t];
    }
    // After the run, u[2] and w[2] must hold the newest state and u[1] and w[1] the one before, as
    // the written rows in states lay out.
    EXPECT_EQ(std::memcmp(u[u.size() - 1].data(), run->u[2], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(u[u.size() - 2].data(), run->u[1], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(w[w.size() - 1].data(), run->w[2], sizeof(float) * kBankModes), 0);
    EXPECT_EQ(std::memcmp(w[w.size() - 2].data(), run->w[1], sizeof(float) * kBankModes), 0);
    // Without moving, the weights of both banks must stay at their identical random start.
    EXPECT_EQ(std::memcmp(steps->weights, run->weights, sizeof(run->weights)), 0);
    // The changed flag is compared only when moving; otherwise stepChanged keeps its initial
    // false.
    if (move)
    {
        EXPECT_EQ(stepChanged, runChanged);
    }
}

// A run that recomputes the targets in its pass against the same run
// without, followed by hv_modalWeights on this CPU (the run alone is held to
// the single steps above): sums, states, moved weights and new targets bit
// for bit, the weights moving toward the old targets.
void expectRetargetingRunMatches(HV_BankRunKernel kernel, int length, bool move)
{
    SCOPED_TRACE(testing::Message() << "retargeting, length " << length << (move ? ", moving" : ""));
    auto plain = randomBank(900u + static_cast<std::uint32_t>(length));
    auto fused = randomBank(900u + static_cast<std::uint32_t>(length));
    Noise noise(31u);
    // Rows 0–5 are position rows, 6–9 the left ear matrix, 10–13 the right.
    std::vector<std::vector<float>> rows(14, std::vector<float>(kBankModes));
    for (auto& row : rows)
        for (float& v : row)
            v = noise.next();
    float s[kBankMaxRun], d[kBankMaxRun];
    for (int t = 0; t < length; ++t)
    {
        s[t] = noise.next();
        d[t] = noise.next();
    }
    const float coeff = 0.0079469029f;
    const float g0 = 0.31f, g1 = 0.52f, g2 = 0.79f;
    const HV_EarMatrixRows left { rows[6].data(), rows[7].data(), rows[8].data(), rows[9].data() };
    const HV_EarMatrixRows right { rows[10].data(), rows[11].data(), rows[12].data(), rows[13].data() };

    auto statesOf = [](BankArrays& b) {
        return HV_BankRunStates { b.u[1], b.u[2], b.w[1], b.w[2], b.u[2], b.u[1], b.w[2], b.w[1] };
    };
    float plainL[kBankMaxRun], plainR[kBankMaxRun], fusedL[kBankMaxRun], fusedR[kBankMaxRun];
    // The plain run moves the weights toward the random targets, and only after it does
    // hv_modalWeights write the new targets.
    const bool plainChanged = kernel(plain->rows(), statesOf(*plain), s, d, length, coeff, move, nullptr, plainL,
                                     plainR);
    // withMatrices equals kBankModes, so every mode goes through the ear matrices.
    hv_modalWeights(kBankModes, kBankModes, g0, g1, g2, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                    rows[4].data(), rows[5].data(), left, right, plain->targets[0], plain->targets[1],
                    plain->targets[2], plain->targets[3]);

    // Gains, position rows, matrices and the flat destination for the new targets, in the fused
    // bank.
    const HV_WeightTargets retarget { g0,
                                      g1,
                                      g2,
                                      rows[0].data(),
                                      rows[1].data(),
                                      rows[2].data(),
                                      rows[3].data(),
                                      rows[4].data(),
                                      rows[5].data(),
                                      left,
                                      right,
                                      &fused->targets[0][0] };
    // Both runs must still move toward the old targets, so the fused run has to finish reading
    // each target before overwriting it.
    const bool fusedChanged = kernel(fused->rows(), statesOf(*fused), s, d, length, coeff, move, &retarget, fusedL,
                                     fusedR);

    EXPECT_EQ(std::memcmp(plainL, fusedL, sizeof(float) * static_cast<size_t>(length)), 0);
    EXPECT_EQ(std::memcmp(plainR, fusedR, sizeof(float) * static_cast<size_t>(length)), 0);
    EXPECT_EQ(std::memcmp(plain->u, fused->u, sizeof(fused->u)), 0);
    EXPECT_EQ(std::memcmp(plain->w, fused->w, sizeof(fused->w)), 0);
    EXPECT_EQ(std::memcmp(plain->weights, fused->weights, sizeof(fused->weights)), 0);
    // The targets recomputed inside the pass must equal, bit for bit, those from the separate
    // hv_modalWeights call.
    EXPECT_EQ(std::memcmp(plain->targets, fused->targets, sizeof(fused->targets)), 0);
    EXPECT_EQ(plainChanged, fusedChanged);
}
} // namespace

// The run kernel this build chooses on this CPU advances the bank exactly as
// the single step this build chooses.
TEST(ReverbKernels, ChosenRunKernelMatchesTheSingleStep)
{
    SCOPED_TRACE(hv_bankRunLevel());
    // Every run length from 1 to kBankMaxRun, with and without moving the weights.
    for (int length = 1; length <= kBankMaxRun; ++length)
        for (bool move : { false, true })
            expectRunMatchesSteps(hv_bankRunKernel(), length, move);
}

TEST(ReverbKernels, ChosenRunKernelRecomputesTheTargetsInItsPass)
{
    SCOPED_TRACE(hv_bankRunLevel());
    for (int length = 1; length <= kBankMaxRun; ++length)
        for (bool move : { false, true })
            expectRetargetingRunMatches(hv_bankRunKernel(), length, move);
}

#if defined(HV_BANK_RUN_X86) && HV_SIMD_HAS_CLONES
// Where the single step runs its AVX2 clone, every multiply-add version of
// the run kernel that the CPU can run matches it, not only the best one.
TEST(ReverbKernels, EveryMultiplyAddRunKernelMatchesTheAvx2Step)
{
    // Sets up the CPU feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("x86-64-v3"))
        GTEST_SKIP() << "no AVX2 on this CPU";
    struct Level
    {
        const char* name;
        HV_BankRunKernel kernel;
        const char* feature;
    };
    for (const Level& level :
         { Level { "x86-64-v3", hv_bankRunX86v3, "x86-64-v3" }, Level { "x86-64-v4", hv_bankRunX86v4, "x86-64-v4" } })
    {
        SCOPED_TRACE(level.name);
        if (std::strcmp(level.feature, "x86-64-v4") == 0 && !__builtin_cpu_supports("x86-64-v4"))
            continue;
        for (int length = 1; length <= kBankMaxRun; ++length)
            for (bool move : { false, true })
            {
                // Each kernel is held both to the single steps and to the retargeting comparison.
                expectRunMatchesSteps(level.kernel, length, move);
                expectRetargetingRunMatches(level.kernel, length, move);
            }
    }
}
#endif
