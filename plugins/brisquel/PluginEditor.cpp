/*
 * The editor for the Brisquel processor. It builds a header (toolbar, title and UI scale box), a
 * meter strip fed from the processor's per-band gain reduction, ten rotary knobs bound to the
 * parameter tree, and segmented selectors for the detector, the attack curve, the release curve
 * and the look-ahead switch. The knobs are described once in knobTable(), and set-up, attachment
 * and rescaling all walk that table. resized() places everything from brisquel::layOutEditor and
 * keeps the layout, because paint() draws from it. A 16 ms timer re-reads the raw selector values
 * and the processor's look-ahead switch, and restyles the controls only when what is shown has
 * changed.
 */
#include "PluginEditor.h"

#include <cmath>
#include <tuple>

namespace
{
// The accent fills the knob arcs, draws the header rule and colours the toolbar; the segment and
// panel colours below use the same hue at lower alpha.
const juce::Colour accent (0xffd94fa9);
const juce::Colour textBright (0xfff2e9d6);
const juce::Colour captionActive (0xffc9c0b1);
const juce::Colour captionDimmed (0xff8f96a3);
const juce::Colour controlBackground (0xff171b22);
const juce::Colour controlOutline (0xff394152);

// A selected segment gets a faint accent fill with accent text; an unselected one gets a nearly
// transparent fill with grey text.
const juce::Colour segmentOnFill (0x22d94fa9);
const juce::Colour segmentOnText (0xffd94fa9);
const juce::Colour segmentOffFill (0x10171b22);
const juce::Colour segmentOffText (0xff747c87);
// Background gradient, running from the top-left corner to the bottom-right corner in paint().
const juce::Colour backgroundTop (0xff14161b);
const juce::Colour backgroundBottom (0xff212836);
const juce::Colour panelFill (0x26d94fa9);
const juce::Colour panelOutline (0x55d94fa9);
const juce::Colour boxHighlight (0xff2a3240);
const juce::Colour transparent (0x00000000);
const juce::Colour versionColour (0x75f2e9d6);
// The look-ahead knob while look-ahead is off.
const juce::Colour offKnobFill (0xff5c5f69);
const juce::Colour offKnobOutline (0xff353944);
const juce::Colour offKnobValue (0xffaeb4c1);
constexpr float dimmedAlpha = 0.55f; // the curve selectors while the detector is RMS

// Design figures at a UI scale of 1.
constexpr int designWidth = 980;
constexpr int designHeight = 580;       // the size asked for before the scale is known
constexpr int scaledDesignHeight = 622; // with the toolbar
constexpr float titleFontHeight = 26.0f;
constexpr float uiScaleFontHeight = 12.0f;
constexpr float knobCaptionFontHeight = 13.0f;
constexpr float selectorCaptionFontHeight = 12.0f;
// Only used until applyUiScale() swaps in the scaled wide or narrow width and the 18-pixel height.
constexpr int initialTextBoxWidth = 84;
constexpr int initialTextBoxHeight = 20;
constexpr float wideTextBox = 78.0f;
constexpr float narrowTextBox = 70.0f;
constexpr float textBoxHeight = 18.0f;
constexpr float headerRuleThickness = 2.0f;
constexpr float panelCornerRadius = 10.0f;
// About 62 refreshes a second of the selectors, captions and meters.
constexpr int timerIntervalMs = 16;
// Sentinel decimal count: attachKnobs() then derives the decimals from the parameter's step
// interval instead, so only ratio fixes its own (2).
constexpr int decimalsFromStep = -1;

// The choice indices of the selectors.
enum Detector
{
    // These values are the choice indices the parameters store, and they also serve as choiceOf()
    // fallbacks.
    peakDetector = 0,
    rmsDetector = 1
};

enum CurveShape
{
    linearCurve = 0,
    logarithmicCurve = 1
};

// Texts the timer may set: built once, so a tick makes no strings.
const juce::String onText ("ON"), offText ("OFF");
const juce::String attackText ("Attack"), integrationText ("Integration");
const juce::String holdText ("Hold"), rmsHoldText ("RMS Hold");
const juce::String releaseText ("Release"), disintegrationText ("Disintegration");
const juce::String attackCurveText ("Attack Curve"), attackZeroText ("Attack 0 ms");
const juce::String releaseCurveText ("Rel. Curve"), releaseZeroText ("Release 0 ms");

// Both the on and off colour ids get the same colour, so the button's own toggle state never
// changes its look; only `selected` does.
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
    // setTextBoxStyle's second argument is read-only = false, which is why an uneditable box also
    // counts as a difference.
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
    // The meters were zeroed above before metering is switched on, so the first published values
    // are new ones.
    audioProcessor.meteringEnabled.store (true);

    // The look-and-feel reads the scale through these pointers, so every later change to uiScale
    // applies without setting the look-and-feel again.
    rotaryLookAndFeel.scale = &uiScale;
    rotaryLookAndFeel.rotaryScale = &uiScale;
    setLookAndFeel (&rotaryLookAndFeel);

    setUpHeader();
    addAndMakeVisible (meterStrip);
    setUpKnobs();
    setUpSelectors();
    // Attachments are made only after the knobs are configured, and attachKnobs() installs its
    // value texts after the attachment's own.
    attachKnobs();

    auto& tree = audioProcessor.parameters;
    // These pointers may be null when an ID is missing; choiceOf() then returns its fallback.
    detectorModeValue = rawValueOf (tree, "detectorMode");
    attackModeValue = rawValueOf (tree, "attackMode");
    curveModeValue = rawValueOf (tree, "curveMode");

    setSize (designWidth, designHeight);
    // Replaces the unscaled size set just above with the scaled one, and also sets the scaled
    // fonts and text boxes.
    applyUiScale();
    refreshSegmentedButtons();
    meterStrip.refresh();
    startTimer (timerIntervalMs);
}

// Builds an array of references to the members on each call, so callers change the real sliders,
// labels and attachments; link and look-ahead get the narrower text box.
std::array<BrisquelAudioProcessorEditor::KnobEntry, BrisquelAudioProcessorEditor::knobCount>
    BrisquelAudioProcessorEditor::knobTable()
{
    return { {
        { thresholdSlider, thresholdLabel, thresholdAttachment, "threshold", "Threshold", " dB", decimalsFromStep, wideTextBox },
        { kneeSlider, kneeLabel, kneeAttachment, "knee", "Knee", " dB", decimalsFromStep, wideTextBox },
        { ratioSlider, ratioLabel, ratioAttachment, "ratio", "Ratio", " :1", 2, wideTextBox },
        { makeupSlider, makeupLabel, makeupAttachment, "makeup", "Makeup", " dB", decimalsFromStep, wideTextBox },
        { tiltSlider, tiltLabel, tiltAttachment, "tilt", "Tilt", " dB/oct", decimalsFromStep, wideTextBox },
        { attackSlider, attackLabel, attackAttachment, "attack", "Attack", " ms", decimalsFromStep, wideTextBox },
        { holdSlider, holdLabel, holdAttachment, "hold", "Hold", " ms", decimalsFromStep, wideTextBox },
        { releaseSlider, releaseLabel, releaseAttachment, "release", "Release", " ms", decimalsFromStep, wideTextBox },
        { channelLinkSlider, channelLinkLabel, channelLinkAttachment, "channelLink", "Link %", " %", decimalsFromStep, narrowTextBox },
        { lookAheadSlider, lookAheadLabel, lookAheadAttachment, "lookAhead", "Look Ahead", " ms", decimalsFromStep, narrowTextBox },
    } };
}

// resized() pairs entry k with layout.rowKnobs[k], so this order must match brisquel::RowKnob;
// tilt, look-ahead and link are placed separately in the panel.
std::array<std::pair<juce::Slider*, juce::Label*>, brisquel::rowKnobCount> BrisquelAudioProcessorEditor::rowKnobs()
{
    // In the order of brisquel::RowKnob.
    return { { { &thresholdSlider, &thresholdLabel }, { &kneeSlider, &kneeLabel }, { &ratioSlider, &ratioLabel },
               { &attackSlider, &attackLabel }, { &holdSlider, &holdLabel }, { &releaseSlider, &releaseLabel },
               { &makeupSlider, &makeupLabel } } };
}

void BrisquelAudioProcessorEditor::setUpHeader()
{
    addAndMakeVisible (toolbar);

    titleLabel.setText ("Brisquel", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (vyk::ui::makeFont (titleFontHeight, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, textBright);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, captionActive);
    uiScaleLabel.setFont (vyk::ui::makeFont (uiScaleFontHeight, juce::Font::bold));
    addAndMakeVisible (uiScaleLabel);

    vyk::ui::setUpUiScaleBox (uiScaleBox, audioProcessor.uiScaleChoiceId.load(),
                              { controlBackground, controlOutline, textBright, boxHighlight });
    uiScaleBox.onChange = [this] {
        // Stores the choice in the processor so the scale can outlive this editor, then rescales
        // at once.
        vyk::ui::storeUiScaleChoice (audioProcessor.uiScaleChoiceId, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);
}

void BrisquelAudioProcessorEditor::setUpKnobs()
{
    const auto knobs = knobTable();
    for (auto& knob : knobs)
    {
        configureSlider (knob.slider, knob.label, knob.caption);
        // The parameter ID doubles as the component ID.
        knob.slider.setComponentID (knob.id);
        knob.slider.setTextValueSuffix (knob.suffix);
    }
}

void BrisquelAudioProcessorEditor::attachKnobs()
{
    // The attachments bring value texts of their own: ours go in after them.
    auto& tree = audioProcessor.parameters;
    for (auto& knob : knobTable())
    {
        knob.attachment = attachmentFor (tree, knob.id, knob.slider);
        // For example, a step of 0.1 would be turned into a decimal count by decimalsForStep;
        // ratio bypasses this with its fixed 2.
        const int decimals = knob.decimals != decimalsFromStep ? knob.decimals
                                                : vyk::ui::decimalsForStep (tree.getParameterRange (knob.id).interval);
        // The lambdas capture copies of the decimals and suffix, because `knob` is an element of a
        // temporary array that dies after this loop.
        const juce::String suffix (knob.suffix);
        vyk::ui::installValueText (
            knob.slider, [decimals] (double v) { return vyk::ui::formatGroupedValue (v, decimals); },
            [suffix] (const juce::String& text) { return vyk::ui::readGroupedValue (text, suffix); });
        support.trackGestures (knob.slider, tree, knob.id);
    }
}

void BrisquelAudioProcessorEditor::setUpSelectors()
{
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

    const struct
    {
        juce::TextButton& button;
        const char* parameterId;
        int index;
    } segments[] = {
        { peakButton, "detectorMode", peakDetector },   { rmsButton, "detectorMode", rmsDetector },
        { attackLinButton, "attackMode", linearCurve }, { attackLogButton, "attackMode", logarithmicCurve },
        { releaseLinButton, "curveMode", linearCurve }, { releaseLogButton, "curveMode", logarithmicCurve },
    };
    for (auto& segment : segments)
        segment.button.onClick = [this, id = segment.parameterId, index = segment.index] { setChoiceIndex (id, index); };
    lookAheadButton.onClick = [this] { toggleLookAhead(); };
}

BrisquelAudioProcessorEditor::Attachment BrisquelAudioProcessorEditor::attachmentFor (
    juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, juce::Slider& slider)
{
    // An ID the tree lacks is a fault of the editor: a debug build stops here, a release build
    // leaves the knob unattached.
    if (tree.getParameter (parameterId) == nullptr)
    {
        jassertfalse;
        // Returns an empty pointer, so the knob works but drives no parameter.
        return {};
    }
    return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterId, slider);
}

const std::atomic<float>* BrisquelAudioProcessorEditor::rawValueOf (juce::AudioProcessorValueTreeState& tree,
                                                                    const juce::String& parameterId)
{
    // A missing value reads as the selector's default (see choiceOf).
    const auto* value = tree.getRawParameterValue (parameterId);
    jassert (value != nullptr);
    // In a release build a missing ID gives null, which choiceOf() handles.
    return value;
}

BandLayerMeterStrip::Sources BrisquelAudioProcessorEditor::meterStripSources (BrisquelAudioProcessor& processor)
{
    // Every callback captures the processor by reference, so the strip must not outlive it.
    BandLayerMeterStrip::Sources sources { processor.activeBandCount, processor.bandGainReductionDb };
    sources.muted = [&processor] (int band) { return processor.readBandMuted (band); };
    sources.outputChannels = [&processor] {
        // Reports zero channels when the processor has no output bus.
        return processor.getBusCount (false) > 0 ? processor.getChannelCountOfBus (false, 0) : 0;
    };
    sources.toggleMute = [&processor] (int band) { processor.toggleBandMute (band); };
    sources.preview = [&processor] (int band, bool on) {
        // Indexes outside the strip's band range are ignored rather than written to mutePreview.
        if (juce::isPositiveAndBelow (band, BandLayerMeterStrip::maxBands))
            processor.mutePreview[(size_t) band].store (on);
    };
    return sources;
}

BrisquelAudioProcessorEditor::~BrisquelAudioProcessorEditor()
{
    // Metering is switched off first, so the audio thread stops publishing readings nobody shows.
    audioProcessor.meteringEnabled.store (false);
    stopTimer();
    // Detaches the look-and-feel before the member that holds it is destroyed, since JUCE asserts
    // when a look-and-feel in use is deleted.
    setLookAndFeel (nullptr);
}

void BrisquelAudioProcessorEditor::configureSlider (juce::Slider& slider, juce::Label& label, const juce::String& caption)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, initialTextBoxWidth, initialTextBoxHeight);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, controlOutline);
    slider.setColour (juce::Slider::textBoxTextColourId, textBright);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, controlBackground);
    slider.setColour (juce::Slider::textBoxOutlineColourId, transparent);
    slider.setColour (juce::Slider::thumbColourId, textBright);
    addAndMakeVisible (slider);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, captionActive);
    label.setFont (vyk::ui::makeFont (knobCaptionFontHeight, juce::Font::bold));
    addAndMakeVisible (label);
}

//==============================================================================
void BrisquelAudioProcessorEditor::setChoiceIndex (const juce::String& parameterId, int index)
{
    if (auto* parameter = audioProcessor.parameters.getParameter (parameterId))
    {
        // A choice parameter takes a normalised value (convertTo0to1 of the index); any other
        // parameter type is given the raw index.
        const float value = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                                ? parameter->convertTo0to1 ((float) index)
                                : (float) index;
        // One gesture even when the value does not change.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    // Restyles at once rather than waiting up to a timer tick.
    refreshSegmentedButtons();
}

void BrisquelAudioProcessorEditor::toggleLookAhead()
{
    auto* parameter = audioProcessor.parameters.getParameter ("lookAheadEnabled");
    if (parameter == nullptr)
        return;
    // From the switch as the processing takes it, which is what the button shows.
    const float value = audioProcessor.readLookAheadOn() ? 0.0f : 1.0f;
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
    // Rounds half away from zero, so 0.5 reads as 1; NaN or infinity gives the fallback.
    return std::isfinite (v) ? vyk::ui::roundHalfAway ((double) v) : fallback;
}

//==============================================================================
void BrisquelAudioProcessorEditor::applyUiScale()
{
    // The scale comes from the box's current choice, so this works both at construction and after
    // onChange.
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    const float s = uiScale;
    toolbar.setUiScale (s);

    using vyk::ui::makeFont;
    using vyk::ui::setFontIfChanged;
    // Fonts are replaced only when they differ, so re-applying the same scale leaves the labels
    // alone.
    setFontIfChanged (titleLabel, makeFont (titleFontHeight * s, juce::Font::bold));
    setFontIfChanged (uiScaleLabel, makeFont (uiScaleFontHeight * s, juce::Font::bold));
    for (auto& knob : knobTable())
        setFontIfChanged (knob.label, makeFont (knobCaptionFontHeight * s, juce::Font::bold));
    for (auto* caption : { &detectionLabel, &attackCurveLabel, &releaseCurveLabel })
        setFontIfChanged (*caption, makeFont (selectorCaptionFontHeight * s, juce::Font::bold));

    using vyk::ui::scaled;
    for (auto& knob : knobTable())
        setTextBox (knob.slider, scaled (knob.textBoxWidth, s), scaled (textBoxHeight, s));

    meterStrip.setScale (s);
    // Runs so the caption texts are right before the resize lays out the labels.
    updateDetectionDependentLabels();
    // Resizing the editor leads JUCE to call resized(), which lays out again at the new scale.
    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (designWidth, scaledDesignHeight, s));
}

void BrisquelAudioProcessorEditor::resized()
{
    // Kept as a member because paint() reads the header rule and the panel rectangle from it.
    layout = brisquel::layOutEditor (getWidth(), getHeight(), uiScale, toolbar.getPreferredHeight());

    toolbar.setBounds (layout.toolbar);
    titleLabel.setBounds (layout.title);
    uiScaleLabel.setBounds (layout.uiScaleLabel);
    uiScaleBox.setBounds (layout.uiScaleBox);
    meterStrip.setBounds (layout.meterStrip);

    const auto row = rowKnobs();
    for (size_t k = 0; k < row.size(); ++k)
    {
        row[k].second->setBounds (layout.rowKnobs[k].caption);
        row[k].first->setBounds (layout.rowKnobs[k].control);
    }

    const std::pair<const brisquel::EditorLayout::Captioned&, std::pair<juce::Slider*, juce::Label*>> panelKnobs[] = {
        { layout.tilt, { &tiltSlider, &tiltLabel } },
        { layout.lookAhead, { &lookAheadSlider, &lookAheadLabel } },
        { layout.channelLink, { &channelLinkSlider, &channelLinkLabel } },
    };
    for (auto& [place, knob] : panelKnobs)
    {
        knob.second->setBounds (place.caption);
        knob.first->setBounds (place.control);
    }
    lookAheadButton.setBounds (layout.lookAheadSwitch);

    const std::tuple<const brisquel::EditorLayout::Segments&, juce::Button&, juce::Button&> segments[] = {
        { layout.detection, peakButton, rmsButton },
        { layout.attackCurve, attackLinButton, attackLogButton },
        { layout.releaseCurve, releaseLinButton, releaseLogButton },
    };
    for (auto& [place, left, right] : segments)
    {
        left.setBounds (place.left);
        right.setBounds (place.right);
    }
    detectionLabel.setBounds (layout.detectionCaption);
    attackCurveLabel.setBounds (layout.attackCurveCaption);
    releaseCurveLabel.setBounds (layout.releaseCurveCaption);
}

//==============================================================================
void BrisquelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = uiScale;
    // The gradient runs diagonally from the top-left corner to the bottom-right corner.
    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, (float) getWidth(),
                                             (float) getHeight(), false));
    g.fillAll();

    g.setColour (accent);
    g.drawLine (layout.headerRule.getStartX(), layout.headerRule.getStartY(), layout.headerRule.getEndX(),
                layout.headerRule.getEndY(), headerRuleThickness * s);

    const auto title = titleLabel.getBounds().toFloat();
    // The mark is centred vertically on the title's text height. For example, a 40-pixel label at
    // scale 1 puts it (40 - 26) / 2 = 7 pixels below the label's top.
    vyk::ui::paintBrandMark (g, s, title.getY() + (title.getHeight() - titleFontHeight * s) / 2.0f, vyk::ui::warmBrand);

    g.setColour (panelFill);
    g.fillRoundedRectangle (layout.panel, panelCornerRadius * s);
    g.setColour (panelOutline);
    // The outline thickness is the scale itself, one pixel at scale 1.
    g.drawRoundedRectangle (layout.panel, panelCornerRadius * s, s);
}

void BrisquelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children so no control hides the version text.
    vyk::ui::paintVersion (g, getLocalBounds(), uiScale, VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::inset, versionColour });
}

//==============================================================================
void BrisquelAudioProcessorEditor::timerCallback()
{
    // Polling picks up changes made by host automation or by the processor, which send this editor
    // no notice.
    refreshSegmentedButtons();
    updateDetectionDependentLabels();
    meterStrip.refresh();
}

void BrisquelAudioProcessorEditor::refreshSegmentedButtons()
{
    // The fallbacks are peak, linear attack and log release, the same defaults ParameterSnapshot
    // uses.
    const Shown now { choiceOf (detectorModeValue, peakDetector), choiceOf (attackModeValue, linearCurve),
                      choiceOf (curveModeValue, logarithmicCurve), audioProcessor.readLookAheadOn() };
    // Every tick reaches here, but the restyling below only runs when a shown value changed.
    if (now == shownSelectors)
        return;
    shownSelectors = now;
    const int d = now.detector, a = now.attackCurve, c = now.releaseCurve;
    const bool on = now.lookAhead;

    colourSegment (peakButton, d == peakDetector);
    colourSegment (rmsButton, d == rmsDetector);
    colourSegment (attackLinButton, a == linearCurve);
    colourSegment (attackLogButton, a == logarithmicCurve);
    colourSegment (releaseLinButton, c == linearCurve);
    colourSegment (releaseLogButton, c == logarithmicCurve);
    colourSegment (lookAheadButton, on);
    lookAheadButton.setButtonText (on ? onText : offText);

    // The look-ahead knob stays editable while the switch is off; only its colours turn grey.
    lookAheadSlider.setEnabled (true);
    const bool peak = d == peakDetector;
    // The curve selectors only apply to the peak detector, so in RMS mode they are disabled and
    // dimmed to dimmedAlpha.
    for (auto* button : { &attackLinButton, &attackLogButton, &releaseLinButton, &releaseLogButton })
    {
        button->setEnabled (peak);
        button->setAlpha (peak ? 1.0f : dimmedAlpha);
    }

    lookAheadSlider.setColour (juce::Slider::rotarySliderFillColourId, on ? accent : offKnobFill);
    lookAheadSlider.setColour (juce::Slider::rotarySliderOutlineColourId, on ? controlOutline : offKnobOutline);
    const auto valueColour = on ? textBright : offKnobValue;
    lookAheadSlider.setColour (juce::Slider::thumbColourId, valueColour);
    lookAheadSlider.setColour (juce::Slider::textBoxTextColourId, valueColour);

    lookAheadLabel.setColour (juce::Label::textColourId, on ? captionActive : captionDimmed);
    attackCurveLabel.setColour (juce::Label::textColourId, peak ? captionActive : captionDimmed);
    releaseCurveLabel.setColour (juce::Label::textColourId, peak ? captionActive : captionDimmed);
}

void BrisquelAudioProcessorEditor::updateDetectionDependentLabels()
{
    const bool rms = choiceOf (detectorModeValue, peakDetector) == rmsDetector;
    // The flag is compared as an int against the cached state, so the captions are set only when
    // the detector changes.
    if ((int) rms == shownRmsCaptions)
        return;
    shownRmsCaptions = (int) rms;
    // In RMS mode the time knobs and curve captions take the RMS names built once at the top, so
    // no strings are made on a tick.
    attackLabel.setText (rms ? integrationText : attackText, juce::dontSendNotification);
    holdLabel.setText (rms ? rmsHoldText : holdText, juce::dontSendNotification);
    releaseLabel.setText (rms ? disintegrationText : releaseText, juce::dontSendNotification);
    attackCurveLabel.setText (rms ? attackZeroText : attackCurveText, juce::dontSendNotification);
    releaseCurveLabel.setText (rms ? releaseZeroText : releaseCurveText, juce::dontSendNotification);
}
