#pragma once

// Where everything in Pellimar's window goes, worked out from the window's size, its UI scale and
// the toolbar's height alone: the editor places its children from the rectangles named here.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace pellimar
{
// Columns of the channel table: one per input and per output channel.
inline constexpr int numTableColumns = 8;

// The setup group's sliders, in reading order: two to a row, left then right.
inline constexpr int numSetupSliders = 8;
inline constexpr int slidersPerRow = 2;

// One of the two channel tables: its group and, per column, the number, name and level cells.
struct ChannelTableLayout
{
    juce::Rectangle<int> group;
    std::array<juce::Rectangle<int>, numTableColumns> numbers, names, levels;
};

struct EditorLayout
{
    juce::Rectangle<int> toolbar;

    // The header row: the brand mark is painted at its left, then the title, then the UI scale.
    juce::Rectangle<int> title, uiScaleLabel, uiScaleBox;

    // The "Upmix Setup" group.
    juce::Rectangle<int> setupGroup, status;
    juce::Rectangle<int> outputFormatLabel, outputFormatBox, activeIndicator, bypassIndicator;
    std::array<juce::Rectangle<int>, numSetupSliders> sliderCaptions, sliders;
    juce::Rectangle<int> steeringCurveLabel, steeringCurveBox;

    ChannelTableLayout inputs, outputs;
};

// The layout of a window `width` x `height` at UI scale `uiScale` (drawn at its drawing scale)
// below a toolbar `toolbarHeight` high.
EditorLayout layOutEditor (int width, int height, float uiScale, int toolbarHeight);
} // namespace pellimar
