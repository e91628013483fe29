#pragma once

#include "VYKScaledLookAndFeel.h"

namespace vyk::ui
{
// The thin-arc rotary knob that Brisquel, Tovald and Zandrel draw (a background arc, a value arc
// and a round thumb in the slider's own colours), with bold text-button and combo-box fonts and
// slider text boxes that follow the editor's UI scale. What differs between the products is set
// in `Settings`. The owner points both `scale` and `rotaryScale` at its float UI scale.
class RotaryKnobLookAndFeel : public ScaledLookAndFeel
{
public:
    struct Settings
    {
        float maxKnobScale = 1.0f;          // the knob's scale is clamped to 0.5 .. this
        float minButtonFontPerScale = 0.0f; // text-button font at least this × the scale
    };

    RotaryKnobLookAndFeel() = default;
    explicit RotaryKnobLookAndFeel (Settings s) : settings (s) {}
    ~RotaryKnobLookAndFeel() override = default;

    const float* rotaryScale = nullptr;

    // The figures one knob is drawn with, in single precision.
    struct KnobGeometry
    {
        float k, centreX, centreY, radius, lineWidth, arcRadius, thumbRadius;
    };
    KnobGeometry knobGeometry (int x, int y, int width, int height) const noexcept;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    // The framework's button text, except that a narrow button whose text does not fit between the
    // usual margins gives the text the room of those margins before squeezing or cutting it.
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    float rotaryValue() const noexcept { return rotaryScale != nullptr ? *rotaryScale : 1.0f; }

    Settings settings {};
};
} // namespace vyk::ui
