#pragma once

// Counts heap allocations made by the calling thread while a guard is armed,
// so a test can prove that a real-time path allocates nothing.

#include <cstddef>

namespace zm_test
{
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations and frees seen on this thread since construction.
    std::size_t allocations() const;
    std::size_t frees() const;

private:
    std::size_t allocationsAtStart;
    std::size_t freesAtStart;
};
} // namespace zm_test
