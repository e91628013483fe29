#pragma once

// Where everything in Tovald's window goes for a window size, a UI scale and a meter count: plain
// rectangles, worked out without any component, which the editor then hands to its controls.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tovald::ui
{
// The knobs, in the order of the editor's knob table: the seven of the main row, then the key
// filter's frequency, the look-ahead time and the channel link of the framed row.
enum Knob : int
{
    thresholdKnob, kneeKnob, ratioKnob, attackKnob, holdKnob, releaseKnob, makeupKnob,
    keyFrequencyKnob, lookAheadKnob, linkKnob,
    numKnobs
};

// The captions: the main row's over their knobs, then the framed row's over its columns.
enum Caption : int
{
    thresholdCaption, kneeCaption, ratioCaption, attackCaption, holdCaption, releaseCaption, makeupCaption,
    keyFrequencyCaption, keySlopeCaption, detectionCaption, attackCurveCaption, releaseCurveCaption,
    linkCaption, lookAheadCaption,
    numCaptions
};

// The main row: knobs and captions 0 .. 6, one in each column.
constexpr int numMainRowKnobs = 7;

// The segments of the segmented buttons, in the order of their parameters' choices.
enum KeySlopeSegment : int { keySlopeOff, keySlope6dB, keySlope12dB, keySlope24dB, numKeySlopes };
enum DetectorSegment : int { peakSegment, rmsSegment, numDetectorSegments };
enum CurveSegment : int { linearSegment, logSegment, numCurveSegments };

constexpr int maxMeters = 16;
} // namespace tovald::ui

struct TovaldEditorLayout
{
    using Rect = juce::Rectangle<int>;

    Rect toolbar, title, uiScaleLabel, uiScaleBox;
    std::array<Rect, tovald::ui::numKnobs> knobs;
    std::array<Rect, tovald::ui::numCaptions> captions;
    std::array<Rect, tovald::ui::numKeySlopes> keySlopeButtons;
    std::array<Rect, tovald::ui::numDetectorSegments> detectorButtons;
    std::array<Rect, tovald::ui::numCurveSegments> attackCurveButtons, releaseCurveButtons;
    Rect lookAheadButton;
    juce::Rectangle<float> controlPanel;                              // the framed row's rounded panel
    std::array<juce::Rectangle<float>, tovald::ui::maxMeters> meters; // one bar per meter, empty past the count
    Rect meterReadout;                                                // the largest reduction as text
    float brandRowTop = 0.0f;                                         // the brand mark's row, centred on the title
    juce::Rectangle<float> brandArea;                                 // all the brand mark draws, shadows included
};

// The layout of a window of width × height at UI scale `scale`, with a toolbar of `toolbarHeight`
// at the top, `meterCount` meters (1 .. maxMeters) and a brand text `brandTextWidth` wide.
TovaldEditorLayout layOutTovaldEditor (int width, int height, float scale, int toolbarHeight, int meterCount,
                                       float brandTextWidth);
