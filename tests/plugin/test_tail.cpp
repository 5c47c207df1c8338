// The tail the processor reports: long enough for the slowest mode at the
// current damping, and announced to the host when it changes.

#include "ProcessorTestSupport.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>

namespace juce
{
// The framework's own step of its message loop (what its modal loops call).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace zm_test;

namespace
{
// The slowest mode decays 60 dB in 3.42 s at damping 1; the engine falls
// silent 100 dB below full scale.
double slowestFallToIdle(double damping) { return 3.42 / damping * 100.0 / 60.0; }

class TailListener : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++timingChanges;
    }
    int timingChanges = 0;
};

// Runs the message loop (this test's thread is the message thread) until the
// condition holds or the time is up.
template <typename Condition>
bool pumpMessagesUntil(Condition condition, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(5);
    return condition();
}
} // namespace

TEST(Tail, CoversTheSlowestDecayAtTheCurrentDamping)
{
    // damping, the tail in tenths of a second rounded up: the fall to the
    // idle floor (11.513 / (2.01696 damping)), the 2938-sample delay ring and
    // the limiter's 20 samples at 44.1 kHz.
    const struct
    {
        float damping;
        double tail;
    } cases[] = { { 1.0f, 5.8 }, { 0.3f, 19.1 }, { 2.0f, 3.0 }, { 0.7f, 8.3 } };

    auto processor = makeProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.damping);
        setParameter(*processor, kParam_Damping_ID, c.damping);
        EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), c.tail);
        EXPECT_GT(processor->getTailLengthSeconds(), slowestFallToIdle(c.damping) + 0.06);
    }
}

TEST(Tail, OutputIsSilentOnceTheReportedTailHasPassed)
{
    // The loudest input the limiter lets through, full-scale noise, at a
    // damping at which the slowest mode rings for 4.9 s: the output falls
    // silent about 5.5 s after the input, past a fixed 5 s tail.
    constexpr double rate = 44100.0;
    auto processor = makeProcessor();
    setParameter(*processor, kParam_Damping_ID, 0.7f);
    processor->prepareToPlay(rate, 1024);
    const int burst = static_cast<int>(0.2 * rate);
    const int tail = static_cast<int>(std::ceil(processor->getTailLengthSeconds() * rate));
    auto input = noise(burst, 1.0f, 5u);
    input.resize(static_cast<std::size_t>(burst + tail + 4410), 0.0f);

    const auto out = process(*processor, input);
    for (const auto& ear : out)
    {
        EXPECT_GT(peakOf(ear), 0.5f);
        EXPECT_EQ(peakOf(ear, static_cast<std::size_t>(burst + tail)), 0.0f)
            << "still sounding after the reported tail";
    }
}

TEST(Tail, TheHostHearsOfAChangedTailOnTheMessageThread)
{
    auto processor = makeProcessor();
    TailListener listener;
    processor->addListener(&listener);

    setParameter(*processor, kParam_Damping_ID, 0.3f);
    EXPECT_EQ(listener.timingChanges, 0) << "told at once, on the thread that changed damping";
    EXPECT_TRUE(pumpMessagesUntil([&] { return listener.timingChanges == 1; }, 3000));

    // An unchanged tail is not announced again.
    setParameter(*processor, kParam_Damping_ID, 0.3f);
    pumpMessagesUntil([] { return false; }, 600);
    EXPECT_EQ(listener.timingChanges, 1);

    processor->removeListener(&listener);
}
