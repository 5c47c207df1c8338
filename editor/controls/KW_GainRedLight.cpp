#include "editor/controls/KW_GainRedLight.h"

namespace
{
// Indexed by lampNumber - 1, so lampNumber must be 1 to 5. For example, a gain of 0.75 lights
// lamps 1 and 2 only.
constexpr float kThresholds[KW_GainRedLight::kLamps] = { 0.95f, 0.8f, 0.7f, 0.6f, 0.5f };
const juce::Colour kDarkLamp { 0xff1a1a1a };
const juce::Colour kLitLamp { 0xffff0000 };
} // namespace

bool KW_GainRedLight::litFor(int lampNumber, float limiterGain) { return limiterGain < kThresholds[lampNumber - 1]; }

void KW_GainRedLight::paint(juce::Graphics& g)
{
    g.setColour(kDarkLamp);
    g.fillRect(getLocalBounds());
    if (lit)
    {
        g.setColour(kLitLamp);
        // A lit lamp colours only its top-left 3 x 3 corner.
        g.fillRect(0, 0, 3, 3);
    }
}
