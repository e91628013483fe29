#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything of Brisquel's window goes for a size and UI scale: plain rectangles, worked out
// without any component, so that the editor only places its controls on them.
namespace brisquel
{
// The knobs of the top row, left to right.
enum RowKnob
{
    thresholdKnob,
    kneeKnob,
    ratioKnob,
    attackKnob,
    holdKnob,
    releaseKnob,
    makeupKnob,
    rowKnobCount
};

// The columns of the panel below the knob row, left to right.
enum PanelColumn
{
    tiltColumn,
    detectionColumn,
    lookAheadColumn,
    releaseCurveColumn,
    channelLinkColumn,
    panelColumnCount
};

struct EditorLayout
{
    // A control under its caption.
    struct Captioned
    {
        juce::Rectangle<int> caption, control;
    };

    // The two halves of a two-way selector, joined in the middle.
    struct Segments
    {
        juce::Rectangle<int> left, right;
    };

    juce::Rectangle<int> toolbar, title, uiScaleLabel, uiScaleBox, meterStrip;
    std::array<Captioned, rowKnobCount> rowKnobs;

    juce::Line<float> headerRule;   // the accent line under the title row
    juce::Rectangle<float> panel;   // the rounded panel behind the second row
    Captioned tilt, lookAhead, channelLink;
    juce::Rectangle<int> lookAheadSwitch;
    juce::Rectangle<int> detectionCaption, attackCurveCaption, releaseCurveCaption;
    Segments detection, attackCurve, releaseCurve;
};

// The layout of a window of this size at this UI scale under a toolbar of this height.
EditorLayout layOutEditor (int width, int height, float scale, int toolbarHeight);
} // namespace brisquel
