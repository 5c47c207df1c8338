#include "editor/looks/KW_Fonts.h"

#include <map>
#include <utility>

namespace
{
struct Substitute
{
    const char* designFamily;
    const char* installedFamily;
};

// Open faces of the same build and proportions: Menlo is itself drawn from
// the Bitstream Vera / DejaVu mono design, Verdana shares DejaVu Sans's wide
// humanist shapes, and Roboto is a neo-grotesque with Light and Medium cuts.
constexpr Substitute kSubstitutes[] = {
    { "Helvetica Neue", "Roboto" },
    { "Menlo", "DejaVu Sans Mono" },
    { "Verdana", "DejaVu Sans" },
};

const juce::StringArray& systemFamilies()
{
    static const juce::StringArray families = juce::Font::findAllTypefaceNames();
    return families;
}

// The style of the installed face nearest to the asked one: DejaVu names its
// regular cut "Book"; a family without the asked weight uses its regular cut.
juce::String installedStyle(const juce::String& family, const juce::String& style)
{
    const auto styles = juce::Font::findAllTypefaceStyles(family);
    if (styles.contains(style, true))
        return style;
    for (const auto* regular : { "Regular", "Book", "Roman" })
        if (styles.contains(regular, true))
            return regular;
    return styles.isEmpty() ? style : styles[0];
}
} // namespace

juce::String kw_installedFamily(const juce::String& designFamily)
{
    if (systemFamilies().contains(designFamily, true))
        return designFamily;
    for (const auto& substitute : kSubstitutes)
        if (designFamily.equalsIgnoreCase(substitute.designFamily)
            && systemFamilies().contains(substitute.installedFamily, true))
            return substitute.installedFamily;
    return juce::Font::getDefaultSansSerifFontName();
}

juce::Font kw_font(const juce::String& designFamily, float height, const juce::String& style)
{
    // Paints ask for the same few faces again and again; the message thread
    // is the only caller, so a plain cache of the resolved names suffices.
    static std::map<juce::String, std::pair<juce::String, juce::String>> resolved;
    const auto key = designFamily + "|" + style;
    auto found = resolved.find(key);
    if (found == resolved.end())
    {
        const auto family = kw_installedFamily(designFamily);
        found = resolved.emplace(key, std::make_pair(family, installedStyle(family, style))).first;
    }
    return juce::Font(found->second.first, found->second.second, height);
}
