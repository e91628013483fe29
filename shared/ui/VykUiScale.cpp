/*
 * Maps the UI-scale box's item ids 1 .. 6 to the scales 1.0 .. 0.5, fills and colours the box and
 * its label, and stores the chosen id in the processor's atomic. Each of these functions clamps
 * the id first, so the table lookup stays in range.
 */
#include "VykUiScale.h"

namespace vyk::ui
{
int clampUiScaleChoice (int choiceId) noexcept
{
    return juce::jlimit (1, numUiScaleChoices, choiceId);
}

float uiScaleForChoice (int choiceId) noexcept
{
    static constexpr float scales[numUiScaleChoices] = { 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f };
    // Example: id 3 gives index 2 and the scale 0.8f; id 0 or 9 is clamped to 1 or 6 first.
    return scales[clampUiScaleChoice (choiceId) - 1];
}

int uiScaleChoiceOf (const juce::ComboBox& box) noexcept
{
    return clampUiScaleChoice (box.getSelectedId());
}

void setUpUiScaleBox (juce::ComboBox& box, int storedChoiceId, const UiScaleBoxColours& colours)
{
    box.setComponentID ("uiScaleBox");
    box.clear (juce::dontSendNotification);
    for (int id = 1; id <= numUiScaleChoices; ++id)
        box.addItem (juce::String (110 - 10 * id) + "%", id);
    // No notification is sent, so putting back the stored choice does not run the box's change
    // handler.
    box.setSelectedId (clampUiScaleChoice (storedChoiceId), juce::dontSendNotification);
    box.setColour (juce::ComboBox::backgroundColourId, colours.background);
    box.setColour (juce::ComboBox::outlineColourId, colours.outline);
    box.setColour (juce::ComboBox::textColourId, colours.text);
    box.setColour (juce::ComboBox::buttonColourId, colours.button);
}

void setUpUiScaleLabel (juce::Label& label, juce::Colour textColour)
{
    label.setComponentID ("uiScaleLabel");
    label.setText ("UI Scale", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, textColour);
}

void storeUiScaleChoice (std::atomic<int>& processorChoice, int choiceId) noexcept
{
    processorChoice.store (clampUiScaleChoice (choiceId));
}
} // namespace vyk::ui
