/*
 * Draws the brand mark and the version text, every size being a design unit times the scale factor
 * s. paintBrandMark lays out the text and the badge from fixed units and skips each layer whose
 * palette colour is transparent. versionBoxFor places the corner box, and paintVersion draws into
 * it only when the repaint reaches that box.
 */
#include "VykBrandMark.h"

#include "VykFonts.h"
#include "VykScaling.h"

namespace vyk::ui
{
const BrandPalette coolBrand { juce::Colour (0x3d070d17), juce::Colour (0x24d7e5f7), juce::Colour (0x0dffffff),
                               juce::Colour (0x42070d17), juce::Colour (0x21d7e5f7), juce::Colour (0x17d7e5f7) };
const BrandPalette warmBrand { juce::Colour (0x3d0f1216), juce::Colour (0x24f2e9d6), juce::Colour (0x0dffffff),
                               juce::Colour (0x420f1216), juce::Colour (0x21f2e9d6), juce::Colour (0x17f2e9d6) };
// The flat palette leaves the text shadow, the highlight and the badge shadow transparent, so only
// the face, the outline and the bars are drawn.
const BrandPalette flatBrand { juce::Colour(), juce::Colour (0x1fffffff), juce::Colour(),
                               juce::Colour(), juce::Colour (0x1fffffff), juce::Colour (0x17ffffff) };

namespace
{
// Kept in one place so that brandTextWidth measures exactly the string paintBrandMark draws.
const juce::String brandText ("Vyk-audio");
} // namespace

juce::Font brandFont (float s)
{
    return makeFont (25.0f * s);
}

float brandTextWidth (float s)
{
    return stringWidth (brandFont (s), brandText);
}

void paintBrandMark (juce::Graphics& g, float s, float rowTop, const BrandPalette& palette)
{
    const float side = 26.0f * s;
    const float badgeX = 24.0f * s;
    const float textX = badgeX + side + 7.0f * s;
    const float offset = 0.8f * s;
    // At s = 1 the badge is a 26 square at x 24, and the text box starts at 24 + 26 + 7 = 57, as
    // wide as the measured text, so the drawn text fits its box.
    const juce::Rectangle<float> textBox (textX, rowTop, brandTextWidth (s), side);

    g.setFont (brandFont (s));
    auto text = [&] (juce::Colour colour, float dx, float dy) {
        if (colour.isTransparent())
            return;
        g.setColour (colour);
        g.drawText (brandText, textBox.translated (dx, dy), juce::Justification::centredLeft, false);
    };
    // Shadow, then face, then highlight: each later layer paints over the earlier ones, which
    // keeps the shadow behind the face.
    text (palette.textShadow, offset, offset);
    text (palette.text, 0.0f, 0.0f);
    text (palette.textHighlight, 0.0f, -0.5f * s);

    const juce::Rectangle<float> badge (badgeX, rowTop, side, side);
    auto outline = [&] (juce::Colour colour, float d) {
        if (colour.isTransparent())
            return;
        g.setColour (colour);
        g.drawRoundedRectangle (badge.translated (d, d), 3.0f * s, s);
    };
    outline (palette.badgeShadow, offset);
    outline (palette.badge, 0.0f);

    if (! palette.bars.isTransparent())
    {
        const float inset = 2.5f * s;
        const float gap = 1.8f * s;
        // Three bars and two gaps fill the badge between its insets. At s = 1 each bar is (26 - 5
        // - 3.6) / 3 = 5.8 wide, the bars start at x 26.5 and 7.6 apart, and all stand on a base
        // 2.5 above the badge's bottom.
        const float barWidth = (side - 2.0f * inset - 2.0f * gap) / 3.0f;
        const float base = rowTop + side - inset;
        const float heights[3] = { 4.0f * s, 6.4f * s, 8.8f * s };
        g.setColour (palette.bars);
        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle (badgeX + inset + (float) i * (barWidth + gap), base - heights[i], barWidth, heights[i],
                                    0.8f * s);
    }
}

juce::Rectangle<int> versionBoxFor (juce::Rectangle<int> editorBounds, float s, VersionBox form)
{
    if (form == VersionBox::inset)
    {
        const int p = scaled (4.0f, s);
        auto area = editorBounds.reduced (p, p);
        // Keeps the width and height from going negative when the editor is smaller than twice the
        // padding, so the jmin caps below stay at zero or more.
        area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
        const int w = juce::jmin (area.getWidth(), scaled (136.0f, s));
        const int h = juce::jmin (area.getHeight(), scaled (18.0f, s));
        // With p = 4 and caps of 136 and 18, a 400 x 300 editor at the origin gives the area (4,
        // 4, 392, 292) and the box (260, 278, 136, 18).
        return { area.getRight() - w, area.getBottom() - h, w, h };
    }
    const int w = juce::jmin (editorBounds.getWidth(), scaled (132.0f, s));
    const int h = juce::jmin (editorBounds.getHeight(), scaled (16.0f, s));
    return { editorBounds.getRight() - w, editorBounds.getBottom() - h, w, h };
}

void paintVersion (juce::Graphics& g, juce::Rectangle<int> editorBounds, float s, const juce::String& version,
                   const VersionStyle& style)
{
    // Drawn over the children, so it comes with every repaint of the editor: lay the text out only
    // when the repaint reaches the box.
    const auto box = versionBoxFor (editorBounds, s, style.form);
    if (! g.clipRegionIntersects (box))
        return;
    g.setFont (makeFont (9.0f * s));
    g.setColour (style.colour);
    g.drawFittedText ("v" + version, box, juce::Justification::centredRight, 1, style.minimumHorizontalScale);
}
} // namespace vyk::ui
