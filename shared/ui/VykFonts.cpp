/*
 * Builds fonts with a height floored at 0.1 and measures text by laying out glyphs. The title font
 * uses a named face when it is installed and otherwise the default face in bold.
 */
#include "VykFonts.h"

namespace vyk::ui
{
juce::Font makeFont (float height, int styleFlags)
{
    return juce::Font (juce::jmax (0.1f, height), styleFlags);
}

juce::Font makeFont (const juce::String& typefaceName, float height, int styleFlags)
{
    return juce::Font (typefaceName, juce::jmax (0.1f, height), styleFlags);
}

float stringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // Takes the box of every glyph (-1 means to the end) with white space included, so trailing
    // spaces add to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

float fontAscent (const juce::Font& font) { return font.getAscent(); }
float fontDescent (const juce::Font& font) { return font.getDescent(); }

bool isTypefaceInstalled (const juce::String& familyName)
{
    // The name list is built on the first call and kept, so a face installed later is not seen;
    // the match ignores case.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains (familyName, true);
}

juce::Font titleFont (float height)
{
    static const juce::String preferred ("Avenir Next");
    if (isTypefaceInstalled (preferred))
        return juce::Font (preferred, "Bold", juce::jmax (0.1f, height));
    return makeFont (height, juce::Font::bold);
}
} // namespace vyk::ui
