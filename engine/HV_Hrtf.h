#pragma once

// Head-related treatment of the engine: the per-mode ear matrices of the
// reverberant field (HV_ModalHrtf) and the designed filter pair of the direct
// sound (HV_DirectHrtf). Both are prepared from the measured responses in the
// hv_hrtf tables and allocate only in prepare().

#include <atomic>
#include <complex>
#include <vector>

class HV_ModalHrtf
{
public:
    // Resonator record of one mode, derived from its damping coefficients.
    struct ModeK
    {
        double decay = 0.0;
        double sinWdT = 0.0;
        double cotWdT = 0.0;
        double c2 = 0.0;
        double c3 = 0.0;
        double c4 = 0.0;
        double halfInvC4 = 0.0;
        double halfInvC3C4 = 0.0;
        bool valid = false;
    };

    // One ear's 2x2 matrices, one entry per mode.
    struct EarMatrices
    {
        std::vector<float> m00, m01, m10, m11;
    };

    HV_ModalHrtf();

    void prepare(const double* freqs, int n);
    void computeDiffuseField();

    void bakeRange(int from, int to);
    bool bakeStep(float angle);
    // Bakes every mode for the head-relative angle at once (a bake in
    // progress is abandoned); takes pending resonator records.
    void bakeAll(float angle = 0.0f);
    // Whether the active matrices are those of a finished bake for exactly
    // this angle, with no bake running and no resonator records waiting.
    bool isBakedFor(float angle) const;

    // Size of the transforms of the measured responses: fine enough that the
    // linear blend between two bins is close to the true transfer value.
    static constexpr int kFftSize = 4096;
    // Modes baked per bakeStep call, so a sample never carries a whole bake.
    static constexpr int kModesPerStep = 10;

    int nModes = 0;
    bool prepared = false;
    std::vector<double> freq;
    std::vector<float> modeAzimuth;
    std::vector<float> diffuseGain;
    std::vector<float> hrtfReL;
    std::vector<float> hrtfReR;
    std::vector<float> hrtfImL;
    std::vector<float> hrtfImR;
    std::vector<ModeK> modeK;
    std::vector<ModeK> pendingModeK;
    std::atomic<bool> pendingReady { false };
    EarMatrices activeBank[2];  // [0] left ear, [1] right ear
    EarMatrices stagingBank[2];
    std::vector<int> azLookup;
    float targetAngle = 0.0f;
    float bakingAngle = 0.0f;
    float bakedAngle = 0.0f;
    bool baking = false;
    bool hasBaked = false;
    int bakeProgress = 0;

private:
    // Measured azimuths around a mode's head-relative angle.
    struct Bracket
    {
        int lo;
        int hi;
        double t;
    };

    Bracket bracketOf(int mode) const;
    void buildModeData(const double* freqs, int n);
    void fillTransferValues();
    void resetBanksAndRecords();
    void startBake();
    void finishBake();
};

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

    void prepare(double sampleRate);
    void setDirection(float angle);
    void processSample(float x, float& left, float& right);
    void clearHistory();
    void snapToDesign();
    // Designs the filter pair for the angle now and uses it at once, with
    // no crossfade from the filter in use.
    void pointAt(float angle);

    int irLength = 0;
    int rowLength = 0;
    float bulkDelay = 0.0f;
    bool prepared = false;
    std::vector<float> hrirL;
    std::vector<float> hrirR;
    std::vector<float> delayL;
    std::vector<float> delayR;
    int fftSize = 0;
    std::vector<std::complex<double>> spectrumL;
    std::vector<std::complex<double>> spectrumR;
    std::vector<std::complex<double>> fftWork;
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
    // Where bin k of a design's spectrum goes in the transform's input.
    std::vector<int> binSlot;
    // Per-bin scratch of a design, both ears (left at 0, right at designBins).
    std::vector<double> binMag, binPhase, binSin, binCos;

private:
    void buildRows(double rateRatio);
    void buildFracDelayTable();
    void buildSpectra();
    void buildDesignTables();
    void interpolateSpectrum(int lo, float t, int ear);
    void placeEar(int ear, float t, int lo, int hi, float* filter);
};
