#include "editor/looks/KW_Fonts.h"

#include "ZMFonts.h"

#include <map>
#include <vector>

namespace
{
struct Substitute
{
    const char* designFamily;
    const char* embeddedFamily;
};

// Open faces of the same build and proportions: Menlo is itself drawn from
// the Bitstream Vera / DejaVu mono design, Verdana shares DejaVu Sans's wide
// humanist shapes, and Roboto is a neo-grotesque with Light and Medium cuts.
constexpr Substitute kSubstitutes[] = {
    { "Helvetica Neue", "Roboto" },
    { "Menlo", "DejaVu Sans Mono" },
    { "Verdana", "DejaVu Sans" },
};

struct EmbeddedFile
{
    const char* data;
    int size;
};

// Every face the window draws with; each reports its own family and style.
const EmbeddedFile kEmbeddedFiles[] = {
    { ZMFonts::RobotoLight_ttf, ZMFonts::RobotoLight_ttfSize },
    { ZMFonts::RobotoRegular_ttf, ZMFonts::RobotoRegular_ttfSize },
    { ZMFonts::RobotoMedium_ttf, ZMFonts::RobotoMedium_ttfSize },
    { ZMFonts::DejaVuSans_ttf, ZMFonts::DejaVuSans_ttfSize },
    { ZMFonts::DejaVuSansBold_ttf, ZMFonts::DejaVuSansBold_ttfSize },
    { ZMFonts::DejaVuSansMono_ttf, ZMFonts::DejaVuSansMono_ttfSize },
};

const juce::StringArray& systemFamilies()
{
    static const juce::StringArray families = juce::Font::findAllTypefaceNames();
    return families;
}

bool systemHas(const juce::String& family) { return systemFamilies().contains(family, true); }

// Loaded once, on the message thread, and kept for the life of the process:
// fonts that paints hand out share them.
const std::vector<juce::Typeface::Ptr>& embeddedFaces()
{
    static const std::vector<juce::Typeface::Ptr> faces = [] {
        std::vector<juce::Typeface::Ptr> loaded;
        for (const auto& file : kEmbeddedFiles)
            loaded.push_back(juce::Typeface::createSystemTypefaceFor(file.data, static_cast<size_t>(file.size)));
        return loaded;
    }();
    return faces;
}

bool isRegularStyle(const juce::String& style)
{
    return style.equalsIgnoreCase("Regular") || style.equalsIgnoreCase("Book") || style.equalsIgnoreCase("Roman");
}

// The face of a family nearest to the asked style: the style itself, else the
// family's regular cut (DejaVu names it "Book").
juce::Typeface::Ptr embeddedFace(const juce::String& family, const juce::String& style)
{
    juce::Typeface::Ptr regular;
    for (const auto& face : embeddedFaces())
    {
        if (!face->getName().equalsIgnoreCase(family))
            continue;
        if (face->getStyle().equalsIgnoreCase(style) || (isRegularStyle(style) && isRegularStyle(face->getStyle())))
            return face;
        if (isRegularStyle(face->getStyle()))
            regular = face;
    }
    return regular;
}

// The style of an installed face nearest to the asked one, by the same rule.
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

juce::Font resolvedFont(const juce::String& designFamily, const juce::String& style)
{
    const auto family = kw_drawingFamily(designFamily);
    if (systemHas(designFamily))
        return juce::Font(family, installedStyle(family, style), 1.0f);
    // A copy FreeType could not read has no name and matches nothing: the
    // system's face of that name, if any, is better than no text.
    if (auto face = embeddedFace(family, style))
        return juce::Font(face);
    return juce::Font(family, style, 1.0f);
}
} // namespace

juce::String kw_drawingFamily(const juce::String& designFamily)
{
    if (systemHas(designFamily))
        return designFamily;
    for (const auto& substitute : kSubstitutes)
        if (designFamily.equalsIgnoreCase(substitute.designFamily))
            return substitute.embeddedFamily;
    return kw_drawingFamily("Verdana");
}

juce::Font kw_font(const juce::String& designFamily, float height, const juce::String& style)
{
    // Paints ask for the same few faces again and again; the message thread
    // is the only caller, so a plain cache of the resolved fonts suffices.
    static std::map<juce::String, juce::Font> resolved;
    const auto key = designFamily + "|" + style;
    auto found = resolved.find(key);
    if (found == resolved.end())
        found = resolved.emplace(key, resolvedFont(designFamily, style)).first;
    return found->second.withHeight(height);
}

void kw_useDesignSansSerif(juce::LookAndFeel& lookAndFeel)
{
    if (systemHas("Verdana"))
        lookAndFeel.setDefaultSansSerifTypefaceName("Verdana");
    else
        lookAndFeel.setDefaultSansSerifTypeface(kw_font("Verdana", 12.0f).getTypefacePtr());
}
