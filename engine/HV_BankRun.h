#pragma once

// The versions of hv_bankRun (HV_BankKernels.h) for each instruction set,
// each in its own source file compiled for its level, and the choice among
// them at run time. The baseline version is plain vector code whose
// products and sums are rounded apart, as the baseline hv_bankStep's are;
// the x86-64-v3 (AVX2+FMA) and x86-64-v4 (AVX-512) versions fuse exactly the
// multiply-adds that the compiler fuses in hv_bankStep's AVX2 clone, so each
// matches the per-sample kernel that the same CPU runs.

#include "engine/HV_BankKernels.h"

using HV_BankRunKernel = bool (*)(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s,
                                  const float* d, int length, float coeff, bool moveWeights,
                                  const HV_WeightTargets* retarget, float* yL, float* yR);

bool hv_bankRunBaseline(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d,
                        int length, float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL,
                        float* yR);

#if defined(HV_BANK_RUN_X86)
bool hv_bankRunX86v3(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d,
                     int length, float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL, float* yR);
bool hv_bankRunX86v4(const HV_BankRows& bank, const HV_BankRunStates& states, const float* s, const float* d,
                     int length, float coeff, bool moveWeights, const HV_WeightTargets* retarget, float* yL, float* yR);
#endif

// The instruction-set versions the environment variable ZM_SIMD_LEVEL
// ("baseline" or "x86-64-v3"), read at load time, leaves to the run-time
// dispatchers (the bank's run kernel, the direct filter's design), so that
// benchmarks can compare the levels on one machine. The per-sample clones
// follow the CPU alone: under "baseline" on an AVX2 machine the block call's
// bank no longer rounds as processSample's does, so the two roads agree bit
// for bit only without the variable or with "x86-64-v3".
struct HV_SimdLevelCap
{
    bool x86v3 = true; // AVX2+FMA
    bool x86v4 = true; // AVX-512
};
HV_SimdLevelCap hv_simdLevelCap();

// The version hv_bankRun uses on this CPU, and its name.
HV_BankRunKernel hv_bankRunKernel();
const char* hv_bankRunLevel();
