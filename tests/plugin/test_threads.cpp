// The processor's threads side by side, as hosts drive them: blocks on an
// audio thread while a state thread saves and restores sessions, an
// automation thread moves every parameter and a window thread reads the
// meters. CI runs this under ThreadSanitizer too, where any race fails it;
// everywhere the output stays finite.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace zm_test;

TEST(Threads, BlocksRunWhileStatesAutomationAndMetersComeFromOtherThreads)
{
    auto processor = makePrepared(48000.0, 2, 256);
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    const auto input = noise(256, 0.5f, 9u);

    std::atomic<bool> audioDone { false };
    std::atomic<bool> finite { true };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 48; ++block)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input.data(), 256);
            processor->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (!std::isfinite(buffer.getSample(c, i)))
                        finite = false;
        }
        audioDone = true;
    });
    std::thread state([&] {
        while (!audioDone)
        {
            juce::MemoryBlock blob;
            processor->getStateInformation(blob);
            processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        }
    });
    std::thread automation([&] {
        const auto& parameters = processor->getParameters();
        for (int step = 0; !audioDone; ++step)
            parameters[step % parameters.size()]->setValueNotifyingHost(static_cast<float>(step % 101) / 100.0f);
    });
    float loudest = 0.0f;
    while (!audioDone)
        loudest = std::max({ loudest, processor->meterLevelL.load(), processor->meterLevelR.load(),
                             processor->limiterGainMeter.load() });

    audio.join();
    state.join();
    automation.join();
    EXPECT_TRUE(finite.load());
    EXPECT_TRUE(std::isfinite(loudest));
}

// Instances loaded at the same time (a host restoring a session prepares
// them on several threads) share the head-related tables of the hall: the
// first preparation builds them while the others wait, and every instance
// renders exactly what a lone instance renders.
TEST(Threads, InstancesPreparedTogetherShareTheirTablesAndRenderAlike)
{
    const auto input = noise(4096, 0.5f, 21u);
    // Rendered first and let go, so that the instances below build the
    // tables anew.
    const auto alone = process(*makePrepared(48000.0, 2, 512), input, {}, 512);

    constexpr int kInstances = 4;
    std::vector<std::unique_ptr<ZMSpatialReverbAudioProcessor>> processors;
    for (int i = 0; i < kInstances; ++i)
        processors.push_back(makeProcessor());
    std::vector<std::thread> loaders;
    for (auto& processor : processors)
        loaders.emplace_back([&processor] { processor->prepareToPlay(48000.0, 512); });
    for (auto& loader : loaders)
        loader.join();

    std::vector<std::vector<std::vector<float>>> outputs(kInstances);
    std::vector<std::thread> renderers;
    for (int i = 0; i < kInstances; ++i)
        renderers.emplace_back([&, i] { outputs[(size_t)i] = process(*processors[(size_t)i], input, {}, 512); });
    for (auto& renderer : renderers)
        renderer.join();

    for (const auto& output : outputs)
        EXPECT_EQ(output, alone);
}
