#include "PluginEditor.h"

#include <cmath>

namespace
{
const juce::Colour accent (0xffd94fa9);
const juce::Colour textBright (0xfff2e9d6);
const juce::Colour captionActive (0xffc9c0b1);
const juce::Colour captionDimmed (0xff8f96a3);
const juce::Colour controlBackground (0xff171b22);
const juce::Colour controlOutline (0xff394152);

const juce::Colour segmentOnFill (0x22d94fa9);
const juce::Colour segmentOnText (0xffd94fa9);
const juce::Colour segmentOffFill (0x10171b22);
const juce::Colour segmentOffText (0xff747c87);

// Texts the timer may set: built once, so a tick makes no strings.
const juce::String onText ("ON"), offText ("OFF");
const juce::String attackText ("Attack"), integrationText ("Integration");
const juce::String holdText ("Hold"), rmsHoldText ("RMS Hold");
const juce::String releaseText ("Release"), disintegrationText ("Disintegration");
const juce::String attackCurveText ("Attack Curve"), attackZeroText ("Attack 0 ms");
const juce::String releaseCurveText ("Rel. Curve"), releaseZeroText ("Release 0 ms");

void colourSegment (juce::TextButton& button, bool selected)
{
    const auto fill = selected ? segmentOnFill : segmentOffFill;
    const auto text = selected ? segmentOnText : segmentOffText;
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::buttonOnColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

// Sets a knob's text box below it, editable and of the given size, only when something differs.
void setTextBox (juce::Slider& slider, int width, int height)
{
    if (slider.getTextBoxPosition() != juce::Slider::TextBoxBelow || ! slider.isTextBoxEditable()
        || slider.getTextBoxWidth() != width || slider.getTextBoxHeight() != height)
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, width, height);
}
} // namespace

//==============================================================================
BrisquelAudioProcessorEditor::BrisquelAudioProcessorEditor (BrisquelAudioProcessor& p)
    : AudioProcessorEditor (p),
      audioProcessor (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Brisquel", accent }),
      meterStrip (meterStripSources (p))
{
    // Readings left from an earlier editor would show as live until audio runs again: the strip
    // starts from zero, and only then does the audio thread publish again.
    for (auto& band : audioProcessor.bandGainReductionDb)
        for (auto& value : band)
            value.store (0.0f, std::memory_order_relaxed);
    audioProcessor.meteringEnabled.store (true);

    rotaryLookAndFeel.scale = &uiScale;
    rotaryLookAndFeel.rotaryScale = &uiScale;
    setLookAndFeel (&rotaryLookAndFeel);

    addAndMakeVisible (toolbar);

    titleLabel.setText ("Brisquel", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (vyk::ui::makeFont (26.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, textBright);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, captionActive);
    uiScaleLabel.setFont (vyk::ui::makeFont (12.0f, juce::Font::bold));
    addAndMakeVisible (uiScaleLabel);

    vyk::ui::setUpUiScaleBox (uiScaleBox, audioProcessor.uiScaleChoiceId.load(),
                              { controlBackground, controlOutline, textBright, juce::Colour (0xff2a3240) });
    uiScaleBox.onChange = [this] {
        vyk::ui::storeUiScaleChoice (audioProcessor.uiScaleChoiceId, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    addAndMakeVisible (meterStrip);

    const struct
    {
        juce::Slider& slider;
        juce::Label& label;
        Attachment& attachment;
        const char* id;
        const char* caption;
        const char* suffix;
        int decimals; // -1: from the parameter's step
    } knobs[] = {
        { thresholdSlider, thresholdLabel, thresholdAttachment, "threshold", "Threshold", " dB", -1 },
        { kneeSlider, kneeLabel, kneeAttachment, "knee", "Knee", " dB", -1 },
        { ratioSlider, ratioLabel, ratioAttachment, "ratio", "Ratio", " :1", 2 },
        { makeupSlider, makeupLabel, makeupAttachment, "makeup", "Makeup", " dB", -1 },
        { tiltSlider, tiltLabel, tiltAttachment, "tilt", "Tilt", " dB/oct", -1 },
        { attackSlider, attackLabel, attackAttachment, "attack", "Attack", " ms", -1 },
        { holdSlider, holdLabel, holdAttachment, "hold", "Hold", " ms", -1 },
        { releaseSlider, releaseLabel, releaseAttachment, "release", "Release", " ms", -1 },
        { channelLinkSlider, channelLinkLabel, channelLinkAttachment, "channelLink", "Link %", " %", -1 },
        { lookAheadSlider, lookAheadLabel, lookAheadAttachment, "lookAhead", "Look Ahead", " ms", -1 },
    };
    for (auto& knob : knobs)
    {
        configureSlider (knob.slider, knob.label, knob.caption);
        knob.slider.setComponentID (knob.id);
        knob.slider.setTextValueSuffix (knob.suffix);
    }

    for (auto [label, text] : { std::pair { &detectionLabel, "Detection" }, std::pair { &attackCurveLabel, "Attack Curve" },
                                std::pair { &releaseCurveLabel, "Rel. Curve" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, captionActive);
        addAndMakeVisible (*label);
    }

    const struct
    {
        juce::TextButton& button;
        const char* text;
        int edges;
    } buttons[] = {
        { peakButton, "Peak", juce::Button::ConnectedOnRight },      { rmsButton, "RMS", juce::Button::ConnectedOnLeft },
        { attackLinButton, "Lin", juce::Button::ConnectedOnRight },  { attackLogButton, "Log", juce::Button::ConnectedOnLeft },
        { releaseLinButton, "Lin", juce::Button::ConnectedOnRight }, { releaseLogButton, "Log", juce::Button::ConnectedOnLeft },
        { lookAheadButton, "ON", 0 },
    };
    for (auto& b : buttons)
    {
        b.button.setButtonText (b.text);
        b.button.setConnectedEdges (b.edges);
        // A focused button draws brighter than its neighbours: these never take the focus.
        b.button.setWantsKeyboardFocus (false);
        b.button.setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b.button);
    }

    // The attachments bring value texts of their own: ours go in after them.
    for (auto& knob : knobs)
    {
        knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            audioProcessor.parameters, knob.id, knob.slider);
        const int decimals = knob.decimals >= 0
                                 ? knob.decimals
                                 : vyk::ui::decimalsForStep (audioProcessor.parameters.getParameterRange (knob.id).interval);
        const juce::String suffix (knob.suffix);
        vyk::ui::installValueText (
            knob.slider, [decimals] (double v) { return vyk::ui::formatGroupedValue (v, decimals); },
            [suffix] (const juce::String& text) { return vyk::ui::readGroupedValue (text, suffix); });
        support.trackGestures (knob.slider, *audioProcessor.parameters.getParameter (knob.id));
    }

    detectorModeValue = audioProcessor.parameters.getRawParameterValue ("detectorMode");
    attackModeValue = audioProcessor.parameters.getRawParameterValue ("attackMode");
    curveModeValue = audioProcessor.parameters.getRawParameterValue ("curveMode");
    lookAheadEnabledValue = audioProcessor.parameters.getRawParameterValue ("lookAheadEnabled");

    peakButton.onClick = [this] { setChoiceIndex ("detectorMode", 0); };
    rmsButton.onClick = [this] { setChoiceIndex ("detectorMode", 1); };
    attackLinButton.onClick = [this] { setChoiceIndex ("attackMode", 0); };
    attackLogButton.onClick = [this] { setChoiceIndex ("attackMode", 1); };
    releaseLinButton.onClick = [this] { setChoiceIndex ("curveMode", 0); };
    releaseLogButton.onClick = [this] { setChoiceIndex ("curveMode", 1); };
    lookAheadButton.onClick = [this] { toggleLookAhead(); };

    setSize (980, 580);
    applyUiScale();
    refreshSegmentedButtons();
    meterStrip.refresh();
    startTimer (16);
}

BandLayerMeterStrip::Sources BrisquelAudioProcessorEditor::meterStripSources (BrisquelAudioProcessor& processor)
{
    BandLayerMeterStrip::Sources sources { processor.activeBandCount, processor.bandGainReductionDb };
    for (int b = 0; b < BandLayerMeterStrip::maxBands; ++b)
    {
        sources.muted[(size_t) b] = processor.parameters.getRawParameterValue ("muteBand" + juce::String (b + 1));
        jassert (sources.muted[(size_t) b] != nullptr);
    }
    sources.outputChannels = [&processor] {
        return processor.getBusCount (false) > 0 ? processor.getChannelCountOfBus (false, 0) : 0;
    };
    sources.toggleMute = [&processor] (int band) { processor.toggleBandMute (band); };
    sources.preview = [&processor] (int band, bool on) {
        if (juce::isPositiveAndBelow (band, BandLayerMeterStrip::maxBands))
            processor.mutePreview[(size_t) band].store (on);
    };
    return sources;
}

BrisquelAudioProcessorEditor::~BrisquelAudioProcessorEditor()
{
    audioProcessor.meteringEnabled.store (false);
    stopTimer();
    setLookAndFeel (nullptr);
}

void BrisquelAudioProcessorEditor::configureSlider (juce::Slider& slider, juce::Label& label, const juce::String& caption)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 84, 20);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, controlOutline);
    slider.setColour (juce::Slider::textBoxTextColourId, textBright);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, controlBackground);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider.setColour (juce::Slider::thumbColourId, textBright);
    addAndMakeVisible (slider);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, captionActive);
    label.setFont (vyk::ui::makeFont (13.0f, juce::Font::bold));
    addAndMakeVisible (label);
}

//==============================================================================
void BrisquelAudioProcessorEditor::setChoiceIndex (const juce::String& parameterId, int index)
{
    if (auto* parameter = audioProcessor.parameters.getParameter (parameterId))
    {
        const float value = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                                ? parameter->convertTo0to1 ((float) index)
                                : (float) index;
        // One gesture even when the value does not change.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    refreshSegmentedButtons();
}

void BrisquelAudioProcessorEditor::toggleLookAhead()
{
    auto* parameter = audioProcessor.parameters.getParameter ("lookAheadEnabled");
    if (parameter == nullptr)
        return;
    const float value = lookAheadOn() ? 0.0f : 1.0f;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
    refreshSegmentedButtons();
}

int BrisquelAudioProcessorEditor::choiceOf (const std::atomic<float>* value, int fallback) noexcept
{
    if (value == nullptr)
        return fallback;
    const float v = value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? vyk::ui::roundHalfAway ((double) v) : fallback;
}

bool BrisquelAudioProcessorEditor::lookAheadOn() const noexcept
{
    return lookAheadEnabledValue != nullptr && lookAheadEnabledValue->load (std::memory_order_relaxed) > 0.5f;
}

//==============================================================================
void BrisquelAudioProcessorEditor::applyUiScale()
{
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    const float s = uiScale;
    toolbar.setUiScale (s);

    using vyk::ui::makeFont;
    using vyk::ui::setFontIfChanged;
    setFontIfChanged (titleLabel, makeFont (26.0f * s, juce::Font::bold));
    setFontIfChanged (uiScaleLabel, makeFont (12.0f * s, juce::Font::bold));
    for (auto* caption : { &thresholdLabel, &kneeLabel, &ratioLabel, &makeupLabel, &tiltLabel, &attackLabel, &holdLabel,
                           &releaseLabel, &channelLinkLabel, &lookAheadLabel })
        setFontIfChanged (*caption, makeFont (13.0f * s, juce::Font::bold));
    for (auto* caption : { &detectionLabel, &attackCurveLabel, &releaseCurveLabel })
        setFontIfChanged (*caption, makeFont (12.0f * s, juce::Font::bold));

    using vyk::ui::scaled;
    for (auto* knob : { &thresholdSlider, &kneeSlider, &ratioSlider, &makeupSlider, &tiltSlider, &attackSlider,
                        &holdSlider, &releaseSlider })
        setTextBox (*knob, scaled (78.0f, s), scaled (18.0f, s));
    for (auto* knob : { &channelLinkSlider, &lookAheadSlider })
        setTextBox (*knob, scaled (70.0f, s), scaled (18.0f, s));

    meterStrip.setScale (s);
    updateDetectionDependentLabels();
    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (980, 622, s));
}

void BrisquelAudioProcessorEditor::resized()
{
    const float s = uiScale;
    auto r = [s] (float v) { return vyk::ui::scaled (v, s); };

    const int W = getWidth();
    const int H = getHeight();
    const int T = toolbar.getPreferredHeight();
    toolbar.setBounds (0, 0, W, T);

    const int m = r (20.0f);
    juce::Rectangle<int> content (m, T + m, juce::jmax (0, W - 2 * m), juce::jmax (0, H - T - 2 * m));

    auto header = content.removeFromTop (r (46.0f));
    titleLabel.setBounds (header);
    const auto controls = vyk::ui::takeUiScaleControls (header, s);
    uiScaleLabel.setBounds (controls.label);
    uiScaleBox.setBounds (controls.box);

    content.removeFromTop (r (8.0f));
    meterStrip.setBounds (content.removeFromTop (r (128.0f)));

    // Row 1: seven knobs, each under its caption.
    content.removeFromTop (r (8.0f));
    const auto row1 = content.removeFromTop (r (170.0f));
    const int cw = content.getWidth() / 7;
    const std::pair<juce::Slider*, juce::Label*> row1Knobs[] = {
        { &thresholdSlider, &thresholdLabel }, { &kneeSlider, &kneeLabel }, { &ratioSlider, &ratioLabel },
        { &attackSlider, &attackLabel },       { &holdSlider, &holdLabel }, { &releaseSlider, &releaseLabel },
        { &makeupSlider, &makeupLabel },
    };
    for (int k = 0; k < 7; ++k)
    {
        auto column = juce::Rectangle<int> (m + k * cw, row1.getY(), cw, row1.getHeight()).reduced (r (8.0f), r (4.0f));
        row1Knobs[k].second->setBounds (column.removeFromTop (r (16.0f)));
        row1Knobs[k].first->setBounds (column);
    }

    // Row 2: the panel with tilt, detection and attack curve, look-ahead, release curve and link.
    content.removeFromTop (r (8.0f));
    auto row2 = content.removeFromTop (r (160.0f));
    panelBounds = { (float) m - 6.0f * s, (float) row2.getY() - 8.0f * s, (float) content.getWidth() + 12.0f * s,
                    (float) row2.getHeight() + 16.0f * s };
    row2 = row2.reduced (0, r (6.0f));
    const int y2 = row2.getY();
    const int h2 = row2.getHeight();

    // Halves below are integer divisions, truncating towards zero also when negative.
    const int kh = (int) (0.75f * (float) thresholdSlider.getHeight());
    const int ch = juce::jmin (r (18.0f), h2);
    const int ka = juce::jmin (r (92.0f), h2 - ch);
    const int k2 = juce::jmin (ka, kh);
    const int ky = y2 + ch + (ka - k2) / 2;

    juce::Rectangle<int> columns[5];
    for (int i = 0; i < 5; ++i)
    {
        const int width = i < 4 ? juce::jmin (content.getWidth() / 5, row2.getWidth()) : row2.getWidth();
        columns[i] = row2.removeFromLeft (width).reduced (r (10.0f), 0);
    }

    auto splitRow = [] (juce::Button& left, juce::Button& right, int x, int y, int w, int h) {
        left.setBounds (x, y, juce::jmax (0, w / 2), juce::jmax (0, h));
        right.setBounds (x + w / 2, y, juce::jmax (0, w - w / 2), juce::jmax (0, h));
    };

    {
        const auto c = columns[0];
        tiltLabel.setBounds (c.getX(), y2, c.getWidth(), ch);
        tiltSlider.setBounds (c.getX(), ky, c.getWidth(), juce::jmax (0, k2));
    }
    {
        const auto c = columns[1];
        const int x = c.getX(), w = c.getWidth();
        const int a = juce::jmin (h2, r (92.0f));
        const int th = juce::jmin (a, (a - r (4.0f)) / 2);
        const int gap = juce::jmin (a - th, r (4.0f));
        const int bh = a - th - gap;
        const int l1 = juce::jmin (th, r (18.0f));
        detectionLabel.setBounds (x, y2, w, juce::jmax (0, l1));
        splitRow (peakButton, rmsButton, x, y2 + l1 + (th - r (30.0f) - l1) / 2, w, r (30.0f));
        const int y = y2 + th + gap;
        const int l2 = juce::jmin (bh, r (18.0f));
        attackCurveLabel.setBounds (x, y, w, juce::jmax (0, l2));
        splitRow (attackLinButton, attackLogButton, x, y + l2 + (bh - r (30.0f) - l2) / 2, w, r (30.0f));
    }
    {
        const auto c = columns[2];
        const int x = c.getX(), w = c.getWidth();
        lookAheadLabel.setBounds (x, y2, w, ch);
        const int sh = juce::jmin (r (22.0f), ka);
        lookAheadButton.setBounds (x + (w - r (60.0f)) / 2, y2 + ch + (sh - r (20.0f)) / 2, r (60.0f), r (20.0f));
        const int k3 = juce::jmin (ka - sh, kh);
        lookAheadSlider.setBounds (x, y2 + ch + sh + (ka - sh - k3) / 2, w, juce::jmax (0, k3));
    }
    {
        const auto c = columns[3];
        releaseCurveLabel.setBounds (c.getX(), y2, c.getWidth(), ch);
        splitRow (releaseLinButton, releaseLogButton, c.getX(), y2 + ch + (ka - r (30.0f)) / 2, c.getWidth(), r (30.0f));
    }
    {
        const auto c = columns[4];
        channelLinkLabel.setBounds (c.getX(), y2, c.getWidth(), ch);
        channelLinkSlider.setBounds (c.getX(), ky, c.getWidth(), juce::jmax (0, k2));
    }
}

//==============================================================================
void BrisquelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = uiScale;
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float T = (float) toolbar.getPreferredHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff14161b), 0.0f, 0.0f, juce::Colour (0xff212836), W, H, false));
    g.fillAll();

    g.setColour (accent);
    g.drawLine (20.0f * s, T + 62.0f * s, W - 20.0f * s, T + 62.0f * s, 2.0f * s);

    const auto title = titleLabel.getBounds().toFloat();
    vyk::ui::paintBrandMark (g, s, title.getY() + (title.getHeight() - 26.0f * s) / 2.0f, vyk::ui::warmBrand);

    g.setColour (juce::Colour (0x26d94fa9));
    g.fillRoundedRectangle (panelBounds, 10.0f * s);
    g.setColour (juce::Colour (0x55d94fa9));
    g.drawRoundedRectangle (panelBounds, 10.0f * s, s);
}

void BrisquelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    vyk::ui::paintVersion (g, getLocalBounds(), uiScale, VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::inset, juce::Colour (0x75f2e9d6) });
}

//==============================================================================
void BrisquelAudioProcessorEditor::timerCallback()
{
    refreshSegmentedButtons();
    updateDetectionDependentLabels();
    meterStrip.refresh();
}

void BrisquelAudioProcessorEditor::refreshSegmentedButtons()
{
    const Shown now { choiceOf (detectorModeValue, 0), choiceOf (attackModeValue, 0), choiceOf (curveModeValue, 1),
                      lookAheadOn() };
    if (now == shownSelectors)
        return;
    shownSelectors = now;
    const int d = now.detector, a = now.attackCurve, c = now.releaseCurve;
    const bool on = now.lookAhead;

    colourSegment (peakButton, d == 0);
    colourSegment (rmsButton, d == 1);
    colourSegment (attackLinButton, a == 0);
    colourSegment (attackLogButton, a == 1);
    colourSegment (releaseLinButton, c == 0);
    colourSegment (releaseLogButton, c == 1);
    colourSegment (lookAheadButton, on);
    lookAheadButton.setButtonText (on ? onText : offText);

    lookAheadSlider.setEnabled (true);
    const bool peak = d == 0;
    for (auto* button : { &attackLinButton, &attackLogButton, &releaseLinButton, &releaseLogButton })
    {
        button->setEnabled (peak);
        button->setAlpha (peak ? 1.0f : 0.55f);
    }

    lookAheadSlider.setColour (juce::Slider::rotarySliderFillColourId, on ? accent : juce::Colour (0xff5c5f69));
    lookAheadSlider.setColour (juce::Slider::rotarySliderOutlineColourId, on ? controlOutline : juce::Colour (0xff353944));
    const auto valueColour = on ? textBright : juce::Colour (0xffaeb4c1);
    lookAheadSlider.setColour (juce::Slider::thumbColourId, valueColour);
    lookAheadSlider.setColour (juce::Slider::textBoxTextColourId, valueColour);

    lookAheadLabel.setColour (juce::Label::textColourId, on ? captionActive : captionDimmed);
    attackCurveLabel.setColour (juce::Label::textColourId, peak ? captionActive : captionDimmed);
    releaseCurveLabel.setColour (juce::Label::textColourId, peak ? captionActive : captionDimmed);
}

void BrisquelAudioProcessorEditor::updateDetectionDependentLabels()
{
    const bool rms = choiceOf (detectorModeValue, 0) == 1;
    if ((int) rms == shownRmsCaptions)
        return;
    shownRmsCaptions = (int) rms;
    attackLabel.setText (rms ? integrationText : attackText, juce::dontSendNotification);
    holdLabel.setText (rms ? rmsHoldText : holdText, juce::dontSendNotification);
    releaseLabel.setText (rms ? disintegrationText : releaseText, juce::dontSendNotification);
    attackCurveLabel.setText (rms ? attackZeroText : attackCurveText, juce::dontSendNotification);
    releaseCurveLabel.setText (rms ? releaseZeroText : releaseCurveText, juce::dontSendNotification);
}
