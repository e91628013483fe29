#include "PluginEditor.h"

#include <ui/VykGainReductionScale.h>

#include <cmath>

static_assert (tovald::ui::maxMeters == tovald::maxChannels, "a meter for every channel");

namespace
{
const juce::Colour accent (0xffd6a35b);
const juce::Colour lightText (0xfff2e9d6);
const juce::Colour captionText (0xffc9c0b1);
const juce::Colour captionInactive (0xff8f96a3);
const juce::Colour darkField (0xff171b22);
const juce::Colour outlineColour (0xff394152);
const juce::Colour comboButton (0xff2a3240);
const juce::Colour segmentSelected (0x22d6a35b);
const juce::Colour segmentUnselected (0x10171b22);
const juce::Colour segmentTextSelected (0xffd6a35b);
const juce::Colour segmentTextUnselected (0xff747c87);
const juce::Colour lookAheadOffArc (0xff5c5f69);
const juce::Colour lookAheadOffBackground (0xff353944);
const juce::Colour lookAheadOffText (0xffaeb4c1);
const juce::Colour backgroundTop (0xff14161b);
const juce::Colour backgroundBottom (0xff212836);
const juce::Colour panelFill (0x26d6a35b);
const juce::Colour panelOutline (0x55d6a35b);
const juce::Colour meterFillTop (0xffd95050);
const juce::Colour meterFillBottom (0xff8b2323);
const juce::Colour readoutColour (0xfff47b7b);
const juce::Colour versionColour (0x75f2e9d6);

// Knobs, in order: parameter, caption index, caption text, value suffix, text-box width at 100 %.
struct KnobSpec
{
    const char* parameterId;
    int caption;
    const char* captionText;
    const char* suffix;
    float textBoxWidth;
};

constexpr KnobSpec knobSpecs[TovaldAudioProcessorEditor::numKnobs] = {
    { "threshold", 0, "Threshold", " dB", 78.0f },     { "knee", 1, "Knee", " dB", 78.0f },
    { "ratio", 2, "Ratio", " :1", 78.0f },             { "attack", 3, "Attack", " ms", 78.0f },
    { "hold", 4, "Hold", " ms", 78.0f },               { "release", 5, "Release", " ms", 78.0f },
    { "makeup", 6, "Makeup", " dB", 78.0f },           { "keyHighPass", 7, "Key HPF Freq", " Hz", 70.0f },
    { "lookAhead", 13, "Look Ahead", " ms", 70.0f },   { "linkPercent", 12, "Link %", " %", 70.0f },
};

constexpr int ratioKnob = 2;
constexpr int lookAheadKnob = 8;
constexpr float dimmedAlpha = 0.55f;
} // namespace

//==============================================================================
TovaldAudioProcessorEditor::TovaldAudioProcessorEditor (TovaldAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Tovald", accent })
{
    knobLookAndFeel.scale = &uiScale;
    knobLookAndFeel.rotaryScale = &uiScale;
    setLookAndFeel (&knobLookAndFeel);
    addAndMakeVisible (toolbar);

    titleLabel.setText ("Tovald", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, lightText);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, captionText);
    addAndMakeVisible (uiScaleLabel);

    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoiceId.load(),
                              { darkField, outlineColour, lightText, comboButton });
    uiScaleBox.onChange = [this] {
        vyk::ui::storeUiScaleChoice (processorRef.uiScaleChoiceId, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& k = knobSpecs[i];
        knobs[(size_t) i].setComponentID (k.parameterId);
        configureSlider (knobs[(size_t) i], captionLabels[(size_t) k.caption], k.captionText);
    }

    const std::pair<int, const char*> otherCaptions[] = {
        { 8, "Key HPF Slope" }, { 9, "Detection" }, { 11, "Rel. Curve" }, { 10, "Attack Curve" }, { 13, "Look Ahead" },
    };
    for (auto [index, text] : otherCaptions)
    {
        auto& caption = captionLabels[(size_t) index];
        caption.setText (text, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, captionText);
        addAndMakeVisible (caption);
    }

    detectorButtons[0].setButtonText ("Peak");
    detectorButtons[1].setButtonText ("RMS");
    const char* slopes[] = { "OFF", "6 dB/oct", "12 dB/oct", "24 dB/oct" };
    for (size_t k = 0; k < keySlopeButtons.size(); ++k)
        keySlopeButtons[k].setButtonText (slopes[k]);
    for (auto* pair : { &attackCurveButtons, &releaseCurveButtons })
    {
        (*pair)[0].setButtonText ("Lin");
        (*pair)[1].setButtonText ("Log");
    }

    using Button = juce::Button;
    keySlopeButtons[0].setConnectedEdges (Button::ConnectedOnBottom);
    keySlopeButtons[1].setConnectedEdges (Button::ConnectedOnTop | Button::ConnectedOnBottom);
    keySlopeButtons[2].setConnectedEdges (Button::ConnectedOnTop | Button::ConnectedOnBottom);
    keySlopeButtons[3].setConnectedEdges (Button::ConnectedOnTop);
    for (auto* pair : { &detectorButtons, &attackCurveButtons, &releaseCurveButtons })
    {
        (*pair)[0].setConnectedEdges (Button::ConnectedOnRight);
        (*pair)[1].setConnectedEdges (Button::ConnectedOnLeft);
    }
    for (auto& b : keySlopeButtons)
        addAndMakeVisible (b);
    for (auto* pair : { &detectorButtons, &attackCurveButtons, &releaseCurveButtons })
        for (auto& b : *pair)
            addAndMakeVisible (b);

    lookAheadButton.setButtonText ("OFF");
    lookAheadButton.setTooltip ("Enable or disable Look Ahead");
    addAndMakeVisible (lookAheadButton);

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        knob.setTextValueSuffix (knobSpecs[i].suffix);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) knobSpecs[i].textBoxWidth, 18);
    }

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const auto* id = knobSpecs[i].parameterId;
        sliderAttachments[(size_t) i] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, id, knob);
        support.trackGestures (knob, processorRef.apvts, id);
    }

    for (size_t k = 0; k < keySlopeButtons.size(); ++k)
        keySlopeButtons[k].onClick = [this, k] { writeChoice ("keySlope", (int) k); };
    for (int k = 0; k < 2; ++k)
    {
        detectorButtons[(size_t) k].onClick = [this, k] { writeChoice ("detectorMode", k); };
        attackCurveButtons[(size_t) k].onClick = [this, k] { writeChoice ("attackMode", k); };
        releaseCurveButtons[(size_t) k].onClick = [this, k] { writeChoice ("releaseMode", k); };
    }
    lookAheadButton.onClick = [this] { toggleLookAhead(); };

    // The attachments bring texts of their own: these replace them. Every knob shows as many
    // decimals as its step needs, the ratio always two.
    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const int decimals = i == ratioKnob ? 2 : vyk::ui::decimalsForStep (knob.getInterval());
        const juce::String suffix (knobSpecs[i].suffix);
        vyk::ui::installValueText (
            knob, [decimals] (double v) { return vyk::ui::formatGroupedValue (v, decimals); },
            [suffix] (const juce::String& text) { return vyk::ui::readGroupedValue (text, suffix); });
    }

    refreshSegmentedButtons();
    takeMeterReadings();
    startTimer (33);
    setSize (980, 500);
    applyUiScale();
}

TovaldAudioProcessorEditor::~TovaldAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void TovaldAudioProcessorEditor::configureSlider (juce::Slider& slider, juce::Label& caption, const juce::String& text)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, outlineColour);
    slider.setColour (juce::Slider::textBoxTextColourId, lightText);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, darkField);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider.setColour (juce::Slider::thumbColourId, lightText);
    addAndMakeVisible (slider);

    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, captionText);
    caption.setFont (vyk::ui::makeFont (13.0f, juce::Font::bold));
    addAndMakeVisible (caption);
}

//==============================================================================
void TovaldAudioProcessorEditor::applyUiScale()
{
    const float s = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    uiScale = s;
    toolbar.setUiScale (s);
    updateDetectionDependentLabels();

    using vyk::ui::makeFont;
    using vyk::ui::setFontIfChanged;
    setFontIfChanged (titleLabel, vyk::ui::titleFont (26.0f * s));
    setFontIfChanged (uiScaleLabel, makeFont (12.0f * s, juce::Font::bold));
    for (int i = 0; i < numCaptions; ++i)
        setFontIfChanged (captionLabels[(size_t) i], makeFont ((i < 7 ? 13.0f : 12.0f) * s, juce::Font::bold));

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const int w = vyk::ui::scaled (knobSpecs[i].textBoxWidth, s);
        const int h = vyk::ui::scaled (18.0f, s);
        if (knob.getTextBoxWidth() != w || knob.getTextBoxHeight() != h)
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, h);
    }

    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (980, 542, s));
    repaint();
}

//==============================================================================
void TovaldAudioProcessorEditor::writeChoice (const char* parameterId, int index)
{
    if (auto* parameter = processorRef.apvts.getParameter (parameterId))
    {
        const float value = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                                ? parameter->convertTo0to1 ((float) index)
                                : (float) index;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    refreshSegmentedButtons();
}

void TovaldAudioProcessorEditor::toggleLookAhead()
{
    if (auto* parameter = processorRef.apvts.getParameter ("lookAheadAttackLink"))
    {
        const float value = processorRef.readLookAheadOn() ? 0.0f : 1.0f;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    refreshSegmentedButtons();
}

void TovaldAudioProcessorEditor::refreshSegmentedButtons()
{
    const auto settings = processorRef.readSettings();
    const int slope = settings.keySlope;
    const int detector = settings.detectorMode;
    const int attackCurve = settings.attackMode;
    const int releaseCurve = settings.releaseMode;
    const bool on = processorRef.readLookAheadOn();
    const bool peakMode = detector == 0;

    auto style = [] (juce::TextButton& b, bool selected) {
        const auto fill = selected ? segmentSelected : segmentUnselected;
        const auto text = selected ? segmentTextSelected : segmentTextUnselected;
        b.setColour (juce::TextButton::buttonColourId, fill);
        b.setColour (juce::TextButton::buttonOnColourId, fill);
        b.setColour (juce::TextButton::textColourOffId, text);
        b.setColour (juce::TextButton::textColourOnId, text);
    };
    for (size_t k = 0; k < keySlopeButtons.size(); ++k)
        style (keySlopeButtons[k], slope == (int) k);
    for (int k = 0; k < 2; ++k)
    {
        style (detectorButtons[(size_t) k], detector == k);
        style (attackCurveButtons[(size_t) k], attackCurve == k);
        style (releaseCurveButtons[(size_t) k], releaseCurve == k);
    }
    style (lookAheadButton, on);
    lookAheadButton.setButtonText (on ? "ON" : "OFF");

    for (auto* pair : { &attackCurveButtons, &releaseCurveButtons })
        for (auto& b : *pair)
        {
            b.setEnabled (peakMode);
            b.setAlpha (peakMode ? 1.0f : dimmedAlpha);
        }

    auto& knob = knobs[lookAheadKnob];
    knob.setColour (juce::Slider::rotarySliderFillColourId, on ? accent : lookAheadOffArc);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, on ? outlineColour : lookAheadOffBackground);
    knob.setColour (juce::Slider::thumbColourId, on ? lightText : lookAheadOffText);
    knob.setColour (juce::Slider::textBoxTextColourId, on ? lightText : lookAheadOffText);

    captionLabels[13].setColour (juce::Label::textColourId, on ? captionText : captionInactive);
    captionLabels[10].setColour (juce::Label::textColourId, peakMode ? captionText : captionInactive);
    captionLabels[11].setColour (juce::Label::textColourId, peakMode ? captionText : captionInactive);
}

void TovaldAudioProcessorEditor::updateDetectionDependentLabels()
{
    const bool rms = processorRef.readSettings().detectorMode == 1;
    const std::pair<int, std::pair<const char*, const char*>> texts[] = {
        { 3, { "Attack", "Integration" } },       { 4, { "Hold", "RMS Hold" } },
        { 5, { "Release", "Disintegration" } },   { 10, { "Attack Curve", "Attack 0 ms" } },
        { 11, { "Rel. Curve", "Release 0 ms" } },
    };
    for (auto& [index, pair] : texts)
        captionLabels[(size_t) index].setText (rms ? pair.second : pair.first, juce::dontSendNotification);
}

//==============================================================================
int TovaldAudioProcessorEditor::meterCount() const
{
    return juce::jlimit (1, tovald::maxChannels, processorRef.getTotalNumOutputChannels());
}

juce::RectangleList<int> TovaldAudioProcessorEditor::takeMeterReadings()
{
    const auto oldReadout = readoutText();
    const int n = meterCount();
    juce::RectangleList<int> changed;
    if (n != shownMeterCount)
        changed.add (meterPanelArea());
    shownMeterCount = n;

    for (int i = 0; i < tovald::maxChannels; ++i)
    {
        const float v = i < n ? processorRef.channelGainReductionDb[(size_t) i].load (std::memory_order_acquire) : 0.0f;
        // What a meter draws: a value that is not a number as no reduction.
        const float shown = std::isnan (v) ? 0.0f : juce::jmax (v, 0.0f);
        if (shown != shownReductions[(size_t) i])
        {
            // Only the fill moves: what it covered before and what it covers now.
            if (i < layoutMeterCount)
                for (float reduction : { shownReductions[(size_t) i], shown })
                {
                    const auto fill = meterFillArea (layout.meters[(size_t) i], reduction, uiScale);
                    if (! fill.isEmpty())
                        changed.add (fill.expanded (1.0f).getSmallestIntegerContainer());
                }
            shownReductions[(size_t) i] = shown;
        }
    }
    if (readoutText() != oldReadout)
        changed.add (layout.meterReadout.expanded (1));
    return changed;
}

juce::Rectangle<int> TovaldAudioProcessorEditor::meterBarArea (int index) const
{
    // The bars' outlines are centred on their edges; leave room for them and their smoothing.
    return layout.meters[(size_t) index].expanded (2.0f).getSmallestIntegerContainer();
}

juce::Rectangle<int> TovaldAudioProcessorEditor::meterPanelArea() const
{
    auto area = layout.meterReadout.expanded (1);
    for (int i = 0; i < layoutMeterCount; ++i)
        area = area.getUnion (meterBarArea (i));
    return area;
}

juce::String TovaldAudioProcessorEditor::readoutText() const
{
    float peak = 0.0f;
    for (int i = 0; i < shownMeterCount; ++i)
        peak = juce::jmax (peak, shownReductions[(size_t) i]);
    return juce::String (peak, 1) + " dB";
}

juce::Rectangle<float> TovaldAudioProcessorEditor::meterFillArea (juce::Rectangle<float> bar, float reductionDb, float s) noexcept
{
    const float fh = bar.getHeight() * vyk::ui::gainReductionBarFraction (reductionDb);
    const float dx = juce::jmin (0.8f * s, juce::jmax (0.0f, bar.getWidth() * 0.25f - 0.1f));
    const float dy = juce::jmin (2.0f * s, juce::jmax (0.0f, fh * 0.2f));
    return { bar.getX() + dx, bar.getY() + dy, juce::jmax (0.0f, bar.getWidth() - 2.0f * dx), juce::jmax (0.0f, fh - 2.0f * dy) };
}

void TovaldAudioProcessorEditor::timerCallback()
{
    refreshSegmentedButtons();
    updateDetectionDependentLabels();

    if (meterCount() != layoutMeterCount)
    {
        // The host changed the channel count: the meter panel and the columns beside it move.
        takeMeterReadings();
        resized();
        repaint();
        return;
    }
    // One rectangle around everything that changed: the window system then copies one area, not
    // one for every meter.
    const auto changed = takeMeterReadings();
    if (! changed.isEmpty())
        repaint (changed.getBounds());
}

//==============================================================================
void TovaldAudioProcessorEditor::resized()
{
    layoutMeterCount = meterCount();
    meterBackdrop = {};
    layout = tovald::ui::layOutEditor (getWidth(), getHeight(), uiScale, toolbar.getPreferredHeight(), layoutMeterCount,
                                       vyk::ui::brandTextWidth (uiScale));

    toolbar.setBounds (layout.toolbar);
    uiScaleLabel.setBounds (layout.uiScaleLabel);
    uiScaleBox.setBounds (layout.uiScaleBox);
    titleLabel.setBounds (layout.title);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].setBounds (layout.knobs[i]);
    for (size_t i = 0; i < captionLabels.size(); ++i)
        captionLabels[i].setBounds (layout.captions[i]);
    for (size_t k = 0; k < keySlopeButtons.size(); ++k)
        keySlopeButtons[k].setBounds (layout.keySlopeButtons[k]);
    for (size_t k = 0; k < detectorButtons.size(); ++k)
        detectorButtons[k].setBounds (layout.detectorButtons[k]);
    for (size_t k = 0; k < attackCurveButtons.size(); ++k)
    {
        attackCurveButtons[k].setBounds (layout.attackCurveButtons[k]);
        releaseCurveButtons[k].setBounds (layout.releaseCurveButtons[k]);
    }
    lookAheadButton.setBounds (layout.lookAheadButton);
}

//==============================================================================
void TovaldAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto panel = meterPanelArea();
    if (! g.clipRegionIntersects (panel) || std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) > 1.0e-6f)
    {
        paintBackdrop (g);
    }
    else
    {
        if (meterBackdrop.isNull())
        {
            meterBackdrop = juce::Image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
            juce::Graphics picture (meterBackdrop);
            picture.setOrigin (-panel.getPosition());
            paintBackdrop (picture);
        }
        {
            juce::Graphics::ScopedSaveState outside (g);
            g.excludeClipRegion (panel);
            paintBackdrop (g);
        }
        g.drawImageAt (meterBackdrop, panel.getX(), panel.getY());
    }
    paintMeterReadings (g);
}

void TovaldAudioProcessorEditor::paintBackdrop (juce::Graphics& g)
{
    if (g.isClipEmpty())
        return;
    const float s = uiScale;
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float th = (float) toolbar.getPreferredHeight();

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, W, H, false));
    g.fillAll();

    g.setColour (accent);
    g.drawLine (20.0f * s, th + 62.0f * s, W - 20.0f * s, th + 62.0f * s, 2.0f * s);

    if (g.clipRegionIntersects (layout.brandArea.getSmallestIntegerContainer()))
        vyk::ui::paintBrandMark (g, s, layout.brandRowTop, vyk::ui::warmBrand);

    if (g.clipRegionIntersects (layout.controlPanel.expanded (2.0f).getSmallestIntegerContainer()))
    {
        g.setColour (panelFill);
        g.fillRoundedRectangle (layout.controlPanel, 10.0f * s);
        g.setColour (panelOutline);
        g.drawRoundedRectangle (layout.controlPanel, 10.0f * s, 1.0f * s);
    }

    for (int i = 0; i < layoutMeterCount; ++i)
    {
        if (! g.clipRegionIntersects (meterBarArea (i)))
            continue;
        const auto bar = layout.meters[(size_t) i];
        g.setColour (darkField);
        g.fillRoundedRectangle (bar, 4.0f * s);
        g.setColour (outlineColour);
        g.drawRoundedRectangle (bar, 4.0f * s, 1.0f * s);
    }
}

void TovaldAudioProcessorEditor::paintMeterReadings (juce::Graphics& g)
{
    // The meters show the readings the timer took last; it repaints what they change.
    const float s = uiScale;
    for (int i = 0; i < juce::jmin (shownMeterCount, layoutMeterCount); ++i)
    {
        const auto fill = meterFillArea (layout.meters[(size_t) i], shownReductions[(size_t) i], s);
        if (fill.isEmpty() || ! g.clipRegionIntersects (fill.getSmallestIntegerContainer()))
            continue;
        g.setGradientFill (juce::ColourGradient (meterFillTop, fill.getTopLeft(), meterFillBottom, fill.getBottomRight(), false));
        g.fillRoundedRectangle (fill, 3.0f * s);
    }

    if (g.clipRegionIntersects (layout.meterReadout))
    {
        g.setColour (readoutColour);
        g.setFont (vyk::ui::makeFont (12.0f * s));
        g.drawFittedText (readoutText(), layout.meterReadout, juce::Justification::centred, 1, 1.0f);
    }
}

void TovaldAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (g.clipRegionIntersects (vyk::ui::versionBoxFor (getLocalBounds(), uiScale, vyk::ui::VersionBox::inset)))
        vyk::ui::paintVersion (g, getLocalBounds(), uiScale, VYK_PRODUCT_VERSION,
                               { vyk::ui::VersionBox::inset, versionColour, 1.0f });
}
