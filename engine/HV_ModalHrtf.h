#pragma once

// The per-mode ear matrices of the reverberant field: each mode's ringing is
// given the measured head-related transfer value of its direction relative
// to the head, baked a few modes per sample when the head turns. Prepared
// from the measured responses in the hv_hrtf tables; allocates only in
// prepare().
//
// A bake computes every mode's matrices into a staging bank, kModesPerStep
// modes per bakeStep(), and swaps it in whole when the last mode is done, so
// the matrices in use always belong to one angle and one set of resonator
// records.

#include <atomic>
#include <cstddef>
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

    // Prepares n modes at the frequencies (Hz): their directions around the
    // head, the measured transfer values at each and the diffuse-field
    // equalisation. The matrices start as identities and no resonator
    // records are set. Preparing again for the same frequencies keeps that
    // work and resets the matrices and records only.
    void prepare(const double* freqs, int n);

    // One step toward the head-relative angle (degrees): bakes the next
    // kModesPerStep modes. A bake starts when none runs and the angle is a
    // degree or more from the last bake's (or none has finished since
    // prepare()), or new resonator records wait; a running bake finishes
    // for the angle it started with. Returns true at the step that finishes
    // a bake and puts its matrices in use.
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

    bool isPrepared() const { return prepared; }
    // The modes prepared (0 before prepare()).
    int modeCount() const { return nModes; }
    // The matrices in use (0 left ear, 1 right ear), one entry per mode.
    const EarMatrices& earMatrices(int ear) const { return activeBank[ear]; }

    // Resonator records for the bakes to come: set one per mode (below
    // modeCount()), then publish them; the next bake to start takes them all
    // at once and never mixes them with the records before.
    void setPendingRecord(int mode, const ModeK& record) { pendingModeK[static_cast<std::size_t>(mode)] = record; }
    void publishPendingRecords() { pendingReady.exchange(true); }

private:
    friend struct HV_EngineTestAccess;

    void computeDiffuseField();
    void bakeRange(int from, int to);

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
