#include "PluginEditor.h"

#include <cmath>

namespace
{
using vyk::ui::drawingScale;

const juce::Colour backgroundTop (0xff171306);
const juce::Colour backgroundMid (0xff29200a);
const juce::Colour backgroundBottom (0xff3a2c0c);
const juce::Colour accent (0xffd5a928);
const juce::Colour accentBright (0xffffd85a);
const juce::Colour accentDeep (0xffa87810);
const juce::Colour accentDark (0xff5a4616);
const juce::Colour textValue (0xfff7f0d9);
const juce::Colour textMuted (0xffd6c79b);
const juce::Colour outline (0xff8c6b22);
const juce::Colour controlBackground (0xff211b0d);

std::optional<double> parseNumber (const juce::String& text)
{
    return vyk::ui::readTypedNumber (text, false);
}
} // namespace

//==============================================================================
HarnselAudioProcessorEditor::HarnselAudioProcessorEditor (HarnselAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Harnsel", accent })
{
    knobLookAndFeel.scale = &uiScale;
    setLookAndFeel (&knobLookAndFeel);

    addAndMakeVisible (toolbar);

    titleLabel.setText ("Harnsel", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, textValue);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, textMuted);
    addAndMakeVisible (uiScaleLabel);

    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoiceId.load(),
                              { controlBackground, outline, textValue, accentDark });
    uiScaleBox.onChange = [this] {
        vyk::ui::storeUiScaleChoice (processorRef.uiScaleChoiceId, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    for (auto [label, text] : { std::pair { &crossoverLabel, "Cross Over" }, std::pair { &beamLabel, "Beam Killer" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, textMuted);
        addAndMakeVisible (*label);
    }

    configureSlider (crossoverSlider, 125.0);
    crossoverSlider.setComponentID ("crossoverHz");
    addAndMakeVisible (crossoverSlider);

    configureSlider (beamSlider, 0.0);
    beamSlider.setComponentID ("beamKiller");
    beamSlider.setTextValueSuffix (" %");
    addAndMakeVisible (beamSlider);

    crossoverAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, "crossoverHz", crossoverSlider);
    beamAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, "beamKiller", beamSlider);

    // The attachments bring texts of their own: these replace them.
    vyk::ui::installValueText (crossoverSlider, formatCrossover, parseCrossover);
    vyk::ui::installValueText (beamSlider, formatBeam, parseBeam);
    support.trackGestures (crossoverSlider, processorRef.apvts, "crossoverHz");
    support.trackGestures (beamSlider, processorRef.apvts, "beamKiller");

    // The beam glyph follows the beam knob; the knobs repaint themselves.
    beamSlider.onValueChange = [this] { repaint (beamGlyphArea()); };

    applyUiScale();
}

HarnselAudioProcessorEditor::~HarnselAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void HarnselAudioProcessorEditor::configureSlider (juce::Slider& slider, double resetValue)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (3.7070792f, 8.859291f, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 110, 24);
    slider.setDoubleClickReturnValue (true, resetValue);
    slider.setMouseDragSensitivity (300);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, accentDark);
    slider.setColour (juce::Slider::thumbColourId, textValue);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, controlBackground);
    slider.setColour (juce::Slider::textBoxTextColourId, textValue);
    slider.setColour (juce::Slider::textBoxOutlineColourId, outline.withAlpha ((juce::uint8) 0xe6));
}

void HarnselAudioProcessorEditor::applyUiScale()
{
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    for (auto* slider : { &crossoverSlider, &beamSlider })
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, juce::roundToInt (110.0f * uiScale),
                                 juce::roundToInt (24.0f * uiScale));

    const float s = drawingScale (uiScale);
    vyk::ui::setFontIfChanged (titleLabel, vyk::ui::titleFont (26.0f * s));
    vyk::ui::setFontIfChanged (uiScaleLabel, vyk::ui::makeFont (12.0f * s, juce::Font::bold));
    for (auto* caption : { &crossoverLabel, &beamLabel })
        vyk::ui::setFontIfChanged (*caption, vyk::ui::makeFont (15.0f * s, juce::Font::bold));

    vyk::ui::applyEditorSize (*this, vyk::ui::scaledSize (540, 322, uiScale));
    repaint();
}

void HarnselAudioProcessorEditor::resized()
{
    const float s = drawingScale (uiScale);
    const int h = toolbar.getPreferredHeight();
    toolbar.setBounds (0, 0, getWidth(), h);

    // Design layout at 100 %, below the toolbar.
    const struct
    {
        juce::Component* component;
        float x, y, w, h;
    } layout[] = {
        { &titleLabel, 144, 17, 252, 34 },     { &uiScaleLabel, 390, 20, 58, 28 },
        { &uiScaleBox, 450, 25, 70, 20 },      { &crossoverLabel, 84, 75, 162, 24 },
        { &beamLabel, 294, 75, 162, 24 },      { &crossoverSlider, 87, 96, 156, 156 },
        { &beamSlider, 297, 96, 156, 156 },
    };
    using vyk::ui::scaled;
    for (auto& place : layout)
        place.component->setBounds (scaled (place.x, s), scaled (place.y, s) + h, scaled (place.w, s), scaled (place.h, s));
}

juce::Rectangle<int> HarnselAudioProcessorEditor::beamGlyphArea() const
{
    const float s = drawingScale (uiScale);
    const float cx = (float) getWidth() / 2.0f;
    const float yb = (float) toolbar.getPreferredHeight() + 178.0f * s;
    // The strokes reach 10 s to either side and 34 s up and down, plus half their 3 s width.
    return juce::Rectangle<float> (cx - 12.0f * s, yb - 36.0f * s, 24.0f * s, 72.0f * s)
        .expanded (2.0f)
        .getSmallestIntegerContainer();
}

void HarnselAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = drawingScale (uiScale);
    const float h = (float) toolbar.getPreferredHeight();
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    juce::ColourGradient background (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, H, false);
    background.addColour (0.46, backgroundMid);
    g.setGradientFill (background);
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 0x1a), W / 2.0f, h + 168.0f * s,
                                             accent.withAlpha ((juce::uint8) 0), W / 2.0f + 220.0f * s, h + 168.0f * s,
                                             true));
    g.fillRect (getLocalBounds());

    g.setColour (accent);
    g.drawLine (18.0f * s, h + 53.0f * s, W - 18.0f * s, h + 53.0f * s, 2.0f * s);

    // The beam glyph: two mirrored strokes whose height follows the beam knob.
    {
        const float cx = W / 2.0f;
        const float yb = h + 178.0f * s;
        const float a = juce::jlimit (0.0f, 1.0f, (float) (beamSlider.getValue() * 0.01));
        const float amplitude = 34.0f * s * a;

        juce::Path glyph;
        glyph.startNewSubPath (cx - 10.0f * s, yb);
        glyph.cubicTo (cx - 2.0f * s, yb, cx - 4.0f * s, yb - amplitude, cx + 10.0f * s, yb - amplitude);
        glyph.startNewSubPath (cx + 10.0f * s, yb);
        glyph.cubicTo (cx + 2.0f * s, yb, cx + 4.0f * s, yb + amplitude, cx - 10.0f * s, yb + amplitude);
        g.setColour (accentDeep.withAlpha ((juce::uint8) 0x2e));
        g.strokePath (glyph, juce::PathStrokeType (3.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto title = titleLabel.getBounds().toFloat();
    const float rowHeight = juce::jmax (26.0f * s, 25.0f * s);
    vyk::ui::paintBrandMark (g, s, title.getY() + (title.getHeight() - rowHeight) / 2.0f, vyk::ui::flatBrand);
}

void HarnselAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    vyk::ui::paintVersion (g, getLocalBounds(), drawingScale (uiScale), VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::flush, textMuted.withAlpha ((juce::uint8) 0x57) });
}

//==============================================================================
juce::String HarnselAudioProcessorEditor::formatCrossover (double hz)
{
    if (! std::isfinite (hz))
        return juce::String (hz) + " Hz";
    const double v = hz > 0.0 ? hz : 0.0;
    if (v < 1000.0)
        // The parameter's float round trip leaves whole values just below themselves (52 comes
        // back as 51.99999...): show the whole number that was set.
        return juce::String ((long long) std::floor (v + 0.001)) + " Hz";

    auto text = juce::String (std::floor (v / 10.0) / 100.0, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

std::optional<double> HarnselAudioProcessorEditor::parseCrossover (const juce::String& text)
{
    return vyk::ui::readTypedNumber (text, true);
}

juce::String HarnselAudioProcessorEditor::formatBeam (double percent)
{
    if (! std::isfinite (percent))
        return juce::String (percent);
    const double x = vyk::ui::roundHalfAway (10.0 * percent) / 10.0;
    if (std::abs (x - std::round (x)) < 0.01)
        return juce::String (vyk::ui::roundHalfAway (x));
    return juce::String (x, 1);
}

std::optional<double> HarnselAudioProcessorEditor::parseBeam (const juce::String& text)
{
    return parseNumber (text);
}

//==============================================================================
juce::Font HarnselAudioProcessorEditor::MustardKnobLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = ScaledLookAndFeel::getLabelFont (label);
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        font.setHeight (16.0f * getScale());
    return font;
}

HarnselAudioProcessorEditor::MustardKnobLookAndFeel::Geometry
    HarnselAudioProcessorEditor::MustardKnobLookAndFeel::geometry (int x, int y, int width, int height) const noexcept
{
    const float k = getScale();
    const float m = 8.0f * k;
    const float w = juce::jmax ((float) width - 2.0f * m, 0.0f);
    const float h = juce::jmax ((float) height - 2.0f * m, 0.0f);
    const float r = 0.5f * juce::jmin (w, h);
    return { k,
             m,
             r,
             (float) x + m + w / 2.0f,
             (float) y + m + h / 2.0f,
             0.82f * r,
             juce::jmax (6.0f * k, 0.12f * r),
             0.61f * r,
             juce::jmax (3.5f * k, 0.07f * r) };
}

void HarnselAudioProcessorEditor::MustardKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                                          int height, float sliderPos,
                                                                          float rotaryStartAngle, float rotaryEndAngle,
                                                                          juce::Slider&)
{
    const auto k = geometry (x, y, width, height);
    const float cx = k.centreX, cy = k.centreY;
    const juce::PathStrokeType arcStroke (k.arcStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, k.arcRadius, k.arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (accentDark.withAlpha ((juce::uint8) 0xc7));
    g.strokePath (track, arcStroke);

    const float theta = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    if (sliderPos > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, k.arcRadius, k.arcRadius, 0.0f, rotaryStartAngle, theta, true);
        g.setColour (accent);
        g.strokePath (value, arcStroke);
    }

    const float rB = k.bodyRadius;
    const juce::Rectangle<float> body (cx - rB, cy - rB, 2.0f * rB, 2.0f * rB);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3017), cx - rB, cy - rB, juce::Colour (0xff17130a),
                                             cx + rB, cy + rB, false));
    g.fillEllipse (body);
    g.setColour (outline.withAlpha ((juce::uint8) 0xb2));
    g.drawEllipse (body, 1.2f * k.k);

    const float phi = theta - juce::MathConstants<float>::halfPi;
    const float c = std::cos (phi), sn = std::sin (phi);
    juce::Path pointer;
    pointer.startNewSubPath (cx + 0.3f * rB * c, cy + 0.3f * rB * sn);
    pointer.lineTo (cx + 0.72f * rB * c, cy + 0.72f * rB * sn);
    g.setColour (accentBright);
    g.strokePath (pointer, juce::PathStrokeType (3.0f * k.k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float rD = k.dotRadius;
    g.setColour (textValue);
    g.fillEllipse (cx + k.arcRadius * c - rD, cy + k.arcRadius * sn - rD, 2.0f * rD, 2.0f * rD);
}
