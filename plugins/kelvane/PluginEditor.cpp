/*
 * Builds the calibrator's window and keeps it in step with the processor. Sliders, buttons and
 * combo boxes are bound to the parameter tree through attachments. The band sliders and the master
 * slider write gains straight into the processor. Because those gains are not parameters, the host
 * is told of a change when a drag ends, or when the window closes mid-drag. A timer polls the
 * processor's shared values about 30 times a second. Each tick updates the band layout, the
 * enabled outputs, the button states, the status text, the slider values and the response plot.
 * The UI scale choice, kept in the processor, sets the fonts, text-box sizes and window size;
 * placing the components is done by the layout helpers.
 */
#include "PluginEditor.h"

#include "KelvaneEditorLayout.h"

#include <cmath>
#include <iterator>

namespace
{
using vyk::ui::makeFont;

const juce::Colour comboBackground (0xff121b2b), comboOutline (0xff4a5d7b), comboText (0xfff2e9d6),
    comboButton (0xff2d3f5a);
const juce::Colour captionText (0xffdce9ff);
const juce::Colour smallText (0xff9fb4ce);
const juce::Colour accent (0xff63b8ff);

constexpr int toggleButtonCount = 8;
// The band sliders, labels and centre arrays here and the strip layout must hold the same number
// of bands.
static_assert (KelvaneCalibratorAudioProcessorEditor::maxBands == vyk::kelvane::ui::maxStripBands);

// The window at 100 %; it is first given a shorter size, which its UI scale then replaces.
constexpr int designWidth = 1450, designHeight = 962, firstHeight = 920;
// 33 ms gives about 30 refreshes a second.
constexpr int refreshIntervalMs = 33;
constexpr int destinationCount = 16; // "Out 1" .. "Out 16"
constexpr float dimmedAlpha = 0.55f;

// Font heights and text-box sizes at 100 %.
constexpr float titleFontHeight = 26.0f;
constexpr float uiScaleFontHeight = 12.0f;
constexpr float headingFontHeight = 13.0f; // the destination's caption and the status
constexpr float captionFontHeight = 12.5f;
constexpr float stripFontHeight = 9.5f;    // the master's caption and the band labels
constexpr float linearBoxHeight = 22.0f;
constexpr float masterBoxWidth = 50.0f, masterBoxHeight = 18.0f;

// The sections, in the order they are made.
enum Section
{
    generatorSection,
    analysisSection,
    calibrationSection,
    sessionSection,
    responseSection,
    equaliserSection,
    sectionCount
};
// Indexed by Section; the group order in setUpSections must match it.
constexpr const char* sectionCaptions[sectionCount] = { "Signal Generator", "Analysis", "Calibration",
                                                        "Session",          "Response", "Graphic EQ (Selected Destination)" };

// The horizontal sliders with a caption above them, in the order they are made: parameter,
// caption, value suffix, text-box width at 100 %, and whether typed text may say "k" for 1000.
enum LinearControl
{
    noiseLevelControl,
    integrationControl,
    targetLevelControl,
    autoMarginControl,
    targetTiltControl,
    toleranceControl,
    minFreqControl,
    maxFreqControl
};
struct LinearControlEntry
{
    const char* parameterId;
    const char* caption;
    const char* suffix;
    float textBoxWidth;
    bool kilo;
};
// Indexed by LinearControl. linearControls() returns the sliders in the same order, so the enum,
// this table and that list must all be kept in one order.
constexpr LinearControlEntry linearControlTable[KelvaneCalibratorAudioProcessorEditor::numLinearControls] = {
    { "noiseLevel", "Level", " dB", 78.0f, false },
    { "integrationMs", "Integration", " s", 78.0f, false },
    { "targetOffset", "Target Level", " dB", 78.0f, false },
    { "autoTargetMargin", "Auto Margin", " dB", 74.0f, false },
    { "targetTilt", "Target Tilt", " dB/oct", 90.0f, false },
    { "autoTolerance", "Tolerance", " dB", 90.0f, false },
    { "minCorrectionFreq", "Min Correction Freq", " Hz", 90.0f, true },
    { "maxCorrectionFreq", "Max Correction Freq", " Hz", 90.0f, true },
};

// The combo-box ids for these are 1 to 5, in this order.
constexpr const char* definitionChoices[] = { "1/3 octave", "1/6 octave", "1/12 octave", "1/24 octave", "1/48 octave" };
constexpr int definitionChoiceCount = (int) std::size (definitionChoices);

// How a text button is coloured: as its toggle state says, or red for a warning.
enum ButtonStyle
{
    untoggledStyle,
    toggledStyle,
    alarmStyle
};

// The status shown: the processor's status codes, and a warning of its own.
enum ShownStatus
{
    // Negative, so it never clashes with a code from the processor; refreshStatus puts it in its
    // text key as -200000000.
    inputTooLowStatus = -2,
    readyStatus = 0,
    measuringNoiseFloorStatus = 1,
    rampingGeneratorStatus = 2,
    calibratingStatus = 3,
    autoStopStatus = 4
};

void setUpCaption (juce::Label& label, const juce::String& text, juce::Justification justification,
                   juce::Colour colour, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (makeFont (fontHeight, juce::Font::bold));
}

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

// Shared values from the audio thread may be NaN or infinite; the fallback keeps them out of the
// sliders and the status text.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// The window's background, a vertical gradient over its height, as seen from `origin`.
juce::ColourGradient backgroundGradient (float height, juce::Point<int> origin)
{
    // The gradient is offset by the origin, so a child painting it in its own coordinates lines up
    // with the window behind it.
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

// The strip's level grid: a line every 5 dB from +15 dB at the top of the track to -15 dB at its
// bottom, the 0 dB line stronger.
constexpr int stripTopDb = 15, stripDbStep = 5;
constexpr float stripRangeDb = 30.0f;

// Maps a level to a y position. On a 300 px track starting at y 0: +15 dB gives 0, +5 dB gives
// 100, 0 dB gives 150 and -15 dB gives 300. Levels outside ±15 dB are clamped to the track's ends.
float stripRow (juce::Rectangle<int> track, int db)
{
    return (float) track.getY()
           + (float) track.getHeight() * juce::jlimit (0.0f, 1.0f, ((float) stripTopDb - (float) db) / stripRangeDb);
}

// The accent line under the header, across the window but for its margins.
void paintAccentLine (juce::Graphics& g, float width, float toolbarHeight, float scale)
{
    // 18 scaled pixels are left free at each side, hence the 36 taken off the width; the width
    // never goes below zero.
    const juce::Rectangle<float> line (18.0f * scale, toolbarHeight + 62.0f * scale - scale,
                                       juce::jmax (0.0f, width - 36.0f * scale), 2.0f * scale);
    // The line is skipped when the repainted area does not touch it.
    if (g.clipRegionIntersects (line.getSmallestIntegerContainer()))
    {
        g.setColour (accent);
        g.fillRect (line);
    }
}

void paintStripGrid (juce::Graphics& g, juce::Rectangle<int> track, float scale)
{
    // Expanded by a pixel up and down, because the lines at +15 and -15 dB reach half their
    // thickness beyond the track.
    if (! g.clipRegionIntersects (track.expanded (0, 1)))
        return;
    for (int db = stripTopDb; db >= -stripTopDb; db -= stripDbStep)
    {
        const float row = stripRow (track, db);
        const bool zero = db == 0;
        const float thickness = (zero ? 1.4f : 0.9f) * scale;
        g.setColour (juce::Colour (zero ? 0x6683c8ffu : 0x2e83c8ffu));
        g.fillRect (juce::Rectangle<float> ((float) track.getX(), row - thickness / 2.0f, (float) track.getWidth(),
                                            thickness));
    }
}

// The grid's levels, right-aligned in a column left of the track.
void paintStripLevels (juce::Graphics& g, juce::Rectangle<int> track, float scale)
{
    using vyk::ui::truncated;
    const int columnX = (int) ((float) track.getX() - 30.0f * scale);
    const int textWidth = truncated (26.0f, scale), halfTextHeight = truncated (8.0f, scale);
    // The column reaches half a label height plus one pixel past each end of the track, so the +15
    // and -15 labels fall inside the clip test.
    const juce::Rectangle<int> column (columnX, track.getY() - halfTextHeight - 1, textWidth,
                                       track.getHeight() + 2 * (halfTextHeight + 1));
    if (! g.clipRegionIntersects (column))
        return;
    g.setFont (makeFont (10.0f * scale, juce::Font::bold));
    g.setColour (juce::Colour (0xa69fb4ce));
    for (int db = stripTopDb; db >= -stripTopDb; db -= stripDbStep)
    {
        const float row = stripRow (track, db);
        // Positive levels get an explicit plus sign, as in "+10"; zero and negative levels print
        // as they are.
        g.drawText (db > 0 ? "+" + juce::String (db) : juce::String (db),
                    juce::Rectangle<int> (columnX, (int) (row - 8.0f * scale), textWidth, truncated (16.0f, scale)),
                    juce::Justification::centredRight, true);
    }
}

// The marked frequencies under the strip, each centred on its place on the track's axis.
void paintStripFrequencies (juce::Graphics& g, juce::Rectangle<int> track, juce::Rectangle<int> labels, float scale)
{
    // Labels are 38 scaled pixels wide and centred on their frequency, so they overhang the label
    // area by up to 19; the test widens it by 20.
    if (! g.clipRegionIntersects (labels.expanded (vyk::ui::truncated (20.0f, scale), 0)))
        return;
    g.setColour (smallText);
    g.setFont (makeFont (9.5f * scale, juce::Font::bold));
    for (float hz : vyk::kelvane::ui::isoFrequencyMarkersHz)
    {
        // Three decades from 20 Hz to 20 kHz span the track. Subtracting log10 20 puts 20 Hz at
        // the left edge, 200 Hz one third across, 2 kHz two thirds across and 20 kHz at the right
        // edge.
        const float x = (float) track.getX()
                        + (float) track.getWidth() * (std::log10 (juce::jlimit (20.0f, 20000.0f, hz)) - 1.30103f) / 3.0f;
        g.drawText (vyk::kelvane::ui::formatFrequency (hz),
                    juce::Rectangle<float> (x - 19.0f * scale, (float) labels.getY(), 38.0f * scale,
                                            (float) labels.getHeight()),
                    juce::Justification::centred, false);
    }
}

// The brand mark left of the title, centred on the title's row.
void paintBrand (juce::Graphics& g, juce::Rectangle<float> title, float scale)
{
    // Centres a 26-pixel-high mark, at 100 % scale, on the title's height.
    const float brandTop = title.getY() + (title.getHeight() - 26.0f * scale) / 2.0f;
    const juce::Rectangle<float> brand (0.0f, brandTop - scale,
                                        57.0f * scale + vyk::ui::brandTextWidth (scale) + 2.0f * scale, 28.0f * scale);
    if (g.clipRegionIntersects (brand.getSmallestIntegerContainer()))
        vyk::ui::paintBrandMark (g, scale, brandTop, vyk::ui::coolBrand);
}
} // namespace

//==============================================================================
KelvaneCalibratorAudioProcessorEditor::KelvaneCalibratorAudioProcessorEditor (KelvaneCalibratorAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Kelvane", accent, { "noiseEnabled", "autoCalibrate" } })
{
    // -1 matches no ButtonStyle, so the first timer tick colours every button.
    buttonStyles.fill (-1);
    // The look reads the scale through this pointer, so later changes to uiScale reach it without
    // being set again.
    scaledLookAndFeel.scale = &uiScale;
    setLookAndFeel (&scaledLookAndFeel);
    addAndMakeVisible (toolbar);

    // The setup order matters: attachParameters needs every control made first, and applyUiScale
    // reads the scale box that setUpHeader fills.
    setUpHeader();
    setUpSections();
    setUpGeneratorSection();
    setUpSessionButtons();
    setUpLinearControls();
    setUpDefinitionBox();
    addAndMakeVisible (responsePlot);
    setUpEqualiserStrip();
    attachParameters();

    // This is set after the attachments, so the first layout and the refreshes below see the
    // parameters' values.
    setSize (designWidth, firstHeight);
    applyUiScale();
    // Fills the band and master sliders at once, before the first timer tick.
    refreshBandSliders();
    refreshMasterSlider();
    startTimer (refreshIntervalMs);
}

KelvaneCalibratorAudioProcessorEditor::~KelvaneCalibratorAudioProcessorEditor()
{
    // Stopped first, so no tick reads or repaints while members are being torn down.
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
    // The band look and the scaled look are members of this editor, so every component lets go of
    // them before they are destroyed.
    for (auto& slider : bandSliders)
        slider.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Pairs each slider with its label in LinearControl order; it is built anew on each call and holds
// references only.
std::array<KelvaneCalibratorAudioProcessorEditor::LinearControlParts,
           KelvaneCalibratorAudioProcessorEditor::numLinearControls>
    KelvaneCalibratorAudioProcessorEditor::linearControls()
{
    return { { { noiseLevelSlider, noiseLevelLabel },
               { integrationSlider, integrationLabel },
               { targetLevelSlider, targetLevelLabel },
               { autoMarginSlider, autoMarginLabel },
               { targetTiltSlider, targetTiltLabel },
               { toleranceSlider, toleranceLabel },
               { minFreqSlider, minFreqLabel },
               { maxFreqSlider, maxFreqLabel } } };
}

void KelvaneCalibratorAudioProcessorEditor::setUpHeader()
{
    titleLabel.setText ("Kelvane", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (vyk::ui::titleFont (titleFontHeight));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff2e9d6));
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, juce::Colour (0xffc8c0b2));
    uiScaleLabel.setFont (makeFont (uiScaleFontHeight, juce::Font::bold));
    addAndMakeVisible (uiScaleLabel);

    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoiceId,
                              { comboBackground, comboOutline, comboText, comboButton });
    // Changing the scale re-sizes and repaints the whole window through applyUiScale.
    uiScaleBox.onChange = [this] {
        // The choice is kept in the processor only; the state block carries it.
        processorRef.setUiScaleChoiceId (vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);
}

void KelvaneCalibratorAudioProcessorEditor::setUpSections()
{
    juce::GroupComponent* groups[sectionCount] = { &generatorGroup, &analysisGroup, &calibrationGroup,
                                                   &sessionGroup,   &responseGroup, &equaliserGroup };
    for (int i = 0; i < sectionCount; ++i)
    {
        groups[i]->setText (sectionCaptions[i]);
        groups[i]->setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xff3b5c86));
        groups[i]->setColour (juce::GroupComponent::textColourId, juce::Colour (0xffcfe1fa));
        addAndMakeVisible (*groups[i]);
    }
}

void KelvaneCalibratorAudioProcessorEditor::setUpGeneratorSection()
{
    setUpCaption (destinationLabel, "Destination", juce::Justification::centredLeft, captionText, headingFontHeight);
    addAndMakeVisible (destinationLabel);
    for (int i = 1; i <= destinationCount; ++i)
        destinationBox.addItem ("Out " + juce::String (i), i);
    styleComboBox (destinationBox);
    // Switching output reloads that output's band and master gains at once, without waiting for
    // the timer.
    destinationBox.onChange = [this] {
        refreshBandSliders();
        refreshMasterSlider();
    };
    addAndMakeVisible (destinationBox);

    groupModeButton.setButtonText ("Group mode");
    groupModeButton.setClickingTogglesState (true);
    // Group mode changes which gains are shown, so the sliders are reloaded here as well.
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
        // With nothing copied, a paste does nothing and the host is not told of a change.
        if (! processorRef.clipboard.valid)
            return;
        processorRef.pasteEq();
        refreshBandSliders();
        refreshMasterSlider();
        // EQ gains are not parameters, so the host hears of the paste through a state-change
        // notice.
        tellHostStateChanged();
    };
    addAndMakeVisible (pasteEqButton);

    generatorButton.setButtonText ("Enable Generator");
    generatorButton.setClickingTogglesState (true);
    addAndMakeVisible (generatorButton);
}

void KelvaneCalibratorAudioProcessorEditor::setUpSessionButtons()
{
    startButton.setButtonText ("Start");
    startButton.onClick = [this] { processorRef.startCalibration(); };
    measureNoiseFloorButton.setButtonText ("Measure Noise Floor");
    measureNoiseFloorButton.onClick = [this] { processorRef.requestNoiseFloorMeasurement(); };
    stopButton.setButtonText ("Stop");
    stopButton.onClick = [this] { processorRef.stopCalibration(); };
    resetEqButton.setButtonText ("Reset EQ");
    // A reset clears the gains, shows them at once and reports the changed state, just as a paste
    // does.
    resetEqButton.onClick = [this] {
        processorRef.resetEq();
        refreshBandSliders();
        refreshMasterSlider();
        tellHostStateChanged();
    };
    for (auto* b : { &startButton, &measureNoiseFloorButton, &stopButton, &resetEqButton })
        addAndMakeVisible (*b);

    setUpCaption (statusLabel, "Status: READY", juce::Justification::centredLeft, juce::Colour (0xffc8d6ea),
                  headingFontHeight);
    addAndMakeVisible (statusLabel);
}

void KelvaneCalibratorAudioProcessorEditor::setUpLinearControls()
{
    const auto controls = linearControls();
    for (int i = 0; i < numLinearControls; ++i)
    {
        const auto& entry = linearControlTable[i];
        configureLinearControl (controls[(size_t) i].slider, controls[(size_t) i].label, entry.caption, entry.suffix,
                                (int) entry.textBoxWidth);
        // The Auto toggle is made while the target level's slider is set up; resized places it.
        if (i == targetLevelControl) // the Auto toggle stands beside the target level
        {
            autoTargetButton.setButtonText ("Auto");
            autoTargetButton.setColour (juce::ToggleButton::textColourId, captionText);
            addAndMakeVisible (autoTargetButton);
        }
    }

    // The two ends of the correction range push each other only when the user moves one of them:
    // automation, undo and presets set them as they are.
    minFreqSlider.onDragStart = [this] { userEditingMinFreq = true; };
    minFreqSlider.onDragEnd = [this] { userEditingMinFreq = false; };
    maxFreqSlider.onDragStart = [this] { userEditingMaxFreq = true; };
    maxFreqSlider.onDragEnd = [this] { userEditingMaxFreq = false; };
    // Only a value that crosses the other end pushes it, so the range stays with min at or below
    // max. Dragging min to 5 kHz while max is 4 kHz sets max to 5 kHz.
    minFreqSlider.onValueChange = [this] {
        if (userEditingMinFreq && minFreqSlider.getValue() > maxFreqSlider.getValue())
            pushCorrectionRange (minFreqSlider, maxFreqSlider);
    };
    maxFreqSlider.onValueChange = [this] {
        if (userEditingMaxFreq && maxFreqSlider.getValue() < minFreqSlider.getValue())
            pushCorrectionRange (maxFreqSlider, minFreqSlider);
    };
}

void KelvaneCalibratorAudioProcessorEditor::setUpDefinitionBox()
{
    setUpCaption (definitionLabel, "Definition", juce::Justification::centredLeft, captionText, captionFontHeight);
    addAndMakeVisible (definitionLabel);
    for (int i = 0; i < definitionChoiceCount; ++i)
        definitionBox.addItem (definitionChoices[i], i + 1);
    styleComboBox (definitionBox);
    addAndMakeVisible (definitionBox);
}

void KelvaneCalibratorAudioProcessorEditor::setUpEqualiserStrip()
{
    // The layer covers the whole window in resized, so it takes no clicks itself and passes them
    // to its sliders.
    bandSliderLayer.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (bandSliderLayer);
    addChildComponent (bandLabelHolder);
    const int n = processorRef.numBands;
    // Slots beyond the processor's band count are still set up, with a centre of 0, so they are
    // ready if the count grows.
    for (int k = 0; k < maxBands; ++k)
        configureBandSlider (bandSliders[(size_t) k], bandLabels[(size_t) k],
                             k < n ? processorRef.bandCentreFrequencies[k].load() : 0.0f, k);

    masterSlider.setSliderStyle (juce::Slider::LinearVertical);
    // The same ±15 dB span in 0.1 dB steps as the band sliders and the strip grid.
    masterSlider.setRange (-15.0, 15.0, 0.1);
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int) masterBoxWidth, (int) masterBoxHeight);
    setSliderColours (masterSlider, 0xff273853, 0xff2f79bf, 0xffe3f4ff, 0xff111a2b);
    vyk::ui::installValueText (
        masterSlider, [] (double v) { return juce::String (v, 1); },
        [] (const juce::String& text) { return readTypedValue (text, false); });
    // Skips writes that the editor makes itself while showing the processor's value.
    masterSlider.onValueChange = [this] {
        if (updatingMasterSlider)
            return;
        processorRef.setMasterGain ((float) masterSlider.getValue());
        masterEditUnreported = true;
    };
    // std::exchange reports a drag only once and clears the flag, so a drag that changed nothing
    // tells the host nothing.
    masterSlider.onDragEnd = [this] {
        if (std::exchange (masterEditUnreported, false))
            tellHostStateChanged();
    };
    addAndMakeVisible (masterSlider);
    setUpCaption (masterLabel, "Master", juce::Justification::centred, smallText, stripFontHeight);
    addAndMakeVisible (masterLabel);
}

void KelvaneCalibratorAudioProcessorEditor::attachParameters()
{
    auto& tree = processorRef.parameters;
    destinationAttachment = std::make_unique<ComboBoxAttachment> (tree, "destination", destinationBox);
    groupModeAttachment = std::make_unique<ButtonAttachment> (tree, "groupMode", groupModeButton);
    noiseEnabledAttachment = std::make_unique<ButtonAttachment> (tree, "noiseEnabled", generatorButton);
    autoTargetAttachment = std::make_unique<ButtonAttachment> (tree, "autoTarget", autoTargetButton);
    const auto controls = linearControls();
    for (int i = 0; i < numLinearControls; ++i)
    {
        const auto& entry = linearControlTable[i];
        auto& slider = controls[(size_t) i].slider;
        sliderAttachments[(size_t) i] = std::make_unique<SliderAttachment> (tree, entry.parameterId, slider);
        // The parameter's own text stays; typed text is read as the user means it.
        vyk::ui::installValueText (slider, slider.textFromValueFunction,
                                   [kilo = entry.kilo] (const juce::String& text) { return readTypedValue (text, kilo); });
        support.trackGestures (slider, tree, entry.parameterId);
    }
    rtaBandwidthAttachment = std::make_unique<ComboBoxAttachment> (tree, "rtaBandwidth", definitionBox);
    // Clamps the shown choice into ids 1 to 5: an id of 0 (nothing selected) becomes 1. No
    // notification is sent, so the parameter is not written.
    definitionBox.setSelectedId (juce::jlimit (1, definitionChoiceCount, definitionBox.getSelectedId()),
                                 juce::dontSendNotification);
}

void KelvaneCalibratorAudioProcessorEditor::configureLinearControl (juce::Slider& slider, juce::Label& label,
                                                                    const juce::String& caption,
                                                                    const juce::String& suffix, int textBoxWidth)
{
    setUpCaption (label, caption, juce::Justification::centredLeft, captionText, captionFontHeight);
    addAndMakeVisible (label);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // This is the text-box size at 100 %; applyUiScale resizes it for the chosen scale.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, (int) linearBoxHeight);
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
    // Capturing the slider by reference holds because the sliders live in this editor's fixed
    // array.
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

    // Each label shows the band's centre frequency, and a band without a centre gets a label for 0
    // Hz.
    setUpCaption (label, vyk::kelvane::ui::formatFrequency (centreHz), juce::Justification::centred, smallText,
                  stripFontHeight);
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
    // Setting the other slider fires its own onValueChange; this guard stops it from pushing back
    // into the first slider.
    const juce::ScopedValueSetter<bool> pushing (updatingCorrectionRange, true);
    // As a drag of the other slider, so that its parameter moves inside a gesture of its own.
    const juce::Slider::ScopedDragNotification gesture (to);
    // The value is sent synchronously, so the attachment writes the parameter inside the drag
    // gesture opened on the line above.
    to.setValue (from.getValue(), juce::sendNotificationSync);
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::applyUiScale()
{
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    // Drawing code gets its own scale, derived from the UI scale, apart from the one used for
    // fonts.
    const float drawing = vyk::ui::drawingScale (uiScale);
    bandSliderLookAndFeel.scale = drawing;
    responsePlot.setScale (drawing);

    const auto bold = [this] (float height) { return makeFont (height * uiScale, juce::Font::bold); };
    // Fonts are set only when they differ, so rescaling at the same choice does not reset every
    // label.
    vyk::ui::setFontIfChanged (titleLabel, vyk::ui::titleFont (titleFontHeight * uiScale));
    vyk::ui::setFontIfChanged (uiScaleLabel, bold (uiScaleFontHeight));
    vyk::ui::setFontIfChanged (destinationLabel, bold (headingFontHeight));
    vyk::ui::setFontIfChanged (statusLabel, bold (headingFontHeight));
    vyk::ui::setFontIfChanged (definitionLabel, bold (captionFontHeight));
    for (auto& control : linearControls())
        vyk::ui::setFontIfChanged (control.label, bold (captionFontHeight));
    vyk::ui::setFontIfChanged (masterLabel, bold (stripFontHeight));

    // Text boxes are sized with halves rounded to even.
    const auto controls = linearControls();
    for (int i = 0; i < numLinearControls; ++i)
        controls[(size_t) i].slider.setTextBoxStyle (juce::Slider::TextBoxRight, false,
                                                     vyk::ui::nearestEven (linearControlTable[i].textBoxWidth * uiScale),
                                                     vyk::ui::nearestEven (linearBoxHeight * uiScale));
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, vyk::ui::nearestEven (masterBoxWidth * uiScale),
                                  vyk::ui::nearestEven (masterBoxHeight * uiScale));

    // Resizing calls resized, which lays out again at the new scale; the repaint below covers
    // painting that does not come from a child.
    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (designWidth, designHeight, uiScale));
    repaint();
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::resized()
{
    // Placement is done by the layout helper from the window size, scale and toolbar height; this
    // method only applies the rectangles.
    const auto layout =
        vyk::kelvane::ui::layOutEditor (getWidth(), getHeight(), uiScale, toolbar.getPreferredHeight());

    const std::pair<juce::Component*, juce::Rectangle<int>> placed[] = {
        { &toolbar, layout.toolbar },
        { &uiScaleLabel, layout.uiScaleLabel },
        { &uiScaleBox, layout.uiScaleBox },
        { &titleLabel, layout.title },
        { &generatorGroup, layout.generatorGroup },
        { &analysisGroup, layout.analysisGroup },
        { &calibrationGroup, layout.calibrationGroup },
        { &sessionGroup, layout.sessionGroup },
        { &destinationLabel, layout.destinationLabel },
        { &destinationBox, layout.destinationBox },
        { &groupModeButton, layout.groupModeButton },
        { &copyEqButton, layout.copyEqButton },
        { &pasteEqButton, layout.pasteEqButton },
        { &generatorButton, layout.generatorButton },
        { &noiseLevelLabel, layout.noiseLevelLabel },
        { &noiseLevelSlider, layout.noiseLevelSlider },
        { &minFreqLabel, layout.minFreqLabel },
        { &minFreqSlider, layout.minFreqSlider },
        { &maxFreqLabel, layout.maxFreqLabel },
        { &maxFreqSlider, layout.maxFreqSlider },
        { &toleranceLabel, layout.toleranceLabel },
        { &toleranceSlider, layout.toleranceSlider },
        { &integrationLabel, layout.integrationLabel },
        { &integrationSlider, layout.integrationSlider },
        { &targetLevelLabel, layout.targetLevelLabel },
        { &autoTargetButton, layout.autoTargetButton },
        { &targetLevelSlider, layout.targetLevelSlider },
        { &targetTiltLabel, layout.targetTiltLabel },
        { &targetTiltSlider, layout.targetTiltSlider },
        { &autoMarginLabel, layout.autoMarginLabel },
        { &autoMarginSlider, layout.autoMarginSlider },
        { &statusLabel, layout.statusLabel },
        { &startButton, layout.startButton },
        { &measureNoiseFloorButton, layout.measureNoiseFloorButton },
        { &stopButton, layout.stopButton },
        { &resetEqButton, layout.resetEqButton },
        { &definitionLabel, layout.definitionLabel },
        { &definitionBox, layout.definitionBox },
        { &responseGroup, layout.responseGroup },
        { &responsePlot, layout.responsePlot },
    };
    for (auto& [component, bounds] : placed)
        component->setBounds (bounds);
    // The plot is given the window's gradient seen from its own position, so its background
    // matches the window's.
    responsePlot.setBackground (backgroundGradient ((float) getHeight(), responsePlot.getPosition()));
    equaliserGroup.setBounds (layout.equaliserGroup);

    // The sliders are placed before the track is measured, because the track is derived from the
    // columns and the thumb radius of the first slider.
    placeBandSliders (layout.bandColumns);
    bandSliderLayer.setBounds (getLocalBounds());
    bandTrackArea = vyk::kelvane::ui::bandTrack (layout.bandColumns,
                                                 bandSliderLookAndFeel.getSliderThumbRadius (bandSliders[0]));
    bandLabelArea = layout.bandLabels;
    masterSlider.setBounds (layout.master);
    masterLabel.setBounds (layout.masterLabel);
}

void KelvaneCalibratorAudioProcessorEditor::placeBandSliders (juce::Rectangle<int> columns)
{
    // The band count is clamped to 0..maxBands. Slot 0 is written even when there are no bands, so
    // laidOutCentres never keeps a stale first centre.
    const int numBands = juce::jlimit (0, maxBands, processorRef.numBands.load());
    for (int i = 0; i < juce::jmax (numBands, 1); ++i)
        laidOutCentres[(size_t) i] = i < numBands ? processorRef.bandCentreFrequencies[i].load() : 0.0f;
    // The count and centres used here are what bandLayoutChanged compares against on each tick.
    lastBandCount = numBands;

    const auto strip = vyk::kelvane::ui::layOutBandStrip (columns, laidOutCentres.data(), numBands);
    for (int i = 0; i < maxBands; ++i)
    {
        auto& slider = bandSliders[(size_t) i];
        if (i >= strip.count)
        {
            // Sliders past the strip's count are given empty bounds, which leaves them unseen and
            // unclickable.
            slider.setBounds (0, 0, 0, 0);
            continue;
        }
        // The look draws the thumb for the spacing: a change of it alone repaints the slider.
        const double spacing = (double) strip.spacing[(size_t) i];
        auto& sliderProperties = slider.getProperties();
        const bool spacingChanged = ! sliderProperties.contains (KelvaneBandSliderLookAndFeel::spacingProperty)
                                    || (double) sliderProperties[KelvaneBandSliderLookAndFeel::spacingProperty] != spacing;
        sliderProperties.set (KelvaneBandSliderLookAndFeel::spacingProperty, spacing);

        const auto bounds = strip.sliders[(size_t) i];
        // setBounds with unchanged bounds does not repaint, so a change in spacing alone needs
        // this explicit repaint.
        if (spacingChanged && slider.getBounds() == bounds)
            slider.repaint();
        slider.setBounds (bounds);
    }
}

//==============================================================================
void KelvaneCalibratorAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float scale = vyk::ui::drawingScale (uiScale);
    g.setGradientFill (backgroundGradient ((float) getHeight(), {}));
    g.fillAll();
    paintAccentLine (g, (float) getWidth(), (float) toolbar.getPreferredHeight(), scale);

    // The strip's dB grid and its frequency labels; only what the repainted area touches (a moving
    // band slider repaints a narrow column of it).
    if (bandTrackArea.getWidth() >= 1 && bandTrackArea.getHeight() >= 1)
    {
        paintStripGrid (g, bandTrackArea, scale);
        paintStripLevels (g, bandTrackArea, scale);
        if (bandLabelArea.getWidth() >= 1 && bandLabelArea.getHeight() >= 1)
            paintStripFrequencies (g, bandTrackArea, bandLabelArea, scale);
    }
    // The brand is placed from the title label's bounds, so it follows the layout at every scale.
    paintBrand (g, titleLabel.getBounds().toFloat(), scale);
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
    // The style is chosen per button: red for a warning, otherwise from its toggle state.
    const int style = alarm ? alarmStyle : (button.getToggleState() ? toggledStyle : untoggledStyle);
    // Colours are set only when a button's style differs from the last one applied at that index,
    // so the ticks do not re-colour unchanged buttons.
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
    // A new band count alone means the strip must be laid out again.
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
    // A change in band count or centres lays the whole window out again.
    if (bandLayoutChanged())
        resized();

    const int outputs = processorRef.mainOutputChannelCount();
    // Outputs the bus does not have are disabled in the destination list; this work is done only
    // when the count changes.
    if (outputs != lastOutputCount)
    {
        lastOutputCount = outputs;
        for (int i = 1; i <= destinationCount; ++i)
            destinationBox.setItemEnabled (i, i <= outputs);
    }

    const bool groupMode = groupModeButton.getToggleState();
    destinationBox.setEnabled (! groupMode);
    destinationLabel.setAlpha (groupMode ? dimmedAlpha : 1.0f);
    copyEqButton.setEnabled (! groupMode);
    // Paste is offered only outside group mode and only with something copied.
    pasteEqButton.setEnabled (! groupMode && processorRef.clipboard.valid);

    const bool running = processorRef.calibrationRunning;
    const bool busy = running || processorRef.measuringNoiseFloor;
    // Below -90 dB on the analysis input, calibration cannot start.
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
    // Stop is usable only while a calibration or a noise-floor measurement is running.
    stopButton.setEnabled (busy);
    refreshStatus (busy, low);

    const bool autoTarget = autoTargetButton.getToggleState();
    // With Auto on, the target level is set by the processor, so the slider is disabled and its
    // caption dimmed.
    targetLevelSlider.setEnabled (! autoTarget);
    targetLevelLabel.setAlpha (autoTarget ? dimmedAlpha : 1.0f);

    // Held sliders are skipped inside these refreshes, so the tick never overwrites a value being
    // dragged.
    refreshBandSliders();
    refreshMasterSlider();
    refreshPlot();
}

void KelvaneCalibratorAudioProcessorEditor::refreshStatus (bool busy, bool low)
{
    const int code = processorRef.statusCode;
    // The seconds are clamped to 0..1e6, so tenths of them stay below 1e7 and can never reach the
    // status digits of the key.
    const float seconds = juce::jlimit (0.0f, 1.0e6f, finiteOr (processorRef.statusSeconds, 0.0f));
    const bool tooLow = ! busy && low;
    // A code from the processor outside 1..4 shows as READY; a low input while idle overrides any
    // code.
    const int shownCode = tooLow ? inputTooLowStatus
                                 : (code >= measuringNoiseFloorStatus && code <= autoStopStatus ? code : readyStatus);
    const bool showsSeconds = shownCode == measuringNoiseFloorStatus || shownCode == autoStopStatus;
    // One key for what the text shows: the status, and the seconds to a tenth where it shows them.
    const int key = shownCode * 100000000 + (showsSeconds ? vyk::ui::roundHalfAway (seconds * 10.0) : 0);
    // The label is left untouched while the key stays the same, so an unchanged status costs
    // nothing on each tick.
    if (key == lastStatusKey)
        return;
    lastStatusKey = key;

    const auto secondsText = juce::String (seconds, 1);
    juce::String text;
    switch (shownCode)
    {
        case inputTooLowStatus: text = "Status: Analysis input too low"; break;
        case measuringNoiseFloorStatus: text = "Status: Measuring Noise Floor (" + secondsText + "s)"; break;
        case rampingGeneratorStatus: text = "Status: Ramping Generator"; break;
        case calibratingStatus: text = "Status: Calibration"; break;
        case autoStopStatus: text = "Status: Auto-stop in " + secondsText + "s"; break;
        default: text = "Status: READY"; break;
    }
    statusLabel.setText (text, juce::dontSendNotification);
}

void KelvaneCalibratorAudioProcessorEditor::refreshBandSliders()
{
    // While this flag is set, the sliders' callbacks do not write back into the processor.
    const juce::ScopedValueSetter<bool> updating (updatingBandSliders, true);
    const int numBands = processorRef.numBands;
    const int ch = processorRef.selectedChannel();
    const bool channelValid = ch >= 0 && ch < KelvaneCalibratorAudioProcessor::maxOutputs;
    // At least one slider is refreshed; with no bands, slider 0 is shown at 0 dB.
    const int n = juce::jlimit (1, maxBands, numBands);
    for (int k = 0; k < n; ++k)
    {
        auto& slider = bandSliders[(size_t) k];
        if (isHeld (slider))
            continue;
        // A band past the count, or an output out of range, shows 0 dB.
        const float gain = k < numBands && channelValid ? processorRef.eqGainRequested[ch][k].load() : 0.0f;
        slider.setValue (finiteOr (gain, 0.0f), juce::dontSendNotification);
    }
}

void KelvaneCalibratorAudioProcessorEditor::refreshMasterSlider()
{
    // While the master is held the refresh is skipped, and the guard is never raised.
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
    // Unlike the slider refreshes, an out-of-range output is clamped to the nearest valid one
    // here, so the plot always shows some output.
    const int ch = juce::jlimit (0, KelvaneCalibratorAudioProcessor::maxOutputs - 1, processorRef.selectedChannel());
    const int n = juce::jlimit (0, maxBands, processorRef.numBands.load());
    c.numBands = n;
    c.noiseFloorValid = processorRef.noiseFloorValid[ch] >= 1;
    for (int k = 0; k < n; ++k)
    {
        c.centreHz[k] = processorRef.bandCentreFrequencies[k];
        c.measuredDb[k] = processorRef.measuredDb[ch][k];
        c.targetDb[k] = processorRef.targetDb[ch][k];
        // Without a valid floor for this output, the floor curve is filled with zeros;
        // noiseFloorValid above says whether the floor is valid.
        c.noiseFloorDb[k] = c.noiseFloorValid ? processorRef.noiseFloorDb[ch][k].load() : 0.0f;
    }
    c.toleranceDb = processorRef.autoTolerance();
    // The range of the output shown, also while no block has yet taken the switch to it.
    const auto range = processorRef.correctionRangeOf (ch);
    c.minFreq = range.low;
    c.maxFreq = range.high;
    // The curves are collected in a scratch member and handed to the plot in one call.
    responsePlot.setCurves (c);
}
