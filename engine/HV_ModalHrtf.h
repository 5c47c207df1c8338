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
#include <memory>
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
    // bakeStep for an engine that is idle: a bake starts for any change of
    // the angle, however small (and for new records), so that the matrices
    // end baked for exactly the angle they follow.
    bool followStep(float angle);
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

    // Fills diffuseGain from each mode's diffuse-field power: the power of
    // its transfer values averaged over the circle and both ears.
    void computeDiffuseField(const std::vector<double>& power);
    void bakeRange(int from, int to);

    int nModes = 0;
    bool prepared = false;
    std::vector<double> freq;
    std::vector<float> modeAzimuth;
    std::vector<float> diffuseGain;
    // Transfer value of one mode at one measured azimuth, for both ears, in
    // the polar form the bake interpolates.
    struct AzimuthPolar
    {
        float magnitudeL, phaseL, magnitudeR, phaseR;
    };

    // The transfer values of one set of mode frequencies. They depend on
    // nothing else, so every engine of the process prepared for the same
    // modes shares one table (read-only once built).
    struct TransferTable
    {
        std::vector<double> freq;
        // Mode-major: the 128 measured azimuths of mode m from index m * 128
        // on, so the two azimuths that a bake blends lie side by side.
        std::vector<AzimuthPolar> polar;
        // Each mode's diffuse-field power (see computeDiffuseField).
        std::vector<double> power;
    };
    std::shared_ptr<const TransferTable> transfer;
    std::vector<ModeK> modeK;
    std::vector<ModeK> pendingModeK;
    std::atomic<bool> pendingReady { false };
    EarMatrices activeBank[2]; // [0] left ear, [1] right ear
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

    int lowerAzimuthOf(float relativeAngle) const;
    Bracket bracketOf(int mode) const;
    void prefetchModes(int from, int to) const;
    void buildModeData(const double* freqs, int n);
    static std::shared_ptr<const TransferTable> sharedTransferTable(const double* freqs, int n);
    static std::shared_ptr<const TransferTable> computeTransferTable(const double* freqs, int n);
    void resetBanksAndRecords();
    void startBake();
    void finishBake();
};
