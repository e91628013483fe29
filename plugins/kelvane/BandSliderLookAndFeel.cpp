#include "BandSliderLookAndFeel.h"

#include <ui/VykFonts.h>

#include <cmath>

const juce::Identifier KelvaneBandSliderLookAndFeel::spacingProperty ("vykBandSpacingPixels");

float KelvaneBandSliderLookAndFeel::trackThickness (float width, float s) noexcept
{
    return juce::jmax (0.5f * s, juce::jmin (0.25f * width, 6.0f * s));
}

float KelvaneBandSliderLookAndFeel::thumbDiameter (float spacing, float s) noexcept
{
    spacing = juce::jmax (1.0f, spacing);
    const float logarithmic = s * (4.0f + std::log2 (juce::jmax (spacing / s, 1.0f)));
    return juce::jmax (juce::jmin (0.65f * spacing, 10.0f * s, logarithmic), 0.5f);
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
    return juce::jmax (1, vyk::ui::roundHalfAway ((double) (10.0f * scale)));
}
