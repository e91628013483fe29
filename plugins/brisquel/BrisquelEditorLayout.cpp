/*
 * Works out every rectangle of the editor window from a width, height, UI scale and toolbar
 * height, with no components involved. layOutEditor cuts a margin-inset content area below the
 * toolbar from the top down: header, meter strip, knob row and panel row, with a scaled gap before
 * each section after the header. Design figures are pixels at scale 1, passed through
 * vyk::ui::scaled with the scale. The panel row reads the threshold knob's height that the knob
 * row stored, so the knob row must be laid out first.
 */
#include "BrisquelEditorLayout.h"

#include "ui/VykEditorLayout.h"
#include "ui/VykScaling.h"

namespace brisquel
{
namespace
{
// Design figures at a UI scale of 1, in pixels.
constexpr float margin = 20.0f;
constexpr float headerHeight = 46.0f;
constexpr float headerRuleY = 62.0f;      // below the toolbar
constexpr float sectionGap = 8.0f;        // between the header, the strip and the two rows
constexpr float stripHeight = 128.0f;
constexpr float knobRowHeight = 170.0f;
constexpr float knobCellInsetX = 8.0f;
constexpr float knobCellInsetY = 4.0f;
constexpr float rowCaptionHeight = 16.0f;
constexpr float panelRowHeight = 160.0f;
constexpr float panelOutsetX = 6.0f;      // the panel's backdrop reaches past the row
constexpr float panelOutsetY = 8.0f;
constexpr float panelInsetY = 6.0f;       // the row's controls sit inside it
constexpr float panelColumnInsetX = 10.0f;
constexpr float captionHeight = 18.0f;
constexpr float controlAreaHeight = 92.0f; // under a panel caption
constexpr float selectorGap = 4.0f;       // between the detection and the attack-curve selectors
constexpr float segmentHeight = 30.0f;
constexpr float switchRowHeight = 22.0f;
constexpr float switchWidth = 60.0f;
constexpr float switchHeight = 20.0f;
constexpr float panelKnobShare = 0.75f;   // of a top-row knob's height, at most

// A selector's halves side by side (the right one takes the odd pixel), never of negative size.
EditorLayout::Segments segmentsIn (int x, int y, int w, int h)
{
    // Integer halving gives the right half the odd pixel: for w = 101 the left half is 50 wide and
    // the right one starts 50 in and is 51 wide. A negative w or h yields zero-sized halves rather
    // than negative ones.
    return { { x, y, juce::jmax (0, w / 2), juce::jmax (0, h) }, { x + w / 2, y, juce::jmax (0, w - w / 2), juce::jmax (0, h) } };
}

// The top row: seven equal columns, each a caption over its knob.
void layOutKnobRow (EditorLayout& layout, juce::Rectangle<int> row, int left, int columnWidth, float s)
{
    using vyk::ui::scaled;
    // Columns start at `left` and are exactly columnWidth wide. When the content width is not a
    // multiple of seven, the leftover pixels at the right stay unused; a 703-pixel row gives
    // 100-pixel columns and 3 spare pixels.
    for (int k = 0; k < rowKnobCount; ++k)
    {
        auto column = juce::Rectangle<int> (left + k * columnWidth, row.getY(), columnWidth, row.getHeight())
                          .reduced (scaled (knobCellInsetX, s), scaled (knobCellInsetY, s));
        layout.rowKnobs[(size_t) k].caption = column.removeFromTop (scaled (rowCaptionHeight, s));
        layout.rowKnobs[(size_t) k].control = column;
    }
}

// The panel's row: tilt, detection over attack curve, look-ahead, release curve and channel link.
void layOutPanelRow (EditorLayout& layout, juce::Rectangle<int> row, int contentWidth, float s)
{
    using vyk::ui::scaled;
    row = row.reduced (0, scaled (panelInsetY, s));
    const int top = row.getY();
    const int rowHeight = row.getHeight();

    // Halves below are integer divisions, truncating towards zero also when negative.
    const int knobHeight = vyk::ui::truncated (panelKnobShare, (float) layout.rowKnobs[thresholdKnob].control.getHeight());
    const int caption = juce::jmin (scaled (captionHeight, s), rowHeight);
    const int area = juce::jmin (scaled (controlAreaHeight, s), rowHeight - caption);
    const int knob = juce::jmin (area, knobHeight);
    // The caption is capped at the row height, the control area at what is left under it, and the
    // knob at that area; the knob is then centred in the area. With an 18 caption and a 92 area, a
    // 109 knob height is cut to 92 and sits right under the caption.
    const int knobTop = top + caption + (area - knob) / 2;
    const int segment = scaled (segmentHeight, s);

    std::array<juce::Rectangle<int>, panelColumnCount> columns;
    for (int i = 0; i < panelColumnCount; ++i)
    {
        // Every column but the last is a fifth of the content width, capped by what remains of the
        // row. The last column takes whatever is left, then each column loses panelColumnInsetX on
        // both sides.
        const int width = i < panelColumnCount - 1 ? juce::jmin (contentWidth / panelColumnCount, row.getWidth()) : row.getWidth();
        columns[(size_t) i] = row.removeFromLeft (width).reduced (scaled (panelColumnInsetX, s), 0);
    }

    const auto captionedKnob = [&] (juce::Rectangle<int> c) {
        return EditorLayout::Captioned { { c.getX(), top, c.getWidth(), caption },
                                         { c.getX(), knobTop, c.getWidth(), juce::jmax (0, knob) } };
    };
    layout.tilt = captionedKnob (columns[tiltColumn]);
    layout.channelLink = captionedKnob (columns[channelLinkColumn]);

    {
        // Detection above attack curve, each a caption over its selector, in the same area.
        const auto c = columns[detectionColumn];
        const int x = c.getX(), w = c.getWidth();
        const int stacked = juce::jmin (rowHeight, scaled (controlAreaHeight, s));
        // The stacked height splits into two halves around the gap, with the lower half taking the
        // odd pixel: 92 with a gap of 4 gives 44, 4 and 44, while 93 gives 44, 4 and 45.
        const int upper = juce::jmin (stacked, (stacked - scaled (selectorGap, s)) / 2);
        const int gap = juce::jmin (stacked - upper, scaled (selectorGap, s));
        const int lower = stacked - upper - gap;
        const int upperCaption = juce::jmin (upper, scaled (captionHeight, s));
        layout.detectionCaption = { x, top, w, juce::jmax (0, upperCaption) };
        // The selector is centred in the space under its caption. This offset can be negative:
        // with a half of 44, a caption of 18 and a segment of 30 it is -2, so the selector starts
        // 2 pixels above the caption's bottom.
        layout.detection = segmentsIn (x, top + upperCaption + (upper - segment - upperCaption) / 2, w, segment);
        const int lowerTop = top + upper + gap;
        const int lowerCaption = juce::jmin (lower, scaled (captionHeight, s));
        layout.attackCurveCaption = { x, lowerTop, w, juce::jmax (0, lowerCaption) };
        layout.attackCurve = segmentsIn (x, lowerTop + lowerCaption + (lower - segment - lowerCaption) / 2, w, segment);
    }
    {
        // Look-ahead: its switch under the caption, its knob below.
        const auto c = columns[lookAheadColumn];
        const int x = c.getX(), w = c.getWidth();
        const int switchRow = juce::jmin (scaled (switchRowHeight, s), area);
        const int switchW = scaled (switchWidth, s), switchH = scaled (switchHeight, s);
        layout.lookAhead.caption = { x, top, w, caption };
        // The switch is centred horizontally in the column and vertically in a switch row that is
        // capped at the control area. Its size is fixed by the scale, not by the column.
        layout.lookAheadSwitch = { x + (w - switchW) / 2, top + caption + (switchRow - switchH) / 2, switchW, switchH };
        const int lowerKnob = juce::jmin (area - switchRow, knobHeight);
        layout.lookAhead.control = { x, top + caption + switchRow + (area - switchRow - lowerKnob) / 2, w,
                                     juce::jmax (0, lowerKnob) };
    }
    {
        const auto c = columns[releaseCurveColumn];
        layout.releaseCurveCaption = { c.getX(), top, c.getWidth(), caption };
        layout.releaseCurve = segmentsIn (c.getX(), top + caption + (area - segment) / 2, c.getWidth(), segment);
    }
}
} // namespace

EditorLayout layOutEditor (int width, int height, float s, int toolbarHeight)
{
    using vyk::ui::scaled;
    EditorLayout layout;
    layout.toolbar = { 0, 0, width, toolbarHeight };

    const int m = scaled (margin, s);
    juce::Rectangle<int> content (m, toolbarHeight + m, juce::jmax (0, width - 2 * m),
                                  juce::jmax (0, height - toolbarHeight - 2 * m));

    auto header = content.removeFromTop (scaled (headerHeight, s));
    layout.title = header;
    // The title is copied before this call, so it is the header rectangle as it was before the UI
    // scale controls were taken.
    const auto controls = vyk::ui::takeUiScaleControls (header, s);
    layout.uiScaleLabel = controls.label;
    layout.uiScaleBox = controls.box;
    // The rule is computed in floats straight from the design figures times s. It runs from the
    // margin to the width minus the margin, at toolbar plus 62·s.
    const float ruleY = (float) toolbarHeight + headerRuleY * s;
    layout.headerRule = { margin * s, ruleY, (float) width - margin * s, ruleY };

    content.removeFromTop (scaled (sectionGap, s));
    layout.meterStrip = content.removeFromTop (scaled (stripHeight, s));

    content.removeFromTop (scaled (sectionGap, s));
    layOutKnobRow (layout, content.removeFromTop (scaled (knobRowHeight, s)), m, content.getWidth() / rowKnobCount, s);

    content.removeFromTop (scaled (sectionGap, s));
    const auto panelRow = content.removeFromTop (scaled (panelRowHeight, s));
    // The panel backdrop is the panel row grown by panelOutsetX·s on each side and panelOutsetY·s
    // above and below. Its width uses content.getWidth(), which equals the row's width.
    layout.panel = { (float) m - panelOutsetX * s, (float) panelRow.getY() - panelOutsetY * s,
                     (float) content.getWidth() + 2.0f * panelOutsetX * s, (float) panelRow.getHeight() + 2.0f * panelOutsetY * s };
    layOutPanelRow (layout, panelRow, content.getWidth(), s);
    return layout;
}
} // namespace brisquel
