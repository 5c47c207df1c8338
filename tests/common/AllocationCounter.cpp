/*
 * Replaces the global operator new and delete so that they allocate with malloc or posix_memalign
 * and bump thread-local tallies while at least one AllocationCounter lives on the calling thread.
 * Each counter snapshots the tallies when constructed and reports the differences. Because
 * armedCounters is a depth rather than a flag, counters can nest.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Global replacements of operator new/delete that count per thread while any
// AllocationCounter is alive on that thread. malloc itself is not hooked: the
// engine and the framework's audio paths allocate through operator new.
namespace
{
thread_local int armedCounters = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

void* countedAlloc(std::size_t size, std::size_t alignment)
{
    if (armedCounters > 0)
        ++allocationCount;
    // operator new must return a distinct pointer even for zero bytes, so the request is raised to
    // one byte.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // Over-aligned requests go through posix_memalign, whose memory may be released with
    // std::free, so every delete variant can share countedFree.
    if (alignment > alignof(std::max_align_t))
    {
        if (posix_memalign(&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc(size);
    }
    return p;
}

void countedFree(void* p)
{
    if (p != nullptr && armedCounters > 0)
        ++freeCount;
    std::free(p);
}
} // namespace

namespace zm_test
{
// With nested counters, each reports its own deltas. If A starts at 5 allocations, two more
// happen, B starts at 7, and three more follow, A reports 5 and B reports 3.
AllocationCounter::AllocationCounter() : allocationsAtStart(allocationCount), freesAtStart(freeCount)
{
    ++armedCounters;
}

AllocationCounter::~AllocationCounter() { --armedCounters; }

std::size_t AllocationCounter::allocations() const { return allocationCount - allocationsAtStart; }
std::size_t AllocationCounter::frees() const { return freeCount - freesAtStart; }
} // namespace zm_test

void* operator new(std::size_t size)
{
    if (void* p = countedAlloc(size, alignof(std::max_align_t)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t al)
{
    if (void* p = countedAlloc(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) { return operator new(size, al); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
