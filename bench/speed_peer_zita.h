#pragma once

// The peer the engine is compared with: a static binaural convolution reverb
// of the same length, what a user would pick if the listener never moved.
// A 3.4 s two-ear impulse response rendered by the engine itself (mono in,
// two ears out) runs through zita-convolver's non-uniformly partitioned
// convolution, one input and two outputs, block by block.
//
// zita-convolver computes its longer partitions in worker threads. They run
// here in its synchronous mode (each block waits for every partition due),
// and the case is charged the CPU time of the whole process, so the figure
// is the peer's whole cost as if it ran on one core.

#include "bench/speed_common.h"

#include <vector>

namespace zm_speed
{
// The engine's response to a unit impulse at (5.0, 11.0), head straight
// ahead: `seconds` of the left and the right ear.
void renderEngineResponse(double rate, double seconds, std::vector<float>& left, std::vector<float>& right);

class ZitaPeer
{
public:
    ZitaPeer(const std::vector<float>& left, const std::vector<float>& right, int blockSize);
    ~ZitaPeer();
    ZitaPeer(const ZitaPeer&) = delete;
    ZitaPeer& operator=(const ZitaPeer&) = delete;

    void run(long samples);
    float sink = 0.0f;

private:
    struct Impl;
    Impl* impl;
    int block;
    Noise noise;
};
} // namespace zm_speed
