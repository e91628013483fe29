#include "PluginEditor.h"

#include "UpmixFormats.h"
#include "UpmixParameters.h"

namespace
{
using vyk::ui::drawingScale;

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

constexpr float dimmedAlpha = 0.35f;
constexpr float indicatorOffAlpha = 0.78f;

// Input channel names while the input is not taken for a stereo pair.
constexpr const char* inputNames[] = { "In1", "In2", "In3", "In4", "In5", "In6", "In7", "In8" };

void setTextIfChanged (juce::Label& label, const char* text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}

// Alphas are held in steps of 1/255: compare in those steps.
void setAlphaIfChanged (juce::Component& component, float alpha)
{
    if (juce::roundToInt (component.getAlpha() * 255.0f) != juce::roundToInt (alpha * 255.0f))
        component.setAlpha (alpha);
}

void showIndicator (juce::Button& button, bool on)
{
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
    label.setFont (vyk::ui::makeFont (12.0f, bold ? juce::Font::bold : juce::Font::plain));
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
    lookAndFeel.scale = &uiScale;
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (toolbar);

    styleLabel (titleLabel, "Pellimar", juce::Justification::centred, textValueColour);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, juce::Colour (0xffc8c0b2));
    addAndMakeVisible (uiScaleLabel);

    // Selected before the change callback exists, so opening the editor writes nothing back.
    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoice.load(),
                              { indicatorOff, textBoxOutline, textValueColour, boxButton });
    uiScaleBox.onChange = [this] {
        vyk::ui::storeUiScaleChoice (processorRef.uiScaleChoice, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    styleLabel (statusLabel, "Status: READY", juce::Justification::centredLeft, juce::Colour (0xffc8d6ea));
    addAndMakeVisible (statusLabel);

    for (auto [group, title] : { std::pair { &setupGroup, "Upmix Setup" }, std::pair { &inputGroup, "Input Labels" },
                                 std::pair { &outputGroup, "Output Labels / Order" } })
    {
        group->setText (title);
        group->setColour (juce::GroupComponent::outlineColourId, panelOutlineColour);
        group->setColour (juce::GroupComponent::textColourId, panelTitleColour);
        addAndMakeVisible (*group);
    }

    styleLabel (outputFormatLabel, "Output Format", juce::Justification::centredLeft, labelColour);
    addAndMakeVisible (outputFormatLabel);

    // In the order of the format table, so that item position and choice index agree.
    for (int i = 0; i < pellimar::numFormats; ++i)
        outputFormatBox.addItem (pellimar::kFormats[i].name, i + 1);
    styleChoiceBox (outputFormatBox);
    outputFormatBox.setComponentID ("outputFormat");
    addAndMakeVisible (outputFormatBox);

    styleIndicator (activeButton, "Active", juce::Colour (0xff1f5f43), juce::Colour (0xff7fae98));
    styleIndicator (bypassButton, "Bypass", juce::Colour (0xff6a2330), juce::Colour (0xffb78994));
    addAndMakeVisible (activeButton);
    addAndMakeVisible (bypassButton);

    configureLinearSlider (detectThresholdSlider, detectThresholdLabel, "Stereo Detect Threshold", " dB");
    configureLinearSlider (centerGainSlider, centerGainLabel, "Center Gain", " dB");
    configureLinearSlider (surroundGainSlider, surroundGainLabel, "Surround Gain", " dB");
    configureLinearSlider (lfeGainSlider, lfeGainLabel, "LFE Gain", " dB");
    configureLinearSlider (widthSlider, widthLabel, "Width", " %");
    configureLinearSlider (centerDivergenceSlider, centerDivergenceLabel, "Center Divergence", " %");
    configureLinearSlider (surroundSteeringSlider, surroundSteeringLabel, "Surround Steering", " %");
    configureLinearSlider (lfeCrossoverSlider, lfeCrossoverLabel, "LFE Crossover", " Hz");

    styleLabel (steeringCurveLabel, "Steering Curve", juce::Justification::centredLeft, labelColour);
    addAndMakeVisible (steeringCurveLabel);
    steeringCurveBox.addItem ("Soft", 1);
    steeringCurveBox.addItem ("Medium", 2);
    steeringCurveBox.addItem ("Hard", 3);
    styleChoiceBox (steeringCurveBox);
    steeringCurveBox.setComponentID ("steeringCurve");
    addAndMakeVisible (steeringCurveBox);

    for (size_t i = 0; i < numColumns; ++i)
    {
        for (auto* index : { &inputIndexLabels[i], &outputIndexLabels[i] })
        {
            index->setText (juce::String ((int) i + 1), juce::dontSendNotification);
            styleTableLabel (*index, juce::Colour (0xffb6c8e4), true);
            addAndMakeVisible (*index);
        }
        for (auto* name : { &inputNameLabels[i], &outputNameLabels[i] })
        {
            styleTableLabel (*name, juce::Colour (0xffe8f2ff), true);
            addAndMakeVisible (*name);
        }
        for (auto* level : { &inputLevelLabels[i], &outputLevelLabels[i] })
        {
            styleTableLabel (*level, juce::Colour (0xff9bc5f8), false);
            level->setColour (juce::Label::backgroundColourId, juce::Colour (0xff111a2b));
            level->setColour (juce::Label::outlineColourId, juce::Colour (0xff3f5678));
            level->setBorderSize ({ 1, 1, 1, 1 });
            // A level cell fills its whole area with its background: when it repaints (up to 24
            // times a second), what lies behind it need not be painted.
            level->setOpaque (true);
            addAndMakeVisible (*level);
        }
    }

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& apvts = processorRef.apvts;
    outputFormatAttachment = std::make_unique<ComboBoxAttachment> (apvts, "outputFormat", outputFormatBox);
    const std::pair<std::unique_ptr<SliderAttachment>*, juce::Slider*> sliders[] = {
        { &detectThresholdAttachment, &detectThresholdSlider },   { &centerGainAttachment, &centerGainSlider },
        { &surroundGainAttachment, &surroundGainSlider },         { &lfeGainAttachment, &lfeGainSlider },
        { &widthAttachment, &widthSlider },                       { &centerDivergenceAttachment, &centerDivergenceSlider },
        { &surroundSteeringAttachment, &surroundSteeringSlider }, { &lfeCrossoverAttachment, &lfeCrossoverSlider },
    };
    const char* sliderIds[] = { "detectThresholdDb", "centerGainDb",     "surroundGainDb",   "lfeGainDb",
                                "widthPercent",      "centerDivergence", "surroundSteering", "lfeCrossoverHz" };
    for (size_t i = 0; i < std::size (sliders); ++i)
    {
        auto& [attachment, slider] = sliders[i];
        slider->setComponentID (sliderIds[i]);
        *attachment = std::make_unique<SliderAttachment> (apvts, sliderIds[i], *slider);
        // Keep the parameter's own value text, but typed text without a finite leading number
        // leaves the value as it is (the parameter would read it as 0).
        vyk::ui::installValueText (*slider, slider->textFromValueFunction, vyk::ui::readLeadingNumber);
        support.trackGestures (*slider, apvts, sliderIds[i]);
    }
    steeringCurveAttachment = std::make_unique<ComboBoxAttachment> (apvts, "steeringCurve", steeringCurveBox);

    activeButton.setToggleState (false, juce::dontSendNotification);
    bypassButton.setToggleState (true, juce::dontSendNotification);
    activeButton.setAlpha (indicatorOffAlpha);
    bypassButton.setAlpha (1.0f);

    setSize (1040, 680);
    applyUiScale();
    startTimer (41);
}

PellimarAudioProcessorEditor::~PellimarAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void PellimarAudioProcessorEditor::configureLinearSlider (juce::Slider& slider, juce::Label& label,
                                                          const juce::String& name, const juce::String& suffix)
{
    styleLabel (label, name, juce::Justification::centredLeft, labelColour);
    addAndMakeVisible (label);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 88, 24);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff26354f));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff57c2ff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffe9f4ff));
    slider.setColour (juce::Slider::textBoxTextColourId, textValueColour);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, textBoxBg);
    slider.setColour (juce::Slider::textBoxOutlineColourId, textBoxOutline);
    slider.setTextValueSuffix (suffix);
    addAndMakeVisible (slider);
}

void PellimarAudioProcessorEditor::applyUiScale()
{
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    using vyk::ui::makeFont;
    using vyk::ui::setFontIfChanged;
    const float k = drawingScale (uiScale);
    setFontIfChanged (titleLabel, vyk::ui::titleFont (26.0f * k));
    setFontIfChanged (uiScaleLabel, makeFont (12.0f * k, juce::Font::bold));
    setFontIfChanged (statusLabel, makeFont (13.0f * k, juce::Font::bold));
    setFontIfChanged (outputFormatLabel, makeFont (13.0f * k, juce::Font::bold));
    for (auto* caption : { &detectThresholdLabel, &centerGainLabel, &surroundGainLabel, &lfeGainLabel, &widthLabel,
                           &centerDivergenceLabel, &surroundSteeringLabel, &lfeCrossoverLabel, &steeringCurveLabel })
        setFontIfChanged (*caption, makeFont (12.5f * k, juce::Font::bold));
    for (size_t i = 0; i < numColumns; ++i)
    {
        for (auto* index : { &inputIndexLabels[i], &outputIndexLabels[i] })
            setFontIfChanged (*index, makeFont (12.0f * k, juce::Font::bold));
        for (auto* name : { &inputNameLabels[i], &outputNameLabels[i] })
            setFontIfChanged (*name, makeFont (13.0f * k, juce::Font::bold));
        for (auto* level : { &inputLevelLabels[i], &outputLevelLabels[i] })
            setFontIfChanged (*level, makeFont (11.0f * k));
    }

    const int boxWidth = vyk::ui::scaled (88.0f, uiScale);
    const int boxHeight = vyk::ui::scaled (24.0f, uiScale);
    for (auto* slider : { &detectThresholdSlider, &centerGainSlider, &surroundGainSlider, &lfeGainSlider, &widthSlider,
                          &centerDivergenceSlider, &surroundSteeringSlider, &lfeCrossoverSlider })
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, boxHeight);

    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (1040, 722, uiScale));
    repaint();
}

//==============================================================================
juce::String PellimarAudioProcessorEditor::levelText (float levelDb)
{
    static const juce::String silence ("-inf dB");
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
        cell.shown = false;
        setTextIfChanged (label, "-");
        return;
    }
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
    const int nIn = processorRef.numInputChannels.load (relaxed);
    const int nOut = processorRef.numOutputChannels.load (relaxed);
    const auto upmix = processorRef.readStatus();

    showIndicator (activeButton, upmix.upmixActive);
    showIndicator (bypassButton, ! upmix.upmixActive);

    const char* status = upmix.upmixActive          ? "Status: Stereo-only detected -> UpMix active"
                         : upmix.stereoOnlyDetected ? "Status: Stereo-only detected -> passthrough"
                                                    : "Status: Multichannel passthrough";
    setTextIfChanged (statusLabel, status);

    const auto& format = pellimar::kFormats[pellimar::formatIndexOf (processorRef.outputFormatParam)];

    for (int i = 0; i < numColumns; ++i)
    {
        const auto c = (size_t) i;
        const bool input = i < nIn;
        const bool output = i < nOut;

        for (auto* cell : { &inputIndexLabels[c], &inputNameLabels[c], &inputLevelLabels[c] })
            setAlphaIfChanged (*cell, input ? 1.0f : dimmedAlpha);
        for (auto* cell : { &outputIndexLabels[c], &outputNameLabels[c], &outputLevelLabels[c] })
            setAlphaIfChanged (*cell, output ? 1.0f : dimmedAlpha);

        const char* inputName = "-";
        if (input)
            inputName = upmix.stereoOnlyDetected ? (i == 0 ? "L" : i == 1 ? "R" : "-") : inputNames[c];
        setTextIfChanged (inputNameLabels[c], inputName);

        const char* outputName = "-";
        if (output && i < format.count)
        {
            const int role = format.roles[c];
            if (role >= 1 && role <= 9)
                outputName = pellimar::kRoleNames[role - 1];
        }
        setTextIfChanged (outputNameLabels[c], outputName);

        showLevel (inputLevelLabels[c], inputLevelCells[c], input, processorRef.inputLevelDb[c].load (relaxed));
        showLevel (outputLevelLabels[c], outputLevelCells[c], output, processorRef.outputLevelDb[c].load (relaxed));
    }
}

//==============================================================================
void PellimarAudioProcessorEditor::resized()
{
    const float k = drawingScale (uiScale);
    auto S = [k] (float n) { return vyk::ui::scaled (n, k); };

    const int th = toolbar.getPreferredHeight();
    toolbar.setBounds (0, 0, getWidth(), th);

    auto area = juce::Rectangle<int> (0, th, getWidth(), juce::jmax (0, getHeight() - th)).reduced (S (20), S (20));

    auto header = area.removeFromTop (S (46));
    const auto controls = vyk::ui::takeUiScaleControls (header, k);
    uiScaleLabel.setBounds (controls.label);
    uiScaleBox.setBounds (controls.box);
    header.removeFromLeft (S (200)); // the brand mark is painted here
    titleLabel.setBounds (header);

    area.removeFromTop (S (8));
    setupGroup.setBounds (area.removeFromTop (S (310)));
    auto inner = setupGroup.getBounds().reduced (S (12), S (28));

    statusLabel.setBounds (inner.removeFromTop (S (20)));
    inner.removeFromTop (S (6));

    auto row = inner.removeFromTop (S (26));
    outputFormatLabel.setBounds (row.removeFromLeft (S (132)));
    outputFormatBox.setBounds (row.removeFromLeft (S (220)));
    row.removeFromLeft (S (12));
    activeButton.setBounds (row.removeFromLeft (S (118)));
    row.removeFromLeft (S (8));
    bypassButton.setBounds (row.removeFromLeft (S (118)));

    // Two caption and slider columns with a gap between them.
    const int w = inner.getWidth();
    const int c1 = juce::jmin (w, S (176));
    const int s1 = juce::jmin (w - c1, S (320));
    int rest = w - c1 - s1;
    const int gap = juce::jmin (rest, S (14));
    rest -= gap;
    const int c2 = juce::jmin (rest, S (128));
    const int s2 = rest - c2;
    const int xc1 = inner.getX(), xs1 = xc1 + c1, xc2 = xs1 + s1 + gap, xs2 = xc2 + c2;

    const struct
    {
        juce::Label& caption1;
        juce::Slider& slider1;
        juce::Label& caption2;
        juce::Slider& slider2;
    } rows[] = {
        { detectThresholdLabel, detectThresholdSlider, centerGainLabel, centerGainSlider },
        { surroundGainLabel, surroundGainSlider, lfeGainLabel, lfeGainSlider },
        { widthLabel, widthSlider, centerDivergenceLabel, centerDivergenceSlider },
        { surroundSteeringLabel, surroundSteeringSlider, lfeCrossoverLabel, lfeCrossoverSlider },
    };
    for (auto& r : rows)
    {
        inner.removeFromTop (S (8));
        const auto line = inner.removeFromTop (S (24));
        r.caption1.setBounds (xc1, line.getY(), c1, line.getHeight());
        r.slider1.setBounds (xs1, line.getY(), s1, line.getHeight());
        r.caption2.setBounds (xc2, line.getY(), c2, line.getHeight());
        r.slider2.setBounds (xs2, line.getY(), s2, line.getHeight());
    }
    inner.removeFromTop (S (8));
    const auto curveRow = inner.removeFromTop (S (24));
    steeringCurveLabel.setBounds (xc1, curveRow.getY(), c1, curveRow.getHeight());
    steeringCurveBox.setBounds (xs1, curveRow.getY(), juce::jmin (w - c1, S (220)), curveRow.getHeight());

    area.removeFromTop (S (8));
    inputGroup.setBounds (area.removeFromLeft ((area.getWidth() - S (8)) / 2));
    area.removeFromLeft (S (8));
    outputGroup.setBounds (area);

    auto placeTable = [&] (const juce::GroupComponent& group, std::array<juce::Label, numColumns>& numbers,
                           std::array<juce::Label, numColumns>& names, std::array<juce::Label, numColumns>& levels) {
        auto cells = group.getBounds().reduced (S (10), S (30));
        const int column = juce::jmax (1, cells.getWidth() / numColumns);
        const int inset = juce::jmax (1, S (2));
        const int left = cells.getX();
        const auto numberRow = cells.removeFromTop (S (20));
        cells.removeFromTop (S (4));
        const auto nameRow = cells.removeFromTop (S (24));
        cells.removeFromTop (S (4));
        const auto levelRow = cells.removeFromTop (S (22));
        const int width = juce::jmax (0, column - 2 * inset);
        for (size_t i = 0; i < numColumns; ++i)
        {
            const int x = left + (int) i * column + inset;
            numbers[i].setBounds (x, numberRow.getY(), width, numberRow.getHeight());
            names[i].setBounds (x, nameRow.getY(), width, nameRow.getHeight());
            levels[i].setBounds (x, levelRow.getY(), width, levelRow.getHeight());
        }
    };
    placeTable (inputGroup, inputIndexLabels, inputNameLabels, inputLevelLabels);
    placeTable (outputGroup, outputIndexLabels, outputNameLabels, outputLevelLabels);
}

void PellimarAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float k = drawingScale (uiScale);
    const float th = (float) toolbar.getPreferredHeight();
    const float W = (float) getWidth();

    juce::ColourGradient background (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, (float) getHeight(), false);
    background.addColour (0.52, backgroundMiddle);
    g.setGradientFill (background);
    g.fillAll();

    g.setColour (accent);
    g.drawLine (18.0f * k, th + 62.0f * k, W - 18.0f * k, th + 62.0f * k, 2.0f * k);

    const auto title = titleLabel.getBounds().toFloat();
    const float markHeight = juce::jmax (26.0f * k, 25.0f * k);
    vyk::ui::paintBrandMark (g, k, title.getY() + (title.getHeight() - markHeight) / 2.0f, vyk::ui::coolBrand);
}

void PellimarAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    vyk::ui::paintVersion (g, getLocalBounds(), drawingScale (uiScale), VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::flush, juce::Colour (0x4cd7e5f7) });
}
