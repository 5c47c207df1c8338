#pragma once

// Session states and parameter values come from outside the plug-in: from a
// saved project that may be damaged, from a host, from a hand-edited file.
// These helpers stand between such input and the framework's XML reader,
// the state tree and the engine.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zm_state
{
// Deepest element nesting a session state may have. Ours is two (the root
// and its PARAM children); the margin leaves room for later additions while
// keeping the framework's recursive reader far from any stack limit.
constexpr int kMaxElementDepth = 8;

// True when the text is a plain XML document of the shape the framework
// writes: an optional declaration, comments and processing instructions
// between elements, elements whose attributes are quoted, no text content,
// only the predefined and numeric character references, no document type
// declaration (whose entities can expand without end), and no element nested
// deeper than kMaxElementDepth. Such a text is read by the framework's
// parser exactly as it is checked here, without deep recursion.
bool isPlainStateText(const juce::String& text);

// The XML element of a session blob (the framework's binary wrapper: magic,
// length, text) when the blob is well formed and its text is plain; nullptr
// otherwise. The text is never handed to the parser before it passed.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes);

// A number written in a state, read strictly: the whole text (surrounding
// white space aside) must be one decimal number. Returns false for anything
// else, including "nan", "inf" and numbers beyond the range of a double.
bool parseStateNumber(const juce::String& text, double& value);

// Brings every "PARAM" child of a state tree whose "id" names one of the
// parameters into its parameter's range: a finite value is clamped into the
// range, anything else (not a number, NaN, infinite) becomes the default.
// Children without a "value" keep lacking it (the framework then restores
// the default). The "editorscale" property is held to the window's scale
// limits in the same way.
void sanitiseStateTree(juce::ValueTree& state,
                       const juce::Array<juce::AudioProcessorParameter*>& parameters);

// The window's scale limits and default, as the window itself applies them.
constexpr double kMinEditorScale = 0.75;
constexpr double kMaxEditorScale = 1.5;
constexpr double kDefaultEditorScale = 1.0;
} // namespace zm_state
