/*
 * Drives the framework's message loop by hand and keeps a processor with its editor open, the way
 * a host would. runMessagesFor dispatches queued messages until a deadline, sleeping a millisecond
 * whenever nothing is pending. runMessagesUntil calls it in 5 ms slices between checks of its
 * condition. OpenWindow creates the processor and sets or removes the stored editor scale before
 * opening the editor, so the new editor reads that scale when it is built. Closing tells the
 * processor first, then destroys the editor.
 */
#include "EditorTestSupport.h"

#include "plugin/ZMConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <cmath>

namespace juce
{
// The framework's own step of the message loop (juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zm_test
{
void runMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    // Sleeping when the queue is empty keeps the loop from spinning while timers wait to fire.
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

bool runMessagesUntil(const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (!done())
    {
        // The condition is checked before the deadline, so a condition that already holds returns
        // true at once, even with a zero timeout.
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        runMessagesFor(5);
    }
    return true;
}

OpenWindow::OpenWindow(double scale, double preparedRate)
{
    // A positive rate gives a processor already prepared at that rate; zero or less gives an
    // unprepared one.
    processor = preparedRate > 0.0 ? makePrepared(preparedRate) : makeProcessor();
    // NaN is tested first because every comparison with it is false; a negative scale falls
    // through both branches and leaves the state untouched.
    if (std::isnan(scale))
        processor->apvts.state.removeProperty(kProp_EditorScaleID, nullptr);
    else if (scale >= 0.0)
        processor->apvts.state.setProperty(kProp_EditorScaleID, scale, nullptr);
    reopen();
}

OpenWindow::~OpenWindow() { close(); }

void OpenWindow::close()
{
    if (window == nullptr)
        return;
    // The processor is told while the editor still exists, so it can drop its pointer to it before
    // the reset destroys it.
    processor->editorBeingDeleted(window.get()); // as the plug-in wrappers do
    window.reset();
}

void OpenWindow::reopen()
{
    close();
    window.reset(processor->createEditorIfNeeded());
}

ZMSpatialReverbAudioProcessorEditor& OpenWindow::editor() const
{
    // Precondition: the window is open and is this editor type; otherwise the reference cast
    // throws std::bad_cast.
    return dynamic_cast<ZMSpatialReverbAudioProcessorEditor&>(*window);
}

KW_EditorView& OpenWindow::view() const { return editor().view; }

float OpenWindow::storedScale() const
{
    return static_cast<float>(static_cast<double>(processor->apvts.state.getProperty(kProp_EditorScaleID)));
}
} // namespace zm_test
