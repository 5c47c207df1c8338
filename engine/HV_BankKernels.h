#pragma once

// The engine's hot loops over the 5000 modes, compiled for the baseline and
// for AVX2/FMA and chosen at run time (see HV_Simd.h). Counts of modes must
// be whole groups of HV_SIMD_LANES; arrays must not overlap.

#include "engine/HV_Simd.h"

constexpr int kBankModes = 5000;

// The rows a bank pass reads, each kBankModes floats: the five recursion
// coefficients of every mode, the output weights in use (four rows one after
// the other: left ear on the u state, left on w, right on u, right on w) and
// the weights they move toward during a crossfade (the same layout).
struct HV_BankRows
{
    const float* c0;
    const float* c1;
    const float* c2;
    const float* c3;
    const float* c4;
    float* weights;
    const float* targets;
};

// Advances kBankModes two-state resonators by one sample and returns the two
// ears' weighted sums. s and d are the sum and the difference of this and
// the previous input sample. Each ear is accumulated lane by lane over
// groups of HV_SIMD_LANES modes and the lanes are added at the end.
void hv_bankStep(float s, float d, const HV_BankRows& bank, const float* uPrev, const float* uPrev2, const float* wPrev,
                 const float* wPrev2, float* uNew, float* wNew, float& yL, float& yR);

// hv_bankStep with a crossfade step of the weights folded in: each weight
// first moves toward its target exactly as hv_moveToward moves it, and the
// moved weight is stored and used for this sample's sums. Saves a separate
// pass over the weights in a sample that runs both. Returns whether any
// weight changed.
bool hv_bankStepMoving(float s, float d, const HV_BankRows& bank, const float* uPrev, const float* uPrev2,
                       const float* wPrev, const float* wPrev2, float* uNew, float* wNew, float coeff, float& yL,
                       float& yR);

// current[i] += (target[i] - current[i]) * coeff for i below n (any n), the
// product and the sum each rounded to float on their own in every version,
// so a crossfade follows the same values on every CPU. Returns whether any
// entry changed.
bool hv_moveToward(float* current, const float* target, int n, float coeff);

// Per-mode output weights of both ears: the position components a and b are
// blended from three reference rows with the gains g0..g2 and mapped through
// each ear's 2x2 matrix (u-weight = m00 a + m01 b, w-weight = m10 a + m11 b).
// Modes from nMatrices to n have no matrix yet and pass a and b unchanged.
struct HV_EarMatrixRows
{
    const float* m00;
    const float* m01;
    const float* m10;
    const float* m11;
};

void hv_modalWeights(int n, int nMatrices, float g0, float g1, float g2, const float* a0, const float* a1,
                     const float* a2, const float* b0, const float* b1, const float* b2, HV_EarMatrixRows left,
                     HV_EarMatrixRows right, float* lu, float* lw, float* ru, float* rw);

// The damping design of n modes (decay rates c, and diff = w^2 - c^2 of the
// undamped angular frequencies w, sample period T): the damped angular
// frequency wd = sqrt(diff) (0 unless diff > 0, so also for a NaN), the five
// float recursion coefficients c0..c4 of each mode and the double
// quantities its resonator record takes, E = exp(-c T),
// C = cos(wd T), S = sin(wd T), k2..k4 (the coefficients c2..c4 before
// rounding) and the quotients C / S, 0.5 / k4 and 0.5 / (k3 k4) (whether
// the record may use them is the caller's test). exp, cos and sin are accurate to about one unit in the last
// place of a double (hv_exp, hv_sinCos); the rest is the plain double
// arithmetic, without contracted multiply-adds in any version, so every
// instruction set gives the same coefficients.
struct HV_DampingDesign
{
    double* wd;
    float* c0;
    float* c1;
    float* c2;
    float* c3;
    float* c4;
    double* E;
    double* C;
    double* S;
    double* k2;
    double* k3;
    double* k4;
    double* cot;
    double* halfInvC4;
    double* halfInvC3C4;
};

void hv_designResonators(int n, const double* c, const double* diff, double T, HV_DampingDesign out);

// The bank over a run of up to 8 samples in one pass over the modes: for
// each group of modes the coefficients, weights and states stay in
// registers while the run's samples advance. Every sample's states and sums
// are bit for bit those of hv_bankStep on the same CPU (with hv_bankStepMoving
// for the run's first sample when moveWeights is set: the weights move by
// coeff first and keep their moved values through the run). The states of
// the two samples before the run are read from u1/u2 (w1/w2); those of its
// last two samples are written to uLast/uBeforeLast (wLast/wBeforeLast),
// which may be the rows read. With retarget set, the same pass replaces the
// weights' targets (after the move has read them) with the values
// hv_modalWeights gives for every mode from retarget's inputs on the same
// CPU, so a recompute of the targets costs no pass of its own. Returns
// whether a weight moved.
constexpr int kBankMaxRun = 8;

// The inputs of hv_modalWeights for a bank whose modes all have their ear
// matrices, and the four rows of targets to write (the bank's targets).
struct HV_WeightTargets
{
    float g0, g1, g2;
    const float* a0;
    const float* a1;
    const float* a2;
    const float* b0;
    const float* b1;
    const float* b2;
    HV_EarMatrixRows left;
    HV_EarMatrixRows right;
    float* targets;
};

struct HV_BankRunStates
{
    const float* u1;
    const float* u2;
    const float* w1;
    const float* w2;
    float* uLast;
    float* uBeforeLast;
    float* wLast;
    float* wBeforeLast;
};

bool hv_bankRun(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d, int length,
                float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL, float* yR);

// The position filter of a run, for both ears: acc[t] = sum over k of
// taps[k] * history[t + k] for t = 0 .. kBankMaxRun - 1 and k = 0 .. 255,
// each sum from k = 0 up with every product and sum rounded on its own, as
// the filter of one sample sums it. history holds kBankMaxRun + 255 values.
void hv_positionFilterRun(const float* taps, const float* historyL, const float* historyR, float* accL, float* accR);
