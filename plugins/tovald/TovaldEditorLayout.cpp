#include "TovaldEditorLayout.h"

#include <ui/VykEditorLayout.h>
#include <ui/VykScaling.h>

using namespace tovald::ui;

namespace
{
using vyk::ui::scaled;

// Design figures, in pixels at 100 %.
constexpr float contentMargin = 20.0f; // around the content below the toolbar
constexpr float headerHeight = 46.0f;

constexpr int metersInNarrowPanel = 8;
constexpr float narrowMeterPanelWidth = 140.0f; // with its gap to the controls
constexpr float wideMeterPanelWidth = 220.0f;
constexpr float meterPanelPadding = 10.0f; // above and below the meters
constexpr float meterPanelInset = 14.0f;   // inside the padding, above and below
constexpr float meterTopGap = 6.0f;
constexpr float readoutHeight = 22.0f;
constexpr float meterGap = 3.0f; // between bars, never less than one pixel
constexpr int barToReadoutGap = 4; // the same at every scale

constexpr int numColumns = 7; // of both rows of controls, left of the meters
constexpr float mainRowHeight = 250.0f;
constexpr float mainCellPadding = 8.0f;
constexpr float mainCaptionHeight = 16.0f;
constexpr float mainKnobHeight = 170.0f;

constexpr float rowGap = 4.0f; // between the rows, and below the framed row
constexpr float framedRowHeight = 160.0f;
constexpr float panelOutsetX = 6.0f; // how far the panel reaches beyond the framed row
constexpr float panelOutsetY = 8.0f;
constexpr float framedRowPadding = 6.0f;
constexpr float framedCaptionHeight = 18.0f;
constexpr float framedControlsHeight = 92.0f; // below the captions; the detection stack, captions included
constexpr float smallKnobShare = 0.75f;       // of a main-row knob's height
constexpr float keySlopeInset = 4.0f;
constexpr float columnInset = 10.0f;
constexpr float segmentHeight = 30.0f;
constexpr float stackGap = 4.0f; // between the detection and attack-curve halves of their column
constexpr float switchRowHeight = 22.0f; // the look-ahead switch's row, above its knob
constexpr float switchWidth = 60.0f;
constexpr float switchHeight = 20.0f;

// The brand mark: badge and text in a row as high as the title font, with a shadow 0.8 to the
// right and below and a highlight 0.5 above, and the smoothing of its edges around it all.
constexpr float brandLeft = 24.0f;
constexpr float brandRowHeight = 26.0f;
constexpr float brandBadgeWidth = 33.0f;
constexpr float brandShadowWidth = 0.8f;
constexpr float brandHighlightRise = 0.5f;
constexpr float brandShadowAndHighlightHeight = 1.3f;
constexpr float brandSmoothing = 2.0f;

// The framed row's columns, left to right; the third stays empty.
enum FramedColumn : int
{
    keySlopeColumn, keyFrequencyColumn, emptyColumn, detectionColumn, lookAheadColumn, releaseCurveColumn, linkColumn
};

// The body: the content below the header, controls at the left and the meter panel at the right.
struct Body
{
    int margin; // the content margin, which is also the body's left edge
    int top, width, height;
    int controlsWidth; // left of the meter panel
    int columnWidth;   // of every column but the last, which takes what is left

    int widthOfColumn (int column) const
    {
        return column < numColumns - 1 ? columnWidth : controlsWidth - (numColumns - 1) * columnWidth;
    }
};

// The figures that the framed row's columns share.
struct FramedRow
{
    int top;             // of the captions
    int innerHeight;     // inside the row's padding
    int captionHeight;
    int controlsTop;     // below the captions
    int controlsHeight;
    int smallKnobHeight; // the height the row's knobs take at most
};

// Where a column of the framed row lies across: inset from the column's edges.
struct Span
{
    int x, width;
};

Span framedColumn (const Body& body, int column, float s)
{
    const int inset = scaled (columnInset, s);
    return { body.margin + column * body.columnWidth + inset, juce::jmax (0, body.widthOfColumn (column) - 2 * inset) };
}

// The start of something `size` long centred in the `space` from `start`; an odd pixel left over goes
// after it.
int centred (int start, int space, int size) { return start + (space - size) / 2; }

// Two segments side by side, the left one half the width rounded down.
void placePair (std::array<juce::Rectangle<int>, 2>& pair, int x, int y, int width, int height)
{
    const int leftWidth = width / 2;
    pair[0] = { x, y, leftWidth, height };
    pair[1] = { x + leftWidth, y, width - leftWidth, height };
}

void layOutHeader (TovaldEditorLayout& layout, juce::Rectangle<int> header, float s)
{
    const auto controls = vyk::ui::takeUiScaleControls (header, s);
    layout.uiScaleLabel = controls.label;
    layout.uiScaleBox = controls.box;
    layout.title = header;
}

// The meter panel at the right of the body, its gap to the controls as wide as the margin: bars
// side by side with the readout below them.
void layOutMeters (TovaldEditorLayout& layout, const Body& body, int panelWidth, int meterCount, float s)
{
    const int gapToControls = juce::jmin (panelWidth, body.margin);
    const int x = body.margin + body.width - panelWidth + gapToControls;
    const int innerWidth = panelWidth - gapToControls;
    const int padding = scaled (meterPanelPadding, s);
    const int inset = scaled (meterPanelInset, s);
    int spare = juce::jmax (0, juce::jmax (0, body.height - 2 * padding) - 2 * inset);
    const int topGap = juce::jmin (spare, scaled (meterTopGap, s));
    const int barTop = body.top + padding + inset + topGap;
    spare -= topGap;
    const int readout = juce::jmin (spare, scaled (readoutHeight, s));
    layout.meterReadout = { x, barTop + spare - readout, innerWidth, readout };

    const int gap = scaled (meterGap, s) < 2 ? 1 : scaled (meterGap, s);
    const int widthForBars = innerWidth - (meterCount - 1) * gap;
    int barWidth, step;
    if (widthForBars >= meterCount)
    {
        barWidth = juce::jmax (1, widthForBars / meterCount);
        step = barWidth + gap;
    }
    else
    {
        // Too narrow for gaps: the bars touch.
        barWidth = juce::jmax (1, innerWidth / meterCount);
        step = barWidth;
    }
    const int barHeight = juce::jmax (0, spare - readout - barToReadoutGap);
    for (int i = 0; i < meterCount; ++i)
        layout.meters[(size_t) i] = juce::Rectangle<int> (x + i * step, barTop, barWidth, barHeight).toFloat();
}

// The main row: a caption over a knob in each column. Returns the row's height.
int layOutMainRow (TovaldEditorLayout& layout, const Body& body, float s)
{
    const int rowHeight = juce::jmin (body.height, scaled (mainRowHeight, s));
    const int padding = scaled (mainCellPadding, s);
    const int innerHeight = juce::jmax (0, rowHeight - 2 * padding);
    const int captionHeight = juce::jmin (innerHeight, scaled (mainCaptionHeight, s));
    const int knobHeight = juce::jmin (innerHeight - captionHeight, scaled (mainKnobHeight, s));
    for (int i = 0; i < numMainRowKnobs; ++i)
    {
        const int x = body.margin + i * body.columnWidth + padding;
        const int width = juce::jmax (0, body.widthOfColumn (i) - 2 * padding);
        layout.captions[(size_t) i] = { x, body.top + padding, width, captionHeight };
        layout.knobs[(size_t) i] = { x, body.top + padding + captionHeight, width, knobHeight };
    }
    return rowHeight;
}

// The key slope: four segments stacked, the last taking what the others leave.
void layOutKeySlopeColumn (TovaldEditorLayout& layout, const Body& body, const FramedRow& row, float s)
{
    const int inset = scaled (keySlopeInset, s);
    const int x = body.margin + inset;
    const int width = juce::jmax (0, body.columnWidth - 2 * inset);
    layout.captions[keySlopeCaption] = { x, row.top, width, row.captionHeight };
    const int segment = juce::jmax (1, row.controlsHeight / numKeySlopes);
    int y = row.controlsTop, left = row.controlsHeight;
    for (int k = 0; k < numKeySlopes; ++k)
    {
        const int height = k < numKeySlopes - 1 ? juce::jmin (left, segment) : left;
        layout.keySlopeButtons[(size_t) k] = { x, y, width, height };
        y += height;
        left -= height;
    }
}

// A column with a caption over a knob centred below it.
void placeCaptionedKnob (TovaldEditorLayout& layout, Caption caption, Knob knob, Span column, const FramedRow& row)
{
    layout.captions[caption] = { column.x, row.top, column.width, row.captionHeight };
    const int height = juce::jmin (row.controlsHeight, row.smallKnobHeight);
    layout.knobs[knob] = { column.x, centred (row.controlsTop, row.controlsHeight, height), column.width, height };
}

// A caption over a pair of segments centred in the rest of `height`.
void placeCaptionedPair (TovaldEditorLayout& layout, Caption caption, std::array<juce::Rectangle<int>, 2>& pair,
                         Span column, int top, int height, float s)
{
    const int captionHeight = juce::jmin (height, scaled (framedCaptionHeight, s));
    layout.captions[caption] = { column.x, top, column.width, captionHeight };
    const int segment = scaled (segmentHeight, s);
    placePair (pair, column.x, centred (top + captionHeight, height - captionHeight, segment), column.width, segment);
}

// Detection above the attack curve, each with its own caption.
void layOutDetectionColumn (TovaldEditorLayout& layout, Span column, const FramedRow& row, float s)
{
    const int stack = juce::jmin (row.innerHeight, scaled (framedControlsHeight, s));
    const int upper = juce::jmin (stack, (stack - scaled (stackGap, s)) / 2);
    const int gap = juce::jmin (stack - upper, scaled (stackGap, s));
    const int lower = stack - upper - gap;
    placeCaptionedPair (layout, detectionCaption, layout.detectorButtons, column, row.top, upper, s);
    placeCaptionedPair (layout, attackCurveCaption, layout.attackCurveButtons, column, row.top + upper + gap, lower, s);
}

// The look-ahead switch over its time.
void layOutLookAheadColumn (TovaldEditorLayout& layout, Span column, const FramedRow& row, float s)
{
    layout.captions[lookAheadCaption] = { column.x, row.top, column.width, row.captionHeight };
    const int switchRow = juce::jmin (row.controlsHeight, scaled (switchRowHeight, s));
    const int width = scaled (switchWidth, s), height = scaled (switchHeight, s);
    layout.lookAheadButton = { centred (column.x, column.width, width), centred (row.controlsTop, switchRow, height),
                               width, height };
    const int knobHeight = juce::jmin (row.controlsHeight - switchRow, row.smallKnobHeight);
    const int knobTop = centred (row.controlsTop + switchRow, row.controlsHeight - switchRow, knobHeight);
    layout.knobs[lookAheadKnob] = { column.x, knobTop, column.width, knobHeight };
}

// The framed row below the main row, in the same columns.
void layOutFramedRow (TovaldEditorLayout& layout, const Body& body, int mainRow, float s)
{
    const int gap = scaled (rowGap, s);
    const int rowTop = body.top + mainRow + gap;
    const int rowHeight = juce::jmin (juce::jmax (0, body.height - 2 * gap - mainRow), scaled (framedRowHeight, s));
    const int outsetX = scaled (panelOutsetX, s), outsetY = scaled (panelOutsetY, s);
    layout.controlPanel = juce::Rectangle<int> (body.margin - outsetX, rowTop - outsetY,
                                                juce::jmax (0, body.controlsWidth + 2 * outsetX),
                                                juce::jmax (0, rowHeight + 2 * outsetY))
                              .toFloat();

    FramedRow row;
    const int padding = scaled (framedRowPadding, s);
    row.top = rowTop + padding;
    row.innerHeight = juce::jmax (0, rowHeight - 2 * padding);
    row.captionHeight = juce::jmin (row.innerHeight, scaled (framedCaptionHeight, s));
    row.controlsTop = row.top + row.captionHeight;
    row.controlsHeight = juce::jmin (row.innerHeight - row.captionHeight, scaled (framedControlsHeight, s));
    row.smallKnobHeight = vyk::ui::truncated ((float) layout.knobs[thresholdKnob].getHeight(), smallKnobShare);

    layOutKeySlopeColumn (layout, body, row, s);
    placeCaptionedKnob (layout, keyFrequencyCaption, keyFrequencyKnob, framedColumn (body, keyFrequencyColumn, s), row);
    layOutDetectionColumn (layout, framedColumn (body, detectionColumn, s), row, s);
    layOutLookAheadColumn (layout, framedColumn (body, lookAheadColumn, s), row, s);

    const auto release = framedColumn (body, releaseCurveColumn, s);
    layout.captions[releaseCurveCaption] = { release.x, row.top, release.width, row.captionHeight };
    const int segment = scaled (segmentHeight, s);
    const int segmentTop = centred (row.controlsTop, row.controlsHeight, segment);
    placePair (layout.releaseCurveButtons, release.x, segmentTop, release.width, segment);

    placeCaptionedKnob (layout, linkCaption, linkKnob, framedColumn (body, linkColumn, s), row);
}

// Where the brand mark draws, beside the title.
void layOutBrand (TovaldEditorLayout& layout, float brandTextWidth, float s)
{
    const auto title = layout.title.toFloat();
    layout.brandRowTop = title.getY() + (title.getHeight() - brandRowHeight * s) / 2.0f;
    layout.brandArea = juce::Rectangle<float> (brandLeft * s, layout.brandRowTop - brandHighlightRise * s,
                                               brandBadgeWidth * s + brandTextWidth + brandShadowWidth * s,
                                               brandRowHeight * s + brandShadowAndHighlightHeight * s)
                           .expanded (brandSmoothing);
}
} // namespace

TovaldEditorLayout layOutTovaldEditor (int width, int height, float s, int toolbarHeight, int meterCount,
                                       float brandTextWidth)
{
    TovaldEditorLayout layout;
    layout.toolbar = { 0, 0, width, toolbarHeight };

    const int margin = scaled (contentMargin, s);
    const int contentTop = toolbarHeight + margin;
    const int contentWidth = juce::jmax (0, width - 2 * margin);
    const int contentHeight = juce::jmax (0, juce::jmax (0, height - toolbarHeight) - 2 * margin);
    const int header = juce::jmin (contentHeight, scaled (headerHeight, s));
    layOutHeader (layout, { margin, contentTop, contentWidth, header }, s);

    const float panelDesignWidth = meterCount <= metersInNarrowPanel ? narrowMeterPanelWidth : wideMeterPanelWidth;
    const int panelWidth = juce::jmin (contentWidth, scaled (panelDesignWidth, s));
    const int controlsWidth = contentWidth - panelWidth;
    const Body body { margin, contentTop + header, contentWidth, contentHeight - header,
                      controlsWidth, controlsWidth / numColumns };

    layOutMeters (layout, body, panelWidth, meterCount, s);
    const int mainRow = layOutMainRow (layout, body, s);
    layOutFramedRow (layout, body, mainRow, s);
    layOutBrand (layout, brandTextWidth, s);
    return layout;
}
