// zm_speed: the engine's speed table in one run. At 44.1 and 48 kHz, one
// core: the floor (the bare resonator bank step), the engine's processSample
// idle, steady and in the worst case, its preparation, and the peer (a
// zita-convolver convolution reverb of the same length) side by side.
//
// Usage: zm_speed [--rounds N] [--seconds S]

#include "bench/speed_common.h"
#include "bench/speed_engine_states.h"
#include "bench/speed_peer_zita.h"

#include "engine/HV_Simd.h"
#include "engine/HV_ZMreverb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zm_speed;

namespace
{
constexpr double kRates[2] = { 44100.0, 48000.0 };
constexpr int kPeerBlocks[3] = { 64, 512, 1024 };
constexpr double kPeerSeconds = 3.4;

struct Options
{
    int rounds = 5;
    double seconds = 1.0;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rounds") == 0)
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            o.seconds = std::max(0.05, std::atof(argv[i + 1]));
    }
    return o;
}

// The bank step alone on a prepared engine's arrays, as the engine calls it.
class FloorDriver
{
public:
    explicit FloorDriver(double rate) : engine(std::make_unique<HV_ZMreverb>()) { engine->prepare(rate); }
    void run(long samples)
    {
        float yL = 0.0f, yR = 0.0f;
        for (long n = 0; n < samples; ++n)
        {
            engine->bankStep(noise.next(), yL, yR);
            sink += yL + yR;
        }
    }
    float sink = 0.0f;

private:
    std::unique_ptr<HV_ZMreverb> engine;
    Noise noise;
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The rendered samples end up here, so that no work is optimised away.
volatile float keepAlive = 0.0f;
} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    // Whole blocks of every block size used below.
    const long samplesPerRound = std::max(1024L, static_cast<long>(options.seconds * 48.0) * 1024L);

    std::printf("Instruction set chosen at run time: %s\n", hv_simdLevel());
    std::printf("CPU time, best of %d rounds of %ld samples per case; engine blocks of %d samples.\n\n",
                options.rounds, samplesPerRound, kEngineBlock);

    // Engine table.
    std::printf("| rate | case | us/sample | x real time | ratio to floor | target |\n");
    std::printf("|---|---|---:|---:|---:|---|\n");
    for (double rate : kRates)
    {
        FloorDriver floorDriver(rate);
        EngineDriver idle(rate, EngineState::idle);
        EngineDriver steady(rate, EngineState::steady);
        EngineDriver worst(rate, EngineState::worst);
        // Past the first crossfade and bake, into the state being measured.
        steady.run(static_cast<long>(rate));
        worst.run(static_cast<long>(rate));
        idle.run(static_cast<long>(rate));

        std::vector<Case> cases;
        cases.push_back({ "floor (bank step alone)", [&](long n) { floorDriver.run(n); } });
        cases.push_back({ "idle", [&](long n) { idle.run(n); } });
        cases.push_back({ "steady", [&](long n) { steady.run(n); } });
        cases.push_back({ "worst case", [&](long n) { worst.run(n); } });
        measure(cases, samplesPerRound, options.rounds);

        const double floorCost = cases[0].bestSecondsPerSample;
        const double steadyCost = cases[2].bestSecondsPerSample;
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            const double ratio = c.bestSecondsPerSample / floorCost;
            const char* target = "";
            char note[64] = "";
            if (i == 1)
            {
                std::snprintf(note, sizeof note, "< 1%% of steady: %.2f%% %s", 100.0 * c.bestSecondsPerSample / steadyCost,
                              verdict(c.bestSecondsPerSample < 0.01 * steadyCost));
                target = note;
            }
            else if (i == 2)
            {
                std::snprintf(note, sizeof note, "<= 1.3x floor: %s", verdict(ratio <= 1.3));
                target = note;
            }
            else if (i == 3)
            {
                std::snprintf(note, sizeof note, "<= 2x floor: %s", verdict(ratio <= 2.0));
                target = note;
            }
            std::printf("| %.1f kHz | %s | %.3f | %.1f | %.2f | %s |\n", rate / 1000.0, c.name.c_str(),
                        microseconds(c.bestSecondsPerSample), timesRealTime(c.bestSecondsPerSample, rate), ratio,
                        target);
        }
        std::fflush(stdout);
        keepAlive = floorDriver.sink + idle.sink + steady.sink + worst.sink;
    }

    // Preparation: a new engine's first preparation and a re-preparation.
    std::printf("\n| rate | HV_ZMreverb::prepare | ms | target |\n|---|---|---:|---|\n");
    for (double rate : kRates)
    {
        const double first = bestOf(options.rounds, [rate] {
            auto e = std::make_unique<HV_ZMreverb>();
            e->prepare(rate);
        });
        auto again = std::make_unique<HV_ZMreverb>();
        again->prepare(rate);
        const double repeat = bestOf(options.rounds, [&] { again->prepare(rate); });
        std::printf("| %.1f kHz | first (new engine) | %.2f | < 150 ms: %s |\n", rate / 1000.0, 1e3 * first,
                    verdict(first < 0.150));
        std::printf("| %.1f kHz | again (same engine) | %.2f | < 150 ms: %s |\n", rate / 1000.0, 1e3 * repeat,
                    verdict(repeat < 0.150));
    }
    std::printf("\nEngine object: %.1f KB (plus the head-related tables it allocates in prepare).\n",
                static_cast<double>(sizeof(HV_ZMreverb)) / 1024.0);

    // The peer, side by side with the engine at the same blocks.
    std::printf("\n| rate | block | peer: zita-convolver, %.1f s two-ear IR, us/sample | x real time | engine steady "
                "/ peer |\n|---|---:|---:|---:|---:|\n",
                kPeerSeconds);
    for (double rate : kRates)
    {
        std::vector<float> left, right;
        renderEngineResponse(rate, kPeerSeconds, left, right);
        EngineDriver steady(rate, EngineState::steady);
        steady.run(static_cast<long>(rate));
        std::vector<std::unique_ptr<ZitaPeer>> peers;
        std::vector<Case> cases;
        cases.push_back({ "engine steady", [&](long n) { steady.run(n); } });
        for (int block : kPeerBlocks)
        {
            peers.push_back(std::make_unique<ZitaPeer>(left, right, block));
            ZitaPeer* peer = peers.back().get();
            peer->run(static_cast<long>(rate) / block * block);
            Case c { "peer", [peer](long n) { peer->run(n); } };
            c.chargeWholeProcess = true;
            cases.push_back(c);
        }
        measure(cases, samplesPerRound, options.rounds);
        for (size_t i = 1; i < cases.size(); ++i)
        {
            const double cost = cases[i].bestSecondsPerSample;
            std::printf("| %.1f kHz | %d | %.3f | %.1f | %.1f |\n", rate / 1000.0, kPeerBlocks[i - 1], microseconds(cost),
                        timesRealTime(cost, rate), cases[0].bestSecondsPerSample / cost);
        }
    }
    return 0;
}
