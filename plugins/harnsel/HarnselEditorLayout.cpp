/*
 * Turns design boxes, given in units at 100 % and measured from the bottom of the toolbar, into
 * pixel rectangles and figures for one editor window. Each box is multiplied by the drawing scale
 * and moved down by the toolbar's height. The accent line, the glow and the beam glyph are placed
 * from the window's width and its centre line instead. The editor calls layOutHarnselEditor on
 * each resize and paints from the result; knobTextBox is separate because it follows the raw UI
 * scale.
 */
#include "HarnselEditorLayout.h"

#include <ui/VykScaling.h>

namespace
{
// A place at 100 %, below the toolbar.
struct DesignBox
{
    float x, y, width, height;
};

constexpr DesignBox titleBox{ 144, 17, 252, 34 };
constexpr DesignBox uiScaleLabelBox{ 390, 20, 58, 28 };
constexpr DesignBox uiScaleBoxBox{ 450, 25, 70, 20 };
constexpr DesignBox crossoverCaptionBox{ 84, 75, 162, 24 };
constexpr DesignBox beamCaptionBox{ 294, 75, 162, 24 };
constexpr DesignBox crossoverKnobBox{ 87, 96, 156, 156 };
constexpr DesignBox beamKnobBox{ 297, 96, 156, 156 };

// Figures at 100 %, below the toolbar.
constexpr float accentLineInset = 18.0f; // from either side
constexpr float accentLineY = 53.0f;
constexpr float accentLineThickness = 2.0f;
constexpr float glowCentreY = 168.0f;
constexpr float glowRadius = 220.0f;
constexpr float beamGlyphY = 178.0f;
constexpr float brandRowHeight = 26.0f;

// The glyph's reach plus room for half its stroke, and a margin in pixels for antialiasing.
constexpr float glyphAreaHalfWidth = HarnselEditorLayout::glyphHalfWidth + 2.0f;
constexpr float glyphAreaHalfHeight = HarnselEditorLayout::glyphMaxAmplitude + 2.0f;
constexpr float glyphAreaMargin = 2.0f;

constexpr float knobTextBoxWidth = 110.0f;
constexpr float knobTextBoxHeight = 24.0f;

// Scales each coordinate on its own and adds the toolbar height unscaled, since that height is
// already in pixels; for titleBox at s = 0.75 under a 30 px toolbar, x comes from 144 · 0.75 = 108
// and y from 17 · 0.75 = 12.75 plus 30.
juce::Rectangle<int> place (DesignBox box, float s, int top)
{
    using vyk::ui::scaled;
    return { scaled (box.x, s), scaled (box.y, s) + top, scaled (box.width, s), scaled (box.height, s) };
}
} // namespace

HarnselEditorLayout::TextBox HarnselEditorLayout::knobTextBox (float uiScale) noexcept
{
    // Uses uiScale itself, not the drawing scale, so the text box keeps tracking scales the layout
    // does not; at 1 the sides come from 110 and 24.
    return { vyk::ui::nearestEven (knobTextBoxWidth * uiScale), vyk::ui::nearestEven (knobTextBoxHeight * uiScale) };
}

HarnselEditorLayout layOutHarnselEditor (int width, int height, float uiScale, int toolbarHeight)
{
    // Only the width affects the result: the boxes keep their design places, and the width sets
    // the accent line's right end and the centre line.
    juce::ignoreUnused (height);
    HarnselEditorLayout layout;
    const float s = vyk::ui::drawingScale (uiScale);
    layout.scale = s;

    layout.toolbar = { 0, 0, width, toolbarHeight };
    layout.title = place (titleBox, s, toolbarHeight);
    layout.uiScaleLabel = place (uiScaleLabelBox, s, toolbarHeight);
    layout.uiScaleBox = place (uiScaleBoxBox, s, toolbarHeight);
    layout.crossoverCaption = place (crossoverCaptionBox, s, toolbarHeight);
    layout.beamCaption = place (beamCaptionBox, s, toolbarHeight);
    layout.crossoverKnob = place (crossoverKnobBox, s, toolbarHeight);
    layout.beamKnob = place (beamKnobBox, s, toolbarHeight);

    const float top = (float) toolbarHeight;
    const float w = (float) width;
    const float centreX = w / 2.0f;
    // The line stretches with the window and always stays accentLineInset · s in from both edges.
    layout.accentLine = { accentLineInset * s, top + accentLineY * s, w - accentLineInset * s, top + accentLineY * s };
    layout.accentLineThickness = accentLineThickness * s;
    layout.glowCentre = { centreX, top + glowCentreY * s };
    layout.glowRadius = glowRadius * s;

    layout.beamGlyphCentre = { centreX, top + beamGlyphY * s };
    // Sized for the glyph at full amplitude, so a repaint of this area covers the glyph at any
    // beam; at s = 1 the box is 24 by 72, grown by 2 px on every side to 28 by 76 and then rounded
    // outwards.
    layout.beamGlyphArea =
        juce::Rectangle<float> (centreX - glyphAreaHalfWidth * s, layout.beamGlyphCentre.y - glyphAreaHalfHeight * s,
                                2.0f * glyphAreaHalfWidth * s, 2.0f * glyphAreaHalfHeight * s)
            .expanded (glyphAreaMargin)
            .getSmallestIntegerContainer ();

    const auto title = layout.title.toFloat ();
    // Centres a row brandRowHeight · s tall on the title box; at s = 1 that row starts 4 px below
    // the title's top.
    layout.brandRowTop = title.getY () + (title.getHeight () - brandRowHeight * s) / 2.0f;
    return layout;
}
