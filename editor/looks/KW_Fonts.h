#pragma once

// Fonts of the window. The design asks for "Helvetica Neue", "Menlo" and
// "Verdana"; where a system lacks one (every Linux system), the nearest open
// face that our packages install takes its place, so that the framework
// never falls back to a face that cannot draw.

#include <juce_graphics/juce_graphics.h>

// The installed family that draws a design family: the family itself when
// the system has it, otherwise its substitute (Roboto for Helvetica Neue,
// DejaVu Sans Mono for Menlo, DejaVu Sans for Verdana).
juce::String kw_installedFamily(const juce::String& designFamily);

// A font of a design family at a height in design pixels; style names
// ("Light", "Medium") are mapped to the installed face's styles.
juce::Font kw_font(const juce::String& designFamily, float height,
                   const juce::String& style = "Regular");
