#include "engine/HV_BankKernels.h"
#include "engine/HV_BankRun.h"

#include "engine/HV_Maths.h"
#include "engine/HV_ResonatorDesign.h"

#include <cstdint>
#include <cstring>

// Every loop here is written so that the vectoriser maps a group of
// HV_SIMD_LANES consecutive modes onto vector registers: fixed-width inner
// loops, non-aliasing pointers and per-lane accumulators (which fix the order
// of the float additions inside a lane, so no reassociation is needed).

namespace
{
inline float sumOfLanes(const float* acc)
{
    float sum = 0.0f;
    for (int j = 0; j < HV_SIMD_LANES; ++j)
        sum += acc[j];
    return sum;
}
} // namespace

HV_SIMD_HOT
void hv_bankStep(float s, float d, const HV_BankRows& bank,
                 const float* __restrict uPrev, const float* __restrict uPrev2,
                 const float* __restrict wPrev, const float* __restrict wPrev2,
                 float* __restrict uNew, float* __restrict wNew, float& yL, float& yR)
{
    const float* __restrict c0 = bank.c0;
    const float* __restrict c1 = bank.c1;
    const float* __restrict c2 = bank.c2;
    const float* __restrict c3 = bank.c3;
    const float* __restrict c4 = bank.c4;
    const float(*__restrict weights)[kBankModes] = reinterpret_cast<const float(*)[kBankModes]>(bank.weights);
    float accL[HV_SIMD_LANES] = {};
    float accR[HV_SIMD_LANES] = {};
    for (int g = 0; g < kBankModes; g += HV_SIMD_LANES)
    {
        for (int j = 0; j < HV_SIMD_LANES; ++j)
        {
            const int k = g + j;
            const float u = c0[k] * uPrev[k] + c1[k] * uPrev2[k] + (c2[k] * s + c4[k] * d);
            const float w = c0[k] * wPrev[k] + c1[k] * wPrev2[k] - c3[k] * s;
            uNew[k] = u;
            wNew[k] = w;
            accL[j] += weights[0][k] * u + weights[1][k] * w;
            accR[j] += weights[2][k] * u + weights[3][k] * w;
        }
    }
    yL = sumOfLanes(accL);
    yR = sumOfLanes(accR);
}

// The weights move exactly as hv_moveToward moves them: the product and the
// sum rounded apart. GCC contracts a product into a multiply-add only when
// every use of the product is an addition; the NaN test of the step is a
// second use (and changes nothing: a NaN step makes a NaN weight, which
// differs from the old one anyway), so the resonators' arithmetic may still
// contract while the weights do not. A test holds the weights to the bit.
HV_SIMD_HOT
bool hv_bankStepMoving(float s, float d, const HV_BankRows& bank,
                       const float* __restrict uPrev, const float* __restrict uPrev2,
                       const float* __restrict wPrev, const float* __restrict wPrev2,
                       float* __restrict uNew, float* __restrict wNew, float coeff, float& yL, float& yR)
{
    const float* __restrict c0 = bank.c0;
    const float* __restrict c1 = bank.c1;
    const float* __restrict c2 = bank.c2;
    const float* __restrict c3 = bank.c3;
    const float* __restrict c4 = bank.c4;
    float(*__restrict weights)[kBankModes] = reinterpret_cast<float(*)[kBankModes]>(bank.weights);
    const float(*__restrict targets)[kBankModes] = reinterpret_cast<const float(*)[kBankModes]>(bank.targets);
    float accL[HV_SIMD_LANES] = {};
    float accR[HV_SIMD_LANES] = {};
    int changed = 0;
    for (int g = 0; g < kBankModes; g += HV_SIMD_LANES)
    {
        for (int j = 0; j < HV_SIMD_LANES; ++j)
        {
            const int k = g + j;
            float weight[4];
            for (int row = 0; row < 4; ++row)
            {
                const float was = weights[row][k];
                const float step = (targets[row][k] - was) * coeff;
                weight[row] = was + step;
                changed |= (weight[row] != was) | (step != step);
                weights[row][k] = weight[row];
            }
            const float u = c0[k] * uPrev[k] + c1[k] * uPrev2[k] + (c2[k] * s + c4[k] * d);
            const float w = c0[k] * wPrev[k] + c1[k] * wPrev2[k] - c3[k] * s;
            uNew[k] = u;
            wNew[k] = w;
            accL[j] += weight[0] * u + weight[1] * w;
            accR[j] += weight[2] * u + weight[3] * w;
        }
    }
    yL = sumOfLanes(accL);
    yR = sumOfLanes(accR);
    return changed != 0;
}

HV_SIMD_HOT HV_SIMD_EXACT
bool hv_moveToward(float* __restrict current, const float* __restrict target, int n, float coeff)
{
    int changed = 0;
    for (int i = 0; i < n; ++i)
    {
        const float was = current[i];
        const float next = was + (target[i] - was) * coeff;
        changed |= next != was;
        current[i] = next;
    }
    return changed != 0;
}

HV_SIMD_HOT
void hv_modalWeights(int n, int nMatrices, float g0, float g1, float g2,
                     const float* __restrict a0, const float* __restrict a1, const float* __restrict a2,
                     const float* __restrict b0, const float* __restrict b1, const float* __restrict b2,
                     HV_EarMatrixRows left, HV_EarMatrixRows right,
                     float* __restrict lu, float* __restrict lw, float* __restrict ru, float* __restrict rw)
{
    const float* __restrict l00 = left.m00;
    const float* __restrict l01 = left.m01;
    const float* __restrict l10 = left.m10;
    const float* __restrict l11 = left.m11;
    const float* __restrict r00 = right.m00;
    const float* __restrict r01 = right.m01;
    const float* __restrict r10 = right.m10;
    const float* __restrict r11 = right.m11;

    const int withMatrices = nMatrices < n ? nMatrices : n;
    int k = 0;
    for (; k < withMatrices; ++k)
    {
        const float a = g0 * a0[k] + g1 * a1[k] + g2 * a2[k];
        const float b = g0 * b0[k] + g1 * b1[k] + g2 * b2[k];
        lu[k] = l00[k] * a + l01[k] * b;
        lw[k] = l10[k] * a + l11[k] * b;
        ru[k] = r00[k] * a + r01[k] * b;
        rw[k] = r10[k] * a + r11[k] * b;
    }
    for (; k < n; ++k)
    {
        const float a = g0 * a0[k] + g1 * a1[k] + g2 * a2[k];
        const float b = g0 * b0[k] + g1 * b1[k] + g2 * b2[k];
        lu[k] = a;
        lw[k] = b;
        ru[k] = a;
        rw[k] = b;
    }
}

namespace
{
#if HV_SIMD_HAS_VECTOR_TYPES
#include "engine/HV_DampingDesignLanes.inc"
#endif

// The design of modes from..n-1, four at a time, then one at a time.
HV_SIMD_HOT HV_SIMD_EXACT
void designResonatorsFrom(int from, int n, const double* __restrict c, const double* __restrict diff, double T,
                          const HV_DampingDesign& out)
{
    int i = from;
#if HV_SIMD_HAS_VECTOR_TYPES
    for (; i + 4 <= n; i += 4)
        designLanes<hv_d4, hv_f4, hv_i4>(i, c, diff, T, out);
#endif
    for (; i < n; ++i)
    {
        const double wd = diff[i] > 0.0 ? std::sqrt(diff[i]) : 0.0;
        const double E = hv_exp(-c[i] * T);
        double S, C, k2, k3, k4, r0, r1;
        hv_sinCos(wd * T, S, C);
        hv_designResonator(c[i], wd, E, C, T, k2, k3, k4, r0, r1);
        out.c0[i] = static_cast<float>(r0);
        out.c1[i] = static_cast<float>(r1);
        out.c2[i] = static_cast<float>(k2);
        out.c3[i] = static_cast<float>(k3);
        out.c4[i] = static_cast<float>(k4);
        out.E[i] = E;
        out.S[i] = S;
        out.k2[i] = k2;
        out.k3[i] = k3;
        out.k4[i] = k4;
        const bool valid = wd * T > 1e-7 && k3 > 0.0 && k4 > 0.0 && S > 1e-9 && E > 0.0;
        out.cot[i] = S == 0.0 ? 0.0 : C / S;
        out.halfInvC4[i] = valid ? 0.5 / k4 : 0.0;
        out.halfInvC3C4[i] = valid ? 0.5 / (k3 * k4) : 0.0;
        out.valid[i] = valid;
    }
}
} // namespace

// The groups of eight in AVX-512 where the bank runs its AVX-512 kernel
// (the same choice, so ZM_SIMD_LEVEL caps both).
void hv_designResonators(int n, const double* c, const double* diff, double T, HV_DampingDesign out)
{
    int done = 0;
#if defined(HV_BANK_RUN_X86)
    if (hv_bankRunKernel() == hv_bankRunX86v4)
        done = hv_designResonatorsX86v4(n, c, diff, T, out);
#endif
    designResonatorsFrom(done, n, c, diff, T, out);
}

// Written with the compilers' vector type, one lane per output sample:
// from per-lane arrays GCC 12 vectorises across the taps instead and
// transposes the sums with permutes, several times slower.
#if HV_SIMD_HAS_VECTOR_TYPES
typedef float hv_runLanes __attribute__((vector_size(kBankMaxRun * sizeof(float))));

HV_SIMD_HOT HV_SIMD_EXACT
void hv_positionFilterRun(const float* __restrict taps, const float* __restrict historyL,
                          const float* __restrict historyR, float* __restrict accL, float* __restrict accR)
{
    hv_runLanes sumL = {};
    hv_runLanes sumR = {};
    for (int k = 0; k < 256; ++k)
    {
        hv_runLanes left, right;
        std::memcpy(&left, historyL + k, sizeof left);
        std::memcpy(&right, historyR + k, sizeof right);
        sumL += taps[k] * left;
        sumR += taps[k] * right;
    }
    std::memcpy(accL, &sumL, sizeof sumL);
    std::memcpy(accR, &sumR, sizeof sumR);
}
#else
HV_SIMD_HOT HV_SIMD_EXACT
void hv_positionFilterRun(const float* __restrict taps, const float* __restrict historyL,
                          const float* __restrict historyR, float* __restrict accL, float* __restrict accR)
{
    float sumL[kBankMaxRun] = {};
    float sumR[kBankMaxRun] = {};
    for (int k = 0; k < 256; ++k)
    {
        const float tap = taps[k];
        for (int t = 0; t < kBankMaxRun; ++t)
        {
            sumL[t] += tap * historyL[t + k];
            sumR[t] += tap * historyR[t + k];
        }
    }
    for (int t = 0; t < kBankMaxRun; ++t)
    {
        accL[t] = sumL[t];
        accR[t] = sumR[t];
    }
}
#endif
