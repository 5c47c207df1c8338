#include "plugin/StateGuard.h"

#include "plugin/ZMConstants.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace zm_state
{
namespace
{
// The framework's binary wrapper: "VC2!", then the text length.
constexpr juce::uint32 kXmlBlobMagic = 0x21324356;

// Walks a text character by character, decoded exactly as the framework's
// XML reader decodes it, and accepts only the plain shape described in the
// header. Every construct it accepts is one that the reader handles without
// surprises, so what passes here is read as checked.
class PlainXmlChecker
{
public:
    explicit PlainXmlChecker(juce::String::CharPointerType text) : p(text) {}

    bool check()
    {
        if (!skipMisc() || !isNameStart())
            return false;
        int depth = 0;
        for (;;)
        {
            bool selfClosing = false;
            if (!readOpenTag(selfClosing))
                return false;
            if (!selfClosing && ++depth > kMaxElementDepth)
                return false;
            // After an element: close tags, comments and processing
            // instructions, until the next element opens or the root closes.
            for (;;)
            {
                if (depth == 0)
                    return true; // what follows the root is never read
                if (!skipMisc())
                    return false;
                if (startsWith("</"))
                {
                    p += 2;
                    if (!readCloseTag())
                        return false;
                    --depth;
                    continue;
                }
                if (*p == '<')
                    break;
                return false; // text content, CDATA, declarations, the end
            }
        }
    }

private:
    juce::String::CharPointerType p;

    static bool isSpace(juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // XML names in ASCII: a letter, '_' or ':' first, then digits, '-' and
    // '.' too (the framework's elements insist on valid names).
    static bool isNameStartChar(juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    static bool isNameChar(juce::juce_wchar c) noexcept
    {
        return isNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool startsWith(const char* ascii) const
    {
        const auto length = static_cast<int>(std::char_traits<char>::length(ascii));
        return juce::CharacterFunctions::compareUpTo(p, juce::CharPointer_ASCII(ascii), length) == 0;
    }

    bool isNameStart() const { return *p == '<' && isNameStartChar(p[1]); }

    void skipSpace()
    {
        while (isSpace(*p))
            ++p;
    }

    bool skipPast(const char* terminator)
    {
        const int at = p.indexOf(juce::CharPointer_ASCII(terminator));
        if (at < 0)
            return false;
        p += at + static_cast<int>(std::char_traits<char>::length(terminator));
        return true;
    }

    // White space, comments and processing instructions (the declaration
    // among them). A document type declaration is refused here.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith("<!--"))
            {
                p += 4;
                if (!skipPast("-->"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                p += 2;
                if (!skipPast("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName()
    {
        if (!isNameStartChar(*p))
            return false;
        while (isNameChar(*p))
            ++p;
        return true;
    }

    // '<' Name (attribute)* then '>' or "/>".
    bool readOpenTag(bool& selfClosing)
    {
        ++p; // '<'
        if (!readName())
            return false;
        for (;;)
        {
            skipSpace();
            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (!readName())
                return false;
            skipSpace();
            if (p.getAndAdvance() != '=')
                return false;
            skipSpace();
            if (!readQuotedValue())
                return false;
        }
    }

    // Name, optional white space, '>' (after the "</").
    bool readCloseTag()
    {
        if (!readName())
            return false;
        skipSpace();
        return p.getAndAdvance() == '>';
    }

    bool readQuotedValue()
    {
        const juce::juce_wchar quote = p.getAndAdvance();
        if (quote != '"' && quote != '\'')
            return false;
        for (;;)
        {
            const juce::juce_wchar c = *p;
            if (c == 0)
                return false;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == '&')
            {
                if (!readReference())
                    return false;
                continue;
            }
            ++p;
        }
    }

    // The five predefined entities (in any letter case, as the reader takes
    // them) or a character reference to a character other than NUL.
    bool readReference()
    {
        ++p; // '&'
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = static_cast<int>(std::char_traits<char>::length(name));
            if (p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), length) == 0)
            {
                p += length;
                return true;
            }
        }
        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;
        const int maxDigits = hex ? 8 : 12; // the reader's own limits
        juce::int64 code = 0;
        int digits = 0;
        for (; *p != ';'; ++p)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue(*p)
                                  : ((*p >= '0' && *p <= '9') ? static_cast<int>(*p - '0') : -1);
            if (digit < 0 || ++digits > maxDigits)
                return false;
            code = code * (hex ? 16 : 10) + digit;
        }
        ++p; // ';'
        return digits > 0 && code > 0 && code <= 0x10ffff;
    }
};
} // namespace

bool isPlainStateText(const juce::String& text)
{
    return text.isNotEmpty() && PlainXmlChecker(text.getCharPointer()).check();
}

std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != kXmlBlobMagic)
        return {};
    const auto length = static_cast<int>(
        juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return {};

    // A length beyond the bytes present is cut to them.
    const char* textStart = static_cast<const char*>(data) + 8;
    const int textBytes = std::min(sizeInBytes - 8, length);
    if (!juce::CharPointer_UTF8::isValidString(textStart, textBytes))
        return {};
    const auto text = juce::String::fromUTF8(textStart, textBytes);
    if (!isPlainStateText(text))
        return {};
    return juce::parseXML(text);
}

bool parseStateNumber(const juce::String& text, double& value)
{
    const auto trimmed = text.trim().toStdString();
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (first != last && *first == '+')
        ++first; // written by some tools, refused by from_chars
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

namespace
{
// A value as the tree holds it: a number in a live tree, a text in a tree
// read from XML.
bool readStoredNumber(const juce::var& stored, double& number)
{
    if (stored.isDouble() || stored.isInt() || stored.isInt64())
    {
        number = static_cast<double>(stored);
        return std::isfinite(number);
    }
    return stored.isString() && parseStateNumber(stored.toString(), number);
}

double admitted(const juce::var& stored, double minimum, double maximum, double fallback)
{
    double number = 0.0;
    if (!readStoredNumber(stored, number))
        return fallback;
    return std::clamp(number, minimum, maximum);
}
} // namespace

void sanitiseStateTree(juce::ValueTree& state,
                       const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    static const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    for (auto* parameter : parameters)
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const double fallback = ranged->convertFrom0to1(ranged->getDefaultValue());
        for (auto child : state)
        {
            if (!child.hasType(paramType) || child[idProperty].toString() != ranged->getParameterID()
                || !child.hasProperty(valueProperty))
                continue;
            child.setProperty(valueProperty,
                              admitted(child[valueProperty], range.start, range.end, fallback), nullptr);
        }
    }

    if (state.hasProperty(kProp_EditorScaleID))
        state.setProperty(kProp_EditorScaleID,
                          admitted(state[kProp_EditorScaleID], kMinEditorScale, kMaxEditorScale,
                                   kDefaultEditorScale),
                          nullptr);
}
} // namespace zm_state
