// How the open window follows the processor: the read-outs at the timer,
// the listener moved through the parameter listener and the asynchronous
// update (from any thread), the copy of the parameters at start, what a
// host's value that is not a number leaves on screen, the rate notice, and
// the audio thread undisturbed by the open window.

#include "EditorTestSupport.h"

#include "common/AllocationCounter.h"
#include "editor/KW_Readouts.h"
#include "editor/controls/RotaryLookAndFeel.h"
#include "editor/room/HallGeometry.h"
#include "engine/HV_HallGeometry.h"
#include "engine/HV_ReverbTime.h"
#include "plugin/ZMConstants.h"
#include "tests/plugin/FrameworkAssertions.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/plugin/RealTimeProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

using namespace zm_test;

namespace
{
struct ReadoutCase
{
    float xpos, ypos, damping;
    const char *xposText, *yposText, *decay, *preDelay, *distance;
};

void PrintTo(const ReadoutCase& c, std::ostream* os)
{
    *os << "xpos " << c.xpos << ", ypos " << c.ypos << ", damping " << c.damping;
}

class Readouts : public testing::TestWithParam<ReadoutCase>
{
};

TEST_P(Readouts, ShowTheParametersAndWhatTheEngineMakesOfThem)
{
    const auto c = GetParam();
    OpenWindow open(1.0);
    auto& view = open.view();
    setParameter(*open.processor, kParam_Xpos_ID, c.xpos);
    setParameter(*open.processor, kParam_Ypos_ID, c.ypos);
    setParameter(*open.processor, kParam_Damping_ID, c.damping);
    // The labels change only when the view's timer fires, not inside setParameter, so the loop is
    // run until all five agree; its result is ignored and the five checks below report which label
    // differs.
    runMessagesUntil([&] {
        return view.xposValueLabel.getText() == c.xposText && view.yposValueLabel.getText() == c.yposText
               && view.t60Readout.valueLabel.getText() == c.decay
               && view.preDelayReadout.valueLabel.getText() == c.preDelay
               && view.distanceReadout.valueLabel.getText() == c.distance;
    });
    EXPECT_EQ(view.xposValueLabel.getText(), c.xposText);
    EXPECT_EQ(view.yposValueLabel.getText(), c.yposText);
    EXPECT_EQ(view.t60Readout.valueLabel.getText(), c.decay);
    EXPECT_EQ(view.preDelayReadout.valueLabel.getText(), c.preDelay);
    EXPECT_EQ(view.distanceReadout.valueLabel.getText(), c.distance);
}

// The first case is the parameters' defaults (xpos 5, ypos 11, damping 1), so it also shows what
// an untouched session displays.
INSTANTIATE_TEST_SUITE_P(
    HallPoints, Readouts,
    testing::Values(ReadoutCase { 5.0f, 11.0f, 1.0f, "5.00", "11.00", "2.65 s", "13 ms", "4.42 m" },
                    ReadoutCase { 0.8f, 0.0f, 0.3f, "0.80", "0.00", "8.78 s", "46 ms", "15.88 m" },
                    ReadoutCase { 9.3f, 12.0f, 2.0f, "9.30", "12.00", "1.33 s", "17 ms", "5.76 m" }),
    [](const testing::TestParamInfo<ReadoutCase>& caseInfo) {
        // The name is chosen by index: 0 and 1 have their own names and every later index gets
        // "front_right_corner", so a fourth case needs a new branch here, as googletest rejects
        // two instances with one name.
        return std::string(caseInfo.index == 0   ? "defaults"
                           : caseInfo.index == 1 ? "back_left_corner"
                                                 : "front_right_corner");
    });

// The checks run straight after opening with no message loop in between, so no timer tick has run
// yet: captions and names are set at construction and the five values are still empty.
TEST(Readouts, CaptionsAreSetAndValuesWaitForTheFirstTick)
{
    OpenWindow open(1.0);
    auto& view = open.view();
    EXPECT_EQ(view.t60Readout.captionLabel.getText(), "T60");
    EXPECT_EQ(view.preDelayReadout.captionLabel.getText(), "PRE-DELAY");
    EXPECT_EQ(view.distanceReadout.captionLabel.getText(), "DIST. TO SRC");
    EXPECT_EQ(view.xposNameLabel.getText(), "Xpos");
    EXPECT_EQ(view.yposNameLabel.getText(), "Ypos");
    for (auto* value : { &view.xposValueLabel, &view.yposValueLabel, &view.t60Readout.valueLabel,
                         &view.preDelayReadout.valueLabel, &view.distanceReadout.valueLabel })
        EXPECT_TRUE(value->getText().isEmpty());
    EXPECT_EQ(view.gainLabel.getText(), "Output Gain");
    EXPECT_EQ(view.headAngleLabel.getText(), "HeadAngle");
}

TEST(ReadoutMaths, DistanceAndPreDelayAreTheEnginesOwn)
{
    // Listener (5.0, 11.0): 4.420435 m, the direct sound delayed by 568.34
    // samples at 44.1 kHz (12.89 ms); (4.6616764, 12.0): 3.4075 m.
    EXPECT_NEAR(kw_distanceToSource(5.0f, 11.0f), 4.420435f, 1e-5f);
    EXPECT_NEAR(kw_distanceToSource(4.6616764f, 12.0f), 3.4075f, 1e-4f);
    // Converts the distance in metres to the direct sound's travel time: 568.34 samples at 44.1
    // samples per millisecond gives 12.887 ms.
    EXPECT_NEAR(hv_hall::travelMilliseconds(4.420435f), 568.34f / 44.1f, 1e-3f);
    // 12.887 ms shows as "13 ms", so the pre-delay text rounds to whole milliseconds, while
    // distance and decay keep two decimals (4.420435 gives "4.42 m", 2.6549 gives "2.65 s").
    EXPECT_EQ(kw_preDelayText(4.420435f), "13 ms");
    EXPECT_EQ(kw_distanceText(4.420435f), "4.42 m");
    EXPECT_EQ(kw_decayTimeText(2.6549), "2.65 s");
}

// The parameters are written before any editor exists and no message loop runs after it is made,
// so the room view can hold these values only if the editor's constructor copies them.
TEST(ListenerUpdates, OpeningCopiesTheCurrentParametersIntoTheRoomView)
{
    auto processor = makeProcessor();
    setParameter(*processor, kParam_Xpos_ID, 3.0f);
    setParameter(*processor, kParam_Ypos_ID, 6.0f);
    // Declared after the processor, so it is destroyed first; editorBeingDeleted at the end tells
    // the processor before that happens.
    std::unique_ptr<juce::AudioProcessorEditor> window(processor->createEditorIfNeeded());
    // A reference dynamic_cast throws std::bad_cast if the processor made an editor of another
    // type.
    auto& view = dynamic_cast<ZMSpatialReverbAudioProcessorEditor&>(*window).view;
    EXPECT_FLOAT_EQ(view.roomView.listenerX(), kw_hallXFromXpos(3.0f));
    EXPECT_FLOAT_EQ(view.roomView.listenerY(), kw_hallYFromYpos(6.0f));
    processor->editorBeingDeleted(window.get());
}

TEST(ListenerUpdates, ChangesFromAHostThreadReachTheDrawnListenerOnTheMessageThread)
{
    OpenWindow open(1.0);
    auto& room = open.view().roomView;
    std::thread host([&] {
        setParameter(*open.processor, kParam_Xpos_ID, 9.3f);
        setParameter(*open.processor, kParam_Ypos_ID, 0.0f);
    });
    // Joining means both writes have finished before the check below, so an unmoved listener shows
    // that the update waits for the message thread.
    host.join();
    // Nothing moves on the host's thread...
    EXPECT_FLOAT_EQ(room.listenerX(), kw_hallXFromXpos(5.0f));
    // ...the next message-thread cycle moves the listener.
    runMessagesFor(30);
    // xpos 9.3 and ypos 0.0 map to hall coordinates 10.0 and 22.0.
    EXPECT_FLOAT_EQ(room.listenerX(), 10.0f);
    EXPECT_FLOAT_EQ(room.listenerY(), 22.0f);
}

// Follows the path of a drag in the room view: a gesture around a write through the parameter's
// Value, after which the drawn listener must follow through the parameter listener once messages
// run.
TEST(ListenerUpdates, ARoomDragComesBackThroughTheParameterListener)
{
    OpenWindow open(1.0);
    auto& room = open.view().roomView;
    auto* xpos = open.processor->apvts.getParameter(kParam_Xpos_ID);
    xpos->beginChangeGesture();
    // The Value takes the raw 5.254; the parameter snaps it to its 0.01 interval, so the room
    // shows 5.25 rather than the number written.
    open.processor->apvts.getParameterAsValue(kParam_Xpos_ID).setValue(5.254);
    xpos->endChangeGesture();
    runMessagesFor(30);
    EXPECT_FLOAT_EQ(room.listenerX(), kw_hallXFromXpos(5.25f)); // on the parameter's 0.01 grid
}

// Both members are pointers, into the view and to the ID constants, so a Knob is valid only while
// its view lives.
struct Knob
{
    juce::Slider* knob;
    const juce::String* id;
};

// The view's five rotary knobs; the order only sets the order in which disagreements are reported.
std::array<Knob, 5> knobsOf(KW_EditorView& view)
{
    return { { { &view.gainSlider, &kParam_Gain_ID },
               { &view.drySlider, &kParam_Dry_ID },
               { &view.dampingSlider, &kParam_Damping_ID },
               { &view.bassSlider, &kParam_Bass_ID },
               { &view.headAngleSlider, &kParam_HeadAngle_ID } } };
}

// True when every knob's value is finite; checked right after a bad write on the message thread,
// before any message loop runs.
bool knobsHoldNumbers(KW_EditorView& view)
{
    const auto knobs = knobsOf(view);
    return std::all_of(knobs.begin(), knobs.end(), [](const Knob& k) { return std::isfinite(k.knob->getValue()); });
}

// Every place the open window shows a parameter, against what the
// parameters report; empty when all agree.
std::string windowDisagreements(KW_EditorView& view, ZMSpatialReverbAudioProcessor& processor)
{
    // The parameter's value in its own range: getValue is normalised to 0..1 and convertFrom0to1
    // maps it back, so expectations come from what the parameter kept after a bad write, not from
    // what was written.
    const auto reported = [&](const juce::String& id) {
        auto* parameter = processor.apvts.getParameter(id);
        return parameter->convertFrom0to1(parameter->getValue());
    };
    std::ostringstream out;
    const auto compare = [&](const juce::String& what, const juce::String& shown, const juce::String& expected) {
        if (shown != expected)
            out << what << " shows \"" << shown << "\" for \"" << expected << "\"; ";
    };
    // Written as a negation so that a NaN on screen counts as a disagreement: with a NaN, the
    // comparison with the tolerance is false either way round.
    const auto compareNumber = [&](const juce::String& what, double shown, double expected, double tolerance) {
        if (!(std::isfinite(shown) && std::abs(shown - expected) <= tolerance))
            out << what << " shows " << shown << " for " << expected << "; ";
    };

    for (const auto& k : knobsOf(view))
    {
        auto* parameter = processor.apvts.getParameter(*k.id);
        compareNumber(*k.id + " knob", k.knob->getValue(), reported(*k.id), 1e-4);
        // Compares the knob's place along its track with the normalised value, catching a knob
        // that holds the right number on a different range or skew.
        compareNumber(*k.id + " knob's position", k.knob->valueToProportionOfLength(k.knob->getValue()),
                      parameter->getValue(), 1e-5);
        // The text as the knob's look-and-feel draws it; the reference cast throws if a knob has
        // another look-and-feel.
        const auto text = dynamic_cast<RotaryLookAndFeel&>(k.knob->getLookAndFeel()).formatValue(*k.knob);
        // The head-angle knob must show its value rounded to a whole number with a degree sign
        // (U+00B0); every other knob shows the parameter's own text.
        compare(*k.id + " knob's text", text,
                k.knob == &view.headAngleSlider
                    ? juce::String(juce::roundToInt(reported(*k.id))) + juce::String::charToString(0x00b0)
                    : parameter->getCurrentValueAsText());
    }
    // The toggle and the room's point-to-source flag both count a reported value of 0.5 or more as
    // on.
    compare("toggle", view.pointToSourceButton.getToggleState() ? "on" : "off",
            reported(kParam_PointToSource_ID) >= 0.5f ? "on" : "off");

    const float xpos = reported(kParam_Xpos_ID);
    const float ypos = reported(kParam_Ypos_ID);
    const float distance = kw_distanceToSource(xpos, ypos);
    // As a static, one object and the prediction it keeps persist across every call of this
    // function, including calls from other tests in the same process.
    static HV_ReverbTime reverbTime; // keeps its prediction while the position stays
    compare("xpos", view.xposValueLabel.getText(), kw_coordinateText(xpos));
    compare("ypos", view.yposValueLabel.getText(), kw_coordinateText(ypos));
    // The decay is predicted at 44100 Hz here, whatever rate the window's processor was prepared
    // at.
    compare("T60", view.t60Readout.valueLabel.getText(),
            kw_decayTimeText(reverbTime.midBandSeconds(reported(kParam_Damping_ID), xpos, ypos, 44100.0)));
    compare("pre-delay", view.preDelayReadout.valueLabel.getText(), kw_preDelayText(distance));
    compare("distance", view.distanceReadout.valueLabel.getText(), kw_distanceText(distance));

    const auto& room = view.roomView;
    compareNumber("room's listener x", room.listenerX(), kw_hallXFromXpos(xpos), 1e-5);
    compareNumber("room's listener y", room.listenerY(), kw_hallYFromYpos(ypos), 1e-5);
    compareNumber("room's head angle", room.headAngle(), reported(kParam_HeadAngle_ID), 1e-5);
    compare("room's point-to-source", room.pointsToSource() ? "on" : "off",
            reported(kParam_PointToSource_ID) >= 0.5f ? "on" : "off");
    return out.str();
}

// The framework's VST3 and LV2 clients hand a host's value to
// setValueNotifyingHost as it comes, NaN and infinities included: a VST3
// controller on the message thread, a VST3 block's parameter queue and an
// LV2 run on the audio thread.
class HostValuesThatAreNotNumbers : public testing::TestWithParam<bool>
{
};

// For each parameter and each of NaN, +infinity and -infinity: move away from the default, write
// the bad value, let the window catch up and compare, then write a number and compare again.
TEST_P(HostValuesThatAreNotNumbers, LeaveTheWindowShowingWhatTheParametersReport)
{
    // True writes from a separate thread joined at once; false writes on the test's own thread,
    // the one that runs the message loop.
    const bool fromAudioThread = GetParam();
    OpenWindow open(1.0);
    auto& processor = *open.processor;
    auto& view = open.view();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers every parameter the processor exposes, not only the five knobs.
    for (auto* parameter : processor.getParameters())
        for (const float written : { nan, inf, -inf })
        {
            SCOPED_TRACE(testing::Message() << parameter->getName(64) << " written as " << written);
            // The spawned thread captures by reference and is joined before the lambda returns, so
            // parameter and normalised outlive it.
            const auto hostWrites = [&](float normalised) {
                if (fromAudioThread)
                    std::thread([&] { parameter->setValueNotifyingHost(normalised); }).join();
                else
                    parameter->setValueNotifyingHost(normalised);
            };
            const auto windowAgrees = [&](const char* after) {
                // Polls the comparison up to the given 2000, then asserts it, so a failure prints
                // the disagreements that were left.
                runMessagesUntil([&] { return windowDisagreements(view, processor).empty(); }, 2000);
                EXPECT_EQ(windowDisagreements(view, processor), "") << "after " << after;
            };
            // Away from the default first, so that a NaN's return to it shows.
            hostWrites(0.75f);
            windowAgrees("a value away from the default");
            {
                // The framework's range checks assert on such a value in debug
                // builds, where it reaches the attachments.
                const FrameworkAssertionsExpected hostMisbehaves;
                hostWrites(written);
                // On the message thread the knobs take the value at once. A
                // slider holding a NaN would keep the message loop from ever
                // returning.
                if (!fromAudioThread)
                {
                    ASSERT_TRUE(knobsHoldNumbers(view));
                }
                windowAgrees("the value that is not a number");
            }
            if (std::isnan(written))
            {
                // After a NaN the parameter is back at its default; both sides are normalised
                // values.
                EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue());
            }
            hostWrites(0.25f);
            windowAgrees("a number again");
        }
}

// testing::Bool yields false then true; the names say which thread the host writes from.
INSTANTIATE_TEST_SUITE_P(Threads, HostValuesThatAreNotNumbers, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& caseInfo) {
                             return std::string(caseInfo.param ? "audio_thread" : "message_thread");
                         });

TEST(RateNotice, ShowsWhileTheRateIsUnsupported)
{
    // The second argument prepares the processor at 96000 Hz, so the notice is visible as soon as
    // the window opens.
    OpenWindow open(1.0, 96000.0);
    auto& notice = open.view().rateNotice;
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.getText().startsWith("96000 Hz is not supported"));
    // Preparing again at 48000 Hz must hide the notice, which happens only once messages run, so
    // the check waits for it.
    open.processor->prepareToPlay(48000.0, 1024);
    EXPECT_TRUE(runMessagesUntil([&] { return !notice.isVisible(); }));
}

TEST(RateNotice, StaysHiddenAtSupportedRatesAndBeforePreparation)
{
    // With no rate given the processor is never prepared, and the notice must not treat that as an
    // unsupported rate.
    OpenWindow unprepared(1.0);
    EXPECT_FALSE(unprepared.view().rateNotice.isVisible());
    OpenWindow running(1.0, 44100.0);
    EXPECT_FALSE(running.view().rateNotice.isVisible());
}

// The audio thread must not notice the window: with it open, its timer
// ticking and the listener moving, a block still allocates nothing, takes
// no lock and logs nothing.
TEST(RealTimeWithWindowOpen, ProcessBlockAllocatesNothingTakesNoLockAndLogsNothing)
{
    OpenWindow open(1.0, 44100.0);
    auto& processor = *open.processor;
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    const auto input = noise(1024, 0.5f);
    // Twelve blocks with xpos stepping by 0.5 from 1.0 to 6.5, so the listener moves before every
    // block.
    for (int block = 0; block < 12; ++block)
    {
        setParameter(processor, kParam_Xpos_ID, 1.0f + 0.5f * static_cast<float>(block));
        // Blocks 0, 3, 6 and 9 run the loop long enough for a timer tick; the others only let the
        // asynchronous update through.
        runMessagesFor(block % 3 == 0 ? 45 : 2); // timer ticks and updates in between
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input.data(), 1024);
        // The log before the block; an equal log afterwards means the block logged nothing.
        const auto messages = loggedMessages();
        // Constructed right before processBlock so that the write and the message loop above are
        // not counted; both end with each iteration.
        LockCounter locks;
        AllocationCounter allocations;
        processor.processBlock(buffer, midi);
        EXPECT_EQ(allocations.allocations(), 0u) << "block " << block;
        EXPECT_EQ(allocations.frees(), 0u) << "block " << block;
        EXPECT_EQ(locks.locks(), 0u) << "block " << block;
        EXPECT_EQ(loggedMessages(), messages) << "block " << block;
    }
    // And the window saw the audio thread's published values.
    EXPECT_TRUE(runMessagesUntil([&] { return open.view().outputMeter.shownLevelL > 0.0f; }));
}

TEST(RealTimeWithWindowOpen, ProcessBlockMakesNoSystemCall)
{
    OpenWindow open(1.0, 44100.0);
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    const auto input = noise(1024, 0.5f);
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, input.data(), 1024);
    open.processor->processBlock(buffer, midi); // first touches outside the probe
    // Lets the window's timer and pending updates run before the probe starts.
    runMessagesFor(45);
    const auto result = probeSystemCalls([&] {
        for (int block = 0; block < 8; ++block)
        {
            // Stores straight into the atomic the audio path reads instead of calling the
            // notifying setter, so no parameter notification runs inside the probe.
            open.processor->apvts.getRawParameterValue(kParam_Xpos_ID)->store(2.0f + static_cast<float>(block));
            open.processor->processBlock(buffer, midi);
        }
    });
    // Without a seccomp filter the probe cannot run, so the test is skipped rather than failed.
    if (result == SystemCallProbe::unavailable)
        GTEST_SKIP() << "no seccomp filter on this kernel";
    EXPECT_EQ(result, SystemCallProbe::none);
}
} // namespace
