#include "RealHostSupport.h"

namespace zm_test
{
std::string formatName(Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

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
        format.findAllTypesForFile(found, juce::File(ZM_VST3_BUNDLE).getFullPathName());
    }
    else
    {
        const juce::File bundle(ZM_LV2_BUNDLE);
        for (const auto& uri : format.searchPathsForPlugins(
                 juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
            format.findAllTypesForFile(found, uri);
    }
    for (auto* description : found)
        if (description->name == "ZM Spatial Reverb")
            return std::make_unique<juce::PluginDescription>(*description);
    return nullptr;
}
} // namespace zm_test
