#pragma once

// One design of the direct filter pair, as its instruction-set versions
// share it: the blended two-ear spectrum filled in the inverse transform's
// bit-reversed order (the transform's first two stages done as it is
// filled), then the rest of the inverse transform. Every version rounds each
// product and sum on its own, in the same order for every bin, so the
// designed filters are the same bit for bit on every CPU.

#include "engine/HV_Fft.h"

// One ear's blended polar spectrum, read from the tables prepared for the
// lower of the two measured azimuths (and the magnitudes of the upper one).
struct HV_DesignEarBins
{
    const double* magLo;
    const double* magHi;
    const double* phaseLo;
    const double* step;
};

// Everything one design reads and writes: the ears' tables, the weights of
// the lower and upper azimuth, the transform length n, slot[k] (bin k
// bit-reversed), the split work buffers re and im (the left ear's response
// comes out in re, the right ear's in im) and the transform's twiddle tables.
struct HV_DesignJob
{
    HV_DesignEarBins left;
    HV_DesignEarBins right;
    double wLo;
    double wHi;
    int n;
    const int* slot;
    double* re;
    double* im;
    const double* twiddleRe;
    const double* twiddleIm;
};

// A design by the loops compiled for the baseline and x86-64-v3.
void hv_directDesignDefault(const HV_DesignJob& job);

// The groups g = from .. n/8 of the spectrum (every fourth entry of the
// bit-reversed order; from a multiple of 4), as hv_directDesignDefault fills
// them: for a version that fills the groups below from itself.
void hv_designSpectrumFrom(const HV_DesignJob& job, int from);

#if defined(HV_BANK_RUN_X86)
// A design for x86-64-v4 (AVX-512), in an object compiled for that level:
// call it only where the CPU runs it. Needs n >= 64.
void hv_directDesignX86v4(const HV_DesignJob& job);
#endif

// A bin of the design's spectrum for one inverse transform of both ears:
// both ears' responses are real, so the left ear's spectrum goes in as the
// real signal's and the right ear's times i. Each ear's spectrum is
// conjugate-symmetric about n/2, so bin k (0 < k < n/2) of the transform
// takes the ears' bin k and bin n - k their conjugates. Bins 0 and n/2 have
// no mirror: an imaginary part there (a phase blended between 0 and pi)
// adds only to the imaginary part of the ear's own response, which is not
// used, so it is left out rather than let into the other ear.
template <typename T>
inline void hv_packedBin(const T& lRe, const T& lIm, const T& rRe, const T& rIm, T& re, T& im)
{
    re = lRe - rIm;
    im = lIm + rRe;
}

template <typename T>
inline void hv_packedMirror(const T& lRe, const T& lIm, const T& rRe, const T& rIm, T& re, T& im)
{
    re = lRe + rIm;
    im = rRe - lIm;
}

#if defined(__GNUC__) || defined(__clang__)
// The vector part of the spectrum's fill, shared by the design's
// instruction-set versions (HV_DirectHrtf.cpp, HV_DirectDesignX86v4.cpp).
// Lanes describes that version's vectors of doubles: a type V with + and -,
// the number of lanes `width`, get(v, l) and set(v, l, x) for one lane, and
// earBins(e, k, wLo, wHi, re, im) and earBinsDown(...) for one ear's width
// bins from k up and from k down, blended and turned into complex values
// exactly as the scalar fill does. Each version passes a Lanes type of its
// own source file, so every instantiation stays inside the object compiled
// for its instruction set, and always_inline puts the code into the caller's
// (clone's) instruction set.

// width groups side by side through the transform's first two stages and
// into the spectrum, lane l to the group whose first entry is slot[l]; the
// first skipFirst lanes are left out.
// (The values come in by reference: a vector passed by value would depend on
// the caller's instruction set.)
template <typename Lanes>
__attribute__((always_inline)) inline void hv_designStoreGroups(double* re, double* im, const int* slot, int skipFirst,
                                                                typename Lanes::V& r0, typename Lanes::V& i0,
                                                                typename Lanes::V& r1, typename Lanes::V& i1,
                                                                typename Lanes::V& r2, typename Lanes::V& i2,
                                                                typename Lanes::V& r3, typename Lanes::V& i3)
{
    hv_fftInverseRadix4(r0, i0, r1, i1, r2, i2, r3, i3);
    for (int l = skipFirst; l < Lanes::width; ++l)
    {
        const int s = slot[l];
        re[s] = Lanes::get(r0, l), re[s + 1] = Lanes::get(r1, l);
        re[s + 2] = Lanes::get(r2, l), re[s + 3] = Lanes::get(r3, l);
        im[s] = Lanes::get(i0, l), im[s + 1] = Lanes::get(i1, l);
        im[s + 2] = Lanes::get(i2, l), im[s + 3] = Lanes::get(i3, l);
    }
}

// The groups g and n/4 - g of the spectrum for width neighbouring g at a
// time, from `from` (a multiple of width) while all width fit below n/8;
// returns the first group left to the scalar fill. The ears' bins g,
// n/4 - g, n/4 + g and n/2 - g fill both groups, so every bin is blended and
// turned into a complex value once.
template <typename Lanes>
__attribute__((always_inline)) inline int hv_designSpectrumSideBySide(const HV_DesignEarBins& left,
                                                                      const HV_DesignEarBins& right, double wLo,
                                                                      double wHi, int n, const int* __restrict slot,
                                                                      double* __restrict re, double* __restrict im,
                                                                      int from)
{
    typedef typename Lanes::V V;
    const int quarter = n / 4;
    const int half = n / 2;
    int g = from;
    for (; g + Lanes::width <= n / 8; g += Lanes::width)
    {
        // a: bins g up, b: quarter - g down, c: quarter + g up, d: half - g down.
        V laRe, laIm, raRe, raIm, lbRe, lbIm, rbRe, rbIm, lcRe, lcIm, rcRe, rcIm, ldRe, ldIm, rdRe, rdIm;
        Lanes::earBins(left, g, wLo, wHi, laRe, laIm);
        Lanes::earBins(right, g, wLo, wHi, raRe, raIm);
        Lanes::earBinsDown(left, quarter - g, wLo, wHi, lbRe, lbIm);
        Lanes::earBinsDown(right, quarter - g, wLo, wHi, rbRe, rbIm);
        Lanes::earBins(left, quarter + g, wLo, wHi, lcRe, lcIm);
        Lanes::earBins(right, quarter + g, wLo, wHi, rcRe, rcIm);
        Lanes::earBinsDown(left, half - g, wLo, wHi, ldRe, ldIm);
        Lanes::earBinsDown(right, half - g, wLo, wHi, rdRe, rdIm);

        // Groups g: bins g, n - (half - g), quarter + g, n - (quarter - g).
        V r0, i0, r1, i1, r2, i2, r3, i3;
        hv_packedBin(laRe, laIm, raRe, raIm, r0, i0);
        hv_packedMirror(ldRe, ldIm, rdRe, rdIm, r1, i1);
        hv_packedBin(lcRe, lcIm, rcRe, rcIm, r2, i2);
        hv_packedMirror(lbRe, lbIm, rbRe, rbIm, r3, i3);
        if (g == 0)
        {
            // Bins 0 and n/2 without mirrors.
            Lanes::set(r0, 0, Lanes::get(laRe, 0)), Lanes::set(i0, 0, Lanes::get(raRe, 0));
            Lanes::set(r1, 0, Lanes::get(ldRe, 0)), Lanes::set(i1, 0, Lanes::get(rdRe, 0));
        }
        hv_designStoreGroups<Lanes>(re, im, slot + g, 0, r0, i0, r1, i1, r2, i2, r3, i3);

        // Groups quarter - g: bins quarter - g, n - (quarter + g), half - g,
        // n - g; group quarter (for g = 0) does not exist.
        int down[Lanes::width];
        for (int l = 0; l < Lanes::width; ++l)
            down[l] = slot[quarter - g - l];
        hv_packedBin(lbRe, lbIm, rbRe, rbIm, r0, i0);
        hv_packedMirror(lcRe, lcIm, rcRe, rcIm, r1, i1);
        hv_packedBin(ldRe, ldIm, rdRe, rdIm, r2, i2);
        hv_packedMirror(laRe, laIm, raRe, raIm, r3, i3);
        hv_designStoreGroups<Lanes>(re, im, down, g == 0 ? 1 : 0, r0, i0, r1, i1, r2, i2, r3, i3);
    }
    return g;
}
#endif
