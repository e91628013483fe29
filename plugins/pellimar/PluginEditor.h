#pragma once

#include "PellimarEditorLayout.h"
#include "PluginProcessor.h"

#include <ui/VYKScaledLookAndFeel.h>
#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>

#include <array>
#include <memory>

// Pellimar's window: the toolbar, the header with the brand mark, the title and the UI-scale
// choice, the "Upmix Setup" group (status line, output format, the Active and Bypass indicators,
// eight sliders and the steering curve) and the channel table, which shows for every input and
// output channel its number, its name and its block level. A 41 ms timer polls what the processor
// publishes and changes only the cells whose text or dimming changed; it is a public base so that a
// benchmark can stop it and tick it by hand.
class PellimarAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit PellimarAudioProcessorEditor (PellimarAudioProcessor&);
    ~PellimarAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The text of a channel's block level: one decimal and " dB", or "-inf dB" when the shown
    // tenth is at or below -119.5 dB (a level that is not a number counts as silence).
    static juce::String levelText (float levelDb);

private:
    friend struct PellimarEditorTestAccess;

    static constexpr int numColumns = pellimar::numTableColumns;
    static constexpr int numSliders = pellimar::numSetupSliders;

    void timerCallback() override;
    void applyUiScale();

    // The constructor's steps, in the order the children are added.
    void setUpHeader();
    void setUpGroups();
    void setUpFormatAndIndicators();
    void setUpSliders();
    void setUpSteeringCurve();
    void setUpChannelTable();
    void attachToParameters();

    // What one column of the table last showed of a channel's level, so that an unchanged reading
    // is neither formatted nor set again.
    struct LevelCell
    {
        bool shown = false; // false: the cell reads "-" (or has not been set yet)
        float levelDb = 0.0f;
    };
    void showLevel (juce::Label& label, LevelCell& cell, bool present, float levelDb);

    PellimarAudioProcessor& processorRef;
    vyk::ui::UtilityToolbar toolbar;
    juce::Label titleLabel;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    juce::Label statusLabel;
    juce::GroupComponent setupGroup;
    juce::Label outputFormatLabel;
    juce::ComboBox outputFormatBox;
    juce::TextButton activeButton;
    juce::TextButton bypassButton;
    // The setup sliders and their captions, in the order of the slider table.
    std::array<juce::Slider, numSliders> sliders;
    std::array<juce::Label, numSliders> sliderCaptions;
    juce::Label steeringCurveLabel;
    juce::ComboBox steeringCurveBox;
    juce::GroupComponent inputGroup;
    juce::GroupComponent outputGroup;
    std::array<juce::Label, numColumns> inputIndexLabels;
    std::array<juce::Label, numColumns> inputNameLabels;
    std::array<juce::Label, numColumns> inputLevelLabels;
    std::array<juce::Label, numColumns> outputIndexLabels;
    std::array<juce::Label, numColumns> outputNameLabels;
    std::array<juce::Label, numColumns> outputLevelLabels;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> outputFormatAttachment;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numSliders> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> steeringCurveAttachment;
    float uiScale = 1.0f;
    vyk::ui::ScaledLookAndFeel lookAndFeel;
    std::array<LevelCell, numColumns> inputLevelCells, outputLevelCells;
    vyk::ui::EditorSupport support { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellimarAudioProcessorEditor)
};
