#include <gtest/gtest.h>
#include "engine/HV_ZMreverb.h"

TEST(EngineSmoke, Constructs)
{
    auto* e = new HV_ZMreverb();
    delete e;
    SUCCEED();
}

#include "common/AllocationCounter.h"
#include <vector>

TEST(AllocationCounter, SeesAnAllocationOnThisThread)
{
    zm_test::AllocationCounter counter;
    std::vector<int> v(16);
    EXPECT_EQ(counter.allocations(), 1u);
}
