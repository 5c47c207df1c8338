// Cost of the engine per sample at 48 kHz. The counter "xRealtime" is how
// many times faster than real time one engine renders (audio seconds per
// CPU second), "perSample" the CPU time per sample (for the kernels: per
// sample they serve); the label names the instruction set the hot loops run
// with.

#include <benchmark/benchmark.h>

#include "bench/speed_bank.h"
#include "bench/speed_engine_states.h"
#include "engine/HV_BankKernels.h"
#include "engine/HV_Simd.h"
#include "engine/HV_ZMreverb.h"
#include "tests/common/EngineTestAccess.h"

#include <cstdint>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Noise
{
    std::uint32_t state = 987654321u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return 0.25f * (static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
};

std::unique_ptr<HV_ZMreverb> preparedEngine()
{
    auto e = std::make_unique<HV_ZMreverb>();
    e->prepare(kRate);
    e->setDamping(1.0f);
    e->setBass(1.0f);
    return e;
}

void reportRealtime(benchmark::State& state, std::int64_t samples)
{
    state.SetItemsProcessed(samples);
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
    state.counters["perSample"] = benchmark::Counter(static_cast<double>(samples),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(hv_simdLevel());
}

// Processes blocks as the plug-in does: position passed at every block
// (which re-arms the weight crossfade), then one processSample per sample.
void runBlocks(benchmark::State& state, bool gliding)
{
    auto e = preparedEngine();
    Noise noise;
    float l = 0.0f, r = 0.0f;
    std::int64_t samples = 0;
    int block = 0;
    for (auto _ : state)
    {
        // Gliding: the target alternates between far corners, so the
        // listener never arrives and the weights are recomputed every 8
        // samples.
        if (gliding)
            e->setPosition(block / 200 % 2 ? 0.8f : 9.3f, block / 200 % 2 ? 0.0f : 12.0f);
        else
            e->setPosition(5.0f, 11.0f);
        ++block;
        for (int n = 0; n < kBlock; ++n)
        {
            const float x = noise.next();
            e->processSample(x, x, x, 0.0f, false, 1.0f, l, r);
        }
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        samples += kBlock;
    }
    reportRealtime(state, samples);
}

void BM_EngineSteady(benchmark::State& state) { runBlocks(state, false); }
void BM_EngineGliding(benchmark::State& state) { runBlocks(state, true); }

// The speed table's states (bench/speed_engine_states.h), block by block.
void runState(benchmark::State& state, zm_speed::EngineState engineState)
{
    zm_speed::EngineDriver driver(kRate, engineState);
    driver.run(static_cast<long>(kRate)); // into the state
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        driver.run(kBlock);
        samples += kBlock;
    }
    benchmark::DoNotOptimize(driver.sink);
    reportRealtime(state, samples);
}

void BM_EngineIdle(benchmark::State& state) { runState(state, zm_speed::EngineState::idle); }
void BM_EngineWorstCase(benchmark::State& state) { runState(state, zm_speed::EngineState::worst); }

// setDamping alone: the worst case calls it at every block.
void BM_SetDamping(benchmark::State& state)
{
    auto e = preparedEngine();
    float damping = 1.0f;
    for (auto _ : state)
    {
        damping = damping == 1.0f ? 1.05f : 1.0f;
        e->setDamping(damping);
        benchmark::ClobberMemory();
    }
}

// The hot loops alone on the bank's own rows (the engine's coefficients),
// one call per iteration.
void BM_BankStep(benchmark::State& state)
{
    auto bank = zm_speed::designedBank(kRate);
    Noise noise;
    float prevInput = 0.0f, yL = 0.0f, yR = 0.0f;
    int newest = 0;
    for (auto _ : state)
    {
        // The rows turn as the engine's do: the one written becomes the
        // previous one.
        const float x = noise.next();
        const int prev = (newest + 2) % 3, prev2 = (newest + 1) % 3;
        hv_bankStep(x + prevInput, x - prevInput, bank->rows(), bank->u[prev], bank->u[prev2], bank->w[prev],
                    bank->w[prev2], bank->u[newest], bank->w[newest], yL, yR);
        prevInput = x;
        newest = (newest + 1) % 3;
        benchmark::DoNotOptimize(yL);
    }
    reportRealtime(state, state.iterations());
}

void BM_WeightCrossfadeStep(benchmark::State& state)
{
    auto bank = zm_speed::designedBank(kRate);
    const float coeff8 = 0.0073f; // about the engine's step per 8 samples at 48 kHz
    for (auto _ : state)
    {
        hv_moveToward(&bank->weights[0][0], &bank->targets[0][0], 4 * kBankModes, coeff8);
        benchmark::ClobberMemory();
    }
    // One step serves 8 samples.
    reportRealtime(state, 8 * state.iterations());
}

// The target recompute is private to the engine: measured through the
// tests' accessor.
void BM_ComputeVectors(benchmark::State& state)
{
    using Inside = HV_EngineTestAccess;
    auto e = preparedEngine();
    float w0, w1, w2;
    int i0, i1, i2;
    e->getPositionCoeffs(5.0f, 11.0f, w0, w1, w2, i0, i1, i2);
    auto& targets = Inside::weightsTarget(*e);
    for (auto _ : state)
    {
        Inside::computeVectors(*e, w0, w1, w2, i0, i1, i2, targets[0], targets[1], targets[2], targets[3],
                               Inside::tapsTarget(*e));
        benchmark::ClobberMemory();
    }
    // One recomputation serves 8 samples while gliding.
    reportRealtime(state, 8 * state.iterations());
}
} // namespace

BENCHMARK(BM_EngineSteady)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGliding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineWorstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetDamping)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BankStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeightCrossfadeStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeVectors)->Unit(benchmark::kMicrosecond);
