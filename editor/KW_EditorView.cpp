/*
 * Builds and runs the plug-in's main view: it lays out every control at fixed design coordinates,
 * paints a cached header backdrop, and keeps the room view and readouts in step with the
 * processor. The room view follows the four listener parameters. Their listener may run on any
 * thread, so it only stores each value in a latched field and asks for an async update, and the
 * message thread then moves the listener in the room. A timer polls the processor's limiter gain,
 * output levels and sample rate notice. The same timer refreshes the coordinate, T60, pre-delay
 * and distance texts. syncView and the async update both funnel into moveListenerInRoom, and
 * syncView rewrites the latched fields so both agree.
 */
#include "editor/KW_EditorView.h"

#include "editor/KW_Readouts.h"
#include "editor/looks/KW_Fonts.h"
#include "editor/looks/KW_TrackedText.h"
#include "plugin/ZMConstants.h"

#include "ZMImages.h"

namespace
{
// The listener parameters the view follows, in the order it registers them.
const juce::String* const kListenerParameters[] = { &kParam_Xpos_ID, &kParam_Ypos_ID, &kParam_HeadAngle_ID,
                                                    &kParam_PointToSource_ID };

// Height of the header band in design pixels: the cached backdrop covers rows 0 to 352, and the
// plain background fill and the column dividers start here.
constexpr int kHeaderHeight = 352;
// Pixels of mouse drag for a knob's full travel, applied to every knob set up through setUpKnob.
constexpr int kKnobDragPixels = 160;
// The T60 readout is computed at this fixed rate, whatever rate the host runs at.
constexpr double kReadoutSampleRate = 44100.0;

// Lamp n (1 to 5) sits at x = 874 - 7n, right to left.
constexpr int lampX(int lampNumber) { return 874 - 7 * lampNumber; }

// The header photograph (800 x 380) stretched uniformly by 428 / 380 and
// centred on the 900-pixel width; the header clips its top 352 rows.
juce::AffineTransform headerImageTransform(const juce::Image& image)
{
    // The scale divides by the image's own size, so the photograph always fills the same 901 by
    // 428 design box whatever its pixel dimensions.
    return juce::AffineTransform::scale(901.0526733398438f / static_cast<float>(image.getWidth()),
                                        428.0000305175781f / static_cast<float>(image.getHeight()))
        .translated(-0.526336669921875f, -1.0375976671639364e-05f);
}

// Darkest at the top and bottom, lightest at 0.42 of the header, and gone
// into the background at its bottom edge.
juce::ColourGradient headerGradient()
{
    // A vertical gradient from y = 0 to the header's bottom, ending fully opaque so the header
    // merges with the plain fill painted below it.
    juce::ColourGradient gradient(hv_backfillcolour.withAlpha(static_cast<juce::uint8>(0x52)), 0.0f, 0.0f,
                                  hv_backfillcolour, 0.0f, static_cast<float>(kHeaderHeight), false);
    gradient.addColour(0.42, hv_backfillcolour.withAlpha(static_cast<juce::uint8>(0x2e)));
    gradient.addColour(0.88, hv_backfillcolour.withAlpha(static_cast<juce::uint8>(0xdb)));
    return gradient;
}
} // namespace

// Loads the hall photograph from embedded data, registers for the four listener parameters and
// starts the polling timer; the controls themselves are added in setUpView.
KW_EditorView::KW_EditorView(ZMSpatialReverbAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : processor(p), apvts(tree), roomView(tree), presetsMech(p, tree)
{
    hallImage = juce::ImageCache::getFromMemory(ZMImages::hall_png, ZMImages::hall_pngSize);
    for (const auto* id : kListenerParameters)
        apvts.addParameterListener(*id, this);
    // From here timerCallback polls the processor every kTimerMilliseconds.
    startTimer(kTimerMilliseconds);
}

// Teardown runs in this order: stop the timer, drop any queued async update, unregister the
// parameter listeners, then detach the looks.
KW_EditorView::~KW_EditorView()
{
    // Nothing may reach the view once its members start to go.
    stopTimer();
    cancelPendingUpdate();
    for (const auto* id : kListenerParameters)
        apvts.removeParameterListener(*id, this);

    // Controls forget their looks before the looks are destroyed.
    for (auto* slider : std::initializer_list<juce::Slider*> { &gainSlider, &drySlider, &dampingSlider, &bassSlider,
                                                               &headAngleSlider })
        slider->setLookAndFeel(nullptr);
    // The toggle button uses toggleLookAndFeel and must forget it just as the sliders forget
    // theirs.
    pointToSourceButton.setLookAndFeel(nullptr);
}

// Paints in layers: the cached header, the plain fill below it, the two title lines over the
// header, then the hairline frame and the dividers at x = 238 and x = 662 that split the body into
// three columns.
void KW_EditorView::paint(juce::Graphics& g)
{
    drawHeaderBackdrop(g);
    g.setColour(hv_backfillcolour);
    g.fillRect(0, kHeaderHeight, kDesignWidth, kDesignHeight - kHeaderHeight);

    // The fourth argument is extra letter spacing; the text is centred across the full 900-pixel
    // width.
    kw_drawTrackedText(g, "ZAMORVA", kw_font("Helvetica Neue", 25.0f, "Light"), 8.5f, { 0.0f, 40.0f, 900.0f, 30.0f },
                       juce::Justification::centred, juce::Colours::white);
    kw_drawTrackedText(g, "SPATIAL  REVERB", kw_font("Helvetica Neue", 13.0f, "Light"), 5.72f,
                       { 0.0f, 90.0f, 900.0f, 18.0f }, juce::Justification::centred,
                       hv_textcolour.withAlpha(static_cast<juce::uint8>(0xad)));

    g.setColour(hv_hairline);
    g.drawRect(getLocalBounds(), 1);
    g.drawLine(238.0f, 352.0f, 238.0f, 727.0f, 1.0f);
    g.drawLine(662.0f, 352.0f, 662.0f, 727.0f, 1.0f);
}

// The photograph under its gradient is the costliest part of a repaint (a
// resampled 800 x 380 image and a gradient over the whole header), and it
// never changes: it is rendered once per pixel scale and then copied.
void KW_EditorView::drawHeaderBackdrop(juce::Graphics& g)
{
    // At a physical scale of 1.5 this gives a 1350 by 528 pixel cache; a scale change produces new
    // sizes and so a rebuild.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::roundToInt(kDesignWidth * pixelScale);
    const int height = juce::roundToInt(kHeaderHeight * pixelScale);
    // A zero-sized target (for example a scale near zero) has nothing to draw, and an empty image
    // must not be created.
    if (width < 1 || height < 1)
        return;
    // The cache starts as a null image of width 0, so the first paint always builds it.
    if (headerBackdrop.getWidth() != width || headerBackdrop.getHeight() != height)
    {
        // Not cleared on creation, because fillAll below covers every pixel.
        headerBackdrop = juce::Image(juce::Image::RGB, width, height, false);
        juce::Graphics backdrop(headerBackdrop);
        // Maps design units onto the cache's pixels, so everything below is drawn in 900 by 352
        // coordinates.
        backdrop.addTransform(juce::AffineTransform::scale(static_cast<float>(width) / kDesignWidth,
                                                           static_cast<float>(height) / kHeaderHeight));
        backdrop.fillAll(hv_backfillcolour);
        // If the embedded image failed to load, the header is just the fill under the gradient.
        if (hallImage.isValid())
            backdrop.drawImageTransformed(hallImage, headerImageTransform(hallImage));
        backdrop.setGradientFill(headerGradient());
        backdrop.fillRect(0, 0, kDesignWidth, kHeaderHeight);
    }
    // Scales the cache back down to design units; the context's own pixel scale then maps each
    // cache pixel onto one device pixel, avoiding resampling.
    g.drawImageTransformed(headerBackdrop, juce::AffineTransform::scale(static_cast<float>(kDesignWidth) / width,
                                                                        static_cast<float>(kHeaderHeight) / height));
}

void KW_EditorView::resized()
{
    // Every bound here is an absolute position in the 900 by 727 design space.
    presetsMech.setBounds(200, 140, 500, 32);
    rateNotice.setBounds(190, 114, 520, 20);
    infoButton.setBounds(858, 9, 27, 27);
    // The info layer covers the whole view so it can sit over everything once shown.
    infoLayer.setBounds(getLocalBounds());

    xposNameLabel.setBounds(357, 232, 38, 17);
    xposValueLabel.setBounds(399, 232, 42, 17);
    yposNameLabel.setBounds(459, 232, 38, 17);
    yposValueLabel.setBounds(501, 232, 42, 17);
    roomView.setBounds(246, 258, 408, 429);

    pointToSourceButton.setBounds(67, 356, 104, 18);
    headAngleSlider.setBounds(67, 380, 104, 104);
    // The caption sits 12 px under the dial at the dial's width.
    headAngleLabel.setBounds(headAngleSlider.getX(), headAngleSlider.getBottom() + 12, 104, 16);

    const auto placeKnob = [](juce::Slider& slider, juce::Label& label, int x, int y) {
        slider.setBounds(x, y, 76, 76);
        label.setBounds(x, slider.getBottom() + 11, 76, 16);
    };
    placeKnob(bassSlider, bassLabel, 30, 542);
    placeKnob(dampingSlider, dampingLabel, 132, 542);
    // Caption and value share one box; setUpReadout left-justifies the caption and right-justifies
    // the value, so they sit at opposite ends of one line.
    for (auto* label : { &t60Readout.captionLabel, &t60Readout.valueLabel })
        label->setBounds(26, 675, 186, 16);
    for (auto* label : { &preDelayReadout.captionLabel, &preDelayReadout.valueLabel })
        label->setBounds(26, 693, 186, 16);

    placeKnob(gainSlider, gainLabel, 794, 380);
    placeKnob(drySlider, dryLabel, 692, 380);
    outputMeter.setBounds(688, 513, 186, 60);
    // With lampX, lamp 1 lands at x = 867 and lamp 5 at x = 839, each a 3 by 3 dot at y = 515,
    // inside the meter's top edge.
    for (int lamp = 1; lamp <= KW_GainRedLight::kLamps; ++lamp)
        gainRedLights[static_cast<size_t>(lamp - 1)].setBounds(lampX(lamp), 515, 3, 3);
    for (auto* label : { &distanceReadout.captionLabel, &distanceReadout.valueLabel })
        label->setBounds(688, 693, 186, 16);
}

void KW_EditorView::setUpView()
{
    const auto setUpKnob = [this](juce::Slider& slider, juce::Label& label, juce::LookAndFeel& look,
                                  const juce::String& caption) {
        addAndMakeVisible(slider);
        slider.setLookAndFeel(&look);
        slider.setMouseDragSensitivity(kKnobDragPixels);
        addAndMakeVisible(label);
        label.setText(caption, juce::dontSendNotification);
        label.setJustificationType(juce::Justification::centred);
        label.setFont(kw_font("Helvetica Neue", 12.5f));
        label.setColour(juce::Label::textColourId, hv_text_smalllabel);
    };
    // The coordinate boxes are just wide enough for their texts ("11.00" in
    // 14 px mono is 42 px): no inset, or the label would squeeze them.
    const auto setUpCoordinateLabels = [this](juce::Label& nameLabel, juce::Label& valueLabel,
                                              const juce::String& name) {
        addAndMakeVisible(nameLabel);
        nameLabel.setText(name, juce::dontSendNotification);
        nameLabel.setJustificationType(juce::Justification::centredLeft);
        nameLabel.setFont(kw_font("Menlo", 14.0f));
        nameLabel.setColour(juce::Label::textColourId, hv_text_coord);
        nameLabel.setInterceptsMouseClicks(false, false);
        nameLabel.setBorderSize({});
        addAndMakeVisible(valueLabel);
        valueLabel.setJustificationType(juce::Justification::centredLeft);
        valueLabel.setFont(kw_font("Menlo", 14.0f));
        valueLabel.setColour(juce::Label::textColourId, hv_accent);
        valueLabel.setInterceptsMouseClicks(false, false);
        valueLabel.setBorderSize({});
    };
    // Requires each ID to name a parameter in the tree, since the result of getParameter is
    // dereferenced without a check.
    const auto attach = [this](const juce::String& id, juce::Slider& slider) {
        return std::make_unique<KW_KnobAttachment>(*apvts.getParameter(id), slider);
    };

    addAndMakeVisible(roomView);
    addAndMakeVisible(presetsMech);
    // Presets are set up only after the preset component has been added as a child.
    presetsMech.setUpPresets();
    // A preset writes parameters directly, so the room view is resynced from their current atomic
    // values at once rather than waiting for the listener path.
    presetsMech.onPresetApplied = [this] { syncView(); };

    addChildComponent(infoLayer);
    infoLayer.folderText = processor.dataFolder + "/Presets";
    addAndMakeVisible(infoButton);
    // Clicking the info button does not steal keyboard focus, which the info layer takes for
    // itself when it is on screen.
    infoButton.setWantsKeyboardFocus(false);
    infoButton.onClick = [this] {
        infoLayer.setVisible(true);
        infoLayer.toFront(false);
        // Focus exists only on screen (a window drawn off screen has none).
        if (infoLayer.isShowing())
            infoLayer.grabKeyboardFocus();
        infoLayer.repaint();
    };

    setUpKnob(gainSlider, gainLabel, rotaryLookAndFeel, kParam_Gain_Name);
    gainAttachment = attach(kParam_Gain_ID, gainSlider);
    setUpKnob(drySlider, dryLabel, rotaryLookAndFeel, kParam_Dry_Name);
    dryAttachment = attach(kParam_Dry_ID, drySlider);
    setUpKnob(dampingSlider, dampingLabel, rotaryLookAndFeel, kParam_Damping_Name);
    dampingAttachment = attach(kParam_Damping_ID, dampingSlider);
    setUpKnob(bassSlider, bassLabel, rotaryLookAndFeel, kParam_Bass_Name);
    bassAttachment = attach(kParam_Bass_ID, bassSlider);
    setUpKnob(headAngleSlider, headAngleLabel, headAngleLookAndFeel, kParam_HeadAngle_Name);
    headAngleAttachment = attach(kParam_HeadAngle_ID, headAngleSlider);

    headAngleSlider.gestureParameter = apvts.getParameter(kParam_HeadAngle_ID);
    headAngleLabel.setFont(kw_font("Helvetica Neue", 13.0f));
    headAngleLabel.setColour(juce::Label::textColourId, hv_text_label);

    addAndMakeVisible(pointToSourceButton);
    pointToSourceButton.setLookAndFeel(&toggleLookAndFeel);
    pointToSourceButton.setClickingTogglesState(true);
    pointToSourceButton.setWantsKeyboardFocus(false);
    // Binds the toggle state to the point-to-source parameter both ways.
    pointToSourceAttachment = std::make_unique<ButtonAttachment>(apvts, kParam_PointToSource_ID, pointToSourceButton);

    setUpCoordinateLabels(xposNameLabel, xposValueLabel, "Xpos");
    setUpCoordinateLabels(yposNameLabel, yposValueLabel, "Ypos");

    addAndMakeVisible(outputMeter);
    // Opaque components tell the framework they cover their bounds, so the timer's frequent meter
    // and lamp repaints need not repaint the view behind them.
    outputMeter.setOpaque(true);
    for (auto& lamp : gainRedLights)
    {
        addAndMakeVisible(lamp);
        lamp.setOpaque(true);
    }

    setUpReadout(t60Readout, "T60");
    setUpReadout(preDelayReadout, "PRE-DELAY");
    setUpReadout(distanceReadout, "DIST. TO SRC");

    addChildComponent(rateNotice);
    // The notice is set once here and then again on every timer tick.
    rateNotice.showRate(processor.unsupportedSampleRate());
}

void KW_EditorView::setUpReadout(ReadoutPair& pair, const juce::String& caption)
{
    // Both labels of a pair share the mono font, the readout colour and click transparency, so
    // clicks pass through to whatever lies beneath.
    for (auto* label : { &pair.captionLabel, &pair.valueLabel })
    {
        addAndMakeVisible(*label);
        label->setFont(kw_font("Menlo", 12.0f));
        label->setColour(juce::Label::textColourId, hv_text_readout);
        label->setInterceptsMouseClicks(false, false);
    }
    pair.captionLabel.setText(caption, juce::dontSendNotification);
    pair.captionLabel.setJustificationType(juce::Justification::centredLeft);
    pair.valueLabel.setJustificationType(juce::Justification::centredRight);
}

//==============================================================================
// Updates. The parameter listener may run on any thread: it only latches the
// value and asks for an update on the message thread.

void KW_EditorView::parameterChanged(const juce::String& parameterID, float newValue)
{
    // Any other ID changes no field but still queues an update, which redraws the room view with
    // the latched values.
    if (parameterID == kParam_Xpos_ID)
        latchedXpos = newValue;
    else if (parameterID == kParam_Ypos_ID)
        latchedYpos = newValue;
    else if (parameterID == kParam_HeadAngle_ID)
        latchedHeadAngle = newValue;
    else if (parameterID == kParam_PointToSource_ID)
        latchedPointToSource = newValue;
    // Several calls before the message thread runs collapse into one handleAsyncUpdate, so the
    // room view sees only the latest latched values.
    triggerAsyncUpdate();
}

void KW_EditorView::handleAsyncUpdate()
{
    // The toggle arrives as a float; values above 0.5 count as on.
    moveListenerInRoom(latchedXpos, latchedYpos, latchedHeadAngle, latchedPointToSource > 0.5f);
}

// The parameter's own atomic value. The tree's property copy of it trails
// by up to half a second (the framework flushes it on a timer), so a window
// opened right after the host set a value would show the old one.
float KW_EditorView::parameterNow(const juce::String& parameterID) const
{
    // Reads the parameter's atomic value directly, so the result is current even when called from
    // the timer or right after the host sets a value.
    return apvts.getRawParameterValue(parameterID)->load();
}

// Reads all four parameters fresh and rewrites the latched fields too, so a later async update
// cannot move the listener back to older values.
void KW_EditorView::syncView()
{
    const float xpos = parameterNow(kParam_Xpos_ID);
    const float ypos = parameterNow(kParam_Ypos_ID);
    const float headAngle = parameterNow(kParam_HeadAngle_ID);
    const bool pointToSource = parameterNow(kParam_PointToSource_ID) > 0.5f;
    latchedXpos = xpos;
    latchedYpos = ypos;
    latchedHeadAngle = headAngle;
    latchedPointToSource = pointToSource ? 1.0f : 0.0f;
    moveListenerInRoom(xpos, ypos, headAngle, pointToSource);
}

void KW_EditorView::moveListenerInRoom(float xpos, float ypos, float headAngle, bool pointToSource)
{
    // Parameter values are converted into hall coordinates before reaching the room view.
    roomView.setListenerX(kw_hallXFromXpos(xpos));
    roomView.setListenerY(kw_hallYFromYpos(ypos));
    roomView.setHeadAngle(headAngle);
    roomView.setPointToSource(pointToSource);
}

void KW_EditorView::timerCallback()
{
    // Runs every tick whether or not anything changed; the lamps and readouts are always
    // rewritten.
    updateLamps();
    updateMeter();
    updateReadouts();
    rateNotice.showRate(processor.unsupportedSampleRate());
}

void KW_EditorView::updateLamps()
{
    // Each lamp's on or off state comes from litFor on the same gain reading, and all five are
    // repainted each tick.
    const float gain = processor.limiterGainMeter.load();
    for (int lamp = 1; lamp <= KW_GainRedLight::kLamps; ++lamp)
    {
        auto& light = gainRedLights[static_cast<size_t>(lamp - 1)];
        light.lit = KW_GainRedLight::litFor(lamp, gain);
        light.repaint();
    }
}

void KW_EditorView::updateMeter()
{
    const float levelL = processor.meterLevelL.load();
    const float levelR = processor.meterLevelR.load();
    // Silence keeps the last picture: the processor publishes 0 only while
    // nothing runs.
    if (!(levelL > 0.0f || levelR > 0.0f))
        return;
    // Only a level above zero on either channel reaches the meter.
    outputMeter.follow(levelL, levelR);
    outputMeter.repaint();
}

void KW_EditorView::updateReadouts()
{
    // Both coordinates are read once and reused for their texts, the T60 estimate and the
    // distance.
    const float xpos = parameterNow(kParam_Xpos_ID);
    const float ypos = parameterNow(kParam_Ypos_ID);
    xposValueLabel.setText(kw_coordinateText(xpos), juce::dontSendNotification);
    yposValueLabel.setText(kw_coordinateText(ypos), juce::dontSendNotification);
    // The mid-band decay depends on damping and on the listener's position in the hall.
    const double decay = reverbTime.midBandSeconds(parameterNow(kParam_Damping_ID), xpos, ypos, kReadoutSampleRate);
    t60Readout.valueLabel.setText(kw_decayTimeText(decay), juce::dontSendNotification);

    // One distance value feeds both the pre-delay and the distance readouts, so they always agree.
    const float distance = kw_distanceToSource(xpos, ypos);
    preDelayReadout.valueLabel.setText(kw_preDelayText(distance), juce::dontSendNotification);
    distanceReadout.valueLabel.setText(kw_distanceText(distance), juce::dontSendNotification);
}
