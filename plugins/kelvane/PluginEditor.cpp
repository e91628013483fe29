#include "PluginEditor.h"

#include <cmath>

namespace
{
using vyk::ui::makeFont;

const juce::Colour comboBackground (0xff121b2b), comboOutline (0xff4a5d7b), comboText (0xfff2e9d6),
    comboButton (0xff2d3f5a);
const juce::Colour captionText (0xffdce9ff);
const juce::Colour smallText (0xff9fb4ce);
const juce::Colour accent (0xff63b8ff);

constexpr int toggleButtonCount = 8;

void styleComboBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, comboBackground);
    box.setColour (juce::ComboBox::outlineColourId, comboOutline);
    box.setColour (juce::ComboBox::textColourId, comboText);
    box.setColour (juce::ComboBox::buttonColourId, comboButton);
}

void setSliderColours (juce::Slider& slider, juce::uint32 background, juce::uint32 track, juce::uint32 thumb,
                       juce::uint32 boxBackground)
{
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (background));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (track));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (thumb));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xfff2e9d6));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (boxBackground));
    slider.setColour (juce::Slider::textBoxOutlineColourId, comboOutline);
}

// Takes up to `amount` pixels off one side of `area`, never more than there is and never less
// than nothing.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), amount));
}

juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromBottom (juce::jlimit (0, area.getHeight(), amount));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (juce::jlimit (0, area.getWidth(), amount));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromRight (juce::jlimit (0, area.getWidth(), amount));
}

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// The window's background, a vertical gradient over its height, as seen from `origin`.
juce::ColourGradient backgroundGradient (float height, juce::Point<int> origin)
{
    juce::ColourGradient gradient (juce::Colour (0xff070d1a), (float) -origin.x, (float) -origin.y, juce::Colour (0xff11233d),
                                   (float) -origin.x, height - (float) origin.y, false);
    gradient.addColour (0.52, juce::Colour (0xff0e1a30));
    return gradient;
}

// Whether the user holds this slider: a mouse button is down on it or its thumb is being dragged.
bool isHeld (const juce::Slider& slider)
{
    return slider.getThumbBeingDragged() >= 0 || slider.isMouseButtonDown();
}
} // namespace

//==============================================================================
KelvaneCalibratorAudioProcessorEditor::KelvaneCalibratorAudioProcessorEditor (KelvaneCalibratorAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Kelvane", accent })
{
    buttonStyles.fill (-1);
    scaledLookAndFeel.scale = &uiScale;
    setLookAndFeel (&scaledLookAndFeel);
    addAndMakeVisible (toolbar);

    titleLabel.setText ("Kelvane", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (vyk::ui::titleFont (26.0f));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff2e9d6));
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, juce::Colour (0xffc8c0b2));
    uiScaleLabel.setFont (makeFont (12.0f, juce::Font::bold));
    addAndMakeVisible (uiScaleLabel);

    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoiceId,
                              { comboBackground, comboOutline, comboText, comboButton });
    uiScaleBox.onChange = [this] {
        // The choice is kept in the processor only; the state block carries it.
        processorRef.setUiScaleChoiceId (vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    {
        juce::GroupComponent* groups[] = { &generatorGroup, &analysisGroup, &calibrationGroup,
                                           &sessionGroup,   &responseGroup, &equaliserGroup };
        const char* captions[] = { "Signal Generator", "Analysis", "Calibration",
                                   "Session",          "Response", "Graphic EQ (Selected Destination)" };
        for (int i = 0; i < 6; ++i)
        {
            groups[i]->setText (captions[i]);
            groups[i]->setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xff3b5c86));
            groups[i]->setColour (juce::GroupComponent::textColourId, juce::Colour (0xffcfe1fa));
            addAndMakeVisible (*groups[i]);
        }
    }

    destinationLabel.setText ("Destination", juce::dontSendNotification);
    destinationLabel.setJustificationType (juce::Justification::centredLeft);
    destinationLabel.setColour (juce::Label::textColourId, captionText);
    destinationLabel.setFont (makeFont (13.0f, juce::Font::bold));
    addAndMakeVisible (destinationLabel);
    for (int i = 1; i <= 16; ++i)
        destinationBox.addItem ("Out " + juce::String (i), i);
    styleComboBox (destinationBox);
    destinationBox.onChange = [this] {
        refreshBandSliders();
        refreshMasterSlider();
    };
    addAndMakeVisible (destinationBox);

    groupModeButton.setButtonText ("Group mode");
    groupModeButton.setClickingTogglesState (true);
    groupModeButton.onClick = [this] {
        refreshBandSliders();
        refreshMasterSlider();
    };
    addAndMakeVisible (groupModeButton);

    copyEqButton.setButtonText ("Copy GEQ");
    copyEqButton.onClick = [this] { processorRef.copyEq(); };
    addAndMakeVisible (copyEqButton);
    pasteEqButton.setButtonText ("Paste GEQ");
    pasteEqButton.onClick = [this] {
        if (! processorRef.clipboard.valid)
            return;
        processorRef.pasteEq();
        refreshBandSliders();
        refreshMasterSlider();
        tellHostStateChanged();
    };
    addAndMakeVisible (pasteEqButton);

    generatorButton.setButtonText ("Enable Generator");
    generatorButton.setClickingTogglesState (true);
    addAndMakeVisible (generatorButton);

    startButton.setButtonText ("Start");
    startButton.onClick = [this] { processorRef.startCalibration(); };
    measureNoiseFloorButton.setButtonText ("Measure Noise Floor");
    measureNoiseFloorButton.onClick = [this] { processorRef.requestNoiseFloorMeasurement(); };
    stopButton.setButtonText ("Stop");
    stopButton.onClick = [this] { processorRef.stopCalibration(); };
    resetEqButton.setButtonText ("Reset EQ");
    resetEqButton.onClick = [this] {
        processorRef.resetEq();
        refreshBandSliders();
        refreshMasterSlider();
        tellHostStateChanged();
    };
    for (auto* b : { &startButton, &measureNoiseFloorButton, &stopButton, &resetEqButton })
        addAndMakeVisible (*b);

    statusLabel.setText ("Status: READY", juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc8d6ea));
    statusLabel.setFont (makeFont (13.0f, juce::Font::bold));
    addAndMakeVisible (statusLabel);

    configureLinearControl (noiseLevelSlider, noiseLevelLabel, "Level", " dB", 78);
    configureLinearControl (integrationSlider, integrationLabel, "Integration", " s", 78);
    configureLinearControl (targetLevelSlider, targetLevelLabel, "Target Level", " dB", 78);
    autoTargetButton.setButtonText ("Auto");
    autoTargetButton.setColour (juce::ToggleButton::textColourId, captionText);
    addAndMakeVisible (autoTargetButton);
    configureLinearControl (autoMarginSlider, autoMarginLabel, "Auto Margin", " dB", 74);
    configureLinearControl (targetTiltSlider, targetTiltLabel, "Target Tilt", " dB/oct", 90);
    configureLinearControl (toleranceSlider, toleranceLabel, "Tolerance", " dB", 90);
    configureLinearControl (minFreqSlider, minFreqLabel, "Min Correction Freq", " Hz", 90);
    configureLinearControl (maxFreqSlider, maxFreqLabel, "Max Correction Freq", " Hz", 90);

    // The two ends of the correction range push each other only when the user moves one of them:
    // automation, undo and presets set them as they are.
    minFreqSlider.onDragStart = [this] { userEditingMinFreq = true; };
    minFreqSlider.onDragEnd = [this] { userEditingMinFreq = false; };
    maxFreqSlider.onDragStart = [this] { userEditingMaxFreq = true; };
    maxFreqSlider.onDragEnd = [this] { userEditingMaxFreq = false; };
    minFreqSlider.onValueChange = [this] {
        if (userEditingMinFreq && minFreqSlider.getValue() > maxFreqSlider.getValue())
            pushCorrectionRange (minFreqSlider, maxFreqSlider);
    };
    maxFreqSlider.onValueChange = [this] {
        if (userEditingMaxFreq && maxFreqSlider.getValue() < minFreqSlider.getValue())
            pushCorrectionRange (maxFreqSlider, minFreqSlider);
    };

    definitionLabel.setText ("Definition", juce::dontSendNotification);
    definitionLabel.setJustificationType (juce::Justification::centredLeft);
    definitionLabel.setColour (juce::Label::textColourId, captionText);
    definitionLabel.setFont (makeFont (12.5f, juce::Font::bold));
    addAndMakeVisible (definitionLabel);
    {
        const char* items[] = { "1/3 octave", "1/6 octave", "1/12 octave", "1/24 octave", "1/48 octave" };
        for (int i = 0; i < 5; ++i)
            definitionBox.addItem (items[i], i + 1);
    }
    styleComboBox (definitionBox);
    addAndMakeVisible (definitionBox);

    addAndMakeVisible (responsePlot);

    bandSliderLayer.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (bandSliderLayer);
    addChildComponent (bandLabelHolder);
    {
        const int n = processorRef.numBands;
        for (int k = 0; k < maxBands; ++k)
            configureBandSlider (bandSliders[(size_t) k], bandLabels[(size_t) k],
                                 k < n ? processorRef.bandCentreFrequencies[k].load() : 0.0f, k);
    }

    masterSlider.setSliderStyle (juce::Slider::LinearVertical);
    masterSlider.setRange (-15.0, 15.0, 0.1);
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 18);
    setSliderColours (masterSlider, 0xff273853, 0xff2f79bf, 0xffe3f4ff, 0xff111a2b);
    vyk::ui::installValueText (
        masterSlider, [] (double v) { return juce::String (v, 1); },
        [] (const juce::String& text) { return readTypedValue (text, false); });
    masterSlider.onValueChange = [this] {
        if (updatingMasterSlider)
            return;
        processorRef.setMasterGain ((float) masterSlider.getValue());
        masterEditUnreported = true;
    };
    masterSlider.onDragEnd = [this] {
        if (std::exchange (masterEditUnreported, false))
            tellHostStateChanged();
    };
    addAndMakeVisible (masterSlider);
    masterLabel.setText ("Master", juce::dontSendNotification);
    masterLabel.setJustificationType (juce::Justification::centred);
    masterLabel.setColour (juce::Label::textColourId, smallText);
    masterLabel.setFont (makeFont (9.5f, juce::Font::bold));
    addAndMakeVisible (masterLabel);

    auto& tree = processorRef.parameters;
    destinationAttachment = std::make_unique<ComboBoxAttachment> (tree, "destination", destinationBox);
    groupModeAttachment = std::make_unique<ButtonAttachment> (tree, "groupMode", groupModeButton);
    noiseEnabledAttachment = std::make_unique<ButtonAttachment> (tree, "noiseEnabled", generatorButton);
    autoTargetAttachment = std::make_unique<ButtonAttachment> (tree, "autoTarget", autoTargetButton);
    const struct
    {
        std::unique_ptr<SliderAttachment>* attachment;
        const char* id;
        juce::Slider* slider;
        bool kilo;
    } sliders[] = { { &noiseLevelAttachment, "noiseLevel", &noiseLevelSlider, false },
                    { &integrationAttachment, "integrationMs", &integrationSlider, false },
                    { &targetOffsetAttachment, "targetOffset", &targetLevelSlider, false },
                    { &autoTargetMarginAttachment, "autoTargetMargin", &autoMarginSlider, false },
                    { &targetTiltAttachment, "targetTilt", &targetTiltSlider, false },
                    { &autoToleranceAttachment, "autoTolerance", &toleranceSlider, false },
                    { &minCorrectionFreqAttachment, "minCorrectionFreq", &minFreqSlider, true },
                    { &maxCorrectionFreqAttachment, "maxCorrectionFreq", &maxFreqSlider, true } };
    for (auto& s : sliders)
    {
        *s.attachment = std::make_unique<SliderAttachment> (tree, s.id, *s.slider);
        // The parameter's own text stays; typed text is read as the user means it.
        vyk::ui::installValueText (*s.slider, s.slider->textFromValueFunction,
                                   [kilo = s.kilo] (const juce::String& text) { return readTypedValue (text, kilo); });
        support.trackGestures (*s.slider, tree, s.id);
    }
    rtaBandwidthAttachment = std::make_unique<ComboBoxAttachment> (tree, "rtaBandwidth", definitionBox);
    definitionBox.setSelectedId (juce::jlimit (1, 5, definitionBox.getSelectedId()), juce::dontSendNotification);

    setSize (1450, 920);
    applyUiScale();
    refreshBandSliders();
    refreshMasterSlider();
    startTimer (33);
}

KelvaneCalibratorAudioProcessorEditor::~KelvaneCalibratorAudioProcessorEditor()
{
    stopTimer();
    // Closed in the middle of a drag of a band or the master: the edit made so far is kept, and the
    // host must hear of it all the same. No slider calls back while the window comes down.
    for (auto* slider : { &masterSlider, &minFreqSlider, &maxFreqSlider })
        slider->onValueChange = slider->onDragStart = slider->onDragEnd = nullptr;
    for (auto& slider : bandSliders)
        slider.onValueChange = slider.onDragEnd = nullptr;
    if (bandEditUnreported || masterEditUnreported)
        tellHostStateChanged();

    // Hidden first, the layer's sliders leave it without asking the window system, one by one,
    // whether the window is still showing.
    bandSliderLayer.setVisible (false);
    for (auto& slider : bandSliders)
        slider.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void KelvaneCalibratorAudioProcessorEditor::configureLinearControl (juce::Slider& slider, juce::Label& label,
                                                                    const juce::String& caption,
                                                                    const juce::String& suffix, int textBoxWidth)
{
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, captionText);
    label.setFont (makeFont (12.5f, juce::Font::bold));
    addAndMakeVisible (label);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 22);
    setSliderColours (slider, 0xff26354f, 0xff57c2ff, 0xffe9f4ff, 0xff0f1829);
    slider.setTextValueSuffix (suffix);
    addAndMakeVisible (slider);
}

void KelvaneCalibratorAudioProcessorEditor::configureBandSlider (juce::Slider& slider, juce::Label& label,
                                                                 float centreHz, int bandIndex)
{
    slider.setRange (-15.0, 15.0, 0.1);
    setSliderColours (slider, 0xff273853, 0xff56b3ff, 0xffe3f4ff, 0xff111a2b);
    slider.setLookAndFeel (&bandSliderLookAndFeel);
    slider.onValueChange = [this, bandIndex, &slider] {
        if (updatingBandSliders)
            return;
        processorRef.setBandGain (bandIndex, (float) slider.getValue());
        bandEditUnreported = true;
    };
    slider.onDragEnd = [this] {
        if (std::exchange (bandEditUnreported, false))
            tellHostStateChanged();
    };
    bandSliderLayer.addAndMakeVisible (slider);

    label.setText (vyk::kelvane::ui::formatFrequency (centreHz), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, smallText);
    label.setFont (makeFont (9.5f, juce::Font::bold));
    bandLabelHolder.addChildComponent (label);
}

std::optional<double> KelvaneCalibratorAudioProcessorEditor::readTypedValue (const juce::String& text, bool kilo)
{
    return vyk::ui::readTypedNumber (text, kilo);
}

void KelvaneCalibratorAudioProcessorEditor::tellHostStateChanged()
{
    processorRef.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged (true));
}

void KelvaneCalibratorAudioProcessorEditor::pushCorrectionRange (juce::Slider& from, juce::Slider& to)
{
    if (updatingCorrectionRange)
        return;
    const juce::ScopedValueSetter<bool> pushing (updatingCorrectionRange, true);
    // As a drag of the other slider, so that its parameter moves inside a gesture of its own.
    const juce::Slider::ScopedDragNotification gesture (to);
    to.setValue (from.getValue(), juce::sendNotificationSync);
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::applyUiScale()
{
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    const float k = vyk::ui::drawingScale (uiScale);
    bandSliderLookAndFeel.scale = k;
    responsePlot.setScale (k);

    const float u = uiScale;
    vyk::ui::setFontIfChanged (titleLabel, vyk::ui::titleFont (26.0f * u));
    vyk::ui::setFontIfChanged (uiScaleLabel, makeFont (12.0f * u, juce::Font::bold));
    vyk::ui::setFontIfChanged (destinationLabel, makeFont (13.0f * u, juce::Font::bold));
    vyk::ui::setFontIfChanged (statusLabel, makeFont (13.0f * u, juce::Font::bold));
    vyk::ui::setFontIfChanged (definitionLabel, makeFont (12.5f * u, juce::Font::bold));
    for (auto* caption : { &noiseLevelLabel, &integrationLabel, &targetLevelLabel, &autoMarginLabel, &targetTiltLabel,
                           &toleranceLabel, &minFreqLabel, &maxFreqLabel })
        vyk::ui::setFontIfChanged (*caption, makeFont (12.5f * u, juce::Font::bold));
    vyk::ui::setFontIfChanged (masterLabel, makeFont (9.5f * u, juce::Font::bold));

    const struct
    {
        juce::Slider* slider;
        float width;
    } boxes[] = { { &noiseLevelSlider, 78.0f }, { &integrationSlider, 78.0f }, { &targetLevelSlider, 78.0f },
                  { &autoMarginSlider, 74.0f }, { &targetTiltSlider, 90.0f },  { &toleranceSlider, 90.0f },
                  { &minFreqSlider, 90.0f },    { &maxFreqSlider, 90.0f } };
    for (auto& b : boxes)
        b.slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, juce::roundToInt (b.width * u),
                                   juce::roundToInt (22.0f * u));
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, juce::roundToInt (50.0f * u),
                                  juce::roundToInt (18.0f * u));

    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (1450, 962, uiScale));
    repaint();
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::resized()
{
    const float k = vyk::ui::drawingScale (uiScale);
    const auto R = [k] (float v) { return vyk::ui::scaled (v, k); };
    const auto T = [k] (float v) { return (int) (v * k); };
    const int f = T (10.0f);

    const int toolbarHeight = toolbar.getPreferredHeight();
    toolbar.setBounds (0, 0, getWidth(), toolbarHeight);

    auto content = getLocalBounds().withTrimmedTop (juce::jmin (toolbarHeight, getHeight())).reduced (R (20.0f), R (20.0f));

    // Header: the UI-scale choice at the right, room for the brand mark at the left, the title between.
    {
        auto header = takeTop (content, R (46.0f));
        const auto uiScaleControls = vyk::ui::takeUiScaleControls (header, k);
        uiScaleLabel.setBounds (uiScaleControls.label);
        uiScaleBox.setBounds (uiScaleControls.box);
        takeLeft (header, R (200.0f));
        titleLabel.setBounds (header);
    }
    takeTop (content, R (10.0f));

    // The four sections side by side.
    {
        auto row = takeTop (content, T (286.0f));
        const int l = juce::jmin (row.getWidth(), row.getWidth() - f - T (208.0f));
        const int third = (l - 2 * f) / 3;
        auto left = takeLeft (row, l);
        generatorGroup.setBounds (takeLeft (left, juce::jmin (l, third)));
        takeLeft (left, f);
        analysisGroup.setBounds (takeLeft (left, third));
        takeLeft (left, f);
        calibrationGroup.setBounds (left);
        takeLeft (row, f);
        sessionGroup.setBounds (row);
    }

    auto inner = [T] (const juce::Component& group) { return group.getBounds().reduced (T (12.0f), T (28.0f)); };
    auto splitRow = [T] (juce::Rectangle<int> row, juce::Component& a, juce::Component& b) {
        const int half = row.getWidth() / 2;
        a.setBounds (row.getX(), row.getY(), half - juce::jmin (half, T (3.0f)), row.getHeight());
        const int bx = row.getX() + half + juce::jmin (row.getWidth() - half, T (3.0f));
        b.setBounds (bx, row.getY(), row.getRight() - bx, row.getHeight());
    };
    {
        auto area = inner (generatorGroup);
        destinationLabel.setBounds (takeTop (area, T (16.0f)));
        splitRow (takeTop (area, T (24.0f)), destinationBox, groupModeButton);
        takeTop (area, T (4.0f));
        splitRow (takeTop (area, T (24.0f)), copyEqButton, pasteEqButton);
        takeTop (area, T (4.0f));
        generatorButton.setBounds (takeTop (area, T (24.0f)));
        takeTop (area, T (4.0f));
        noiseLevelLabel.setBounds (takeTop (area, T (16.0f)));
        noiseLevelSlider.setBounds (takeTop (area, T (22.0f)));
    }
    {
        auto area = inner (analysisGroup);
        const std::pair<juce::Label*, juce::Slider*> rows[] = { { &minFreqLabel, &minFreqSlider },
                                                                { &maxFreqLabel, &maxFreqSlider },
                                                                { &toleranceLabel, &toleranceSlider },
                                                                { &integrationLabel, &integrationSlider } };
        for (size_t i = 0; i < 4; ++i)
        {
            if (i > 0)
                takeTop (area, T (4.0f));
            rows[i].first->setBounds (takeTop (area, T (18.0f)));
            rows[i].second->setBounds (takeTop (area, T (22.0f)));
        }
    }
    {
        auto area = inner (calibrationGroup);
        targetLevelLabel.setBounds (takeTop (area, T (20.0f)));
        auto row = takeTop (area, T (24.0f));
        autoTargetButton.setBounds (takeRight (row, T (64.0f)));
        takeRight (row, T (6.0f));
        targetLevelSlider.setBounds (row);
        takeTop (area, T (6.0f));
        targetTiltLabel.setBounds (takeTop (area, T (20.0f)));
        targetTiltSlider.setBounds (takeTop (area, T (24.0f)));
        takeTop (area, T (6.0f));
        autoMarginLabel.setBounds (takeTop (area, T (20.0f)));
        autoMarginSlider.setBounds (takeTop (area, T (24.0f)));
    }
    {
        auto area = inner (sessionGroup);
        statusLabel.setBounds (takeTop (area, T (20.0f)));
        takeTop (area, T (8.0f));
        startButton.setBounds (takeTop (area, T (28.0f)));
        takeTop (area, T (6.0f));
        measureNoiseFloorButton.setBounds (takeTop (area, T (28.0f)));
        takeTop (area, T (6.0f));
        stopButton.setBounds (takeTop (area, T (28.0f)));
        takeTop (area, T (6.0f));
        resetEqButton.setBounds (takeTop (area, T (28.0f)));
        takeTop (area, T (8.0f));
        auto block = takeBottom (area, T (46.0f));
        definitionLabel.setBounds (takeTop (block, T (20.0f)));
        definitionBox.setBounds (takeTop (block, T (24.0f)));
    }

    takeTop (content, f);
    responseGroup.setBounds (takeTop (content, T (256.0f)));
    responsePlot.setBounds (responseGroup.getBounds().reduced (T (12.0f), T (18.0f)));
    responsePlot.setBackground (backgroundGradient ((float) getHeight(), responsePlot.getPosition()));
    takeTop (content, T (8.0f));
    equaliserGroup.setBounds (content);

    // The band strip, its frequency axis lined up with the plot's data area.
    const auto e = equaliserGroup.getBounds();
    const int innerX = e.getX() + f;
    const int innerRight = innerX + juce::jmax (e.getWidth() - 2 * f, 0);
    const int hi = juce::jmax (e.getHeight() - 2 * T (30.0f), 0);
    const int y0 = e.getY() + T (8.0f) + T (30.0f);
    const int hl = juce::jmin (hi, T (16.0f));
    const int hs = hi - hl;
    const int yl = y0 + hs;

    const auto plot = responsePlot.getBounds();
    const auto span = vyk::kelvane::ui::dataSpan ((float) plot.getX(), (float) plot.getWidth(), uiScale);
    const int left = juce::jmax (innerX, (int) std::floor (span.left));
    const int right = juce::jmin (innerRight, (int) std::ceil (span.left + span.width));
    const int sx = juce::jmin (left, right);
    int sw = juce::jmax (right - left, 0);
    if (innerRight - (sx + sw) < T (36.0f) + T (8.0f))
        sw = juce::jmax (sx + T (40.0f), innerRight - (T (8.0f) + T (36.0f))) - sx;
    const int mx = juce::jmin (sx + sw + T (8.0f), innerRight - T (36.0f));
    const int mw = innerRight - mx < T (36.0f) ? T (36.0f) : juce::jmin (T (52.0f), innerRight - mx);

    const int numBands = juce::jlimit (0, maxBands, processorRef.numBands.load());
    const int n = juce::jmax (numBands, 1);
    std::array<int, maxBands> centre;
    for (int i = 0; i < n; ++i)
    {
        const float hz = i < numBands ? processorRef.bandCentreFrequencies[i].load() : 0.0f;
        laidOutCentres[(size_t) i] = hz;
        const float fi = juce::jlimit (20.0f, 20000.0f, finiteOr (hz, 20.0f));
        centre[(size_t) i] = vyk::ui::roundHalfAway ((double) ((float) sx + (float) sw * (std::log10 (fi) - 1.30103f) / 3.0f));
    }
    lastBandCount = numBands;

    const int m = juce::jmax (sw, 1);
    for (int i = 0; i < maxBands; ++i)
    {
        auto& slider = bandSliders[(size_t) i];
        if (i >= n)
        {
            slider.setBounds (0, 0, 0, 0);
            continue;
        }
        int spacing = m;
        if (i == 0 && n >= 2)
            spacing = juce::jmin (centre[1] - centre[0], m);
        else if (i >= 1)
        {
            spacing = juce::jmin (centre[(size_t) i] - centre[(size_t) i - 1], m);
            if (i + 1 < n)
                spacing = juce::jmin (spacing, centre[(size_t) i + 1] - centre[(size_t) i]);
        }
        const double stored = (double) juce::jmax (spacing, 1);
        auto& sliderProperties = slider.getProperties();
        const bool spacingChanged = ! sliderProperties.contains (KelvaneBandSliderLookAndFeel::spacingProperty)
                                    || (double) sliderProperties[KelvaneBandSliderLookAndFeel::spacingProperty] != stored;
        sliderProperties.set (KelvaneBandSliderLookAndFeel::spacingProperty, stored);

        int w = juce::jmax (spacing, 2);
        w += w % 2;
        const juce::Rectangle<int> bounds (centre[(size_t) i] - w / 2, y0, w, hs);
        if (spacingChanged && slider.getBounds() == bounds)
            slider.repaint();
        slider.setBounds (bounds);
    }

    bandSliderLayer.setBounds (getLocalBounds());
    const auto track = bandSliderLookAndFeel.getSliderLayout (bandSliders[0]).sliderBounds;
    bandTrackArea = { sx, y0 + track.getY(), sw, track.getHeight() };
    bandLabelArea = { sx, yl, sw, hl };
    masterSlider.setBounds (mx, y0, mw, hs);
    masterLabel.setBounds (mx, yl, mw, hl);
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float k = vyk::ui::drawingScale (uiScale);
    const float W = (float) getWidth(), H = (float) getHeight();
    const float ht = (float) toolbar.getPreferredHeight();

    g.setGradientFill (backgroundGradient (H, {}));
    g.fillAll();

    const juce::Rectangle<float> accentLine (18.0f * k, ht + 62.0f * k - k, juce::jmax (0.0f, W - 36.0f * k), 2.0f * k);
    if (g.clipRegionIntersects (accentLine.getSmallestIntegerContainer()))
    {
        g.setColour (accent);
        g.fillRect (accentLine);
    }

    // The strip's dB grid and its frequency labels; only what the repainted area touches (a moving
    // band slider repaints a narrow column of it).
    const auto track = bandTrackArea;
    if (track.getWidth() >= 1 && track.getHeight() >= 1 && g.clipRegionIntersects (track.expanded (0, 1)))
    {
        for (int v = 15; v >= -15; v -= 5)
        {
            const float row = (float) track.getY()
                              + (float) track.getHeight() * juce::jlimit (0.0f, 1.0f, (15.0f - (float) v) / 30.0f);
            const bool zero = v == 0;
            const float thickness = (zero ? 1.4f : 0.9f) * k;
            g.setColour (juce::Colour (zero ? 0x6683c8ffu : 0x2e83c8ffu));
            g.fillRect (juce::Rectangle<float> ((float) track.getX(), row - thickness / 2.0f, (float) track.getWidth(),
                                                thickness));
        }
    }
    const juce::Rectangle<int> dbColumn ((int) ((float) track.getX() - 30.0f * k), track.getY() - (int) (8.0f * k) - 1,
                                         (int) (26.0f * k), track.getHeight() + 2 * ((int) (8.0f * k) + 1));
    if (track.getWidth() >= 1 && track.getHeight() >= 1 && g.clipRegionIntersects (dbColumn))
    {
        g.setFont (makeFont (10.0f * k, juce::Font::bold));
        g.setColour (juce::Colour (0xa69fb4ce));
        for (int v = 15; v >= -15; v -= 5)
        {
            const float row = (float) track.getY()
                              + (float) track.getHeight() * juce::jlimit (0.0f, 1.0f, (15.0f - (float) v) / 30.0f);
            g.drawText (v > 0 ? "+" + juce::String (v) : juce::String (v),
                        juce::Rectangle<int> ((int) ((float) track.getX() - 30.0f * k), (int) (row - 8.0f * k),
                                              (int) (26.0f * k), (int) (16.0f * k)),
                        juce::Justification::centredRight, true);
        }
    }
    const auto labels = bandLabelArea;
    if (track.getWidth() >= 1 && track.getHeight() >= 1 && labels.getWidth() >= 1 && labels.getHeight() >= 1
        && g.clipRegionIntersects (labels.expanded ((int) (20.0f * k), 0)))
    {
        g.setColour (smallText);
        g.setFont (makeFont (9.5f * k, juce::Font::bold));
        for (float hz : vyk::kelvane::ui::isoFrequencyMarkersHz)
        {
            const float x = (float) track.getX()
                            + (float) track.getWidth() * (std::log10 (juce::jlimit (20.0f, 20000.0f, hz)) - 1.30103f) / 3.0f;
            g.drawText (vyk::kelvane::ui::formatFrequency (hz),
                        juce::Rectangle<float> (x - 19.0f * k, (float) labels.getY(), 38.0f * k, (float) labels.getHeight()),
                        juce::Justification::centred, false);
        }
    }

    const auto title = titleLabel.getBounds().toFloat();
    const float brandTop = title.getY() + (title.getHeight() - 26.0f * k) / 2.0f;
    if (g.clipRegionIntersects (juce::Rectangle<float> (0.0f, brandTop - k, 57.0f * k + vyk::ui::brandTextWidth (k) + 2.0f * k, 28.0f * k)
                                    .getSmallestIntegerContainer()))
        vyk::ui::paintBrandMark (g, k, brandTop, vyk::ui::coolBrand);
}

void KelvaneCalibratorAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    vyk::ui::paintVersion (g, getLocalBounds(), vyk::ui::drawingScale (uiScale), VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::inset, juce::Colour (0x75d7e5f7) });
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::styleToggleButton (juce::TextButton& button)
{
    const bool on = button.getToggleState();
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (on ? 0xff35527au : 0xff1a2438u));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff35527a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2e9d6));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff2e9d6));
}

void KelvaneCalibratorAudioProcessorEditor::setButtonStyle (int index, juce::TextButton& button, bool alarm)
{
    const int style = alarm ? 2 : (button.getToggleState() ? 1 : 0);
    if (buttonStyles[(size_t) index] == style)
        return;
    buttonStyles[(size_t) index] = style;
    if (! alarm)
    {
        styleToggleButton (button);
        return;
    }
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5a1f29));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff6d2a35));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffc8cf));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffc8cf));
}

bool KelvaneCalibratorAudioProcessorEditor::bandLayoutChanged()
{
    const int n = juce::jlimit (0, maxBands, processorRef.numBands.load());
    if (n != lastBandCount)
        return true;
    // The audio thread rewrites the centres after the count: a layout read between the two is
    // caught here at the next tick.
    for (int i = 0; i < n; ++i)
        if (processorRef.bandCentreFrequencies[i].load() != laidOutCentres[(size_t) i])
            return true;
    return false;
}

void KelvaneCalibratorAudioProcessorEditor::timerCallback()
{
    if (bandLayoutChanged())
        resized();

    const int outputs = processorRef.mainOutputChannelCount();
    if (outputs != lastOutputCount)
    {
        lastOutputCount = outputs;
        for (int i = 1; i <= 16; ++i)
            destinationBox.setItemEnabled (i, i <= outputs);
    }

    const bool groupMode = groupModeButton.getToggleState();
    destinationBox.setEnabled (! groupMode);
    destinationLabel.setAlpha (groupMode ? 0.55f : 1.0f);
    copyEqButton.setEnabled (! groupMode);
    pasteEqButton.setEnabled (! groupMode && processorRef.clipboard.valid);

    const bool running = processorRef.calibrationRunning;
    const bool busy = running || processorRef.measuringNoiseFloor;
    const bool low = processorRef.sidechainLevelDb < -90.0f;
    {
        juce::TextButton* buttons[toggleButtonCount] = { &copyEqButton, &pasteEqButton, &groupModeButton,
                                                         &generatorButton, &startButton, &measureNoiseFloorButton,
                                                         &stopButton, &resetEqButton };
        for (int i = 0; i < toggleButtonCount; ++i)
            setButtonStyle (i, *buttons[i], buttons[i] == &startButton && low && ! busy);
    }
    startButton.setEnabled (! low && ! busy);
    measureNoiseFloorButton.setEnabled (! busy);
    stopButton.setEnabled (busy);
    refreshStatus (busy, low);

    const bool autoTarget = autoTargetButton.getToggleState();
    targetLevelSlider.setEnabled (! autoTarget);
    targetLevelLabel.setAlpha (autoTarget ? 0.55f : 1.0f);

    refreshBandSliders();
    refreshMasterSlider();
    refreshPlot();
}

void KelvaneCalibratorAudioProcessorEditor::refreshStatus (bool busy, bool low)
{
    const int code = processorRef.statusCode;
    const float seconds = juce::jlimit (0.0f, 1.0e6f, finiteOr (processorRef.statusSeconds, 0.0f));
    const bool tooLow = ! busy && low;
    const int shownCode = tooLow ? -2 : (code >= 1 && code <= 4 ? code : 0);
    const int key = shownCode * 100000000 + ((shownCode == 1 || shownCode == 4) ? vyk::ui::roundHalfAway (seconds * 10.0) : 0);
    if (key == lastStatusKey)
        return;
    lastStatusKey = key;

    const auto n = juce::String (seconds, 1);
    juce::String text;
    switch (shownCode)
    {
        case -2: text = "Status: Analysis input too low"; break;
        case 1: text = "Status: Measuring Noise Floor (" + n + "s)"; break;
        case 2: text = "Status: Ramping Generator"; break;
        case 3: text = "Status: Calibration"; break;
        case 4: text = "Status: Auto-stop in " + n + "s"; break;
        default: text = "Status: READY"; break;
    }
    statusLabel.setText (text, juce::dontSendNotification);
}

void KelvaneCalibratorAudioProcessorEditor::refreshBandSliders()
{
    const juce::ScopedValueSetter<bool> updating (updatingBandSliders, true);
    const int numBands = processorRef.numBands;
    const int ch = processorRef.selectedChannel();
    const bool channelValid = ch >= 0 && ch < KelvaneCalibratorAudioProcessor::maxOutputs;
    const int n = juce::jlimit (1, maxBands, numBands);
    for (int k = 0; k < n; ++k)
    {
        auto& slider = bandSliders[(size_t) k];
        if (isHeld (slider))
            continue;
        const float gain = k < numBands && channelValid ? processorRef.eqGainRequested[ch][k].load() : 0.0f;
        slider.setValue (finiteOr (gain, 0.0f), juce::dontSendNotification);
    }
}

void KelvaneCalibratorAudioProcessorEditor::refreshMasterSlider()
{
    if (isHeld (masterSlider))
        return;
    const juce::ScopedValueSetter<bool> updating (updatingMasterSlider, true);
    const int ch = processorRef.selectedChannel();
    const float master =
        ch >= 0 && ch < KelvaneCalibratorAudioProcessor::maxOutputs ? processorRef.masterRequested[ch].load() : 0.0f;
    masterSlider.setValue (finiteOr (master, 0.0f), juce::dontSendNotification);
}

void KelvaneCalibratorAudioProcessorEditor::refreshPlot()
{
    auto& c = plotScratch;
    const int ch = juce::jlimit (0, KelvaneCalibratorAudioProcessor::maxOutputs - 1, processorRef.selectedChannel());
    const int n = juce::jlimit (0, maxBands, processorRef.numBands.load());
    c.numBands = n;
    c.noiseFloorValid = processorRef.noiseFloorValid[ch] >= 1;
    for (int k = 0; k < n; ++k)
    {
        c.centreHz[k] = processorRef.bandCentreFrequencies[k];
        c.measuredDb[k] = processorRef.measuredDb[ch][k];
        c.targetDb[k] = processorRef.targetDb[ch][k];
        c.noiseFloorDb[k] = c.noiseFloorValid ? processorRef.noiseFloorDb[ch][k].load() : 0.0f;
    }
    c.toleranceDb = processorRef.autoTolerance();
    // The range of the output shown, also while no block has yet taken the switch to it.
    const auto range = processorRef.correctionRangeOf (ch);
    c.minFreq = range.low;
    c.maxFreq = range.high;
    responsePlot.setCurves (c);
}
