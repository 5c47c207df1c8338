// hv_bankRun for x86-64-v3 (AVX2+FMA); this file is compiled for that level.
#include "engine/HV_BankRun.h"

#define HV_BANK_RUN_NAME hv_bankRunX86v3
#include "engine/HV_BankRunFma.inc"
