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
