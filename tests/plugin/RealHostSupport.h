#pragma once

// The built bundles as a host finds and loads them, through the framework's
// own VST3 and LV2 hosting classes (code not written here).

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zm_test
{
enum class Format
{
    vst3,
    lv2
};

std::string formatName(Format format);
// Names a test instance after its format.
std::string formatTestName(const testing::TestParamInfo<Format>& tested);
std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format format);

// Finds the plug-in where the build put it, as a host scanning that folder
// would; null when it is not there.
std::unique_ptr<juce::PluginDescription> describe(juce::AudioPluginFormat& format, Format kind);

// Runs one silent block, in which parameter changes travel between host and
// plug-in (LV2 carries them as messages on the block's event ports).
void runOneBlock(juce::AudioPluginInstance& instance);

// A test run once per format, with the plug-in found as a host finds it.
class HostedPluginTest : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override;

    // A new instance, created as a host creates one at 44.1 kHz.
    std::unique_ptr<juce::AudioPluginInstance> instantiate();
    // A new instance with all its buses, prepared for blocks of that length.
    std::unique_ptr<juce::AudioPluginInstance> preparedFor(int blockLength);

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;
};
} // namespace zm_test
