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

template <int L>
bool run(const HV_BankRows& bank, const HV_BankRunStates& st, const float* s, const float* d, float coeffValue,
         bool moveWeights, float* yL, float* yR)
{
    __m256 accL[L], accR[L];
    for (int t = 0; t < L; ++t)
    {
        accL[t] = _mm256_setzero_ps();
        accR[t] = _mm256_setzero_ps();
    }
    __mmask16 changed = 0;
    float* weights = bank.weights;
    const float* targets = bank.targets;
    constexpr int n = kBankModes;
    int g = 0;
    for (; g + 16 <= n; g += 16)
    {
        __m512 w0 = _mm512_loadu_ps(weights + g);
        __m512 w1 = _mm512_loadu_ps(weights + n + g);
        __m512 w2 = _mm512_loadu_ps(weights + 2 * n + g);
        __m512 w3 = _mm512_loadu_ps(weights + 3 * n + g);
        if (moveWeights)
        {
            const __m512 coeff = _mm512_set1_ps(coeffValue);
            w0 = moveRow(w0, targets + g, coeff, changed);
            w1 = moveRow(w1, targets + n + g, coeff, changed);
            w2 = moveRow(w2, targets + 2 * n + g, coeff, changed);
            w3 = moveRow(w3, targets + 3 * n + g, coeff, changed);
            _mm512_storeu_ps(weights + g, w0);
            _mm512_storeu_ps(weights + n + g, w1);
            _mm512_storeu_ps(weights + 2 * n + g, w2);
            _mm512_storeu_ps(weights + 3 * n + g, w3);
        }
        const __m512 c0 = _mm512_loadu_ps(bank.c0 + g);
        const __m512 c1 = _mm512_loadu_ps(bank.c1 + g);
        const __m512 c2 = _mm512_loadu_ps(bank.c2 + g);
        const __m512 c3 = _mm512_loadu_ps(bank.c3 + g);
        const __m512 c4 = _mm512_loadu_ps(bank.c4 + g);
        __m512 u1 = _mm512_loadu_ps(st.u1 + g);
        __m512 u2 = _mm512_loadu_ps(st.u2 + g);
        __m512 v1 = _mm512_loadu_ps(st.w1 + g);
        __m512 v2 = _mm512_loadu_ps(st.w2 + g);
        for (int t = 0; t < L; ++t)
        {
            const __m512 sv = _mm512_set1_ps(s[t]);
            const __m512 dv = _mm512_set1_ps(d[t]);
            const __m512 u = _mm512_add_ps(_mm512_fmadd_ps(c0, u1, _mm512_mul_ps(c1, u2)),
                                           _mm512_fmadd_ps(c2, sv, _mm512_mul_ps(c4, dv)));
            const __m512 w = _mm512_fnmadd_ps(c3, sv, _mm512_fmadd_ps(c0, v1, _mm512_mul_ps(c1, v2)));
            accL[t] = addInOrder(accL[t], _mm512_fmadd_ps(u, w0, _mm512_mul_ps(w1, w)));
            accR[t] = addInOrder(accR[t], _mm512_fmadd_ps(u, w2, _mm512_mul_ps(w3, w)));
            u2 = u1;
            u1 = u;
            v2 = v1;
            v1 = w;
        }
        _mm512_storeu_ps(st.uLast + g, u1);
        _mm512_storeu_ps(st.uBeforeLast + g, u2);
        _mm512_storeu_ps(st.wLast + g, v1);
        _mm512_storeu_ps(st.wBeforeLast + g, v2);
    }
    // A last group of eight.
    for (; g < n; g += 8)
    {
        __m256 w0 = _mm256_loadu_ps(weights + g);
        __m256 w1 = _mm256_loadu_ps(weights + n + g);
        __m256 w2 = _mm256_loadu_ps(weights + 2 * n + g);
        __m256 w3 = _mm256_loadu_ps(weights + 3 * n + g);
        if (moveWeights)
        {
            const __m256 coeff = _mm256_set1_ps(coeffValue);
            w0 = moveRow(w0, targets + g, coeff, changed);
            w1 = moveRow(w1, targets + n + g, coeff, changed);
            w2 = moveRow(w2, targets + 2 * n + g, coeff, changed);
            w3 = moveRow(w3, targets + 3 * n + g, coeff, changed);
            _mm256_storeu_ps(weights + g, w0);
            _mm256_storeu_ps(weights + n + g, w1);
            _mm256_storeu_ps(weights + 2 * n + g, w2);
            _mm256_storeu_ps(weights + 3 * n + g, w3);
        }
        const __m256 c0 = _mm256_loadu_ps(bank.c0 + g);
        const __m256 c1 = _mm256_loadu_ps(bank.c1 + g);
        const __m256 c2 = _mm256_loadu_ps(bank.c2 + g);
        const __m256 c3 = _mm256_loadu_ps(bank.c3 + g);
        const __m256 c4 = _mm256_loadu_ps(bank.c4 + g);
        __m256 u1 = _mm256_loadu_ps(st.u1 + g);
        __m256 u2 = _mm256_loadu_ps(st.u2 + g);
        __m256 v1 = _mm256_loadu_ps(st.w1 + g);
        __m256 v2 = _mm256_loadu_ps(st.w2 + g);
        for (int t = 0; t < L; ++t)
        {
            const __m256 sv = _mm256_set1_ps(s[t]);
            const __m256 dv = _mm256_set1_ps(d[t]);
            const __m256 u = _mm256_add_ps(_mm256_fmadd_ps(c0, u1, _mm256_mul_ps(c1, u2)),
                                           _mm256_fmadd_ps(c2, sv, _mm256_mul_ps(c4, dv)));
            const __m256 w = _mm256_fnmadd_ps(c3, sv, _mm256_fmadd_ps(c0, v1, _mm256_mul_ps(c1, v2)));
            accL[t] = _mm256_add_ps(accL[t], _mm256_fmadd_ps(u, w0, _mm256_mul_ps(w1, w)));
            accR[t] = _mm256_add_ps(accR[t], _mm256_fmadd_ps(u, w2, _mm256_mul_ps(w3, w)));
            u2 = u1;
            u1 = u;
            v2 = v1;
            v1 = w;
        }
        _mm256_storeu_ps(st.uLast + g, u1);
        _mm256_storeu_ps(st.uBeforeLast + g, u2);
        _mm256_storeu_ps(st.wLast + g, v1);
        _mm256_storeu_ps(st.wBeforeLast + g, v2);
    }
    for (int t = 0; t < L; ++t)
    {
        yL[t] = sumOfLanes(accL[t]);
        yR[t] = sumOfLanes(accR[t]);
    }
    return changed != 0;
}
} // namespace

bool hv_bankRunX86v4(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d,
                     int length, float coeff, bool moveWeights, float* yL, float* yR)
{
    switch (length)
    {
    case 1: return run<1>(bank, states, s, d, coeff, moveWeights, yL, yR);
    case 2: return run<2>(bank, states, s, d, coeff, moveWeights, yL, yR);
    case 3: return run<3>(bank, states, s, d, coeff, moveWeights, yL, yR);
    case 4: return run<4>(bank, states, s, d, coeff, moveWeights, yL, yR);
    case 5: return run<5>(bank, states, s, d, coeff, moveWeights, yL, yR);
    case 6: return run<6>(bank, states, s, d, coeff, moveWeights, yL, yR);
    case 7: return run<7>(bank, states, s, d, coeff, moveWeights, yL, yR);
    default: return run<8>(bank, states, s, d, coeff, moveWeights, yL, yR);
    }
}
