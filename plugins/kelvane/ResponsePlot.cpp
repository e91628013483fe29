/*
 * Draws the selected output's response graph and formats its frequency labels. setCurves compares
 * new curves with those shown and picks the smallest repaint: the rows the measured curve covers,
 * the graph alone when the correction range moves, or everything, with the cached layer marked
 * stale, when a part drawn into that layer changes. paint rebuilds the layer image whenever it is
 * stale, the component's size or scale or background changed, or the screen's pixel density
 * differs; paintLayer fills it with the grid, band lines, tolerance band, noise floor and texts,
 * and prepares the target's dashes. Each paint then draws the measured curve, the target dashes
 * and the range shading live over that image, reusing the member paths' storage.
 */
#include "ResponsePlot.h"

#include <ui/VykFonts.h>

#include <cmath>
#include <cstring>

namespace vyk::kelvane::ui
{
// Worked through: 2000 gives "2k", 1250 gives v 1.25, two decimals and "1.25k", 12500 gives
// "12.5k", 31.5 gives "31.5" and 125 gives "125".
juce::String formatFrequency (float hz)
{
    using vyk::ui::roundHalfAway;
    // Infinities and NaN come back as JUCE writes the float itself.
    if (! std::isfinite (hz))
        return juce::String (hz);
    if (hz >= 1000.0f)
    {
        const float v = hz / 1000.0f;
        const int whole = roundHalfAway ((double) v);
        // A value within 0.01 kHz of a whole number prints as that whole, so 2000 Hz is "2k"
        // rather than "2.00k".
        if (std::abs ((float) whole - v) < 0.01f)
            return juce::String (whole) + "k";

        // Below 10 kHz two decimals are kept, from 10 kHz one: 1250 rounds to 1.25, 10100 to 10.1.
        const int decimals = v < 10.0f ? 2 : 1;
        const double unit = decimals == 2 ? 100.0 : 10.0;
        auto text = juce::String ((double) roundHalfAway ((double) v * unit) / unit, decimals);
        // Trailing zeros go, so "1.50" becomes "1.5"; a dot left bare by that is then dropped.
        text = text.trimCharactersAtEnd ("0");
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
        return text + "k";
    }
    const int whole = roundHalfAway ((double) hz);
    // From 100 Hz up, and for any value within 0.01 of a whole, the label is a whole number; below
    // 100 Hz otherwise one decimal, as in 31.5.
    if (hz >= 100.0f || std::abs ((float) whole - hz) < 0.01f)
        return juce::String (whole);
    return juce::String ((double) roundHalfAway ((double) hz * 10.0) / 10.0, 1);
}
} // namespace vyk::kelvane::ui

namespace
{
using vyk::ui::makeFont;

// Colours are written as 0xAARRGGBB, so the grid, markers, tolerance band and shading are
// translucent.
const juce::Colour gridColour (0x55b8c7db);
const juce::Colour axisTextColour (0xffb8c7db);
const juce::Colour markerColour (0x33b8c7db);
const juce::Colour toleranceColour (0x21ffa64d);
const juce::Colour noiseFloorColour (0xff2f7f6f);
const juce::Colour measuredColour (0xff37a8ff);
const juce::Colour targetColour (0xffffa64d);
const juce::Colour shadeColour (0x7a3f4654);
const juce::Colour legendTextColour (0xffdce9ff);
const juce::Colour frequencyTextColour (0xff9fb4ce);

// The graph's level axis: -100 dB at its bottom edge, -20 dB at its top, a grid line every 10 dB.
constexpr float bottomDb = -100.0f, topDb = -20.0f;
constexpr int gridStepDb = 10;

// The curves' line widths at 100 %, and how far a mitred corner of the measured curve reaches
// beyond its line, in line widths.
constexpr float measuredStroke = 2.1f, noiseFloorStroke = 1.8f, targetStroke = 2.0f;
constexpr float mitreReach = 3.0f;

// Levels reach the paths bounded and finite, whatever the processor published.
float drawable (float db) noexcept
{
    // A non-finite level becomes -120 dB, a quarter of the graph's height below its bottom edge,
    // where the clip hides it.
    return std::isfinite (db) ? juce::jlimit (-400.0f, 300.0f, db) : -120.0f;
}

// A horizontal or vertical line of the given thickness, centred on its coordinates.
void fillHorizontal (juce::Graphics& g, float x1, float x2, float y, float thickness)
{
    // A reversed span gives zero width instead of a negative rectangle.
    g.fillRect (juce::Rectangle<float> (x1, y - thickness / 2.0f, juce::jmax (0.0f, x2 - x1), thickness));
}

void fillVertical (juce::Graphics& g, float x, float y1, float y2, float thickness)
{
    g.fillRect (juce::Rectangle<float> (x - thickness / 2.0f, y1, thickness, juce::jmax (0.0f, y2 - y1)));
}

// A rectangle of the given figures, each truncated toward zero.
juce::Rectangle<int> truncatedBox (float x, float y, float w, float h)
{
    // Truncation toward zero: -3.7 becomes -3, 3.7 becomes 3.
    return { (int) x, (int) y, (int) w, (int) h };
}
} // namespace

//==============================================================================
namespace
{
bool sameValues (const float* a, const float* b, int n) noexcept
{
    // Compares bit patterns, so a NaN equals a NaN with the same bits and -0 differs from +0; a
    // count of zero or below compares nothing and is equal.
    return std::memcmp (a, b, sizeof (float) * (size_t) juce::jmax (0, n)) == 0;
}
} // namespace

bool KelvaneResponsePlot::Curves::operator== (const Curves& other) const noexcept
{
    // Only the first numBands entries count, and the noise floor only while it is valid.
    const int n = juce::jlimit (0, maxBands, numBands);
    return numBands == other.numBands && noiseFloorValid == other.noiseFloorValid && toleranceDb == other.toleranceDb
           && minFreq == other.minFreq && maxFreq == other.maxFreq && sameValues (centreHz, other.centreHz, n)
           && sameValues (measuredDb, other.measuredDb, n) && sameValues (targetDb, other.targetDb, n)
           && (! noiseFloorValid || sameValues (noiseFloorDb, other.noiseFloorDb, n));
}

// The parts drawn into the cached layer; the measured curve and the range are left out, as paint
// draws them every time.
bool KelvaneResponsePlot::slowPartsDiffer (const Curves& c) const noexcept
{
    const int n = juce::jlimit (0, maxBands, c.numBands);
    return c.numBands != shown.numBands || c.noiseFloorValid != shown.noiseFloorValid || c.toleranceDb != shown.toleranceDb
           || ! sameValues (c.centreHz, shown.centreHz, n) || ! sameValues (c.targetDb, shown.targetDb, n)
           || (c.noiseFloorValid && ! sameValues (c.noiseFloorDb, shown.noiseFloorDb, n));
}

bool KelvaneResponsePlot::setCurves (const Curves& curves)
{
    if (curves == shown)
        return false;
    const bool slow = slowPartsDiffer (curves);
    const bool rangeMoved = curves.minFreq != shown.minFreq || curves.maxFreq != shown.maxFreq;
    const auto k = geometry();
    // Must come before shown is replaced: the area spans the old curve, to erase it, and the new
    // one.
    if (! slow && ! rangeMoved)
        repaint (measuredChangeArea (k, shown, curves, scale));
    shown = curves;
    // Held to 0 .. maxBands so that every loop over the tables stays inside them.
    shown.numBands = juce::jlimit (0, maxBands, shown.numBands);

    // A slow change rebuilds the layer; a moved range only changes the shading, which can lie
    // anywhere across the graph.
    if (slow)
    {
        layerValid = false;
        repaint();
    }
    else if (rangeMoved)
    {
        repaint (k.graph.getSmallestIntegerContainer());
    }
    return true;
}

juce::Rectangle<int> KelvaneResponsePlot::measuredChangeArea (const Geometry& k, const Curves& before,
                                                              const Curves& after, float s)
{
    juce::Range<float> rows;
    bool any = false;
    // Every measured point of both curves widens one vertical range; the first point found starts
    // it.
    for (const Curves* c : { &before, &after })
        for (int i = 0; i < juce::jlimit (0, maxBands, c->numBands); ++i)
        {
            const float y = k.yOf (c->measuredDb[i]);
            rows = any ? rows.getUnionWith (y) : juce::Range<float> (y, y);
            any = true;
        }
    // With no bands before or after, the area is empty.
    if (! any)
        return {};
    // At scale 1 the rows grow by 3 × 2.1 + 2 = 8.3 px above and below.
    const auto band = rows.expanded (mitreReach * measuredStroke * s + 2.0f);
    // Spans the graph's full width and is cut to the graph, where the curve is clipped anyway.
    return k.graph.getIntersection ({ k.graph.getX(), band.getStart(), k.graph.getWidth(), band.getLength() })
        .getSmallestIntegerContainer();
}

void KelvaneResponsePlot::setScale (float newScale)
{
    // Every length in the layer is multiplied by the scale, so a new scale rebuilds it.
    if (newScale == scale)
        return;
    scale = newScale;
    layerValid = false;
    repaint();
}

void KelvaneResponsePlot::setBackground (const juce::ColourGradient& gradient)
{
    // An equal gradient changes nothing and costs no rebuild.
    if (background != nullptr && *background == gradient)
        return;
    background = std::make_unique<juce::ColourGradient> (gradient);
    // The layer is then made as an RGB image, as the gradient covers every pixel.
    setOpaque (true);
    layerValid = false;
    repaint();
}

void KelvaneResponsePlot::resized()
{
    // The layer is as large as the component and laid out by geometry, so a new size rebuilds it
    // at the next paint.
    layerValid = false;
}

juce::uint8 KelvaneResponsePlot::bandLineAlpha (int numBands) noexcept
{
    // 31 bands or fewer give 0x21; 32 to 61 give 0x1a, and so on down to 0x0a above 241.
    if (numBands <= 31)
        return 0x21;
    if (numBands <= 61)
        return 0x1a;
    if (numBands <= 121)
        return 0x13;
    return numBands <= 241 ? 0x0e : 0x0a;
}

//==============================================================================
KelvaneResponsePlot::Geometry KelvaneResponsePlot::geometry() const noexcept
{
    using namespace vyk::kelvane::ui::plotFigure;
    const float s = scale;
    // reduced takes from both sides, so the level-axis room is taken at the left and right alike.
    auto area = getLocalBounds().toFloat().reduced (paddingX * s, paddingY * s).reduced (levelAxisRoom * s, graphPaddingY * s);
    // The graph's right edge leaves room at the right; the legend and label rows keep the full
    // width.
    const float graphWidth = area.getWidth() - juce::jmin (area.getWidth(), graphRightRoom * s);

    Geometry k;
    // Each removal is held to the height left, so a small plot gets rows of zero height, never
    // negative ones.
    k.legendRow = area.removeFromTop (juce::jmin (area.getHeight(), legendRowHeight * s));
    area.removeFromTop (juce::jmin (area.getHeight(), legendGap * s));
    k.labelRow = area.removeFromBottom (juce::jmin (area.getHeight(), frequencyRowHeight * s));
    k.graph = { area.getX(), area.getY(), graphWidth, area.getHeight() };
    return k;
}

float KelvaneResponsePlot::Geometry::xOf (float hz) const noexcept
{
    // log10 (20) is 1.30103 and 20 Hz .. 20 kHz spans three decades: 200 Hz lies a third across, 2
    // kHz two thirds.
    const float f = std::isfinite (hz) ? juce::jlimit (20.0f, 20000.0f, hz) : 20.0f;
    return graph.getX() + graph.getWidth() * (std::log10 (f) - 1.30103f) / 3.0f;
}

float KelvaneResponsePlot::Geometry::yOf (float db) const noexcept
{
    // -60 dB gives (-60 + 100) / 80 = 0.5, the graph's middle.
    return graph.getBottom() - graph.getHeight() * (drawable (db) - bottomDb) / (topDb - bottomDb);
}

//==============================================================================
void KelvaneResponsePlot::clipToGraph (juce::Graphics& g, const Geometry& k) const
{
    // Left and top are floored and the far edges ceiled, so every pixel the graph touches stays
    // inside the clip.
    const int left = (int) std::floor (k.graph.getX()), top = (int) std::floor (k.graph.getY());
    g.reduceClipRegion (juce::Rectangle<int> (left, top, (int) std::ceil (k.graph.getRight()) - left,
                                              (int) std::ceil (k.graph.getBottom()) - top));
}

namespace
{
// A path through one point per band.
void traceBands (juce::Path& path, const KelvaneResponsePlot::Geometry& k, const float* hz, const float* db, int n,
                 float offsetDb = 0.0f)
{
    // With n of zero the path stays empty.
    path.clear();
    for (int i = 0; i < n; ++i)
    {
        const float x = k.xOf (hz[i]), y = k.yOf (db[i] + offsetDb);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
}

void strokeInto (juce::Path& outline, const juce::Path& path, float thickness)
{
    // Mitred joins and butt ends; the outline is filled by the caller. The mitres are what
    // measuredChangeArea leaves room for.
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, path);
}
} // namespace

// Everything but the measured curve and the shading, in the order they are drawn.
void KelvaneResponsePlot::paintLayer (juce::Graphics& g, const Geometry& k)
{
    // Without a background the layer stays a cleared, transparent image.
    if (background != nullptr)
    {
        g.setGradientFill (*background);
        g.fillAll();
    }
    paintLevelGrid (g, k);
    paintBandLines (g, k);
    paintToleranceAndNoiseFloor (g, k);
    paintLegend (g, k);
    paintLevelAxisTitle (g, k);
    paintFrequencyLabels (g, k);
    prepareTargetDashes (k);
}

// A line every 10 dB across the graph, its level left of it.
void KelvaneResponsePlot::paintLevelGrid (juce::Graphics& g, const Geometry& k) const
{
    const float s = scale;
    const float left = k.graph.getX(), right = left + k.graph.getWidth();
    g.setFont (makeFont (11.0f * s));
    // Nine lines, from -100 to -20 dB; each label is right-aligned in a box ending 6 × scale
    // pixels left of the graph.
    for (int db = (int) bottomDb; db <= (int) topDb; db += gridStepDb)
    {
        const float y = k.yOf ((float) db);
        g.setColour (gridColour);
        fillHorizontal (g, left, right, y, s);
        g.setColour (axisTextColour);
        g.drawText (juce::String (db), truncatedBox (left - 34.0f * s, y - 8.0f * s, 28.0f * s, 16.0f * s),
                    juce::Justification::centredRight, true);
    }
}

// A faint line at every band but the outermost two, and a stronger one at each marked frequency.
void KelvaneResponsePlot::paintBandLines (juce::Graphics& g, const Geometry& k) const
{
    const float s = scale;
    const float top = k.graph.getY(), bottom = k.graph.getBottom();
    const int n = shown.numBands;
    g.setColour (juce::Colour (0x0083c8ffu).withAlpha (bandLineAlpha (n)));
    // At least 0.35 px wide, so at scale 0.5 (0.275) the lines stay visible.
    const float bandLine = juce::jmax (0.55f * s, 0.35f);
    // The first and last bands get no line, so with two bands or fewer none is drawn.
    for (int i = 1; i < n - 1; ++i)
        fillVertical (g, k.xOf (shown.centreHz[i]), top, bottom, bandLine);

    g.setColour (markerColour);
    for (float f : vyk::kelvane::ui::isoFrequencyMarkersHz)
        fillVertical (g, k.xOf (f), top, bottom, 0.7f * s);
}

// The tolerance band and the noise floor, cut at the graph's edges.
void KelvaneResponsePlot::paintToleranceAndNoiseFloor (juce::Graphics& g, const Geometry& k)
{
    const int n = shown.numBands;
    if (n < 1)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    clipToGraph (g, k);
    // A negative tolerance counts as zero, collapsing the band onto the target.
    const float tolerance = juce::jmax (shown.toleranceDb, 0.0f);
    // The upper edge runs forward at target plus tolerance, then back from the last band at target
    // minus it: target -60 with 3 dB gives -57 .. -63.
    traceBands (tolerancePath, k, shown.centreHz, shown.targetDb, n, tolerance);
    for (int i = n; --i >= 0;)
        tolerancePath.lineTo (k.xOf (shown.centreHz[i]), k.yOf (shown.targetDb[i] - tolerance));
    tolerancePath.closeSubPath();
    g.setColour (toleranceColour);
    g.fillPath (tolerancePath);

    if (shown.noiseFloorValid)
    {
        traceBands (curvePath, k, shown.centreHz, shown.noiseFloorDb, n);
        // The noise floor is stroked into an outline and filled, as the measured curve is.
        strokeInto (strokeScratch, curvePath, noiseFloorStroke * scale);
        g.setColour (noiseFloorColour);
        g.fillPath (strokeScratch);
    }
}

// A sample of each curve's line and its name, in the legend row at the right of the graph.
void KelvaneResponsePlot::paintLegend (juce::Graphics& g, const Geometry& k) const
{
    const float s = scale;
    const float graphLeft = k.graph.getX();
    g.setFont (makeFont (11.0f * s, juce::Font::bold));
    // The legend starts 406 × scale left of the graph's right edge, but never left of the graph.
    const float first = juce::jmax (graphLeft, graphLeft + k.graph.getWidth() - 406.0f * s);
    const float centreY = k.legendRow.getCentreY();
    const struct
    {
        const char* text;
        float offset;
        juce::Colour colour;
        float width;
    } entries[] = { { "Noise Floor", 0.0f, noiseFloorColour, 92.0f },
                    { "Measured", 152.0f, measuredColour, 90.0f },
                    { "Target", 304.0f, targetColour, 64.0f } };
    for (auto& e : entries)
    {
        // Entries lie 0, 152 and 304 × scale from the start: a 30-wide sample line, then the name
        // 38 to its right.
        const float x = first + e.offset * s;
        g.setColour (e.colour);
        fillHorizontal (g, x, x + 30.0f * s, centreY, 2.0f * s);
        g.setColour (legendTextColour);
        g.drawText (e.text, truncatedBox (x + 38.0f * s, centreY - 8.0f * s, e.width * s, 16.0f * s),
                    juce::Justification::centredLeft, true);
    }
}

// The level axis's title, reading upwards to the left of the level labels.
void KelvaneResponsePlot::paintLevelAxisTitle (juce::Graphics& g, const Geometry& k) const
{
    const float s = scale;
    const auto column = truncatedBox (k.graph.getX() - 78.0f * s, k.graph.getY(), 20.0f * s, k.graph.getHeight());
    const auto centre = column.getCentre();
    // The box swaps the column's width and height about the same centre; turned a quarter-turn
    // back it fills the column, with the text reading upwards.
    const auto box = juce::Rectangle<int> (column.getHeight(), column.getWidth()).withCentre (centre);
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) centre.x,
                                                     (float) centre.y));
    g.setColour (axisTextColour);
    g.setFont (makeFont (11.0f * s, juce::Font::bold));
    g.drawFittedText ("Level (dB)", box, juce::Justification::centred, 1);
}

// The marked frequencies under the graph.
void KelvaneResponsePlot::paintFrequencyLabels (juce::Graphics& g, const Geometry& k) const
{
    const float s = scale;
    g.setColour (frequencyTextColour);
    g.setFont (makeFont (9.5f * s, juce::Font::bold));
    // Each of the 16 labels sits in a box 38 × scale wide centred on its marker.
    for (float f : vyk::kelvane::ui::isoFrequencyMarkersHz)
        g.drawText (vyk::kelvane::ui::formatFrequency (f),
                    truncatedBox (k.xOf (f) - 19.0f * s, k.labelRow.getY(), 38.0f * s, k.labelRow.getHeight()),
                    juce::Justification::centred, true);
}

// The target's dashes are drawn over the measured curve at every paint; they change with the layer.
void KelvaneResponsePlot::prepareTargetDashes (const Geometry& k)
{
    const float s = scale;
    const int n = shown.numBands;
    targetDashes.clear();
    if (n < 1)
        return;
    // curvePath serves as scratch; the dashes, 6 on and 5 off at scale 1, are kept in
    // targetDashes, rebuilt only with the layer.
    traceBands (curvePath, k, shown.centreHz, shown.targetDb, n);
    const float dashes[] = { 6.0f * s, 5.0f * s };
    juce::PathStrokeType (targetStroke * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (targetDashes, curvePath, dashes, 2);
}

void KelvaneResponsePlot::paint (juce::Graphics& g)
{
    const auto k = geometry();
    const int n = shown.numBands;

    // Never below 1: at 2, a 300 × 200 plot gets a 600 × 400 layer, drawn back at half size, so
    // the layer stays sharp on dense screens.
    const float pixelScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (! layerValid || pixelScale != layerPixelScale || layer.isNull())
    {
        const int w = juce::jmax (1, (int) std::ceil ((float) getWidth() * pixelScale));
        const int h = juce::jmax (1, (int) std::ceil ((float) getHeight() * pixelScale));
        // Created cleared; RGB only when a background paints every pixel.
        layer = juce::Image (background != nullptr ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        juce::Graphics lg (layer);
        lg.addTransform (juce::AffineTransform::scale (pixelScale));
        paintLayer (lg, k);
        layerPixelScale = pixelScale;
        layerValid = true;
    }
    if (pixelScale == 1.0f)
        g.drawImageAt (layer, 0, 0);
    else
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / pixelScale));

    // The measured curve, the target over it and the shading over both, cut at the graph's edges.
    juce::Graphics::ScopedSaveState saved (g);
    clipToGraph (g, k);
    if (n >= 1)
    {
        // The target's dashes go over the measured curve, so the target stays readable where both
        // meet.
        traceBands (curvePath, k, shown.centreHz, shown.measuredDb, n);
        strokeInto (strokeScratch, curvePath, measuredStroke * scale);
        g.setColour (measuredColour);
        g.fillPath (strokeScratch);
        g.setColour (targetColour);
        g.fillPath (targetDashes);
    }
    const float left = k.graph.getX(), width = k.graph.getWidth(), top = k.graph.getY(), height = k.graph.getHeight();
    // xOf clamps, so a minFreq of 20 Hz or below leaves no left shade; at 100 Hz the shade reaches
    // 0.233 of the width.
    const float low = k.xOf (shown.minFreq), high = k.xOf (shown.maxFreq);
    g.setColour (shadeColour);
    // jmax keeps a range reaching the graph's edge from giving a negative width.
    g.fillRect (juce::Rectangle<float> (left, top, juce::jmax (0.0f, low - left), height));
    g.fillRect (juce::Rectangle<float> (high, top, juce::jmax (0.0f, left + width - high), height));
}
