#pragma once

// The spatial reverb engine: a mono input rendered, sample by sample, as the
// two ears of a listener in the hall. Plain C++: no framework include, no
// allocation after prepare().
//
// Listener positions are in the frame of the "xpos"/"ypos" parameters
// (metres); the source stands at hv_hall::kSource. The object is about
// 450 KB and 32-byte aligned: allocate an owner with that alignment (C++17
// aligned new does).
//
// Use: prepare() for the rate (allocates; the head-related tables), then
// startAt() for where the listener starts. On the audio thread: the setters
// as the controls change, processBlock() for each host block (or
// processSample() per sample, the reference it matches bit for bit), and
// reset() with clearDistanceDelays() when the host stops. Nothing after
// prepare() allocates, locks or calls the system.

#include "engine/HV_BankKernels.h"
#include "engine/HV_HallGeometry.h"
#include "engine/HV_Hrtf.h"
#include "engine/HV_PositionMesh.h"

class alignas(32) HV_ZMreverb
{
public:
    static constexpr int kModes = 5000;
    static constexpr int kTaps = 256;
    static constexpr int kBassModes = 32;

    // Ring of 2938 positions with Catmull-Rom reads; write before read.
    struct DelayLine
    {
        static constexpr int kRing = 2938;

        float buffer[2940] = {};
        int writeIndex = 1;

        // Stores v, then returns the line's output readDelay samples back
        // (0 returns v itself).
        float step(float v, float readDelay);
    };

    HV_ZMreverb();
    // The state pointers point into the object itself.
    HV_ZMreverb(const HV_ZMreverb&) = delete;
    HV_ZMreverb& operator=(const HV_ZMreverb&) = delete;

    // Builds the engine for the rate with the listener at (5.0, 11.0).
    void prepare(double sampleRate);
    // Clears the signal state (resonators, histories), not the distance
    // delay lines: the idle gate calls it once the sound has died away inside
    // them. The engine stays idle until the next sound, which it renders for
    // the listener's position and direction at that moment.
    void reset();
    // Silences the four distance delay lines as well, for a host that stops
    // or relocates and expects none of the past to play on.
    void clearDistanceDelays();
    // Puts the listener at (x, y) facing headAngle at once, with no glide:
    // the reverberant field's matrices, the weights, the direct filters and
    // the distance delay are those of a listener who has been standing there
    // all along. For a start (after preparation), while the engine is idle.
    void startAt(float x, float y, float headAngle, bool pointToSource);
    // Scales every mode's decay rate by damping (1 is the hall as measured,
    // more dies away sooner): the bank's coefficients change at once, the
    // ear matrices with the next bake, which the new resonator records start.
    void setDamping(float damping);
    // Gain of the kBassModes lowest modes (1 as measured): their target
    // weights change at the next sample, the weights in use follow through
    // the crossfade.
    void setBass(float bass);
    // Where the listener walks to: the position glides toward it at a fixed
    // speed, and the weights crossfade toward those of the glided position.
    // Every call re-arms the crossfade, even to the same target.
    void setPosition(float x, float y);
    // One sample: x feeds the reverberant field, in0 and in1 the direct
    // path; the head angle in degrees, the direct level (dry) 0 to 1. The
    // reference for processBlock.
    void processSample(float x, float in0, float in1, float headAngle, bool pointToSource, float dryLevel, float& outL,
                       float& outR);

    // A block of samples, each as processSample renders it (bit for bit):
    // the per-sample inputs of processSample as arrays of numSamples values.
    // The bank advances up to 8 samples per pass over the modes.
    struct BlockInput
    {
        const float* x;
        const float* in0;
        const float* in1;
        const float* headAngle;
        const float* dryLevel;
        bool pointToSource;
    };
    void processBlock(const BlockInput& in, float* outL, float* outR, int numSamples);

    // Where (x, y) lies among the reference positions (hv_meshWeights):
    // the mesh triangle i0, i1, i2 (numbered from 1) and the barycentric
    // weights w0..w2 there.
    void getPositionCoeffs(float x, float y, float& w0, float& w1, float& w2, int& i0, int& i1, int& i2) const;

    // Geometry of the hall floor, shared by the weights and the direct
    // level (the distance is hv_hall::distanceToSource).
    static bool isInsideCoveredArea(float x, float y);
    static void clampToCoveredArea(float& x, float& y);
    static float directLevel(float dist, float dryLevel);

    // How long the engine goes on sounding after its input stops, in
    // seconds, at a damping above 0: the slowest mode's fall from full scale
    // to the idle floor, where the engine falls silent, plus the longest
    // delay the distance lines hold.
    static double tailSeconds(float damping);

    // Whether the engine is sounding: woken by an input at or above the
    // silence threshold and not yet fallen idle. While it is not, it renders
    // exact zeros and only the glide and the weight step run.
    bool isActive() const { return active; }

private:
    friend struct HV_EngineTestAccess;

    // Pieces of the per-sample road.
    static constexpr int kMaxRun = 8;
    struct SampleFrame
    {
        float dist;
        float angle;
        bool moveWithBank;
        // The targets are due and left to this sample's bank pass.
        bool retargetWithBank;
    };
    bool beginSample(float x, float headAngle, bool pointToSource, SampleFrame& frame, bool bankMayRetarget = false);
    // The direct path's inputs of a run and its outputs filtered ahead.
    struct DirectRun
    {
        int length;
        int next;
        bool ahead;
        float input[kMaxRun];
        float left[kMaxRun];
        float right[kMaxRun];
    };
    void finishSample(float x, float in0, float in1, float fL, float fR, float dryLevel, const SampleFrame& frame,
                      float& outL, float& outR, DirectRun* directRun = nullptr);
    float directInput(float in0, float in1) const;
    void directRunSample(DirectRun& run, float& dL, float& dR);
    void bankRun(const float* x, int length, bool moveWeights, bool retarget, float* fL, float* fR);
    void positionFilterRun(const float* yL, const float* yR, int length, float* fL, float* fR);
    float renderAngle(float headAngle, bool pointToSource) const;
    void settle(float renderAngle);
    // Nothing is computed while the direction's inputs stay as they were
    // and the matrices are baked for it (an idle sample's cost).
    void followDirection(float headAngle, bool pointToSource)
    {
        if (!directionFollowed || headAngle != followedHeadAngle || pointToSource != followedPointToSource)
            followChangedDirection(headAngle, pointToSource);
    }
    void followChangedDirection(float headAngle, bool pointToSource);
    void placeDistanceDelay();
    void glide();
    void weightStep();
    bool crossfadeStep(bool bankFollows);
    void recomputeTargets();
    void bankStep(float x, float& yL, float& yR);
    void bankStepMovingWeights(float x, float& yL, float& yR);
    void rotateStates();
    // The engine's rows as the bank kernels take them.
    HV_BankRows bankRows();
    void computeVectors(float w0, float w1, float w2, int i0, int i1, int i2, float* lu, float* lw, float* ru,
                        float* rw, float* taps) const;
    void positionFilter(float yL, float yR, float& fL, float& fR);

    alignas(32) float c0[kModes];
    alignas(32) float c1[kModes];
    alignas(32) float c2[kModes];
    alignas(32) float c3[kModes];
    alignas(32) float c4[kModes];
    float* uNew;
    float* uPrev;
    float* uPrev2;
    alignas(32) float uBuf[3][kModes];
    float* wNew;
    float* wPrev;
    float* wPrev2;
    alignas(32) float wBuf[3][kModes];
    alignas(32) float weightsCurrent[4][kModes];
    alignas(32) float weightsTarget[4][kModes];
    alignas(32) float sumHistory[2][kTaps];
    alignas(32) float tapsTarget[kTaps];
    alignas(32) float tapsCurrent[kTaps];
    DelayLine delayModalL;
    DelayLine delayModalR;
    DelayLine delayDirectL;
    DelayLine delayDirectR;
    HV_ModalHrtf modalHrtf;
    HV_DirectHrtf directHrtf;
    double samplePeriod;
    double pi;
    float targetX, targetY;
    float currentX, currentY;
    float directGain;
    float smoothedDelay;
    bool delayPrimed;
    float weightCoeff;
    float weightCoeff8;
    float prevInput;
    float samplesPerMetre;
    float idleEnvelope;
    float bassGain;
    int subBlockCounter;
    int crossfadeLeft;
    int crossfadeLength;
    bool vectorsDirty;
    bool active;
    bool crossfadeActive;
    bool newBake;
    // The last crossfade pass left weightsCurrent unchanged, so passes toward
    // the same weightsTarget are skipped (cleared whenever the targets are
    // recomputed and by setPosition and prepare).
    bool weightsSettled;
    // The same for the taps.
    bool tapsSettled;
    // While idle: the ear matrices are baked for the direction of these
    // inputs at the glided position (cleared when the position moves, new
    // resonator records wait, and when the engine falls idle).
    bool directionFollowed;
    float followedHeadAngle;
    bool followedPointToSource;
    // The distance lines hold nothing audible: cleared, or what they hold
    // fell below the idle floor before the engine went idle (a preparation
    // that interrupts a sound leaves it in them).
    bool linesSilent;
    // reset() dropped a pending recomputation of the targets (vectorsDirty).
    bool targetsBehind;

    // The listener's position as the targets see it: barycentric weights
    // and reference positions of the glided position clamped into the
    // covered area.
    using TargetPosition = HV_MeshWeights;
    TargetPosition targetPosition() const;
    HV_WeightTargets weightInputs(const TargetPosition& p) const;
    void finishVectors(const TargetPosition& p, float* lu, float* lw, float* ru, float* rw, float* taps) const;
    void targetsRecomputed();
};
