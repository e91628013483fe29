/*
 * Builds and drives the editor of a dynamics processor: rotary knobs bound to its parameter tree,
 * segmented buttons and a toggle that write choice parameters directly, captions, a UI-scale box,
 * and a bank of per-channel gain-reduction meters. A 33 ms timer rereads the processor's settings
 * to restyle buttons and captions, and polls each channel's reduction atomic. takeMeterReadings
 * keeps the last shown values and returns only the rectangles their fills and the readout cover,
 * so most ticks repaint a small area. resized computes one layout, and the timer, meter helpers
 * and painters all read it together with layoutMeterCount; a change in channel count forces a
 * relayout. paint caches the backdrop under the meter panel in an image, which resized discards.
 */
#include "PluginEditor.h"

#include <ui/VykGainReductionScale.h>

#include <cmath>

// Meter storage is sized by maxMeters, while readings are indexed by channel up to maxChannels, so
// the two must agree.
static_assert (tovald::ui::maxMeters == tovald::maxChannels, "a meter for every channel");

namespace
{
using namespace tovald::ui;

// Colours are ARGB; those with a low top byte, such as the segment and panel fills, are
// translucent overlays on the background.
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

// Knobs, in order: parameter, caption, caption text, value suffix, text-box width at 100 %.
struct KnobSpec
{
    const char* parameterId;
    Caption caption;
    const char* captionText;
    const char* suffix;
    float textBoxWidth;
};

// Row i drives knobs[i] and sliderAttachments[i], so the order must match the knob indices used
// elsewhere, such as ratioKnob and lookAheadKnob.
constexpr KnobSpec knobSpecs[numKnobs] = {
    { "threshold", thresholdCaption, "Threshold", " dB", 78.0f },
    { "knee", kneeCaption, "Knee", " dB", 78.0f },
    { "ratio", ratioCaption, "Ratio", " :1", 78.0f },
    { "attack", attackCaption, "Attack", " ms", 78.0f },
    { "hold", holdCaption, "Hold", " ms", 78.0f },
    { "release", releaseCaption, "Release", " ms", 78.0f },
    { "makeup", makeupCaption, "Makeup", " dB", 78.0f },
    { "keyHighPass", keyFrequencyCaption, "Key HPF Freq", " Hz", 70.0f },
    { "lookAhead", lookAheadCaption, "Look Ahead", " ms", 70.0f },
    { "linkPercent", linkCaption, "Link %", " %", 70.0f },
};

// The captions of the framed row's columns without a knob of their own, in the order they are added.
constexpr std::pair<Caption, const char*> columnCaptions[] = {
    { keySlopeCaption, "Key HPF Slope" }, { detectionCaption, "Detection" }, { releaseCurveCaption, "Rel. Curve" },
    { attackCurveCaption, "Attack Curve" }, { lookAheadCaption, "Look Ahead" },
};

// The captions that name another setting with the RMS detector: peak text, RMS text.
struct DetectionCaption
{
    Caption caption;
    const char* peakText;
    const char* rmsText;
};

// updateDetectionDependentLabels picks the RMS text when the detector is RMS, so with RMS selected
// the attack caption reads "Integration".
constexpr DetectionCaption detectionCaptions[] = {
    { attackCaption, "Attack", "Integration" },          { holdCaption, "Hold", "RMS Hold" },
    { releaseCaption, "Release", "Disintegration" },     { attackCurveCaption, "Attack Curve", "Attack 0 ms" },
    { releaseCurveCaption, "Rel. Curve", "Release 0 ms" },
};

// A group of segmented buttons that writes one choice parameter: each segment writes its index.
struct SegmentGroup
{
    // Points into one of the editor's button arrays; texts must hold at least count entries.
    juce::TextButton* buttons;
    size_t count;
    const char* parameterId;
    const char* const* texts;
    bool stacked; // one above the other, else side by side
};

// Each table has one entry per button in its group, indexed by the choice value the button writes.
constexpr const char* keySlopeTexts[numKeySlopes] = { "OFF", "6 dB/oct", "12 dB/oct", "24 dB/oct" };
constexpr const char* detectorTexts[numDetectorSegments] = { "Peak", "RMS" };
constexpr const char* curveTexts[numCurveSegments] = { "Lin", "Log" };

// The edges a segment shares with its neighbours.
int connectedEdges (size_t index, size_t count, bool stacked)
{
    // For example, four stacked key-slope buttons: index 0 joins only at the bottom, 1 and 2 at
    // top and bottom, and 3 only at the top; a lone button joins nowhere.
    int edges = 0;
    if (index > 0)
        edges |= stacked ? juce::Button::ConnectedOnTop : juce::Button::ConnectedOnLeft;
    if (index + 1 < count)
        edges |= stacked ? juce::Button::ConnectedOnBottom : juce::Button::ConnectedOnRight;
    return edges;
}

constexpr int ratioDecimals = 2;
constexpr float dimmedAlpha = 0.55f;
// About thirty meter updates a second.
constexpr int meterRefreshMs = 33;

// Design figures at 100 %.
constexpr int designWidth = 980;
constexpr int designHeight = 542;
// applyUiScale sets the scaled design size right after this, so this height is only a starting
// size.
constexpr int initialHeight = 500; // before the UI scale is applied
constexpr float titleFontSize = 26.0f;
constexpr float uiScaleLabelFontSize = 12.0f;
constexpr float mainCaptionFontSize = 13.0f;
constexpr float framedCaptionFontSize = 12.0f;
constexpr float knobTextBoxHeight = 18.0f;
constexpr float readoutFontSize = 12.0f;

constexpr float ruleInset = 20.0f; // the rule under the header: in from the sides, down from the toolbar
// Measured down from the toolbar; this and the inset are multiplied by the UI scale when painted.
constexpr float ruleY = 62.0f;
constexpr float ruleThickness = 2.0f;
constexpr float panelCornerSize = 10.0f;
constexpr float meterCornerSize = 4.0f;
constexpr float meterFillCornerSize = 3.0f;
constexpr float outlineThickness = 1.0f;
// Bounds are grown by this much for clip tests and repaint areas, so an outline drawn half outside
// its rectangle is not cut off.
constexpr float outlineReach = 2.0f; // how far an outline and its smoothing reach beyond its bounds

// A meter's fill stays inside the bar's outline: inset from the sides and from both ends, each
// inset limited for narrow bars (to a quarter of the width less a tenth of a pixel) and short
// fills (to a fifth of the fill).
constexpr float fillSideInset = 0.8f;
// For example, at scale 1 a 2 px bar gives a side limit of 0.5 − 0.1 = 0.4, so the side inset is
// 0.4 rather than 0.8; a 5 px fill gives an end limit of 1, so the end inset is 1 and the drawn
// fill is 3 px tall.
constexpr float fillEndInset = 2.0f;
constexpr float fillSideInsetShare = 0.25f;
constexpr float fillSideClearance = 0.1f;
constexpr float fillEndInsetShare = 0.2f;
} // namespace

//==============================================================================
TovaldAudioProcessorEditor::TovaldAudioProcessorEditor (TovaldAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Tovald", accent })
{
    // The look-and-feel holds pointers to uiScale, so each later applyUiScale reaches it without
    // setting it again.
    knobLookAndFeel.scale = &uiScale;
    knobLookAndFeel.rotaryScale = &uiScale;
    setLookAndFeel (&knobLookAndFeel);
    addAndMakeVisible (toolbar);

    setUpHeader();
    setUpKnobs();
    for (auto [caption, text] : columnCaptions)
        setUpCaption (captionLabels[caption], text);
    setUpSegmentedButtons();

    // Buttons and meters take their first state from the processor before the timer starts, so the
    // first paint already shows current values.
    refreshSegmentedButtons();
    takeMeterReadings();
    startTimer (meterRefreshMs);
    // setSize gives the editor a size first; applyUiScale then replaces it with the design size at
    // the stored scale.
    setSize (designWidth, initialHeight);
    applyUiScale();
}

TovaldAudioProcessorEditor::~TovaldAudioProcessorEditor()
{
    // The timer stops first, so no callback runs during destruction; the look-and-feel is detached
    // before its member is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

void TovaldAudioProcessorEditor::setUpHeader()
{
    titleLabel.setText ("Tovald", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, lightText);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, captionText);
    addAndMakeVisible (uiScaleLabel);

    // The box starts at the choice stored in the processor, so reopening the editor keeps the same
    // scale.
    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoiceId.load(),
                              { darkField, outlineColour, lightText, comboButton });
    uiScaleBox.onChange = [this] {
        // The choice is written back to the processor before the scale is applied.
        vyk::ui::storeUiScaleChoice (processorRef.uiScaleChoiceId, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);
}

void TovaldAudioProcessorEditor::setUpCaption (juce::Label& caption, const char* text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, captionText);
    addAndMakeVisible (caption);
}

// Every knob from its row of the table: style, caption, attachment, gesture tracking and texts.
void TovaldAudioProcessorEditor::setUpKnobs()
{
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& entry = knobSpecs[i];
        auto& knob = knobs[(size_t) i];
        // The component ID is the parameter ID.
        knob.setComponentID (entry.parameterId);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // This keeps the text box's current size; the size from the table is set further down, and
        // applyUiScale rescales it.
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, knob.getTextBoxWidth(), knob.getTextBoxHeight());
        knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, outlineColour);
        knob.setColour (juce::Slider::textBoxTextColourId, lightText);
        knob.setColour (juce::Slider::textBoxBackgroundColourId, darkField);
        // Fully transparent, so the text box shows no outline.
        knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        knob.setColour (juce::Slider::thumbColourId, lightText);
        addAndMakeVisible (knob);

        auto& caption = captionLabels[(size_t) entry.caption];
        setUpCaption (caption, entry.captionText);
        caption.setFont (vyk::ui::makeFont (mainCaptionFontSize, juce::Font::bold));

        knob.setTextValueSuffix (entry.suffix);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) entry.textBoxWidth, (int) knobTextBoxHeight);
        // The attachment binds the knob to its parameter, and gesture tracking follows for the
        // same ID.
        sliderAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processorRef.apvts, entry.parameterId, knob);
        support.trackGestures (knob, processorRef.apvts, entry.parameterId);

        // The attachment brings texts of its own: these replace them. Every knob shows as many
        // decimals as its step needs, the ratio always two.
        const int decimals = i == ratioKnob ? ratioDecimals : vyk::ui::decimalsForStep (knob.getInterval());
        const juce::String suffix (entry.suffix);
        vyk::ui::installValueText (
            knob, [decimals] (double v) { return vyk::ui::formatGroupedValue (v, decimals); },
            [suffix] (const juce::String& text) { return vyk::ui::readGroupedValue (text, suffix); });
    }
}

void TovaldAudioProcessorEditor::setUpSegmentedButtons()
{
    // Each group names its parameter and its texts; the stacked flag decides which edges join.
    const SegmentGroup groups[] = {
        { keySlopeButtons.data(), keySlopeButtons.size(), "keySlope", keySlopeTexts, true },
        { detectorButtons.data(), detectorButtons.size(), "detectorMode", detectorTexts, false },
        { attackCurveButtons.data(), attackCurveButtons.size(), "attackMode", curveTexts, false },
        { releaseCurveButtons.data(), releaseCurveButtons.size(), "releaseMode", curveTexts, false },
    };
    for (const auto& group : groups)
        for (size_t k = 0; k < group.count; ++k)
        {
            auto& button = group.buttons[k];
            button.setButtonText (group.texts[k]);
            button.setConnectedEdges (connectedEdges (k, group.count, group.stacked));
            // parameterId points to a string literal, so the captured pointer stays valid for the
            // button's life; a click writes index k.
            button.onClick = [this, id = group.parameterId, k] { writeChoice (id, (int) k); };
            addAndMakeVisible (button);
        }

    lookAheadButton.setButtonText ("OFF");
    lookAheadButton.setTooltip ("Enable or disable Look Ahead");
    // Look-ahead is a single toggle, not a segmented group.
    lookAheadButton.onClick = [this] { toggleLookAhead(); };
    addAndMakeVisible (lookAheadButton);
}

//==============================================================================
void TovaldAudioProcessorEditor::applyUiScale()
{
    // The scale comes from the box's current choice, and uiScale is updated before anything that
    // reads it.
    const float s = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    uiScale = s;
    toolbar.setUiScale (s);
    // Caption texts are set to their peak or RMS versions before their fonts are set.
    updateDetectionDependentLabels();

    using vyk::ui::makeFont;
    using vyk::ui::setFontIfChanged;
    setFontIfChanged (titleLabel, vyk::ui::titleFont (titleFontSize * s));
    setFontIfChanged (uiScaleLabel, makeFont (uiScaleLabelFontSize * s, juce::Font::bold));
    for (int i = 0; i < numCaptions; ++i)
    {
        // Captions below numMainRowKnobs belong to the main knob row and use 13 pt; the framed row
        // uses 12 pt; both are multiplied by the scale.
        const float size = i < numMainRowKnobs ? mainCaptionFontSize : framedCaptionFontSize;
        setFontIfChanged (captionLabels[(size_t) i], makeFont (size * s, juce::Font::bold));
    }

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t) i];
        const int w = vyk::ui::scaled (knobSpecs[i].textBoxWidth, s);
        const int h = vyk::ui::scaled (knobTextBoxHeight, s);
        // The style is reset only when the size changes, so a scale that leaves the rounded sizes
        // unchanged does nothing here.
        if (knob.getTextBoxWidth() != w || knob.getTextBoxHeight() != h)
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, h);
    }

    // The whole editor is then resized to the scaled design size and repainted.
    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (designWidth, designHeight, s));
    repaint();
}

//==============================================================================
void TovaldAudioProcessorEditor::writeChoice (const char* parameterId, int index)
{
    if (auto* parameter = processorRef.apvts.getParameter (parameterId))
    {
        // A choice parameter expects a normalised value: with four key slopes, index 2 becomes
        // 2/3. Any other parameter type receives the index as it is.
        const float value = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                                ? parameter->convertTo0to1 ((float) index)
                                : (float) index;
        // The begin/end pair makes the host record a single edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    // The buttons are restyled even when no parameter has that ID.
    refreshSegmentedButtons();
}

void TovaldAudioProcessorEditor::toggleLookAhead()
{
    if (auto* parameter = processorRef.apvts.getParameter ("lookAheadAttackLink"))
    {
        // The new value is the opposite of what the processor reports now: normalised 1 for on, 0
        // for off.
        const float value = processorRef.readLookAheadOn() ? 0.0f : 1.0f;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
    refreshSegmentedButtons();
}

void TovaldAudioProcessorEditor::refreshSegmentedButtons()
{
    // All state comes from the processor rather than from the buttons, so each timer call also
    // shows automation and host changes.
    const auto settings = processorRef.readSettings();
    const int slope = settings.keySlope;
    const int detector = settings.detectorMode;
    const int attackCurve = settings.attackMode;
    const int releaseCurve = settings.releaseMode;
    const bool on = processorRef.readLookAheadOn();
    const bool peakMode = detector == peakSegment;

    // The normal and "on" colours are set alike, so selection shows only through these colours.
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
    for (size_t k = 0; k < detectorButtons.size(); ++k)
        style (detectorButtons[k], detector == (int) k);
    // One index walks both curve groups, so their arrays must be the same length.
    for (size_t k = 0; k < attackCurveButtons.size(); ++k)
    {
        style (attackCurveButtons[k], attackCurve == (int) k);
        style (releaseCurveButtons[k], releaseCurve == (int) k);
    }
    style (lookAheadButton, on);
    lookAheadButton.setButtonText (on ? "ON" : "OFF");

    // Curve settings matter only with the peak detector; with any other detector those buttons are
    // disabled and dimmed to 0.55.
    for (auto* pair : { &attackCurveButtons, &releaseCurveButtons })
        for (auto& b : *pair)
        {
            b.setEnabled (peakMode);
            b.setAlpha (peakMode ? 1.0f : dimmedAlpha);
        }

    // With look-ahead off, the knob still works but turns grey.
    auto& knob = knobs[lookAheadKnob];
    knob.setColour (juce::Slider::rotarySliderFillColourId, on ? accent : lookAheadOffArc);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, on ? outlineColour : lookAheadOffBackground);
    knob.setColour (juce::Slider::thumbColourId, on ? lightText : lookAheadOffText);
    knob.setColour (juce::Slider::textBoxTextColourId, on ? lightText : lookAheadOffText);

    captionLabels[lookAheadCaption].setColour (juce::Label::textColourId, on ? captionText : captionInactive);
    captionLabels[attackCurveCaption].setColour (juce::Label::textColourId, peakMode ? captionText : captionInactive);
    captionLabels[releaseCurveCaption].setColour (juce::Label::textColourId, peakMode ? captionText : captionInactive);
}

void TovaldAudioProcessorEditor::updateDetectionDependentLabels()
{
    // Called on every timer tick and every scale change, so captions follow a detector change from
    // any source.
    const bool rms = processorRef.readSettings().detectorMode == rmsSegment;
    for (const auto& entry : detectionCaptions)
        captionLabels[entry.caption].setText (rms ? entry.rmsText : entry.peakText, juce::dontSendNotification);
}

//==============================================================================
int TovaldAudioProcessorEditor::meterCount() const
{
    // For example, a host with no outputs gets one meter, and one with more than maxChannels gets
    // maxChannels.
    return juce::jlimit (1, tovald::maxChannels, processorRef.getTotalNumOutputChannels());
}

juce::RectangleList<int> TovaldAudioProcessorEditor::takeMeterReadings()
{
    // The readout is taken before the readings change, so it can be compared afterwards.
    const auto oldReadout = readoutText();
    const int n = meterCount();
    juce::RectangleList<int> changed;
    // A new count redraws the whole panel, bars and readout together.
    if (n != shownMeterCount)
        changed.add (meterPanelArea());
    shownMeterCount = n;

    for (int i = 0; i < tovald::maxChannels; ++i)
    {
        // Channels past the count read as 0, so meters dropped from the count clear.
        const float v = i < n ? processorRef.channelGainReductionDb[(size_t) i].load (std::memory_order_acquire) : 0.0f;
        // What a meter draws: a value that is not a number as no reduction.
        const float shown = std::isnan (v) ? 0.0f : juce::jmax (v, 0.0f);
        // An unchanged value adds nothing; otherwise, for example 3.2 dB → 5.0 dB, both the old
        // and the new fill are added, each grown by a pixel, so whatever shrinks is cleared too.
        // Negative readings show as 0.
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
            // shownReductions follows every channel, laid out or not, so readoutText and a later
            // relayout see the latest values.
            shownReductions[(size_t) i] = shown;
        }
    }
    // The readout changes only when the largest reading changes at one decimal.
    if (readoutText() != oldReadout)
        changed.add (layout.meterReadout.expanded (1));
    return changed;
}

juce::Rectangle<int> TovaldAudioProcessorEditor::meterBarArea (int index) const
{
    // The bars' outlines are centred on their edges; leave room for them and their smoothing.
    return layout.meters[(size_t) index].expanded (outlineReach).getSmallestIntegerContainer();
}

juce::Rectangle<int> TovaldAudioProcessorEditor::meterPanelArea() const
{
    // The readout area joined with every laid-out bar plus its outline reach; this is the area
    // that paint caches.
    auto area = layout.meterReadout.expanded (1);
    for (int i = 0; i < layoutMeterCount; ++i)
        area = area.getUnion (meterBarArea (i));
    return area;
}

juce::String TovaldAudioProcessorEditor::readoutText() const
{
    float peak = 0.0f;
    // For example, shown readings of 1.24 and 3.56 give "3.6 dB"; with none above zero the readout
    // is "0.0 dB".
    for (int i = 0; i < shownMeterCount; ++i)
        peak = juce::jmax (peak, shownReductions[(size_t) i]);
    return juce::String (peak, 1) + " dB";
}

juce::Rectangle<float> TovaldAudioProcessorEditor::meterFillArea (juce::Rectangle<float> bar, float reductionDb, float s) noexcept
{
    // The fill starts at the top of the bar and grows down by the fraction that
    // gainReductionBarFraction gives for the reduction.
    const float fillHeight = bar.getHeight() * vyk::ui::gainReductionBarFraction (reductionDb);
    // sideLimit never goes negative, so a very narrow bar gets no side inset.
    const float sideLimit = juce::jmax (0.0f, bar.getWidth() * fillSideInsetShare - fillSideClearance);
    const float sideInset = juce::jmin (fillSideInset * s, sideLimit);
    const float endInset = juce::jmin (fillEndInset * s, juce::jmax (0.0f, fillHeight * fillEndInsetShare));
    // Width and height are held at zero or more; isEmpty then tells callers to skip the fill.
    return { bar.getX() + sideInset, bar.getY() + endInset, juce::jmax (0.0f, bar.getWidth() - 2.0f * sideInset),
             juce::jmax (0.0f, fillHeight - 2.0f * endInset) };
}

void TovaldAudioProcessorEditor::timerCallback()
{
    // Every tick restyles the buttons and captions.
    refreshSegmentedButtons();
    updateDetectionDependentLabels();

    if (meterCount() != layoutMeterCount)
    {
        // The host changed the channel count: the meter panel and the columns beside it move.
        takeMeterReadings();
        // resized also drops the cached backdrop, because the panel has moved.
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
    // The cached panel image matches the old size and layout, so it is dropped here and rebuilt on
    // the next paint.
    meterBackdrop = {};
    // layoutMeterCount is fixed here; between a channel change and the next relayout it can differ
    // from shownMeterCount.
    layout = layOutTovaldEditor (getWidth(), getHeight(), uiScale, toolbar.getPreferredHeight(), layoutMeterCount,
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
    // The cache is used only when the clip touches the meter panel and one logical pixel is one
    // physical pixel; otherwise the backdrop is painted directly.
    if (! g.clipRegionIntersects (panel) || std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) > 1.0e-6f)
    {
        paintBackdrop (g);
    }
    else
    {
        if (meterBackdrop.isNull())
        {
            // Built once after each resize, as an RGB image cleared first; the backdrop covers the
            // whole panel.
            meterBackdrop = juce::Image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
            juce::Graphics picture (meterBackdrop);
            // Shifting the origin by the panel's position paints the panel's part of the editor
            // into the image at (0, 0).
            picture.setOrigin (-panel.getPosition());
            paintBackdrop (picture);
        }
        {
            // The clip exclusion lasts only for this scope, so the image and the meter fills drawn
            // after it still reach the panel.
            juce::Graphics::ScopedSaveState outside (g);
            g.excludeClipRegion (panel);
            paintBackdrop (g);
        }
        g.drawImageAt (meterBackdrop, panel.getX(), panel.getY());
    }
    // The fills and the readout go on top of either backdrop.
    paintMeterReadings (g);
}

void TovaldAudioProcessorEditor::paintBackdrop (juce::Graphics& g)
{
    // With the panel excluded, the clip can be empty.
    if (g.isClipEmpty())
        return;
    const float s = uiScale;
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const float toolbarHeight = (float) toolbar.getPreferredHeight();

    // A diagonal gradient from the top-left corner to the bottom-right.
    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, width, height, false));
    g.fillAll();

    g.setColour (accent);
    // The rule sits ruleY times the scale below the toolbar and is inset by ruleInset from both
    // sides.
    const float ruleTop = toolbarHeight + ruleY * s;
    g.drawLine (ruleInset * s, ruleTop, width - ruleInset * s, ruleTop, ruleThickness * s);

    // Each part is drawn only when the clip reaches it, so a small meter repaint skips the brand
    // mark and the panel.
    if (g.clipRegionIntersects (layout.brandArea.getSmallestIntegerContainer()))
        vyk::ui::paintBrandMark (g, s, layout.brandRowTop, vyk::ui::warmBrand);

    const auto panel = layout.controlPanel;
    if (g.clipRegionIntersects (panel.expanded (outlineReach).getSmallestIntegerContainer()))
    {
        g.setColour (panelFill);
        g.fillRoundedRectangle (panel, panelCornerSize * s);
        g.setColour (panelOutline);
        g.drawRoundedRectangle (panel, panelCornerSize * s, outlineThickness * s);
    }

    for (int i = 0; i < layoutMeterCount; ++i)
    {
        // Each bar is tested together with its outline reach.
        if (! g.clipRegionIntersects (meterBarArea (i)))
            continue;
        const auto bar = layout.meters[(size_t) i];
        g.setColour (darkField);
        g.fillRoundedRectangle (bar, meterCornerSize * s);
        g.setColour (outlineColour);
        g.drawRoundedRectangle (bar, meterCornerSize * s, outlineThickness * s);
    }
}

void TovaldAudioProcessorEditor::paintMeterReadings (juce::Graphics& g)
{
    // The meters show the readings the timer took last; it repaints what they change.
    const float s = uiScale;
    // Only meters that have both a reading and a laid-out bar are drawn.
    for (int i = 0; i < juce::jmin (shownMeterCount, layoutMeterCount); ++i)
    {
        const auto fill = meterFillArea (layout.meters[(size_t) i], shownReductions[(size_t) i], s);
        if (fill.isEmpty() || ! g.clipRegionIntersects (fill.getSmallestIntegerContainer()))
            continue;
        // Each fill gets its own gradient, from its top-left to its bottom-right.
        g.setGradientFill (juce::ColourGradient (meterFillTop, fill.getTopLeft(), meterFillBottom, fill.getBottomRight(), false));
        g.fillRoundedRectangle (fill, meterFillCornerSize * s);
    }

    if (g.clipRegionIntersects (layout.meterReadout))
    {
        g.setColour (readoutColour);
        g.setFont (vyk::ui::makeFont (readoutFontSize * s));
        // One line, with a minimum horizontal scale of 1 so the text is never squeezed.
        g.drawFittedText (readoutText(), layout.meterReadout, juce::Justification::centred, 1, 1.0f);
    }
}

void TovaldAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the child components, and only when the clip reaches the version box.
    if (g.clipRegionIntersects (vyk::ui::versionBoxFor (getLocalBounds(), uiScale, vyk::ui::VersionBox::inset)))
        vyk::ui::paintVersion (g, getLocalBounds(), uiScale, VYK_PRODUCT_VERSION,
                               { vyk::ui::VersionBox::inset, versionColour, 1.0f });
}
