/*
 * Works out every control's rectangle from the window's size and UI scale by carving a shrinking
 * `content` box from the top down. The figures are multiplied by the drawing scale through
 * `scaled` or `truncated`. layOutEditor first trims the toolbar and margin.
 * layOutHeaderAndSections then fills the four section group boxes, and each section function lays
 * out the group it is given. The response plot comes next, and the equaliser group takes whatever
 * height is left. So the order of calls matters: the section functions read the group boxes, and
 * layOutStrip reads `responsePlot`, which must already be set.
 */
#include "KelvaneEditorLayout.h"

#include <ui/VykEditorLayout.h>

#include <cmath>
#include <utility>

namespace vyk::kelvane::ui
{
namespace
{
using Box = juce::Rectangle<int>;
using vyk::ui::scaled;
using vyk::ui::truncated;

// Design figures at 100 %, in pixels.
namespace figure
{
// The window.
constexpr float contentMargin = 20.0f;
constexpr float headerHeight = 46.0f;
constexpr float brandMarkRoom = 200.0f;
constexpr float headerGap = 10.0f;
constexpr float sectionGap = 10.0f; // between sections, side by side and one above the other

// The four sections.
constexpr float sectionRowHeight = 286.0f;
// The session section keeps this fixed width; the other three sections share what is left of the
// row.
constexpr float sessionWidth = 208.0f;
constexpr float sectionInsetX = 12.0f, sectionInsetY = 28.0f;
// splitRow clamps this gap, so a row narrower than twice the gap still gives halves of zero width
// or more.
constexpr float pairGap = 3.0f; // either side of the middle of a row split in two

constexpr float captionHeight = 16.0f;
constexpr float buttonRowHeight = 24.0f;
constexpr float rowGap = 4.0f;
constexpr float sliderHeight = 22.0f;

constexpr float analysisCaptionHeight = 18.0f;

constexpr float calibrationCaptionHeight = 20.0f;
constexpr float calibrationRowHeight = 24.0f;
constexpr float calibrationRowGap = 6.0f;
constexpr float autoButtonWidth = 64.0f;
constexpr float autoButtonGap = 6.0f;

constexpr float statusHeight = 20.0f;
constexpr float sessionButtonHeight = 28.0f;
constexpr float sessionButtonGap = 6.0f;
constexpr float sessionBlockGap = 8.0f;
constexpr float definitionBlockHeight = 46.0f;
constexpr float definitionCaptionHeight = 20.0f;
constexpr float definitionBoxHeight = 24.0f;

// The response plot and the equaliser below it.
constexpr float responseHeight = 256.0f;
constexpr float plotInsetX = 12.0f, plotInsetY = 18.0f;
constexpr float responseGap = 8.0f;

constexpr float stripInsetX = 10.0f;
// layOutStrip takes this height off the equaliser group twice, once above the strip and once
// below, and also moves the strip's top down by it.
constexpr float stripCaptionHeight = 30.0f; // kept free above and below the strip
constexpr float stripTopGap = 8.0f;
constexpr float bandLabelHeight = 16.0f;
constexpr float stripMinWidth = 40.0f;
constexpr float masterGap = 8.0f;
constexpr float masterMinWidth = 36.0f;
constexpr float masterWidth = 52.0f;
} // namespace figure

// Take up to `amount` pixels off one side of `area`, never more than there is and never less than
// nothing.
Box takeTop (Box& area, int amount) { return area.removeFromTop (juce::jlimit (0, area.getHeight(), amount)); }
Box takeBottom (Box& area, int amount) { return area.removeFromBottom (juce::jlimit (0, area.getHeight(), amount)); }
Box takeLeft (Box& area, int amount) { return area.removeFromLeft (juce::jlimit (0, area.getWidth(), amount)); }
Box takeRight (Box& area, int amount) { return area.removeFromRight (juce::jlimit (0, area.getWidth(), amount)); }

// A row split in two about its middle, a gap either side of it.
void splitRow (Box row, int gap, Box& first, Box& second)
{
    // With a width of 101 and a gap of 3: `middle` is 50, the first half is 47 wide, and the
    // second starts 53 in and is 48 wide. The odd pixel goes to the second half. A gap wider than
    // either half leaves that half 0 wide instead of negative.
    const int middle = row.getWidth() / 2;
    first = { row.getX(), row.getY(), middle - juce::jmin (middle, gap), row.getHeight() };
    const int secondX = row.getX() + middle + juce::jmin (row.getWidth() - middle, gap);
    second = { secondX, row.getY(), row.getRight() - secondX, row.getHeight() };
}

Box sectionInside (Box group, float s)
{
    // `reduced` takes each inset off both sides, so the usable area is 24 narrower and 56 lower
    // than the group at these figures.
    return group.reduced (truncated (figure::sectionInsetX, s), truncated (figure::sectionInsetY, s));
}

void layOutHeaderAndSections (EditorLayout& l, Box& content, float s)
{
    // The UI-scale controls are taken from the header first. The room for the brand mark then
    // comes off its left, and the title gets the rest.
    auto header = takeTop (content, scaled (figure::headerHeight, s));
    const auto uiScaleControls = vyk::ui::takeUiScaleControls (header, s);
    l.uiScaleLabel = uiScaleControls.label;
    l.uiScaleBox = uiScaleControls.box;
    takeLeft (header, scaled (figure::brandMarkRoom, s));
    l.title = header;
    takeTop (content, scaled (figure::headerGap, s));

    // Three sections of equal width, the third taking what division leaves, then the session.
    auto row = takeTop (content, truncated (figure::sectionRowHeight, s));
    const int gap = truncated (figure::sectionGap, s);
    // With a row 1000 wide, a gap of 10 and a session width of 208, `threeWide` is 782 and `third`
    // is (782 − 20) / 3 = 254. Calibration then gets the remainder, 254 here, or 255 when
    // `threeWide` is 783. A negative `threeWide` is clamped to nothing by takeLeft.
    const int threeWide = juce::jmin (row.getWidth(), row.getWidth() - gap - truncated (figure::sessionWidth, s));
    const int third = (threeWide - 2 * gap) / 3;
    auto three = takeLeft (row, threeWide);
    l.generatorGroup = takeLeft (three, juce::jmin (threeWide, third));
    takeLeft (three, gap);
    l.analysisGroup = takeLeft (three, third);
    takeLeft (three, gap);
    l.calibrationGroup = three;
    takeLeft (row, gap);
    l.sessionGroup = row;
}

void layOutGenerator (EditorLayout& l, float s)
{
    auto area = sectionInside (l.generatorGroup, s);
    const int pairGap = truncated (figure::pairGap, s);
    l.destinationLabel = takeTop (area, truncated (figure::captionHeight, s));
    splitRow (takeTop (area, truncated (figure::buttonRowHeight, s)), pairGap, l.destinationBox, l.groupModeButton);
    takeTop (area, truncated (figure::rowGap, s));
    splitRow (takeTop (area, truncated (figure::buttonRowHeight, s)), pairGap, l.copyEqButton, l.pasteEqButton);
    takeTop (area, truncated (figure::rowGap, s));
    l.generatorButton = takeTop (area, truncated (figure::buttonRowHeight, s));
    takeTop (area, truncated (figure::rowGap, s));
    l.noiseLevelLabel = takeTop (area, truncated (figure::captionHeight, s));
    l.noiseLevelSlider = takeTop (area, truncated (figure::sliderHeight, s));
}

void layOutAnalysis (EditorLayout& l, float s)
{
    auto area = sectionInside (l.analysisGroup, s);
    const std::pair<Box*, Box*> rows[] = { { &l.minFreqLabel, &l.minFreqSlider },
                                           { &l.maxFreqLabel, &l.maxFreqSlider },
                                           { &l.toleranceLabel, &l.toleranceSlider },
                                           { &l.integrationLabel, &l.integrationSlider } };
    bool first = true;
    for (auto [caption, slider] : rows)
    {
        // std::exchange returns the old `first` and clears it, so the gap goes only between rows
        // and never above the first one.
        if (! std::exchange (first, false))
            takeTop (area, truncated (figure::rowGap, s));
        *caption = takeTop (area, truncated (figure::analysisCaptionHeight, s));
        *slider = takeTop (area, truncated (figure::sliderHeight, s));
    }
}

void layOutCalibration (EditorLayout& l, float s)
{
    auto area = sectionInside (l.calibrationGroup, s);
    l.targetLevelLabel = takeTop (area, truncated (figure::calibrationCaptionHeight, s));
    auto row = takeTop (area, truncated (figure::calibrationRowHeight, s));
    l.autoTargetButton = takeRight (row, truncated (figure::autoButtonWidth, s));
    takeRight (row, truncated (figure::autoButtonGap, s));
    l.targetLevelSlider = row;
    takeTop (area, truncated (figure::calibrationRowGap, s));
    l.targetTiltLabel = takeTop (area, truncated (figure::calibrationCaptionHeight, s));
    l.targetTiltSlider = takeTop (area, truncated (figure::calibrationRowHeight, s));
    takeTop (area, truncated (figure::calibrationRowGap, s));
    l.autoMarginLabel = takeTop (area, truncated (figure::calibrationCaptionHeight, s));
    l.autoMarginSlider = takeTop (area, truncated (figure::calibrationRowHeight, s));
}

void layOutSession (EditorLayout& l, float s)
{
    auto area = sectionInside (l.sessionGroup, s);
    l.statusLabel = takeTop (area, truncated (figure::statusHeight, s));
    takeTop (area, truncated (figure::sessionBlockGap, s));
    bool first = true;
    for (auto* button : { &l.startButton, &l.measureNoiseFloorButton, &l.stopButton, &l.resetEqButton })
    {
        // The same first-flag pattern puts gaps only between the four buttons.
        if (! std::exchange (first, false))
            takeTop (area, truncated (figure::sessionButtonGap, s));
        *button = takeTop (area, truncated (figure::sessionButtonHeight, s));
    }
    takeTop (area, truncated (figure::sessionBlockGap, s));
    // The definition block is taken from the bottom of what remains, so it sits on the section's
    // lower edge however tall the buttons are. It shrinks to what is left if the area is too
    // short.
    auto block = takeBottom (area, truncated (figure::definitionBlockHeight, s));
    l.definitionLabel = takeTop (block, truncated (figure::definitionCaptionHeight, s));
    l.definitionBox = takeTop (block, truncated (figure::definitionBoxHeight, s));
}

// The strip's band columns run under the plot's data area; the master stands right of them,
// and the columns give way where the master would not fit.
void layOutStrip (EditorLayout& l, float uiScale, float s)
{
    const auto e = l.equaliserGroup;
    const int insideLeft = e.getX() + truncated (figure::stripInsetX, s);
    // `insideRight` never falls left of `insideLeft`, even in a group narrower than its insets.
    const int insideRight = insideLeft + juce::jmax (e.getWidth() - 2 * truncated (figure::stripInsetX, s), 0);
    const int stripHeight = juce::jmax (e.getHeight() - 2 * truncated (figure::stripCaptionHeight, s), 0);
    const int top = e.getY() + truncated (figure::stripTopGap, s) + truncated (figure::stripCaptionHeight, s);
    const int labelHeight = juce::jmin (stripHeight, truncated (figure::bandLabelHeight, s));
    // The labels take the bottom of the strip height, capped at that height, and the sliders get
    // the rest. Their bottom edge is `labelTop`.
    const int sliderHeight = stripHeight - labelHeight;
    const int labelTop = top + sliderHeight;

    const auto plot = l.responsePlot;
    const auto span = dataSpan ((float) plot.getX(), (float) plot.getWidth(), uiScale);
    // The strip's columns are the plot's data span, clipped to the group's inside.
    const int left = juce::jmax (insideLeft, (int) std::floor (span.left));
    const int right = juce::jmin (insideRight, (int) std::ceil (span.left + span.width));
    // When the clipped span is empty or inverted, taking the smaller edge keeps `stripX` inside
    // and `stripWidth` at zero.
    const int stripX = juce::jmin (left, right);
    int stripWidth = juce::jmax (right - left, 0);
    const int masterGap = truncated (figure::masterGap, s), masterMinWidth = truncated (figure::masterMinWidth, s);
    // If too little room is left right of the strip for the master, the strip gives way, but never
    // below `stripMinWidth`. For example, with `insideRight` 1000, `stripX` 100, a strip 880 wide,
    // a gap of 8 and a minimum of 36: the room is 20, below 44, so the width becomes max(140, 956)
    // − 100 = 856.
    if (insideRight - (stripX + stripWidth) < masterMinWidth + masterGap)
        stripWidth = juce::jmax (stripX + truncated (figure::stripMinWidth, s), insideRight - (masterGap + masterMinWidth)) - stripX;
    // Continuing that example: `masterX` is min(964, 964) = 964, leaving exactly 36, so the master
    // is min(52, 36) = 36 wide.
    const int masterX = juce::jmin (stripX + stripWidth + masterGap, insideRight - masterMinWidth);
    // When the strip's minimum width pushes the master closer than its minimum to the right edge,
    // the master still gets its minimum width and reaches past `insideRight`.
    const int masterWidth = insideRight - masterX < masterMinWidth
                                ? masterMinWidth
                                : juce::jmin (truncated (figure::masterWidth, s), insideRight - masterX);

    l.bandColumns = { stripX, top, stripWidth, sliderHeight };
    l.bandLabels = { stripX, labelTop, stripWidth, labelHeight };
    l.master = { masterX, top, masterWidth, sliderHeight };
    l.masterLabel = { masterX, labelTop, masterWidth, labelHeight };
}
} // namespace

DataSpan dataSpan (float plotX, float plotWidth, float s) noexcept
{
    using namespace plotFigure;
    // Padding and the level-axis room come off both sides, each step floored at zero. With plotX
    // 0, width 1000 and s 1: inner = 1000 − 16 − 84 = 900, left = 50, width = 890. Taking off
    // `graphRightRoom` never makes the width negative.
    const float inner = juce::jmax (juce::jmax (plotWidth - 2.0f * paddingX * s, 0.0f) - 2.0f * levelAxisRoom * s, 0.0f);
    return { plotX + paddingX * s + levelAxisRoom * s, inner - juce::jmin (inner, graphRightRoom * s) };
}

EditorLayout layOutEditor (int width, int height, float uiScale, int toolbarHeight)
{
    const float s = vyk::ui::drawingScale (uiScale);
    EditorLayout l;
    l.toolbar = { 0, 0, width, toolbarHeight };

    const int margin = scaled (figure::contentMargin, s);
    // The toolbar's height is clamped to the window's before it is trimmed, then the margin comes
    // off all four sides.
    auto content = Box (0, 0, width, height).withTrimmedTop (juce::jmin (toolbarHeight, height)).reduced (margin, margin);
    layOutHeaderAndSections (l, content, s);
    layOutGenerator (l, s);
    layOutAnalysis (l, s);
    layOutCalibration (l, s);
    layOutSession (l, s);

    takeTop (content, truncated (figure::sectionGap, s));
    l.responseGroup = takeTop (content, truncated (figure::responseHeight, s));
    l.responsePlot = l.responseGroup.reduced (truncated (figure::plotInsetX, s), truncated (figure::plotInsetY, s));
    takeTop (content, truncated (figure::responseGap, s));
    // The equaliser group takes all the height left below the response plot, which may be nothing.
    l.equaliserGroup = content;
    layOutStrip (l, uiScale, s);
    return l;
}

BandStrip layOutBandStrip (juce::Rectangle<int> bandColumns, const float* centresHz, int numBands)
{
    // The count is clamped to 0..961, but one column is always placed. A missing band reads as 0
    // Hz, which the next lines clamp to 20 Hz, the left edge.
    numBands = juce::jlimit (0, maxStripBands, numBands);
    BandStrip strip;
    const int n = strip.count = juce::jmax (numBands, 1);
    const int x = bandColumns.getX(), width = bandColumns.getWidth();

    std::array<int, maxStripBands> centre;
    for (int i = 0; i < n; ++i)
    {
        const float hz = i < numBands ? centresHz[i] : 0.0f;
        // The axis spans the three decades from 20 Hz to 20 kHz, and 1.30103 is log10 of 20. For
        // example, 200 Hz lands one third across, at x + 300 for a width of 900, and 20 kHz lands
        // at the right edge.
        const float onAxis = juce::jlimit (20.0f, 20000.0f, std::isfinite (hz) ? hz : 20.0f);
        centre[(size_t) i] =
            vyk::ui::roundHalfAway ((double) ((float) x + (float) width * (std::log10 (onAxis) - 1.30103f) / 3.0f));
    }

    const int widest = juce::jmax (width, 1);
    for (int i = 0; i < n; ++i)
    {
        // A band's pitch is the distance to its nearer neighbour, capped at the strip's width. A
        // lone band gets the whole width. With centres at 100, 130 and 150, the middle band's
        // pitch is min(30, 20) = 20.
        int spacing = widest;
        if (i == 0 && n >= 2)
            spacing = juce::jmin (centre[1] - centre[0], widest);
        else if (i >= 1)
        {
            spacing = juce::jmin (centre[(size_t) i] - centre[(size_t) i - 1], widest);
            if (i + 1 < n)
                spacing = juce::jmin (spacing, centre[(size_t) i + 1] - centre[(size_t) i]);
        }
        // Coinciding or out-of-order centres would give a zero or negative pitch, so it is floored
        // at one pixel.
        strip.spacing[(size_t) i] = juce::jmax (spacing, 1);

        int sliderWidth = juce::jmax (spacing, 2);
        // The width is rounded up to even so that halving it centres the slider exactly. A pitch
        // of 5 gives a width of 6, starting 3 left of the centre, and a pitch of 1 gives 2.
        sliderWidth += sliderWidth % 2;
        strip.sliders[(size_t) i] = { centre[(size_t) i] - sliderWidth / 2, bandColumns.getY(), sliderWidth,
                                      bandColumns.getHeight() };
    }
    return strip;
}

juce::Rectangle<int> bandTrack (juce::Rectangle<int> bandColumns, int thumbRadius) noexcept
{
    // The track loses one thumb radius at the top and one at the bottom, so the thumb's centre
    // stays inside the columns. Its height is floored at zero.
    return { bandColumns.getX(), bandColumns.getY() + thumbRadius, bandColumns.getWidth(),
             juce::jmax (0, bandColumns.getHeight() - 2 * thumbRadius) };
}
} // namespace vyk::kelvane::ui
