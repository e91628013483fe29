#pragma once

#include "BandLayerMeterStrip.h"
#include "BrisquelEditorLayout.h"
#include "PluginProcessor.h"

#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>
#include <ui/VykRotaryKnobLookAndFeel.h>

#include <array>
#include <memory>
#include <utility>

// Brisquel's window: the toolbar, the title row with the UI-scale choice, the band meter strip, a
// row of seven knobs, and a panel with the tilt knob, the detector and curve selectors, the
// look-ahead switch and knob and the channel-link knob. Selectors, captions and meters follow the
// processor on a 16 ms timer, a public base so that a benchmark can stop it and tick it by hand.
class BrisquelAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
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

    using Attachment = std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>;

    // A knob of the table the editor sets up, attaches and scales its knobs from.
    struct KnobEntry
    {
        juce::Slider& slider;
        juce::Label& label;
        Attachment& attachment;
        const char* id;
        const char* caption;
        const char* suffix;
        int decimals; // decimalsFromStep: as many as the parameter's step needs
        float textBoxWidth; // at a UI scale of 1
    };
    static constexpr int knobCount = 10;
    std::array<KnobEntry, knobCount> knobTable();
    // The top row's knobs and captions, in the order of brisquel::RowKnob.
    std::array<std::pair<juce::Slider*, juce::Label*>, brisquel::rowKnobCount> rowKnobs();

    void setUpHeader();
    void setUpKnobs();
    void setUpSelectors();
    void attachKnobs();
    // The attachment of a slider to the tree's parameter, or none when the tree lacks the ID.
    static Attachment attachmentFor (juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::Slider&);
    // The tree's raw value for the ID, or null when it lacks it.
    static const std::atomic<float>* rawValueOf (juce::AudioProcessorValueTreeState&, const juce::String& parameterId);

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

    Attachment thresholdAttachment, kneeAttachment, ratioAttachment, makeupAttachment, tiltAttachment, attackAttachment,
        holdAttachment, releaseAttachment, channelLinkAttachment, lookAheadAttachment;
    vyk::ui::EditorSupport support { *this };

    // The raw values of the selectors the timer reads (looked up once). A choice parameter turns
    // whatever a host writes into an index, so these always hold a number the processing reads as
    // they are. The look-ahead switch can hold a value that is not a number: it is read through the
    // processor, as the processing takes it.
    const std::atomic<float>* detectorModeValue = nullptr;
    const std::atomic<float>* attackModeValue = nullptr;
    const std::atomic<float>* curveModeValue = nullptr;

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

    brisquel::EditorLayout layout;
    float uiScale = 1.0f;
    ScaledRotaryLookAndFeel rotaryLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisquelAudioProcessorEditor)
};
