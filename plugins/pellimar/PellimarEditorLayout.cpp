#include "PellimarEditorLayout.h"

#include <ui/VykEditorLayout.h>
#include <ui/VykScaling.h>

namespace pellimar
{
namespace
{
using vyk::ui::scaled;
using Rect = juce::Rectangle<int>;

// Design figures at 100 %, in pixels.
constexpr float windowMargin = 20.0f; // around everything below the toolbar
constexpr float headerHeight = 46.0f;
constexpr float brandStripWidth = 200.0f; // the header's left part, where the brand mark is painted
constexpr float sectionGap = 8.0f; // between the header, the setup group and the tables, and between the tables

constexpr float setupGroupHeight = 310.0f;
constexpr float setupInsetX = 12.0f; // the setup group's content inside its outline
constexpr float setupInsetY = 28.0f;
constexpr float statusHeight = 20.0f;
constexpr float statusGap = 6.0f;

constexpr float formatRowHeight = 26.0f;
constexpr float formatLabelWidth = 132.0f;
constexpr float formatBoxWidth = 220.0f;
constexpr float indicatorGap = 12.0f; // between the format box and the Active indicator
constexpr float indicatorWidth = 118.0f;
constexpr float indicatorSpacing = 8.0f; // between the two indicators

constexpr float firstCaptionWidth = 176.0f;
constexpr float firstSliderWidth = 320.0f;
constexpr float sliderColumnGap = 14.0f;
constexpr float secondCaptionWidth = 128.0f; // the second slider takes what is left
constexpr float sliderRowGap = 8.0f;
constexpr float sliderRowHeight = 24.0f;
constexpr float steeringCurveBoxWidth = 220.0f;

constexpr float tableInsetX = 10.0f; // a table's cells inside its group's outline
constexpr float tableInsetY = 30.0f;
constexpr float cellInset = 2.0f; // on either side of a cell within its column, at least 1 pixel
constexpr float numberRowHeight = 20.0f;
constexpr float nameRowHeight = 24.0f;
constexpr float levelRowHeight = 22.0f;
constexpr float tableRowGap = 4.0f;

// The two caption-and-slider columns of the setup group across `width` from x: each part as wide
// as its figure allows, in order, and the second slider takes the rest.
struct SliderColumn
{
    int captionX, captionWidth, sliderX, sliderWidth;
};

std::array<SliderColumn, slidersPerRow> sliderColumns (int x, int width, float s)
{
    const int firstCaption = juce::jmin (width, scaled (firstCaptionWidth, s));
    const int firstSlider = juce::jmin (width - firstCaption, scaled (firstSliderWidth, s));
    int rest = width - firstCaption - firstSlider;
    const int gap = juce::jmin (rest, scaled (sliderColumnGap, s));
    rest -= gap;
    const int secondCaption = juce::jmin (rest, scaled (secondCaptionWidth, s));
    const int secondX = x + firstCaption + firstSlider + gap;
    return { { { x, firstCaption, x + firstCaption, firstSlider },
               { secondX, secondCaption, secondX + secondCaption, rest - secondCaption } } };
}

// The setup group's rows below its outline's top: the status, the format row with the indicators,
// four rows of two sliders and the steering curve row.
void layOutSetup (EditorLayout& layout, float s)
{
    auto inner = layout.setupGroup.reduced (scaled (setupInsetX, s), scaled (setupInsetY, s));

    layout.status = inner.removeFromTop (scaled (statusHeight, s));
    inner.removeFromTop (scaled (statusGap, s));

    auto formatRow = inner.removeFromTop (scaled (formatRowHeight, s));
    layout.outputFormatLabel = formatRow.removeFromLeft (scaled (formatLabelWidth, s));
    layout.outputFormatBox = formatRow.removeFromLeft (scaled (formatBoxWidth, s));
    formatRow.removeFromLeft (scaled (indicatorGap, s));
    layout.activeIndicator = formatRow.removeFromLeft (scaled (indicatorWidth, s));
    formatRow.removeFromLeft (scaled (indicatorSpacing, s));
    layout.bypassIndicator = formatRow.removeFromLeft (scaled (indicatorWidth, s));

    const auto columns = sliderColumns (inner.getX(), inner.getWidth(), s);
    for (int first = 0; first < numSetupSliders; first += slidersPerRow)
    {
        inner.removeFromTop (scaled (sliderRowGap, s));
        const auto line = inner.removeFromTop (scaled (sliderRowHeight, s));
        for (int side = 0; side < slidersPerRow; ++side)
        {
            const auto& column = columns[(size_t) side];
            const auto slot = (size_t) (first + side);
            layout.sliderCaptions[slot] = { column.captionX, line.getY(), column.captionWidth, line.getHeight() };
            layout.sliders[slot] = { column.sliderX, line.getY(), column.sliderWidth, line.getHeight() };
        }
    }

    inner.removeFromTop (scaled (sliderRowGap, s));
    const auto curveRow = inner.removeFromTop (scaled (sliderRowHeight, s));
    const auto& first = columns[0];
    layout.steeringCurveLabel = { first.captionX, curveRow.getY(), first.captionWidth, curveRow.getHeight() };
    const int curveBoxWidth = juce::jmin (inner.getWidth() - first.captionWidth, scaled (steeringCurveBoxWidth, s));
    layout.steeringCurveBox = { first.sliderX, curveRow.getY(), curveBoxWidth, curveRow.getHeight() };
}

// A table's three rows of cells inside its group: equal columns, each cell inset in its column.
void layOutTable (ChannelTableLayout& table, float s)
{
    auto cells = table.group.reduced (scaled (tableInsetX, s), scaled (tableInsetY, s));
    const int column = juce::jmax (1, cells.getWidth() / numTableColumns);
    const int inset = juce::jmax (1, scaled (cellInset, s));
    const int left = cells.getX();
    const auto numberRow = cells.removeFromTop (scaled (numberRowHeight, s));
    cells.removeFromTop (scaled (tableRowGap, s));
    const auto nameRow = cells.removeFromTop (scaled (nameRowHeight, s));
    cells.removeFromTop (scaled (tableRowGap, s));
    const auto levelRow = cells.removeFromTop (scaled (levelRowHeight, s));
    const int width = juce::jmax (0, column - 2 * inset);
    for (size_t i = 0; i < numTableColumns; ++i)
    {
        const int x = left + (int) i * column + inset;
        table.numbers[i] = { x, numberRow.getY(), width, numberRow.getHeight() };
        table.names[i] = { x, nameRow.getY(), width, nameRow.getHeight() };
        table.levels[i] = { x, levelRow.getY(), width, levelRow.getHeight() };
    }
}
} // namespace

EditorLayout layOutEditor (int width, int height, float uiScale, int toolbarHeight)
{
    const float s = vyk::ui::drawingScale (uiScale);
    EditorLayout layout;
    layout.toolbar = { 0, 0, width, toolbarHeight };

    const int margin = scaled (windowMargin, s);
    auto area = Rect (0, toolbarHeight, width, juce::jmax (0, height - toolbarHeight)).reduced (margin, margin);

    auto header = area.removeFromTop (scaled (headerHeight, s));
    const auto controls = vyk::ui::takeUiScaleControls (header, s);
    layout.uiScaleLabel = controls.label;
    layout.uiScaleBox = controls.box;
    header.removeFromLeft (scaled (brandStripWidth, s));
    layout.title = header;

    area.removeFromTop (scaled (sectionGap, s));
    layout.setupGroup = area.removeFromTop (scaled (setupGroupHeight, s));
    layOutSetup (layout, s);

    area.removeFromTop (scaled (sectionGap, s));
    const int gap = scaled (sectionGap, s);
    layout.inputs.group = area.removeFromLeft ((area.getWidth() - gap) / 2);
    area.removeFromLeft (gap);
    layout.outputs.group = area;
    layOutTable (layout.inputs, s);
    layOutTable (layout.outputs, s);
    return layout;
}
} // namespace pellimar
