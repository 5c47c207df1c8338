#include <gtest/gtest.h>

#include "common/AllocationCounter.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_Hrtf.h"

#include <memory>
#include <vector>

using Inside = HV_EngineTestAccess;

// The audio-thread operations of the head-related treatment work on storage
// sized in prepare(): baking (with a record hand-over and a bank swap),
// filter designs with crossfades, and the filter itself allocate nothing.

namespace
{
// 5000 modes 2 Hz apart: the engine's mode count on a plain grid.
std::vector<double> evenlySpacedModes()
{
    std::vector<double> freqs(5000);
    for (int i = 0; i < 5000; ++i)
        freqs[i] = 80.0 + 2.0 * i;
    return freqs;
}
} // namespace

TEST(HrtfRealTime, BakeStepAllocatesNothing)
{
    const std::vector<double> freqs = evenlySpacedModes();
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(freqs.data(), 5000);
    m->bakeAll();

    zm_test::AllocationCounter counter;
    int completed = 0;
    for (int n = 0; n < 3000; ++n)
    {
        if (n == 700)
            Inside::pendingReady(*m) = true; // records handed over mid-run
        completed += m->bakeStep(n * 0.37f - 200.0f) ? 1 : 0;
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
    EXPECT_GE(completed, 5);
}

TEST(HrtfRealTime, DesignAndFilterAllocateNothing)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        auto d = std::make_unique<HV_DirectHrtf>();
        d->prepare(rate);

        zm_test::AllocationCounter counter;
        int designs = 0;
        float left, right;
        for (int n = 0; n < 4000; ++n)
        {
            d->setDirection(n * 0.9f - 1000.0f);
            designs += Inside::callsSinceDesign(*d) == 0 ? 1 : 0; // restarts only on a design
            d->processSample(n % 7 == 0 ? 0.5f : -0.1f, left, right);
        }
        d->clearHistory();
        d->snapToDesign();
        EXPECT_EQ(counter.allocations(), 0u) << rate;
        EXPECT_EQ(counter.frees(), 0u) << rate;
        EXPECT_GE(designs, 500) << rate;
    }
}

TEST(HrtfRealTime, RepreparationForTheSameModesAndRateAllocatesNothing)
{
    // The host may re-prepare on the audio thread for a longer block; the
    // storage of the first preparation is reused as it is.
    const std::vector<double> freqs = evenlySpacedModes();
    auto m = std::make_unique<HV_ModalHrtf>();
    m->prepare(freqs.data(), 5000);
    m->bakeAll();
    auto d = std::make_unique<HV_DirectHrtf>();
    d->prepare(48000.0);

    zm_test::AllocationCounter counter;
    m->prepare(freqs.data(), 5000);
    m->bakeAll();
    d->prepare(48000.0);
    d->setDirection(12.0f);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
}
