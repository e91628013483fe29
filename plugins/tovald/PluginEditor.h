#pragma once

#include "PluginProcessor.h"
#include "TovaldEditorLayout.h"

#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>
#include <ui/VykRotaryKnobLookAndFeel.h>

#include <array>
#include <memory>

// Tovald's window: the toolbar, a header with the brand mark, the title and the UI-scale choice;
// a row of seven knobs for the main compressor settings; a framed second row with the key filter,
// the detector and curve choices, the look-ahead and the channel link; and at the right a
// gain-reduction meter for every output channel with the largest reduction as text. The meters'
// timer is a public base so that a benchmark can stop it and tick it by hand.
class TovaldAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer
{
public:
    explicit TovaldAudioProcessorEditor (TovaldAudioProcessor&);
    ~TovaldAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The thin-arc knob shared with the other compressors, its scale clamped to 0.5 .. 1.0.
    class ScaledRotaryLookAndFeel : public vyk::ui::RotaryKnobLookAndFeel
    {
    public:
        ScaledRotaryLookAndFeel() : RotaryKnobLookAndFeel (Settings { 1.0f, 0.0f }) {}
    };

    static constexpr int numKnobs = tovald::ui::numKnobs;
    static constexpr int numCaptions = tovald::ui::numCaptions;

    // The part of a meter bar that a reduction of `reductionDb` fills, growing down from the
    // top: full at 60 dB and beyond, empty at 0 or below and for a value that is not a number.
    static juce::Rectangle<float> meterFillArea (juce::Rectangle<float> bar, float reductionDb, float s) noexcept;

private:
    friend struct TovaldEditorTestAccess;

    void timerCallback() override;
    void setUpHeader();
    void setUpKnobs();
    void setUpCaption (juce::Label& caption, const char* text);
    void setUpSegmentedButtons();
    void applyUiScale();
    void refreshSegmentedButtons();
    void updateDetectionDependentLabels();

    void writeChoice (const char* parameterId, int index);
    void toggleLookAhead();

    // The number of meters: the processor's output channels limited to 1 .. 16.
    int meterCount() const;
    // Reads the published reductions; returns the areas whose pixels change with them (nothing
    // when no reading changed).
    juce::RectangleList<int> takeMeterReadings();
    // Everything one meter bar draws on, and the whole meter panel with its readout.
    juce::Rectangle<int> meterBarArea (int index) const;
    juce::Rectangle<int> meterPanelArea() const;
    juce::String readoutText() const;

    // What lies under the meter readings: background, frames and the meter wells. Over the meter
    // panel it is drawn from a picture made once per layout, since the panel is repainted at
    // every tick while audio plays.
    void paintBackdrop (juce::Graphics&);
    void paintMeterReadings (juce::Graphics&);

    TovaldAudioProcessor& processorRef;
    vyk::ui::UtilityToolbar toolbar;
    juce::Label titleLabel;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    std::array<juce::Slider, numKnobs> knobs;
    std::array<juce::TextButton, tovald::ui::numKeySlopes> keySlopeButtons;
    std::array<juce::TextButton, tovald::ui::numDetectorSegments> detectorButtons;
    std::array<juce::TextButton, tovald::ui::numCurveSegments> attackCurveButtons;
    std::array<juce::TextButton, tovald::ui::numCurveSegments> releaseCurveButtons;
    juce::TextButton lookAheadButton;
    std::array<juce::Label, numCaptions> captionLabels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> sliderAttachments;
    vyk::ui::EditorSupport support { *this };

    TovaldEditorLayout layout;             // the last layout, for painting and the meters
    juce::Image meterBackdrop;             // the backdrop of meterPanelArea(), empty until needed
    int layoutMeterCount = 0;              // the meter count the last layout placed
    int shownMeterCount = 0;               // the readings the meters show
    std::array<float, tovald::maxChannels> shownReductions {};

    float uiScale = 1.0f;
    ScaledRotaryLookAndFeel knobLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovaldAudioProcessorEditor)
};
