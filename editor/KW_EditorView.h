#pragma once

// The whole content of the plug-in window: one component of the fixed design
// size 900 x 727 that the editor scales as a whole. It owns every control,
// read-out and sub-view, lays them out in fixed design rectangles, paints the
// header (the hall photograph under a darkening gradient, title, subtitle)
// and follows the processor while the window is open.

#include "editor/controls/KW_CircularSlider.h"
#include "editor/controls/KW_GainRedLight.h"
#include "editor/controls/KW_InfoButton.h"
#include "editor/controls/KW_KnobAttachment.h"
#include "editor/controls/KW_ToggleButtonLookAndFeel.h"
#include "editor/controls/OutputMeterComponent.h"
#include "editor/controls/RotaryLookAndFeel.h"
#include "editor/overlays/KW_InfoLayer.h"
#include "editor/overlays/KW_RateNotice.h"
#include "editor/presets/KW_EditorPresetsMech.h"
#include "editor/room/KW_RoomView.h"
#include "engine/HV_ReverbTime.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class KW_EditorView : public juce::Component,
                      private juce::AudioProcessorValueTreeState::Listener,
                      private juce::AsyncUpdater,
                      private juce::Timer
{
public:
    static constexpr int kDesignWidth = 900;
    static constexpr int kDesignHeight = 727;
    static constexpr int kTimerMilliseconds = 40;

    KW_EditorView(ZMSpatialReverbAudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts);
    ~KW_EditorView() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // One-time set-up of the children, run by the editor after adding the view.
    void setUpView();
    // Copies the current listener parameters into the view.
    void syncView();

    // A caption and a value sharing one rectangle: caption left, value right.
    struct ReadoutPair
    {
        juce::Label captionLabel;
        juce::Label valueLabel;
    };
    void setUpReadout(ReadoutPair& pair, const juce::String& caption);

private:
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    void drawHeaderBackdrop(juce::Graphics& g);
    void moveListenerInRoom(float xpos, float ypos, float headAngle, bool pointToSource);
    void updateLamps();
    void updateMeter();
    void updateReadouts();
    float parameterNow(const juce::String& parameterID) const;

    ZMSpatialReverbAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;

public:
    // The children, public so that tests and the host stand-in can reach
    // them as a user would see them.
    juce::Image hallImage;
    KW_RoomView roomView;
    KW_EditorPresetsMech presetsMech;
    KW_InfoLayer infoLayer;
    KW_InfoButton infoButton;
    OutputMeterComponent outputMeter;
    std::array<KW_GainRedLight, KW_GainRedLight::kLamps> gainRedLights;
    RotaryLookAndFeel rotaryLookAndFeel;
    HeadAngleLookAndFeel headAngleLookAndFeel;
    juce::Slider gainSlider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::Label gainLabel;
    juce::Slider drySlider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::Label dryLabel;
    juce::Slider dampingSlider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::Label dampingLabel;
    juce::Slider bassSlider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::Label bassLabel;
    KW_CircularSlider headAngleSlider;
    juce::Label headAngleLabel;
    KW_ToggleButtonLookAndFeel toggleLookAndFeel;
    juce::TextButton pointToSourceButton { "POINT TO SOURCE" };
    juce::Label xposNameLabel, xposValueLabel, yposNameLabel, yposValueLabel;
    ReadoutPair t60Readout, preDelayReadout, distanceReadout;
    KW_RateNotice rateNotice;

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<KW_KnobAttachment> gainAttachment, dryAttachment, dampingAttachment, headAngleAttachment,
        bassAttachment;
    std::unique_ptr<ButtonAttachment> pointToSourceAttachment;

    juce::Image headerBackdrop; // the photograph under its gradient, at the last pixel scale
    HV_ReverbTime reverbTime;   // the decay read-out, predicted anew only for a new position

    std::atomic<float> latchedXpos { 5.0f };
    std::atomic<float> latchedYpos { 11.0f };
    std::atomic<float> latchedHeadAngle { 0.0f };
    std::atomic<float> latchedPointToSource { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KW_EditorView)
};
