/*
 * Locates the built plug-in in its VST3 or LV2 bundle through the framework's hosting formats and
 * loads it for tests parameterised by format. SetUp picks the format and finds the plug-in's
 * description, asserting that it exists. instantiate and preparedFor then build instances at 44.1
 * kHz from that description.
 */
#include "RealHostSupport.h"

namespace zm_test
{
std::string formatName(Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

std::string formatTestName(const testing::TestParamInfo<Format>& tested) { return formatName(tested.param); }

std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

std::unique_ptr<juce::PluginDescription> describe(juce::AudioPluginFormat& format, Format kind)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (kind == Format::vst3)
    {
        // A VST3 bundle is scanned as a single file path.
        format.findAllTypesForFile(found, juce::File(ZM_VST3_BUNDLE).getFullPathName());
    }
    else
    {
        const juce::File bundle(ZM_LV2_BUNDLE);
        // LV2 plug-ins are listed by searching the bundle's parent folder, and each identifier
        // found is then described.
        for (const auto& uri : format.searchPathsForPlugins(
                 juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
            format.findAllTypesForFile(found, uri);
    }
    // Only a description with exactly this name is kept, and the first one wins. When none
    // matches, the result is nullptr, which SetUp's assertion turns into a failure.
    for (auto* description : found)
        if (description->name == "ZM Spatial Reverb")
            return std::make_unique<juce::PluginDescription>(*description);
    return nullptr;
}

void runOneBlock(juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock(buffer, midi);
}

void HostedPluginTest::SetUp()
{
    format = makeFormat(GetParam());
    description = describe(*format, GetParam());
    ASSERT_NE(description, nullptr) << "plug-in not found";
}

std::unique_ptr<juce::AudioPluginInstance> HostedPluginTest::instantiate()
{
    juce::String error;
    auto instance = format->createInstanceFromDescription(*description, 44100.0, 1024, error);
    // EXPECT rather than ASSERT is used here, so a failed load still returns nullptr, and
    // preparedFor then skips preparation.
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> HostedPluginTest::preparedFor(int blockLength)
{
    auto instance = instantiate();
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->prepareToPlay(44100.0, blockLength);
    }
    return instance;
}
} // namespace zm_test
