#pragma once

// One of the five lamps that light, right to left, as the output limiter
// reduces the gain.

#include <juce_gui_basics/juce_gui_basics.h>

class KW_GainRedLight : public juce::Component
{
public:
    static constexpr int kLamps = 5;

    void paint(juce::Graphics& g) override;

    // Lamp 1 (rightmost) to lamp 5 light while the limiter's gain is below
    // 0.95, 0.8, 0.7, 0.6 and 0.5 (1.0 is no reduction).
    static bool litFor(int lampNumber, float limiterGain);

    bool lit = false;
};
