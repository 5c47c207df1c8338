#pragma once

// The built bundles as a host finds and loads them, through the framework's
// own VST3 and LV2 hosting classes (code not written here).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace zm_test
{
enum class Format { vst3, lv2 };

std::string formatName(Format format);
std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format format);

// Finds the plug-in where the build put it, as a host scanning that folder
// would; null when it is not there.
std::unique_ptr<juce::PluginDescription> describe(juce::AudioPluginFormat& format, Format kind);
} // namespace zm_test
