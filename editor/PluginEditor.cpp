/*
 * Hosts the fixed-size main view and scales it to the window with one transform. The scale is read
 * from the state at construction and written back on every resize, so a session reopens at its
 * last size.
 */
#include "editor/PluginEditor.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

ZMSpatialReverbAudioProcessorEditor::ZMSpatialReverbAudioProcessorEditor(ZMSpatialReverbAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p), apvts(p.apvts), view(p, p.apvts)
{
    // Texts drawn in the framework's default face (the about card's links)
    // use Verdana, or its compiled-in stand-in where Verdana is missing.
    kw_useDesignSansSerif(juce::LookAndFeel::getDefaultLookAndFeel());

    // The view is added and set up before the window gets its size, because sizing runs resized(),
    // which places and transforms the view.
    addAndMakeVisible(view);
    view.setOpaque(true);
    view.setUpView();

    setResizable(true, true);
    // The property holds a double. It is narrowed to float here to match requestedSize().
    const float scale = static_cast<float>(static_cast<double>(apvts.state.getProperty(kProp_EditorScaleID)));
    const auto size = requestedSize(scale);
    setSize(size.x, size.y);
    // The limits and the fixed aspect ratio then govern every resize the user drags.
    setResizeLimits(kMinimumWidth, kMinimumHeight, kMaximumWidth, kMaximumHeight);
    getConstrainer()->setFixedAspectRatio(kAspectRatio);

    // The view picks up the listener parameters only once its children exist and the window has
    // its size.
    view.syncView();
}

ZMSpatialReverbAudioProcessorEditor::~ZMSpatialReverbAudioProcessorEditor() = default;

juce::Point<int> ZMSpatialReverbAudioProcessorEditor::requestedSize(float scale)
{
    // For example, a scale of 1.5 asks for 1350 x 1090; 727 x 1.5 = 1090.5 is truncated.
    return { static_cast<int>(900.0f * scale), static_cast<int>(727.0f * scale) };
}

void ZMSpatialReverbAudioProcessorEditor::paint(juce::Graphics& g) { g.fillAll(hv_backfillcolour); }

void ZMSpatialReverbAudioProcessorEditor::resized()
{
    // The view always stays at its design size. Only the transform changes, and it is derived from
    // the width alone; the fixed aspect ratio keeps the height in step. For example, a width of
    // 675 gives a scale of 0.75.
    view.setBounds(0, 0, KW_EditorView::kDesignWidth, KW_EditorView::kDesignHeight);
    const float scale = static_cast<float>(getWidth()) / 900.0f;
    view.setTransform(juce::AffineTransform::scale(scale));
    apvts.state.setProperty(kProp_EditorScaleID, static_cast<double>(scale), nullptr);
}
