#pragma once

// The designed filter pair of the direct sound: interpolated between the
// measured azimuths in magnitude and phase, placed with a fractional delay,
// crossfaded in when the direction changes. Prepared from the measured
// responses in the hv_hrtf tables; allocates only in prepare().

#include "engine/HV_DirectDesign.h"

#include <complex>
#include <vector>

// The design version the direct filter uses on this CPU, for benchmarks and logs.
const char* hv_directDesignLevel();

class HV_DirectHrtf
{
public:
    static constexpr int kTaps = 336;
    // Where the measured time-zero reference lands in a designed filter,
    // before the ear's own delay; the direct delay lines subtract it again.
    static constexpr int kReferenceTap = 112;
    static constexpr int kFracTaps = 12;
    static constexpr int kFracPhases = 512;
    // Samples gathered per design: the filter plus the fractional-delay span.
    static constexpr int kGather = kTaps + kFracTaps - 1;

    HV_DirectHrtf();

    // Resamples the measured responses to the rate and prepares their
    // spectra and the design tables. The next setDirection() or pointAt()
    // designs the first pair.
    void prepare(double sampleRate);
    // The source's direction relative to the head (degrees). A new pair is
    // designed at most at every fourth call, and only once the angle is a
    // degree or more from the last design's; it is crossfaded in over about
    // 4 ms. The first design after prepare() is used at once.
    void setDirection(float angle);
    // One input sample through the pair in use, one crossfade step included.
    void processSample(float x, float& left, float& right);
    // Empties the input history; the filters stay as they are.
    void clearHistory();
    // Ends a crossfade at once: the newest design is the pair in use.
    void snapToDesign();
    // Designs the filter pair for the angle now and uses it at once, with
    // no crossfade from the filter in use.
    void pointAt(float angle);

    // Filtering ahead, for a caller that knows its next inputs: while the
    // filter in use holds (no crossfade runs; once there is a filter, a new
    // design always starts one, and only pointAt takes it away),
    // convolveAhead gives the outputs of the next n inputs (n up to
    // kMaxAhead) bit for bit as processSample would, changing nothing, and
    // pushInput then takes each input in without filtering it.
    static constexpr int kMaxAhead = 8;
    bool filterHolds() const { return hasFilter && crossfadeLeft == 0; }
    void convolveAhead(const float* x, int n, float* left, float* right) const;
    void pushInput(float x);

private:
    friend struct HV_EngineTestAccess;

    int irLength = 0;
    int rowLength = 0;
    float bulkDelay = 0.0f;
    bool prepared = false;
    std::vector<float> hrirL;
    std::vector<float> hrirR;
    std::vector<float> delayL;
    std::vector<float> delayR;
    int fftSize = 0;
    float fracDelayTable[513][12] = {};
    alignas(32) float newFilter[2][kTaps] = {};
    alignas(32) float filterInUse[2][kTaps] = {};
    alignas(32) float history[2 * kTaps] = {};
    int historyPos = 0;
    float lastAngle = 0.0f;
    bool hasFilter = false;
    int crossfadeLeft = 0;
    int crossfadeLength = 1;
    float crossfadeCoeff = 0.0f;
    int callsSinceDesign = 0;

    // Design work prepared once, so that a design (up to one every fourth
    // sample while the head turns) does no transcendental work but one sine
    // and cosine per bin. The measured spectra in polar form, per ear at
    // a * designBins + k for bins k = 0 .. fftSize / 2: magnitude (hypot),
    // phase (atan2) and the phase step to the next measured azimuth along
    // the shorter arc, each computed exactly as a design would compute it.
    int designBins = 0;
    std::vector<double> polarMagL, polarMagR;
    std::vector<double> polarPhaseL, polarPhaseR;
    std::vector<double> polarStepL, polarStepR;
    // Twiddle factors of the fftSize-point inverse transform (real and
    // imaginary parts) and its split work buffers: a design's combined
    // two-ear spectrum in (in bit-reversed order), the left ear's response
    // (real parts) and the right ear's (imaginary parts) out.
    std::vector<double> inverseTwiddleRe, inverseTwiddleIm;
    std::vector<double> designRe, designIm;
    // Where bin k of a design's spectrum goes in the transform's input (k
    // bit-reversed); for k below fftSize/4 also the first of the four
    // neighbouring entries that a design fills together.
    std::vector<int> binSlot;
    // One measured row's spectrum while the polar tables are prepared.
    std::vector<std::complex<double>> rowSpectrum;

    void buildRows(double rateRatio);
    void buildFracDelayTable();
    // The spectrum (fftSize bins) of one ear's (0 left, 1 right) measured
    // response at azimuth a: the source of the design tables.
    void measuredSpectrum(int ear, int a, std::complex<double>* bins) const;
    void buildDesignTables();
    void placeEar(int ear, float t, int lo, int hi, float* filter);
    // The design of the pair between azimuths lo and hi at fraction t.
    HV_DesignJob designJob(int lo, int hi, float t);
};
