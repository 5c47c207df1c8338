/*
 * Holds the portable version of the bank run and chooses, once at load time, which instruction-set
 * version hv_bankRun calls. The templated run walks the modes in groups of eight. For each group
 * it can move the four weight rows toward their targets and store them, and it can then rewrite
 * that group's targets. After that it steps both resonator states through the run's L samples,
 * adding each ear's terms lane by lane. Lanes are summed only after every group, so each ear's sum
 * is formed in the same order as hv_bankStep's.
 */
#include "engine/HV_BankRun.h"

#include <cstdlib>
#include <cstring>

namespace
{
typedef float Lanes __attribute__((vector_size(HV_SIMD_LANES * sizeof(float))));
typedef int Mask __attribute__((vector_size(HV_SIMD_LANES * sizeof(int))));
static_assert(HV_SIMD_LANES == 8, "one group of modes is eight lanes");

inline Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

// Moves one row of weights toward its targets as hv_moveToward does.
inline Lanes moveRow(const Lanes& was, const float* target, float coeff, Mask& changed)
{
    const Lanes step = (load(target) - was) * coeff;
    const Lanes moved = was + step;
    // GCC vector comparisons give -1 in true lanes, so a lane that moved, or whose step is NaN,
    // stays non-zero in changed for the rest of the pass.
    changed |= (moved != was) | (step != step);
    return moved;
}

// The new targets of the group of modes at g, as hv_modalWeights computes
// them: every product and sum rounded on its own.
inline void retargetGroup(const HV_WeightTargets& r, int g)
{
    const Lanes a = r.g0 * load(r.a0 + g) + r.g1 * load(r.a1 + g) + r.g2 * load(r.a2 + g);
    const Lanes b = r.g0 * load(r.b0 + g) + r.g1 * load(r.b1 + g) + r.g2 * load(r.b2 + g);
    store(r.targets + g, load(r.left.m00 + g) * a + load(r.left.m01 + g) * b);
    store(r.targets + kBankModes + g, load(r.left.m10 + g) * a + load(r.left.m11 + g) * b);
    store(r.targets + 2 * kBankModes + g, load(r.right.m00 + g) * a + load(r.right.m01 + g) * b);
    store(r.targets + 3 * kBankModes + g, load(r.right.m10 + g) * a + load(r.right.m11 + g) * b);
}

template <int L, bool Move, bool Retarget>
bool run(const HV_BankRows& bank, const HV_BankRunStates& st, const float* s, const float* d, float coeff,
         const HV_WeightTargets& retarget, float* yL, float* yR)
{
    // One eight-lane accumulator per sample of the run; lane j collects modes g + j of every
    // group.
    Lanes accL[L] = {};
    Lanes accR[L] = {};
    Mask changed = {};
    float* weights = bank.weights;
    for (int g = 0; g < kBankModes; g += HV_SIMD_LANES)
    {
        Lanes w0 = load(weights + g);
        Lanes w1 = load(weights + kBankModes + g);
        Lanes w2 = load(weights + 2 * kBankModes + g);
        Lanes w3 = load(weights + 3 * kBankModes + g);
        // Move and Retarget are compile-time constants. The move must come first because it reads
        // the targets that retargetGroup then overwrites.
        if (Move)
        {
            w0 = moveRow(w0, bank.targets + g, coeff, changed);
            w1 = moveRow(w1, bank.targets + kBankModes + g, coeff, changed);
            w2 = moveRow(w2, bank.targets + 2 * kBankModes + g, coeff, changed);
            w3 = moveRow(w3, bank.targets + 3 * kBankModes + g, coeff, changed);
            store(weights + g, w0);
            store(weights + kBankModes + g, w1);
            store(weights + 2 * kBankModes + g, w2);
            store(weights + 3 * kBankModes + g, w3);
        }
        if (Retarget)
            retargetGroup(retarget, g);
        const Lanes c0 = load(bank.c0 + g);
        const Lanes c1 = load(bank.c1 + g);
        const Lanes c2 = load(bank.c2 + g);
        const Lanes c3 = load(bank.c3 + g);
        const Lanes c4 = load(bank.c4 + g);
        // Each group reads its eight state entries before it stores them, and touches no other
        // group's entries, so uLast and the other outputs may be the very rows read.
        Lanes u1 = load(st.u1 + g);
        Lanes u2 = load(st.u2 + g);
        Lanes v1 = load(st.w1 + g);
        Lanes v2 = load(st.w2 + g);
        for (int t = 0; t < L; ++t)
        {
            // The bracket keeps c2 s + c4 d as one rounded term; regrouping would change rounding
            // and break the bit-for-bit match with hv_bankStep.
            const Lanes u = c0 * u1 + c1 * u2 + (c2 * s[t] + c4 * d[t]);
            const Lanes w = c0 * v1 + c1 * v2 - c3 * s[t];
            accL[t] += w0 * u + w1 * w;
            accR[t] += w2 * u + w3 * w;
            // After the loop u1 holds the last sample's state and u2 the one before; with L = 1,
            // u2 ends as the pre-run u1.
            u2 = u1;
            u1 = u;
            v2 = v1;
            v1 = w;
        }
        store(st.uLast + g, u1);
        store(st.uBeforeLast + g, u2);
        store(st.wLast + g, v1);
        store(st.wBeforeLast + g, v2);
    }
    for (int t = 0; t < L; ++t)
    {
        float sumL = 0.0f, sumR = 0.0f;
        // Lanes are added from 0 to 7, one rounding at a time.
        for (int j = 0; j < HV_SIMD_LANES; ++j)
        {
            sumL += accL[t][j];
            sumR += accR[t][j];
        }
        yL[t] = sumL;
        yR[t] = sumR;
    }
    bool any = false;
    for (int j = 0; j < HV_SIMD_LANES; ++j)
        any = any || changed[j] != 0;
    return any;
}

#include "engine/HV_BankRunLengths.inc"

// The highest level the CPU runs, capped by ZM_SIMD_LEVEL (hv_simdLevelCap).
HV_BankRunKernel chooseKernel()
{
#if defined(HV_BANK_RUN_X86) && !defined(HV_SIMD_DISABLE_CLONES)
    // The cap comes before any CPU test. Example: ZM_SIMD_LEVEL=x86-64-v3 clears x86v4, so on an
    // AVX-512 CPU the v3 kernel is chosen.
    const HV_SimdLevelCap cap = hv_simdLevelCap();
    // __builtin_cpu_init must run before __builtin_cpu_supports here, because this runs during
    // static initialization.
    __builtin_cpu_init();
    if (cap.x86v4 && __builtin_cpu_supports("x86-64-v4"))
        return hv_bankRunX86v4;
    if (cap.x86v3 && __builtin_cpu_supports("x86-64-v3"))
        return hv_bankRunX86v3;
#endif
    return hv_bankRunBaseline;
}

// Set once during static initialization; every later call goes through this pointer.
const HV_BankRunKernel kChosen = chooseKernel();
} // namespace

HV_SimdLevelCap hv_simdLevelCap()
{
    HV_SimdLevelCap cap;
    const char* level = std::getenv("ZM_SIMD_LEVEL");
    // Unset leaves both levels allowed. Any string other than the two named ones also leaves both
    // allowed, while "baseline" clears both.
    if (level == nullptr)
        return cap;
    const bool baselineOnly = std::strcmp(level, "baseline") == 0;
    cap.x86v3 = !baselineOnly;
    cap.x86v4 = !baselineOnly && std::strcmp(level, "x86-64-v3") != 0;
    return cap;
}

bool hv_bankRunBaseline(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d,
                        int length, float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL,
                        float* yR)
{
    return runOfLength(bank, states, s, d, length, coeff, moveWeights, retarget, yL, yR);
}

HV_BankRunKernel hv_bankRunKernel() { return kChosen; }

const char* hv_bankRunLevel()
{
#if defined(HV_BANK_RUN_X86)
    // The name comes from comparing the chosen pointer with each version.
    if (kChosen == hv_bankRunX86v4)
        return "x86-64-v4 (AVX-512)";
    if (kChosen == hv_bankRunX86v3)
        return "x86-64-v3 (AVX2+FMA)";
#endif
    return "baseline";
}

bool hv_bankRun(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d, int length,
                float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL, float* yR)
{
    return kChosen(bank, states, s, d, length, coeff, moveWeights, retarget, yL, yR);
}
