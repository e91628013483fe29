#pragma once

#include <juce_graphics/juce_graphics.h>
#include <processor/VykRounding.h>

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

// The title face: "Avenir Next" bold where it is installed, otherwise the default sans-serif face
// in bold (asking for a missing face would give a face that is neither bold nor placed right).
juce::Font titleFont (float height);

// Whether a typeface of this family name is installed (the list is read once).
bool isTypefaceInstalled (const juce::String& familyName);
} // namespace vyk::ui
