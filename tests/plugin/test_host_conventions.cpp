// What hosts do differently around the processor: the order of preparation,
// blocks and state restore, and what the LV2 client tells its host.

#include "ProcessorTestSupport.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <map>

using namespace zm_test;

namespace
{
const std::pair<juce::String, float> kSettings[] = {
    { kParam_Gain_ID, 0.8f },        { kParam_Dry_ID, 0.6f },           { kParam_Xpos_ID, 3.2f },
    { kParam_Ypos_ID, 4.5f },        { kParam_Damping_ID, 1.4f },       { kParam_Bass_ID, 2.5f },
    { kParam_HeadAngle_ID, -45.0f }, { kParam_PointToSource_ID, 1.0f },
};

juce::MemoryBlock stateWithSettings()
{
    auto source = makeProcessor();
    for (const auto& [id, value] : kSettings)
        setParameter(*source, id, value);
    juce::MemoryBlock state;
    source->getStateInformation(state);
    return state;
}

// Counts, per parameter index, the values the processor reports to its
// wrapper (what the LV2 client turns into messages to the host).
class ReportedValues : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++reports;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, float> values;
    int reports = 0;
};

std::unique_ptr<ZMSpatialReverbAudioProcessor> makeProcessorFor(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto processor = makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

// Ardour runs a block of silence before it restores a session's state: the
// restored settings still apply at once, as when the state arrives before
// the first block, and the render is the same to the bit.
TEST(HostOrder, AStateRestoredAfterABlockOfSilenceAppliesAtOnce)
{
    const auto state = stateWithSettings();
    const auto sound = noise(22050, 0.2f, 9u);

    auto restoredFirst = makePrepared();
    restoredFirst->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto expected = process(*restoredFirst, sound);

    auto runFirst = makePrepared();
    process(*runFirst, std::vector<float>(1024, 0.0f));
    runFirst->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto afterSilence = process(*runFirst, sound);

    ASSERT_EQ(afterSilence.size(), expected.size());
    for (std::size_t channel = 0; channel < expected.size(); ++channel)
        EXPECT_TRUE(afterSilence[channel] == expected[channel]) << "channel " << channel;
    EXPECT_GT(peakOf(expected[0]), 0.01f);
}

// The framework's LV2 client tells the host a value only when it changes;
// the processor reports every value after instantiation (its preparation)
// and after a restore, even values equal to the ones before. Other formats'
// hosts ask for values themselves and hear nothing extra.
TEST(LV2Host, HearsEveryParameterAfterInstantiationAndRestore)
{
    const auto state = stateWithSettings();
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(type));
        const bool lv2 = type == juce::AudioProcessor::wrapperType_LV2;
        auto processor = makeProcessorFor(type);
        ReportedValues reported;
        processor->addListener(&reported);

        processor->prepareToPlay(44100.0, 1024);
        EXPECT_EQ(reported.reports, lv2 ? 8 : 0);
        for (const auto& [index, value] : reported.values)
            EXPECT_EQ(value, processor->getParameters()[index]->getDefaultValue());

        // The same state twice: the second restore changes nothing, and is
        // reported all the same.
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        reported.values.clear();
        reported.reports = 0;
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(reported.reports, lv2 ? 8 : 0);
        for (const auto& [index, value] : reported.values)
            EXPECT_EQ(value, processor->getParameters()[index]->getValue());

        processor->removeListener(&reported);
    }
}

// The LV2 bundle lists the one program as its factory preset "Default",
// which brings back the initial settings; elsewhere the program has no name
// and selecting it changes nothing.
TEST(LV2Host, TheProgramIsTheLabelledInitialSettings)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(type));
        const bool lv2 = type == juce::AudioProcessor::wrapperType_LV2;
        auto processor = makeProcessorFor(type);
        EXPECT_EQ(processor->getNumPrograms(), 1);
        EXPECT_EQ(processor->getProgramName(0), lv2 ? "Default" : "");

        for (const auto& [id, value] : kSettings)
            setParameter(*processor, id, value);
        processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Warm Stage", nullptr);
        processor->setCurrentProgram(0);
        if (lv2)
        {
            for (auto* parameter : processor->getParameters())
                EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(50);
        }
        EXPECT_NEAR(parameterValue(*processor, kParam_Xpos_ID), lv2 ? 5.0f : 3.2f, 1e-5f);
        EXPECT_EQ(processor->apvts.state[kProp_CurrentPresetNameID].toString(), lv2 ? "Default" : "Warm Stage");
    }
}
