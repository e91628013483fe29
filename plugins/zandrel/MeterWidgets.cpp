#include "MeterWidgets.h"

#include <ui/VykFonts.h>
#include <ui/VykGainReductionScale.h>

#include <limits>

namespace
{
const juce::Colour overviewBackground (0xff1a1d23);
const juce::Colour columnCurrent (0xff2b3340);
const juce::Colour columnOther (0xff20242c);
const juce::Colour barCurrent (0xffff7b72);
const juce::Colour barOther (0xff6c7a96);
const juce::Colour separator (0x4cffffff);

const juce::Colour meterBackground (0xff21252b);
const juce::Colour meterBar (0xffe06c75);
const juce::Colour meterText (0xd9ffffff);

// The overview's working area lies `overviewInset` pixels inside its bounds; its bars leave a
// margin of barMarginRatio of its height (at least minBarMargin) above and below, and its columns a
// gap of columnGapRatio of their width (at least minColumnGap) at either side.
constexpr int overviewInset = 4;
constexpr int overviewCorner = 6;
constexpr float barMarginRatio = 0.11f;
constexpr float minBarMargin = 2.0f;
constexpr float columnGapRatio = 0.1f;
constexpr float minColumnGap = 0.35f;
constexpr float minColumnWidth = 1.0f;
constexpr int separatorInset = 2; // the layer separators stop this far inside the working area
constexpr int channelsPerLayer = LayerOverview::numChannels / LayerOverview::numLayers;

// The meter's bar lies meterInset inside its bounds; its text is textHeightRatio of its height,
// held to minTextHeight .. maxTextHeight.
constexpr float meterInset = 4.0f;
constexpr float meterCorner = 4.0f;
constexpr float barCorner = 3.0f;
constexpr float textHeightRatio = 0.045f;
constexpr float minTextHeight = 5.0f;
constexpr float maxTextHeight = 10.0f;
// A bar ending above this is redrawn whole, its corners shrinking with it; below, the repaint
// reaches barCornerReach above the old or new end, for the corners, and repaintMargin below.
constexpr float shortBarBottom = 12.0f;
constexpr int barCornerReach = 4;
constexpr int repaintMargin = 2;
// The widths from which the text adds "dB", and " dB".
constexpr int widthForUnit = 26;
constexpr int widthForSpacedUnit = 36;

// Fills a rounded rectangle with whole-pixel edges as fillRoundedRectangle does, but everything
// outside its four corner squares as plain rectangles and each corner as a path only where it is
// to be seen: the renderer clips a path to every one of the small areas being repainted.
void fillRoundedArea (juce::Graphics& g, juce::Rectangle<int> area, int corner)
{
    if (area.getWidth() < 2 * corner || area.getHeight() < 2 * corner)
    {
        g.fillRoundedRectangle (area.toFloat(), (float) corner);
        return;
    }
    g.fillRect (area.reduced (corner, 0));
    const auto sides = area.reduced (0, corner);
    g.fillRect (sides.withWidth (corner));
    g.fillRect (sides.withLeft (sides.getRight() - corner));

    const juce::Rectangle<int> square (corner, corner);
    for (auto position :
         { area.getTopLeft(), area.getTopRight().translated (-corner, 0),
           area.getBottomLeft().translated (0, -corner), area.getBottomRight().translated (-corner, -corner) })
    {
        const auto cornerArea = square + position;
        if (! g.clipRegionIntersects (cornerArea))
            continue;
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (cornerArea);
        g.fillRoundedRectangle (area.toFloat(), (float) corner);
    }
}

float fractionOfFullScale (float db) noexcept
{
    return vyk::ui::gainReductionBarFraction (finiteReading (db));
}
} // namespace

juce::String formatOneDecimal (double value)
{
    if (std::abs (value) < 1.0e8)
        value = (double) vyk::ui::roundHalfAway (value * 10.0) / 10.0;
    if (value == 0.0)
        value = 0.0; // no "-0.0"
    return juce::String (value, 1);
}

//==============================================================================
LayerOverview::LayerOverview (const Readings& gainReductionDb)
    : readings (gainReductionDb)
{
    for (int i = 0; i < numChannels; ++i)
        shown[(size_t) i] = fractionOfFullScale (readings[(size_t) i].load (std::memory_order_relaxed));
}

LayerOverview::~LayerOverview() = default;

void LayerOverview::setCurrentLayer (int layer)
{
    currentLayer = juce::jlimit (0, numLayers - 1, layer);
    repaint();
}

float LayerOverview::barTop() const noexcept
{
    const float h = (float) juce::jmax (0, getHeight() - 2 * overviewInset);
    return (float) overviewInset + juce::jmax (barMarginRatio * h, minBarMargin);
}

float LayerOverview::barHeight() const noexcept
{
    const float h = (float) juce::jmax (0, getHeight() - 2 * overviewInset);
    return juce::jmax (h - 2.0f * juce::jmax (barMarginRatio * h, minBarMargin), 0.0f);
}

LayerOverview::Column LayerOverview::columnOf (int channel) const noexcept
{
    const float w = (float) juce::jmax (0, getWidth() - 2 * overviewInset);
    const float x0 = (float) overviewInset + w * (float) channel / (float) numChannels;
    const float x1 = (float) overviewInset + w * (float) (channel + 1) / (float) numChannels;
    const float columnWidth = x1 - x0;
    const float gap = juce::jmax (columnGapRatio * columnWidth, minColumnGap);
    return { x0 + gap, juce::jmax (juce::jmax (columnWidth, minColumnWidth) - 2.0f * gap, 0.0f) };
}

void LayerOverview::refreshReadings()
{
    const float top = barTop();
    const float height = barHeight();
    for (int i = 0; i < numChannels; ++i)
    {
        const float fraction = fractionOfFullScale (readings[(size_t) i].load (std::memory_order_relaxed));
        const float previous = shown[(size_t) i];
        if (fraction == previous)
            continue;
        shown[(size_t) i] = fraction;
        // Only the rows between the old and the new end of the bar change.
        const auto column = columnOf (i);
        const float from = top + height * juce::jmin (fraction, previous);
        const float to = top + height * juce::jmax (fraction, previous);
        repaint (juce::Rectangle<float> (column.x, from, column.width, to - from)
                     .expanded (0.0f, 1.0f)
                     .getSmallestIntegerContainer());
    }
}

int LayerOverview::layerAt (int x, int y, int width, int height) noexcept
{
    const int w = juce::jmax (0, width - 2 * overviewInset);
    const int h = juce::jmax (0, height - 2 * overviewInset);
    if (x < overviewInset || y < overviewInset || x >= overviewInset + w || y >= overviewInset + h)
        return -1;
    // Layer k is painted from 4 + k w / 8 (in floating point) up to the next one: the layer
    // under the pointer is the one whose start is the last at or before x.
    return juce::jlimit (0, numLayers - 1, (x - overviewInset) * numLayers / w);
}

void LayerOverview::mouseDown (const juce::MouseEvent& e)
{
    const int layer = layerAt (e.x, e.y, getWidth(), getHeight());
    if (layer < 0)
        return;
    currentLayer = layer;
    repaint();
    if (onLayerSelected)
        onLayerSelected (layer);
}

void LayerOverview::paint (juce::Graphics& g)
{
    const int w = juce::jmax (0, getWidth() - 2 * overviewInset);
    const int h = juce::jmax (0, getHeight() - 2 * overviewInset);

    g.setColour (overviewBackground);
    fillRoundedArea (g, { overviewInset, overviewInset, w, h }, overviewCorner);

    const float top = barTop();
    const float height = barHeight();
    for (int i = 0; i < numChannels; ++i)
    {
        const bool current = i / channelsPerLayer == currentLayer;
        const auto column = columnOf (i);
        g.setColour (current ? columnCurrent : columnOther);
        g.fillRect (column.x, top, column.width, height);
        g.setColour (current ? barCurrent : barOther);
        g.fillRect (column.x, top, column.width, height * shown[(size_t) i]);
    }

    const int separatorTop = overviewInset + separatorInset;
    const int separatorBottom = overviewInset + h - separatorInset;
    if (separatorBottom > separatorTop)
    {
        g.setColour (separator);
        for (int k = 0; k <= numLayers; ++k)
        {
            const float layerStart = (float) w * (float) k / (float) numLayers;
            g.drawVerticalLine (overviewInset + vyk::ui::roundHalfAway ((double) layerStart), (float) separatorTop,
                                (float) separatorBottom);
        }
    }
}

//==============================================================================
namespace
{
// The reading in tenths of a decibel, as the text shows it.
long long tenthsShown (float db) noexcept
{
    const double v = 10.0 * (double) db;
    if (! (std::abs (v) < 1.0e15))
        return v < 0.0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return (long long) (v < 0.0 ? std::ceil (v - 0.5) : std::floor (v + 0.5));
}
} // namespace

float GainReductionMeter::barBottom (float db) const noexcept
{
    const float travel = juce::jmax ((float) getHeight() - 2.0f * meterInset, 0.0f);
    return meterInset + travel * vyk::ui::gainReductionBarFraction (db);
}

float GainReductionMeter::textHeight() const noexcept
{
    return juce::jlimit (minTextHeight, maxTextHeight, textHeightRatio * (float) getHeight());
}

void GainReductionMeter::setGainReductionDb (float db)
{
    const float reading = finiteReading (db);
    const float bar = juce::jlimit (0.0f, LayerOverview::fullScaleDb, reading);
    if (reading == displayDb && bar == valueDb)
        return;

    // Only what changed is repainted: the rows between the old and the new end of the bar (with
    // its rounded corners; a short bar's corners shrink, so it is redrawn whole), and the text.
    const float from = juce::jmin (barBottom (valueDb), barBottom (bar));
    const float to = juce::jmax (barBottom (valueDb), barBottom (bar));
    if (from != to)
    {
        const int top = from < shortBarBottom ? 0 : (int) std::floor (from) - barCornerReach;
        repaint (0, top, getWidth(), (int) std::ceil (to) + repaintMargin - top);
    }
    if (tenthsShown (reading) != tenthsShown (displayDb))
    {
        const int band = (int) std::ceil (textHeight()) + repaintMargin;
        repaint (0, getHeight() - band, getWidth(), band);
    }

    valueDb = bar;
    displayDb = reading;
}

juce::String GainReductionMeter::textFor (float db, int width)
{
    const auto number = formatOneDecimal (db);
    if (width < widthForUnit)
        return number;
    return number + (width < widthForSpacedUnit ? "dB" : " dB");
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    g.setColour (meterBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, meterCorner);

    const float innerWidth = juce::jmax (width - 2.0f * meterInset, 0.0f);
    const float barHeight = barBottom (valueDb) - meterInset;
    if (innerWidth > 0.0f && barHeight > 0.0f)
    {
        g.setColour (meterBar);
        g.fillRoundedRectangle (meterInset, meterInset, innerWidth, barHeight, barCorner);
    }

    g.setColour (meterText);
    g.setFont (vyk::ui::makeFont (textHeight()));
    g.drawFittedText (textFor (displayDb, getWidth()), getLocalBounds(), juce::Justification::centredBottom, 1);
}
