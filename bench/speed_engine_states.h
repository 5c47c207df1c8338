#pragma once

// The engine driven as the processor drives it, block by block, in the
// states the speed table compares: idle, steady and the worst case.

#include "bench/speed_common.h"
#include "engine/HV_ZMreverb.h"

#include <memory>

namespace zm_speed
{
constexpr int kEngineBlock = 512;

enum class EngineState
{
    idle,   // silent input
    steady, // input sounding, listener and head still
    worst   // input sounding, listener gliding, head turning, damping changing
};

// How the engine is called: sample by sample (the reference road) or one
// processBlock per block, as the processor calls it.
enum class EngineCall
{
    perSample,
    block
};

class EngineDriver
{
public:
    EngineDriver(double sampleRate, EngineState driven, EngineCall called = EngineCall::block)
        : state(driven), call(called), engine(std::make_unique<HV_ZMreverb>())
    {
        engine->prepare(sampleRate);
        engine->setDamping(1.0f);
        engine->setBass(1.0f);
    }

    // Whole blocks only when called block by block (the table's rounds are
    // whole blocks).
    void run(long samples)
    {
        if (call == EngineCall::block)
        {
            for (long n = 0; n < samples; n += kEngineBlock)
                runBlock();
            return;
        }
        float l = 0.0f, r = 0.0f;
        for (long n = 0; n < samples; ++n)
        {
            if (positionInBlock == 0)
                startBlock();
            const float input = state == EngineState::idle ? 0.0f : noise.next();
            if (state == EngineState::worst)
                headAngle = headAngle >= 180.0f ? headAngle - 360.0f : headAngle + kHeadStep;
            engine->processSample(input, input, input, headAngle, false, 1.0f, l, r);
            sink += l + r;
            if (++positionInBlock == kEngineBlock)
                positionInBlock = 0;
        }
    }

    HV_ZMreverb& reverb() { return *engine; }
    float sink = 0.0f; // keeps the outputs alive

private:
    // The head turns by more than the design threshold (1 degree) within
    // every 4 samples, so a direct-filter design is due at every chance and
    // a bake always runs.
    static constexpr float kHeadStep = 0.3f;

    void startBlock()
    {
        if (state == EngineState::worst)
        {
            // The target flips between far corners of the hall every 200
            // blocks: the listener never arrives, so the weights are
            // recomputed every 8 samples.
            const bool far = block / 200 % 2 != 0;
            engine->setPosition(far ? 0.8f : 9.3f, far ? 0.0f : 12.0f);
            engine->setDamping(block % 2 != 0 ? 1.05f : 1.0f);
        }
        else
        {
            engine->setPosition(5.0f, 11.0f);
        }
        ++block;
    }

    void runBlock()
    {
        startBlock();
        for (int n = 0; n < kEngineBlock; ++n)
        {
            x[n] = state == EngineState::idle ? 0.0f : noise.next();
            if (state == EngineState::worst)
                headAngle = headAngle >= 180.0f ? headAngle - 360.0f : headAngle + kHeadStep;
            angles[n] = headAngle;
            dry[n] = 1.0f;
        }
        const HV_ZMreverb::BlockInput in { x, x, x, angles, dry, false };
        engine->processBlock(in, left, right, kEngineBlock);
        for (int n = 0; n < kEngineBlock; ++n)
            sink += left[n] + right[n];
    }

    EngineState state;
    EngineCall call;
    float x[kEngineBlock] = {};
    float angles[kEngineBlock] = {};
    float dry[kEngineBlock] = {};
    float left[kEngineBlock] = {};
    float right[kEngineBlock] = {};
    std::unique_ptr<HV_ZMreverb> engine;
    Noise noise;
    long block = 0;
    int positionInBlock = 0;
    float headAngle = 0.0f;
};
} // namespace zm_speed
