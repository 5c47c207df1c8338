// Costs of the head-related treatment: the preparations (which may run on the
// audio thread when the host re-prepares for a longer block), one bake step,
// one filter design and the direct filter pair per sample.

#include <benchmark/benchmark.h>

#include "engine/HV_DirectDesign.h"
#include "engine/HV_Fft.h"
#include "engine/HV_Hrtf.h"
#include "engine/HV_Simd.h"
#include "engine/HV_ZMreverb.h"
#include "tests/common/EngineTestAccess.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "hv_modal_tables.inc"

namespace
{
constexpr int kModes = 5000;

std::unique_ptr<HV_ModalHrtf> bakedModal()
{
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(hv_fCommon, kModes);
    m->bakeAll();
    return m;
}

// Again for the same modes: the mode data is kept, the banks and records reset.
void BM_ModalRePrepare(benchmark::State& state)
{
    auto m = std::make_unique<HV_ModalHrtf>();
    for (auto _ : state)
    {
        m->prepare(hv_fCommon, kModes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModalRePrepare)->Unit(benchmark::kMillisecond);

// A first preparation: 256 transforms of 4096 points and the equalisation.
void BM_ModalPrepareFirst(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto m = std::make_unique<HV_ModalHrtf>();
        m->prepare(hv_fCommon, kModes);
        benchmark::DoNotOptimize(m.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModalPrepareFirst)->Unit(benchmark::kMillisecond);

void BM_ModalBakeAll(benchmark::State& state)
{
    auto m = bakedModal();
    for (auto _ : state)
    {
        m->bakeAll();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModalBakeAll)->Unit(benchmark::kMicrosecond);

// One call of the per-sample driver while a bake runs: 10 modes, both ears.
void BM_ModalBakeStep(benchmark::State& state)
{
    auto m = bakedModal();
    float angle = 5.0f;
    for (auto _ : state)
    {
        const bool finished = m->bakeStep(angle);
        benchmark::DoNotOptimize(finished);
        if (finished)
            angle += 5.0f; // keep a bake running
    }
}
BENCHMARK(BM_ModalBakeStep);

void BM_DirectPrepare(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    auto d = std::make_unique<HV_DirectHrtf>();
    for (auto _ : state)
    {
        d->prepare(rate);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectPrepare)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// The whole engine's preparation, which includes both head-related
// preparations, the first bake and the first design (goal: under 150 ms, as
// it may run on the audio thread): the first one of a new engine, and a
// re-preparation at the same rate.
void BM_HrtfWholeEnginePrepareFirst(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto engine = std::make_unique<HV_ZMreverb>();
        engine->prepare((double)state.range(0));
        benchmark::DoNotOptimize(engine.get());
    }
}
BENCHMARK(BM_HrtfWholeEnginePrepareFirst)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

void BM_HrtfWholeEngineRePrepare(benchmark::State& state)
{
    auto engine = std::make_unique<HV_ZMreverb>();
    engine->prepare((double)state.range(0));
    for (auto _ : state)
    {
        engine->prepare((double)state.range(0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HrtfWholeEngineRePrepare)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// One design of the pair: the head moves 5 degrees per iteration, and a
// design is due at every fourth call (the three calls in between only count).
void BM_DirectDesign(benchmark::State& state)
{
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare((double)state.range(0));
    float angle = 0.0f;
    for (auto _ : state)
    {
        angle += 5.0f;
        for (int call = 0; call < 4; ++call)
            d->setDirection(angle);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectDesign)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

// The design's spectrum and inverse transform by the version of each level,
// side by side in one run (Arg: 0 the baseline/x86-64-v3 loops, 4 the
// AVX-512 version), on the same blend between two azimuths at 44.1 kHz.
void BM_DirectDesignLevel(benchmark::State& state)
{
    void (*design)(const HV_DesignJob&) = hv_directDesignDefault;
    if (state.range(0) == 4)
    {
#if defined(HV_BANK_RUN_X86) && !defined(HV_SIMD_DISABLE_CLONES)
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("x86-64-v4"))
        {
            state.SkipWithError("the CPU does not run x86-64-v4");
            return;
        }
        design = hv_directDesignX86v4;
#else
        state.SkipWithError("built without the AVX-512 design");
        return;
#endif
    }
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare(44100.0);
    const HV_DesignJob job = HV_EngineTestAccess::designJob(*d, 20, 21, 0.37f);
    for (auto _ : state)
    {
        design(job);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectDesignLevel)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

// The design's inverse transform alone (both ears in one 512-point transform,
// the spectrum in bit-reversed order). Every iteration transforms a fresh
// copy of one saved spectrum (transforming the last output again would soon
// time zeros); the copies are made outside the timing, sixteen at a time so
// that pausing the timer adds little (they stay in the second-level cache).
void BM_DesignInverseTransform(benchmark::State& state)
{
    const int n = 512;
    constexpr int kCopies = 16;
    std::vector<double> wr(n - 1), wi(n - 1), savedRe(n), savedIm(n);
    hv_fftInverseTwiddles(wr.data(), wi.data(), n);
    for (int i = 0; i < n; ++i)
    {
        savedRe[i] = 0.001 * (i % 17);
        savedIm[i] = 0.002 * (i % 5);
    }
    std::vector<double> re(kCopies * n), im(kCopies * n);
    int copy = kCopies;
    for (auto _ : state)
    {
        if (copy == kCopies)
        {
            state.PauseTiming();
            for (int c = 0; c < kCopies; ++c)
            {
                std::copy(savedRe.begin(), savedRe.end(), re.begin() + c * n);
                std::copy(savedIm.begin(), savedIm.end(), im.begin() + c * n);
            }
            copy = 0;
            state.ResumeTiming();
        }
        hv_fftInverseSplit(re.data() + copy * n, im.data() + copy * n, n, wr.data(), wi.data());
        ++copy;
        benchmark::ClobberMemory();
    }
    state.SetLabel(hv_simdLevel());
}
BENCHMARK(BM_DesignInverseTransform);

// The filter pair per sample, steady (2 x 336 multiply-adds) and while a
// crossfade runs (plus 2 x 336 blend updates).
void BM_DirectFilterPair(benchmark::State& state)
{
    const bool crossfading = state.range(0) != 0;
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare(44100.0);
    d->setDirection(30.0f);
    float x = 0.25f, left = 0.0f, right = 0.0f;
    for (auto _ : state)
    {
        if (crossfading)
            HV_EngineTestAccess::crossfadeLeft(*d) = 1000; // private: through the tests' accessor
        d->processSample(x, left, right);
        x = -x;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.SetLabel(hv_simdLevel());
}
BENCHMARK(BM_DirectFilterPair)->Arg(0)->Arg(1);
} // namespace
