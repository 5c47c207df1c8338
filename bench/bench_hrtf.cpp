// Costs of the head-related treatment: the preparations (which may run on the
// audio thread when the host re-prepares for a longer block), one bake step,
// one filter design and the direct filter pair per sample.

#include <benchmark/benchmark.h>

#include "engine/HV_Fft.h"
#include "engine/HV_Hrtf.h"
#include "engine/HV_Simd.h"
#include "engine/HV_ZMreverb.h"
#include "tests/common/EngineTestAccess.h"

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

// The design's inverse transform alone (both ears in one 512-point transform,
// the spectrum in bit-reversed order).
void BM_DesignInverseTransform(benchmark::State& state)
{
    const int n = 512;
    std::vector<double> wr(n - 1), wi(n - 1), re(n), im(n);
    hv_fftInverseTwiddles(wr.data(), wi.data(), n);
    for (int i = 0; i < n; ++i)
    {
        re[i] = 0.001 * (i % 17);
        im[i] = 0.002 * (i % 5);
    }
    for (auto _ : state)
    {
        hv_fftInverseSplit(re.data(), im.data(), n, wr.data(), wi.data());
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
