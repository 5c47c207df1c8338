// zm_speed_processor: the processor's processBlock in the three states
// (idle, steady, worst case) at blocks of 64, 512 and 1024 samples, at 44.1
// and 48 kHz, with the zita-convolver peer at the same blocks; the memory one
// processor instance holds; and the first blocks after waking.
//
// Usage: zm_speed_processor [--rounds N] [--seconds S]
// The processor's constructor sets up its per-user data folder; the program
// points HOME at a scratch folder first so that it never touches the real one.

#include "bench/speed_common.h"
#include "bench/speed_peer_zita.h"

#include "engine/HV_Simd.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zm_speed;

namespace
{
constexpr double kRates[2] = { 44100.0, 48000.0 };
constexpr int kBlocks[3] = { 64, 512, 1024 };

enum class State
{
    idle,
    steady,
    worst
};

const char* stateName(State s) { return s == State::idle ? "idle" : s == State::steady ? "steady" : "worst case"; }

std::unique_ptr<ZMSpatialReverbAudioProcessor> makeProcessor(double rate, int block)
{
    auto p = std::make_unique<ZMSpatialReverbAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    p->setBusesLayout(layout);
    // As the framework prepares: 1024 or the largest block seen, if larger.
    p->prepareToPlay(rate, std::max(1024, block));
    return p;
}

void setParameter(ZMSpatialReverbAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Drives one processor block by block in one state, as a host would: the
// worst case moves the listener between far corners (it never arrives),
// turns the head back and forth at the fastest rate its ramp allows, and
// changes the damping in every block.
class ProcessorDriver
{
public:
    ProcessorDriver(double sampleRate, int blockSize, State driven)
        : rate(sampleRate), block(blockSize), state(driven), processor(makeProcessor(sampleRate, blockSize)),
          buffer(2, blockSize)
    {
    }

    void run(long samples)
    {
        for (long done = 0; done < samples; done += block)
        {
            if (state == State::worst)
                changeParameters();
            for (int ch = 0; ch < 2; ++ch)
            {
                float* d = buffer.getWritePointer(ch);
                for (int n = 0; n < block; ++n)
                    d[n] = state == State::idle ? 0.0f : noise.next();
            }
            processor->processBlock(buffer, midi);
            sink += buffer.getSample(0, block - 1);
        }
    }

    float sink = 0.0f;

private:
    void changeParameters()
    {
        const long samplesSoFar = blocks * block;
        ++blocks;
        // Far corners, swapped every 4 seconds of audio.
        const bool far = static_cast<long>(samplesSoFar / (4.0 * rate)) % 2 != 0;
        setParameter(*processor, "xpos", far ? 0.8f : 9.3f);
        setParameter(*processor, "ypos", far ? 0.0f : 12.0f);
        // The head ramp turns at 720 degrees per second: a 340 degree swing
        // every half second keeps it turning without a pause.
        const bool left = static_cast<long>(samplesSoFar / (0.5 * rate)) % 2 != 0;
        setParameter(*processor, "headangle", left ? -170.0f : 170.0f);
        setParameter(*processor, "damping", blocks % 2 != 0 ? 1.05f : 1.0f);
    }

    double rate;
    int block;
    State state;
    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    Noise noise;
    long blocks = 0;
};

// Waking after a pause in which the listener moved and turned: the CPU time
// of each of the first four blocks of sound against the median steady
// block, at 48 kHz in 64-sample blocks. Each trial stops the transport (the
// host's reset: the engine is idle at once), moves the listener between two
// places with different head angles, and starts a sound either after a
// pause of two seconds or in the very block of the change; and, for
// comparison, after the same pause with nothing changed, and the same change
// while the sound goes on (no pause).
class WakeDriver
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 64;
    // Long enough for the listener's walk (under a second here) and a bake.
    static constexpr double kPause = 2.0;

    WakeDriver() : processor(makeProcessor(kRate, kBlock)), buffer(2, kBlock) {}

    // Per case, medians over the trials: the dearest of the first four
    // blocks, and its ratio to the median steady block of the same trial
    // (measured right after it, so that a busy machine weighs on both alike).
    struct Result
    {
        double wake[4];
        double ratio[4];
        double steady;
    };
    enum Sound
    {
        unchanged,
        afterPause,
        sameBlock,
        whileSounding
    };

    Result run(int trials)
    {
        std::vector<double> wake[4], ratio[4], steady;
        for (int t = 0; t < trials; ++t)
        {
            // The same pause with nothing changed: what any wake costs.
            processor->reset();
            blocks(static_cast<int>(kPause * kRate) / kBlock, false, nullptr);
            measureWake(unchanged, wake, ratio, steady);

            processor->reset();
            moveListener(2 * t);
            blocks(static_cast<int>(kPause * kRate) / kBlock, false, nullptr);
            measureWake(afterPause, wake, ratio, steady);

            processor->reset();
            blocks(static_cast<int>(kRate) / 4 / kBlock, false, nullptr);
            moveListener(2 * t + 1);
            measureWake(sameBlock, wake, ratio, steady);

            // The same change with no pause: what walking and turning cost.
            moveListener(2 * t);
            measureWake(whileSounding, wake, ratio, steady);
        }
        Result r {};
        for (int c = 0; c < 4; ++c)
        {
            r.wake[c] = median(wake[c]);
            r.ratio[c] = median(ratio[c]);
        }
        r.steady = median(steady);
        return r;
    }

private:
    void moveListener(int step)
    {
        const bool there = step % 2 != 0;
        setParameter(*processor, "xpos", there ? 3.2f : 7.0f);
        setParameter(*processor, "ypos", there ? 4.5f : 10.0f);
        setParameter(*processor, "headangle", there ? -45.0f : 60.0f);
    }

    // The first four blocks of sound, then (once the glides have ended and
    // the listener and head are still) 100 steady blocks.
    void measureWake(Sound sound, std::vector<double>* wake, std::vector<double>* ratio, std::vector<double>& steady)
    {
        std::vector<double> first, still;
        blocks(4, true, &first);
        blocks(static_cast<int>(1.5 * kRate) / kBlock, true, nullptr);
        blocks(100, true, &still);
        const double dearest = *std::max_element(first.begin(), first.end());
        wake[sound].push_back(dearest);
        ratio[sound].push_back(dearest / median(still));
        steady.insert(steady.end(), still.begin(), still.end());
    }

    // Runs n blocks of noise or silence, appending each block's CPU time.
    void blocks(int n, bool sound, std::vector<double>* times)
    {
        for (int b = 0; b < n; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                float* d = buffer.getWritePointer(ch);
                for (int i = 0; i < kBlock; ++i)
                    d[i] = sound ? noise.next() : 0.0f;
            }
            const double t0 = threadSeconds();
            processor->processBlock(buffer, midi);
            const double t1 = threadSeconds();
            if (times != nullptr)
                times->push_back(t1 - t0);
            sink += buffer.getSample(0, kBlock - 1);
        }
    }

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    Noise noise;

public:
    float sink = 0.0f;
};

// Heap bytes in use (glibc), including the large blocks it maps directly.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void useScratchHome()
{
    const std::string home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getChildFile("zm_speed_home")
                                 .getFullPathName()
                                 .toStdString();
    juce::File(home).createDirectory();
    setenv("HOME", home.c_str(), 1);
}
} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    double seconds = 1.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(0.05, std::atof(argv[i + 1]));
    }
    const long samplesPerRound = std::max(1024L, static_cast<long>(seconds * 48.0) * 1024L);

    useScratchHome();
    juce::ScopedJuceInitialiser_GUI framework;

    std::printf("Instruction set chosen at run time: %s\n", hv_simdLevel());
    std::printf("CPU time, best of %d rounds of %ld samples per case; stereo in and out.\n\n", rounds, samplesPerRound);

    // Memory: the second instance's growth of the heap (the first one also
    // sets up the framework's shared objects, and the modal transfer table
    // that every engine of the process prepared for the same modes shares).
    {
        auto first = makeProcessor(48000.0, 1024);
        const size_t before = heapInUse();
        auto second = makeProcessor(48000.0, 1024);
        const size_t after = heapInUse();
        std::printf("Memory held by one prepared processor instance: %.2f MB (object %.1f KB, of which engine "
                    "%.1f KB; the rest is the per-instance head-related data and the framework's parameter tree; the "
                    "modal transfer table is shared with the first instance).\n\n",
                    static_cast<double>(after - before) / (1024.0 * 1024.0),
                    static_cast<double>(sizeof(ZMSpatialReverbAudioProcessor)) / 1024.0,
                    static_cast<double>(sizeof(HV_ZMreverb)) / 1024.0);
    }

    std::printf("| rate | block | processBlock idle, us/sample | steady | worst case | x real time (idle / steady / "
                "worst) | peer (zita-convolver), us/sample | steady / peer |\n");
    std::printf("|---|---:|---:|---:|---:|---|---:|---:|\n");
    for (double rate : kRates)
    {
        std::vector<float> left, right;
        renderEngineResponse(rate, 3.4, left, right);
        for (int block : kBlocks)
        {
            std::vector<std::unique_ptr<ProcessorDriver>> drivers;
            std::vector<Case> cases;
            for (State s : { State::idle, State::steady, State::worst })
            {
                drivers.push_back(std::make_unique<ProcessorDriver>(rate, block, s));
                ProcessorDriver* d = drivers.back().get();
                d->run(static_cast<long>(rate) / block * block); // into the state
                cases.push_back({ stateName(s), [d](long n) { d->run(n); } });
            }
            ZitaPeer peer(left, right, block);
            peer.run(static_cast<long>(rate) / block * block);
            Case peerCase { "peer", [&peer](long n) { peer.run(n); } };
            peerCase.chargeWholeProcess = true;
            cases.push_back(peerCase);
            measure(cases, samplesPerRound, rounds);

            const double idle = cases[0].bestSecondsPerSample;
            const double steady = cases[1].bestSecondsPerSample;
            const double worst = cases[2].bestSecondsPerSample;
            const double peerCost = cases[3].bestSecondsPerSample;
            std::printf("| %.1f kHz | %d | %.3f | %.3f | %.3f | %.0f / %.1f / %.1f | %.3f | %.1f |\n", rate / 1000.0,
                        block, microseconds(idle), microseconds(steady), microseconds(worst), timesRealTime(idle, rate),
                        timesRealTime(steady, rate), timesRealTime(worst, rate), microseconds(peerCost),
                        steady / peerCost);
            std::fflush(stdout);
        }
    }

    {
        WakeDriver waking;
        const WakeDriver::Result r = waking.run(std::max(9, 3 * rounds));
        std::printf("\nWaking at 48 kHz in 64-sample blocks, the listener moved and the head turned during the "
                    "pause: the dearest of the first four blocks of sound (median over %d trials) against the median "
                    "steady block.\n\n",
                    std::max(9, 3 * rounds));
        std::printf("| sound comes | dearest of first four, us | median steady block, us | ratio (median over "
                    "trials) |\n");
        std::printf("|---|---:|---:|---:|\n");
        const char* names[4] = { "after a 2 s pause, nothing changed", "after a 2 s pause",
                                 "in the block of the change", "no pause: the change while sounding" };
        for (int c = 0; c < 4; ++c)
            std::printf("| %s | %.1f | %.1f | %.2f |\n", names[c], microseconds(r.wake[c]), microseconds(r.steady),
                        r.ratio[c]);
    }
    return 0;
}
