#pragma once

// Where everything in Zandrel's editor goes, as a function of the window's size and UI scale: the
// header with the UI-scale choice, the layer overview, the control row (the detection block and
// five knobs, each under its caption) and the eight channel strips, plus the figures the editor
// paints (title, accent line, control panel, brand-mark row).

#include <juce_graphics/juce_graphics.h>

#include <array>

struct ZandrelEditorLayout
{
    static constexpr int designWidth = 980;
    static constexpr int designHeight = 642;
    static constexpr int numKnobs = 5;
    static constexpr int numStrips = 8;

    // What the layout needs besides the window: the toolbar's height and the widths of the
    // detection block's texts in the fonts they are shown in.
    struct Input
    {
        int width = 0, height = 0;
        float scale = 1.0f;
        int toolbarHeight = 0;
        float detectionCaptionWidth = 0.0f;    // "Detection" in the caption font
        float detectionButtonTextWidth = 0.0f; // the wider of "Peak" and "RMS" in detectionButtonFontHeight
    };

    juce::Rectangle<int> toolbar, uiScaleLabel, uiScaleBox, overview;
    juce::Rectangle<int> detectionCaption, peakButton, rmsButton;
    std::array<juce::Rectangle<int>, numKnobs> knobCaptions, knobs;
    std::array<juce::Rectangle<int>, numStrips> channelLabels, faders, meters;

    juce::Rectangle<float> title;
    juce::Rectangle<int> accentLine;
    juce::Rectangle<float> controlPanel; // the rounded panel behind the control row
    float brandRowTop = 0.0f;

    // The height of the Peak / RMS buttons' font at a scale.
    static float detectionButtonFontHeight (float scale) noexcept;

    // The text boxes below the knobs and the faders at a scale.
    struct TextBoxes
    {
        int knobWidth, faderWidth, height;
    };
    static TextBoxes textBoxes (float scale) noexcept;
};

ZandrelEditorLayout layOutZandrelEditor (const ZandrelEditorLayout::Input& input);
