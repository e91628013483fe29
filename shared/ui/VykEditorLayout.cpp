/*
 * Sizes an editor and carves the UI-scale controls out of its header row, with every figure going
 * through the shared scaled() rounding.
 */
#include "VykEditorLayout.h"

namespace vyk::ui
{
juce::Point<int> scaledSize (int designWidth, int designHeight, float s) noexcept
{
    return { scaled ((float) designWidth, s), scaled ((float) designHeight, s) };
}

void applyEditorSize (juce::Component& editor, juce::Point<int> size)
{
    // A resize to the same size does not call resized(), so a scale change that keeps the window
    // size lays the editor out here directly.
    if (editor.getWidth() == size.x && editor.getHeight() == size.y)
        editor.resized();
    else
        editor.setSize (size.x, size.y);
}

HeaderControls takeUiScaleControls (juce::Rectangle<int>& header, float s)
{
    // Example at s = 0.5 with a 600-wide header: part is 100 wide, the label takes 39 of it, and
    // the box gets the other 61 less 2 at each side and 4 at top and bottom.
    auto part = header.removeFromRight (juce::jmin (header.getWidth(), scaled (200.0f, s)));
    HeaderControls result;
    result.label = part.removeFromLeft (juce::jmin (part.getWidth(), scaled (78.0f, s)));
    result.box = part.reduced (scaled (4.0f, s), scaled (8.0f, s));
    return result;
}

void setFontIfChanged (juce::Label& label, const juce::Font& font)
{
    if (label.getFont() != font)
        label.setFont (font);
}
} // namespace vyk::ui
