// hv_directDesignX86v4: one design of the direct filter pair for x86-64-v4
// (AVX-512); this file is compiled for that level, without contracted
// multiply-adds. The spectrum is filled eight groups side by side and the
// transform's stages run eight butterflies at a time, where the other
// versions take four: every bin and every butterfly goes through the same
// roundings in the same order, so the design equals theirs bit for bit.
// Everything but hv_directDesignX86v4 has internal linkage: the shared
// kernels (HV_Maths.h, HV_Fft.h, HV_DirectDesign.h) are instantiated here
// only for the lane type below, which is local to this file.

#include "engine/HV_DirectDesign.h"
#include "engine/HV_Fft.h"
#include "engine/HV_Maths.h"

#include <cstdint>
#include <cstring>

namespace
{
// L doubles side by side, with the arithmetic the kernels use.
template <int L>
struct Lanes
{
    typedef double Raw __attribute__((vector_size(L * sizeof(double))));
    typedef long long Bits __attribute__((vector_size(L * sizeof(long long))));
    Raw v;
};

#define HV_LANES_OPERATOR(op)                                                                                          \
    template <int L>                                                                                                   \
    inline Lanes<L> operator op(const Lanes<L>& a, const Lanes<L>& b)                                                  \
    {                                                                                                                  \
        return { a.v op b.v };                                                                                         \
    }                                                                                                                  \
    template <int L>                                                                                                   \
    inline Lanes<L> operator op(const Lanes<L>& a, double b)                                                           \
    {                                                                                                                  \
        return { a.v op b };                                                                                           \
    }                                                                                                                  \
    template <int L>                                                                                                   \
    inline Lanes<L> operator op(double a, const Lanes<L>& b)                                                           \
    {                                                                                                                  \
        return { a op b.v };                                                                                           \
    }
HV_LANES_OPERATOR(+)
HV_LANES_OPERATOR(-)
HV_LANES_OPERATOR(*)
#undef HV_LANES_OPERATOR

typedef Lanes<8> D8;

template <int L>
inline void load(const double* p, Lanes<L>& x)
{
    std::memcpy(&x.v, p, sizeof x.v);
}

template <int L>
inline void store(double* p, const Lanes<L>& x)
{
    std::memcpy(p, &x.v, sizeof x.v);
}

// Eight bins of one ear from k on, blended and turned into complex values:
// hv_sinCos lane by lane, the quadrant taken from the low bits of the
// shifted argument.
inline void earBins8(const HV_DesignEarBins& e, int k, double wLo, double wHi, D8& re, D8& im)
{
    D8 magLo, magHi, phaseLo, step;
    load(e.magLo + k, magLo);
    load(e.magHi + k, magHi);
    load(e.phaseLo + k, phaseLo);
    load(e.step + k, step);
    const D8 mag = magLo * wLo + magHi * wHi;
    const D8 x = phaseLo + wHi * step;
    const D8 shifted = x * HV_SinCosKernel::kTwoOverPi + HV_SinCosKernel::kShift;
    D8 r, sr, cr;
    HV_SinCosKernel::remainder(x, shifted, r);
    HV_SinCosKernel::sine(r, sr);
    HV_SinCosKernel::cosine(r, cr);
    typedef D8::Bits Bits;
    const Bits n = (Bits)shifted.v;
    const Bits zero = {};
    const Bits sign = zero | INT64_MIN;
    const Bits odd = (n & 1) != 0;
    const Bits sinBits = (Bits)(odd ? cr.v : sr.v) ^ (((n & 2) != 0) & sign);
    const Bits cosBits = (Bits)(odd ? sr.v : cr.v) ^ ((((n + 1) & 2) != 0) & sign);
    re = mag * D8 { (D8::Raw)cosBits };
    im = mag * D8 { (D8::Raw)sinBits };
}

// earBins8 for the eight bins from k down.
inline void earBins8Down(const HV_DesignEarBins& e, int k, double wLo, double wHi, D8& re, D8& im)
{
    D8 upRe, upIm;
    earBins8(e, k - 7, wLo, wHi, upRe, upIm);
    const D8::Bits down = { 7, 6, 5, 4, 3, 2, 1, 0 };
    re.v = __builtin_shuffle(upRe.v, down);
    im.v = __builtin_shuffle(upIm.v, down);
}

// The fill's vectors for hv_designSpectrumSideBySide: eight doubles.
struct DesignLanes8
{
    typedef D8 V;
    static constexpr int width = 8;
    static double get(const D8& x, int l) { return x.v[l]; }
    static void set(D8& x, int l, double value) { x.v[l] = value; }
    static void earBins(const HV_DesignEarBins& e, int k, double wLo, double wHi, D8& re, D8& im)
    {
        earBins8(e, k, wLo, wHi, re, im);
    }
    static void earBinsDown(const HV_DesignEarBins& e, int k, double wLo, double wHi, D8& re, D8& im)
    {
        earBins8Down(e, k, wLo, wHi, re, im);
    }
};

// The design's spectrum as hv_designSpectrumFrom fills it, eight
// neighbouring groups at a time; the groups left over go to
// hv_designSpectrumFrom.
void fillSpectrum(const HV_DesignJob& job)
{
    const int g = hv_designSpectrumSideBySide<DesignLanes8>(job.left, job.right, job.wLo, job.wHi, job.n, job.slot,
                                                            job.re, job.im, 0);
    hv_designSpectrumFrom(job, g);
}

// The transform's vectors for hv_fftInverseTwoStages and
// hv_fftInverseLastStage: L doubles.
template <int L>
struct FftLanes
{
    typedef Lanes<L> V;
    static constexpr int width = L;
    static void load(const double* p, V& x) { ::load(p, x); }
    static void store(double* p, const V& x) { ::store(p, x); }
};

// hv_fftInverseSplitFromLength8 for n >= 64: the same passes (two stages
// at a time from length 8 on, a single last stage where one is left over).
void inverseFromLength8(double* re, double* im, int n, const double* wr, const double* wi)
{
    int len = 8;
    for (; 2 * len <= n; len *= 4)
    {
        if (len / 2 >= 8)
            hv_fftInverseTwoStages<FftLanes<8>>(re, im, n, len, wr, wi);
        else
            hv_fftInverseTwoStages<FftLanes<4>>(re, im, n, len, wr, wi);
        if (2 * len == n)
            return;
    }
    hv_fftInverseLastStage<FftLanes<8>>(re, im, n, wr, wi);
}
} // namespace

void hv_directDesignX86v4(const HV_DesignJob& job)
{
    fillSpectrum(job);
    inverseFromLength8(job.re, job.im, job.n, job.twiddleRe, job.twiddleIm);
}
