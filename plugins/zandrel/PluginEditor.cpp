/*
 * The editor of the automatic mixer. Its header holds the toolbar, a UI-scale box and the layer
 * overview of every channel's gain reduction. Below sit a Peak/RMS detection block, five knobs
 * bound to parameters, and strips of weight fader, channel label and meter that show the channels
 * of the current layer. Picking a layer in the overview rebinds the faders and relabels the
 * strips. A timer polls the processor's published gain reductions and its detector mode, and
 * redraws only what changed. applyUiScale resets fonts, text boxes and size; resized stores the
 * computed bounds in `layout`, which paint reads.
 */
#include "PluginEditor.h"

#include <cmath>

namespace
{
const juce::String displayName ("Zandrel");
const juce::Colour accent (0xff7fb5ff);
const juce::Colour textBright (0xffe9f3ff);
const juce::Colour captionText (0xffbac8d8);
const juce::Colour channelText (0xffdce8f7);
const juce::Colour uiScaleText (0xff93a5bb);
const juce::Colour textBoxBackground (0xff101926);
const juce::Colour modeOnBackground (0x2a7fb5ff);
const juce::Colour modeOffBackground (0x12121922);
const juce::Colour modeOffText (0xff8998ad);
const juce::Colour knobFill (0xff58b8ec);
const juce::Colour knobOutline (0xff2a475e);
const juce::Colour knobThumb (0xffd7f2ff);
const juce::Colour faderTrack (0xff213648);
const juce::Colour faderThumb (0xff58b8ec);
const juce::Colour faderBackground (0xff0f1824);
const juce::Colour backgroundTop (0xff0a0f18);
const juce::Colour backgroundBottom (0xff0c1320);
const juce::Colour panelFill (0xff1b2533);
const juce::Colour panelOutline (0xff31465f);
const juce::Colour versionText (0x4ce9f3ff);

constexpr float captionFontHeight = 12.0f;
constexpr float detectionFontHeight = 13.0f; // until the first relayout sets the caption font
constexpr float titleFontHeight = 26.0f;
constexpr float panelCorner = 10.0f;
constexpr float panelOutlineThickness = 1.2f;
// About thirty polls a second for the meters, the overview and the mode buttons.
constexpr int timerIntervalMs = 33;
// The area the brand mark's row may paint: from 2 above its top, 200 wide and 30 high, with room to
// spare for its text (about 107 wide).
constexpr float brandAreaAbove = 2.0f;
constexpr float brandAreaWidth = 200.0f;
constexpr float brandAreaHeight = 30.0f;

using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// The knobs, in the order of ZandrelAudioProcessorEditor::Knob: caption, parameter, value suffix and texts.
struct KnobSpec
{
    const char* caption;
    const char* parameterId;
    const char* suffix;
    juce::String (*format) (double);
};

// Indexed by the Knob value, so the rows must follow that enum's order. setUpKnob reads the
// caption, parameter ID, suffix and formatter from here, and the caption also serves as the
// slider's name and component ID.
const KnobSpec knobSpecs[ZandrelAudioProcessorEditor::numKnobs] = {
    { "Tolerance", "toleranceDb", " dB", ZandrelAudioProcessorEditor::formatDecibels },
    { "GR Max", "grMaxDb", " dB", ZandrelAudioProcessorEditor::formatDecibels },
    { "Attack", "attackMs", " ms", ZandrelAudioProcessorEditor::formatMilliseconds },
    { "Hold", "holdMs", " ms", ZandrelAudioProcessorEditor::formatMilliseconds },
    { "Release", "releaseMs", " ms", ZandrelAudioProcessorEditor::formatMilliseconds },
};

// Scaled by s: at 1.0 while the controls are being set up, and replaced with the uiScale version
// by applyUiScale.
juce::Font captionFont (float s)
{
    return vyk::ui::makeFont (captionFontHeight * s, juce::Font::bold);
}

void setTextBoxColours (juce::Slider& slider)
{
    slider.setColour (juce::Slider::textBoxTextColourId, textBright);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, textBoxBackground);
    // A fully transparent outline, so the text box shows no border.
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
}
} // namespace

//==============================================================================
ZandrelAudioProcessorEditor::ScaledRotaryLookAndFeel::ScaledRotaryLookAndFeel (const float* editorScale)
    : RotaryKnobLookAndFeel (Settings{ 1.2f, 0.0f })
{
    // Both take the address of the editor's scale, not its value, so a later change of uiScale
    // reaches the look-and-feel without rebuilding it.
    scale = editorScale;
    rotaryScale = editorScale;
}

//==============================================================================
ZandrelAudioProcessorEditor::ZandrelAudioProcessorEditor (ZandrelAudioProcessor& p)
    : AudioProcessorEditor (p)
    , processorRef (p)
    , overview (p.grDbForUi)
    , toolbar (p, vyk::ui::UtilityToolbarConfig{ displayName, accent })
{
    // Cleared again in the destructor, before the members that use it are destroyed.
    setLookAndFeel (&lookAndFeel);

    setUpHeader();
    setUpDetectionBlock();
    for (int k = 0; k < numKnobs; ++k)
        setUpKnob ((Knob) k);
    for (int i = 0; i < stripsPerLayer; ++i)
        setUpStrip (i);

    // The faders and labels are bound to the current layer's channels before the first timer tick
    // reads the meters of that layer.
    updateLayerBinding();
    overview.setCurrentLayer (currentLayer);
    // Colours the mode buttons only if the parameter's mode differs from shownDetectorMode.
    syncDetectorModeButtons();
    startTimer (timerIntervalMs);

    // A placeholder size: applyUiScale sets the real one from the design size and the chosen
    // scale.
    setSize (980, 600); // any size: the UI scale gives the real one
    applyUiScale();
}

void ZandrelAudioProcessorEditor::setUpHeader()
{
    addAndMakeVisible (toolbar);
    addAndMakeVisible (overview);
    // A click on the overview goes through selectLayer, which also rebinds the strips.
    overview.onLayerSelected = [this] (int layer) { selectLayer (layer); };

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, uiScaleText);
    uiScaleLabel.setFont (captionFont (1.0f));
    addAndMakeVisible (uiScaleLabel);

    // Zandrel keeps no UI-scale choice: every editor opens at 100 %.
    vyk::ui::setUpUiScaleBox (
        uiScaleBox, 1, { juce::Colour (0xff171f2b), juce::Colour (0xff3b516c), textBright, juce::Colour (0xff26374b) });
    // Each change of the box recomputes fonts, text boxes and the editor size.
    uiScaleBox.onChange = [this] { applyUiScale(); };
    addAndMakeVisible (uiScaleBox);
}

void ZandrelAudioProcessorEditor::setUpDetectionBlock()
{
    detectionLabel.setText ("Detection", juce::dontSendNotification);
    detectionLabel.setColour (juce::Label::textColourId, captionText);
    detectionLabel.setJustificationType (juce::Justification::centred);
    detectionLabel.setFont (vyk::ui::makeFont (detectionFontHeight, juce::Font::bold));
    addAndMakeVisible (detectionLabel);

    peakButton.setButtonText ("Peak");
    rmsButton.setButtonText ("RMS");
    peakButton.setConnectedEdges (juce::Button::ConnectedOnBottom);
    rmsButton.setConnectedEdges (juce::Button::ConnectedOnTop);
    // A click writes the parameter, and the buttons' colours follow from the parameter's value,
    // not from the click itself.
    peakButton.onClick = [this] { setDetectorMode (peakMode); };
    rmsButton.onClick = [this] { setDetectorMode (rmsMode); };
    addAndMakeVisible (peakButton);
    addAndMakeVisible (rmsButton);
}

void ZandrelAudioProcessorEditor::setUpKnob (Knob knob)
{
    const auto& spec = knobSpecs[knob];
    auto& slider = knobs[(size_t) knob];
    const juce::String suffix (spec.suffix);
    slider.setName (spec.caption);
    slider.setComponentID (spec.caption);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    const auto boxes = ZandrelEditorLayout::textBoxes (1.0f);
    // Sized for scale 1.0 here; applyUiScale sets the text boxes again at the chosen scale.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxes.knobWidth, boxes.height);
    slider.setColour (juce::Slider::rotarySliderFillColourId, knobFill);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, knobOutline);
    slider.setColour (juce::Slider::thumbColourId, knobThumb);
    setTextBoxColours (slider);
    slider.setTextValueSuffix (suffix);
    addAndMakeVisible (slider);

    auto& caption = knobCaptions[(size_t) knob];
    caption.setText (spec.caption, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, captionText);
    caption.setFont (captionFont (1.0f));
    caption.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (caption);

    // An attachment brings texts of its own, so the knob's texts go in after it is attached.
    knobAttachments[(size_t) knob] = std::make_unique<Attachment> (processorRef.apvts, spec.parameterId, slider);
    // The parser cuts the text at the suffix before reading a number, so "30 ms" is read from
    // "30".
    vyk::ui::installValueText (
        slider, spec.format,
        [suffix] (const juce::String& text)
        { return vyk::ui::readLeadingNumber (text.upToFirstOccurrenceOf (suffix, false, false)); });
    support.trackGestures (slider, processorRef.apvts, spec.parameterId);
}

void ZandrelAudioProcessorEditor::setUpStrip (int strip)
{
    auto& fader = weightSliders[(size_t) strip];
    fader.setSliderStyle (juce::Slider::LinearVertical);
    const auto boxes = ZandrelEditorLayout::textBoxes (1.0f);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxes.faderWidth, boxes.height);
    fader.setTextValueSuffix (" dB");
    fader.setColour (juce::Slider::trackColourId, faderTrack);
    fader.setColour (juce::Slider::thumbColourId, faderThumb);
    fader.setColour (juce::Slider::backgroundColourId, faderBackground);
    setTextBoxColours (fader);
    addAndMakeVisible (fader);

    auto& label = channelLabels[(size_t) strip];
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, channelText);
    label.setFont (captionFont (1.0f));
    addAndMakeVisible (label);

    // A meter's reading comes only from timerCallback, which picks the channel by layer and strip.
    addAndMakeVisible (meters[(size_t) strip]);
}

ZandrelAudioProcessorEditor::~ZandrelAudioProcessorEditor()
{
    // The timer is stopped first, so no callback reaches the meters or the processor while the
    // editor is being torn down.
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String ZandrelAudioProcessorEditor::formatDecibels (double value)
{
    return formatOneDecimal (value);
}

juce::String ZandrelAudioProcessorEditor::formatMilliseconds (double value)
{
    // Values that are not finite, or at least 1e9 in magnitude, are printed as they are rather
    // than rounded. Other values become whole milliseconds, with halves going away from zero: 12.5
    // gives "13".
    if (! std::isfinite (value) || std::abs (value) >= 1.0e9)
        return juce::String (value);
    return juce::String (vyk::ui::roundHalfAway (value));
}

void ZandrelAudioProcessorEditor::updateLayerBinding()
{
    for (int i = 0; i < stripsPerLayer; ++i)
    {
        // With eight strips per layer, layer 2 puts channel 16 on strip 0, labelled "Ch 17".
        const int channel = stripsPerLayer * currentLayer + i;
        const auto parameterId = ZandrelAudioProcessor::makeWeightParamId (channel);
        auto& slider = weightSliders[(size_t) i];

        // The old binding goes first, so a fader is never bound to two parameters.
        weightAttachments[(size_t) i].reset();
        // Creating the attachment gives the fader its texts and the parameter's value, which is
        // why the value texts are installed again right after.
        weightAttachments[(size_t) i] = std::make_unique<Attachment> (processorRef.apvts, parameterId, slider);
        vyk::ui::installValueText (slider, formatDecibels, vyk::ui::readLeadingNumber);
        support.trackGestures (slider, processorRef.apvts, parameterId);

        // Labels count channels from 1, while parameter IDs and readings are indexed from 0.
        channelLabels[(size_t) i].setText ("Ch " + juce::String (channel + 1), juce::dontSendNotification);
    }
}

void ZandrelAudioProcessorEditor::selectLayer (int layer)
{
    // Clamped to 0 .. 7 here as well, because currentLayer also indexes grDbForUi in
    // timerCallback.
    currentLayer = juce::jlimit (0, LayerOverview::numLayers - 1, layer);
    overview.setCurrentLayer (currentLayer);
    updateLayerBinding();
    syncDetectorModeButtons();
}

void ZandrelAudioProcessorEditor::setDetectorMode (int mode)
{
    // Without the parameter nothing is written, but the buttons are still synced.
    if (auto* raw = processorRef.apvts.getRawParameterValue ("detectorMode"))
    {
        // Peak is 0 and RMS is 1 in the parameter's own range; convertTo0to1 maps the target to
        // the normalised value the host expects.
        const float target = mode == rmsMode ? 1.0f : 0.0f;
        // Written as a negated comparison so that a NaN value also counts as different and is
        // overwritten. Within 0.001 of the target, no change and no gesture reach the host.
        if (! (std::abs (raw->load() - target) <= 0.001f))
        {
            if (auto* parameter = processorRef.apvts.getParameter ("detectorMode"))
            {
                // Begin and end wrap a single write, so the host records a click as one complete
                // edit.
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (target));
                parameter->endChangeGesture();
            }
        }
    }
    syncDetectorModeButtons();
}

void ZandrelAudioProcessorEditor::syncDetectorModeButtons()
{
    // The processor's reading of the choice: below one half (rounded, below 1) is Peak.
    auto* raw = processorRef.apvts.getRawParameterValue ("detectorMode");
    // Matches the processor's reading of the choice. A missing parameter counts as Peak. A NaN
    // value fails the comparison and so shows as RMS.
    const int mode = raw == nullptr || raw->load() < 0.5f ? peakMode : rmsMode;
    // The timer calls this on every tick, so the colours are only set again when the mode has
    // changed.
    if (mode == shownDetectorMode)
        return;
    shownDetectorMode = mode;

    auto colour = [] (juce::TextButton& button, bool selected)
    {
        const auto background = selected ? modeOnBackground : modeOffBackground;
        const auto text = selected ? accent : modeOffText;
        button.setColour (juce::TextButton::buttonColourId, background);
        // The on and off colour IDs get the same colours, so a button's look depends only on the
        // mode, not on its toggle state.
        button.setColour (juce::TextButton::buttonOnColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    };
    colour (peakButton, mode == peakMode);
    colour (rmsButton, mode == rmsMode);
}

void ZandrelAudioProcessorEditor::timerCallback()
{
    // Only what changed is redrawn: the overview's changed columns, the meters whose reading
    // changed, and the mode buttons when the mode changed. The strip labels change with the layer.
    overview.refreshReadings();
    syncDetectorModeButtons();
    for (int i = 0; i < stripsPerLayer; ++i)
        meters[(size_t) i].setGainReductionDb (
            processorRef.grDbForUi[(size_t) (stripsPerLayer * currentLayer + i)].load (std::memory_order_relaxed));
}

void ZandrelAudioProcessorEditor::applyUiScale()
{
    // The scale comes from the box's current choice; the constructor sets that choice to 100 %.
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    const auto font = captionFont (uiScale);
    for (auto* label : { &uiScaleLabel, &detectionLabel })
        vyk::ui::setFontIfChanged (*label, font);
    for (auto& label : knobCaptions)
        vyk::ui::setFontIfChanged (label, font);
    for (auto& label : channelLabels)
        vyk::ui::setFontIfChanged (label, font);

    // The text boxes take their widths and height from the same scale as the fonts.
    const auto boxes = ZandrelEditorLayout::textBoxes (uiScale);
    for (auto& knob : knobs)
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxes.knobWidth, boxes.height);
    for (auto& fader : weightSliders)
        fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxes.faderWidth, boxes.height);

    vyk::ui::applyEditorSize (
        *this, vyk::ui::scaledSize (ZandrelEditorLayout::designWidth, ZandrelEditorLayout::designHeight, uiScale));
    // paint uses uiScale for the title font, the panel corners and the brand mark, so a repaint is
    // needed even when the size stays the same.
    repaint();
}

//==============================================================================
void ZandrelAudioProcessorEditor::resized()
{
    // The detection block is as wide as its texts need in the fonts they are shown in.
    const auto buttonFont =
        vyk::ui::makeFont (ZandrelEditorLayout::detectionButtonFontHeight (uiScale), juce::Font::bold);
    ZandrelEditorLayout::Input input;
    input.width = getWidth();
    input.height = getHeight();
    input.scale = uiScale;
    input.toolbarHeight = toolbar.getPreferredHeight();
    // Measured with the label's current font, which applyUiScale has set for this scale, so the
    // computed width matches what is drawn.
    input.detectionCaptionWidth = vyk::ui::stringWidth (detectionLabel.getFont(), detectionLabel.getText());
    input.detectionButtonTextWidth = juce::jmax (vyk::ui::stringWidth (buttonFont, peakButton.getButtonText()),
                                                 vyk::ui::stringWidth (buttonFont, rmsButton.getButtonText()));
    // Kept in the editor because paint draws the title, the accent line, the panel and the brand
    // row from these same bounds.
    layout = layOutZandrelEditor (input);

    toolbar.setBounds (layout.toolbar);
    uiScaleLabel.setBounds (layout.uiScaleLabel);
    uiScaleBox.setBounds (layout.uiScaleBox);
    overview.setBounds (layout.overview);
    detectionLabel.setBounds (layout.detectionCaption);
    peakButton.setBounds (layout.peakButton);
    rmsButton.setBounds (layout.rmsButton);
    for (size_t k = 0; k < (size_t) numKnobs; ++k)
    {
        knobCaptions[k].setBounds (layout.knobCaptions[k]);
        knobs[k].setBounds (layout.knobs[k]);
    }
    for (size_t i = 0; i < (size_t) stripsPerLayer; ++i)
    {
        channelLabels[i].setBounds (layout.channelLabels[i]);
        meters[i].setBounds (layout.meters[i]);
        weightSliders[i].setBounds (layout.faders[i]);
    }
}

void ZandrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = uiScale;

    // The gradient spans the editor's whole height, from backgroundTop to backgroundBottom.
    g.setGradientFill (juce::ColourGradient::vertical (backgroundTop, 0.0f, backgroundBottom, (float) getHeight()));
    g.fillAll();

    g.setColour (textBright);
    g.setFont (vyk::ui::makeFont (titleFontHeight * s, juce::Font::bold));
    g.drawText (displayName, layout.title, juce::Justification::centred, true);

    g.setColour (accent);
    g.fillRect (layout.accentLine);

    // The meters and the overview repaint many small areas below and above the panel: paths
    // are only filled where they are to be seen, as the renderer clips a path to every area.
    const auto panel = layout.controlPanel;
    // Checked one pixel beyond the panel's integer bounds so the outline's antialiased edge is
    // repainted along with the fill. Repaints confined to the small meter and overview areas then
    // skip the rounded paths entirely.
    if (g.clipRegionIntersects (panel.getSmallestIntegerContainer().expanded (1)))
    {
        g.setColour (panelFill);
        g.fillRoundedRectangle (panel, panelCorner * s);
        g.setColour (panelOutline);
        g.drawRoundedRectangle (panel, panelCorner * s, panelOutlineThickness * s);
    }

    const float brandTop = layout.brandRowTop;
    // At scale 1 the brand mark is painted only when the clip meets the area from 2 above
    // brandRowTop, 200 wide and 30 high; at other scales every measure grows with s.
    if (g.clipRegionIntersects (juce::Rectangle<float> (0.0f, brandTop - brandAreaAbove * s, brandAreaWidth * s,
                                                        brandAreaHeight * s)
                                    .getSmallestIntegerContainer()))
        vyk::ui::paintBrandMark (g, s, brandTop, vyk::ui::coolBrand);
}

void ZandrelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn in paintOverChildren so the version text stays above any child component it overlaps.
    vyk::ui::paintVersion (g, getLocalBounds(), uiScale, VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::flush, versionText });
}
