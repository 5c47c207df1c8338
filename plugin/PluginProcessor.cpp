#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/ParameterBounds.h"
#include "plugin/StateGuard.h"
#include "plugin/ZMConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
const juce::String kPluginName { "ZM Spatial Reverb" };
const juce::String kDefaultProgramName { "Default" };
const juce::String kPresetPattern { "*.hvpreset" };
constexpr int kPresetExtensionLength = 9; // ".hvpreset"

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter(const juce::String& id,
                                                              const juce::String& name,
                                                              const ParameterBounds& bounds)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID { id, 0 }, name,
        juce::NormalisableRange<float>(bounds.minimum, bounds.maximum, 0.01f), bounds.fallback);
}

// 60 dB above full scale: louder than any real signal, and far enough below
// the float range that the resonators and the limiter stay finite however
// long such a level lasts.
constexpr float kMaxInputLevel = 1000.0f;

// A NaN or infinite sample would poison the resonators and the limiter's
// envelope for good (the engine's idle gate never fires on a NaN), so it is
// replaced by silence before it reaches either; a finite one is held within
// kMaxInputLevel.
inline float admitInputSample(float sample) noexcept
{
    return std::isfinite(sample) ? std::clamp(sample, -kMaxInputLevel, kMaxInputLevel) : 0.0f;
}

// Hosts and drivers report rates a hair off the nominal ones (44099.9999,
// 47999.99): within this distance a rate counts as the nominal one.
constexpr double kRateTolerance = 1.0;

// The nominal rate (44100 or 48000) that the given rate stands for, or 0
// when it stands for neither (NaN, infinite and absurd rates included).
int nominalRateFor(double sampleRate) noexcept
{
    for (const int nominal : { 44100, 48000 })
        if (std::fabs(sampleRate - nominal) < kRateTolerance)
            return nominal;
    return 0;
}
// Copies every file and subfolder of one folder into another, replacing
// same-named files, as the framework's folder copy does; but each entry on
// its own, so one that cannot be copied (unreadable, a name the target
// refuses) costs only itself and not the entries after it.
void copyEachEntry(const juce::File& from, const juce::File& to)
{
    if (!from.isDirectory() || !to.createDirectory())
        return;
    for (const auto& file : from.findChildFiles(juce::File::findFiles, false))
        file.copyFileTo(to.getChildFile(file.getFileName()));
    for (const auto& folder : from.findChildFiles(juce::File::findDirectories, false))
        copyEachEntry(folder, to.getChildFile(folder.getFileName()));
}

// How often the tail is compared with the one the host knows.
constexpr int kTailCheckHz = 4;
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

    // Damping may change on any thread, the audio thread included, so the
    // tail is compared on the message thread, where telling the host is safe.
    reportedTail = getTailLengthSeconds();
    startTimerHz(kTailCheckHz);
}

ZMSpatialReverbAudioProcessor::~ZMSpatialReverbAudioProcessor()
{
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout
ZMSpatialReverbAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeFloatParameter(kParam_Gain_ID, kParam_Gain_Name, kGainBounds));
    layout.add(makeFloatParameter(kParam_Dry_ID, kParam_Dry_Name, kDryBounds));
    layout.add(makeFloatParameter(kParam_Xpos_ID, kParam_Xpos_Name, kXposBounds));
    layout.add(makeFloatParameter(kParam_Ypos_ID, kParam_Ypos_Name, kYposBounds));
    layout.add(makeFloatParameter(kParam_Damping_ID, kParam_Damping_Name, kDampingBounds));
    layout.add(makeFloatParameter(kParam_Bass_ID, kParam_Bass_Name, kBassBounds));
    layout.add(makeFloatParameter(kParam_HeadAngle_ID, kParam_HeadAngle_Name, kHeadAngleBounds));
    layout.add(std::make_unique<juce::AudioParameterBool>(
        juce::ParameterID { kParam_PointToSource_ID, 0 }, kParam_PointToSource_Name, false));
    return layout;
}

// The folder the installation fills, chosen once when the build is configured.
juce::File ZMSpatialReverbAudioProcessor::factoryPresetFolder()
{
    return juce::File(ZM_FACTORY_PRESET_FOLDER);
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
        copyEachEntry(factoryFolder, presetFolder);

    return path;
}

const juce::String ZMSpatialReverbAudioProcessor::getName() const { return kPluginName; }

void ZMSpatialReverbAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // The LV2 client prepares once, right after instantiation, on the host's
    // thread: the first moment at which it listens to the parameters.
    announceParametersToLv2Host();

    const int rate = nominalRateFor(sampleRate);
    if (rate == 0)
    {
        rateUnsupported = true;
        // In whole hertz for the window's notice, whatever the host passed.
        lastUnsupportedRate = std::isfinite(sampleRate)
                                  ? juce::roundToInt(juce::jlimit(1.0, 1.0e7, sampleRate))
                                  : 1;
        return;
    }
    rateUnsupported = false;
    lastUnsupportedRate = 0;

    // The engine is built for the nominal rate: a host's 44100.9 Hz or
    // 44099.9999 Hz renders exactly as 44100 Hz.
    reverb.prepare(static_cast<double>(rate));

    const float damping = kDampingBounds.admit(dampingParam->load());
    reverb.setDamping(damping);
    lastDamping = damping;
    const float bass = kBassBounds.admit(bassParam->load());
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
    startAtParameters();
    startPending = true;
}

// The ramps and the engine's listener start at the parameters' values, so
// the first block sounds as the plug-in does once it has settled.
void ZMSpatialReverbAudioProcessor::startAtParameters() noexcept
{
    gainRamp.current = kGainBounds.admit(gainParam->load());
    dryRamp.current = kDryBounds.admit(dryParam->load());
    const float headAngle = kHeadAngleBounds.admit(headAngleParam->load());
    headAngleRamp.current = headAngle;
    reverb.startAt(kXposBounds.admit(xposParam->load()), kYposBounds.admit(yposParam->load()), headAngle,
                   kPointToSourceBounds.admit(pointToSourceParam->load()) >= 0.5f);
}

void ZMSpatialReverbAudioProcessor::releaseResources()
{
    // The engine keeps its arrays; the next preparation reuses them.
}

void ZMSpatialReverbAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (rateUnsupported)
        return;
    // A host may hand over a buffer with fewer channels than the layout
    // (none at all while a track is disabled): only channels that exist are
    // read or written.
    const int numSamples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int inputs = std::min(getTotalNumInputChannels(), channels);
    const int outputs = std::min(getTotalNumOutputChannels(), channels);
    if (numSamples == 0 || inputs == 0 || outputs == 0)
        return;

    float* out0 = buffer.getWritePointer(0);
    float* out1 = outputs == 2 ? buffer.getWritePointer(1) : nullptr;
    // Processed in place: with two input channels the second is read from
    // the channel that later receives the right ear.
    const float* in1Channel = inputs == 2 ? buffer.getReadPointer(1) : nullptr;

    // Hosts may write anything into a parameter: each value is admitted
    // into its range before the engine sees it.
    const float xpos = kXposBounds.admit(xposParam->load());
    const float ypos = kYposBounds.admit(yposParam->load());
    const float damping = kDampingBounds.admit(dampingParam->load());
    const float headAngle = kHeadAngleBounds.admit(headAngleParam->load());
    const float bass = kBassBounds.admit(bassParam->load());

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
    // A state restored between a preparation and the first block is where
    // the plug-in starts; so is one restored while the engine is silent,
    // where no glide could be heard (hosts such as Ardour run a block before
    // they restore a session's state).
    if (resync && (startPending || !reverb.isActive()))
        startAtParameters();
    startPending = false;

    const float gain = kGainBounds.admit(gainParam->load());
    const float dry = kDryBounds.admit(dryParam->load());
    const bool pointToSource = kPointToSourceBounds.admit(pointToSourceParam->load()) >= 0.5f;

    float blockPeakL = 0.0f;
    float blockPeakR = 0.0f;
    // The engine renders in chunks; the ramps and the input mix fill its
    // per-sample inputs first.
    for (int start = 0; start < numSamples; start += kEngineChunk)
    {
        const int count = std::min(kEngineChunk, numSamples - start);
        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            gainRamp.advance(gain);
            dryRamp.advance(dry);
            headAngleRamp.advanceAngle(headAngle);
            chunk.gain[j] = gainRamp.current;
            chunk.dry[j] = dryRamp.current;
            chunk.headAngle[j] = headAngleRamp.current;

            const float in0 = admitInputSample(out0[i]);
            float in1 = in0;
            float x = in0;
            if (in1Channel != nullptr)
            {
                in1 = admitInputSample(in1Channel[i]);
                x = 0.5f * in0 + 0.5f * in1;
            }
            chunk.x[j] = x;
            chunk.in0[j] = in0;
            chunk.in1[j] = in1;
        }

        const HV_ZMreverb::BlockInput input { chunk.x, chunk.in0, chunk.in1, chunk.headAngle, chunk.dry,
                                              pointToSource };
        reverb.processBlock(input, chunk.left, chunk.right, count);

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const float g = chunk.gain[j];
            float limitedL = 0.0f, limitedR = 0.0f;
            limiter.process(chunk.left[j] * g, chunk.right[j] * g, limitedL, limitedR);

            out0[i] = limitedL;
            if (out1 != nullptr)
                out1[i] = limitedR;
            blockPeakL = std::max(blockPeakL, std::fabs(limitedL));
            blockPeakR = std::max(blockPeakR, std::fabs(limitedR));
        }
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

// The tail covers the slowest mode's decay at the current damping, the
// distance delays and the limiter's look-ahead, rounded up to a tenth of a
// second so that small damping moves do not keep the host re-reading it.
double ZMSpatialReverbAudioProcessor::getTailLengthSeconds() const
{
    const double lookAhead = OutputLimiter::kLookAhead / 44100.0;
    const double tail = HV_ZMreverb::tailSeconds(kDampingBounds.admit(dampingParam->load())) + lookAhead;
    return std::ceil(tail * 10.0) / 10.0;
}

void ZMSpatialReverbAudioProcessor::timerCallback()
{
    const double tail = getTailLengthSeconds();
    if (tail == reportedTail)
        return;
    reportedTail = tail;
    // This framework has no flag of its own for the tail. The latency flag is
    // the nearest: the VST2 client turns it into an I/O change, after which
    // hosts read the timing again; the other clients ignore it while the
    // latency stays, and their hosts read the tail when they (re)start.
    updateHostDisplay(ChangeDetails().withLatencyChanged(true));
}

bool ZMSpatialReverbAudioProcessor::acceptsMidi() const { return false; }
bool ZMSpatialReverbAudioProcessor::producesMidi() const { return false; }
bool ZMSpatialReverbAudioProcessor::isMidiEffect() const { return false; }

void ZMSpatialReverbAudioProcessor::reset()
{
    // A host resets on stop and relocation: nothing of the past may play on,
    // so the distance delay lines are cleared with the rest.
    reverb.reset();
    reverb.clearDistanceDelays();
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

// LV2 hosts list the one program as the bundle's factory preset: there it is
// called "Default" and brings back the initial settings. Other formats keep an
// unnamed program that changes nothing, as hosts may select it on their own.
void ZMSpatialReverbAudioProcessor::setCurrentProgram(int index)
{
    if (wrapperType != wrapperType_LV2 || index != 0)
        return;
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
    apvts.state.setProperty(kProp_CurrentPresetNameID, kDefaultProgramName, nullptr);
}

const juce::String ZMSpatialReverbAudioProcessor::getProgramName(int)
{
    return wrapperType == wrapperType_LV2 ? kDefaultProgramName : juce::String();
}
void ZMSpatialReverbAudioProcessor::changeProgramName(int, const juce::String&) {}

void ZMSpatialReverbAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // A value a host wrote into a parameter is admitted here too, so that a
    // saved session never carries one that is out of range or not a number.
    auto state = apvts.copyState();
    zm_state::sanitiseStateTree(state, getParameters());
    const auto xml = state.createXml();
    destData.reset();
    copyXmlToBinary(*xml, destData);
}

void ZMSpatialReverbAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
    announceParametersToLv2Host();
}

bool ZMSpatialReverbAudioProcessor::restoreState(const void* data, int sizeInBytes)
{
    // The blob is outside input: a text the checks refuse never reaches the
    // XML reader, and a refused blob leaves the settings as they were.
    bool accepted = false;
    if (const auto xml = zm_state::readStateXml(data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase(statevts.toString()))
        {
            auto state = juce::ValueTree::fromXml(*xml);
            zm_state::sanitiseStateTree(state, getParameters());
            apvts.replaceState(state);
            accepted = true;
        }

    // Even a refused blob re-applies the engine's settings at the next block;
    // the engine itself is only ever touched by the audio thread.
    resyncRequested.store(true);
    return accepted;
}

// The framework's LV2 client sends a parameter's value to the host only when
// the value changes, and does not answer a host that asks for the current
// values, so an LV2 host would show 0 for every parameter that has not moved
// since instantiation or a restore. Announcing every value puts them all on
// the output events of the next block. Runs on the host's thread of
// instantiation and state restore, never on the audio thread.
void ZMSpatialReverbAudioProcessor::announceParametersToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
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
