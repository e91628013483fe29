/*
 * Draws the band meter strip and turns long presses on its cells into mute toggles. refresh(),
 * called from the editor's poll, compares the audio side's readings and mute states with the Shown
 * snapshot. It repaints only the cells whose pixels would differ, taking their new values into the
 * snapshot as it goes, and paint() draws from that snapshot alone. What does not move with the
 * readings is painted once into a cached backdrop image, dropped whenever size, position, scale,
 * band or channel count or the pressed cell changes. A left press starts a one-second timer and a
 * preview; the timer toggles the mute if the button is still held over the same cell, while
 * release, dragging off the cell or leaving with no button down ends the hold.
 */
#include "BandLayerMeterStrip.h"

#include "ui/VykFonts.h"
#include "ui/VykGainReductionScale.h"
#include "ui/VykScaling.h"

#include <cmath>

namespace
{
const juce::Colour frameFill (0xff1a1d23);
const juce::Colour frameOutline (0xff31465f);
const juce::Colour cellFill (0xff171b22);
const juce::Colour cellOutline (0xff394152);
const juce::Colour pressedOutline (0x99d94fa9);
const juce::Colour emptyBar (0xff20242c);
const juce::Colour veil (0xaa101319);
const juce::Colour veilOutline (0xccd94fa9);
const juce::Colour veilText (0xe6ffe4f5);

// Design figures at a UI scale of 1, in pixels.
constexpr float frameInset = 2.0f;       // the frame inside the strip's edge
constexpr float innerInsetX = 6.0f;      // the cells' area inside the frame
constexpr float innerInsetY = 4.0f;
constexpr float cellGap = 8.0f;
constexpr float minCellWidth = 34.0f;
constexpr float barsInsetX = 4.0f;       // the bars' area inside a cell
constexpr float barsTop = 5.0f;          // below the cell's top
constexpr float barsAreaInsetY = 8.0f;   // the bars' area is this much lower than the cell
constexpr float barsClearance = 2.0f;    // and the bars this much shorter than their area
constexpr float barGap = 2.0f;
constexpr float narrowBarGap = 1.0f;     // for more than eight channels
constexpr int narrowGapChannels = 8;
constexpr float frameCorner = 8.0f;
constexpr float cellCorner = 5.0f;
constexpr float outlineWidth = 1.0f;     // at every scale
constexpr float veilOutlineInset = 0.6f;
constexpr float veilOutlineWidth = 1.2f;
constexpr float muteMarkFontHeight = 10.0f;
constexpr float muteMarkInset = 2.0f;
// How long a press must last before timerCallback toggles the band's mute.
constexpr int holdToToggleMs = 1000;

// Bar colours: hues from violet (lowest band) down to red, at this saturation and brightness.
constexpr float lowestBandHue = 0.78f;
constexpr float barSaturation = 0.68f;
constexpr float barBrightness = 0.95f;
// Each bar is shaded from a lighter version of its band's colour to a darker one; these are the
// amounts passed to brighter() and darker().
constexpr float barLightening = 0.12f;
constexpr float barDarkening = 0.45f;

// A bar's height in sixteenths of a pixel: finer differences leave the pixels as they are.
int barSteps (float fraction, float fullHeight) noexcept
{
    // Example: a fraction of 0.5 of a 40-pixel bar gives 320 steps; 0.501 gives 320.64, rounded to
    // 321, a change, while 0.5005 gives 320.32, rounded back to 320, no change.
    return juce::roundToInt (fraction * fullHeight * 16.0f);
}

float hueOf (int band, int bands) noexcept
{
    // Hues fall evenly from lowestBandHue at band 0 to 0 at the top band; with four bands, band 1
    // gets 0.78 − 0.78 / 3 = 0.52. A single band keeps the lowest hue, which also avoids dividing
    // by zero.
    return bands >= 2 ? lowestBandHue - lowestBandHue * (float) band / (float) (bands - 1) : lowestBandHue;
}
} // namespace

BandLayerMeterStrip::BandLayerMeterStrip (Sources sourcesToRead)
    : sources (std::move (sourcesToRead)),
      buttonHeld ([] { return juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown(); }),
      pointerPosition ([this] { return getMouseXYRelative(); })
{
    // The snapshot starts at the current counts, so the first refresh() does not take them as a
    // change; its fills and mutes start at zero.
    shown.bands = activeBands();
    shown.channels = outputChannels();
    // The strip draws the editor's background behind its own corners (see paintBackdrop), so
    // nothing under it needs painting when only the meters change.
    setOpaque (true);
}

BandLayerMeterStrip::~BandLayerMeterStrip()
{
    // A hold still running must not leave its band previewed once the strip is gone.
    cancelHold();
}

//==============================================================================
void BandLayerMeterStrip::setScale (float newScale)
{
    // Compared after drawingScale adjusts it, so two requests that map to the same drawing scale
    // cost no repaint.
    newScale = vyk::ui::drawingScale (newScale);
    if (newScale != uiScale)
    {
        uiScale = newScale;
        invalidateBackdrop();
        repaint();
    }
}

// The backdrop holds the parent's painting behind the strip, so it goes stale when the strip moves
// or the parent resizes, not only when the strip resizes.
void BandLayerMeterStrip::resized() { invalidateBackdrop(); }
void BandLayerMeterStrip::moved() { invalidateBackdrop(); }
void BandLayerMeterStrip::parentSizeChanged() { invalidateBackdrop(); }

// Example at scale 1, a 400 by 80 strip with 4 bands: frame 2, 2, 396, 76; inner 8, 6, 384, 68;
// cells (384 − 3 × 8) / 4 = 90 wide, above the 34 minimum, starting at x 8 with no centring
// margin.
BandLayerMeterStrip::Geometry BandLayerMeterStrip::geometry() const noexcept
{
    const float s = uiScale;
    Geometry g;
    g.frame = { frameInset * s, frameInset * s, juce::jmax ((float) getWidth() - 2.0f * frameInset * s, 0.0f),
                juce::jmax ((float) getHeight() - 2.0f * frameInset * s, 0.0f) };
    g.inner = { g.frame.getX() + innerInsetX * s, g.frame.getY() + innerInsetY * s,
                juce::jmax (g.frame.getWidth() - 2.0f * innerInsetX * s, 0.0f),
                juce::jmax (g.frame.getHeight() - 2.0f * innerInsetY * s, 0.0f) };
    g.bands = shown.bands;
    g.cellGap = cellGap * s;
    const float n = (float) g.bands;
    // When the minimum width wins, the row is wider than inner; the margin below is then clamped
    // at 0, so the cells start at inner's left edge and run past its right.
    g.cellWidth = juce::jmax (minCellWidth * s, (g.inner.getWidth() - g.cellGap * (n - 1.0f)) / n);
    g.firstCellX = g.inner.getX()
                   + juce::jmax ((g.inner.getWidth() - (n * g.cellWidth + g.cellGap * (n - 1.0f))) / 2.0f, 0.0f);
    return g;
}

// Example at scale 1: a 90-pixel cell with 2 channels has an 82-pixel area and a gap of 2, so each
// bar is 40 wide and the first starts 4 pixels into the cell.
BandLayerMeterStrip::Bars BandLayerMeterStrip::barsOf (juce::Rectangle<float> cell, int channels) const noexcept
{
    const float s = uiScale;
    const float n = (float) channels;
    const float left = cell.getX() + barsInsetX * s;
    const float areaWidth = juce::jmax (cell.getWidth() - 2.0f * barsInsetX * s, 0.0f);

    Bars bars;
    bars.top = cell.getY() + barsTop * s;
    // Example: a 68-pixel cell at scale 1 gives 68 − 8 = 60, less 2 of clearance, so 58 pixels of
    // full bar.
    bars.fullHeight = juce::jmax (juce::jmax (cell.getHeight() - barsAreaInsetY * s, 0.0f) - barsClearance * s, 0.0f);
    bars.gap = channels > narrowGapChannels ? narrowBarGap * s : barGap * s;
    // Gaps that would leave less than one pixel per bar are dropped; at scale 0.5 a 17-pixel cell
    // with 8 channels has a 13-pixel area, 13 − 7 × 1 = 6 is under 8, so the bars are 13 / 8 =
    // 1.625 wide with no gap.
    if (areaWidth - bars.gap * (n - 1.0f) < n)
    {
        bars.gap = 0.0f;
        bars.width = areaWidth / n;
    }
    else
    {
        bars.width = (areaWidth - bars.gap * (n - 1.0f)) / n;
    }
    // A bar is never narrower than one design pixel at the current scale; the row can then be
    // wider than the area, and the unclamped centring below spreads the excess past both sides.
    bars.width = juce::jmax (bars.width, s);
    bars.firstX = left + (areaWidth - (n * bars.width + bars.gap * (n - 1.0f))) / 2.0f;
    return bars;
}

int BandLayerMeterStrip::getBandIndexAtPosition (juce::Point<float> position) const
{
    const auto g = geometry();
    if (! g.frame.contains (position) || ! g.inner.contains (position))
        return -1;
    // Inner already bounds y, so cells are tested by x alone; a point in a gap between cells, or
    // in a part of a cell past inner's right edge, gives -1.
    for (int b = 0; b < g.bands; ++b)
    {
        const auto cell = g.cell (b);
        if (cell.getX() <= position.x && position.x < cell.getRight())
            return b;
    }
    return -1;
}

bool BandLayerMeterStrip::isBandMuted (int band) const noexcept
{
    return sources.muted != nullptr && sources.muted (band);
}

int BandLayerMeterStrip::outputChannels() const noexcept
{
    // Clamped so the fill arrays and barsOf never see zero or too many channels; with no source
    // the strip shows one channel.
    return juce::jlimit (1, maxChannels, sources.outputChannels != nullptr ? sources.outputChannels() : 0);
}

int BandLayerMeterStrip::activeBands() const noexcept
{
    // Clamped so geometry() never divides by zero bands and the arrays are never indexed past
    // maxBands.
    return juce::jlimit (1, maxBands, sources.activeBands.load (std::memory_order_relaxed));
}

float BandLayerMeterStrip::barFraction (int band, int channel) const noexcept
{
    // Each value is loaded on its own, so the bars of one cell can come from different audio
    // blocks.
    return vyk::ui::gainReductionBarFraction (
        sources.gainReductionDb[(size_t) band][(size_t) channel].load (std::memory_order_relaxed));
}

juce::Rectangle<int> BandLayerMeterStrip::cellArea (int band) const noexcept
{
    // The cell's outline straddles its edge.
    return geometry().cell (band).getSmallestIntegerContainer().expanded (1).getIntersection (getLocalBounds());
}

// Ignores -1 and bands beyond the shown count, so callers can pass pressedBand as it stands.
void BandLayerMeterStrip::repaintCell (int band)
{
    if (band >= 0 && band < shown.bands)
        repaint (cellArea (band));
}

void BandLayerMeterStrip::pressChanged (int bandBefore)
{
    // The pressed outline is part of the backdrop, so any change of press rebuilds it; only the
    // old and new pressed cells are repainted.
    invalidateBackdrop();
    repaintCell (bandBefore);
    if (pressedBand != bandBefore)
        repaintCell (pressedBand);
}

//==============================================================================
juce::RectangleList<int> BandLayerMeterStrip::refresh()
{
    const int bands = activeBands();
    const int channels = outputChannels();
    juce::RectangleList<int> changed;

    // Copies band b's mute and every channel slot, zeroing those beyond the output count so that a
    // later rise in channels starts from empty bars.
    auto take = [this, channels] (int b) {
        shown.muted[(size_t) b] = isBandMuted (b);
        for (int c = 0; c < maxChannels; ++c)
            shown.fill[(size_t) b][(size_t) c] = c < channels ? barFraction (b, c) : 0.0f;
    };

    // A new band or channel count moves every cell and bar: every band's snapshot is retaken, the
    // backdrop rebuilt, and the whole strip reported; readingsDue is left as it was.
    if (bands != shown.bands || channels != shown.channels)
    {
        shown.bands = bands;
        shown.channels = channels;
        for (int b = 0; b < maxBands; ++b)
            take (b);
        invalidateBackdrop();
        repaint();
        changed.add (getLocalBounds());
        return changed;
    }

    // Readings are taken every other call (about 30 times a second from the editor's 16 ms poll):
    // with many channels of loud audio every bar moves at every call, and drawing them all twice as
    // often costs the message thread twice as much for little to see. Mutes show at every call.
    readingsDue = ! readingsDue;

    const auto g = geometry();
    for (int b = 0; b < bands; ++b)
    {
        const auto cell = g.cell (b);
        const auto bars = barsOf (cell, channels);
        // A mute change forces the bars to be compared even on a call without readings, since
        // take() will store fresh readings for the whole cell.
        const bool muteChanged = isBandMuted (b) != shown.muted[(size_t) b];
        bool barsChanged = false;
        float deepest = 0.0f; // the lowest bar edge, before or after
        for (int c = 0; c < channels && (readingsDue || muteChanged); ++c)
        {
            const float before = shown.fill[(size_t) b][(size_t) c];
            const float now = barFraction (b, c);
            // Compared in this cell's sixteenth-pixel steps; for a 58-pixel bar, 0.5 and 0.5004
            // both give 464 steps, so no repaint.
            barsChanged = barsChanged || barSteps (now, bars.fullHeight) != barSteps (before, bars.fullHeight);
            // The deeper of old and new, so a shrinking bar's vacated part is repainted too.
            deepest = juce::jmax (deepest, before, now);
        }
        if (! muteChanged && ! barsChanged)
            continue;

        // Taken only when the cell repaints, so an unchanged cell keeps comparing against what it
        // last drew and slow drift adds up until it crosses a step.
        take (b);
        // A bar's gradient stretches with its height, so the whole filled part of every bar of the
        // cell is redrawn, down to the lowest edge it had or has; a mute change redraws the cell.
        const auto area = muteChanged
                              ? cellArea (b)
                              : juce::Rectangle<float> (bars.firstX, bars.top,
                                                        bars.x (channels - 1) + bars.width - bars.firstX,
                                                        deepest * bars.fullHeight)
                                    .getSmallestIntegerContainer()
                                    .expanded (1)
                                    .getIntersection (getLocalBounds());
        // Example: 2 bars of 40 with a gap of 2 and deepest 0.5 of 58 give a rectangle 82 wide and
        // 29 high from the first bar's top left, grown by a pixel for the edges.
        repaint (area);
        changed.add (area);
    }
    return changed;
}

//==============================================================================
void BandLayerMeterStrip::paintBackdrop (juce::Graphics& g)
{
    // The parent's own paint() is drawn shifted into strip coordinates and clipped to the strip,
    // which lets the strip be opaque with rounded corners; the parent's other children are not
    // drawn.
    if (auto* parent = getParentComponent())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (-getPosition());
        g.reduceClipRegion (getBounds());
        parent->paint (g);
    }

    const float s = uiScale;
    const auto geo = geometry();
    g.setColour (frameFill);
    g.fillRoundedRectangle (geo.frame, frameCorner * s);
    g.setColour (frameOutline);
    g.drawRoundedRectangle (geo.frame, frameCorner * s, outlineWidth);

    for (int b = 0; b < geo.bands; ++b)
    {
        const auto cell = geo.cell (b);
        // Once the mute has toggled, the pressed outline is dropped although the button may still
        // be held.
        const bool pressed = b == pressedBand && ! muteToggled;
        g.setColour (cellFill);
        g.fillRoundedRectangle (cell, cellCorner * s);
        g.setColour (pressed ? pressedOutline : cellOutline);
        g.drawRoundedRectangle (cell, cellCorner * s, outlineWidth);

        const auto bars = barsOf (cell, shown.channels);
        g.setColour (emptyBar);
        // Uses the snapshot's channel count, the same as paint(), so the filled bars lie over
        // these empty ones.
        for (int c = 0; c < shown.channels; ++c)
            g.fillRect (bars.x (c), bars.top, bars.width, bars.fullHeight);
    }
}

void BandLayerMeterStrip::drawBackdrop (juce::Graphics& g)
{
    // Cached at the context's own pixel density (a display or host scale other than 1 would
    // otherwise stretch a picture of logical pixels and blur it).
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Example: a 400 by 80 strip in a context with a scale of 2 gets an 800 by 160 image; never
    // less than 1 by 1.
    const int width = juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale));
    const int height = juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale));
    // invalidateBackdrop leaves an image of size 0, which never matches, so the next paint
    // rebuilds.
    if (backdrop.getWidth() != width || backdrop.getHeight() != height || backdropPixelScale != pixelScale)
    {
        backdrop = juce::Image (juce::Image::RGB, width, height, true);
        backdropPixelScale = pixelScale;
        juce::Graphics picture (backdrop);
        // The transform lets paintBackdrop keep drawing in strip coordinates while filling the
        // larger image.
        if (pixelScale != 1.0f)
            picture.addTransform (juce::AffineTransform::scale (pixelScale));
        paintBackdrop (picture);
    }
    // Scaled back down by the same factor, so each image pixel lands on one physical pixel.
    if (backdropPixelScale == 1.0f)
        g.drawImageAt (backdrop, 0, 0);
    else
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / backdropPixelScale));
}

void BandLayerMeterStrip::paint (juce::Graphics& g)
{
    drawBackdrop (g);

    const float s = uiScale;
    const auto geo = geometry();
    const int n = shown.channels;
    for (int b = 0; b < geo.bands; ++b)
    {
        const auto cell = geo.cell (b);
        // Cells outside the area being repainted are skipped; refresh() usually asks for one cell
        // or part of it.
        if (! g.clipRegionIntersects (cell.getSmallestIntegerContainer().expanded (1)))
            continue;

        const auto bars = barsOf (cell, n);
        const auto base = juce::Colour (hueOf (b, geo.bands), barSaturation, barBrightness, (juce::uint8) 255);
        const auto light = base.brighter (barLightening);
        const auto dark = base.darker (barDarkening);
        for (int c = 0; c < n; ++c)
        {
            // Bars hang from the top: the height grows downwards from bars.top as the reading
            // rises.
            const float height = bars.fullHeight * shown.fill[(size_t) b][(size_t) c];
            if (height > 0.0f)
            {
                const float x = bars.x (c);
                // The gradient spans the filled part diagonally, so its colours stretch as the bar
                // grows; this is why refresh() repaints each bar's whole filled part.
                g.setGradientFill (juce::ColourGradient (light, x, bars.top, dark, x + bars.width, bars.top + height, false));
                g.fillRect (x, bars.top, bars.width, height);
            }
        }

        // The veil, outline and mark are drawn after the bars, over them.
        if (shown.muted[(size_t) b])
        {
            g.setColour (veil);
            g.fillRoundedRectangle (cell, cellCorner * s);
            g.setColour (veilOutline);
            g.drawRoundedRectangle (cell.reduced (veilOutlineInset * s), cellCorner * s, veilOutlineWidth * s);
            g.setColour (veilText);
            g.setFont (vyk::ui::makeFont (muteMarkFontHeight * s, juce::Font::bold));
            const int inset = vyk::ui::scaled (muteMarkInset, s);
            g.drawFittedText ("M", cell.toNearestInt().reduced (inset), juce::Justification::centredTop, 1);
        }
    }
}

//==============================================================================
void BandLayerMeterStrip::cancelHold()
{
    // Repaints nothing itself; callers follow it with pressChanged. The preview is switched off
    // only while the hold is still pending; after a toggle no preview call is made.
    stopTimer();
    if (pressedBand >= 0 && ! muteToggled && sources.preview != nullptr)
        sources.preview (pressedBand, false);
    pressedBand = -1;
    muteToggled = false;
}

void BandLayerMeterStrip::mouseDown (const juce::MouseEvent& e)
{
    // Other buttons leave any running hold as it is.
    if (! e.mods.isLeftButtonDown())
        return;

    // A new press ends the hold before it, so no band is left previewed behind it.
    const int before = pressedBand;
    cancelHold();

    const int b = getBandIndexAtPosition (e.position);
    if (b >= 0)
    {
        pressedBand = b;
        muteToggled = false;
        if (sources.preview != nullptr)
            sources.preview (b, isBandMuted (b));
        startTimer (holdToToggleMs);
    }
    // Repaints the old pressed cell and the new one, even when the press missed every cell.
    pressChanged (before);
}

void BandLayerMeterStrip::mouseDrag (const juce::MouseEvent& e)
{
    // After the toggle, dragging changes nothing; the cell stays pressed until release.
    if (pressedBand < 0 || muteToggled)
        return;
    if (getBandIndexAtPosition (e.position) != pressedBand)
    {
        const int before = pressedBand;
        cancelHold();
        pressChanged (before);
    }
}

void BandLayerMeterStrip::mouseUp (const juce::MouseEvent&)
{
    const int before = pressedBand;
    cancelHold();
    pressChanged (before);
}

void BandLayerMeterStrip::mouseExit (const juce::MouseEvent& e)
{
    // With a button down, leaving keeps the hold; mouseDrag, which still arrives after the pointer
    // leaves, ends it instead.
    if (e.mods.isAnyMouseButtonDown())
        return;
    const int before = pressedBand;
    cancelHold();
    pressChanged (before);
}

void BandLayerMeterStrip::timerCallback()
{
    // Stopped first so that it fires once per press.
    stopTimer();
    if (pressedBand < 0 || muteToggled)
        return;

    const int b = pressedBand;
    // Read from the platform rather than an event, so a release or move this component missed
    // still counts; otherwise the hold ends with nothing toggled.
    if (buttonHeld() && getBandIndexAtPosition (pointerPosition().toFloat()) == b)
    {
        if (sources.toggleMute != nullptr)
            sources.toggleMute (b);
        muteToggled = true;
    }
    else
    {
        cancelHold();
    }
    // Repaints the cell either way: after a toggle the pressed outline goes, and the veil follows
    // when refresh() next sees the mute.
    pressChanged (b);
}
