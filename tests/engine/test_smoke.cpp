/*
 * Checks that the allocation counter records one heap allocation made on this thread.
 */
#include <gtest/gtest.h>

#include "common/AllocationCounter.h"
#include <vector>

TEST(AllocationCounter, SeesAnAllocationOnThisThread)
{
    zm_test::AllocationCounter counter;
    // Sixteen ints need one allocation, made after the counter starts.
    std::vector<int> v(16);
    EXPECT_EQ(counter.allocations(), 1u);
}
