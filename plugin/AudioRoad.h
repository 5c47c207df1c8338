#pragma once

// What the processor's audio thread owns and does: it reads the parameters
// once per block, keeps the engine in step with them (damping, bass, target
// position, a start after a preparation or a restore), smooths the output
// gain, direct level and head angle, feeds the engine in chunks, passes its
// output through the output gain and the limiter, and publishes the meter
// values after each block.
//
// Threads: prepare() runs on the host's thread at initialisation or on the
// audio thread before a longer block; render() and reset() on the audio
// thread (the framework never runs two of the three at once). Only
// requestResync() and admitted() may be called from any thread. Nothing here
// allocates, locks or makes a system call after prepare().

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/HV_ZMreverb.h"
#include "plugin/OutputStage.h"
#include "plugin/ParameterTable.h"

#include <array>
#include <atomic>

class AudioRoad
{
public:
    // The three values published after each block, read by the window.
    struct Meters
    {
        std::atomic<float>& levelL;
        std::atomic<float>& levelR;
        std::atomic<float>& limiterGain;
    };

    // The engine, the parameters and the published values belong to the
    // processor and outlive the road.
    AudioRoad(HV_ZMreverb& engine, juce::AudioProcessorValueTreeState& parameters, Meters meters);

    // Prepares the engine for a rate it renders (44100 or 48000, the nominal
    // rate of the host's sampleRate), re-applies damping and bass, rebuilds
    // the meter window for the prepared block size and restarts the ramps and
    // the listener at the parameters' values. The limiter and the published
    // values go on as they were.
    void prepare(int nominalRate, double sampleRate, int samplesPerBlock);

    // After a preparation at a rate the engine cannot render: render() leaves
    // the audio untouched until the next prepare(). The road starts so.
    void bypassUnsupportedRate() noexcept { rateUnsupported = true; }

    // One block in place: mono in from the first channel (the mean of both
    // when in1 is given), the left ear to out0, the right ear to out1 when
    // given; then the meters are published.
    void render(float* out0, float* out1, const float* in1, int numSamples) noexcept;

    // Back to silence (the host stopped or relocated): the engine's signal
    // state and distance delays, the limiter, the meter window and the
    // published values. The ramps and the window's length stay.
    void reset() noexcept;

    // Asks the next block to re-apply every parameter-driven engine setting,
    // after the parameters changed at once (a restored state). Any thread.
    void requestResync() noexcept { resyncRequested.store(true); }

    // A parameter's current raw value admitted into its range. Any thread.
    float admitted(zm_params::Index index) const noexcept;

    static constexpr int kMaxPeakHistory = 100;

private:
    friend struct ZMProcessorTestAccess;

    void startAtParameters() noexcept;
    void publishMeters(float blockPeakL, float blockPeakR) noexcept;
    void clearPeakHistory() noexcept;

    HV_ZMreverb& reverb;
    std::array<std::atomic<float>*, zm_params::count> raw {};
    Meters published;

    // Starts true: a block that arrives before any preparation must never
    // reach the unprepared engine.
    bool rateUnsupported = true;
    std::atomic<bool> resyncRequested { false };
    // Set by a preparation until the first block has run.
    bool startPending = false;
    float lastDamping = 1.0f;
    float lastBass = 1.0f;

    LinearRamp gainRamp, dryRamp, headAngleRamp;
    OutputLimiter limiter;

    float peakHistoryL[kMaxPeakHistory] = {};
    float peakHistoryR[kMaxPeakHistory] = {};
    int peakHistoryLength = 2;
    int peakHistoryIndex = 0;

    // The engine's per-sample inputs and outputs for one chunk of a block.
    static constexpr int kEngineChunk = 256;
    struct EngineChunk
    {
        float x[kEngineChunk];
        float in0[kEngineChunk];
        float in1[kEngineChunk];
        float headAngle[kEngineChunk];
        float dry[kEngineChunk];
        float gain[kEngineChunk];
        float left[kEngineChunk];
        float right[kEngineChunk];
    };
    EngineChunk chunk;
};
