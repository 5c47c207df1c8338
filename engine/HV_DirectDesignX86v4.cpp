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

// One butterfly of the inverse, L at a time: b times the twiddle w, then
// a + that and a - that.
template <int L>
inline void butterfly(Lanes<L>& aRe, Lanes<L>& aIm, Lanes<L>& bRe, Lanes<L>& bIm, const Lanes<L>& wRe,
                      const Lanes<L>& wIm)
{
    const Lanes<L> tr = bRe * wRe - bIm * wIm;
    const Lanes<L> ti = bRe * wIm + bIm * wRe;
    bRe = aRe - tr;
    bIm = aIm - ti;
    aRe = aRe + tr;
    aIm = aIm + ti;
}

// The stages of lengths len and 2 len in one pass, as
// hv_fftInverseSplitFromLength8 takes them, L butterfly pairs at a time
// (L at most len / 2); the last stage of the transform applies the 1/n
// scale as it stores.
template <int L>
void twoStages(double* re, double* im, int n, int len, const double* wr, const double* wi)
{
    const int h = len / 2;
    const double* c1r = wr + h - 1;
    const double* c1i = wi + h - 1;
    const double* c2r = wr + len - 1;
    const double* c2i = wi + len - 1;
    const bool last = 2 * len == n;
    const double scale = 1.0 / n;
    for (int start = 0; start < n; start += 2 * len)
        for (int k = 0; k < h; k += L)
        {
            double* r0 = re + start + k;
            double* i0 = im + start + k;
            Lanes<L> x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, w1r, w1i, w2r, w2i, w3r, w3i;
            load(r0, x0r), load(i0, x0i);
            load(r0 + h, x1r), load(i0 + h, x1i);
            load(r0 + len, x2r), load(i0 + len, x2i);
            load(r0 + len + h, x3r), load(i0 + len + h, x3i);
            load(c1r + k, w1r), load(c1i + k, w1i);
            load(c2r + k, w2r), load(c2i + k, w2i);
            load(c2r + k + h, w3r), load(c2i + k + h, w3i);
            butterfly(x0r, x0i, x1r, x1i, w1r, w1i);
            butterfly(x2r, x2i, x3r, x3i, w1r, w1i);
            butterfly(x0r, x0i, x2r, x2i, w2r, w2i);
            butterfly(x1r, x1i, x3r, x3i, w3r, w3i);
            if (last)
            {
                x0r = x0r * scale, x0i = x0i * scale, x1r = x1r * scale, x1i = x1i * scale;
                x2r = x2r * scale, x2i = x2i * scale, x3r = x3r * scale, x3i = x3i * scale;
            }
            store(r0, x0r), store(i0, x0i);
            store(r0 + h, x1r), store(i0 + h, x1i);
            store(r0 + len, x2r), store(i0 + len, x2i);
            store(r0 + len + h, x3r), store(i0 + len + h, x3i);
        }
}

// A last single stage of length n (n/2 a multiple of 8), scaled by 1/n.
void lastStage(double* re, double* im, int n, const double* wr, const double* wi)
{
    const int h = n / 2;
    const double* cr = wr + h - 1;
    const double* ci = wi + h - 1;
    const double scale = 1.0 / n;
    for (int k = 0; k < h; k += 8)
    {
        D8 aRe, aIm, bRe, bIm, wRe, wIm;
        load(re + k, aRe), load(im + k, aIm);
        load(re + k + h, bRe), load(im + k + h, bIm);
        load(cr + k, wRe), load(ci + k, wIm);
        butterfly(aRe, aIm, bRe, bIm, wRe, wIm);
        store(re + k, aRe * scale), store(im + k, aIm * scale);
        store(re + k + h, bRe * scale), store(im + k + h, bIm * scale);
    }
}

// hv_fftInverseSplitFromLength8 for n >= 64: the same passes (two stages
// at a time from length 8 on, a single last stage where one is left over).
void inverseFromLength8(double* re, double* im, int n, const double* wr, const double* wi)
{
    int len = 8;
    for (; 2 * len <= n; len *= 4)
    {
        if (len / 2 >= 8)
            twoStages<8>(re, im, n, len, wr, wi);
        else
            twoStages<4>(re, im, n, len, wr, wi);
        if (2 * len == n)
            return;
    }
    lastStage(re, im, n, wr, wi);
}
} // namespace

void hv_directDesignX86v4(const HV_DesignJob& job)
{
    fillSpectrum(job);
    inverseFromLength8(job.re, job.im, job.n, job.twiddleRe, job.twiddleIm);
}
