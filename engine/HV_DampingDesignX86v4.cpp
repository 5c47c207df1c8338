// The damping design's groups of eight modes for x86-64-v4 (AVX-512); this
// file is compiled for that level, without contracted multiply-adds, so its
// results are those of every other version bit for bit. Everything but
// hv_designResonatorsX86v4 has internal linkage.

#include "engine/HV_BankKernels.h"
#include "engine/HV_Maths.h"
#include "engine/HV_ResonatorDesign.h"

#include <cmath>
#include <cstring>

namespace
{
typedef double hv_d8 __attribute__((vector_size(8 * sizeof(double))));
typedef float hv_f8 __attribute__((vector_size(8 * sizeof(float))));
typedef long long hv_i8 __attribute__((vector_size(8 * sizeof(long long))));

#include "engine/HV_DampingDesignLanes.inc"
} // namespace

int hv_designResonatorsX86v4(int n, const double* c, const double* diff, double T, const HV_DampingDesign& out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        designLanes<hv_d8, hv_f8, hv_i8>(i, c, diff, T, out);
    return i;
}
