// zm_speed: the engine's speed table in one run. At 44.1 and 48 kHz, one
// core: the floor (the bare time-blocked resonator bank), the engine idle,
// steady and in the worst case through the per-sample road and through the
// block call, its preparation, and the peer (a zita-convolver convolution
// reverb of the same length) side by side.
//
// Usage: zm_speed [--rounds N] [--seconds S] [--engine-only]

#include "bench/speed_bank.h"
#include "bench/speed_common.h"
#include "bench/speed_engine_states.h"
#include "bench/speed_peer_zita.h"

#include "engine/HV_BankRun.h"
#include "engine/HV_DirectHrtf.h"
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
    bool engineOnly = false;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--engine-only") == 0)
            o.engineOnly = true;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rounds") == 0)
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            o.seconds = std::max(0.05, std::atof(argv[i + 1]));
    }
    return o;
}

// The floor: the bare time-blocked bank on its own rows (the engine's
// coefficients), runs of 8 samples as the block call makes them, with the
// kernel of the level in use (no weight moves, no position filter, nothing
// else).
class FloorDriver
{
public:
    explicit FloorDriver(double rate) : bank(designedBank(rate)) {}
    void run(long samples)
    {
        float s[kBankMaxRun], d[kBankMaxRun], yL[kBankMaxRun], yR[kBankMaxRun];
        zm_test::BankArrays& b = *bank;
        const HV_BankRunStates states { b.u[1], b.u[2], b.w[1], b.w[2], b.u[1], b.u[2], b.w[1], b.w[2] };
        for (long n = 0; n < samples; n += kBankMaxRun)
        {
            for (int t = 0; t < kBankMaxRun; ++t)
            {
                s[t] = noise.next();
                d[t] = noise.next();
            }
            hv_bankRun(b.rows(), states, s, d, kBankMaxRun, 0.0f, false, nullptr, yL, yR);
            sink += yL[0] + yR[kBankMaxRun - 1];
        }
    }
    float sink = 0.0f;

private:
    std::unique_ptr<zm_test::BankArrays> bank;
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
    std::printf("CPU time, best of %d rounds of %ld samples per case; engine blocks of %d samples.\n\n", options.rounds,
                samplesPerRound, kEngineBlock);

    // Engine table: each state through the reference road (processSample,
    // sample by sample) and through the block call the processor uses.
    std::printf("Bank run kernel: %s.\n", hv_bankRunLevel());
    std::printf("Direct filter design: %s.\n\n", hv_directDesignLevel());
    std::printf("| rate | case | per sample: us/sample | block: us/sample | x real time | block speed-up "
                "| block / floor | target |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---|\n");
    for (double rate : kRates)
    {
        FloorDriver floorDriver(rate);
        const EngineState states[3] = { EngineState::idle, EngineState::steady, EngineState::worst };
        const char* names[3] = { "idle", "steady", "worst case" };
        std::vector<std::unique_ptr<EngineDriver>> drivers;
        std::vector<Case> cases;
        cases.push_back({ "floor (time-blocked bank alone)", [&](long n) { floorDriver.run(n); } });
        for (int i = 0; i < 3; ++i)
            for (EngineCall call : { EngineCall::perSample, EngineCall::block })
            {
                drivers.push_back(std::make_unique<EngineDriver>(rate, states[i], call));
                EngineDriver* driver = drivers.back().get();
                // Past the first crossfade and bake, into the state measured.
                driver->run(static_cast<long>(rate) / kEngineBlock * kEngineBlock);
                cases.push_back({ names[i], [driver](long n) { driver->run(n); } });
            }
        measure(cases, samplesPerRound, options.rounds);

        const double floorCost = cases[0].bestSecondsPerSample;
        std::printf("| %.1f kHz | %s | | %.3f | %.1f | | 1.00 | |\n", rate / 1000.0, cases[0].name.c_str(),
                    microseconds(floorCost), timesRealTime(floorCost, rate));
        const double steadyBlock = cases[4].bestSecondsPerSample;
        for (int i = 0; i < 3; ++i)
        {
            const double perSample = cases[static_cast<size_t>(1 + 2 * i)].bestSecondsPerSample;
            const double block = cases[static_cast<size_t>(2 + 2 * i)].bestSecondsPerSample;
            char target[96] = "";
            if (i == 0)
                std::snprintf(target, sizeof target, "< 1%% of steady: %.2f%% %s", 100.0 * block / steadyBlock,
                              verdict(block < 0.01 * steadyBlock));
            std::printf("| %.1f kHz | %s | %.3f | %.3f | %.1f | %.2fx | %.2f | %s |\n", rate / 1000.0, names[i],
                        microseconds(perSample), microseconds(block), timesRealTime(block, rate), perSample / block,
                        block / floorCost, target);
        }
        std::fflush(stdout);
        float sinks = floorDriver.sink;
        for (const auto& driver : drivers)
            sinks += driver->sink;
        keepAlive = sinks;
    }

    if (options.engineOnly)
        return 0;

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
            std::printf("| %.1f kHz | %d | %.3f | %.1f | %.1f |\n", rate / 1000.0, kPeerBlocks[i - 1],
                        microseconds(cost), timesRealTime(cost, rate), cases[0].bestSecondsPerSample / cost);
        }
    }
    return 0;
}
