#include "engine/HV_ZMreverb.h"

#include "engine/HV_BankKernels.h"
#include "engine/HV_HallGeometry.h"
#include "engine/HV_Maths.h"
#include "engine/HV_ModalTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

using namespace hv_modalTables;

static_assert(HV_ZMreverb::kModes % HV_SIMD_LANES == 0, "the bank runs in whole groups of modes");
static_assert(HV_ZMreverb::kModes == kBankModes, "the bank kernel walks the engine's rows");
static_assert(HV_ZMreverb::kModes == kTableModes && HV_ZMreverb::kTaps == kFilterTaps,
              "the engine runs every mode and tap of the tables");

namespace
{
constexpr float kGlideStep = 0.00012f; // metres per sample and axis
constexpr float kSilence = 0.0001f;    // input magnitude that wakes the engine
constexpr float kWakeEnvelope = 0.1f;
constexpr float kIdleFloor = 0.00001f;
constexpr float kFilterScale = 200000.0f; // level of the position-filtered field
constexpr float kDirectLead = 112.0f;     // time zero of the direct filters, in samples
constexpr float kTwoPi12Hz = 75.398224f;  // 2 pi 12: delay smoothing
constexpr float kRadToDeg = 57.29578f;

float refX(int position) { return hv_hall::reference(position).x; }
float refY(int position) { return hv_hall::reference(position).y; }

// How many samples the sound takes per metre of its travel.
float samplesPerMetreAt(float sampleRate) { return sampleRate / hv_hall::kSpeedOfSound; }
} // namespace

HV_ZMreverb::HV_ZMreverb()
{
    std::memset(c0, 0, sizeof(c0));
    std::memset(c1, 0, sizeof(c1));
    std::memset(c2, 0, sizeof(c2));
    std::memset(c3, 0, sizeof(c3));
    std::memset(c4, 0, sizeof(c4));
    std::memset(uBuf, 0, sizeof(uBuf));
    std::memset(wBuf, 0, sizeof(wBuf));
    std::memset(weightsCurrent, 0, sizeof(weightsCurrent));
    std::memset(weightsTarget, 0, sizeof(weightsTarget));
    std::memset(sumHistory, 0, sizeof(sumHistory));
    std::memset(tapsTarget, 0, sizeof(tapsTarget));
    std::memset(tapsCurrent, 0, sizeof(tapsCurrent));

    uNew = uBuf[0];
    uPrev = uBuf[1];
    uPrev2 = uBuf[2];
    wNew = wBuf[0];
    wPrev = wBuf[1];
    wPrev2 = wBuf[2];

    samplePeriod = 1.0 / 44100.0;
    pi = 3.141592653589793;
    targetX = currentX = 5.0f;
    targetY = currentY = 11.0f;
    directGain = 2.62273f;
    smoothedDelay = 0.0f;
    delayPrimed = false;
    weightCoeff = 0.00099683378f;
    weightCoeff8 = 0.0079469029f;
    prevInput = 0.0f;
    samplesPerMetre = samplesPerMetreAt(44100.0f);
    idleEnvelope = 0.0f;
    bassGain = 1.0f;
    subBlockCounter = 0;
    crossfadeLeft = 0;
    crossfadeLength = 20064;
    vectorsDirty = false;
    active = false;
    crossfadeActive = false;
    newBake = false;
    weightsSettled = false;
    tapsSettled = false;
    directionFollowed = false;
    followedHeadAngle = 0.0f;
    followedPointToSource = false;
    linesSilent = true;
    targetsBehind = false;
}

void HV_ZMreverb::prepare(double sampleRate)
{
    const bool rate44 = static_cast<int>(sampleRate) == 44100;
    samplePeriod = rate44 ? 1.0 / 44100.0 : 1.0 / 48000.0;
    samplesPerMetre = samplesPerMetreAt(rate44 ? 44100.0f : 48000.0f);

    // 7 Hz one-pole smoothing of the weights, per sample and per 8 samples;
    // a crossfade lasts about 20 of its time constants.
    weightCoeff = static_cast<float>(1.0 - std::exp(-2.0 * pi * 7.0 * samplePeriod));
    weightCoeff8 = static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(weightCoeff), 8.0));
    crossfadeLength = static_cast<int>(20.0f / weightCoeff) + 1;

    reset();
    modalHrtf.prepare(hv_fCommon, kModes);
    directHrtf.prepare(sampleRate);
    setDamping(1.0f);
    if (modalHrtf.isPrepared())
        modalHrtf.bakeAll();

    float w0, w1, w2;
    int i0, i1, i2;
    getPositionCoeffs(5.0f, 11.0f, w0, w1, w2, i0, i1, i2);
    computeVectors(w0, w1, w2, i0, i1, i2, weightsCurrent[0], weightsCurrent[1], weightsCurrent[2], weightsCurrent[3],
                   tapsCurrent);
    computeVectors(w0, w1, w2, i0, i1, i2, weightsTarget[0], weightsTarget[1], weightsTarget[2], weightsTarget[3],
                   tapsTarget);
    targetX = currentX = 5.0f;
    targetY = currentY = 11.0f;
    weightsSettled = false;
    tapsSettled = false;

    // The source as heard from (5.0, 11.0) with the head straight ahead.
    directHrtf.setDirection(std::asin(-0.07653627f) * kRadToDeg);
    directHrtf.snapToDesign();
    subBlockCounter = 0;
}

void HV_ZMreverb::reset()
{
    std::memset(uBuf, 0, sizeof(uBuf));
    std::memset(wBuf, 0, sizeof(wBuf));
    std::memset(sumHistory, 0, sizeof(sumHistory));
    directHrtf.clearHistory();
    prevInput = 0.0f;
    idleEnvelope = 0.0f;
    targetsBehind = targetsBehind || vectorsDirty;
    vectorsDirty = false;
    active = false;
    subBlockCounter = 0;
    crossfadeLeft = 0;
    crossfadeActive = false;
    // The bakes of the sound before may have left the matrices anywhere.
    directionFollowed = false;
}

void HV_ZMreverb::clearDistanceDelays()
{
    for (DelayLine* line : { &delayModalL, &delayModalR, &delayDirectL, &delayDirectR })
        std::memset(line->buffer, 0, sizeof(line->buffer));
    linesSilent = true;
}

// The resonator of each mode is the bilinear-transform discretisation of a
// damped oscillator (decay rate c, damped frequency wd); c0 and c1 are its
// two-pole recursion, c2..c4 the gains of the input sum and difference into
// its two states. The same quantities in double go to the ear-matrix bake.
void HV_ZMreverb::setDamping(float damping)
{
    const double T = samplePeriod;
    const int records = modalHrtf.modeCount();
    // In chunks, so that the design runs several modes at a time.
    constexpr int kChunk = 40;
    static_assert(kModes % kChunk == 0, "whole chunks of modes");
    for (int first = 0; first < kModes; first += kChunk)
    {
        double c[kChunk], diff[kChunk], wd[kChunk], E[kChunk], C[kChunk], S[kChunk];
        double k2[kChunk], k3[kChunk], k4[kChunk], cot[kChunk], halfInvC4[kChunk], halfInvC3C4[kChunk];
        for (int j = 0; j < kChunk; ++j)
        {
            const int i = first + j;
            c[j] = hv_cCommon[i] * static_cast<double>(damping);
            const double omega = hv_fCommon[i] * (pi + pi);
            diff[j] = omega * omega - c[j] * c[j];
        }
        // wd = sqrt(diff), a NaN difference counting as 0.
        hv_designResonators(kChunk, c, diff, T,
                            { wd, c0 + first, c1 + first, c2 + first, c3 + first, c4 + first, E, C, S, k2, k3, k4, cot,
                              halfInvC4, halfInvC3C4 });

        for (int j = 0; j < kChunk && first + j < records; ++j)
        {
            HV_ModalHrtf::ModeK r;
            r.decay = E[j];
            r.sinWdT = S[j];
            r.cotWdT = S[j] == 0.0 ? 0.0 : cot[j];
            r.c2 = k2[j];
            r.c3 = k3[j];
            r.c4 = k4[j];
            r.valid = wd[j] * T > 1e-7 && k3[j] > 0.0 && k4[j] > 0.0 && S[j] > 1e-9 && E[j] > 0.0;
            r.halfInvC4 = r.valid ? halfInvC4[j] : 0.0;
            r.halfInvC3C4 = r.valid ? halfInvC3C4[j] : 0.0;
            modalHrtf.setPendingRecord(first + j, r);
        }
    }
    modalHrtf.publishPendingRecords();
    directionFollowed = false;
}

void HV_ZMreverb::setBass(float bass)
{
    bassGain = bass;
    subBlockCounter = 7;
    vectorsDirty = true;
}

void HV_ZMreverb::setPosition(float x, float y)
{
    targetX = x;
    targetY = y;
    crossfadeActive = true;
    crossfadeLeft = crossfadeLength;
    weightsSettled = false;
    tapsSettled = false;
}

void HV_ZMreverb::startAt(float x, float y, float headAngle, bool pointToSource)
{
    targetX = currentX = x;
    targetY = currentY = y;
    vectorsDirty = true;
    const float angle = renderAngle(headAngle, pointToSource);
    if (modalHrtf.isPrepared() && !modalHrtf.isBakedFor(angle))
        modalHrtf.bakeAll(angle);
    directionFollowed = false;
    settle(angle);
    placeDistanceDelay();
}

// The direction of the sound the ears render: the head angle itself when the
// listener points at the source, else the source's azimuth seen from the
// listener less the head angle.
float HV_ZMreverb::renderAngle(float headAngle, bool pointToSource) const
{
    // Head angle wrapped into (-180, 180].
    float h = headAngle - 360.0f * std::floor(headAngle * 0.0027777778f + 0.5f);
    if (h <= -180.0f)
        h += 360.0f;
    const float dx = hv_hall::kSource.x - currentX;
    const float az = std::asin(dx / hv_hall::distanceToSource(currentX, currentY)) * kRadToDeg;
    return pointToSource ? h : az - h;
}

// What follows the listener's position and direction jumps to its settled
// value: weights and taps at their targets for the matrices in use, the
// direct filters designed for the angle. Only while the resonators and the
// direct history are silent (on waking, at a start), where a jump cannot
// click. The matrices are not baked here: a whole bake costs several steady
// blocks, and waking should cost about one. While the engine is idle they
// follow the angle (followDirection), so a sound after a pause finds them
// baked for it; a bake still running when the sound comes goes on step by
// step and is crossfaded in when it completes. startAt() does bake them
// whole before it settles: after a preparation, and on the audio thread
// when a restored state re-synchronises an idle engine, which is rare, not
// every wake.
void HV_ZMreverb::settle(float angle)
{
    newBake = false;
    // The idle weight steps keep the targets up to date; recomputed here
    // only when a change is still pending.
    if (vectorsDirty || targetsBehind)
        recomputeTargets();
    std::memcpy(weightsCurrent, weightsTarget, sizeof(weightsCurrent));
    std::memcpy(tapsCurrent, tapsTarget, sizeof(tapsCurrent));
    crossfadeActive = false;
    crossfadeLeft = 0;
    weightsSettled = true;
    tapsSettled = true;
    directHrtf.pointAt(angle);
}

// The reverberant lines read at the distance of where the listener stands,
// at once.
void HV_ZMreverb::placeDistanceDelay()
{
    smoothedDelay = samplesPerMetre * hv_hall::distanceToSource(currentX, currentY);
    delayPrimed = true;
}

// While idle: the ear matrices follow the direction the ears would render
// now, exactly (a bake starts for any change of it, and for new resonator
// records), a bake step per sample, so that a sound after a pause is
// rendered as by an engine started where the listener is (followDirection
// calls this only when the direction's inputs changed or a bake is due).
void HV_ZMreverb::followChangedDirection(float headAngle, bool pointToSource)
{
    // Nothing sounds, so the targets follow the new matrices without a
    // crossfade; waking puts the weights in use at the targets.
    const float angle = renderAngle(headAngle, pointToSource);
    if (modalHrtf.followStep(angle))
        vectorsDirty = true;
    directionFollowed = modalHrtf.isBakedFor(angle);
    followedHeadAngle = headAngle;
    followedPointToSource = pointToSource;
}

void HV_ZMreverb::processSample(float x, float in0, float in1, float headAngle, bool pointToSource, float dryLevel,
                                float& outL, float& outR)
{
    SampleFrame frame;
    if (!beginSample(x, headAngle, pointToSource, frame))
    {
        outL = outR = 0.0f;
        return;
    }

    float yL, yR, fL, fR;
    if (frame.moveWithBank)
    {
        bankStepMovingWeights(x, yL, yR);
        if (vectorsDirty)
            recomputeTargets();
    }
    else
    {
        bankStep(x, yL, yR);
    }
    positionFilter(yL, yR, fL, fR);
    finishSample(x, in0, in1, fL, fR, dryLevel, frame, outL, outR);
}

void HV_ZMreverb::processBlock(const BlockInput& in, float* outL, float* outR, int numSamples)
{
    int i = 0;
    while (i < numSamples)
    {
        // Idle and silent: the glide, the matrices following the direction
        // and the weight step only, as beginSample runs them for such a
        // sample.
        if (!active && std::fabs(in.x[i]) < kSilence)
        {
            glide();
            followDirection(in.headAngle[i], in.pointToSource);
            if (++subBlockCounter >= 8)
            {
                subBlockCounter = 0;
                weightStep();
            }
            outL[i] = outR[i] = 0.0f;
            ++i;
            continue;
        }

        SampleFrame frame;
        if (!beginSample(in.x[i], in.headAngle[i], in.pointToSource, frame, true))
        {
            outL[i] = outR[i] = 0.0f;
            ++i;
            continue;
        }

        // A run: this sample and the ones before the next weight step. The
        // weights stay as they are through it, so the bank advances the
        // whole run in one pass over the modes.
        const int run = std::min(numSamples - i, 8 - subBlockCounter);
        float fL[kMaxRun], fR[kMaxRun];
        bankRun(in.x + i, run, frame.moveWithBank, frame.retargetWithBank || (frame.moveWithBank && vectorsDirty), fL,
                fR);

        DirectRun direct;
        direct.length = run;
        direct.next = 0;
        direct.ahead = false;
        for (int j = 0; j < run; ++j)
            direct.input[j] = directInput(in.in0[i + j], in.in1[i + j]);

        finishSample(in.x[i], in.in0[i], in.in1[i], fL[0], fR[0], in.dryLevel[i], frame, outL[i], outR[i], &direct);
        int j = 1;
        for (; j < run && active; ++j)
        {
            const int n = i + j;
            beginSample(in.x[n], in.headAngle[n], in.pointToSource, frame);
            finishSample(in.x[n], in.in0[n], in.in1[n], fL[j], fR[j], in.dryLevel[n], frame, outL[n], outR[n], &direct);
        }
        // Fallen idle inside the run (the reset cleared what the bank had
        // computed ahead): the rest of it sample by sample.
        for (; j < run; ++j)
        {
            const int n = i + j;
            processSample(in.x[n], in.in0[n], in.in1[n], in.headAngle[n], in.pointToSource, in.dryLevel[n], outL[n],
                          outR[n]);
        }
        i += run;
    }
}

// Glide, geometry, waking, bake and weight step of one sample; false when
// the engine stays idle through it. With bankMayRetarget set, targets due
// while the engine is active are left to the bank pass that follows.
bool HV_ZMreverb::beginSample(float x, float headAngle, bool pointToSource, SampleFrame& frame, bool bankMayRetarget)
{
    glide();

    // The geometry feeds the bake, the direct path and the delays; while the
    // engine stays idle only the matrices follow the direction, and only
    // when it changed.
    const bool loud = std::fabs(x) >= kSilence;
    frame.dist = 0.0f;
    frame.angle = 0.0f;
    if (loud || active)
    {
        frame.dist = hv_hall::distanceToSource(currentX, currentY);
        frame.angle = renderAngle(headAngle, pointToSource);

        // Waking: the first sound comes from where the listener is now, not
        // from where the engine last looked.
        if (!active)
        {
            settle(frame.angle);
            // What the lines hold is below the idle floor (or nothing), so
            // the delay may jump too: no sweep from where the listener was.
            if (linesSilent)
                placeDistanceDelay();
            linesSilent = false;
            active = true;
            idleEnvelope = kWakeEnvelope;
        }

        if (modalHrtf.bakeStep(frame.angle))
        {
            vectorsDirty = true;
            newBake = true;
        }
    }
    else
    {
        followDirection(headAngle, pointToSource);
    }

    // The weight step; when the bank runs in this sample, the crossfade of
    // the weights rides along with it (the same steps, one pass less), and
    // the targets are recomputed after it.
    frame.moveWithBank = false;
    frame.retargetWithBank = false;
    if (++subBlockCounter >= 8)
    {
        subBlockCounter = 0;
        frame.moveWithBank = crossfadeStep(loud || active);
        if (!frame.moveWithBank && vectorsDirty)
        {
            if (bankMayRetarget && active)
                frame.retargetWithBank = true;
            else
                recomputeTargets();
        }
    }
    return active;
}

// Delays, direct path, the two ears and the idle detection of one active
// sample whose position-filtered field is (fL, fR).
// With directRun set, the direct path's input comes from it and its output
// is filtered ahead for the whole run while the filter holds.
void HV_ZMreverb::finishSample(float x, float in0, float in1, float fL, float fR, float dryLevel,
                               const SampleFrame& frame, float& outL, float& outR, DirectRun* directRun)
{
    // Distance delay: the reverberant lines follow it with a 12 Hz smoothing,
    // the direct lines at once.
    const float D = samplesPerMetre * frame.dist;
    if (delayPrimed)
    {
        const float fs = static_cast<float>(1.0 / samplePeriod);
        smoothedDelay = hv_smoothStep(smoothedDelay, D, 1.0f - std::exp(-kTwoPi12Hz / fs));
    }
    else
    {
        smoothedDelay = D;
        delayPrimed = true;
    }

    directHrtf.setDirection(frame.angle);
    float dL, dR;
    if (directRun != nullptr)
        directRunSample(*directRun, dL, dR);
    else
        directHrtf.processSample(directInput(in0, in1), dL, dR);
    const float level = directLevel(frame.dist, dryLevel);

    // The direct filters already hold kDirectLead samples of delay.
    const float directDelay = std::max(0.0f, D - kDirectLead);
    outL = delayModalL.step(fL, smoothedDelay) + delayDirectL.step(dL * level, directDelay);
    outR = delayModalR.step(fR, smoothedDelay) + delayDirectR.step(dR * level, directDelay);

    // Idle detection on the left ear and the input: the envelope only falls.
    const float aL = std::fabs(outL);
    const float ax = std::fabs(x);
    const float m = ax > aL ? ax : aL; // a NaN input leaves the left ear
    if (m <= idleEnvelope)
    {
        idleEnvelope = 0.9997f * idleEnvelope + 0.0003f * m;
        if (idleEnvelope < kIdleFloor)
        {
            reset();
            linesSilent = true;
        }
    }
}

float HV_ZMreverb::directInput(float in0, float in1) const { return 0.5f * (0.4f * in0 + 0.4f * in1) * directGain; }

// The direct path of the run's next sample, its direction already set: the
// whole run is filtered at its first sample when the filter holds there,
// and a sample whose filter no longer holds (a design began a crossfade)
// is filtered on its own, as are the rest of the run.
void HV_ZMreverb::directRunSample(DirectRun& run, float& dL, float& dR)
{
    static_assert(kMaxRun <= HV_DirectHrtf::kMaxAhead, "a run is filtered ahead in one call");
    const int j = run.next++;
    if (j == 0)
    {
        run.ahead = directHrtf.filterHolds();
        if (run.ahead)
            directHrtf.convolveAhead(run.input, run.length, run.left, run.right);
    }
    else if (run.ahead && !directHrtf.filterHolds())
    {
        run.ahead = false;
    }

    if (run.ahead)
    {
        directHrtf.pushInput(run.input[j]);
        dL = run.left[j];
        dR = run.right[j];
    }
    else
    {
        directHrtf.processSample(run.input[j], dL, dR);
    }
}

// ---------------------------------------------------------------------------
// Resonator bank and position filter

void HV_ZMreverb::bankStep(float x, float& yL, float& yR)
{
    const float s = x + prevInput;
    const float d = x - prevInput;
    prevInput = x;
    hv_bankStep(s, d, bankRows(), uPrev, uPrev2, wPrev, wPrev2, uNew, wNew, yL, yR);
    rotateStates();
}

void HV_ZMreverb::bankStepMovingWeights(float x, float& yL, float& yR)
{
    const float s = x + prevInput;
    const float d = x - prevInput;
    prevInput = x;
    weightsSettled = !hv_bankStepMoving(s, d, bankRows(), uPrev, uPrev2, wPrev, wPrev2, uNew, wNew, weightCoeff8, yL,
                                        yR);
    rotateStates();
}

HV_BankRows HV_ZMreverb::bankRows() { return { c0, c1, c2, c3, c4, &weightsCurrent[0][0], &weightsTarget[0][0] }; }

// The row written this sample becomes the previous one, and so on.
void HV_ZMreverb::rotateStates()
{
    float* u = uPrev2;
    uPrev2 = uPrev;
    uPrev = uNew;
    uNew = u;
    float* w = wPrev2;
    wPrev2 = wPrev;
    wPrev = wNew;
    wNew = w;
}

void HV_ZMreverb::positionFilter(float yL, float yR, float& fL, float& fR)
{
    std::memmove(&sumHistory[0][1], &sumHistory[0][0], (kTaps - 1) * sizeof(float));
    std::memmove(&sumHistory[1][1], &sumHistory[1][0], (kTaps - 1) * sizeof(float));
    sumHistory[0][0] = yL;
    sumHistory[1][0] = yR;

    float accL = 0.0f;
    float accR = 0.0f;
    for (int k = 0; k < kTaps; ++k)
    {
        accL += tapsCurrent[k] * sumHistory[0][k];
        accR += tapsCurrent[k] * sumHistory[1][k];
    }
    fL = accL * kFilterScale;
    fR = accR * kFilterScale;
}

// The bank over a run of samples with the weights of its first sample
// (moved first when moveWeights is set), and the position filter of each.
// With retarget set, the targets are recomputed as well, in the same pass
// over the modes where every mode has its ear matrices. Leaves states,
// input, filter history and targets as the same samples one by one would.
void HV_ZMreverb::bankRun(const float* x, int length, bool moveWeights, bool retarget, float* fL, float* fR)
{
    float s[kMaxRun], d[kMaxRun];
    for (int t = 0; t < length; ++t)
    {
        s[t] = x[t] + prevInput;
        d[t] = x[t] - prevInput;
        prevInput = x[t];
    }

    // Where the last two rows land once the rows have turned as often as
    // the run is long.
    const float* u1 = uPrev;
    const float* u2 = uPrev2;
    const float* w1 = wPrev;
    const float* w2 = wPrev2;
    for (int t = 0; t < length; ++t)
        rotateStates();

    const bool foldTargets = retarget && modalHrtf.modeCount() >= kModes;
    TargetPosition position {};
    HV_WeightTargets targets {};
    if (foldTargets)
    {
        position = targetPosition();
        targets = weightInputs(position);
        targets.targets = &weightsTarget[0][0];
    }

    float yL[kMaxRun], yR[kMaxRun];
    const HV_BankRunStates states { u1, u2, w1, w2, uPrev, uPrev2, wPrev, wPrev2 };
    const bool changed = hv_bankRun(bankRows(), states, s, d, length, moveWeights ? weightCoeff8 : 0.0f, moveWeights,
                                    foldTargets ? &targets : nullptr, yL, yR);
    if (moveWeights)
        weightsSettled = !changed;
    if (foldTargets)
    {
        finishVectors(position, weightsTarget[0], weightsTarget[1], weightsTarget[2], weightsTarget[3], tapsTarget);
        targetsRecomputed();
    }
    else if (retarget)
    {
        recomputeTargets();
    }
    positionFilterRun(yL, yR, length, fL, fR);
}

void HV_ZMreverb::positionFilterRun(const float* yL, const float* yR, int length, float* fL, float* fR)
{
    // Each ear's history with the run's sums in front, newest first: the
    // output of run sample t reads kTaps values from length - 1 - t on.
    alignas(32) float history[2][kMaxRun + kTaps];
    for (int ear = 0; ear < 2; ++ear)
    {
        const float* y = ear == 0 ? yL : yR;
        for (int t = 0; t < length; ++t)
            history[ear][length - 1 - t] = y[t];
        std::memcpy(&history[ear][length], sumHistory[ear], kTaps * sizeof(float));
        std::memset(&history[ear][length + kTaps], 0, (kMaxRun - length) * sizeof(float));
        std::memcpy(sumHistory[ear], history[ear], kTaps * sizeof(float));
    }
    float accL[kMaxRun], accR[kMaxRun];
    hv_positionFilterRun(tapsCurrent, history[0], history[1], accL, accR);
    for (int t = 0; t < length; ++t)
    {
        fL[t] = accL[length - 1 - t] * kFilterScale;
        fR[t] = accR[length - 1 - t] * kFilterScale;
    }
}

// ---------------------------------------------------------------------------
// Listener position: glide, weights, crossfade

namespace
{
// One axis of the glide: a fixed step toward the target, landing on it.
// Returns whether it moved.
bool glideAxis(float& current, float target) { return hv_glideStep(current, target, target - current, kGlideStep); }
} // namespace

void HV_ZMreverb::glide()
{
    // At rest (the glide lands on its target): nothing to move.
    if (currentX == targetX && currentY == targetY)
        return;
    const bool movedX = glideAxis(currentX, targetX);
    const bool movedY = glideAxis(currentY, targetY);
    if (movedX || movedY)
    {
        vectorsDirty = true;
        directionFollowed = false;
    }
}

// The weight step of a sample whose bank does not run (the engine idle).
void HV_ZMreverb::weightStep()
{
    crossfadeStep(false);
    if (vectorsDirty)
        recomputeTargets();
}

// Moves the weights and taps in use toward their targets while a crossfade
// runs. With bankFollows set, the weights' move is left to the bank step of
// this sample (bankStepMovingWeights) and true is returned.
bool HV_ZMreverb::crossfadeStep(bool bankFollows)
{
    bool leftToBank = false;
    if (crossfadeActive)
    {
        // Once a pass leaves every weight unchanged (each has come within
        // rounding of its target), further passes toward the same targets
        // change nothing either and are skipped.
        if (!weightsSettled)
        {
            if (bankFollows)
                leftToBank = true;
            else
                weightsSettled = !hv_moveToward(&weightsCurrent[0][0], &weightsTarget[0][0], 4 * kModes, weightCoeff8);
        }
        if (!tapsSettled)
            tapsSettled = !hv_moveToward(tapsCurrent, tapsTarget, kTaps, weightCoeff8);
        const int before = crossfadeLeft;
        crossfadeLeft -= 8;
        if (before <= 8)
            crossfadeActive = false;
    }
    return leftToBank;
}

// Target weights and taps for the glided position (clamped into the covered
// area); a finished bake re-arms the crossfade here.
void HV_ZMreverb::recomputeTargets()
{
    const TargetPosition p = targetPosition();
    computeVectors(p.w0, p.w1, p.w2, p.i0, p.i1, p.i2, weightsTarget[0], weightsTarget[1], weightsTarget[2],
                   weightsTarget[3], tapsTarget);
    targetsRecomputed();
}

HV_ZMreverb::TargetPosition HV_ZMreverb::targetPosition() const
{
    float px = currentX;
    float py = currentY;
    if (!isInsideCoveredArea(px, py))
        clampToCoveredArea(px, py);
    TargetPosition p;
    getPositionCoeffs(px, py, p.w0, p.w1, p.w2, p.i0, p.i1, p.i2);
    return p;
}

void HV_ZMreverb::targetsRecomputed()
{
    targetsBehind = false;
    weightsSettled = false;
    tapsSettled = false;
    if (newBake)
    {
        crossfadeActive = true;
        newBake = false;
        crossfadeLeft = crossfadeLength;
    }
    vectorsDirty = false;
}

// Even-odd crossing test against the boundary polygon.
bool HV_ZMreverb::isInsideCoveredArea(float x, float y)
{
    bool inside = false;
    for (int e = 0; e < hv_hall::kBoundaryLength; ++e)
    {
        const float ax = refX(hv_hall::kBoundary[e]);
        const float ay = refY(hv_hall::kBoundary[e]);
        const float bx = refX(hv_hall::kBoundary[(e + 1) % hv_hall::kBoundaryLength]);
        const float by = refY(hv_hall::kBoundary[(e + 1) % hv_hall::kBoundaryLength]);
        if ((ay > y) != (by > y))
        {
            const float crossX = ax + (y - ay) * (bx - ax) / (by - ay);
            if (crossX > x)
                inside = !inside;
        }
    }
    return inside;
}

// Moves a point outside the covered area onto the nearest point of its
// boundary, then a hair toward the mean position so that the triangle search
// sees it inside.
void HV_ZMreverb::clampToCoveredArea(float& x, float& y)
{
    float bestD2 = 1e10f;
    float qx = x;
    float qy = y;
    for (int e = 0; e < hv_hall::kBoundaryLength; ++e)
    {
        const float ax = refX(hv_hall::kBoundary[e]);
        const float ay = refY(hv_hall::kBoundary[e]);
        const float ex = refX(hv_hall::kBoundary[(e + 1) % hv_hall::kBoundaryLength]) - ax;
        const float ey = refY(hv_hall::kBoundary[(e + 1) % hv_hall::kBoundaryLength]) - ay;
        float t = ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey);
        if (t < 0.0f)
            t = 0.0f;
        if (t > 1.0f)
            t = 1.0f;
        const float cx = ax + t * ex;
        const float cy = ay + t * ey;
        const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 < bestD2)
        {
            bestD2 = d2;
            qx = cx;
            qy = cy;
        }
    }
    x = qx + 0.000001f * (hv_hall::kMean.x - qx);
    y = qy + 0.000001f * (hv_hall::kMean.y - qy);
}

double HV_ZMreverb::tailSeconds(float damping)
{
    const double slowestRate = *std::min_element(std::begin(hv_cCommon), std::end(hv_cCommon));
    const double fallToIdle = std::log(1.0 / kIdleFloor) / (slowestRate * static_cast<double>(damping));
    const double longestDelay = DelayLine::kRing / 44100.0; // the lowest rate holds the longest
    return fallToIdle + longestDelay;
}

// 1 at 3.4 m, falling by 0.055 per metre.
float HV_ZMreverb::directLevel(float dist, float dryLevel)
{
    return (1.0f + (dist - 3.4f) * (-0.07874f) * 0.7f) * dryLevel;
}

void HV_ZMreverb::getPositionCoeffs(float x, float y, float& w0, float& w1, float& w2, int& i0, int& i1, int& i2) const
{
    const HV_MeshWeights m = hv_meshWeights(x, y);
    w0 = m.w0;
    w1 = m.w1;
    w2 = m.w2;
    i0 = m.i0;
    i1 = m.i1;
    i2 = m.i2;
}

// The modal components use the weights normalised to unit length (they add
// like uncorrelated fields); the position filter uses the plain weights.
void HV_ZMreverb::computeVectors(float w0, float w1, float w2, int i0, int i1, int i2, float* lu, float* lw, float* ru,
                                 float* rw, float* taps) const
{
    const TargetPosition p { w0, w1, w2, i0, i1, i2 };
    const HV_WeightTargets in = weightInputs(p);
    const int withMatrices = std::min(modalHrtf.modeCount(), kModes);
    hv_modalWeights(kModes, withMatrices, in.g0, in.g1, in.g2, in.a0, in.a1, in.a2, in.b0, in.b1, in.b2, in.left,
                    in.right, lu, lw, ru, rw);
    finishVectors(p, lu, lw, ru, rw, taps);
}

// The inputs of the modal weights: the gains normalised and the reference
// rows they blend, and the ear matrices in use.
HV_WeightTargets HV_ZMreverb::weightInputs(const TargetPosition& p) const
{
    const float n = 1.0f / std::sqrt(p.w0 * p.w0 + p.w1 * p.w1 + p.w2 * p.w2);
    const int r0 = p.i0 - 1, r1 = p.i1 - 1, r2 = p.i2 - 1;
    const HV_ModalHrtf::EarMatrices& L = modalHrtf.earMatrices(0);
    const HV_ModalHrtf::EarMatrices& R = modalHrtf.earMatrices(1);
    return { n * p.w0,
             n * p.w1,
             n * p.w2,
             hv_aPosL[r0],
             hv_aPosL[r1],
             hv_aPosL[r2],
             hv_bPosL[r0],
             hv_bPosL[r1],
             hv_bPosL[r2],
             { L.m00.data(), L.m01.data(), L.m10.data(), L.m11.data() },
             { R.m00.data(), R.m01.data(), R.m10.data(), R.m11.data() },
             nullptr };
}

// What follows the modal weights: the position filter's taps, and the bass
// gain on the lowest modes' weights.
void HV_ZMreverb::finishVectors(const TargetPosition& p, float* lu, float* lw, float* ru, float* rw, float* taps) const
{
    const int r0 = p.i0 - 1, r1 = p.i1 - 1, r2 = p.i2 - 1;
    for (int j = 0; j < kTaps; ++j)
        taps[j] = p.w0 * hv_H[r0][j] + p.w1 * hv_H[r1][j] + p.w2 * hv_H[r2][j];

    for (int k = 0; k < kBassModes; ++k)
    {
        lu[k] *= bassGain;
        lw[k] *= bassGain;
        ru[k] *= bassGain;
        rw[k] *= bassGain;
    }
}

// ---------------------------------------------------------------------------
// Delay line: a ring of kRing positions, written before it is read, read with
// Catmull-Rom interpolation.

float HV_ZMreverb::DelayLine::step(float v, float readDelay)
{
    const int w = writeIndex - 1;
    writeIndex = writeIndex >= kRing ? 1 : writeIndex + 1;
    buffer[w] = v;

    // Reachable listener positions keep the delay far inside the ring; keep
    // any other value inside it too rather than read outside the buffer.
    constexpr float kMaxDelay = static_cast<float>(kRing - 1);
    if (!(readDelay >= 0.0f))
        readDelay = 0.0f;
    else if (readDelay > kMaxDelay)
        readDelay = kMaxDelay;

    float r = static_cast<float>(w) - readDelay;
    if (r < 0.0f)
        r += static_cast<float>(kRing);
    int i = static_cast<int>(std::floor(r));
    const float f = r - static_cast<float>(i);
    // A position a hair before 0 can round up to kRing itself: that is 0.
    if (i >= kRing)
        i -= kRing;

    const float ym1 = buffer[i == 0 ? kRing - 1 : i - 1];
    const float y0 = buffer[i];
    const float y1 = buffer[i == kRing - 1 ? 0 : i + 1];
    const float y2 = buffer[(i + 2) % kRing];

    const float k1 = 0.5f * y1 - 0.5f * ym1;
    const float k2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float k3 = -0.5f * ym1 + 1.5f * y0 - 1.5f * y1 + 0.5f * y2;
    return ((k3 * f + k2) * f + k1) * f + y0;
}
