#pragma once

// Where everything in Harnsel's editor goes, as a function of the window's size and UI scale: the
// title row with the UI-scale choice, the two knobs under their captions, and the figures the
// editor paints (the accent line, the glow behind the knobs, the beam glyph between them and the
// brand mark's row).

#include <juce_graphics/juce_graphics.h>

struct HarnselEditorLayout
{
    static constexpr int designWidth = 540;
    static constexpr int designHeight = 322;

    // The beam glyph at 100 %: two mirrored strokes reaching glyphHalfWidth to either side of the
    // centre and up to glyphMaxAmplitude above and below it.
    static constexpr float glyphHalfWidth = 10.0f;
    static constexpr float glyphMaxAmplitude = 34.0f;
    static constexpr float glyphStrokeWidth = 3.0f;

    float scale = 1.0f; // the drawing scale every figure here is laid out at

    juce::Rectangle<int> toolbar, title, uiScaleLabel, uiScaleBox;
    juce::Rectangle<int> crossoverCaption, beamCaption, crossoverKnob, beamKnob;

    juce::Line<float> accentLine;
    float accentLineThickness = 0.0f;
    juce::Point<float> glowCentre;
    float glowRadius = 0.0f;
    juce::Point<float> beamGlyphCentre;
    juce::Rectangle<int> beamGlyphArea; // all the glyph can paint, at any beam
    float brandRowTop = 0.0f;

    // The knobs' text boxes at a UI scale (which, unlike the layout, is not held to 0.5 .. 1).
    struct TextBox
    {
        int width, height;
    };
    static TextBox knobTextBox (float uiScale) noexcept;
};

HarnselEditorLayout layOutHarnselEditor (int width, int height, float uiScale, int toolbarHeight);
