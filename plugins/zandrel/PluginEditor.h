#pragma once

#include "MeterWidgets.h"
#include "PluginProcessor.h"
#include "ZandrelEditorLayout.h"

#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>
#include <ui/VykRotaryKnobLookAndFeel.h>

#include <array>
#include <memory>

// Zandrel's window: the toolbar, the title with the brand mark and the UI-scale choice, the
// overview of all 64 channels' gain reduction, the gating controls (Peak / RMS and five knobs) and
// eight channel strips (weight fader, name, gain-reduction meter) showing the layer of 8 channels
// picked in the overview. It always opens on layer 0 at 100 %: neither is stored anywhere.
class ZandrelAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit ZandrelAudioProcessorEditor (ZandrelAudioProcessor&);
    ~ZandrelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The thin-arc knob, scaled up to 1.2 with the editor's UI scale, with bold button and
    // combo-box fonts and slider text boxes that follow the scale.
    class ScaledRotaryLookAndFeel : public vyk::ui::RotaryKnobLookAndFeel
    {
    public:
        explicit ScaledRotaryLookAndFeel (const float* uiScale);
        ~ScaledRotaryLookAndFeel() override = default;
    };

    static constexpr int stripsPerLayer = ZandrelEditorLayout::numStrips;
    static constexpr int numKnobs = ZandrelEditorLayout::numKnobs;

    // The knobs of the control row, left to right.
    enum Knob
    {
        toleranceKnob,
        grMaxKnob,
        attackKnob,
        holdKnob,
        releaseKnob
    };

    // The detector modes as the parameter holds them.
    enum DetectorMode
    {
        peakMode = 0,
        rmsMode = 1
    };

    // Texts of the knobs and faders, as shown (without the unit, which the slider appends).
    static juce::String formatDecibels (double value);
    static juce::String formatMilliseconds (double value);

private:
    friend struct ZandrelEditorTestAccess;

    void setUpHeader();
    void setUpDetectionBlock();
    void setUpKnob (Knob knob);
    void setUpStrip (int strip);
    void updateLayerBinding();
    void selectLayer (int layer);
    void setDetectorMode (int mode);
    void syncDetectorModeButtons();
    void applyUiScale();
    void timerCallback() override;

    ZandrelAudioProcessor& processorRef;
    LayerOverview overview;
    vyk::ui::UtilityToolbar toolbar;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    juce::Label detectionLabel;
    juce::TextButton peakButton, rmsButton;
    std::array<juce::Slider, numKnobs> knobs;
    std::array<juce::Label, numKnobs> knobCaptions;
    std::array<juce::Slider, stripsPerLayer> weightSliders;
    std::array<juce::Label, stripsPerLayer> channelLabels;
    std::array<GainReductionMeter, stripsPerLayer> meters;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> knobAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, stripsPerLayer> weightAttachments;
    vyk::ui::EditorSupport support{ *this };
    int currentLayer = 0;
    static constexpr int noModeShown = -1;
    int shownDetectorMode = noModeShown; // what the buttons show: a DetectorMode, or not yet coloured
    float uiScale = 1.0f;
    ZandrelEditorLayout layout; // as resized() last laid out the window; paint() draws from it
    ScaledRotaryLookAndFeel lookAndFeel{ &uiScale };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZandrelAudioProcessorEditor)
};
