/*
 * Turns the window's size, the UI scale, the toolbar height and the widths of the detection texts
 * into every rectangle of Zandrel's editor. All figures are given at 100 % and multiplied by the
 * scale. layOutZandrelEditor cuts the content area from the top: the header with the UI-scale
 * controls, then the overview and the control row, and the strips take what remains. The painted
 * figures come last because the accent line depends on the UI-scale box, and the control panel on
 * the control row. Nothing is kept between calls.
 */
#include "ZandrelEditorLayout.h"

#include <ui/VykEditorLayout.h>
#include <ui/VykScaling.h>

namespace
{
using vyk::ui::nearestEven;
using vyk::ui::scaled;
using vyk::ui::truncated;

// Figures at 100 %, in pixels.
constexpr float margin = 20.0f;
constexpr float headerHeight = 46.0f;
constexpr float gapBelowHeader = 14.0f;
// The overview takes at most 62 pixels of its 74-pixel row, and the rest stays empty below it.
constexpr float overviewRowHeight = 74.0f;
constexpr float overviewHeight = 62.0f;
constexpr float gapAboveControls = 8.0f;
constexpr float controlRowHeight = 142.0f;
constexpr float captionHeight = 16.0f;
constexpr float knobHeight = 108.0f;
constexpr float columnGap = 8.0f;
constexpr float minColumnWidth = 24.0f;
constexpr int numColumns = 6; // the detection block, then the five knobs

constexpr float detectionCaptionGap = 4.0f;
constexpr float detectionButtonsHeight = 60.0f;
constexpr float detectionButtonHeight = 30.0f; // as the buttons' font is sized
constexpr int minDetectionButtonHeight = 12;
constexpr float detectionButtonFontRatio = 0.54f;
constexpr float detectionMinWidth = 56.0f;
constexpr float detectionCaptionPadding = 14.0f;
constexpr float detectionButtonPadding = 22.0f;

constexpr float gapAboveStrips = 10.0f;
constexpr float stripPadding = 6.0f;
constexpr float channelLabelHeight = 20.0f;
constexpr int stripInset = 4; // around the fader and meter, unscaled
constexpr float meterWidth = 34.0f;

constexpr float titleTop = 30.0f; // below the toolbar
constexpr float titleHeight = 30.0f;
constexpr float accentLineTop = 54.0f;
constexpr float accentLineGap = 4.0f; // below the UI-scale box
constexpr float accentLineThickness = 2.0f;
constexpr float panelMargin = 20.0f;
constexpr float panelPadding = 6.0f; // above and below the control row
constexpr float brandRowHeight = 26.0f;

constexpr float knobTextBoxWidth = 78.0f;
constexpr int minKnobTextBoxWidth = 24;
constexpr float faderTextBoxWidth = 70.0f;
constexpr int minFaderTextBoxWidth = 22;
constexpr float textBoxHeight = 18.0f;
// Floors for the text boxes at small scales: the height, for one, never drops below 9 pixels.
constexpr int minTextBoxHeight = 9;

// The control row: six columns placed in floating point; the last one ends at the content's right edge.
void layOutControlRow (ZandrelEditorLayout& layout, const ZandrelEditorLayout::Input& in, int left, int contentWidth,
                       juce::Rectangle<int> row)
{
    const float s = in.scale;
    const int rowY = row.getY ();
    const int rowHeight = row.getHeight ();
    const int captionH = juce::jmin (rowHeight, scaled (captionHeight, s));

    const float gap = columnGap * s;
    // Six equal columns with gaps between them. At 100 % in a 980-pixel window the content is 940
    // wide, so each column is (940 - 5 × 8) / 6 = 150 with a pitch of 158, and the columns start
    // at 20, 178 and so on up to 810.
    const float columnW =
        juce::jmax (((float) contentWidth - (float) (numColumns - 1) * gap) / (float) numColumns, minColumnWidth);
    const float pitch = columnW + gap;
    const int columnWidth = nearestEven (columnW);
    auto columnX = [&] (int k) { return nearestEven ((float) left + (float) k * pitch); };

    // Column 0: the detection block, as wide as its texts need, centred in the column.
    {
        // As wide as the wider text plus its padding, but no narrower than 56 × scale, and no
        // wider than the column unless that minimum forces it. The block is then centred, so a
        // 70-pixel block in a 150-pixel column starts 40 pixels in.
        const int wanted =
            vyk::ui::roundHalfAway ((double) juce::jmax (in.detectionCaptionWidth + detectionCaptionPadding * s,
                                                         in.detectionButtonTextWidth + detectionButtonPadding * s));
        const int minWidth = scaled (detectionMinWidth, s);
        const int blockWidth = wanted < minWidth ? minWidth : juce::jmin (wanted, columnWidth);
        const int blockX = columnX (0) + (columnWidth - blockWidth) / 2;

        juce::Rectangle<int> block (blockX, rowY, blockWidth, rowHeight);
        layout.detectionCaption = block.removeFromTop (captionH);
        block.removeFromTop (juce::jmin (rowHeight - captionH, scaled (detectionCaptionGap, s)));
        auto buttons = block.removeFromTop (scaled (detectionButtonsHeight, s));
        // Peak gets the upper half, rounded down, so with an odd height RMS gets the extra pixel.
        layout.peakButton = buttons.removeFromTop (buttons.getHeight () / 2);
        layout.rmsButton = buttons;
    }

    constexpr int lastColumn = numColumns - 1;
    for (int column = 1; column <= lastColumn; ++column)
    {
        const int x = columnX (column);
        // The last column takes what remains up to the right edge (940 - 5 × 158 = 150 at 100 %),
        // so rounding the positions cannot leave it short of the edge or push it past.
        const int w =
            column < lastColumn
                ? columnWidth
                : nearestEven ((float) left + (float) contentWidth - ((float) left + (float) lastColumn * pitch));
        layout.knobCaptions[(size_t) column - 1] = { x, rowY, w, captionH };
        layout.knobs[(size_t) column - 1] = { x, rowY + captionH, w,
                                              juce::jmin (rowHeight - captionH, scaled (knobHeight, s)) };
    }
}

// The channel strips: eight of contentWidth / 8 pixels, what is left over stays empty at the right.
void layOutStrips (ZandrelEditorLayout& layout, float s, int contentWidth, juce::Rectangle<int> area)
{
    // Strip width is in whole pixels: 940 / 8 gives 117, leaving 4 pixels empty at the right.
    // Under each strip's name, the area inset by 4 unscaled pixels splits into the meter at the
    // right, at most 34 × scale wide, and the fader filling the rest. At 100 % that is 34 and 63
    // of 97 pixels. The jmax calls hold sizes at zero, not negative, in a tiny window.
    const int padding = scaled (stripPadding, s);
    const auto strips = area.withTrimmedTop (padding).withTrimmedBottom (padding);
    const int top = strips.getY ();
    const int height = strips.getHeight ();
    const int stripWidth = contentWidth / ZandrelEditorLayout::numStrips;
    const int labelHeight = juce::jmin (height, scaled (channelLabelHeight, s));
    for (size_t i = 0; i < (size_t) ZandrelEditorLayout::numStrips; ++i)
    {
        const int x = strips.getX () + (int) i * stripWidth;
        layout.channelLabels[i] = { x + padding, top, juce::jmax (0, stripWidth - 2 * padding), labelHeight };

        juce::Rectangle<int> inner (x + padding + stripInset, top + labelHeight + stripInset,
                                    juce::jmax (0, stripWidth - 2 * padding - 2 * stripInset),
                                    juce::jmax (0, height - labelHeight - 2 * stripInset));
        layout.meters[i] = inner.removeFromRight (juce::jmin (inner.getWidth (), scaled (meterWidth, s)));
        layout.faders[i] = inner;
    }
}

// The smallest rectangle holding every non-empty part of the control row.
juce::Rectangle<int> controlRowBounds (const ZandrelEditorLayout& layout)
{
    // Empty parts are skipped, so they never widen the bounds, and the first non-empty part starts
    // them.
    juce::Rectangle<int> bounds;
    auto include = [&bounds] (juce::Rectangle<int> r)
    {
        if (!r.isEmpty ())
            bounds = bounds.isEmpty () ? r : bounds.getUnion (r);
    };
    for (auto r : { layout.detectionCaption, layout.peakButton, layout.rmsButton })
        include (r);
    for (size_t k = 0; k < (size_t) ZandrelEditorLayout::numKnobs; ++k)
    {
        include (layout.knobCaptions[k]);
        include (layout.knobs[k]);
    }
    return bounds;
}

// What the editor paints: the title, the accent line under the header, the panel behind the
// control row and the brand mark's row.
void layOutPaintedFigures (ZandrelEditorLayout& layout, const ZandrelEditorLayout::Input& in, int left)
{
    // Must run after the header and the control row are placed, since it reads uiScaleBox and the
    // control rectangles.
    const float s = in.scale;
    const int contentWidth = juce::jmax (0, in.width - 2 * left);
    layout.title = { (float) left, (float) (in.toolbarHeight + truncated (titleTop, s)), (float) contentWidth,
                     (float) truncated (titleHeight, s) };

    // The line sits at 54 × scale or just under the UI-scale box, whichever is lower, and is at
    // least one pixel thick.
    const int lineY =
        juce::jmax (truncated (accentLineTop, s), layout.uiScaleBox.getBottom () + truncated (accentLineGap, s));
    layout.accentLine = { left, lineY, contentWidth, juce::jmax (truncated (accentLineThickness, s), 1) };

    const auto controls = controlRowBounds (layout);
    // The panel spans the window minus 20 × scale at each side and reaches 6 × scale above and
    // below the control row.
    layout.controlPanel = { panelMargin * s, (float) controls.getY () - panelPadding * s,
                            (float) in.width - 2.0f * panelMargin * s,
                            (float) controls.getHeight () + 2.0f * panelPadding * s };

    // Centres the 26-pixel brand row on the title, one scale unit lower: at 100 % it starts (30 -
    // 26) / 2 + 1 = 3 pixels below the title's top.
    layout.brandRowTop = layout.title.getY () + (layout.title.getHeight () - brandRowHeight * s) / 2.0f + s;
}
} // namespace

// At 100 % this is 0.54 × 30 = 16.2, and the 12-pixel floor keeps it at 6.48 or more however small
// the scale.
float ZandrelEditorLayout::detectionButtonFontHeight (float s) noexcept
{
    return detectionButtonFontRatio * (float) juce::jmax (scaled (detectionButtonHeight, s), minDetectionButtonHeight);
}

// At 100 % these are 78, 70 and 18 pixels, each held at or above its floor.
ZandrelEditorLayout::TextBoxes ZandrelEditorLayout::textBoxes (float s) noexcept
{
    return { juce::jmax (scaled (knobTextBoxWidth, s), minKnobTextBoxWidth),
             juce::jmax (scaled (faderTextBoxWidth, s), minFaderTextBoxWidth),
             juce::jmax (scaled (textBoxHeight, s), minTextBoxHeight) };
}

// The toolbar spans the full width at the top. The content is inset by the margin at the left and
// right and below the toolbar. Each section is cut from the top of what remains, so a window too
// short for all of them gives the later ones, the strips first, less height or none.
ZandrelEditorLayout layOutZandrelEditor (const ZandrelEditorLayout::Input& in)
{
    const float s = in.scale;
    ZandrelEditorLayout layout;
    layout.toolbar = { 0, 0, in.width, in.toolbarHeight };

    const int left = scaled (margin, s);
    const int contentWidth = juce::jmax (0, in.width - 2 * left);
    juce::Rectangle<int> content (left, in.toolbarHeight + left, contentWidth,
                                  juce::jmax (0, in.height - in.toolbarHeight - 2 * left));

    auto header = content.removeFromTop (scaled (headerHeight, s));
    const auto controls = vyk::ui::takeUiScaleControls (header, s);
    layout.uiScaleLabel = controls.label;
    layout.uiScaleBox = controls.box;

    content.removeFromTop (scaled (gapBelowHeader, s));
    const auto overviewRow = content.removeFromTop (scaled (overviewRowHeight, s));
    layout.overview = { left, overviewRow.getY (), contentWidth,
                        juce::jmin (overviewRow.getHeight (), scaled (overviewHeight, s)) };

    content.removeFromTop (scaled (gapAboveControls, s));
    layOutControlRow (layout, in, left, contentWidth, content.removeFromTop (scaled (controlRowHeight, s)));

    content.removeFromTop (scaled (gapAboveStrips, s));
    layOutStrips (layout, s, contentWidth, content);

    layOutPaintedFigures (layout, in, left);
    return layout;
}
