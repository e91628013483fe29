#pragma once

#include "HarnselEditorLayout.h"
#include "PluginProcessor.h"

#include <ui/VYKScaledLookAndFeel.h>
#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>

#include <array>
#include <memory>

// Harnsel's window: the toolbar, the title with the brand mark, the UI-scale choice and the two
// knobs, with the beam glyph between them. It shows no live audio values and has no timer.
class HarnselAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit HarnselAudioProcessorEditor (HarnselAudioProcessor&);
    ~HarnselAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The two knobs, left to right.
    enum Knob
    {
        crossoverKnob,
        beamKnob,
        numKnobs
    };

    static void configureSlider (juce::Slider& slider, double resetValue);
    void applyUiScale();

    // The knobs: a thick track arc, a value arc, a dark body with a pointer and a bright dot on
    // the arc at the value, all in the mustard palette and following the editor's UI scale.
    class MustardKnobLookAndFeel : public vyk::ui::ScaledLookAndFeel
    {
    public:
        ~MustardKnobLookAndFeel() override = default;

        juce::Font getLabelFont (juce::Label&) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

        // The figures one knob is drawn with.
        struct Geometry
        {
            float scale, margin, radius, centreX, centreY, arcRadius, arcStroke, bodyRadius, dotRadius;
        };
        Geometry geometry (int x, int y, int width, int height) const noexcept;
    };

    // Text of the two knobs, as shown and as typed.
    static juce::String formatCrossover (double hz);
    static std::optional<double> parseCrossover (const juce::String& text);
    static juce::String formatBeam (double percent);
    static std::optional<double> parseBeam (const juce::String& text);

private:
    friend struct HarnselEditorTestAccess;

    void setUpKnob (Knob knob);

    HarnselAudioProcessor& processorRef;
    float uiScale = 1.0f;
    MustardKnobLookAndFeel knobLookAndFeel;
    vyk::ui::UtilityToolbar toolbar;
    juce::Label titleLabel;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    std::array<juce::Label, numKnobs> knobCaptions;
    std::array<juce::Slider, numKnobs> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> knobAttachments;
    vyk::ui::EditorSupport support { *this };
    HarnselEditorLayout layout; // as resized() last laid out the window; paint() draws from it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarnselAudioProcessorEditor)
};
