#pragma once

#include "BandSliderLookAndFeel.h"
#include "PluginProcessor.h"
#include "ResponsePlot.h"

#include <ui/VYKScaledLookAndFeel.h>
#include <ui/VYKUtilityToolbar.h>
#include <ui/VykEditorFrame.h>

#include <array>
#include <memory>

// Kelvane's window: the toolbar, the generator, analysis, calibration and session sections, the
// response plot of the selected output and, under it, the strip of band sliders lined up with the
// plot's frequency axis, with the master gain beside it.
//
// It reads the processor through the processor's shared values on a 33 ms timer and changes only
// what changed. Band, master, Copy, Paste and Reset EQ edits go through the processor's actions;
// the host is told that its non-parameter state changed after each of them and at the end of a
// calibration run, so that sessions holding such edits are saved. The timer is a public base so
// that a benchmark can stop it and tick it by hand.
class KelvaneCalibratorAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit KelvaneCalibratorAudioProcessorEditor (KelvaneCalibratorAudioProcessor&);
    ~KelvaneCalibratorAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void configureLinearControl (juce::Slider& slider, juce::Label& label, const juce::String& caption,
                                 const juce::String& suffix, int textBoxWidth);
    void configureBandSlider (juce::Slider& slider, juce::Label& label, float centreHz, int bandIndex);
    void applyUiScale();
    static void styleToggleButton (juce::TextButton& button);

    // Typed values: the leading number of the text, read with a decimal comma as a point and a
    // typographic minus as a minus; with `kilo`, a "k" right after the number (as in "1.25 kHz")
    // multiplies it by 1000. Nothing for text without a finite leading number.
    static std::optional<double> readTypedValue (const juce::String& text, bool kilo);

    static constexpr int maxBands = KelvaneCalibratorAudioProcessor::maxBands;
    static constexpr int numLinearControls = 8; // the horizontal sliders with a caption above them

private:
    friend struct KelvaneEditorTestAccess;

    // A band slider is vertical and has no text box from its construction on.
    struct BandSlider : juce::Slider
    {
        BandSlider() : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox) {}
    };

    // The constructor's steps, in order.
    void setUpHeader();
    void setUpSections();
    void setUpGeneratorSection();
    void setUpSessionButtons();
    void setUpLinearControls();
    void setUpDefinitionBox();
    void setUpEqualiserStrip();
    void attachParameters();

    // The horizontal sliders and their captions, in the order of the editor's table of them.
    struct LinearControlParts
    {
        juce::Slider& slider;
        juce::Label& label;
    };
    std::array<LinearControlParts, numLinearControls> linearControls();

    // Places the band sliders in the strip's columns for the band layout the processor publishes.
    void placeBandSliders (juce::Rectangle<int> columns);

    void timerCallback() override;
    void refreshBandSliders();
    void refreshMasterSlider();
    void refreshPlot();
    bool bandLayoutChanged();
    void refreshStatus (bool busy, bool low);
    void pushCorrectionRange (juce::Slider& from, juce::Slider& to);
    void tellHostStateChanged();
    void setButtonStyle (int index, juce::TextButton& button, bool alarm);

    KelvaneCalibratorAudioProcessor& processorRef;

    float uiScale = 1.0f;
    vyk::ui::ScaledLookAndFeel scaledLookAndFeel;
    KelvaneBandSliderLookAndFeel bandSliderLookAndFeel;

    vyk::ui::UtilityToolbar toolbar;
    juce::Label titleLabel;
    juce::Label uiScaleLabel;
    juce::ComboBox uiScaleBox;
    juce::GroupComponent generatorGroup, analysisGroup, calibrationGroup, sessionGroup, responseGroup, equaliserGroup;
    juce::Label destinationLabel;
    juce::ComboBox destinationBox;
    juce::TextButton groupModeButton, copyEqButton, pasteEqButton, generatorButton;
    juce::Slider noiseLevelSlider;
    juce::Label noiseLevelLabel;
    juce::Slider integrationSlider;
    juce::Label integrationLabel;
    juce::Slider targetLevelSlider;
    juce::Label targetLevelLabel;
    juce::ToggleButton autoTargetButton;
    juce::Slider autoMarginSlider;
    juce::Label autoMarginLabel;
    juce::Slider targetTiltSlider;
    juce::Label targetTiltLabel;
    juce::Slider toleranceSlider;
    juce::Label toleranceLabel;
    juce::Slider minFreqSlider;
    juce::Label minFreqLabel;
    juce::Slider maxFreqSlider;
    juce::Label maxFreqLabel;
    juce::Label definitionLabel;
    juce::ComboBox definitionBox;
    juce::TextButton startButton, measureNoiseFloorButton, stopButton, resetEqButton;
    juce::Label statusLabel;
    KelvaneResponsePlot responsePlot;
    juce::Slider masterSlider;
    juce::Label masterLabel;
    // The band sliders stand in a layer of their own that covers the window and lets clicks through
    // to them; the labels in one that is never shown. Kept apart from the other controls, the 961
    // of each cost nothing when something else repaints, and nothing when the window closes.
    juce::Component bandSliderLayer, bandLabelHolder;
    std::array<BandSlider, maxBands> bandSliders;
    std::array<juce::Label, maxBands> bandLabels;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::unique_ptr<ComboBoxAttachment> destinationAttachment;
    std::unique_ptr<ButtonAttachment> groupModeAttachment, noiseEnabledAttachment, autoTargetAttachment;
    std::array<std::unique_ptr<SliderAttachment>, numLinearControls> sliderAttachments; // as linearControls()
    std::unique_ptr<ComboBoxAttachment> rtaBandwidthAttachment;
    vyk::ui::EditorSupport support { *this };

    bool updatingBandSliders = false;
    bool updatingMasterSlider = false;
    bool updatingCorrectionRange = false;
    bool userEditingMinFreq = false, userEditingMaxFreq = false; // a drag or typed entry is under way
    bool bandEditUnreported = false, masterEditUnreported = false;

    // What the timer last saw, so that it changes only what changed.
    int lastBandCount = -1;
    std::array<float, maxBands> laidOutCentres {};
    int lastOutputCount = -1;
    int lastStatusKey = -1;
    std::array<int, 8> buttonStyles;
    KelvaneResponsePlot::Curves plotScratch;

    juce::Rectangle<int> bandTrackArea, bandLabelArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneCalibratorAudioProcessorEditor)
};
