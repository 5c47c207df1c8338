#pragma once

// Fonts of the window. The design asks for "Helvetica Neue", "Menlo" and
// "Verdana"; where a system lacks one (every Linux system), an open face of
// the same build that is compiled into the plug-in takes its place, so the
// window looks the same whatever the system has installed.

#include <juce_gui_basics/juce_gui_basics.h>

// The family that draws a design family: the family itself when the system
// has it, otherwise its compiled-in substitute (Roboto for Helvetica Neue,
// DejaVu Sans Mono for Menlo, DejaVu Sans for Verdana and any other family).
juce::String kw_drawingFamily(const juce::String& designFamily);

// A font of a design family at a height in design pixels; style names
// ("Light", "Medium", "Bold") are mapped to the drawing face's styles.
juce::Font kw_font(const juce::String& designFamily, float height, const juce::String& style = "Regular");

// Makes "Verdana" (or its substitute) the face of the texts that a
// look-and-feel draws in the default sans-serif face.
void kw_useDesignSansSerif(juce::LookAndFeel& lookAndFeel);
