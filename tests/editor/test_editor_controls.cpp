// The knobs, the head-angle dial, the meter, the lamps, the toggle and the
// about overlay: what they show for given values and what a user's press and
// drag do.

#include "EditorTestSupport.h"

#include "editor/controls/KW_CircularSlider.h"
#include "editor/controls/KW_GainRedLight.h"
#include "editor/controls/OutputMeterComponent.h"
#include "editor/controls/RotaryLookAndFeel.h"
#include "editor/looks/KW_TrackedText.h"
#include "editor/overlays/KW_InfoLayer.h"
#include "plugin/ZMConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace zm_test;

namespace
{
const juce::String kDegree = juce::String::charToString(static_cast<juce::juce_wchar>(0x00b0));

// Builds a left-button event at a position in the component's own coordinates, with the component
// as both the event and the originating component. dragged and clicks let callers stage drags and
// double-clicks.
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, bool dragged, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(source, position, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time::getCurrentTime(),
                            position, juce::Time::getCurrentTime(), clicks, dragged);
}

// Counts the change gestures a host sees.
struct GestureCounter : juce::AudioProcessorListener
{
    // Only gesture begins and ends are recorded, keyed by parameter index; reading an index never
    // seen gives zero.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ended[index]; }
    std::map<int, int> begun, ended;
};

int parameterIndex(ZMSpatialReverbAudioProcessor& processor, const juce::String& id)
{
    // The listener callbacks report indices, so tests translate parameter ids through the state's
    // parameters.
    return processor.apvts.getParameter(id)->getParameterIndex();
}

TEST(KnobLooks, FormatTheirValues)
{
    juce::Slider knob;
    knob.setRange(0.0, 2.0);
    RotaryLookAndFeel rotary;
    HeadAngleLookAndFeel dial;
    // Knob text keeps two decimals, while the dial rounds to whole degrees half to even: 0.5 gives
    // 0, 12.5 gives 12, 13.5 gives 14.
    const struct
    {
        double value;
        const char* knobText;
        const char* dialDegrees;
    } cases[] = { { 1.0, "1.00", "1" },    { 0.3, "0.30", "0" },    { 0.5, "0.50", "0" },
                  { 12.5, "12.50", "12" }, { 13.5, "13.50", "14" }, { -90.0, "-90.00", "-90" } };
    // setValue clamps to the range, so the range must cover every case, including -90 and 13.5.
    knob.setRange(-180.0, 180.0);
    for (const auto& c : cases)
    {
        knob.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(rotary.formatValue(knob), c.knobText) << c.value;
        EXPECT_EQ(dial.formatValue(knob), juce::String(c.dialDegrees) + kDegree) << c.value;
    }
}

TEST(KnobLooks, AnglesOfTrackValueAndActiveArc)
{
    juce::Slider knob;
    knob.setRange(-180.0, 180.0);
    RotaryLookAndFeel rotary;
    HeadAngleLookAndFeel dial;
    float start = 0, end = 0;
    rotary.getTrackAngles(start, end);
    // 2.3561945 rad is 3π/4, so the knob sweeps 270 degrees through the top, from 7:30 to 4:30.
    EXPECT_FLOAT_EQ(start, -2.3561945f);
    EXPECT_FLOAT_EQ(end, 2.3561945f);
    EXPECT_FLOAT_EQ(rotary.getValueAngle(knob, start, end, 0.0f), start); // 7:30
    EXPECT_FLOAT_EQ(rotary.getValueAngle(knob, start, end, 1.0f), end);   // 4:30
    EXPECT_FLOAT_EQ(rotary.getActiveArcStartAngle(start), start);

    dial.getTrackAngles(start, end);
    // The dial's track is the whole circle, -π to π, with its active arc starting at 0. The value
    // angle is therefore the value in degrees times π/180 (0.017453292), whatever the proportion
    // passed in.
    EXPECT_FLOAT_EQ(start, -3.1415927f);
    EXPECT_FLOAT_EQ(end, 3.1415927f);
    EXPECT_EQ(dial.getActiveArcStartAngle(start), 0.0f);
    for (const double degrees : { 0.0, -90.0, 180.0, -180.0 })
    {
        knob.setValue(degrees, juce::dontSendNotification);
        EXPECT_FLOAT_EQ(dial.getValueAngle(knob, start, end, 0.5f), static_cast<float>(degrees) * 0.017453292f);
    }
}

TEST(KnobLooks, TheShorterSideChoosesTheSize)
{
    // The radius follows the shorter side: 89 x 200 gives the same 31 as 76 x 76, while 90 x 90
    // already gives 42.
    EXPECT_EQ(RotaryLookAndFeel::metricsFor(76, 76).arcRadius, 31.0f);
    EXPECT_EQ(RotaryLookAndFeel::metricsFor(90, 90).arcRadius, 42.0f);
    EXPECT_EQ(RotaryLookAndFeel::metricsFor(89, 200).arcRadius, 31.0f);
    EXPECT_EQ(RotaryLookAndFeel::metricsFor(104, 104).discRadius, 34.0f);
}

TEST(HeadAngleDial, DragWrapsAroundTheRange)
{
    const struct
    {
        double from;
        float up;
        double expected;
    } cases[] = { { -170.0, 40.0f, -80.0 },
                  { 170.0, 80.0f, -10.0 },
                  { -170.0, -40.0f, 100.0 },
                  { 180.0, 0.0f, -180.0 },
                  { 35.0, 0.0f, 35.0 } };
    // With a range starting at -180, spanning 360 and swept by 160 pixels, 40 px is 90 degrees. So
    // -170 + 90 = -80, 170 + 180 = 350 wraps to -10, and -170 - 90 = -260 wraps to 100. With no
    // drag, 180 comes back as -180.
    for (const auto& c : cases)
        EXPECT_NEAR(KW_CircularSlider::wrappedDragValue(c.from, c.up, -180.0, 360.0, 160), c.expected, 1e-9)
            << c.from << " + " << c.up << " px";
}

TEST(HeadAngleDial, APressAndDragIsOneGestureAndSetsTheValueFromThePress)
{
    OpenWindow open(1.0);
    GestureCounter gestures;
    open.processor->addListener(&gestures);
    auto& dial = open.view().headAngleSlider;
    const int index = parameterIndex(*open.processor, kParam_HeadAngle_ID);

    // The value is set on the processor and the dial follows through the message loop, hence the
    // run before checking it.
    setParameter(*open.processor, kParam_HeadAngle_ID, -170.0f);
    runMessagesFor(20);
    ASSERT_NEAR(dial.getValue(), -170.0, 1e-3);

    dial.mouseDown(mouseAt(dial, { 50.0f, 60.0f }, false));
    dial.mouseDrag(mouseAt(dial, { 50.0f, 20.0f }, true)); // 40 px up
    // Each drag counts from the press, not from the previous drag. 40 px down from the press gives
    // -170 - 90, wrapped to 100, and returning to the press restores -170.
    EXPECT_NEAR(parameterValue(*open.processor, kParam_HeadAngle_ID), -80.0f, 0.01f);
    dial.mouseDrag(mouseAt(dial, { 50.0f, 100.0f }, true)); // 40 px down from the press
    EXPECT_NEAR(parameterValue(*open.processor, kParam_HeadAngle_ID), 100.0f, 0.01f);
    dial.mouseDrag(mouseAt(dial, { 50.0f, 60.0f }, true)); // back to the press
    EXPECT_NEAR(parameterValue(*open.processor, kParam_HeadAngle_ID), -170.0f, 0.01f);
    dial.mouseUp(mouseAt(dial, { 50.0f, 60.0f }, true));

    // The whole press, drag and release is a single host gesture, even though the value crossed
    // the wrap.
    EXPECT_EQ(gestures.begun[index], 1);
    EXPECT_EQ(gestures.ended[index], 1);
    open.processor->removeListener(&gestures);
}

TEST(HeadAngleDial, ADoubleClickKeepsTheAngleWhileTheKnobsReturnToTheirDefaults)
{
    OpenWindow open(1.0);
    GestureCounter gestures;
    open.processor->addListener(&gestures);
    auto& view = open.view();
    const struct
    {
        juce::Slider* slider;
        const juce::String* id;
        float away;  // a value off the default
        bool resets; // a double-click returns it to the default
    } controls[] = { { &view.headAngleSlider, &kParam_HeadAngle_ID, -90.0f, false },
                     { &view.gainSlider, &kParam_Gain_ID, 1.5f, true },
                     { &view.drySlider, &kParam_Dry_ID, 0.25f, true },
                     { &view.dampingSlider, &kParam_Damping_ID, 0.5f, true },
                     { &view.bassSlider, &kParam_Bass_ID, 6.0f, true } };
    for (const auto& c : controls)
    {
        setParameter(*open.processor, *c.id, c.away);
        runMessagesFor(20);
        // The framework's order for a double-click: press, release, press,
        // release, then the double-click, outside the press.
        const juce::Point<float> centre { 38.0f, 38.0f };
        c.slider->mouseDown(mouseAt(*c.slider, centre, false, 1));
        c.slider->mouseUp(mouseAt(*c.slider, centre, false, 1));
        c.slider->mouseDown(mouseAt(*c.slider, centre, false, 2));
        c.slider->mouseUp(mouseAt(*c.slider, centre, false, 2));
        c.slider->mouseDoubleClick(mouseAt(*c.slider, centre, false, 2));
        auto* parameter = open.processor->apvts.getParameter(*c.id);
        // The default is read in 0..1 and converted, because parameterValue reports the
        // parameter's own range.
        const float expected = c.resets ? parameter->convertFrom0to1(parameter->getDefaultValue()) : c.away;
        EXPECT_NEAR(parameterValue(*open.processor, *c.id), expected, 0.01f) << *c.id;
        // Every gesture begun is ended: one per press, and the knobs' return
        // to the default is one of its own.
        const int index = parameterIndex(*open.processor, *c.id);
        // The two presses give two gestures. The knobs that reset add a third for the return to
        // the default, while the dial's double-click begins none.
        EXPECT_EQ(gestures.begun[index], c.resets ? 3 : 2) << *c.id;
        EXPECT_EQ(gestures.ended[index], gestures.begun[index]) << *c.id;
    }
    open.processor->removeListener(&gestures);
}

TEST(SmallKnobs, A160PixelDragSweepsTheWholeRange)
{
    OpenWindow open(1.0);
    for (auto* knob :
         { &open.view().gainSlider, &open.view().drySlider, &open.view().dampingSlider, &open.view().bassSlider })
        EXPECT_EQ(knob->getMouseDragSensitivity(), 160);
    EXPECT_EQ(open.view().headAngleSlider.getMouseDragSensitivity(), 160);
}

TEST(OutputMeter, MapsPeakLevelsOntoSixtyDecibels)
{
    // The mapping covers 60 dB: 1.0 (0 dB) and above give 1, 0.001 (-60 dB) and below give 0. 0.5
    // is about -6.02 dB, so it gives 1 - 6.02/60 ≈ 0.8997.
    EXPECT_EQ(OutputMeterComponent::targetFor(1.0f), 1.0f);
    EXPECT_EQ(OutputMeterComponent::targetFor(2.0f), 1.0f);
    EXPECT_EQ(OutputMeterComponent::targetFor(0.001f), 0.0f);
    EXPECT_EQ(OutputMeterComponent::targetFor(0.0000009f), 0.0f);
    EXPECT_NEAR(OutputMeterComponent::targetFor(0.5f), 0.8997, 1e-4);

    // eased moves 90% of the way toward a higher target (0, 0.9, 0.99) but only 20% toward a lower
    // one (1, 0.8, 0.64).
    float shown = 0.0f;
    shown = OutputMeterComponent::eased(shown, 1.0f);
    EXPECT_FLOAT_EQ(shown, 0.9f);
    shown = OutputMeterComponent::eased(shown, 1.0f);
    EXPECT_FLOAT_EQ(shown, 0.99f);
    shown = OutputMeterComponent::eased(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(shown, 0.8f);
    EXPECT_FLOAT_EQ(OutputMeterComponent::eased(shown, 0.0f), 0.64f);
}

// The accent bar's right end on a 186 x 60 meter drawn at the level.
int barEndAt(float level)
{
    // Only the left level is set, so only the L row can show the bar.
    OutputMeterComponent meter;
    meter.setSize(186, 60);
    meter.shownLevelL = level;
    juce::Image image(juce::Image::ARGB, 186, 60, true);
    juce::Graphics g(image);
    meter.paint(g);
    int end = -1;
    // Keeps the last x whose pixel passes the accent colour's test (red above 150, blue below
    // 140); -1 means no pixel passed.
    for (int x = 0; x < 186; ++x)
    {
        const auto pixel = image.getPixelAt(x, 24); // the middle of the L row
        if (pixel.getRed() > 150 && pixel.getBlue() < 140)
            end = x;
    }
    return end;
}

TEST(OutputMeter, DrawsTheBarAlongTheTrack)
{
    EXPECT_EQ(barEndAt(0.001f), -1); // no bar, only the track
    EXPECT_EQ(barEndAt(1.0f), 185);  // the whole 168 px track
    // A track of 168 px ending at x 185 starts at x 18, so half a level should end near 18 + 84,
    // within 2 px.
    EXPECT_NEAR(barEndAt(0.5f), 18 + 84, 2);
}

TEST(GainReductionLamps, LightRightToLeftAsTheLimiterReduces)
{
    // A lamp lights once the gain falls below its threshold: 0.95 lights none, 0.94 lights lamp 1,
    // and 0.4 lights all five.
    const struct
    {
        float gain;
        int lit; // lamps 1..lit are lit
    } cases[] = { { 1.0f, 0 }, { 0.95f, 0 }, { 0.94f, 1 }, { 0.75f, 2 }, { 0.65f, 3 }, { 0.55f, 4 }, { 0.4f, 5 } };
    for (const auto& c : cases)
        for (int lamp = 1; lamp <= 5; ++lamp)
            EXPECT_EQ(KW_GainRedLight::litFor(lamp, c.gain), lamp <= c.lit) << "gain " << c.gain << " lamp " << lamp;
}

TEST(GainReductionLamps, FollowThePublishedGainAtTheTimer)
{
    OpenWindow open(1.0);
    // 0.75 should light lamps 1 and 2, as in the table above. The editor picks the value up on its
    // timer, so the test waits for the lamp rather than a fixed time.
    open.processor->limiterGainMeter = 0.75f;
    const auto& lamps = open.view().gainRedLights;
    EXPECT_TRUE(runMessagesUntil([&] { return lamps[0].lit; }));
    EXPECT_TRUE(lamps[1].lit);
    EXPECT_FALSE(lamps[2].lit);
    open.processor->limiterGainMeter = 1.0f;
    EXPECT_TRUE(runMessagesUntil([&] { return !lamps[0].lit; }));
}

TEST(OutputMeter, FollowsThePublishedLevelsAndHoldsThroughSilence)
{
    OpenWindow open(1.0);
    auto& meter = open.view().outputMeter;
    open.processor->meterLevelL = 1.0f;
    open.processor->meterLevelR = 0.5f;
    EXPECT_TRUE(runMessagesUntil([&] { return meter.shownLevelL > 0.98f; }));
    // The right channel's target follows targetFor: 0.5 gives 0.8997.
    EXPECT_NEAR(meter.targetLevelR, 0.8997f, 1e-4f);
    const float held = meter.shownLevelL;
    open.processor->meterLevelL = 0.0f;
    open.processor->meterLevelR = 0.0f;
    runMessagesFor(120);
    // After the levels drop to zero, the shown level stays exactly where it was for at least 120
    // ms of messages.
    EXPECT_EQ(meter.shownLevelL, held);
}

TEST(PointToSourceToggle, FlipsTheParameterAndNeverTakesFocus)
{
    OpenWindow open(1.0);
    auto& toggle = open.view().pointToSourceButton;
    EXPECT_FALSE(toggle.getWantsKeyboardFocus());
    EXPECT_EQ(toggle.getButtonText(), "POINT TO SOURCE");
    // The click arrives through the message loop, so messages run before the parameter is read;
    // two clicks take it 0, 1, 0.
    toggle.triggerClick();
    runMessagesFor(20);
    EXPECT_EQ(parameterValue(*open.processor, kParam_PointToSource_ID), 1.0f);
    toggle.triggerClick();
    runMessagesFor(20);
    EXPECT_EQ(parameterValue(*open.processor, kParam_PointToSource_ID), 0.0f);
}

TEST(AboutOverlay, OpensInFrontFromTheInfoButtonAndClosesOnAnyKeyOrClick)
{
    OpenWindow open(1.0);
    auto& view = open.view();
    auto& overlay = view.infoLayer;
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(overlay.infoCardBounds, juce::Rectangle<int>(100, 83, 700, 560));
    EXPECT_TRUE(overlay.folderText.endsWith("/Presets"));
    EXPECT_TRUE(overlay.folderText.startsWith(open.processor->dataFolder));
    EXPECT_TRUE(overlay.logo.isValid());
    EXPECT_TRUE(view.hallImage.isValid());
    EXPECT_EQ(view.hallImage.getWidth(), 800);
    EXPECT_EQ(view.hallImage.getHeight(), 380);
    EXPECT_EQ(overlay.logo.getWidth(), 150);
    EXPECT_EQ(overlay.logo.getHeight(), 145);

    view.infoButton.triggerClick();
    runMessagesFor(20);
    EXPECT_TRUE(overlay.isVisible());
    // The overlay must be the last child, which is painted above all the others.
    EXPECT_EQ(view.getChildComponent(view.getNumChildComponents() - 1), &overlay);
    // keyPressed returns true, so the key is consumed rather than passed on.
    EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(overlay.isVisible());

    view.infoButton.triggerClick();
    runMessagesFor(20);
    // A press inside the card, not only outside it, closes the overlay.
    overlay.mouseDown(mouseAt(overlay, { 450.0f, 300.0f }, false));
    EXPECT_FALSE(overlay.isVisible());
}

TEST(AboutOverlay, CardStaysCentredAndLinksStayPut)
{
    KW_InfoLayer overlay;
    overlay.setSize(901, 728);
    // With 901 x 728 the integer halves give (901 - 700) / 2 = 100 and (728 - 560) / 2 = 84, while
    // the links keep the same bounds.
    EXPECT_EQ(overlay.infoCardBounds, juce::Rectangle<int>(100, 84, 700, 560));
    EXPECT_EQ(overlay.projectLink.getBounds(), juce::Rectangle<int>(350, 350, 200, 38));
    EXPECT_EQ(overlay.makerLink.getBounds(), juce::Rectangle<int>(350, 400, 200, 38));
}

TEST(TrackedText, MeasuresLettersAloneAndLeavesFontAndColourSet)
{
    const juce::Font font(16.0f);
    // Tracking goes only between characters: "A" gets none, and "A  B" has three gaps for four
    // characters, so its width is the glyph widths plus 3 x 2.
    EXPECT_EQ(kw_trackedTextWidth("", font, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(kw_trackedTextWidth("A", font, 5.0f), font.getStringWidthFloat("A"));
    EXPECT_FLOAT_EQ(kw_trackedTextWidth("A  B", font, 2.0f), font.getStringWidthFloat("A")
                                                                 + 2.0f * font.getStringWidthFloat(" ")
                                                                 + font.getStringWidthFloat("B") + 3.0f * 2.0f);

    juce::Image image(juce::Image::ARGB, 40, 20, true);
    juce::Graphics g(image);
    // Drawing an empty string paints no pixel and leaves the context's font set to the one passed
    // in.
    kw_drawTrackedText(g, "", font, 3.0f, { 0, 0, 40, 20 }, juce::Justification::centred, juce::Colours::red);
    EXPECT_EQ(g.getCurrentFont(), font);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}
} // namespace
