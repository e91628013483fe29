/*
 * Builds the plugin's window once in the constructor, ties its sliders and choice boxes to the
 * processor's parameters, then polls the processor on a timer to light the Active and Bypass
 * indicators, set the status line and fill both channel tables. The uiScale member is shared
 * state: the look and feel reads it through a pointer, applyUiScale sets it from the UI-scale box,
 * and resized and paint derive positions and drawing sizes from it. All placement comes from
 * layOutEditor, so resized only copies rectangles onto children. Each LevelCell remembers the last
 * level shown, so an unchanged level skips reformatting.
 */
#include "PluginEditor.h"

#include "UpmixFormats.h"
#include "UpmixParameters.h"

namespace
{
// The three stops of the vertical background gradient in paint: top at y 0, middle at 52 % of the
// height, bottom at the window's height.
const juce::Colour backgroundTop (0xff070d1a);
const juce::Colour backgroundMiddle (0xff0e1a30);
const juce::Colour backgroundBottom (0xff11233d);
const juce::Colour panelOutlineColour (0xff3b5c86);
const juce::Colour panelTitleColour (0xffcfe1fa);
const juce::Colour labelColour (0xffdce9ff);
const juce::Colour textValueColour (0xfff2e9d6);
const juce::Colour textBoxBg (0xff0f1829);
const juce::Colour textBoxOutline (0xff4a5d7b);
const juce::Colour accent (0xff63b8ff);
const juce::Colour boxButton (0xff2d3f5a);
const juce::Colour indicatorOff (0xff121b2b);

const juce::Colour uiScaleLabelColour (0xffc8c0b2);
const juce::Colour statusColour (0xffc8d6ea);
const juce::Colour activeOnColour (0xff1f5f43);
const juce::Colour activeTextOffColour (0xff7fae98);
const juce::Colour bypassOnColour (0xff6a2330);
const juce::Colour bypassTextOffColour (0xffb78994);
const juce::Colour sliderTrackBackground (0xff26354f);
const juce::Colour sliderTrack (0xff57c2ff);
const juce::Colour sliderThumb (0xffe9f4ff);
const juce::Colour tableNumberColour (0xffb6c8e4);
const juce::Colour tableNameColour (0xffe8f2ff);
const juce::Colour tableLevelColour (0xff9bc5f8);
const juce::Colour levelCellBackground (0xff111a2b);
const juce::Colour levelCellOutline (0xff3f5678);
const juce::Colour versionColour (0x4cd7e5f7);

// dimmedAlpha fades every cell of a table column beyond the current channel count.
// indicatorOffAlpha fades whichever indicator is unlit.
constexpr float dimmedAlpha = 0.35f;
constexpr float indicatorOffAlpha = 0.78f;

// Design figures at 100 %.
constexpr int designWidth = 1040;
constexpr int designHeight = 722;
constexpr int constructionHeight = 680; // the size set before the UI scale first sizes the window
// The period of timerCallback. Each tick rereads the channel counts, the status and every level
// cell.
constexpr int pollIntervalMs = 41;
// The slider value box at 100 %. The constructor uses it unscaled, and applyUiScale replaces it
// with the scaled size.
constexpr float sliderTextBoxWidth = 88.0f;
constexpr float sliderTextBoxHeight = 24.0f;

// Font heights at 100 %.
constexpr float titleFontHeight = 26.0f;
constexpr float uiScaleLabelFontHeight = 12.0f;
constexpr float statusFontHeight = 13.0f; // also "Output Format" and the channel names
constexpr float captionFontHeight = 12.5f; // the slider captions and "Steering Curve"
constexpr float tableNumberFontHeight = 12.0f;
constexpr float tableLevelFontHeight = 11.0f;
constexpr float tableLabelFontHeight = 12.0f; // every table cell until the UI scale sets its own

// The accent line under the header, and the brand mark in the header.
constexpr float accentLineInset = 18.0f;
constexpr float accentLineY = 62.0f; // below the toolbar
constexpr float accentLineThickness = 2.0f;
constexpr float brandBadgeSide = 26.0f;
constexpr float brandTextHeight = 25.0f;

// The setup sliders, in reading order (two to a row): parameter, caption, value suffix.
struct SliderSpec
{
    const char* parameterId;
    const char* caption;
    const char* suffix;
};

// Index i ties together caption i, slider i and attachment i, and the layout puts index i in row i
// / 2. For example, index 5, "Center Divergence", is the right slider of the third row.
constexpr SliderSpec sliderSpecs[pellimar::numSetupSliders] = {
    { "detectThresholdDb", "Stereo Detect Threshold", " dB" }, { "centerGainDb", "Center Gain", " dB" },
    { "surroundGainDb", "Surround Gain", " dB" },              { "lfeGainDb", "LFE Gain", " dB" },
    { "widthPercent", "Width", " %" },                         { "centerDivergence", "Center Divergence", " %" },
    { "surroundSteering", "Surround Steering", " %" },         { "lfeCrossoverHz", "LFE Crossover", " Hz" },
};

// Item IDs are index + 1 because a ComboBox reads ID 0 as no selection.
constexpr const char* steeringCurveNames[] = { "Soft", "Medium", "Hard" };

// Input channel names while the input is not taken for a stereo pair, and while it is.
constexpr const char* inputNames[] = { "In1", "In2", "In3", "In4", "In5", "In6", "In7", "In8" };
// While stereo-only input is detected, only the first two input columns are named. Every further
// input column shows "-".
constexpr const char* stereoInputNames[] = { "L", "R" };
constexpr const char* noChannel = "-";

constexpr const char* upmixActiveStatus = "Status: Stereo-only detected -> UpMix active";
constexpr const char* stereoPassthroughStatus = "Status: Stereo-only detected -> passthrough";
constexpr const char* multichannelStatus = "Status: Multichannel passthrough";

// The name of what output `channel` carries in `format`, or "-".
const char* outputNameOf (const pellimar::FormatLayout& format, int channel)
{
    // For a format with 6 channels, channels 6 and 7 return "-".
    if (channel >= format.count)
        return noChannel;
    // Role codes are shifted down by one to index kRoleNames, so role 1 reads kRoleNames[0]. A
    // code equal to roleNone, or one at or beyond numRoleCodes, gives "-".
    const int role = format.roles[channel];
    return role > pellimar::roleNone && role < pellimar::numRoleCodes ? pellimar::kRoleNames[role - 1] : noChannel;
}

void setTextIfChanged (juce::Label& label, const char* text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}

// Alphas are held in steps of 1/255: compare in those steps.
void setAlphaIfChanged (juce::Component& component, float alpha)
{
    // Worked number: the off alpha 0.78 gives 198.9, which rounds to 199. The stored alpha reads
    // back near 0.7804, which also rounds to 199, so later ticks do not call setAlpha again.
    if (juce::roundToInt (component.getAlpha() * 255.0f) != juce::roundToInt (alpha * 255.0f))
        component.setAlpha (alpha);
}

void showIndicator (juce::Button& button, bool on)
{
    // Set without notification, so no click listener runs when the timer relights an indicator.
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
    setAlphaIfChanged (button, on ? 1.0f : indicatorOffAlpha);
}

void styleLabel (juce::Label& label, const juce::String& text, juce::Justification justification, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colour);
}

void styleTableLabel (juce::Label& label, juce::Colour colour, bool bold)
{
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (vyk::ui::makeFont (tableLabelFontHeight, bold ? juce::Font::bold : juce::Font::plain));
}

void styleChoiceBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, textBoxBg);
    box.setColour (juce::ComboBox::outlineColourId, textBoxOutline);
    box.setColour (juce::ComboBox::textColourId, textValueColour);
    box.setColour (juce::ComboBox::buttonColourId, boxButton);
}

void styleIndicator (juce::TextButton& button, const char* text, juce::Colour on, juce::Colour textOff)
{
    button.setButtonText (text);
    // The indicators are display only: a click neither toggles them nor reaches them, so only
    // showIndicator changes their state.
    button.setClickingTogglesState (false);
    button.setInterceptsMouseClicks (false, false);
    button.setColour (juce::TextButton::buttonColourId, indicatorOff);
    button.setColour (juce::TextButton::buttonOnColourId, on);
    button.setColour (juce::TextButton::textColourOffId, textOff);
    button.setColour (juce::TextButton::textColourOnId, textValueColour);
}
} // namespace

//==============================================================================
PellimarAudioProcessorEditor::PellimarAudioProcessorEditor (PellimarAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Pellimar", accent })
{
    // The look and feel reads the UI scale through this pointer, so it follows each later
    // assignment in applyUiScale without being told.
    lookAndFeel.scale = &uiScale;
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (toolbar);
    setUpHeader();
    setUpGroups();
    setUpFormatAndIndicators();
    setUpSliders();
    setUpSteeringCurve();
    setUpChannelTable();
    attachToParameters();

    // A first size before applyUiScale, which sets the fonts and the final scaled size. The timer
    // starts last, so the first poll finds every child built and attached.
    setSize (designWidth, constructionHeight);
    applyUiScale();
    startTimer (pollIntervalMs);
}

PellimarAudioProcessorEditor::~PellimarAudioProcessorEditor()
{
    stopTimer();
    // Detaches the look and feel before the members are destroyed, so no component still refers to
    // it.
    setLookAndFeel (nullptr);
}

// The title, the UI-scale choice and the status line.
void PellimarAudioProcessorEditor::setUpHeader()
{
    styleLabel (titleLabel, "Pellimar", juce::Justification::centred, textValueColour);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, uiScaleLabelColour);
    addAndMakeVisible (uiScaleLabel);

    // Selected before the change callback exists, so opening the editor writes nothing back.
    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoice.load(),
                              { indicatorOff, textBoxOutline, textValueColour, boxButton });
    // The choice is stored in the processor first and then applied. This is why a reopened editor
    // starts at the last chosen scale.
    uiScaleBox.onChange = [this] {
        vyk::ui::storeUiScaleChoice (processorRef.uiScaleChoice, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    styleLabel (statusLabel, "Status: READY", juce::Justification::centredLeft, statusColour);
    addAndMakeVisible (statusLabel);
}

void PellimarAudioProcessorEditor::setUpGroups()
{
    // Each group component is paired with its title and given the same outline and title colours.
    for (auto [group, title] : { std::pair { &setupGroup, "Upmix Setup" }, std::pair { &inputGroup, "Input Labels" },
                                 std::pair { &outputGroup, "Output Labels / Order" } })
    {
        group->setText (title);
        group->setColour (juce::GroupComponent::outlineColourId, panelOutlineColour);
        group->setColour (juce::GroupComponent::textColourId, panelTitleColour);
        addAndMakeVisible (*group);
    }
}

// The output format choice and the Active and Bypass indicators, Bypass lit until the first poll.
void PellimarAudioProcessorEditor::setUpFormatAndIndicators()
{
    styleLabel (outputFormatLabel, "Output Format", juce::Justification::centredLeft, labelColour);
    addAndMakeVisible (outputFormatLabel);

    // In the order of the format table, so that item position and choice index agree.
    for (int i = 0; i < pellimar::numFormats; ++i)
        outputFormatBox.addItem (pellimar::kFormats[i].name, i + 1);
    styleChoiceBox (outputFormatBox);
    outputFormatBox.setComponentID ("outputFormat");
    addAndMakeVisible (outputFormatBox);

    styleIndicator (activeButton, "Active", activeOnColour, activeTextOffColour);
    styleIndicator (bypassButton, "Bypass", bypassOnColour, bypassTextOffColour);
    addAndMakeVisible (activeButton);
    addAndMakeVisible (bypassButton);
    // Until the first timer tick replaces them from the processor's status, Bypass shows lit and
    // Active shows unlit.
    activeButton.setToggleState (false, juce::dontSendNotification);
    bypassButton.setToggleState (true, juce::dontSendNotification);
    activeButton.setAlpha (indicatorOffAlpha);
    bypassButton.setAlpha (1.0f);
}

// Each slider of the table with its caption before it: horizontal, its value in a box at its right.
void PellimarAudioProcessorEditor::setUpSliders()
{
    for (size_t i = 0; i < numSliders; ++i)
    {
        auto& caption = sliderCaptions[i];
        styleLabel (caption, sliderSpecs[i].caption, juce::Justification::centredLeft, labelColour);
        addAndMakeVisible (caption);

        auto& slider = sliders[i];
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        // This is the 100 % text box. applyUiScale sets it again at the chosen scale.
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, (int) sliderTextBoxWidth, (int) sliderTextBoxHeight);
        slider.setColour (juce::Slider::backgroundColourId, sliderTrackBackground);
        slider.setColour (juce::Slider::trackColourId, sliderTrack);
        slider.setColour (juce::Slider::thumbColourId, sliderThumb);
        slider.setColour (juce::Slider::textBoxTextColourId, textValueColour);
        slider.setColour (juce::Slider::textBoxBackgroundColourId, textBoxBg);
        slider.setColour (juce::Slider::textBoxOutlineColourId, textBoxOutline);
        slider.setTextValueSuffix (sliderSpecs[i].suffix);
        slider.setComponentID (sliderSpecs[i].parameterId);
        addAndMakeVisible (slider);
    }
}

void PellimarAudioProcessorEditor::setUpSteeringCurve()
{
    styleLabel (steeringCurveLabel, "Steering Curve", juce::Justification::centredLeft, labelColour);
    addAndMakeVisible (steeringCurveLabel);
    for (int i = 0; i < (int) std::size (steeringCurveNames); ++i)
        steeringCurveBox.addItem (steeringCurveNames[i], i + 1);
    styleChoiceBox (steeringCurveBox);
    steeringCurveBox.setComponentID ("steeringCurve");
    addAndMakeVisible (steeringCurveBox);
}

// Per column, the number, name and level cells of the input table and of the output table.
void PellimarAudioProcessorEditor::setUpChannelTable()
{
    for (size_t i = 0; i < numColumns; ++i)
    {
        for (auto* index : { &inputIndexLabels[i], &outputIndexLabels[i] })
        {
            // Column numbers are written once here, 1 based, and nothing later changes them.
            index->setText (juce::String ((int) i + 1), juce::dontSendNotification);
            styleTableLabel (*index, tableNumberColour, true);
            addAndMakeVisible (*index);
        }
        for (auto* name : { &inputNameLabels[i], &outputNameLabels[i] })
        {
            styleTableLabel (*name, tableNameColour, true);
            addAndMakeVisible (*name);
        }
        for (auto* level : { &inputLevelLabels[i], &outputLevelLabels[i] })
        {
            styleTableLabel (*level, tableLevelColour, false);
            level->setColour (juce::Label::backgroundColourId, levelCellBackground);
            level->setColour (juce::Label::outlineColourId, levelCellOutline);
            // A one-pixel border leaves room for the outline colour around each level cell.
            level->setBorderSize ({ 1, 1, 1, 1 });
            // A level cell fills its whole area with its background: when it repaints (up to 24
            // times a second), what lies behind it need not be painted.
            level->setOpaque (true);
            addAndMakeVisible (*level);
        }
    }
}

// The attachments, once every choice box holds its items.
void PellimarAudioProcessorEditor::attachToParameters()
{
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& apvts = processorRef.apvts;
    // Attached only after the format box holds its items, so the attachment can select the item
    // for the parameter's current choice.
    outputFormatAttachment = std::make_unique<ComboBoxAttachment> (apvts, "outputFormat", outputFormatBox);
    for (size_t i = 0; i < numSliders; ++i)
    {
        auto& slider = sliders[i];
        const auto* id = sliderSpecs[i].parameterId;
        // A SliderAttachment sets the slider's value-to-text function from its parameter, so the
        // attachment must come before installValueText, which reads that function.
        sliderAttachments[i] = std::make_unique<SliderAttachment> (apvts, id, slider);
        // Keep the parameter's own value text, but typed text without a finite leading number
        // leaves the value as it is (the parameter would read it as 0).
        vyk::ui::installValueText (slider, slider.textFromValueFunction, vyk::ui::readLeadingNumber);
        support.trackGestures (slider, apvts, id);
    }
    steeringCurveAttachment = std::make_unique<ComboBoxAttachment> (apvts, "steeringCurve", steeringCurveBox);
}

void PellimarAudioProcessorEditor::applyUiScale()
{
    // The scale is read from the box's current item. The constructor and the box's onChange
    // therefore both arrive at the same value.
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    using vyk::ui::makeFont;
    using vyk::ui::setFontIfChanged;
    // Every font height below is its 100 % figure times the drawing scale s.
    const float s = vyk::ui::drawingScale (uiScale);
    setFontIfChanged (titleLabel, vyk::ui::titleFont (titleFontHeight * s));
    setFontIfChanged (uiScaleLabel, makeFont (uiScaleLabelFontHeight * s, juce::Font::bold));
    setFontIfChanged (statusLabel, makeFont (statusFontHeight * s, juce::Font::bold));
    setFontIfChanged (outputFormatLabel, makeFont (statusFontHeight * s, juce::Font::bold));
    for (auto& caption : sliderCaptions)
        setFontIfChanged (caption, makeFont (captionFontHeight * s, juce::Font::bold));
    setFontIfChanged (steeringCurveLabel, makeFont (captionFontHeight * s, juce::Font::bold));
    for (size_t i = 0; i < numColumns; ++i)
    {
        for (auto* index : { &inputIndexLabels[i], &outputIndexLabels[i] })
            setFontIfChanged (*index, makeFont (tableNumberFontHeight * s, juce::Font::bold));
        for (auto* name : { &inputNameLabels[i], &outputNameLabels[i] })
            setFontIfChanged (*name, makeFont (statusFontHeight * s, juce::Font::bold));
        for (auto* level : { &inputLevelLabels[i], &outputLevelLabels[i] })
            setFontIfChanged (*level, makeFont (tableLevelFontHeight * s));
    }

    const int boxWidth = vyk::ui::scaled (sliderTextBoxWidth, uiScale);
    const int boxHeight = vyk::ui::scaled (sliderTextBoxHeight, uiScale);
    for (auto& slider : sliders)
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, boxHeight);

    // The new editor size triggers resized, which lays everything out again at the new scale.
    // repaint redraws the background, accent line and brand mark with the new s.
    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (designWidth, designHeight, uiScale));
    repaint();
}

//==============================================================================
juce::String PellimarAudioProcessorEditor::levelText (float levelDb)
{
    static const juce::String silence ("-inf dB");
    // The negated comparison also sends NaN to "-inf dB".
    if (! (levelDb > -119.5f))
        return silence;
    const juce::String number (levelDb, 1);
    // Decided on the tenth that is shown, so no level shows "-119.5 dB".
    if (number.getDoubleValue() <= -119.5)
        return silence;
    return number + " dB";
}

void PellimarAudioProcessorEditor::showLevel (juce::Label& label, LevelCell& cell, bool present, float levelDb)
{
    if (! present)
    {
        // Forgetting the cached level makes the channel's level be formatted again when the
        // channel returns.
        cell.shown = false;
        setTextIfChanged (label, "-");
        return;
    }
    // An exact float match with the last shown value skips building the text at all.
    if (cell.shown && cell.levelDb == levelDb)
        return;
    cell.shown = true;
    cell.levelDb = levelDb;
    const auto text = levelText (levelDb);
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}

void PellimarAudioProcessorEditor::timerCallback()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Each value is loaded on its own with relaxed order, so the counts, status and levels read in
    // one tick need not all come from the same processing block.
    const int nIn = processorRef.numInputChannels.load (relaxed);
    const int nOut = processorRef.numOutputChannels.load (relaxed);
    const auto upmix = processorRef.readStatus();

    showIndicator (activeButton, upmix.upmixActive);
    showIndicator (bypassButton, ! upmix.upmixActive);

    // Active takes precedence. Stereo-only without upmix reads as passthrough, and anything else
    // reads as multichannel.
    const char* status = upmix.upmixActive          ? upmixActiveStatus
                         : upmix.stereoOnlyDetected ? stereoPassthroughStatus
                                                    : multichannelStatus;
    setTextIfChanged (statusLabel, status);

    // Output names follow the current output format parameter directly, so they change as soon as
    // the format is chosen.
    const auto& format = pellimar::kFormats[pellimar::formatIndexOf (processorRef.outputFormatParam)];

    for (int i = 0; i < numColumns; ++i)
    {
        const auto c = (size_t) i;
        // A column counts as present in a table only while its index is below that table's channel
        // count. Absent columns are dimmed and show "-".
        const bool input = i < nIn;
        const bool output = i < nOut;

        for (auto* cell : { &inputIndexLabels[c], &inputNameLabels[c], &inputLevelLabels[c] })
            setAlphaIfChanged (*cell, input ? 1.0f : dimmedAlpha);
        for (auto* cell : { &outputIndexLabels[c], &outputNameLabels[c], &outputLevelLabels[c] })
            setAlphaIfChanged (*cell, output ? 1.0f : dimmedAlpha);

        const char* inputName = noChannel;
        // Multichannel input shows In1, In2 and so on. Stereo-only input shows L and R in the
        // first two columns and "-" in the rest.
        if (input && ! upmix.stereoOnlyDetected)
            inputName = inputNames[c];
        else if (input && c < std::size (stereoInputNames))
            inputName = stereoInputNames[c];
        setTextIfChanged (inputNameLabels[c], inputName);
        setTextIfChanged (outputNameLabels[c], output ? outputNameOf (format, i) : noChannel);

        showLevel (inputLevelLabels[c], inputLevelCells[c], input, processorRef.inputLevelDb[c].load (relaxed));
        showLevel (outputLevelLabels[c], outputLevelCells[c], output, processorRef.outputLevelDb[c].load (relaxed));
    }
}

//==============================================================================
void PellimarAudioProcessorEditor::resized()
{
    // The whole layout is worked out again from the current size, uiScale and toolbar height, and
    // every child is then placed from it.
    const auto layout = pellimar::layOutEditor (getWidth(), getHeight(), uiScale, toolbar.getPreferredHeight());

    toolbar.setBounds (layout.toolbar);
    titleLabel.setBounds (layout.title);
    uiScaleLabel.setBounds (layout.uiScaleLabel);
    uiScaleBox.setBounds (layout.uiScaleBox);

    setupGroup.setBounds (layout.setupGroup);
    statusLabel.setBounds (layout.status);
    outputFormatLabel.setBounds (layout.outputFormatLabel);
    outputFormatBox.setBounds (layout.outputFormatBox);
    activeButton.setBounds (layout.activeIndicator);
    bypassButton.setBounds (layout.bypassIndicator);
    for (size_t i = 0; i < numSliders; ++i)
    {
        sliderCaptions[i].setBounds (layout.sliderCaptions[i]);
        sliders[i].setBounds (layout.sliders[i]);
    }
    steeringCurveLabel.setBounds (layout.steeringCurveLabel);
    steeringCurveBox.setBounds (layout.steeringCurveBox);

    inputGroup.setBounds (layout.inputs.group);
    outputGroup.setBounds (layout.outputs.group);
    for (size_t i = 0; i < numColumns; ++i)
    {
        inputIndexLabels[i].setBounds (layout.inputs.numbers[i]);
        inputNameLabels[i].setBounds (layout.inputs.names[i]);
        inputLevelLabels[i].setBounds (layout.inputs.levels[i]);
        outputIndexLabels[i].setBounds (layout.outputs.numbers[i]);
        outputNameLabels[i].setBounds (layout.outputs.names[i]);
        outputLevelLabels[i].setBounds (layout.outputs.levels[i]);
    }
}

void PellimarAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = vyk::ui::drawingScale (uiScale);
    const float toolbarHeight = (float) toolbar.getPreferredHeight();
    const float width = (float) getWidth();

    juce::ColourGradient background (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, (float) getHeight(), false);
    background.addColour (0.52, backgroundMiddle);
    g.setGradientFill (background);
    g.fillAll();

    g.setColour (accent);
    // The accent line sits a scaled design distance below the toolbar and is inset by the same
    // scaled amount from both side edges.
    const float lineY = toolbarHeight + accentLineY * s;
    g.drawLine (accentLineInset * s, lineY, width - accentLineInset * s, lineY, accentLineThickness * s);

    // The mark is centred on the title's row.
    const auto title = titleLabel.getBounds().toFloat();
    // The mark's height is the taller of the badge and the brand text. It is centred on the title
    // label's current bounds, so it follows wherever resized last placed the title.
    const float markHeight = juce::jmax (brandBadgeSide * s, brandTextHeight * s);
    vyk::ui::paintBrandMark (g, s, title.getY() + (title.getHeight() - markHeight) / 2.0f, vyk::ui::coolBrand);
}

void PellimarAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Painted after the children, so no child covers the version text.
    vyk::ui::paintVersion (g, getLocalBounds(), vyk::ui::drawingScale (uiScale), VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::flush, versionColour });
}
