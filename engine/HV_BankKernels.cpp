#include "engine/HV_BankKernels.h"

// Every loop here is written so that the vectoriser maps a group of
// HV_SIMD_LANES consecutive modes onto vector registers: fixed-width inner
// loops, non-aliasing pointers and per-lane accumulators (which fix the order
// of the float additions inside a lane, so no reassociation is needed).

HV_SIMD_HOT
void hv_bankStep(float s, float d, const float* __restrict coeffRows,
                 const float* __restrict uPrev, const float* __restrict uPrev2,
                 const float* __restrict wPrev, const float* __restrict wPrev2,
                 float* __restrict uNew, float* __restrict wNew,
                 const float* __restrict weightRows, float& yL, float& yR)
{
    constexpr int n = kBankModes;
    const float* __restrict c0 = coeffRows;
    const float* __restrict lu = weightRows;
    float accL[HV_SIMD_LANES] = {};
    float accR[HV_SIMD_LANES] = {};
    for (int g = 0; g < n; g += HV_SIMD_LANES)
    {
        for (int j = 0; j < HV_SIMD_LANES; ++j)
        {
            const int k = g + j;
            const float u = c0[k] * uPrev[k] + c0[k + n] * uPrev2[k] + (c0[k + 2 * n] * s + c0[k + 4 * n] * d);
            const float w = c0[k] * wPrev[k] + c0[k + n] * wPrev2[k] - c0[k + 3 * n] * s;
            uNew[k] = u;
            wNew[k] = w;
            accL[j] += lu[k] * u + lu[k + n] * w;
            accR[j] += lu[k + 2 * n] * u + lu[k + 3 * n] * w;
        }
    }
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (int j = 0; j < HV_SIMD_LANES; ++j)
    {
        sumL += accL[j];
        sumR += accR[j];
    }
    yL = sumL;
    yR = sumR;
}

HV_SIMD_HOT
void hv_moveToward(float* __restrict current, const float* __restrict target, int n, float coeff)
{
    for (int i = 0; i < n; ++i)
        current[i] += (target[i] - current[i]) * coeff;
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
