#include "BandSliderLookAndFeel.h"

#include <ui/VykScaling.h>

#include <cmath>

const juce::Identifier KelvaneBandSliderLookAndFeel::spacingProperty ("vykBandSpacingPixels");

namespace
{
// Figures at 100 %, in pixels, unless said otherwise.
constexpr float thinnestTrack = 0.5f, thickestTrack = 6.0f;
constexpr float trackShareOfWidth = 0.25f;
// The thumb follows the spacing: this many pixels, one more each time the spacing doubles, but
// never over its share of the spacing, the largest size, nor under the floor (at any scale).
constexpr float thumbBase = 4.0f;
constexpr float largestThumb = 10.0f;
constexpr float thumbShareOfSpacing = 0.65f;
constexpr float thumbFloor = 0.5f;
// The radius the framework insets the track by, at each end.
constexpr float thumbRadius = 10.0f;
} // namespace

float KelvaneBandSliderLookAndFeel::trackThickness (float width, float s) noexcept
{
    return juce::jmax (thinnestTrack * s, juce::jmin (trackShareOfWidth * width, thickestTrack * s));
}

float KelvaneBandSliderLookAndFeel::thumbDiameter (float spacing, float s) noexcept
{
    spacing = juce::jmax (1.0f, spacing);
    const float logarithmic = s * (thumbBase + std::log2 (juce::jmax (spacing / s, 1.0f)));
    return juce::jmax (juce::jmin (thumbShareOfSpacing * spacing, largestThumb * s, logarithmic), thumbFloor);
}

void KelvaneBandSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                                     juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
        return;
    }

    const float cx = (float) x + (float) width / 2.0f;
    const float top = (float) y, bottom = (float) (y + height);
    const float t = trackThickness ((float) width, scale);

    // A line with round ends; under two pixels thick its ends are no wider than its body, and it
    // is drawn as the rectangle it then is.
    auto line = [&g, cx, t] (float from, float to, juce::Colour colour) {
        if (from == to)
            return;
        g.setColour (colour);
        if (t < 2.0f)
        {
            const float a = juce::jmin (from, to), b = juce::jmax (from, to);
            g.fillRect (juce::Rectangle<float> (cx - t / 2.0f, a - t / 2.0f, t, b - a + t));
            return;
        }
        juce::Path path;
        path.startNewSubPath (cx, from);
        path.lineTo (cx, to);
        g.strokePath (path, juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    line (bottom, top, slider.findColour (juce::Slider::backgroundColourId));
    line (bottom, sliderPos, slider.findColour (juce::Slider::trackColourId));

    const auto* stored = slider.getProperties().getVarPointer (spacingProperty);
    const float spacing = stored != nullptr ? (float) static_cast<double> (*stored) : (float) width;
    const float d = thumbDiameter (spacing, scale);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (cx - d / 2.0f, sliderPos - d / 2.0f, d, d);
}

int KelvaneBandSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return juce::jmax (1, vyk::ui::scaled (thumbRadius, scale));
}
