#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ParameterTable.h"
#include "plugin/ZMConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String kPluginName { "ZM Spatial Reverb" };
const juce::String kDefaultProgramName { "Default" };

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
      apvts(*this, nullptr, statevts, createParameterLayout()),
      road(reverb, apvts, { meterLevelL, meterLevelR, limiterGainMeter })
{
    apvts.state.setProperty(kProp_EditorScaleID, zm_params::kDefaultEditorScale, nullptr);
    apvts.state.setProperty(kProp_CurrentPresetNameID, "Default", nullptr);

    dataFolder = setUpDataFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory),
                                 factoryPresetFolder());

    // Damping may change on any thread, the audio thread included, so the
    // tail is compared on the message thread, where telling the host is safe.
    reportedTail = getTailLengthSeconds();
    startTimerHz(kTailCheckHz);
}

ZMSpatialReverbAudioProcessor::~ZMSpatialReverbAudioProcessor() { stopTimer(); }

juce::AudioProcessorValueTreeState::ParameterLayout ZMSpatialReverbAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : zm_params::all())
        layout.add(zm_params::makeParameter(row));
    return layout;
}

// The folder the installation fills, chosen once when the build is configured.
juce::File ZMSpatialReverbAudioProcessor::factoryPresetFolder() { return juce::File(ZM_FACTORY_PRESET_FOLDER); }

juce::String ZMSpatialReverbAudioProcessor::setUpDataFolder(const juce::File& userApplicationData,
                                                            const juce::File& factoryFolder)
{
    // Joined as text so the path reads exactly as documented to users.
    const juce::String path = userApplicationData.getFullPathName() + "/Application Support/Halvane/" + kPluginName;
    const juce::File presetFolder(path + "/Presets");
    presetFolder.createDirectory();

    // What the preset bar does not offer is no preset of the user's: a folder
    // holding only "Default.hvpreset" or a link to a deleted file is seeded.
    if (kw_listPresetNames(presetFolder).isEmpty())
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
        road.bypassUnsupportedRate();
        // In whole hertz for the window's notice, whatever the host passed.
        lastUnsupportedRate = std::isfinite(sampleRate) ? juce::roundToInt(juce::jlimit(1.0, 1.0e7, sampleRate)) : 1;
        return;
    }
    lastUnsupportedRate = 0;
    road.prepare(rate, sampleRate, samplesPerBlock);
}

void ZMSpatialReverbAudioProcessor::releaseResources()
{
    // The engine keeps its arrays; the next preparation reuses them.
}

void ZMSpatialReverbAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A host may hand over a buffer with fewer channels than the layout
    // (none at all while a track is disabled): only channels that exist are
    // read or written.
    const int numSamples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int inputs = std::min(getTotalNumInputChannels(), channels);
    const int outputs = std::min(getTotalNumOutputChannels(), channels);
    if (numSamples == 0 || inputs == 0 || outputs == 0)
        return;

    // Processed in place: with two input channels the second is read from
    // the channel that later receives the right ear.
    road.render(buffer.getWritePointer(0), outputs == 2 ? buffer.getWritePointer(1) : nullptr,
                inputs == 2 ? buffer.getReadPointer(1) : nullptr, numSamples);
}

// The tail covers the slowest mode's decay at the current damping, the
// distance delays and the limiter's look-ahead, rounded up to a tenth of a
// second so that small damping moves do not keep the host re-reading it.
double ZMSpatialReverbAudioProcessor::getTailLengthSeconds() const
{
    const double lookAhead = OutputLimiter::kLookAhead / 44100.0;
    const double tail = HV_ZMreverb::tailSeconds(road.admitted(zm_params::damping)) + lookAhead;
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
    // A host resets on stop and relocation.
    road.reset();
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
    // Rebuilt as a restored state is, so that a saved session never carries
    // a value a host wrote out of range or not a number, nor a preset name
    // that the reader would refuse: the plug-in reads back all it writes.
    const auto xml = zm_params::rebuildState(apvts.copyState()).createXml();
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
    // The blob is outside input: a refused one leaves the settings as they
    // were, and an accepted one becomes the state only as rebuilt from its
    // admitted values, so that the next save writes each value once, finite.
    const auto stored = zm_params::readStateBlob(data, sizeInBytes);
    if (stored)
        apvts.replaceState(zm_params::rebuildState(*stored));
    const bool accepted = stored.has_value();

    // Even a refused blob re-applies the engine's settings at the next block;
    // the engine itself is only ever touched by the audio thread.
    road.requestResync();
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZMSpatialReverbAudioProcessor(); }
