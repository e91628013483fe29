#include "PluginEditor.h"

#include <cmath>

namespace
{
using vyk::ui::nearestEven;
using vyk::ui::truncated;

const juce::String displayName ("Zandrel");
const juce::Colour accent (0xff7fb5ff);
const juce::Colour textBright (0xffe9f3ff);
const juce::Colour captionText (0xffbac8d8);
const juce::Colour channelText (0xffdce8f7);
const juce::Colour textBoxBackground (0xff101926);
const juce::Colour modeOnBackground (0x2a7fb5ff);
const juce::Colour modeOffBackground (0x12121922);
const juce::Colour modeOffText (0xff8998ad);

using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

juce::Font captionFont (float s)
{
    return vyk::ui::makeFont (12.0f * s, juce::Font::bold);
}
} // namespace

//==============================================================================
ZandrelAudioProcessorEditor::ScaledRotaryLookAndFeel::ScaledRotaryLookAndFeel (const float* editorScale)
    : RotaryKnobLookAndFeel (Settings{ 1.2f, 0.0f })
{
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
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (toolbar);
    addAndMakeVisible (overview);
    overview.onLayerSelected = [this] (int layer) { selectLayer (layer); };

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, juce::Colour (0xff93a5bb));
    uiScaleLabel.setFont (captionFont (1.0f));
    addAndMakeVisible (uiScaleLabel);

    // Zandrel keeps no UI-scale choice: every editor opens at 100 %.
    vyk::ui::setUpUiScaleBox (
        uiScaleBox, 1, { juce::Colour (0xff171f2b), juce::Colour (0xff3b516c), textBright, juce::Colour (0xff26374b) });
    uiScaleBox.onChange = [this] { applyUiScale(); };
    addAndMakeVisible (uiScaleBox);

    detectionLabel.setText ("Detection", juce::dontSendNotification);
    detectionLabel.setColour (juce::Label::textColourId, captionText);
    detectionLabel.setJustificationType (juce::Justification::centred);
    detectionLabel.setFont (vyk::ui::makeFont (13.0f, juce::Font::bold));
    addAndMakeVisible (detectionLabel);

    peakButton.setButtonText ("Peak");
    rmsButton.setButtonText ("RMS");
    peakButton.setConnectedEdges (juce::Button::ConnectedOnBottom);
    rmsButton.setConnectedEdges (juce::Button::ConnectedOnTop);
    peakButton.onClick = [this] { setDetectorMode (0); };
    rmsButton.onClick = [this] { setDetectorMode (1); };
    addAndMakeVisible (peakButton);
    addAndMakeVisible (rmsButton);

    configureFineSlider (toleranceSlider, toleranceLabel, "Tolerance", " dB");
    configureFineSlider (grMaxSlider, grMaxLabel, "GR Max", " dB");
    configureFineSlider (attackSlider, attackLabel, "Attack", " ms");
    configureFineSlider (holdSlider, holdLabel, "Hold", " ms");
    configureFineSlider (releaseSlider, releaseLabel, "Release", " ms");

    // An attachment brings texts of its own, so each knob's texts go in after it is attached.
    attachKnob (toleranceAttachment, toleranceSlider, "toleranceDb", " dB");
    attachKnob (grMaxAttachment, grMaxSlider, "grMaxDb", " dB");
    attachKnob (attackAttachment, attackSlider, "attackMs", " ms");
    attachKnob (holdAttachment, holdSlider, "holdMs", " ms");
    attachKnob (releaseAttachment, releaseSlider, "releaseMs", " ms");

    for (int i = 0; i < stripsPerLayer; ++i)
    {
        configureWeightSlider (weightSliders[(size_t) i]);
        addAndMakeVisible (weightSliders[(size_t) i]);

        auto& label = channelLabels[(size_t) i];
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, channelText);
        label.setFont (captionFont (1.0f));
        addAndMakeVisible (label);

        addAndMakeVisible (meters[(size_t) i]);
    }

    updateLayerBinding();
    overview.setCurrentLayer (currentLayer);
    syncDetectorModeButtons();
    startTimer (33);

    setSize (980, 600);
    applyUiScale();
}

ZandrelAudioProcessorEditor::~ZandrelAudioProcessorEditor()
{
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
    if (! std::isfinite (value) || std::abs (value) >= 1.0e9)
        return juce::String (value);
    return juce::String (vyk::ui::roundHalfAway (value));
}

void ZandrelAudioProcessorEditor::configureFineSlider (juce::Slider& slider, juce::Label& label,
                                                       const juce::String& name, const juce::String& suffix)
{
    slider.setName (name);
    slider.setComponentID (name);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 18);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff58b8ec));
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff2a475e));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffd7f2ff));
    slider.setColour (juce::Slider::textBoxTextColourId, textBright);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, textBoxBackground);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider.setTextValueSuffix (suffix);
    addAndMakeVisible (slider);

    label.setText (name, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, captionText);
    label.setFont (captionFont (1.0f));
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

void ZandrelAudioProcessorEditor::configureWeightSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    slider.setTextValueSuffix (" dB");
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff213648));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff58b8ec));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0f1824));
    slider.setColour (juce::Slider::textBoxTextColourId, textBright);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, textBoxBackground);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
}

void ZandrelAudioProcessorEditor::attachKnob (std::unique_ptr<Attachment>& attachment, juce::Slider& slider,
                                              const juce::String& parameterId, const juce::String& suffix)
{
    attachment = std::make_unique<Attachment> (processorRef.apvts, parameterId, slider);

    const bool decibels = suffix.containsIgnoreCase ("dB");
    vyk::ui::installValueText (
        slider, decibels ? formatDecibels : formatMilliseconds,
        [suffix] (const juce::String& text)
        { return vyk::ui::readLeadingNumber (text.upToFirstOccurrenceOf (suffix, false, false)); });
    support.trackGestures (slider, processorRef.apvts, parameterId);
}

void ZandrelAudioProcessorEditor::updateLayerBinding()
{
    for (int i = 0; i < stripsPerLayer; ++i)
    {
        const int channel = stripsPerLayer * currentLayer + i;
        const auto parameterId = ZandrelAudioProcessor::makeWeightParamId (channel);
        auto& slider = weightSliders[(size_t) i];

        // The old binding goes first, so a fader is never bound to two parameters.
        weightAttachments[(size_t) i].reset();
        weightAttachments[(size_t) i] = std::make_unique<Attachment> (processorRef.apvts, parameterId, slider);
        vyk::ui::installValueText (slider, formatDecibels, vyk::ui::readLeadingNumber);
        support.trackGestures (slider, processorRef.apvts, parameterId);

        channelLabels[(size_t) i].setText ("Ch " + juce::String (channel + 1), juce::dontSendNotification);
    }
}

void ZandrelAudioProcessorEditor::selectLayer (int layer)
{
    currentLayer = juce::jlimit (0, LayerOverview::numLayers - 1, layer);
    overview.setCurrentLayer (currentLayer);
    updateLayerBinding();
    syncDetectorModeButtons();
}

void ZandrelAudioProcessorEditor::setDetectorMode (int mode)
{
    if (auto* raw = processorRef.apvts.getRawParameterValue ("detectorMode"))
    {
        const float target = mode > 0 ? 1.0f : 0.0f;
        if (! (std::abs (raw->load() - target) <= 0.001f))
        {
            if (auto* parameter = processorRef.apvts.getParameter ("detectorMode"))
            {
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
    const int mode = raw == nullptr || raw->load() < 0.5f ? 0 : 1;
    if (mode == shownDetectorMode)
        return;
    shownDetectorMode = mode;

    auto colour = [] (juce::TextButton& button, bool selected)
    {
        const auto background = selected ? modeOnBackground : modeOffBackground;
        const auto text = selected ? accent : modeOffText;
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::buttonOnColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    };
    colour (peakButton, mode == 0);
    colour (rmsButton, mode == 1);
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
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    const auto font = captionFont (uiScale);
    for (auto* label :
         { &uiScaleLabel, &detectionLabel, &toleranceLabel, &grMaxLabel, &attackLabel, &holdLabel, &releaseLabel })
        vyk::ui::setFontIfChanged (*label, font);
    for (auto& label : channelLabels)
        vyk::ui::setFontIfChanged (label, font);

    using vyk::ui::scaled;
    const int boxHeight = juce::jmax (scaled (18.0f, uiScale), 9);
    for (auto* knob : { &toleranceSlider, &grMaxSlider, &attackSlider, &holdSlider, &releaseSlider })
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, juce::jmax (scaled (78.0f, uiScale), 24), boxHeight);
    for (auto& fader : weightSliders)
        fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, juce::jmax (scaled (70.0f, uiScale), 22), boxHeight);

    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (980, 642, uiScale));
    repaint();
}

//==============================================================================
void ZandrelAudioProcessorEditor::resized()
{
    const float s = uiScale;
    auto S = [s] (float v) { return vyk::ui::scaled (v, s); };

    const int W = getWidth();
    const int H = getHeight();
    const int th = toolbar.getPreferredHeight();
    toolbar.setBounds (0, 0, W, th);

    const int m = S (20);
    const int cw = juce::jmax (0, W - 2 * m);
    juce::Rectangle<int> content (m, th + m, cw, juce::jmax (0, H - th - 2 * m));

    auto header = content.removeFromTop (S (46));
    const auto controls = vyk::ui::takeUiScaleControls (header, s);
    uiScaleLabel.setBounds (controls.label);
    uiScaleBox.setBounds (controls.box);

    content.removeFromTop (S (14));
    const auto overviewRow = content.removeFromTop (S (74));
    overview.setBounds (m, overviewRow.getY(), cw, juce::jmin (overviewRow.getHeight(), S (62)));

    content.removeFromTop (S (8));
    const auto row = content.removeFromTop (S (142));
    const int cy = row.getY();
    const int crh = row.getHeight();
    const int lh = juce::jmin (crh, S (16));

    // Six columns placed in floating point; the last one ends at the content's right edge.
    const float gap = 8.0f * s;
    const float colW = juce::jmax (((float) cw - 5.0f * gap) / 6.0f, 24.0f);
    const float pitch = colW + gap;
    const int columnWidth = nearestEven (colW);
    auto columnX = [&] (int k) { return nearestEven ((float) m + (float) k * pitch); };

    // Column 0: the detection block, as wide as its texts need, centred in the column.
    {
        const float a = vyk::ui::stringWidth (detectionLabel.getFont(), detectionLabel.getText());
        const auto buttonFont = vyk::ui::makeFont (0.54f * (float) juce::jmax (S (30), 12), juce::Font::bold);
        const float b = juce::jmax (vyk::ui::stringWidth (buttonFont, peakButton.getButtonText()),
                                    vyk::ui::stringWidth (buttonFont, rmsButton.getButtonText()));
        const int wanted = vyk::ui::roundHalfAway ((double) juce::jmax (a + 14.0f * s, b + 22.0f * s));
        const int bw = wanted < S (56) ? S (56) : juce::jmin (wanted, columnWidth);
        const int bx = columnX (0) + (columnWidth - bw) / 2;

        juce::Rectangle<int> block (bx, cy, bw, crh);
        detectionLabel.setBounds (block.removeFromTop (lh));
        block.removeFromTop (juce::jmin (crh - lh, S (4)));
        auto buttons = block.removeFromTop (S (60));
        peakButton.setBounds (buttons.removeFromTop (buttons.getHeight() / 2));
        rmsButton.setBounds (buttons);
    }

    const std::pair<juce::Label*, juce::Slider*> knobs[] = { { &toleranceLabel, &toleranceSlider },
                                                             { &grMaxLabel, &grMaxSlider },
                                                             { &attackLabel, &attackSlider },
                                                             { &holdLabel, &holdSlider },
                                                             { &releaseLabel, &releaseSlider } };
    for (int k = 1; k <= 5; ++k)
    {
        const int x = columnX (k);
        const int w = k < 5 ? columnWidth : nearestEven ((float) m + (float) cw - ((float) m + 5.0f * pitch));
        knobs[k - 1].first->setBounds (x, cy, w, lh);
        knobs[k - 1].second->setBounds (x, cy + lh, w, juce::jmin (crh - lh, S (108)));
    }

    // The channel strips: eight of cw / 8 pixels, what is left over stays empty at the right.
    content.removeFromTop (S (10));
    const int r = S (6);
    const auto strips = content.withTrimmedTop (r).withTrimmedBottom (r);
    const int ys = strips.getY();
    const int hs = strips.getHeight();
    const int stripWidth = cw / stripsPerLayer;
    const int lbl = juce::jmin (hs, S (20));
    for (int i = 0; i < stripsPerLayer; ++i)
    {
        const int xi = strips.getX() + i * stripWidth;
        channelLabels[(size_t) i].setBounds (xi + r, ys, juce::jmax (0, stripWidth - 2 * r), lbl);

        juce::Rectangle<int> inner (xi + r + 4, ys + lbl + 4, juce::jmax (0, stripWidth - 2 * r - 8),
                                    juce::jmax (0, hs - lbl - 8));
        meters[(size_t) i].setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), S (34))));
        weightSliders[(size_t) i].setBounds (inner);
    }
}

juce::Rectangle<float> ZandrelAudioProcessorEditor::titleArea() const
{
    const int m = vyk::ui::scaled (20.0f, uiScale);
    return { (float) m, (float) (toolbar.getPreferredHeight() + truncated (30.0f, uiScale)),
             (float) juce::jmax (0, getWidth() - 2 * m), (float) truncated (30.0f, uiScale) };
}

juce::Rectangle<int> ZandrelAudioProcessorEditor::accentLineArea() const
{
    const int m = vyk::ui::scaled (20.0f, uiScale);
    const int y = juce::jmax (truncated (54.0f, uiScale), uiScaleBox.getBottom() + truncated (4.0f, uiScale));
    return { m, y, juce::jmax (0, getWidth() - 2 * m), juce::jmax (truncated (2.0f, uiScale), 1) };
}

juce::Rectangle<float> ZandrelAudioProcessorEditor::controlPanelArea() const
{
    juce::Rectangle<int> controls;
    for (const juce::Component* c : std::initializer_list<const juce::Component*>{
             &detectionLabel, &peakButton, &rmsButton, &toleranceLabel, &grMaxLabel, &attackLabel, &holdLabel,
             &releaseLabel, &toleranceSlider, &grMaxSlider, &attackSlider, &holdSlider, &releaseSlider })
    {
        const auto bounds = c->getBounds();
        if (bounds.isEmpty())
            continue;
        controls = controls.isEmpty() ? bounds : controls.getUnion (bounds);
    }
    const float s = uiScale;
    return { 20.0f * s, (float) controls.getY() - 6.0f * s, (float) getWidth() - 40.0f * s,
             (float) controls.getHeight() + 12.0f * s };
}

float ZandrelAudioProcessorEditor::brandRowTop() const
{
    const auto title = titleArea();
    const float rowHeight = juce::jmax (26.0f * uiScale, 25.0f * uiScale);
    return title.getY() + (title.getHeight() - rowHeight) / 2.0f + uiScale;
}

void ZandrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = uiScale;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff0a0f18), 0.0f, juce::Colour (0xff0c1320),
                                                       (float) getHeight()));
    g.fillAll();

    g.setColour (textBright);
    g.setFont (vyk::ui::makeFont (26.0f * s, juce::Font::bold));
    g.drawText (displayName, titleArea(), juce::Justification::centred, true);

    g.setColour (accent);
    g.fillRect (accentLineArea());

    // The meters and the overview repaint many small areas below and above the panel: paths
    // are only filled where they are to be seen, as the renderer clips a path to every area.
    const auto panel = controlPanelArea();
    if (g.clipRegionIntersects (panel.getSmallestIntegerContainer().expanded (1)))
    {
        g.setColour (juce::Colour (0xff1b2533));
        g.fillRoundedRectangle (panel, 10.0f * s);
        g.setColour (juce::Colour (0xff31465f));
        g.drawRoundedRectangle (panel, 10.0f * s, 1.2f * s);
    }

    // The brand mark's row, with room to spare for its text (about 107 s wide).
    const float brandTop = brandRowTop();
    if (g.clipRegionIntersects (
            juce::Rectangle<float> (0.0f, brandTop - 2.0f * s, 200.0f * s, 30.0f * s).getSmallestIntegerContainer()))
        vyk::ui::paintBrandMark (g, s, brandTop, vyk::ui::coolBrand);
}

void ZandrelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    vyk::ui::paintVersion (g, getLocalBounds(), uiScale, VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::flush, juce::Colour (0x4ce9f3ff) });
}
