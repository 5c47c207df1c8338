#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/ZMConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
const juce::String kPluginName { "ZM Spatial Reverb" };
const juce::String kPresetPattern { "*.hvpreset" };
constexpr int kPresetExtensionLength = 9; // ".hvpreset"

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter(const juce::String& id,
                                                              const juce::String& name,
                                                              float minimum, float maximum,
                                                              float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID { id, 0 }, name,
        juce::NormalisableRange<float>(minimum, maximum, 0.01f), defaultValue);
}

// A NaN or infinite sample would poison the resonators and the limiter's
// envelope for good (the engine's idle gate never fires on a NaN), so it is
// replaced by silence before it reaches either.
inline float finiteOrZero(float sample) noexcept
{
    return std::isfinite(sample) ? sample : 0.0f;
}

bool isSupportedRate(int rate) noexcept
{
    return rate == 44100 || rate == 48000;
}
} // namespace

ZMSpatialReverbAudioProcessor::ZMSpatialReverbAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, statevts, createParameterLayout())
{
    gainParam = apvts.getRawParameterValue(kParam_Gain_ID);
    dryParam = apvts.getRawParameterValue(kParam_Dry_ID);
    xposParam = apvts.getRawParameterValue(kParam_Xpos_ID);
    yposParam = apvts.getRawParameterValue(kParam_Ypos_ID);
    headAngleParam = apvts.getRawParameterValue(kParam_HeadAngle_ID);
    dampingParam = apvts.getRawParameterValue(kParam_Damping_ID);
    bassParam = apvts.getRawParameterValue(kParam_Bass_ID);
    pointToSourceParam = apvts.getRawParameterValue(kParam_PointToSource_ID);

    apvts.state.setProperty(kProp_EditorScaleID, 1.0, nullptr);
    apvts.state.setProperty(kProp_CurrentPresetNameID, "Default", nullptr);

    dataFolder = setUpDataFolder(
        juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory),
        factoryPresetFolder());

    limiterGainMeter = 1.0f;
    meterLevelL = 0.0f;
    meterLevelR = 0.0f;
    resyncRequested = false;
}

ZMSpatialReverbAudioProcessor::~ZMSpatialReverbAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout
ZMSpatialReverbAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeFloatParameter(kParam_Gain_ID, kParam_Gain_Name, 0.5f, 1.5f, 1.0f));
    layout.add(makeFloatParameter(kParam_Dry_ID, kParam_Dry_Name, 0.0f, 1.0f, 1.0f));
    layout.add(makeFloatParameter(kParam_Xpos_ID, kParam_Xpos_Name, 0.8f, 9.3f, 5.0f));
    layout.add(makeFloatParameter(kParam_Ypos_ID, kParam_Ypos_Name, 0.0f, 12.0f, 11.0f));
    layout.add(makeFloatParameter(kParam_Damping_ID, kParam_Damping_Name, 0.3f, 2.0f, 1.0f));
    layout.add(makeFloatParameter(kParam_Bass_ID, kParam_Bass_Name, 1.0f, 10.0f, 1.0f));
    layout.add(makeFloatParameter(kParam_HeadAngle_ID, kParam_HeadAngle_Name, -180.0f, 180.0f, 0.0f));
    layout.add(std::make_unique<juce::AudioParameterBool>(
        juce::ParameterID { kParam_PointToSource_ID, 0 }, kParam_PointToSource_Name, false));
    return layout;
}

juce::File ZMSpatialReverbAudioProcessor::factoryPresetFolder()
{
    return juce::File("/Library/Application Support/Halvane/" + kPluginName + "/Presets");
}

juce::String ZMSpatialReverbAudioProcessor::setUpDataFolder(const juce::File& userApplicationData,
                                                            const juce::File& factoryFolder)
{
    // Joined as text so the path reads exactly as documented to users.
    const juce::String path = userApplicationData.getFullPathName()
                              + "/Application Support/Halvane/" + kPluginName;
    const juce::File presetFolder(path + "/Presets");
    presetFolder.createDirectory();

    // A file named just ".hvpreset" has no preset name and does not count.
    bool userHasPresets = false;
    for (const auto& file : presetFolder.findChildFiles(juce::File::findFiles, false, kPresetPattern))
        if (file.getFileName().length() > kPresetExtensionLength)
            userHasPresets = true;

    if (!userHasPresets)
        factoryFolder.copyDirectoryTo(presetFolder);

    return path;
}

const juce::String ZMSpatialReverbAudioProcessor::getName() const { return kPluginName; }

void ZMSpatialReverbAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    const int rate = static_cast<int>(sampleRate);
    if (!isSupportedRate(rate))
    {
        rateUnsupported = true;
        lastUnsupportedRate = rate;
        return;
    }
    rateUnsupported = false;
    lastUnsupportedRate = 0;

    // The engine is built for the whole rate the check accepted: a host's
    // 44100.9 Hz renders exactly as 44100 Hz.
    reverb.prepare(static_cast<double>(rate));

    const float damping = dampingParam->load();
    reverb.setDamping(damping);
    lastDamping = damping;
    const float bass = bassParam->load();
    reverb.setBass(bass);
    lastBass = bass;

    // About 1/23 s of blocks plus two. Hosts never prepare below 1024
    // samples; a smaller size is clamped to 1 so the window stays in range.
    const int preparedBlock = std::max(samplesPerBlock, 1);
    peakHistoryLength = std::min((rate / 23) / preparedBlock + 2, kMaxPeakHistory);
    peakHistoryIndex = 0;
    clearPeakHistory();

    const float fs = static_cast<float>(sampleRate);
    gainRamp = { 3.3333333f / fs, 1.0f, 1, 0 };
    dryRamp = { 3.3333333f / fs, 1.0f, 1, 0 };
    headAngleRamp = { 720.0f / fs, 0.0f, 1, 0 };
}

void ZMSpatialReverbAudioProcessor::releaseResources()
{
    // The engine keeps its arrays; the next preparation reuses them.
}

void ZMSpatialReverbAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (rateUnsupported)
        return;
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    const int inputs = getTotalNumInputChannels();
    const int outputs = getTotalNumOutputChannels();
    float* out0 = buffer.getWritePointer(0);
    float* out1 = outputs == 2 ? buffer.getWritePointer(1) : nullptr;
    // Processed in place: with two input channels the second is read from
    // the channel that later receives the right ear.
    const float* in1Channel = inputs == 2 ? buffer.getReadPointer(1) : nullptr;

    const float xpos = xposParam->load();
    const float ypos = yposParam->load();
    const float damping = dampingParam->load();
    const float headAngle = headAngleParam->load();
    const float bass = bassParam->load();

    const bool resync = resyncRequested.exchange(false);
    if (resync || std::fabs(damping - lastDamping) > 0.001f)
    {
        reverb.setDamping(damping);
        lastDamping = damping;
    }
    if (resync || std::fabs(bass - lastBass) > 0.001f)
    {
        reverb.setBass(bass);
        lastBass = bass;
    }
    reverb.setPosition(xpos, ypos);

    const float gain = gainParam->load();
    const float dry = dryParam->load();
    const bool pointToSource = pointToSourceParam->load() >= 0.5f;

    float blockPeakL = 0.0f;
    float blockPeakR = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        gainRamp.advance(gain);
        dryRamp.advance(dry);
        headAngleRamp.advance(headAngle);

        const float in0 = finiteOrZero(out0[i]);
        float in1 = in0;
        float x = in0;
        if (in1Channel != nullptr)
        {
            in1 = finiteOrZero(in1Channel[i]);
            x = 0.5f * in0 + 0.5f * in1;
        }

        float left = 0.0f, right = 0.0f;
        reverb.processSample(x, in0, in1, headAngleRamp.current, pointToSource, dryRamp.current,
                             left, right);

        const float g = gainRamp.current;
        float limitedL = 0.0f, limitedR = 0.0f;
        limiter.process(left * g, right * g, limitedL, limitedR);

        out0[i] = limitedL;
        if (out1 != nullptr)
            out1[i] = limitedR;
        blockPeakL = std::max(blockPeakL, std::fabs(limitedL));
        blockPeakR = std::max(blockPeakR, std::fabs(limitedR));
    }

    publishMeters(blockPeakL, blockPeakR);
}

void ZMSpatialReverbAudioProcessor::publishMeters(float blockPeakL, float blockPeakR) noexcept
{
    limiterGainMeter.store(limiter.gain);

    peakHistoryL[peakHistoryIndex] = blockPeakL;
    peakHistoryR[peakHistoryIndex] = blockPeakR;
    if (++peakHistoryIndex >= peakHistoryLength)
        peakHistoryIndex = 0;

    float maxL = 0.0f, maxR = 0.0f;
    for (int slot = 0; slot < peakHistoryLength; ++slot)
    {
        maxL = std::max(maxL, peakHistoryL[slot]);
        maxR = std::max(maxR, peakHistoryR[slot]);
    }
    meterLevelL.store(maxL);
    meterLevelR.store(maxR);
}

void ZMSpatialReverbAudioProcessor::clearPeakHistory() noexcept
{
    std::fill(std::begin(peakHistoryL), std::end(peakHistoryL), 0.0f);
    std::fill(std::begin(peakHistoryR), std::end(peakHistoryR), 0.0f);
}

double ZMSpatialReverbAudioProcessor::getTailLengthSeconds() const { return 5.0; }
bool ZMSpatialReverbAudioProcessor::acceptsMidi() const { return false; }
bool ZMSpatialReverbAudioProcessor::producesMidi() const { return false; }
bool ZMSpatialReverbAudioProcessor::isMidiEffect() const { return false; }

void ZMSpatialReverbAudioProcessor::reset()
{
    reverb.reset();
    limiter.clear();
    meterLevelL = 0.0f;
    meterLevelR = 0.0f;
    peakHistoryIndex = 0;
    clearPeakHistory();
    limiterGainMeter = 1.0f;
}

juce::AudioProcessorEditor* ZMSpatialReverbAudioProcessor::createEditor()
{
    return new ZMSpatialReverbAudioProcessorEditor(*this);
}

bool ZMSpatialReverbAudioProcessor::hasEditor() const { return true; }
int ZMSpatialReverbAudioProcessor::getNumPrograms() { return 1; }
int ZMSpatialReverbAudioProcessor::getCurrentProgram() { return 0; }
void ZMSpatialReverbAudioProcessor::setCurrentProgram(int) {}
const juce::String ZMSpatialReverbAudioProcessor::getProgramName(int) { return {}; }
void ZMSpatialReverbAudioProcessor::changeProgramName(int, const juce::String&) {}

void ZMSpatialReverbAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    const auto xml = state.createXml();
    destData.reset();
    copyXmlToBinary(*xml, destData);
}

void ZMSpatialReverbAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // getXmlFromBinary refuses short blobs, a wrong magic and a length of 0
    // or less, and cuts the text to the bytes present.
    if (const auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase(statevts.toString()))
            apvts.replaceState(juce::ValueTree::fromXml(*xml));

    // Even a refused blob re-applies the engine's settings at the next block;
    // the engine itself is only ever touched by the audio thread.
    resyncRequested.store(true);
}

bool ZMSpatialReverbAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input.isDisabled() || output.isDisabled())
        return false;
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return input == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZMSpatialReverbAudioProcessor();
}
