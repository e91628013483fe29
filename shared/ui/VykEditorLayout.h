#pragma once

// Sizing an editor and laying out the header row it shares with every other editor.

#include "VykScaling.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyk::ui
{
// The window size for a design size at scale s (each side rounded halves away from zero).
juce::Point<int> scaledSize (int designWidth, int designHeight, float s) noexcept;

// Gives the editor its size; when the size is already right, lays it out again instead.
void applyEditorSize (juce::Component& editor, juce::Point<int> size);

// The UI-scale controls at the right of a header row: the right min(w, S(200)) of the row, of
// which the label takes the left min(that, S(78)) and the box the rest reduced by S(4), S(8).
// `header` loses the part taken.
struct HeaderControls
{
    juce::Rectangle<int> label, box;
};
HeaderControls takeUiScaleControls (juce::Rectangle<int>& header, float s);

// Sets a label's font only when it differs, so that a relayout does not repaint what is unchanged.
void setFontIfChanged (juce::Label& label, const juce::Font& font);
} // namespace vyk::ui
