#pragma once

// The plug-in's audio processor: owns the reverb engine, the parameters and
// state tree and the per-user data folder; its audio road drives the engine
// block by block (AudioRoad), and it keeps its state with the host's session.

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/HV_ZMreverb.h"
#include "plugin/AudioRoad.h"

#include <atomic>

class ZMSpatialReverbAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    ZMSpatialReverbAudioProcessor();
    ~ZMSpatialReverbAudioProcessor() override;

    using juce::AudioProcessor::processBlock; // single precision only

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // setStateInformation with its outcome: true when the blob was one of
    // this plug-in's states and was restored, false when it was refused
    // (the settings are then left as they were).
    bool restoreState(const void* data, int sizeInBytes);

    // The eight parameters in the order in which hosts see them.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Creates the preset folder below the per-user application-data folder
    // and, while it holds no preset that the preset bar would list, copies
    // the factory presets into it. Returns the data folder path (the folder
    // above "/Presets"). Takes both folders so that it can run against
    // temporary ones.
    static juce::String setUpDataFolder(const juce::File& userApplicationData, const juce::File& factoryPresetFolder);

    static juce::File factoryPresetFolder();

    // The rate of the last preparation when it was one the engine cannot
    // render (the audio then passes through), otherwise 0. Any thread.
    int unsupportedSampleRate() const noexcept { return lastUnsupportedRate.load(); }

    juce::AudioProcessorValueTreeState apvts;
    HV_ZMreverb reverb;
    // Published by the audio thread after every block, read by the window:
    // the largest left and right output peak over the meter window and the
    // limiter's gain (1.0: no reduction).
    std::atomic<float> meterLevelL { 0.0f };
    std::atomic<float> meterLevelR { 0.0f };
    std::atomic<float> limiterGainMeter { 1.0f };
    juce::String dataFolder;

private:
    friend struct ZMProcessorTestAccess;

    // Declared after the engine, the parameters and the meters it uses.
    AudioRoad road;
    std::atomic<int> lastUnsupportedRate { 0 };
    // The tail the host was last told of (message thread only).
    double reportedTail = 0.0;

    void timerCallback() override;
    void announceParametersToLv2Host();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZMSpatialReverbAudioProcessor)
};
