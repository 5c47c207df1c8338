#pragma once

// One design of the direct filter pair, as its instruction-set versions
// share it: the blended two-ear spectrum filled in the inverse transform's
// bit-reversed order (the transform's first two stages done as it is
// filled), then the rest of the inverse transform. Every version rounds each
// product and sum on its own, in the same order for every bin, so the
// designed filters are the same bit for bit on every CPU.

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
