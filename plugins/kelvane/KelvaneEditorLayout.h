#pragma once

// Where everything in Kelvane's window goes, worked out from the window's size and UI scale alone:
// the header, the four sections and their controls, the response plot, and the equaliser strip
// with one column per band, lined up with the plot's frequency axis.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vyk::kelvane::ui
{
// The response plot's figures at 100 %, in pixels: its padding, the room left of its graph for
// the level labels and the axis title, the room right of it, and the rows above and below it.
namespace plotFigure
{
constexpr float paddingX = 8.0f, paddingY = 1.0f;
constexpr float levelAxisRoom = 42.0f; // either side
constexpr float graphPaddingY = 4.0f;
constexpr float graphRightRoom = 10.0f;
constexpr float legendRowHeight = 20.0f, legendGap = 2.0f;
constexpr float frequencyRowHeight = 16.0f;
} // namespace plotFigure

// The horizontal span of the response plot's data area, for a plot whose left edge is at `plotX`
// and which is `plotWidth` wide, at drawing scale s: the band strip below the plot lines up with it.
struct DataSpan
{
    float left = 0.0f, width = 0.0f;
};
DataSpan dataSpan (float plotX, float plotWidth, float s) noexcept;

// The most bands the strip holds.
constexpr int maxStripBands = 961;

struct EditorLayout
{
    using Box = juce::Rectangle<int>;

    Box toolbar, title, uiScaleLabel, uiScaleBox;
    Box generatorGroup, analysisGroup, calibrationGroup, sessionGroup, responseGroup, equaliserGroup;

    // Signal generator.
    Box destinationLabel, destinationBox, groupModeButton, copyEqButton, pasteEqButton, generatorButton;
    Box noiseLevelLabel, noiseLevelSlider;

    // Analysis.
    Box minFreqLabel, minFreqSlider, maxFreqLabel, maxFreqSlider, toleranceLabel, toleranceSlider;
    Box integrationLabel, integrationSlider;

    // Calibration.
    Box targetLevelLabel, targetLevelSlider, autoTargetButton, targetTiltLabel, targetTiltSlider;
    Box autoMarginLabel, autoMarginSlider;

    // Session.
    Box statusLabel, startButton, measureNoiseFloorButton, stopButton, resetEqButton, definitionLabel, definitionBox;

    Box responsePlot;

    // The equaliser strip: the band sliders stand in `bandColumns` (each as high as it), the
    // frequency labels under them in `bandLabels`; the master slider and its label at the right.
    Box bandColumns, bandLabels, master, masterLabel;
};

// The layout of a window `width` by `height` at UI scale `uiScale`, under a toolbar
// `toolbarHeight` high.
EditorLayout layOutEditor (int width, int height, float uiScale, int toolbarHeight);

// The band sliders in the strip's columns: each centred on its band's frequency on the plot's
// axis, as wide as the pitch to its nearer neighbour rounded up to an even number (two pixels at
// least). `spacing` is that pitch, one pixel at least, which the sliders' look draws the thumb for.
struct BandStrip
{
    int count = 0; // the columns placed: one at least, even for no bands
    std::array<juce::Rectangle<int>, maxStripBands> sliders;
    std::array<int, maxStripBands> spacing {};
};

// `centresHz` holds `numBands` centre frequencies (a band without a finite one stands at 20 Hz).
BandStrip layOutBandStrip (juce::Rectangle<int> bandColumns, const float* centresHz, int numBands);

// The band sliders' track inside `bandColumns`, for a thumb `thumbRadius` pixels in radius: the
// strip's dB grid is drawn over it.
juce::Rectangle<int> bandTrack (juce::Rectangle<int> bandColumns, int thumbRadius) noexcept;
} // namespace vyk::kelvane::ui
