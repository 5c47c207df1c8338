/*
 * Kernels for a bank of kBankModes modal resonators. Each sample step runs two second-order
 * recurrences per mode, u and w, and sums them with four weight rows into a left and a right
 * output. A variant first moves the weights toward targets. hv_modalWeights builds those weights
 * from three gains and per-ear matrices. hv_designResonators derives the double and float
 * coefficients from decay and frequency terms, and hv_positionFilterRun applies a 256-tap filter
 * to a run of kBankMaxRun output samples.
 */
#include "engine/HV_BankKernels.h"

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
// Adds the lanes in order from 0 up, so the total does not depend on how the vectoriser arranges
// them.
inline float sumOfLanes(const float* acc)
{
    float sum = 0.0f;
    for (int j = 0; j < HV_SIMD_LANES; ++j)
        sum += acc[j];
    return sum;
}
} // namespace

// u and w each depend on their two previous values through c0 and c1. u is driven by s through c2
// and d through c4; w is driven by −s through c3. Left sums weight rows 0 and 1 against u and w;
// right sums rows 2 and 3.
HV_SIMD_HOT
void hv_bankStep(float s, float d, const HV_BankRows& bank, const float* __restrict uPrev,
                 const float* __restrict uPrev2, const float* __restrict wPrev, const float* __restrict wPrev2,
                 float* __restrict uNew, float* __restrict wNew, float& yL, float& yR)
{
    const float* __restrict c0 = bank.c0;
    const float* __restrict c1 = bank.c1;
    const float* __restrict c2 = bank.c2;
    const float* __restrict c3 = bank.c3;
    const float* __restrict c4 = bank.c4;
    // bank.weights is read as four consecutive rows of kBankModes floats.
    const float(*__restrict weights)[kBankModes] = reinterpret_cast<const float(*)[kBankModes]>(bank.weights);
    float accL[HV_SIMD_LANES] = {};
    float accR[HV_SIMD_LANES] = {};
    // Every group runs all HV_SIMD_LANES lanes, so kBankModes is taken as a multiple of
    // HV_SIMD_LANES.
    for (int g = 0; g < kBankModes; g += HV_SIMD_LANES)
    {
        for (int j = 0; j < HV_SIMD_LANES; ++j)
        {
            const int k = g + j;
            const float u = c0[k] * uPrev[k] + c1[k] * uPrev2[k] + (c2[k] * s + c4[k] * d);
            const float w = c0[k] * wPrev[k] + c1[k] * wPrev2[k] - c3[k] * s;
            uNew[k] = u;
            wNew[k] = w;
            // Mode k always adds into lane k mod HV_SIMD_LANES: with 4 lanes, modes 0, 4, 8 and so
            // on share accL[0].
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
bool hv_bankStepMoving(float s, float d, const HV_BankRows& bank, const float* __restrict uPrev,
                       const float* __restrict uPrev2, const float* __restrict wPrev, const float* __restrict wPrev2,
                       float* __restrict uNew, float* __restrict wNew, float coeff, float& yL, float& yR)
{
    const float* __restrict c0 = bank.c0;
    const float* __restrict c1 = bank.c1;
    const float* __restrict c2 = bank.c2;
    const float* __restrict c3 = bank.c3;
    const float* __restrict c4 = bank.c4;
    // The recurrence is as in hv_bankStep, but each mode's four weights first move by coeff toward
    // their targets, and the moved weights serve this same sample.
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
                // With was 0.5, target 1.0 and coeff 0.01, the step is 0.005 and the weight
                // becomes 0.505; at the target the step is 0.
                const float step = (targets[row][k] - was) * coeff;
                weight[row] = was + step;
                // A step too small to change the float counts as no change, so false can come back
                // before the weights reach their targets.
                changed |= (weight[row] != was) | (step != step);
                // Written back in place, so the next call continues from the moved weights.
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

// Same move over n values, reporting whether any changed; an n of 0 or less changes nothing and
// returns false.
HV_SIMD_HOT HV_SIMD_EXACT bool hv_moveToward(float* __restrict current, const float* __restrict target, int n,
                                             float coeff)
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

// Per mode, a and b mix three coefficient sets by the gains g0 to g2. For modes with a matrix,
// each ear's 2×2 matrix turns (a, b) into its u and w weights; later modes give (a, b) to both
// ears unchanged.
HV_SIMD_HOT
void hv_modalWeights(int n, int nMatrices, float g0, float g1, float g2, const float* __restrict a0,
                     const float* __restrict a1, const float* __restrict a2, const float* __restrict b0,
                     const float* __restrict b1, const float* __restrict b2, HV_EarMatrixRows left,
                     HV_EarMatrixRows right, float* __restrict lu, float* __restrict lw, float* __restrict ru,
                     float* __restrict rw)
{
    const float* __restrict l00 = left.m00;
    const float* __restrict l01 = left.m01;
    const float* __restrict l10 = left.m10;
    const float* __restrict l11 = left.m11;
    const float* __restrict r00 = right.m00;
    const float* __restrict r01 = right.m01;
    const float* __restrict r10 = right.m10;
    const float* __restrict r11 = right.m11;

    // With n = 10 and nMatrices = 6, modes 0 to 5 use the matrices and 6 to 9 copy; a negative
    // nMatrices makes every mode copy.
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
// exp(-c T), cos(wd T) and sin(wd T) of four modes.
#if HV_SIMD_HAS_VECTOR_TYPES

inline void decayAndPhase4(const hv_d4& x, const hv_d4& a, hv_d4& e, hv_d4& c, hv_d4& s)
{
    // The integer difference between the bit patterns of shiftedE and kShift, plus 1023 and
    // shifted up 52 bits into a double's exponent field, builds 2 to that power; e is y times it.
    const hv_d4 shiftedE = x * HV_ExpKernel::kInvLn2 + HV_ExpKernel::kShift;
    const hv_d4 k = shiftedE - HV_ExpKernel::kShift;
    hv_d4 y;
    HV_ExpKernel::reduced(x, k, y);
    hv_i4 kBits, shiftBits;
    std::memcpy(&kBits, &shiftedE, sizeof kBits);
    const hv_d4 shift = { HV_ExpKernel::kShift, HV_ExpKernel::kShift, HV_ExpKernel::kShift, HV_ExpKernel::kShift };
    std::memcpy(&shiftBits, &shift, sizeof shiftBits);
    const hv_i4 scaleBits = ((kBits - shiftBits) + 1023) << 52;
    hv_d4 scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    e = y * scale;

    // The sine of the phase a goes to s and the cosine to c.
    hv_sinCosT(a, s, c);
}
#endif
} // namespace

// wd is sqrt(diff), or 0 when diff ≤ 0 (diff 4 gives 2, diff −3 gives 0). E = exp(−c T), and C and
// S are the cosine and sine of wd T. hv_designResonator then gives k2 to k4, r0 and r1, and the
// floats c0 to c4 that the bank steps read are r0, r1, k2, k3 and k4 rounded.
HV_SIMD_HOT HV_SIMD_EXACT void hv_designResonators(int n, const double* __restrict c, const double* __restrict diff,
                                                   double T, HV_DampingDesign out)
{
    int i = 0;
#if HV_SIMD_HAS_VECTOR_TYPES
    // With n = 10, this loop runs i = 0 and 4 and the scalar loop takes 8 and 9; without vector
    // types the scalar loop takes all.
    for (; i + 4 <= n; i += 4)
    {
        hv_d4 ci, di, root, e, cosine, sine;
        // memcpy moves whole vectors without any alignment demand on c, diff or out.
        std::memcpy(&ci, c + i, sizeof ci);
        std::memcpy(&di, diff + i, sizeof di);
        // The root is taken in every lane, and the select keeps it only where diff > 0.
        hv_sqrtLanes(di, root);
        const hv_d4 zero = {};
        const hv_d4 wdi = di > 0.0 ? root : zero;
        std::memcpy(out.wd + i, &wdi, sizeof wdi);
        decayAndPhase4(-ci * T, wdi * T, e, cosine, sine);
        std::memcpy(out.E + i, &e, sizeof e);
        std::memcpy(out.C + i, &cosine, sizeof cosine);
        std::memcpy(out.S + i, &sine, sizeof sine);

        hv_d4 k2, k3, k4, r0, r1;
        hv_designResonator(ci, wdi, e, cosine, T, k2, k3, k4, r0, r1);
        std::memcpy(out.k2 + i, &k2, sizeof k2);
        std::memcpy(out.k3 + i, &k3, sizeof k3);
        std::memcpy(out.k4 + i, &k4, sizeof k4);
        const hv_f4 f0 = __builtin_convertvector(r0, hv_f4);
        const hv_f4 f1 = __builtin_convertvector(r1, hv_f4);
        const hv_f4 f2 = __builtin_convertvector(k2, hv_f4);
        const hv_f4 f3 = __builtin_convertvector(k3, hv_f4);
        const hv_f4 f4 = __builtin_convertvector(k4, hv_f4);
        std::memcpy(out.c0 + i, &f0, sizeof f0);
        std::memcpy(out.c1 + i, &f1, sizeof f1);
        std::memcpy(out.c2 + i, &f2, sizeof f2);
        std::memcpy(out.c3 + i, &f3, sizeof f3);
        std::memcpy(out.c4 + i, &f4, sizeof f4);

        const hv_d4 cot = cosine / sine;
        const hv_d4 h = 0.5 / k4;
        const hv_d4 hh = 0.5 / (k3 * k4);
        std::memcpy(out.cot + i, &cot, sizeof cot);
        std::memcpy(out.halfInvC4 + i, &h, sizeof h);
        std::memcpy(out.halfInvC3C4 + i, &hh, sizeof hh);
    }
#endif
    for (; i < n; ++i)
    {
        const double wd = diff[i] > 0.0 ? std::sqrt(diff[i]) : 0.0;
        out.wd[i] = wd;
        out.E[i] = hv_exp(-c[i] * T);
        hv_sinCos(wd * T, out.S[i], out.C[i]);
        double r0, r1;
        hv_designResonator(c[i], wd, out.E[i], out.C[i], T, out.k2[i], out.k3[i], out.k4[i], r0, r1);
        out.c0[i] = static_cast<float>(r0);
        out.c1[i] = static_cast<float>(r1);
        out.c2[i] = static_cast<float>(out.k2[i]);
        out.c3[i] = static_cast<float>(out.k3[i]);
        out.c4[i] = static_cast<float>(out.k4[i]);
        out.cot[i] = out.C[i] / out.S[i];
        out.halfInvC4[i] = 0.5 / out.k4[i];
        out.halfInvC3C4[i] = 0.5 / (out.k3[i] * out.k4[i]);
    }
}

// Written with the compilers' vector type, one lane per output sample:
// from per-lane arrays GCC 12 vectorises across the taps instead and
// transposes the sums with permutes, several times slower.
#if HV_SIMD_HAS_VECTOR_TYPES
typedef float hv_runLanes __attribute__((vector_size(kBankMaxRun * sizeof(float))));

// Output t is the sum over k = 0 to 255 of taps[k] × history[t + k], per channel, for t below
// kBankMaxRun. Each history therefore needs 255 + kBankMaxRun samples from its pointer.
HV_SIMD_HOT HV_SIMD_EXACT void hv_positionFilterRun(const float* __restrict taps, const float* __restrict historyL,
                                                    const float* __restrict historyR, float* __restrict accL,
                                                    float* __restrict accR)
{
    hv_runLanes sumL = {};
    hv_runLanes sumR = {};
    for (int k = 0; k < 256; ++k)
    {
        hv_runLanes left, right;
        // Each tap reads kBankMaxRun consecutive samples starting at k, one per output lane.
        std::memcpy(&left, historyL + k, sizeof left);
        std::memcpy(&right, historyR + k, sizeof right);
        sumL += taps[k] * left;
        sumR += taps[k] * right;
    }
    std::memcpy(accL, &sumL, sizeof sumL);
    std::memcpy(accR, &sumR, sizeof sumR);
}
#else
// Same sums with plain arrays; each output adds its taps in the same order, k = 0 to 255.
HV_SIMD_HOT HV_SIMD_EXACT void hv_positionFilterRun(const float* __restrict taps, const float* __restrict historyL,
                                                    const float* __restrict historyR, float* __restrict accL,
                                                    float* __restrict accR)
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
