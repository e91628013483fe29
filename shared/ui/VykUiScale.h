#pragma once

// The UI-scale choice every editor offers ("100%" .. "50%", ids 1 .. 6), and where it is kept.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace vyk::ui
{
constexpr int numUiScaleChoices = 6;

// A stored or selected choice limited to 1 (100 %) .. 6 (50 %); 0 (no selection) counts as 1.
int clampUiScaleChoice (int choiceId) noexcept;

// 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f for the (clamped) choices 1 .. 6.
float uiScaleForChoice (int choiceId) noexcept;

// The choice a box shows, clamped.
int uiScaleChoiceOf (const juce::ComboBox& box) noexcept;

// Colours of the UI-scale box (background, outline, text, arrow button).
struct UiScaleBoxColours
{
    juce::Colour background, outline, text, button;
};

// Fills the box with "100%" .. "50%" (ids 1 .. 6), selects the clamped choice without a change
// message, gives it its colours and the component ID "uiScaleBox".
void setUpUiScaleBox (juce::ComboBox& box, int storedChoiceId, const UiScaleBoxColours& colours);

// "UI Scale", right-aligned, in the given colour; component ID "uiScaleLabel".
void setUpUiScaleLabel (juce::Label& label, juce::Colour textColour);

// Remembers the editor's choice where the processor keeps it. Only the processor's atomic is
// written: saving copies it into the state, so the live parameter tree is never touched from here.
void storeUiScaleChoice (std::atomic<int>& processorChoice, int choiceId) noexcept;
} // namespace vyk::ui
