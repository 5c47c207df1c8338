#include "plugin/AudioRoad.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// 60 dB above full scale: louder than any real signal, and far enough below
// the float range that the resonators and the limiter stay finite however
// long such a level lasts.
constexpr float kMaxInputLevel = 1000.0f;

// A NaN or infinite sample would poison the resonators and the limiter's
// envelope for good (the engine's idle gate never fires on a NaN), so it is
// replaced by silence before it reaches either; a finite one is held within
// kMaxInputLevel.
inline float admitInputSample(float sample) noexcept
{
    return std::isfinite(sample) ? std::clamp(sample, -kMaxInputLevel, kMaxInputLevel) : 0.0f;
}
} // namespace

AudioRoad::AudioRoad(HV_ZMreverb& engine, juce::AudioProcessorValueTreeState& parameters, Meters meters)
    : reverb(engine), published(meters)
{
    for (const auto& row : zm_params::all())
        raw[static_cast<std::size_t>(&row - zm_params::all().data())] = parameters.getRawParameterValue(row.id);
}

// Hosts may write anything into a parameter: each value is admitted into its
// range before the engine sees it.
float AudioRoad::admitted(zm_params::Index index) const noexcept
{
    return zm_params::of(index).admit(raw[static_cast<std::size_t>(index)]->load());
}

void AudioRoad::prepare(int nominalRate, double sampleRate, int samplesPerBlock)
{
    rateUnsupported = false;

    // The engine is built for the nominal rate: a host's 44100.9 Hz or
    // 44099.9999 Hz renders exactly as 44100 Hz.
    reverb.prepare(static_cast<double>(nominalRate));

    const float damping = admitted(zm_params::damping);
    reverb.setDamping(damping);
    lastDamping = damping;
    const float bass = admitted(zm_params::bass);
    reverb.setBass(bass);
    lastBass = bass;

    // About 1/23 s of blocks plus two. Hosts never prepare below 1024
    // samples; a smaller size is clamped to 1 so the window stays in range.
    const int preparedBlock = std::max(samplesPerBlock, 1);
    peakHistoryLength = std::min((nominalRate / 23) / preparedBlock + 2, kMaxPeakHistory);
    peakHistoryIndex = 0;
    clearPeakHistory();

    const float fs = static_cast<float>(sampleRate);
    gainRamp = { 3.3333333f / fs, 1.0f, 1, 0 };
    dryRamp = { 3.3333333f / fs, 1.0f, 1, 0 };
    headAngleRamp = { 720.0f / fs, 0.0f, 1, 0 };
    startAtParameters();
    startPending = true;
}

// The ramps and the engine's listener start at the parameters' values, so
// the first block sounds as the plug-in does once it has settled.
void AudioRoad::startAtParameters() noexcept
{
    gainRamp.current = admitted(zm_params::gain);
    dryRamp.current = admitted(zm_params::dry);
    const float headAngle = admitted(zm_params::headAngle);
    headAngleRamp.current = headAngle;
    reverb.startAt(admitted(zm_params::xpos), admitted(zm_params::ypos), headAngle,
                   admitted(zm_params::pointToSource) >= 0.5f);
}

void AudioRoad::render(float* out0, float* out1, const float* in1Channel, int numSamples) noexcept
{
    if (rateUnsupported)
        return;

    const float xpos = admitted(zm_params::xpos);
    const float ypos = admitted(zm_params::ypos);
    const float damping = admitted(zm_params::damping);
    const float headAngle = admitted(zm_params::headAngle);
    const float bass = admitted(zm_params::bass);

    const bool resync = resyncRequested.exchange(false);
    if (resync || std::fabs(damping - lastDamping) > 0.001f)
    {
        reverb.setDamping(damping);
        lastDamping = damping;
    }
    if (resync || std::fabs(bass - lastBass) > 0.001f)
    {
        reverb.setBass(bass);
        lastBass = bass;
    }
    reverb.setPosition(xpos, ypos);
    // A state restored between a preparation and the first block is where
    // the plug-in starts; so is one restored while the engine is silent,
    // where no glide could be heard (hosts such as Ardour run a block before
    // they restore a session's state).
    if (resync && (startPending || !reverb.isActive()))
        startAtParameters();
    startPending = false;

    const float gain = admitted(zm_params::gain);
    const float dry = admitted(zm_params::dry);
    const bool pointToSource = admitted(zm_params::pointToSource) >= 0.5f;

    float blockPeakL = 0.0f;
    float blockPeakR = 0.0f;
    // The engine renders in chunks; the ramps and the input mix fill its
    // per-sample inputs first.
    for (int start = 0; start < numSamples; start += kEngineChunk)
    {
        const int count = std::min(kEngineChunk, numSamples - start);
        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            gainRamp.advance(gain);
            dryRamp.advance(dry);
            headAngleRamp.advanceAngle(headAngle);
            chunk.gain[j] = gainRamp.current;
            chunk.dry[j] = dryRamp.current;
            chunk.headAngle[j] = headAngleRamp.current;

            const float in0 = admitInputSample(out0[i]);
            float in1 = in0;
            float x = in0;
            if (in1Channel != nullptr)
            {
                in1 = admitInputSample(in1Channel[i]);
                x = 0.5f * in0 + 0.5f * in1;
            }
            chunk.x[j] = x;
            chunk.in0[j] = in0;
            chunk.in1[j] = in1;
        }

        const HV_ZMreverb::BlockInput input {
            chunk.x, chunk.in0, chunk.in1, chunk.headAngle, chunk.dry, pointToSource
        };
        reverb.processBlock(input, chunk.left, chunk.right, count);

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const float g = chunk.gain[j];
            float limitedL = 0.0f, limitedR = 0.0f;
            limiter.process(chunk.left[j] * g, chunk.right[j] * g, limitedL, limitedR);

            out0[i] = limitedL;
            if (out1 != nullptr)
                out1[i] = limitedR;
            blockPeakL = std::max(blockPeakL, std::fabs(limitedL));
            blockPeakR = std::max(blockPeakR, std::fabs(limitedR));
        }
    }

    publishMeters(blockPeakL, blockPeakR);
}

void AudioRoad::publishMeters(float blockPeakL, float blockPeakR) noexcept
{
    published.limiterGain.store(limiter.gain);

    peakHistoryL[peakHistoryIndex] = blockPeakL;
    peakHistoryR[peakHistoryIndex] = blockPeakR;
    if (++peakHistoryIndex >= peakHistoryLength)
        peakHistoryIndex = 0;

    float maxL = 0.0f, maxR = 0.0f;
    for (int slot = 0; slot < peakHistoryLength; ++slot)
    {
        maxL = std::max(maxL, peakHistoryL[slot]);
        maxR = std::max(maxR, peakHistoryR[slot]);
    }
    published.levelL.store(maxL);
    published.levelR.store(maxR);
}

void AudioRoad::clearPeakHistory() noexcept
{
    std::fill(std::begin(peakHistoryL), std::end(peakHistoryL), 0.0f);
    std::fill(std::begin(peakHistoryR), std::end(peakHistoryR), 0.0f);
}

void AudioRoad::reset() noexcept
{
    // Nothing of the past may play on, so the distance delay lines are
    // cleared with the rest.
    reverb.reset();
    reverb.clearDistanceDelays();
    limiter.clear();
    published.levelL = 0.0f;
    published.levelR = 0.0f;
    peakHistoryIndex = 0;
    clearPeakHistory();
    published.limiterGain = 1.0f;
}
