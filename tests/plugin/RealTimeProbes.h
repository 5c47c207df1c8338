#pragma once

// Probes that prove a code path real-time safe: no lock taken, no system
// call made, nothing logged. (Allocations: common/AllocationCounter.h.)

#include <cstddef>
#include <functional>

namespace zm_test
{
// Counts pthread mutex and rwlock acquisitions made by the calling thread
// while a guard is armed (the test executable interposes those functions).
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();
    LockCounter(const LockCounter&) = delete;
    LockCounter& operator=(const LockCounter&) = delete;

    std::size_t locks() const;

private:
    std::size_t locksAtStart;
};

enum class SystemCallProbe
{
    none,        // fn ran to its end without a single system call
    made,        // fn made a system call (the probe stopped it there)
    unavailable, // the kernel offers no seccomp filter here
};

// Runs fn in a forked child process in which every system call but exit
// terminates the child. Whatever fn changes stays in the child.
SystemCallProbe probeSystemCalls(const std::function<void()>& fn);

// Messages written to the framework's logger so far (counted by the test main).
std::size_t loggedMessages();
} // namespace zm_test
