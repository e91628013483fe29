#pragma once

#include "BandLayerMeterStrip.h"
#include "PluginProcessor.h"

#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>
#include <ui/VykRotaryKnobLookAndFeel.h>

#include <memory>

// Brisquel's window: the toolbar, the title row with the UI-scale choice, the band meter strip, a
// row of seven knobs, and a panel with the tilt knob, the detector and curve selectors, the
// look-ahead switch and knob and the channel-link knob. Selectors, captions and meters follow the
// processor on a 16 ms timer.
class BrisquelAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit BrisquelAudioProcessorEditor (BrisquelAudioProcessor&);
    ~BrisquelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The meter strip's readings and mute actions, wired to this processor.
    static BandLayerMeterStrip::Sources meterStripSources (BrisquelAudioProcessor&);

    // The thin-arc knob with bold button and box fonts, at the editor's UI scale (the knob's own
    // scale is held to 0.5 .. 1.0; a text button's font is at least 8 × the scale).
    class ScaledRotaryLookAndFeel : public vyk::ui::RotaryKnobLookAndFeel
    {
    public:
        ScaledRotaryLookAndFeel() : RotaryKnobLookAndFeel (Settings { 1.0f, 8.0f }) {}
        ~ScaledRotaryLookAndFeel() override = default;
    };

private:
    friend struct BrisquelEditorTestAccess;

    void timerCallback() override;
    void configureSlider (juce::Slider& slider, juce::Label& label, const juce::String& caption);
    void setChoiceIndex (const juce::String& parameterId, int index);
    void toggleLookAhead();
    void applyUiScale();
    void refreshSegmentedButtons();
    void updateDetectionDependentLabels();
    // The parameter's choice index (rounded halves away from zero), or the fallback when the
    // value is missing or not a number.
    static int choiceOf (const std::atomic<float>* value, int fallback) noexcept;
    bool lookAheadOn() const noexcept;

    BrisquelAudioProcessor& audioProcessor;
    vyk::ui::UtilityToolbar toolbar;
    juce::Label titleLabel;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    BandLayerMeterStrip meterStrip;

    juce::Slider thresholdSlider, kneeSlider, ratioSlider, makeupSlider, tiltSlider, attackSlider, holdSlider,
        releaseSlider, channelLinkSlider, lookAheadSlider;
    juce::Label thresholdLabel, kneeLabel, ratioLabel, makeupLabel, tiltLabel, attackLabel, holdLabel, releaseLabel,
        channelLinkLabel, lookAheadLabel;

    juce::Label detectionLabel;
    juce::TextButton peakButton, rmsButton;
    juce::Label attackCurveLabel;
    juce::TextButton attackLinButton, attackLogButton;
    juce::Label releaseCurveLabel;
    juce::TextButton releaseLinButton, releaseLogButton;
    juce::TextButton lookAheadButton;

    using Attachment = std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>;
    Attachment thresholdAttachment, kneeAttachment, ratioAttachment, makeupAttachment, tiltAttachment, attackAttachment,
        holdAttachment, releaseAttachment, channelLinkAttachment, lookAheadAttachment;
    vyk::ui::EditorSupport support { *this };

    // The raw values the timer reads (looked up once).
    const std::atomic<float>* detectorModeValue = nullptr;
    const std::atomic<float>* attackModeValue = nullptr;
    const std::atomic<float>* curveModeValue = nullptr;
    const std::atomic<float>* lookAheadEnabledValue = nullptr;

    // What the selectors and captions show now (detector, attack and release curve index,
    // look-ahead on), so that a tick that finds the same changes nothing.
    struct Shown
    {
        int detector = -1, attackCurve = -1, releaseCurve = -1;
        bool lookAhead = false;
        bool operator== (const Shown& o) const noexcept
        {
            return detector == o.detector && attackCurve == o.attackCurve && releaseCurve == o.releaseCurve
                   && lookAhead == o.lookAhead;
        }
    };
    Shown shownSelectors;
    int shownRmsCaptions = -1;

    juce::Rectangle<float> panelBounds;
    float uiScale = 1.0f;
    ScaledRotaryLookAndFeel rotaryLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisquelAudioProcessorEditor)
};
