#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the vertical band sliders of Kelvane's equaliser strip: a thin track filled from the
// bottom up to the value and a round thumb whose size follows the pitch of the strip, which the
// editor's layout stores on each slider under the property "vykBandSpacingPixels". Sliders of
// any other style are drawn as the framework draws them.
class KelvaneBandSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~KelvaneBandSliderLookAndFeel() override = default;

    // The editor's layout scale (its UI scale held to 0.5 .. 1).
    float scale = 1.0f;

    // The property the layout writes on each band slider: pixels to the nearest neighbour.
    static const juce::Identifier spacingProperty;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    // The figures a slider is drawn with: track thickness for a slider `width` wide, and the
    // thumb's diameter for a band `spacing` pixels from its neighbour.
    static float trackThickness (float width, float scale) noexcept;
    static float thumbDiameter (float spacing, float scale) noexcept;
};
