#pragma once

// Shared pieces of the speed table programs: CPU clocks, a deterministic
// noise source, the engine's input states and the table printing. Times are
// CPU time, not wall time, so that a busy machine inflates them as little as
// possible; every case runs in several rounds and keeps its best round.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace zm_speed
{
// CPU seconds of the calling thread, or of the whole process (all threads),
// which is what a case with worker threads has to be charged.
inline double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double processSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// White noise at -12 dBFS from a fixed linear congruential generator.
struct Noise
{
    std::uint32_t state = 987654321u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return 0.25f * (static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
};

// One measured case: `run(samples)` renders that many samples and keeps its
// own state between calls (a case continues where the last round stopped).
struct Case
{
    std::string name;
    std::function<void(long samples)> run;
    bool chargeWholeProcess = false; // worker threads take part
    double bestSecondsPerSample = 1e30;
};

// Runs every case once per round, interleaved, so that a slow phase of the
// machine hits all of them alike; keeps each case's fastest round.
inline void measure(std::vector<Case>& cases, long samplesPerRound, int rounds)
{
    for (int r = 0; r < rounds; ++r)
        for (Case& c : cases)
        {
            const double t0 = c.chargeWholeProcess ? processSeconds() : threadSeconds();
            c.run(samplesPerRound);
            const double t1 = c.chargeWholeProcess ? processSeconds() : threadSeconds();
            c.bestSecondsPerSample = std::min(c.bestSecondsPerSample, (t1 - t0) / static_cast<double>(samplesPerRound));
        }
}

// Best of `rounds` single calls, in seconds (for preparation times).
inline double bestOf(int rounds, const std::function<void()>& call)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r)
    {
        const double t0 = threadSeconds();
        call();
        best = std::min(best, threadSeconds() - t0);
    }
    return best;
}

inline double microseconds(double seconds) { return seconds * 1e6; }

// Audio seconds rendered per CPU second at the rate.
inline double timesRealTime(double secondsPerSample, double rate) { return 1.0 / (secondsPerSample * rate); }
} // namespace zm_speed
