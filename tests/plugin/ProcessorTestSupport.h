#pragma once

// Small helpers shared by the processor tests: a processor in a chosen
// layout, parameter writes as a host makes them, and deterministic signals.

#include "plugin/PluginProcessor.h"

#include <memory>
#include <vector>

namespace zm_test
{
std::unique_ptr<ZMSpatialReverbAudioProcessor> makeProcessor(int channels = 2);

// Prepares at the rate with the framework's usual block size.
std::unique_ptr<ZMSpatialReverbAudioProcessor> makePrepared(double rate = 44100.0, int channels = 2,
                                                            int blockSize = 1024);

// Sets a parameter through its parameter object, as a host does.
void setParameter(ZMSpatialReverbAudioProcessor& processor, const juce::String& id, float value);
float parameterValue(ZMSpatialReverbAudioProcessor& processor, const juce::String& id);

// Deterministic white noise in [-amplitude, amplitude) (a fixed LCG).
std::vector<float> noise(int length, float amplitude, unsigned seed = 1u);

// Runs the signal through the processor in blocks; returns the output
// channels (one per buffer channel). `right` may be empty: channel 1 then
// gets `left` too.
std::vector<std::vector<float>> process(ZMSpatialReverbAudioProcessor& processor, const std::vector<float>& left,
                                        const std::vector<float>& right = {}, int blockSize = 1024);

// A session blob in the framework's wrapper ("VC2!", length, text, a zero
// byte) around any text, as a damaged or hand-made session would hold it.
juce::MemoryBlock blobWithText(const juce::String& xml);

float peakOf(const std::vector<float>& signal, std::size_t from = 0);
} // namespace zm_test
