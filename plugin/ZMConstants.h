#pragma once

// Constants shared by the processor and every view of the editor: parameter
// IDs and names, state identifiers, the GUI palette, the knob colours and the
// named marks of the room drawing. Everything is file-local (static), so each
// source that includes this header holds its own identical copy.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

// Parameter IDs (what hosts and presets store) and names (what hosts show).
static const juce::String kParam_Gain_ID { "gain" };
static const juce::String kParam_Gain_Name { "Output Gain" };
static const juce::String kParam_Dry_ID { "dry" };
static const juce::String kParam_Dry_Name { "Dry" };
static const juce::String kParam_Xpos_ID { "xpos" };
static const juce::String kParam_Xpos_Name { "Xpos" };
static const juce::String kParam_Ypos_ID { "ypos" };
static const juce::String kParam_Ypos_Name { "Ypos" };
static const juce::String kParam_Damping_ID { "damping" };
static const juce::String kParam_Damping_Name { "Damping" };
static const juce::String kParam_Bass_ID { "bass" };
static const juce::String kParam_Bass_Name { "Bass" };
static const juce::String kParam_HeadAngle_ID { "headangle" };
static const juce::String kParam_HeadAngle_Name { "HeadAngle" };
static const juce::String kParam_PointToSource_ID { "pointtosource" };
static const juce::String kParam_PointToSource_Name { "Point To Source" };

// State properties on the root of the state tree, and the tree's type, which
// is also the root name of the session blob and of preset files.
static const juce::Identifier kProp_EditorScaleID { "editorscale" };
static const juce::Identifier kProp_CurrentPresetNameID { "currentpresetname" };
static const juce::Identifier statevts { "APVTSZMSpatialReverbpluginin" };

// GUI palette (ARGB).
static const juce::Colour hv_backfillcolour { 0xff0d0e10 };
static const juce::Colour hv_textcolour { 0xfff2f0ec };
static const juce::Colour hv_text_label { 0xb8f2f0ec };
static const juce::Colour hv_text_smalllabel { 0xa8f2f0ec };
static const juce::Colour hv_text_heading { 0x73f2f0ec };
static const juce::Colour hv_text_readout { 0x73f2f0ec };
static const juce::Colour hv_text_coord { 0xe6f2f0ec };
static const juce::Colour hv_hairline { 0x12ffffff };
static const juce::Colour hv_accent { 0xffe0a95c };
static const juce::Colour hv_wallfill { 0xffc9d4e4 };
static const juce::Colour hv_floorgrad_top { 0x29d2dceb };
static const juce::Colour hv_floorgrad_bottom { 0x9e0a0c0f };
static const juce::Colour hv_headcolour { 0xffe8e6e1 };
static const juce::Colour hv_metertrack { 0x14ffffff };
static const juce::Colour hv_presetbar_bg { 0x73000000 };
static const juce::Colour hv_presetbar_border { 0x1affffff };
static const juce::Colour hv_dialog_bg { 0xff141518 };
static const juce::Colour hv_dialog_border { 0x24ffffff };

// Colours of the rotary knobs.
static const juce::Colour discBody { 0xff15161a };
static const juce::Colour discStroke { 0x1effffff };
static const juce::Colour arcTrack { 0x1affffff };
static const juce::Colour textValue { 0xfff2f0ec };

// A named mark of the room drawing: a floor point in hall metres
// (x across the hall, y along it).
struct KW_Mark
{
    juce::String name;
    juce::Point<float> position;
};

static const std::array<KW_Mark, 13> kMarks { {
    { "R7", { 3.1f, 7.3f } },
    { "R8", { 5.0f, 7.1f } },
    { "R9", { 6.9f, 7.3f } },
    { "R4", { 3.1f, 11.1f } },
    { "R5", { 5.0f, 10.9f } },
    { "R6", { 6.9f, 11.1f } },
    { "R1", { 3.1f, 15.1f } },
    { "R2", { 5.0f, 14.9f } },
    { "R3", { 6.9f, 15.1f } },
    { "R12", { 0.6f, 10.9f } },
    { "R13", { 9.4f, 10.9f } },
    { "R11", { 0.7f, 19.4f } },
    { "R10", { 9.3f, 19.4f } },
} };
