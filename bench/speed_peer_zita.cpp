/*
 * Renders the engine's two-ear response to a unit impulse and replays it through zita-convolver as
 * the comparison peer. renderEngineResponse drives the engine sample by sample with the head angle
 * at 0 and records each ear. ZitaPeer loads the two ears as the responses of one input to two
 * outputs and starts the convolver. Its run then feeds noise block by block. The destructor stops
 * processing and cleans up before freeing Impl.
 */
#include "bench/speed_peer_zita.h"

#include "engine/HV_ZMreverb.h"

#include <zita-convolver.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sched.h>

namespace zm_speed
{
void renderEngineResponse(double rate, double seconds, std::vector<float>& left, std::vector<float>& right)
{
    auto engine = std::make_unique<HV_ZMreverb>();
    engine->prepare(rate);
    engine->setDamping(1.0f);
    engine->setBass(1.0f);
    // The length truncates: 3.4 s at 48 kHz gives 163200 samples.
    const long length = static_cast<long>(seconds * rate);
    left.assign(static_cast<size_t>(length), 0.0f);
    right.assign(static_cast<size_t>(length), 0.0f);
    for (long n = 0; n < length; ++n)
    {
        // Only the first sample is 1; the rest is silence, so the outputs are the impulse
        // response.
        const float x = n == 0 ? 1.0f : 0.0f;
        engine->processSample(x, x, x, 0.0f, false, 1.0f, left[static_cast<size_t>(n)], right[static_cast<size_t>(n)]);
    }
}

struct ZitaPeer::Impl
{
    Convproc convolver;
};

ZitaPeer::ZitaPeer(const std::vector<float>& left, const std::vector<float>& right, int blockSize)
    : impl(new Impl), block(blockSize)
{
    const auto length = static_cast<uint32_t>(left.size());
    // Smallest partition = the block (no added latency), growing to the
    // largest partition zita-convolver offers.
    if (impl->convolver.configure(1, 2, length, static_cast<uint32_t>(block), static_cast<uint32_t>(block),
                                  Convproc::MAXPART, 0.0f)
        != 0)
    {
        std::fprintf(stderr, "zita-convolver: configure failed\n");
        std::exit(1);
    }
    // Input 0 feeds output 0 with the left ear and output 1 with the right ear.
    impl->convolver.impdata_create(0, 0, 1, const_cast<float*>(left.data()), 0, static_cast<int32_t>(length));
    impl->convolver.impdata_create(0, 1, 1, const_cast<float*>(right.data()), 0, static_cast<int32_t>(length));
    if (impl->convolver.start_process(0, SCHED_OTHER) != 0)
    {
        std::fprintf(stderr, "zita-convolver: start_process failed\n");
        std::exit(1);
    }
}

ZitaPeer::~ZitaPeer()
{
    impl->convolver.stop_process();
    impl->convolver.cleanup();
    delete impl;
}

void ZitaPeer::run(long samples)
{
    // Only whole blocks run, so a count is rounded up: 1000 samples at block 512 render 1024.
    for (long done = 0; done < samples; done += block)
    {
        float* in = impl->convolver.inpdata(0);
        for (int n = 0; n < block; ++n)
            in[n] = noise.next();
        // The true argument makes each block wait for every partition due, including those in
        // worker threads.
        impl->convolver.process(true);
        const float* outL = impl->convolver.outdata(0);
        const float* outR = impl->convolver.outdata(1);
        // Only the last sample of each output is summed, which is enough to keep the work from
        // being discarded.
        sink += outL[block - 1] + outR[block - 1];
    }
}
} // namespace zm_speed
