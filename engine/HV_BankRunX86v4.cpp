// hv_bankRun for x86-64-v4 (AVX-512); this file is compiled for that level.
// The arithmetic is that of the AVX2 version lane for lane (eight-lane sums
// in the same order); the level adds 16 more vector registers, so a run's
// accumulators stay in registers.
#include "engine/HV_BankRun.h"

#define HV_BANK_RUN_NAME hv_bankRunX86v4
#include "engine/HV_BankRunFma.inc"
