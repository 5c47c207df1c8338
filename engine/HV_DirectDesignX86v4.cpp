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

#define HV_LANES_OPERATOR(op)                                                                                       \
    template <int L>                                                                                                \
    inline Lanes<L> operator op(const Lanes<L>& a, const Lanes<L>& b)                                               \
    {                                                                                                               \
        return { a.v op b.v };                                                                                      \
    }                                                                                                               \
    template <int L>                                                                                                \
    inline Lanes<L> operator op(const Lanes<L>& a, double b)                                                        \
    {                                                                                                               \
        return { a.v op b };                                                                                        \
    }                                                                                                               \
    template <int L>                                                                                                \
    inline Lanes<L> operator op(double a, const Lanes<L>& b)                                                        \
    {                                                                                                               \
        return { a op b.v };                                                                                        \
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
    re = mag * D8{ (D8::Raw)cosBits };
    im = mag * D8{ (D8::Raw)sinBits };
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

// Eight groups side by side through the first two stages and into the
// spectrum, lane l to the group whose first entry is slot[l]; the first
// skipFirst lanes are left out.
inline void storeGroups8(double* re, double* im, const int* slot, int skipFirst, D8& r0, D8& i0, D8& r1, D8& i1,
                         D8& r2, D8& i2, D8& r3, D8& i3)
{
    hv_fftInverseRadix4(r0, i0, r1, i1, r2, i2, r3, i3);
    for (int l = skipFirst; l < 8; ++l)
    {
        const int s = slot[l];
        re[s] = r0.v[l], re[s + 1] = r1.v[l], re[s + 2] = r2.v[l], re[s + 3] = r3.v[l];
        im[s] = i0.v[l], im[s + 1] = i1.v[l], im[s + 2] = i2.v[l], im[s + 3] = i3.v[l];
    }
}

// The design's spectrum as hv_designSpectrumFrom fills it, groups g and
// n/4 - g for eight neighbouring g at a time; the groups left over go to
// hv_designSpectrumFrom.
void fillSpectrum(const HV_DesignJob& job)
{
    const HV_DesignEarBins& left = job.left;
    const HV_DesignEarBins& right = job.right;
    const double wLo = job.wLo;
    const double wHi = job.wHi;
    const int n = job.n;
    const int* slot = job.slot;
    const int quarter = n / 4;
    const int half = n / 2;
    int g = 0;
    for (; g + 8 <= n / 8; g += 8)
    {
        // a: bins g up, b: quarter - g down, c: quarter + g up, d: half - g down.
        D8 laRe, laIm, raRe, raIm, lbRe, lbIm, rbRe, rbIm, lcRe, lcIm, rcRe, rcIm, ldRe, ldIm, rdRe, rdIm;
        earBins8(left, g, wLo, wHi, laRe, laIm);
        earBins8(right, g, wLo, wHi, raRe, raIm);
        earBins8Down(left, quarter - g, wLo, wHi, lbRe, lbIm);
        earBins8Down(right, quarter - g, wLo, wHi, rbRe, rbIm);
        earBins8(left, quarter + g, wLo, wHi, lcRe, lcIm);
        earBins8(right, quarter + g, wLo, wHi, rcRe, rcIm);
        earBins8Down(left, half - g, wLo, wHi, ldRe, ldIm);
        earBins8Down(right, half - g, wLo, wHi, rdRe, rdIm);

        // Groups g: bins g, n - (half - g), quarter + g, n - (quarter - g).
        D8 r0, i0, r1, i1, r2, i2, r3, i3;
        hv_packedBin(laRe, laIm, raRe, raIm, r0, i0);
        hv_packedMirror(ldRe, ldIm, rdRe, rdIm, r1, i1);
        hv_packedBin(lcRe, lcIm, rcRe, rcIm, r2, i2);
        hv_packedMirror(lbRe, lbIm, rbRe, rbIm, r3, i3);
        if (g == 0)
        {
            // Bins 0 and n/2 without mirrors.
            r0.v[0] = laRe.v[0], i0.v[0] = raRe.v[0];
            r1.v[0] = ldRe.v[0], i1.v[0] = rdRe.v[0];
        }
        storeGroups8(job.re, job.im, slot + g, 0, r0, i0, r1, i1, r2, i2, r3, i3);

        // Groups quarter - g: bins quarter - g, n - (quarter + g), half - g,
        // n - g; group quarter (for g = 0) does not exist.
        int down[8];
        for (int l = 0; l < 8; ++l)
            down[l] = slot[quarter - g - l];
        hv_packedBin(lbRe, lbIm, rbRe, rbIm, r0, i0);
        hv_packedMirror(lcRe, lcIm, rcRe, rcIm, r1, i1);
        hv_packedBin(ldRe, ldIm, rdRe, rdIm, r2, i2);
        hv_packedMirror(laRe, laIm, raRe, raIm, r3, i3);
        storeGroups8(job.re, job.im, down, g == 0 ? 1 : 0, r0, i0, r1, i1, r2, i2, r3, i3);
    }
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
