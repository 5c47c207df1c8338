#pragma once

// A processor with its window open as a host opens it, and the message loop
// run for a while as a host's main thread would run it.

#include "editor/PluginEditor.h"

#include <functional>
#include <memory>

namespace zm_test
{
// Runs pending messages, timers and asynchronous updates for a while.
void runMessagesFor(int milliseconds);
// Runs the message loop until `done` holds or the time runs out (generous,
// for slow machines and sanitizers); says whether `done` held.
bool runMessagesUntil(const std::function<bool()>& done, int timeoutMilliseconds = 5000);

struct OpenWindow
{
    // `scale` < 0 leaves "editorscale" as the processor has it; NaN removes it.
    explicit OpenWindow(double scale = -1.0, double preparedRate = 0.0);
    ~OpenWindow();

    void close();
    void reopen();

    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    ZMSpatialReverbAudioProcessorEditor& editor() const;
    KW_EditorView& view() const;
    float storedScale() const;
};
} // namespace zm_test
