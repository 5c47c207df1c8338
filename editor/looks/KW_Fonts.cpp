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

bool isRegularStyle(const juce::String& style)
{
    return style.equalsIgnoreCase("Regular") || style.equalsIgnoreCase("Book") || style.equalsIgnoreCase("Roman");
}

// The style of an installed face nearest to the asked one: the style itself,
// else the family's regular cut (DejaVu names it "Book").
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

// The compiled-in faces, loaded on first use, and the fonts resolved from
// them. The framework deletes it when it shuts down, as it does its own
// typeface cache, so no face outlives the framework.
class KW_WindowFaces : public juce::DeletedAtShutdown
{
public:
    KW_WindowFaces()
    {
        for (const auto& file : kEmbeddedFiles)
            faces.push_back(juce::Typeface::createSystemTypefaceFor(file.data, static_cast<size_t>(file.size)));
    }

    ~KW_WindowFaces() override { clearSingletonInstance(); }

    // Paints ask for the same few faces again and again; the message thread
    // is the only caller, so a plain cache of the resolved fonts suffices.
    juce::Font font(const juce::String& designFamily, const juce::String& style)
    {
        const auto key = designFamily + "|" + style;
        auto found = resolved.find(key);
        if (found == resolved.end())
            found = resolved.emplace(key, resolvedFont(designFamily, style)).first;
        return found->second;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(KW_WindowFaces)

private:
    // The face of a family nearest to the asked style, by the same rule as
    // installedStyle().
    juce::Typeface::Ptr embeddedFace(const juce::String& family, const juce::String& style) const
    {
        juce::Typeface::Ptr regular;
        for (const auto& face : faces)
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

    juce::Font resolvedFont(const juce::String& designFamily, const juce::String& style) const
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

    std::vector<juce::Typeface::Ptr> faces;
    std::map<juce::String, juce::Font> resolved;
};

JUCE_IMPLEMENT_SINGLETON(KW_WindowFaces)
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
    return KW_WindowFaces::getInstance()->font(designFamily, style).withHeight(height);
}

void kw_useDesignSansSerif(juce::LookAndFeel& lookAndFeel)
{
    if (systemHas("Verdana"))
        lookAndFeel.setDefaultSansSerifTypefaceName("Verdana");
    else
        lookAndFeel.setDefaultSansSerifTypeface(kw_font("Verdana", 12.0f).getTypefacePtr());
}
