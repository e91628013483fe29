#pragma once

#include "MultibandDynamics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

// The band meter strip: one cell per band, lowest band on the left, each holding one gain-reduction
// bar per output channel that hangs down from the top of the cell (full at 60 dB). A muted band is
// veiled and marked "M". Holding a cell for one second toggles that band's mute; while the hold
// lasts a muted band is previewed (its detector and meter run, unheard).
class BandLayerMeterStrip : public juce::Component, private juce::Timer
{
public:
    static constexpr int maxBands = brisquel::maxBands;
    static constexpr int maxChannels = brisquel::maxChannels;

    using GainReductions = std::array<std::array<std::atomic<float>, maxChannels>, maxBands>;

    // Where the strip reads what it shows (values the audio side publishes), and whom it tells
    // what the mouse asks for. The owner wires these to the processor.
    struct Sources
    {
        const std::atomic<int>& activeBands;
        const GainReductions& gainReductionDb;
        std::function<bool (int band)> muted; // as the processing takes it; none reads as not muted
        std::function<int()> outputChannels;
        std::function<void (int band)> toggleMute;
        std::function<void (int band, bool on)> preview;
    };

    explicit BandLayerMeterStrip (Sources sources);
    ~BandLayerMeterStrip() override;

    // The drawing scale, limited to 0.5 .. 1.0; the strip repaints when it changes.
    void setScale (float newScale);
    float getScale() const noexcept { return uiScale; }

    // The band whose cell holds the point (strip coordinates), or -1.
    int getBandIndexAtPosition (juce::Point<float> position) const;

    // Takes the mute states, and at every other call the readings, and repaints only
    // the cells whose pixels they change. Returns the area asked to be repainted (empty when
    // nothing changed).
    juce::RectangleList<int> refresh();

    // Where the cells and bars lie for the strip's size and scale.
    struct Geometry
    {
        juce::Rectangle<float> frame, inner;
        int bands = 1;
        float cellWidth = 0.0f, cellGap = 0.0f, firstCellX = 0.0f;

        juce::Rectangle<float> cell (int band) const noexcept
        {
            return { firstCellX + (float) band * (cellWidth + cellGap), inner.getY(), cellWidth, inner.getHeight() };
        }
    };
    Geometry geometry() const noexcept;

    // The bars of one cell for n channels: the first bar's left edge, the bars' top, width, gap
    // between them and full height.
    struct Bars
    {
        float firstX, top, width, gap, fullHeight;
        float x (int channel) const noexcept { return firstX + (float) channel * (width + gap); }
    };
    Bars barsOf (juce::Rectangle<float> cell, int channels) const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    friend struct BandLayerMeterStripTestAccess;

    // What the strip shows: one snapshot, updated by refresh() cell by cell as it repaints them, so
    // that what is painted is always what was compared.
    struct Shown
    {
        int bands = 1, channels = 1;
        std::array<bool, maxBands> muted {};
        std::array<std::array<float, maxChannels>, maxBands> fill {}; // 0 .. 1 of the bar height
    };

    void timerCallback() override;
    void cancelHold();
    bool isBandMuted (int band) const noexcept;
    int outputChannels() const noexcept;
    juce::Rectangle<int> cellArea (int band) const noexcept;
    void repaintCell (int band);
    // After the pressed cell changed: its outline is part of the backdrop.
    void pressChanged (int bandBefore);
    // What does not move with the readings (the editor's background behind the strip, the frame,
    // the cells and the empty bars), drawn once per size, scale, band and channel count and press,
    // at the pixel density of the context it is drawn into.
    void paintBackdrop (juce::Graphics& g);
    void drawBackdrop (juce::Graphics& g);
    void invalidateBackdrop() noexcept { backdrop = {}; }
    int activeBands() const noexcept;
    float barFraction (int band, int channel) const noexcept;

    Sources sources;
    float uiScale = 1.0f;
    int pressedBand = -1;
    bool muteToggled = false;

    Shown shown;
    bool readingsDue = false;
    juce::Image backdrop;
    float backdropPixelScale = 1.0f; // physical pixels per strip pixel in the cached backdrop

    // Whether a mouse button is held now, and where the pointer is (strip coordinates): the
    // platform's real-time state, replaceable so that the hold can be checked without a pointer.
    std::function<bool()> buttonHeld;
    std::function<juce::Point<int>()> pointerPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandLayerMeterStrip)
};
