// The window's faces: the design's families resolve to faces that draw,
// installed or compiled in (ctest runs these tests a second time with the
// framework's font search pointed at an empty folder), and every text of the window fits its box at the
// design size (the window's scale is one transform, so it fits at every
// scale) without the framework squeezing it or cutting it short.

#include "EditorTestSupport.h"

#include "editor/looks/KW_Fonts.h"
#include "editor/looks/KW_TrackedText.h"
#include "plugin/ZMConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace zm_test;

namespace
{
bool systemHas(const juce::String& family) { return juce::Font::findAllTypefaceNames().contains(family, true); }

TEST(WindowFaces, DesignFamiliesResolveToFacesThatDraw)
{
    const struct
    {
        const char* design;
        const char* substitute;
        const char* style;
        const char* substituteStyle;
    } cases[] = { { "Helvetica Neue", "Roboto", "Light", "Light" },
                  { "Helvetica Neue", "Roboto", "Regular", "Regular" },
                  { "Helvetica Neue", "Roboto", "Medium", "Medium" },
                  { "Menlo", "DejaVu Sans Mono", "Regular", "Book" },
                  { "Verdana", "DejaVu Sans", "Regular", "Book" },
                  { "Verdana", "DejaVu Sans", "Bold", "Bold" },
                  // A cut the substitute lacks falls back to its regular one.
                  { "Menlo", "DejaVu Sans Mono", "Light", "Book" } };
    for (const auto& c : cases)
    {
        const bool installed = systemHas(c.design);
        const auto expected = installed ? juce::String(c.design) : juce::String(c.substitute);
        EXPECT_EQ(kw_drawingFamily(c.design), expected) << c.design;
        const auto font = kw_font(c.design, 20.0f, c.style);
        EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
        auto typeface = font.getTypefacePtr();
        ASSERT_NE(typeface, nullptr) << c.design;
        EXPECT_EQ(typeface->getName(), expected) << c.design;
        if (!installed)
        {
            EXPECT_EQ(typeface->getStyle(), c.substituteStyle) << c.design << " " << c.style;
        }
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, "Z", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        EXPECT_FALSE(outline.isEmpty()) << c.design << " draws nothing";
    }
}

TEST(WindowFaces, TheSubstitutesAreCompiledInNotLookedUp)
{
    // The same family and style drawn from the system's files and from the
    // plug-in's own copies: the same outlines, so the window looks the same
    // with or without the packages. Without the packages, only the copies.
    for (const auto* design : { "Helvetica Neue", "Menlo", "Verdana" })
    {
        if (systemHas(design))
            continue;
        const auto font = kw_font(design, 30.0f, "Regular");
        const auto family = kw_drawingFamily(design);
        if (!systemHas(family))
            continue;
        const juce::Font system(family, font.getTypefacePtr()->getStyle(), 30.0f);
        ASSERT_NE(system.getTypefacePtr(), font.getTypefacePtr()) << design;
        for (const auto* text : { "ZAMORVA 0.80 m", "Presets folder -" })
        {
            juce::Path drawn, fromSystem;
            juce::GlyphArrangement a, b;
            a.addLineOfText(font, text, 0.0f, 0.0f);
            b.addLineOfText(system, text, 0.0f, 0.0f);
            a.createPath(drawn);
            b.createPath(fromSystem);
            EXPECT_EQ(drawn.getBounds(), fromSystem.getBounds()) << design << ": " << text;
            EXPECT_FLOAT_EQ(font.getStringWidthFloat(text), system.getStringWidthFloat(text)) << design;
        }
    }
}

TEST(WindowFaces, TheEditorGivesTheDefaultSansSerifFaceItsDesignFamily)
{
    OpenWindow open(1.0);
    // The about card's links ask for the default face by height only.
    const juce::Font link(14.0f, juce::Font::underlined);
    EXPECT_EQ(link.getTypefacePtr()->getName(), kw_drawingFamily("Verdana"));
}

// The width a label has for its text: its own width less its inset.
float roomFor(const juce::Label& label)
{
    return static_cast<float>(label.getWidth() - label.getBorderSize().getLeftAndRight());
}

TEST(WindowTexts, EveryTextFitsItsBox)
{
    OpenWindow open(1.0);
    auto& view = open.view();
    // The widest values the read-outs take: the far corner of the hall and
    // the longest decay.
    setParameter(*open.processor, kParam_Xpos_ID, 0.8f);
    setParameter(*open.processor, kParam_Ypos_ID, 12.0f);
    setParameter(*open.processor, kParam_Damping_ID, 0.3f);
    runMessagesFor(120);
    const juce::String widest[] = { "0.80", "12.00" };
    for (auto* label : { &view.xposValueLabel, &view.yposValueLabel })
        for (const auto& text : widest)
            EXPECT_LE(label->getFont().getStringWidthFloat(text), roomFor(*label) + 0.5f) << text;
    for (auto* label : { &view.xposNameLabel, &view.yposNameLabel, &view.gainLabel, &view.dryLabel, &view.dampingLabel,
                         &view.bassLabel, &view.headAngleLabel })
        EXPECT_LE(label->getFont().getStringWidthFloat(label->getText()), roomFor(*label)) << label->getText();

    // A read-out's caption and value share one box, caption left, value right.
    const juce::String longest[] = { "10.00 s", "56 ms", "19.07 m" };
    int i = 0;
    for (auto* pair : { &view.t60Readout, &view.preDelayReadout, &view.distanceReadout })
    {
        const auto& font = pair->captionLabel.getFont();
        const float both = font.getStringWidthFloat(pair->captionLabel.getText())
                           + font.getStringWidthFloat(longest[i++]) + 8.0f;
        EXPECT_LE(both, roomFor(pair->captionLabel)) << pair->captionLabel.getText();
    }

    // Texts painted by the controls themselves.
    EXPECT_LE(kw_font("Menlo", 9.0f).getStringWidthFloat("POINT TO SOURCE"),
              static_cast<float>(view.pointToSourceButton.getWidth() - 4));
    EXPECT_LE(kw_font("Menlo", 13.5f).getStringWidthFloat("10.00"), 2.0f * 24.5f - 4.0f);
    EXPECT_LE(kw_font("Menlo", 16.0f).getStringWidthFloat(juce::String("-180") + juce::String::charToString(0x00b0)),
              2.0f * 34.0f - 6.0f);
    EXPECT_LE(kw_font("Menlo", 16.0f).getStringWidthFloat("CREATED BY"), 101.0f);
    EXPECT_LE(kw_font("Menlo", 14.0f).getStringWidthFloat("supported by"), 107.0f);
    EXPECT_LE(kw_font("Menlo", 11.0f).getStringWidthFloat("Presets folder -"), 121.0f);
    EXPECT_LE(kw_font("Menlo", 10.0f)
                  .getStringWidthFloat(
                      "192000 Hz is not supported: the audio passes through unprocessed. Use 44.1 or 48 kHz."),
              static_cast<float>(view.rateNotice.getWidth() - 8));
    EXPECT_LE(kw_trackedTextWidth("SPATIAL  REVERB", kw_font("Helvetica Neue", 13.0f, "Light"), 5.72f), 600.0f);
}
} // namespace
