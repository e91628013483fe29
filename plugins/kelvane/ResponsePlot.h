#pragma once

#include "KelvaneEditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace vyk::kelvane::ui
{
// Every second third-octave frequency of the standard series, 20 Hz to 20 kHz: the frequencies
// the plot and the band strip mark and label.
constexpr std::array<float, 16> isoFrequencyMarkersHz { 20.0f,   31.5f,   50.0f,   80.0f,   125.0f,  200.0f,
                                                        315.0f,  500.0f,  800.0f,  1250.0f, 2000.0f, 3150.0f,
                                                        5000.0f, 8000.0f, 12500.0f, 20000.0f };

// A frequency as the editor labels it, without unit: "31.5", "125", "1k", "1.25k", "10.1k".
juce::String formatFrequency (float hz);
} // namespace vyk::kelvane::ui

// The response of the selected output: measured band levels, the target curve with its tolerance
// band and the captured noise floor, over 20 Hz .. 20 kHz and -100 .. -20 dB, with the frequencies
// outside the correction range shaded.
//
// The plot draws what it was last given: the editor hands it the curves on its timer, and the plot
// repaints only when what it draws has changed. What changes seldom (the grid, the texts, the band
// lines, the tolerance band, the noise floor and the target) is kept in an image between paints,
// so that a new measurement costs one image and two curves.
class KelvaneResponsePlot : public juce::Component
{
public:
    static constexpr int maxBands = 961;

    // What the plot draws. Only the first `numBands` entries of each table count.
    struct Curves
    {
        int numBands = 0;
        float centreHz[maxBands] {};
        float measuredDb[maxBands] {};
        float targetDb[maxBands] {};
        float noiseFloorDb[maxBands] {};
        bool noiseFloorValid = false;
        float toleranceDb = 0.0f;
        float minFreq = 20.0f, maxFreq = 20000.0f;

        bool operator== (const Curves&) const noexcept;
        bool operator!= (const Curves& other) const noexcept { return ! operator== (other); }
    };

    // Takes new curves; repaints when they differ from those shown. Returns whether they did.
    bool setCurves (const Curves& curves);
    const Curves& getCurves() const noexcept { return shown; }

    // The drawing scale (the editor's UI scale held to 0.5 .. 1); repaints when it changes.
    void setScale (float newScale);
    float getScale() const noexcept { return scale; }

    // The background behind the plot, in the plot's coordinates: with one, the plot paints it and
    // is opaque, so that nothing behind it is painted again when it changes.
    void setBackground (const juce::ColourGradient& gradient);

    // The graph inside the plot: frequency 20 Hz .. 20 kHz left to right, -100 dB at its bottom
    // edge and -20 dB at its top edge.
    struct Geometry
    {
        juce::Rectangle<float> legendRow, graph, labelRow;
        float xOf (float hz) const noexcept;
        float yOf (float db) const noexcept;
    };
    Geometry geometry() const noexcept;

    // The alpha of the band lines, falling as the bands get denser.
    static juce::uint8 bandLineAlpha (int numBands) noexcept;

    // What a change of the measured curve alone repaints: the rows of the graph the curve covered
    // and covers, with room for its stroke's mitred corners. One rectangle, as the window system
    // takes each rectangle as a copy of its own.
    static juce::Rectangle<int> measuredChangeArea (const Geometry&, const Curves& before, const Curves& after, float s);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool slowPartsDiffer (const Curves&) const noexcept;
    void paintLayer (juce::Graphics&, const Geometry&);
    void paintLevelGrid (juce::Graphics&, const Geometry&) const;
    void paintBandLines (juce::Graphics&, const Geometry&) const;
    void paintToleranceAndNoiseFloor (juce::Graphics&, const Geometry&);
    void paintLegend (juce::Graphics&, const Geometry&) const;
    void paintLevelAxisTitle (juce::Graphics&, const Geometry&) const;
    void paintFrequencyLabels (juce::Graphics&, const Geometry&) const;
    void prepareTargetDashes (const Geometry&);
    void clipToGraph (juce::Graphics&, const Geometry&) const;

    Curves shown;
    float scale = 1.0f;
    std::unique_ptr<juce::ColourGradient> background;

    juce::Image layer;           // what changes seldom, at the pixel scale it was drawn for
    float layerPixelScale = 0.0f;
    bool layerValid = false;

    // Kept between paints so that a repaint reuses their storage.
    juce::Path curvePath, tolerancePath, targetDashes, strokeScratch;
};
