// Text that arrives as bytes which are not UTF-8: file names in the data
// folder, a host's or a user's command-line arguments. The framework's
// strings must hold such bytes safely (the carried juce_core fix); under the
// address sanitizer a copy that runs past its buffer stops the test.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{
struct ByteCase
{
    const char* what;
    std::string bytes;
};

// Each sequence is repeated, so that a copy which counts the decoded text but
// copies the bytes runs far past its buffer, and a long tail follows.
std::string repeatedWithTail(const std::string& sequence)
{
    std::string text { "A" };
    for (int i = 0; i < 40; ++i)
        text += sequence;
    return text + std::string(200, 'B');
}

const ByteCase kNotUtf8[] = {
    { "overlong null, two bytes", "\xC0\x80" },
    { "overlong null, three bytes", "\xE0\x80\x80" },
    { "overlong null, four bytes", "\xF0\x80\x80\x80" },
    { "overlong DEL", "\xC1\xBF" },
    { "lone first continuation byte", "\x80" },
    { "lone last continuation byte", "\xBF" },
    { "two-byte lead without its continuation", "\xC3" },
    { "three-byte sequence cut after two bytes", "\xE2\x82" },
    { "four-byte sequence cut after three bytes", "\xF0\x9F\x98" },
    { "lead byte F5", "\xF5\x80\x80\x80" },
    { "lead byte F8", "\xF8\x88\x80\x80\x80" },
    { "lead byte FE", "\xFE" },
    { "lead byte FF", "\xFF\xBF\xBF\xBF" },
    { "encoded surrogate", "\xED\xA0\x80" },
    { "above U+10FFFF", "\xF4\x90\x80\x80" },
};

// The ways the plug-in and its tools make strings from such bytes.
const std::pair<const char*, std::function<juce::String(const std::string&)>> kMakers[] = {
    { "String (CharPointer_UTF8)",
      [](const std::string& s) { return juce::String(juce::CharPointer_UTF8(s.c_str())); } },
    { "String::fromUTF8", [](const std::string& s) { return juce::String::fromUTF8(s.c_str()); } },
    { "String (std::string)", [](const std::string& s) { return juce::String(s); } },
    { "String (CharPointer_UTF8, maxChars)",
      [](const std::string& s) { return juce::String(juce::CharPointer_UTF8(s.c_str()), s.size()); } },
};

// A string is sane when its bytes are the UTF-8 it reports and reading them
// again gives the same string.
void expectSane(const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    EXPECT_EQ(std::strlen(bytes), text.getNumBytesAsUTF8());
    EXPECT_EQ(juce::String(juce::CharPointer_UTF8(bytes)), text);
}
} // namespace

TEST(TextFromBytes, BytesThatAreNotUtf8MakeSaneStrings)
{
    for (const auto& c : kNotUtf8)
    {
        for (const auto& [how, make] : kMakers)
        {
            SCOPED_TRACE(std::string(c.what) + " through " + how);
            const auto text = make(repeatedWithTail(c.bytes));
            expectSane(text);
            EXPECT_TRUE(text.startsWith("A"));
        }
    }
}

// Valid UTF-8 keeps every byte.
TEST(TextFromBytes, Utf8IsKeptByteForByte)
{
    const std::string valid = repeatedWithTail("\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    for (const auto& [how, make] : kMakers)
    {
        SCOPED_TRACE(how);
        const auto text = make(valid);
        expectSane(text);
        EXPECT_EQ(text.toStdString(), valid);
    }
}
