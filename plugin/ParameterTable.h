#pragma once

// The eight parameters, described once, and the one reader of stored values.
//
// The parameter layout, the audio thread, the session restore, the preset
// reader and the host stand-in all take a parameter's range, step, default and
// text from the rows below, and every value that comes back from a session or
// a preset file passes the same reader: one strict number parser, one rule set
// for what is refused. Adding a knob means a row here, its control in the
// window and its place in the layout.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace zm_params
{
enum class Kind
{
    continuous, // a linear float range on a grid of `step`
    toggle      // off (0) or on (1), on from 0.5
};

struct Description
{
    juce::String id;   // what hosts and stored files name it by
    juce::String name; // what hosts show
    Kind kind;
    float minimum;
    float maximum;
    float step;
    float defaultValue;

    // A finite value clamped into the range; the default for anything else.
    // Real-time safe: the audio thread admits every raw value through it.
    float admit(float value) const noexcept;
    double admit(double value) const noexcept;

    // A value as stored in a tree (a number, or a text read from a file),
    // read with parseNumber and admitted.
    double admitStored(const juce::var& stored) const;

    // The text hosts show: two decimals for a continuous value (the value
    // admitted first, so a stray NaN reads as the default), "On" or "Off".
    juce::String text(float value, int maximumLength) const;
};

// Positions in the table, in the order in which hosts see the parameters.
enum Index
{
    gain,
    dry,
    xpos,
    ypos,
    damping,
    bass,
    headAngle,
    pointToSource,
    count
};

const std::array<Description, count>& all();
const Description& of(Index index);
// The row with that ID, or nullptr.
const Description* find(const juce::String& id);

// The parameters of the layout, made from the rows. A parameter that a host
// sets to a value that is not a number reports (and passes on to the audio
// thread) its default instead.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Description& description);

// The window's scale ("editorscale"): limits and default as the window
// applies them.
constexpr double kMinEditorScale = 0.75;
constexpr double kMaxEditorScale = 1.5;
constexpr double kDefaultEditorScale = 1.0;

// A number written by a person or a program, read strictly: the whole text
// (surrounding white space and a leading '+' aside) must be one decimal
// number. False for anything else, "nan", "inf" and numbers beyond the range
// of a double included.
bool parseNumber(const juce::String& text, double& value);

// XML 1.0 carries only these characters, not even as character references:
// tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and
// U+10000 to U+10FFFF. A stored text holding any other is refused by every
// reader of stored values, so nothing the plug-in writes may hold one.
bool canBeStored(juce::juce_wchar character) noexcept;
bool canBeStored(const juce::String& text);
// The text without the characters XML cannot carry.
juce::String storableText(const juce::String& text);

// A stored preset name is a file's name, a few hundred bytes at most. One
// longer (only a damaged or hand-made state holds one) is cut to this many
// characters: written as character references of up to ten bytes each, it
// still leaves a state far within kMaxStoredTextBytes.
constexpr int kMaxStoredNameLength = 4096;

// What the formats hold: the root and its PARAM children.
constexpr int kMaxStoredNesting = 2;
// Session states and preset files are a few hundred bytes.
constexpr std::size_t kMaxStoredTextBytes = 1 << 20;

// Reads the UTF-8 text of a session state or a preset file into a tree, or
// nothing. Refused: more than kMaxStoredTextBytes, text that is not well-formed
// UTF-8 XML, a document type declaration (with it every entity but the
// predefined ones), a root element other than the state type (letter case
// aside), elements nested deeper than kMaxStoredNesting, and text content or
// CDATA (the formats hold none). Comments, processing instructions and
// whatever follows the root element are ignored. Each attribute becomes a
// property holding its text.
std::optional<juce::ValueTree> readStoredText(const char* text, std::size_t size);

// The same for a session blob: the framework's wrapper ("VC2!", the text's
// length, the text) around such a text. A length beyond the bytes present is
// cut to them.
std::optional<juce::ValueTree> readStateBlob(const void* data, int sizeInBytes);

// The state the processor takes from a read (or copied) tree, and the one it
// saves: of the state type, one PARAM per parameter in the table's order,
// holding only "id" and "value" (the value of the last PARAM with its ID, the
// one the framework would connect to the parameter, admitted; the default
// where there is none), "editorscale" admitted to the window's limits and
// "currentpresetname" cut to kMaxStoredNameLength characters and kept to
// those XML can carry, each where the tree holds it; nothing else (other
// elements, other attributes) is kept. Saving it and reading it again gives
// the same values.
juce::ValueTree rebuildState(const juce::ValueTree& tree);
} // namespace zm_params
