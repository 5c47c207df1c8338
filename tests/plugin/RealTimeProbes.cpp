/*
 * Counts the pthread mutex and rwlock acquisitions the calling thread makes while a LockCounter is
 * armed, by defining those lock functions here and forwarding each to the next definition that
 * dlsym(RTLD_NEXT) finds. The counters are thread_local, so other threads' locks never count, and
 * nested guards each measure against their own starting count. probeSystemCalls forks a child,
 * installs a seccomp filter that allows only exit and exit_group, and runs fn there. The parent
 * reads the child's wait status to tell which outcome happened.
 */
#include "RealTimeProbes.h"

#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>

namespace
{
// Number of live guards on this thread; locks are counted only while it is above zero.
thread_local int armedLockCounters = 0;
thread_local std::size_t lockCount = 0;

void countLock()
{
    if (armedLockCounters > 0)
        ++lockCount;
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwLockFn = int (*)(pthread_rwlock_t*);

// The C library's own functions, looked up on first use. Plain atomics with
// constant initialisation: a guarded static could itself take a lock here.
std::atomic<MutexFn> nextMutexLock { nullptr };
std::atomic<MutexFn> nextMutexTrylock { nullptr };
std::atomic<RwLockFn> nextRdLock { nullptr };
std::atomic<RwLockFn> nextWrLock { nullptr };

template <typename Fn>
Fn next(std::atomic<Fn>& slot, const char* name)
{
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr)
    {
        // Threads racing here each look up the same symbol and store the same pointer.
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}
} // namespace

// Interposed lock functions: count, then forward to the C library.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    countLock();
    return next(nextMutexLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    countLock();
    return next(nextMutexTrylock, "pthread_mutex_trylock")(mutex);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    countLock();
    return next(nextRdLock, "pthread_rwlock_rdlock")(lock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    countLock();
    return next(nextWrLock, "pthread_rwlock_wrlock")(lock);
}

namespace zm_test
{
// The result is the growth since construction: a count of 3 at start and 5 later gives 2.
LockCounter::LockCounter() : locksAtStart(lockCount) { ++armedLockCounters; }
LockCounter::~LockCounter() { --armedLockCounters; }
std::size_t LockCounter::locks() const { return lockCount - locksAtStart; }

SystemCallProbe probeSystemCalls(const std::function<void()>& fn)
{
#if defined(__x86_64__)
    // Child exit code when the filter cannot be installed; the parent reports it as unavailable.
    constexpr int kUnavailable = 77;
    const pid_t child = fork();
    if (child == 0)
    {
        // Only exit and exit_group are let through; anything else ends the
        // child with SIGSYS.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program { static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter };
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            _exit(kUnavailable);
        fn();
        // The raw exit_group is one of the two calls the filter allows, and it skips any work a
        // library exit would do.
        syscall(SYS_exit_group, 0);
    }
    if (child < 0)
        return SystemCallProbe::unavailable;

    int status = 0;
    // Retries until waitpid returns, for example after an interrupted wait.
    while (waitpid(child, &status, 0) < 0)
    {
    }
    // The filter's kill action ends the child with SIGSYS on any other call.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return SystemCallProbe::made;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return SystemCallProbe::none;
    return SystemCallProbe::unavailable;
#else
    (void)fn;
    return SystemCallProbe::unavailable;
#endif
}
} // namespace zm_test
