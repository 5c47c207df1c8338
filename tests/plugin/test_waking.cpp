// Settings changed while the plug-in is silent: the first sound after the
// pause is the sound of a plug-in prepared with the new settings, and every
// glide ends exactly where a preparation puts it.

#include <gtest/gtest.h>

#include "common/EngineTestAccess.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ZMConstants.h"
#include "ProcessorTestAccess.h"
#include "ProcessorTestSupport.h"

#include <string>
#include <vector>

using namespace zm_test;
using Inside = HV_EngineTestAccess;
using Road = ZMProcessorTestAccess;

namespace
{
struct Setting
{
    const juce::String* id;
    float value;
};

// Every parameter away from its default, as a user might set them.
const Setting kMoved[] = {
    { &kParam_Gain_ID, 0.8f },        { &kParam_Dry_ID, 0.6f },           { &kParam_Xpos_ID, 3.2f },
    { &kParam_Ypos_ID, 4.5f },        { &kParam_Damping_ID, 1.4f },       { &kParam_Bass_ID, 2.5f },
    { &kParam_HeadAngle_ID, -45.0f }, { &kParam_PointToSource_ID, 1.0f },
};
constexpr int kAll = -1;

void apply(ZMSpatialReverbAudioProcessor& p, int which)
{
    for (int s = 0; s < static_cast<int>(std::size(kMoved)); ++s)
        if (which == kAll || which == s)
            setParameter(p, *kMoved[s].id, kMoved[s].value);
}

std::string caseName(int which, double rate)
{
    const std::string what = which == kAll ? "all together" : kMoved[which].id->toStdString();
    return what + " at " + std::to_string(static_cast<int>(rate)) + " Hz";
}

// Noise bursts and the tail after them.
std::vector<float> burstsAndTail(int rate)
{
    std::vector<float> sound = noise(rate / 10, 0.3f, 11u);
    sound.resize(static_cast<std::size_t>(rate / 2), 0.0f);
    const auto second = noise(rate / 20, 0.2f, 12u);
    std::copy(second.begin(), second.end(), sound.begin() + rate / 4);
    return sound;
}

// Where two renders first differ, for the failure message.
std::string firstDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (std::size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
            if (a[c][i] != b[c][i])
                return "channel " + std::to_string(c) + ", sample " + std::to_string(i) + ": " + std::to_string(a[c][i])
                       + " against " + std::to_string(b[c][i]);
    return "no sample differs";
}

const double kRates[] = { 44100.0, 48000.0 };
} // namespace

// Each parameter alone and all of them together, changed while the plug-in
// runs silent: after a pause long enough for every glide (the longest, the
// listener's walk here, takes 1.2 s), the sound that follows is, bit for
// bit, the same sound after a preparation at the new values. Neither plug-in
// has sounded before, so their delay lines hold only zeros, and the ears,
// the delays, the ramps and the ear matrices have all arrived where a
// preparation puts them.
TEST(Waking, SoundAfterAChangeInSilenceEqualsAPreparationAtTheNewValues)
{
    for (const double rate : kRates)
        for (int which = kAll; which < static_cast<int>(std::size(kMoved)); ++which)
        {
            SCOPED_TRACE(caseName(which, rate));
            const int fs = static_cast<int>(rate);
            const auto sound = burstsAndTail(fs);

            auto moved = makePrepared(rate);
            process(*moved, std::vector<float>(static_cast<std::size_t>(fs), 0.0f));
            apply(*moved, which);
            process(*moved, std::vector<float>(static_cast<std::size_t>(2 * fs), 0.0f));
            ASSERT_FALSE(moved->reverb.isActive());
            const auto afterPause = process(*moved, sound);

            auto prepared = makeProcessor();
            apply(*prepared, which);
            prepared->prepareToPlay(rate, 1024);
            const auto expected = process(*prepared, sound);

            ASSERT_GT(peakOf(expected[0]), 0.05f);
            EXPECT_TRUE(afterPause == expected) << firstDifference(afterPause, expected);
        }
}

// While the plug-in sounds, all of the settings change; once every glide has
// had its time, the glided values are exactly those that a preparation at
// the new values starts with: the listener's position, the distance delay,
// and the gain, dry and head-angle ramps (no glide stops a step short).
TEST(Waking, GlidesWhileSoundingLandWhereAPreparationStarts)
{
    for (const double rate : kRates)
    {
        SCOPED_TRACE(rate);
        const int fs = static_cast<int>(rate);
        auto running = makePrepared(rate);
        process(*running, noise(fs / 2, 0.1f, 5u));
        apply(*running, kAll);
        process(*running, noise(3 * fs, 0.1f, 6u));
        ASSERT_TRUE(running->reverb.isActive());

        auto prepared = makeProcessor();
        apply(*prepared, kAll);
        prepared->prepareToPlay(rate, 1024);

        const HV_ZMreverb& r = running->reverb;
        const HV_ZMreverb& p = prepared->reverb;
        EXPECT_EQ(Inside::currentX(r), Inside::currentX(p));
        EXPECT_EQ(Inside::currentY(r), Inside::currentY(p));
        EXPECT_EQ(Inside::smoothedDelay(r), Inside::smoothedDelay(p));
        EXPECT_EQ(Road::gainRamp(*running).current, Road::gainRamp(*prepared).current);
        EXPECT_EQ(Road::dryRamp(*running).current, Road::dryRamp(*prepared).current);
        EXPECT_EQ(Road::headAngleRamp(*running).current, Road::headAngleRamp(*prepared).current);
    }
}
