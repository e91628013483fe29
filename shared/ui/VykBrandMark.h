#pragma once

// The maker's "Vyk-audio" brand mark and the product's version text in the lower right corner.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyk::ui
{
// The colours of the brand mark's layers; a transparent colour leaves its layer out.
struct BrandPalette
{
    juce::Colour textShadow, text, textHighlight; // shadow at (+0.8, +0.8) s, face, highlight at (0, -0.5) s
    juce::Colour badgeShadow, badge, bars;        // badge outline shadow at (+0.8, +0.8) s, outline, bars
};

extern const BrandPalette coolBrand; // Kelvane, Zandrel, Pellimar
extern const BrandPalette warmBrand; // Brisquel, Tovald
extern const BrandPalette flatBrand; // Harnsel: white text and badge, no shadows

// The brand text's font (plain, 25 s) and the width of "Vyk-audio" set in it.
juce::Font brandFont (float s);
float brandTextWidth (float s);

// Paints "Vyk-audio" with its badge: the badge is a 26 s square at (24 s, rowTop) holding three
// bars; the text box starts at 57 s, is as wide as the text and 26 s high.
void paintBrandMark (juce::Graphics& g, float s, float rowTop, const BrandPalette& palette);

// The lower right corner box of the version text.
enum class VersionBox
{
    inset,  // editor bounds reduced by S(4), then its bottom-right min(w, S(136)) x min(h, S(18))
    flush   // the editor's bottom-right min(W, S(132)) x min(H, S(16))
};
juce::Rectangle<int> versionBoxFor (juce::Rectangle<int> editorBounds, float s, VersionBox form);

struct VersionStyle
{
    VersionBox form = VersionBox::flush;
    juce::Colour colour;
    float minimumHorizontalScale = 0.0f; // 0 keeps the framework's default
};

// "v" followed by the version, plain 9 s, fitted on one line, right-aligned, in the corner box.
void paintVersion (juce::Graphics& g, juce::Rectangle<int> editorBounds, float s, const juce::String& version,
                   const VersionStyle& style);
} // namespace vyk::ui
