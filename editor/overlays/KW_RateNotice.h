#pragma once

// A short notice under the header while the host runs the plug-in at a
// sample rate it cannot render: the audio then passes through unprocessed,
// and without this the user would hear a dry signal with no sign why.

#include <juce_gui_basics/juce_gui_basics.h>

class KW_RateNotice : public juce::Component
{
public:
    KW_RateNotice();

    // 0 hides the notice; any other rate shows it, naming that rate.
    void showRate(int unsupportedRate);
    const juce::String& getText() const noexcept { return text; }

    void paint(juce::Graphics& g) override;

private:
    int shownRate = 0;
    juce::String text;
};
