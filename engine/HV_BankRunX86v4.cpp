// hv_bankRun for x86-64-v4 (AVX-512); this file is compiled for that level.
// Two groups of eight modes share one 16-lane register for the resonators
// and the weighted terms; each ear's sums stay eight lanes wide and take the
// lower group's terms before the upper group's, so every sum is added in the
// order of the eight-lane versions and the results are theirs bit for bit.
// The arithmetic of each lane is that of the AVX2 version (HV_BankRunFma.inc).
// Everything but hv_bankRunX86v4 has internal linkage.

#include "engine/HV_BankRun.h"

// GCC 12 warns about the deliberately undefined upper half inside its own
// AVX-512 header (an extraction of the upper eight lanes).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace
{
inline __m512 moveRow(__m512 was, const float* target, __m512 coeff, __mmask16& changed)
{
    const __m512 step = _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(target), was), coeff);
    const __m512 moved = _mm512_add_ps(was, step);
    changed = static_cast<__mmask16>(changed | _mm512_cmp_ps_mask(moved, was, _CMP_NEQ_UQ)
                                     | _mm512_cmp_ps_mask(step, step, _CMP_UNORD_Q));
    return moved;
}

inline __m256 moveRow(__m256 was, const float* target, __m256 coeff, __mmask16& changed)
{
    const __m256 step = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(target), was), coeff);
    const __m256 moved = _mm256_add_ps(was, step);
    changed = static_cast<__mmask16>(changed | _mm256_cmp_ps_mask(moved, was, _CMP_NEQ_UQ)
                                     | _mm256_cmp_ps_mask(step, step, _CMP_UNORD_Q));
    return moved;
}

inline float sumOfLanes(__m256 v)
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, v);
    float sum = 0.0f;
    for (int j = 0; j < 8; ++j)
        sum += lanes[j];
    return sum;
}

// The lower eight lanes first, then the upper eight.
inline __m256 addInOrder(__m256 acc, __m512 term)
{
    acc = _mm256_add_ps(acc, _mm512_castps512_ps256(term));
    return _mm256_add_ps(acc, _mm512_extractf32x8_ps(term, 1));
}

// The arithmetic of the kernel for V, __m512 (sixteen modes) or __m256
// (eight).
inline __m512 loadLanes(const float* p, __m512) { return _mm512_loadu_ps(p); }
inline __m256 loadLanes(const float* p, __m256) { return _mm256_loadu_ps(p); }
inline void storeLanes(float* p, __m512 v) { _mm512_storeu_ps(p, v); }
inline void storeLanes(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
inline __m512 fma(__m512 a, __m512 b, __m512 c) { return _mm512_fmadd_ps(a, b, c); }
inline __m256 fma(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }
inline __m512 mul(__m512 a, __m512 b) { return _mm512_mul_ps(a, b); }
inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m512 add(__m512 a, __m512 b) { return _mm512_add_ps(a, b); }
inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m512 fnma(__m512 a, __m512 b, __m512 c) { return _mm512_fnmadd_ps(a, b, c); }
inline __m256 fnma(__m256 a, __m256 b, __m256 c) { return _mm256_fnmadd_ps(a, b, c); }
inline __m512 broadcast(float x, __m512) { return _mm512_set1_ps(x); }
inline __m256 broadcast(float x, __m256) { return _mm256_set1_ps(x); }

// An ear's eight-lane sum plus the terms of sixteen modes (lower group
// first) or of eight.
inline __m256 accumulate(__m256 acc, __m512 term) { return addInOrder(acc, term); }
inline __m256 accumulate(__m256 acc, __m256 term) { return _mm256_add_ps(acc, term); }

// The new targets of the modes at g, fused as in HV_BankRunFma.inc.
template <typename V>
inline void retargetGroup(const HV_WeightTargets& r, V g0, V g1, V g2, int g)
{
    constexpr int n = kBankModes;
    const V a = fma(g2, loadLanes(r.a2 + g, g0), fma(g0, loadLanes(r.a0 + g, g0), mul(g1, loadLanes(r.a1 + g, g0))));
    const V b = fma(g2, loadLanes(r.b2 + g, g0), fma(g0, loadLanes(r.b0 + g, g0), mul(g1, loadLanes(r.b1 + g, g0))));
    const HV_EarMatrixRows* ears[2] = { &r.left, &r.right };
    for (int ear = 0; ear < 2; ++ear)
    {
        const HV_EarMatrixRows& m = *ears[ear];
        storeLanes(r.targets + 2 * ear * n + g, fma(loadLanes(m.m00 + g, g0), a, mul(loadLanes(m.m01 + g, g0), b)));
        storeLanes(r.targets + (2 * ear + 1) * n + g,
                   fma(loadLanes(m.m10 + g, g0), a, mul(loadLanes(m.m11 + g, g0), b)));
    }
}

template <int L, bool Move, bool Retarget>
bool run(const HV_BankRows& bank, const HV_BankRunStates& st, const float* s, const float* d, float coeffValue,
         const HV_WeightTargets& retarget, float* yL, float* yR)
{
    __m256 accL[L], accR[L];
    for (int t = 0; t < L; ++t)
    {
        accL[t] = _mm256_setzero_ps();
        accR[t] = _mm256_setzero_ps();
    }
    __mmask16 changed = 0;
    // Local copies: the stores below could otherwise alias the structs'
    // pointers, which would then be read again for every group.
    float* const weights = bank.weights;
    const float* const targets = bank.targets;
    const float* const c0Row = bank.c0;
    const float* const c1Row = bank.c1;
    const float* const c2Row = bank.c2;
    const float* const c3Row = bank.c3;
    const float* const c4Row = bank.c4;
    const float* const u1Row = st.u1;
    const float* const u2Row = st.u2;
    const float* const w1Row = st.w1;
    const float* const w2Row = st.w2;
    float* const uLastRow = st.uLast;
    float* const uBeforeLastRow = st.uBeforeLast;
    float* const wLastRow = st.wLast;
    float* const wBeforeLastRow = st.wBeforeLast;
    constexpr int n = kBankModes;
    // The run of the modes at g, V wide: weights moved and retargeted, then
    // the resonators stepped through the run.
    const auto runGroup = [&](auto lanes, int g) __attribute__((always_inline))
    {
        typedef decltype(lanes) V;
        V w0 = loadLanes(weights + g, lanes);
        V w1 = loadLanes(weights + n + g, lanes);
        V w2 = loadLanes(weights + 2 * n + g, lanes);
        V w3 = loadLanes(weights + 3 * n + g, lanes);
        if (Move)
        {
            const V coeff = broadcast(coeffValue, lanes);
            w0 = moveRow(w0, targets + g, coeff, changed);
            w1 = moveRow(w1, targets + n + g, coeff, changed);
            w2 = moveRow(w2, targets + 2 * n + g, coeff, changed);
            w3 = moveRow(w3, targets + 3 * n + g, coeff, changed);
            storeLanes(weights + g, w0);
            storeLanes(weights + n + g, w1);
            storeLanes(weights + 2 * n + g, w2);
            storeLanes(weights + 3 * n + g, w3);
        }
        if (Retarget)
            retargetGroup(retarget, broadcast(retarget.g0, lanes), broadcast(retarget.g1, lanes),
                          broadcast(retarget.g2, lanes), g);
        const V c0 = loadLanes(c0Row + g, lanes);
        const V c1 = loadLanes(c1Row + g, lanes);
        const V c2 = loadLanes(c2Row + g, lanes);
        const V c3 = loadLanes(c3Row + g, lanes);
        const V c4 = loadLanes(c4Row + g, lanes);
        V u1 = loadLanes(u1Row + g, lanes);
        V u2 = loadLanes(u2Row + g, lanes);
        V v1 = loadLanes(w1Row + g, lanes);
        V v2 = loadLanes(w2Row + g, lanes);
        for (int t = 0; t < L; ++t)
        {
            const V sv = broadcast(s[t], lanes);
            const V dv = broadcast(d[t], lanes);
            const V u = add(fma(c0, u1, mul(c1, u2)), fma(c2, sv, mul(c4, dv)));
            const V w = fnma(c3, sv, fma(c0, v1, mul(c1, v2)));
            accL[t] = accumulate(accL[t], fma(u, w0, mul(w1, w)));
            accR[t] = accumulate(accR[t], fma(u, w2, mul(w3, w)));
            u2 = u1;
            u1 = u;
            v2 = v1;
            v1 = w;
        }
        storeLanes(uLastRow + g, u1);
        storeLanes(uBeforeLastRow + g, u2);
        storeLanes(wLastRow + g, v1);
        storeLanes(wBeforeLastRow + g, v2);
    };
    int g = 0;
    for (; g + 16 <= n; g += 16)
        runGroup(__m512 {}, g);
    // A last group of eight.
    for (; g < n; g += 8)
        runGroup(__m256 {}, g);
    for (int t = 0; t < L; ++t)
    {
        yL[t] = sumOfLanes(accL[t]);
        yR[t] = sumOfLanes(accR[t]);
    }
    return changed != 0;
}

#include "engine/HV_BankRunLengths.inc"
} // namespace

bool hv_bankRunX86v4(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d,
                     int length, float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL, float* yR)
{
    return runOfLength(bank, states, s, d, length, coeff, moveWeights, retarget, yL, yR);
}
