// The preset loader fed with generated malformed files: random bytes,
// truncated and mutated presets, deep nesting, huge attributes and soups of
// XML fragments. Nothing may crash or hang, and no parameter may leave its
// range. ZM_PRESET_FUZZ_ITERATIONS sets a longer run (default 3000).

#include "PresetTestSupport.h"
#include "plugin/ProcessorTestSupport.h"
#include "editor/presets/KW_PresetFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>

using namespace zm_test;

namespace
{
// Produces malformed and well-formed preset texts from a single Mersenne Twister, so each seed
// yields the same sequence of cases and a failing case number can be reproduced.
class MalformedPresets
{
public:
    explicit MalformedPresets(std::uint32_t seed) : random(seed) {}

    std::string next()
    {
        // below(9) picks one of nine generators with roughly equal chance; 8 falls through to the
        // well-formed documents.
        switch (below(9))
        {
            case 0: return randomBytes(below(600));
            // The cut length is below the full size, so the result is always strictly shorter and
            // can be empty.
            case 1: return valid().substr(0, below(static_cast<std::uint32_t>(valid().size())));
            case 2: return mutated();
            case 3: return withInsertedFragments(valid());
            // Depth is a power of two from 1 (shift 0) up to 65536 (shift 16).
            case 4: return deeplyNested(1u << below(17));
            case 5: return withHugeAttribute();
            case 6: return fragmentSoup();
            case 7: return withWildValues();
            default: return wellFormedDocument();
        }
    }

private:
    // Returns a value in 0..n-1, and 0 when n is 0 so the modulo never divides by zero, for
    // example when a zero length is passed on.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(random() % n); }

    // Built once on first use and shared by all instances; every generator that starts from a
    // valid preset copies it.
    static const std::string& valid()
    {
        static const std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<APVTSZMSpatialReverbpluginin>\r\n"
            "  <PARAM id=\"bass\" value=\"2.0\"/>\r\n  <PARAM id=\"damping\" value=\"1.0\"/>\r\n"
            "  <PARAM id=\"dry\" value=\"0.4499999880790710\"/>\r\n  <PARAM id=\"gain\" value=\"1.1\"/>\r\n"
            "  <PARAM id=\"headangle\" value=\"0.0\"/>\r\n  <PARAM id=\"pointtosource\" value=\"1.0\"/>\r\n"
            "  <PARAM id=\"xpos\" value=\"5.0\"/>\r\n  <PARAM id=\"ypos\" value=\"0.6\"/>\r\n"
            "</APVTSZMSpatialReverbpluginin>\r\n";
        return text;
    }

    const std::string& fragment()
    {
        static const char* const fragments[] = {
            "<",
            ">",
            "/>",
            "</",
            "<APVTSZMSpatialReverbpluginin>",
            "</APVTSZMSpatialReverbpluginin>",
            "<apvtszmspatialreverbpluginin ",
            "<PARAM ",
            "id=\"gain\" ",
            "id=\"xpos\" ",
            "id=\"pointtosource\" ",
            "value=\"",
            "\"",
            "'",
            "nan",
            "inf",
            "-1e999",
            "1e38",
            "-0",
            "12345678901234567890",
            "0x10",
            "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]>",
            "&amp;",
            "&#0;",
            "&#x110000;",
            "&e;",
            "<![CDATA[",
            "]]>",
            "<!--",
            "-->",
            "<?xml version=\"1.0\"?>",
            "<?pi x?>",
            "base64:value=\"AAAA\" ",
            "base64:=\"\" ",
            "\xef\xbb\xbf",
            "\xc3\xa9",
            "\xff",
            "\r\n",
            " ",
            "text",
            "=",
            "<PARAM id=\"dry\" value=\"2\"/>",
        };
        static const std::vector<std::string> all(std::begin(fragments), std::end(fragments));
        // Uniform pick among the fragments; the vector is built once from the array.
        return all[below(static_cast<std::uint32_t>(all.size()))];
    }

    std::string randomBytes(std::uint32_t length)
    {
        std::string bytes(length, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random() & 0xff);
        return bytes;
    }

    std::string mutated()
    {
        auto text = valid();
        // One to eight bytes are overwritten; positions may repeat, so fewer distinct bytes may
        // change.
        for (auto n = 1 + below(8); n > 0; --n)
            text[below(static_cast<std::uint32_t>(text.size()))] = static_cast<char>(random() & 0xff);
        return text;
    }

    std::string withInsertedFragments(std::string text)
    {
        // Each position is drawn from the current length, so later fragments can land inside
        // earlier ones; a fragment is never appended at the very end.
        for (auto n = 1 + below(6); n > 0; --n)
            text.insert(below(static_cast<std::uint32_t>(text.size())), fragment());
        return text;
    }

    std::string deeplyNested(std::uint32_t depth)
    {
        std::string text = "<APVTSZMSpatialReverbpluginin>";
        for (std::uint32_t i = 0; i < depth; ++i)
            text += "<PARAM id=\"gain\" value=\"9\">";
        // Half the time the closing tags are omitted, leaving the nesting open while the root end
        // tag is still appended.
        if (below(2) == 0)
            for (std::uint32_t i = 0; i < depth; ++i)
                text += "</PARAM>";
        return text + "</APVTSZMSpatialReverbpluginin>";
    }

    std::string withHugeAttribute()
    {
        // Mostly up to 64 KB, now and then up to 2 MB, beyond the size limit.
        const auto length = static_cast<std::size_t>(1024) << below(below(16) == 0 ? 12 : 7);
        // Up to 1023 extra bytes keep lengths off exact powers of two; the fill is either digits
        // or letters.
        std::string value(length + below(1024), below(2) == 0 ? '9' : 'x');
        auto text = valid();
        // Adding 7 skips "<PARAM " so the first PARAM gets a second value attribute before its id.
        text.insert(text.find("<PARAM") + 7, "value=\"" + value + "\" ");
        return text;
    }

    std::string fragmentSoup()
    {
        std::string text;
        for (auto n = below(60); n > 0; --n)
            text += fragment();
        return text;
    }

    std::string withWildValues()
    {
        auto text = valid();
        // Searching from at + 1 moves past the current match even when the replacement is shorter
        // or longer than the old value.
        for (auto at = text.find("value=\""); at != std::string::npos; at = text.find("value=\"", at + 1))
            if (below(2) == 0)
            {
                // Adding 7 skips the seven characters of value=", so end is the quote closing the
                // old value and only the text between them is replaced.
                const auto end = text.find('"', at + 7);
                text.replace(at + 7, end - at - 7,
                             below(2) == 0 ? fragment() : std::to_string(static_cast<std::int32_t>(random())));
            }
        return text;
    }

    // Well-formed documents with everything XML allows in content, which the
    // framework's parser then reads for real.
    std::string wellFormedDocument()
    {
        // One document in four has a root of another name, so the loader sees well-formed files it
        // should refuse.
        const auto root = below(4) == 0 ? std::string("Other") : std::string("APVTSZMSpatialReverbpluginin");
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + element(root, 0) + "<!-- end -->";
    }

    std::string element(const std::string& name, int depth)
    {
        static const char* const names[] = { "PARAM", "NOTES", "a", "b.c", "d-e", "x:y" };
        static const char* const ids[] = { "gain", "dry",       "xpos",          "ypos", "damping",
                                           "bass", "headangle", "pointtosource", "other" };
        static const char* const values[] = { "1.0", "-1e9",  "NaN",   "inf", "0.5", "&amp;&lt;&#x41;&#66;",
                                              "",    "  3  ", "7e-300" };
        std::string text = "<" + name;
        // The id and the value attribute are each present two times in three, so elements may lack
        // either or both.
        if (below(3) != 0)
            text += std::string(" id=\"") + ids[below(9)] + "\"";
        if (below(3) != 0)
            text += std::string(" value='") + values[below(9)] + "'";
        // Depth 5 caps the recursion; before that, one element in three is self-closing.
        if (depth >= 5 || below(3) == 0)
            return text + "/>";
        text += ">";
        for (auto n = below(6); n > 0; --n)
        {
            switch (below(6))
            {
                case 0: text += "<!-- comment -- -->"; break;
                case 1: text += "<?target data?>"; break;
                case 2: text += "<![CDATA[<not> &an; element]]>"; break;
                case 3: text += " text &amp; more\r\n"; break;
                default: text += element(names[below(6)], depth + 1); break;
            }
        }
        return text + "</" + name + ">";
    }

    std::mt19937 random;
};

int fuzzIterations()
{
    // A non-numeric setting makes atoi return 0, and max raises it to one iteration.
    if (const char* text = std::getenv("ZM_PRESET_FUZZ_ITERATIONS"))
        return std::max(1, std::atoi(text));
    return 3000;
}
} // namespace

TEST(PresetLoaderFuzz, MalformedFilesNeverCrashHangOrSetAParameterOutOfRange)
{
    // In memory where the machine has a tmpfs: rewriting one file thousands
    // of times on a disk file system waits for the disk.
    const juce::File shm("/dev/shm");
    // A fresh child name avoids clobbering an existing file in the chosen directory.
    const auto file = (shm.isDirectory() ? shm : juce::File::getSpecialLocation(juce::File::tempDirectory))
                          .getNonexistentChildFile("zm_fuzz", kPresetExtension, false);
    auto processor = makeProcessor();
    // The fixed seed makes every run generate the same cases.
    MalformedPresets presets(20261214u);

    int loaded = 0, refused = 0;
    const int iterations = fuzzIterations();
    for (int i = 0; i < iterations; ++i)
    {
        const auto text = presets.next();
        {
            // A plain stream: the framework's file writes sync every file to disk.
            std::ofstream out(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // The stream is closed at the end of this block, so the bytes are flushed before the
            // loader opens the file.
            ASSERT_TRUE(out.good());
        }

        // An empty result counts as refused and is never applied; only files the reader accepts
        // reach the processor.
        const auto read = kw_readPresetFile(file);
        if (!read)
        {
            ++refused;
            continue;
        }
        ++loaded;
        kw_applyPresetTree(processor->apvts, *read, "fuzz");
        // After each applied preset every parameter is checked, comparing the raw value against
        // its unnormalised range start and end.
        for (auto* parameter : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const auto& range = ranged->getNormalisableRange();
            const float value = processor->apvts.getRawParameterValue(ranged->getParameterID())->load();
            ASSERT_TRUE(value >= range.start && value <= range.end)
                << "case " << i << ": " << ranged->getParameterID() << " = " << value;
        }
    }
    // The file is removed only when the loop completes, since a failed ASSERT returns from the
    // test early.
    file.deleteFile();
    // The generator must reach both sides of the loader.
    EXPECT_GT(loaded, iterations / 20);
    // With the default 3000 iterations, more than 150 files must load and more than 600 must be
    // refused.
    EXPECT_GT(refused, iterations / 5);
}
