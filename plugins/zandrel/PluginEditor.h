#pragma once

#include "MeterWidgets.h"
#include "PluginProcessor.h"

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

    static constexpr int stripsPerLayer = 8;

    // Texts of the knobs and faders, as shown (without the unit, which the slider appends).
    static juce::String formatDecibels (double value);
    static juce::String formatMilliseconds (double value);

private:
    friend struct ZandrelEditorTestAccess;

    void configureFineSlider (juce::Slider& slider, juce::Label& label, const juce::String& name,
                              const juce::String& suffix);
    void configureWeightSlider (juce::Slider& slider);
    void attachKnob (std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment,
                     juce::Slider& slider, const juce::String& parameterId, const juce::String& suffix);
    void updateLayerBinding();
    void selectLayer (int layer);
    void setDetectorMode (int mode);
    void syncDetectorModeButtons();
    void applyUiScale();
    void timerCallback() override;

    // Figures of the painting, from the current layout.
    juce::Rectangle<float> titleArea() const;
    juce::Rectangle<int> accentLineArea() const;
    juce::Rectangle<float> controlPanelArea() const;
    float brandRowTop() const;

    ZandrelAudioProcessor& processorRef;
    LayerOverview overview;
    vyk::ui::UtilityToolbar toolbar;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    juce::Label detectionLabel;
    juce::TextButton peakButton, rmsButton;
    juce::Slider toleranceSlider, grMaxSlider, attackSlider, holdSlider, releaseSlider;
    juce::Label toleranceLabel, grMaxLabel, attackLabel, holdLabel, releaseLabel;
    std::array<juce::Slider, stripsPerLayer> weightSliders;
    std::array<juce::Label, stripsPerLayer> channelLabels;
    std::array<GainReductionMeter, stripsPerLayer> meters;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> toleranceAttachment, grMaxAttachment,
        attackAttachment, holdAttachment, releaseAttachment;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, stripsPerLayer> weightAttachments;
    vyk::ui::EditorSupport support{ *this };
    int currentLayer = 0;
    int shownDetectorMode = -1; // what the buttons show: 0 Peak, 1 RMS, -1 not yet coloured
    float uiScale = 1.0f;
    ScaledRotaryLookAndFeel lookAndFeel{ &uiScale };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZandrelAudioProcessorEditor)
};
