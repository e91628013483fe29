#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vyk::ui
{
// Font construction and text measurement in one place, so that every editor and look-and-feel
// builds and measures text the same way whatever the framework version offers.
juce::Font makeFont (float height, int styleFlags = juce::Font::plain);
juce::Font makeFont (const juce::String& typefaceName, float height, int styleFlags = juce::Font::plain);

// Width in pixels of a single line of text set in the given font.
float stringWidth (const juce::Font& font, const juce::String& text);

// Ascent and descent of the font in pixels.
float fontAscent (const juce::Font& font);
float fontDescent (const juce::Font& font);

// Rounds halves away from zero (juce::roundToInt rounds halves to even).
inline int roundHalfAway (double v) noexcept { return (int) (v < 0.0 ? std::ceil (v - 0.5) : std::floor (v + 0.5)); }
} // namespace vyk::ui
