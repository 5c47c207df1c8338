/*
 * Helpers that build a processor in a mono or stereo layout, optionally prepare it, set and read
 * parameters by id, make repeatable noise, and feed signals through processBlock in host-sized
 * blocks. makeProcessor fixes the bus layout before makePrepared calls prepareToPlay, so the
 * processor is prepared for the channel count it will process, and process reads that count back
 * from the processor.
 */
#include "ProcessorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zm_test
{
std::unique_ptr<ZMSpatialReverbAudioProcessor> makeProcessor(int channels)
{
    auto processor = std::make_unique<ZMSpatialReverbAudioProcessor>();
    // Any count other than 1 gives stereo, and inputs and outputs get the same set.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor->setBusesLayout(layout);
    return processor;
}

std::unique_ptr<ZMSpatialReverbAudioProcessor> makePrepared(double rate, int channels, int blockSize)
{
    auto processor = makeProcessor(channels);
    processor->prepareToPlay(rate, blockSize);
    return processor;
}

void setParameter(ZMSpatialReverbAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    // The parameter object takes a normalised value, so the plain value is first mapped through
    // the parameter's own range, as a host's automation would arrive.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

float parameterValue(ZMSpatialReverbAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

std::vector<float> noise(int length, float amplitude, unsigned seed)
{
    std::vector<float> signal(static_cast<std::size_t>(length));
    std::uint32_t state = seed;
    for (auto& sample : signal)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence depends only on the seed.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits give 0 to 16777215, and dividing by 2^23 gives [0, 2), so the sample
        // lies in [-1, 1) times amplitude: 0 maps to -amplitude and 16777215 to just below
        // +amplitude.
        sample = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return signal;
}

std::vector<std::vector<float>> process(ZMSpatialReverbAudioProcessor& processor, const std::vector<float>& left,
                                        const std::vector<float>& right, int blockSize)
{
    const int channels = processor.getTotalNumOutputChannels();
    const int length = static_cast<int>(left.size());
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(left.size()));
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be short: 2500 samples in blocks of 1024 run as 1024, 1024 and 452.
        const int n = std::min(blockSize, length - start);
        // Resizing without reallocating keeps the buffer's storage while the processor sees
        // exactly n samples per channel.
        buffer.setSize(channels, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, left[static_cast<std::size_t>(start + i)]);
            if (channels > 1)
                buffer.setSample(1, i,
                                 right.empty() ? left[static_cast<std::size_t>(start + i)]
                                               : right[static_cast<std::size_t>(start + i)]);
        }
        processor.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      out[static_cast<std::size_t>(c)].begin() + start);
    }
    return out;
}

juce::MemoryBlock blobWithText(const juce::String& xml)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out(blob, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(xml.getNumBytesAsUTF8()));
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte(0);
    out.flush();
    return blob;
}

float peakOf(const std::vector<float>& signal, std::size_t from)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < signal.size(); ++i)
        peak = std::max(peak, std::fabs(signal[i]));
    return peak;
}
} // namespace zm_test
