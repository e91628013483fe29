/*
 * Builds Harnsel's editor: a toolbar, a title, a UI-scale chooser and two rotary knobs bound to
 * the processor's parameters, with their captions and value texts. Changing the UI scale stores
 * the choice in the processor, reapplies fonts and text boxes, and resizes the editor. resized
 * then recomputes HarnselEditorLayout and places the children, and paint draws from that same
 * layout: background, glow, accent line, beam glyph and brand mark. A nested look and feel draws
 * the knobs and their text. It reads the editor's uiScale through a pointer, so it always follows
 * the current choice. The value formatters and parsers are static, so the knob table can point at
 * them before any editor exists.
 */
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
const juce::Colour knobBodyLight (0xff3a3017);
const juce::Colour knobBodyDark (0xff17130a);

constexpr double backgroundMidPosition = 0.46;
constexpr float titleFontHeight = 26.0f;
constexpr float uiScaleFontHeight = 12.0f;
constexpr float captionFontHeight = 15.0f;
constexpr float knobTextHeight = 16.0f;

// The knob at scale 1: its margin in its bounds, then its parts as fractions of its radius R (the
// track's stroke and the dot no thinner than minArcStroke and minDotRadius).
constexpr float knobMargin = 8.0f;
constexpr float arcRadiusRatio = 0.82f;
constexpr float minArcStroke = 6.0f;
constexpr float arcStrokeRatio = 0.12f;
constexpr float bodyRadiusRatio = 0.61f;
constexpr float minDotRadius = 3.5f;
constexpr float dotRadiusRatio = 0.07f;
constexpr float bodyOutlineThickness = 1.2f;
constexpr float pointerStart = 0.3f;
constexpr float pointerEnd = 0.72f;
constexpr float pointerThickness = 3.0f;
constexpr float minShownValueArc = 0.001f; // the value arc is drawn above this slider position

// The beam glyph's curve control points, at scale 1, from its centre.
constexpr float glyphControlNear = 2.0f;
constexpr float glyphControlFar = 4.0f;

// The knobs' travel, from about 7 o'clock to 5 o'clock, and their drag distance for the whole range.
constexpr float rotaryStart = 3.7070792f;
constexpr float rotaryEnd = 8.859291f;
constexpr int dragDistance = 300;

std::optional<double> parseNumber (const juce::String& text)
{
    // Beam parsing passes false to readTypedNumber where parseCrossover passes true; otherwise the
    // two are the same.
    return vyk::ui::readTypedNumber (text, false);
}

// The knobs, in the order of HarnselAudioProcessorEditor::Knob.
struct KnobSpec
{
    const char* caption;
    const char* parameterId;
    double resetValue; // on a double click
    const char* suffix;
    juce::String (*format) (double);
    std::optional<double> (*parse) (const juce::String&);
};

// Indexed by the Knob value, so this order must match the enum's order.
const KnobSpec knobSpecs[HarnselAudioProcessorEditor::numKnobs] = {
    { "Cross Over", "crossoverHz", 125.0, "", HarnselAudioProcessorEditor::formatCrossover,
      HarnselAudioProcessorEditor::parseCrossover },
    { "Beam Killer", "beamKiller", 0.0, " %", HarnselAudioProcessorEditor::formatBeam,
      HarnselAudioProcessorEditor::parseBeam },
};
} // namespace

//==============================================================================
HarnselAudioProcessorEditor::HarnselAudioProcessorEditor (HarnselAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      toolbar (p, vyk::ui::UtilityToolbarConfig { "Harnsel", accent })
{
    // Points at the editor's member, not a copy, so the look and feel sees each later change to
    // uiScale when it draws.
    knobLookAndFeel.scale = &uiScale;
    // Children take this look and feel from the editor unless they set their own.
    setLookAndFeel (&knobLookAndFeel);

    addAndMakeVisible (toolbar);

    titleLabel.setText ("Harnsel", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, textValue);
    addAndMakeVisible (titleLabel);

    vyk::ui::setUpUiScaleLabel (uiScaleLabel, textMuted);
    addAndMakeVisible (uiScaleLabel);

    // Starts from the choice the processor holds, so a reopened editor shows the scale picked last
    // time.
    vyk::ui::setUpUiScaleBox (uiScaleBox, processorRef.uiScaleChoiceId.load(),
                              { controlBackground, outline, textValue, accentDark });
    uiScaleBox.onChange = [this] {
        // Stores the choice before applyUiScale reads it back from the box.
        vyk::ui::storeUiScaleChoice (processorRef.uiScaleChoiceId, vyk::ui::uiScaleChoiceOf (uiScaleBox));
        applyUiScale();
    };
    addAndMakeVisible (uiScaleBox);

    // The captions go in before the knobs, which lie over their lower edge.
    for (int k = 0; k < numKnobs; ++k)
    {
        auto& caption = knobCaptions[(size_t) k];
        caption.setText (knobSpecs[k].caption, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, textMuted);
        addAndMakeVisible (caption);
    }
    for (int k = 0; k < numKnobs; ++k)
        setUpKnob ((Knob) k);

    // The beam glyph follows the beam knob; the knobs repaint themselves.
    knobs[beamKnob].onValueChange = [this] { repaint (layout.beamGlyphArea); };

    // Runs last, once every child exists, because it sets fonts and text boxes on all of them
    // before sizing the editor.
    applyUiScale();
}

HarnselAudioProcessorEditor::~HarnselAudioProcessorEditor()
{
    // Detaches the look and feel before the member that holds it is destroyed, so no child is left
    // referring to it.
    setLookAndFeel (nullptr);
}

void HarnselAudioProcessorEditor::setUpKnob (Knob knob)
{
    const auto& spec = knobSpecs[knob];
    auto& slider = knobs[(size_t) knob];
    configureSlider (slider, spec.resetValue);
    slider.setComponentID (spec.parameterId);
    // Only a non-empty suffix is set; the crossover has none because formatCrossover writes " Hz"
    // or " kHz" itself.
    if (*spec.suffix != 0)
        slider.setTextValueSuffix (spec.suffix);
    addAndMakeVisible (slider);

    // The attachment brings texts of its own: these replace them.
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // The attachment is created before installValueText because it installs texts of its own; the
    // other order would let it overwrite the custom ones.
    knobAttachments[(size_t) knob] = std::make_unique<Attachment> (processorRef.apvts, spec.parameterId, slider);
    vyk::ui::installValueText (slider, spec.format, spec.parse);
    support.trackGestures (slider, processorRef.apvts, spec.parameterId);
}

void HarnselAudioProcessorEditor::configureSlider (juce::Slider& slider, double resetValue)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    // A text box for scale 1 only for now; applyUiScale resizes it for the chosen scale.
    const auto textBox = HarnselEditorLayout::knobTextBox (1.0f);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBox.width, textBox.height);
    slider.setDoubleClickReturnValue (true, resetValue);
    // A drag of 300 px covers the whole range.
    slider.setMouseDragSensitivity (dragDistance);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, accentDark);
    slider.setColour (juce::Slider::thumbColourId, textValue);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, controlBackground);
    slider.setColour (juce::Slider::textBoxTextColourId, textValue);
    slider.setColour (juce::Slider::textBoxOutlineColourId, outline.withAlpha ((juce::uint8) 0xe6));
}

void HarnselAudioProcessorEditor::applyUiScale()
{
    // The raw uiScale is used for the toolbar and the knobs' text boxes; fonts use the drawing
    // scale derived from it.
    uiScale = vyk::ui::uiScaleForChoice (vyk::ui::uiScaleChoiceOf (uiScaleBox));
    toolbar.setUiScale (uiScale);

    const auto textBox = HarnselEditorLayout::knobTextBox (uiScale);
    for (auto& knob : knobs)
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBox.width, textBox.height);

    const float s = drawingScale (uiScale);
    vyk::ui::setFontIfChanged (titleLabel, vyk::ui::titleFont (titleFontHeight * s));
    vyk::ui::setFontIfChanged (uiScaleLabel, vyk::ui::makeFont (uiScaleFontHeight * s, juce::Font::bold));
    for (auto& caption : knobCaptions)
        vyk::ui::setFontIfChanged (caption, vyk::ui::makeFont (captionFontHeight * s, juce::Font::bold));

    // The size comes from the 540 by 322 design scaled by uiScale; placing the children is left to
    // resized.
    vyk::ui::applyEditorSize (
        *this, vyk::ui::scaledSize (HarnselEditorLayout::designWidth, HarnselEditorLayout::designHeight, uiScale));
    repaint();
}

void HarnselAudioProcessorEditor::resized()
{
    // The layout is stored, so paint and the beam knob's repaint of beamGlyphArea use the
    // rectangles of the last resize.
    layout = layOutHarnselEditor (getWidth(), getHeight(), uiScale, toolbar.getPreferredHeight());
    toolbar.setBounds (layout.toolbar);
    titleLabel.setBounds (layout.title);
    uiScaleLabel.setBounds (layout.uiScaleLabel);
    uiScaleBox.setBounds (layout.uiScaleBox);
    knobCaptions[crossoverKnob].setBounds (layout.crossoverCaption);
    knobCaptions[beamKnob].setBounds (layout.beamCaption);
    knobs[crossoverKnob].setBounds (layout.crossoverKnob);
    knobs[beamKnob].setBounds (layout.beamKnob);
}

void HarnselAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float s = layout.scale;
    const float H = (float) getHeight();

    // A vertical gradient over the full height, passing through backgroundMid at 46 % of the way
    // down.
    juce::ColourGradient background (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, H, false);
    background.addColour (backgroundMidPosition, backgroundMid);
    g.setGradientFill (background);
    g.fillAll();

    const auto glow = layout.glowCentre;
    // The final true makes this a radial gradient: faintly tinted accent at the glow's centre,
    // fading to transparent at glowRadius.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 0x1a), glow.x, glow.y,
                                             accent.withAlpha ((juce::uint8) 0), glow.x + layout.glowRadius, glow.y,
                                             true));
    g.fillRect (getLocalBounds());

    g.setColour (accent);
    const auto line = layout.accentLine;
    g.drawLine (line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY(), layout.accentLineThickness);

    // The beam glyph: two mirrored strokes whose height follows the beam knob.
    {
        using L = HarnselEditorLayout;
        const float cx = layout.beamGlyphCentre.x;
        const float yb = layout.beamGlyphCentre.y;
        // Uses the beam percentage directly, not the curved amount E; 50 % gives a = 0.5 and an
        // amplitude of 17 · s.
        const float a = juce::jlimit (0.0f, 1.0f, (float) (knobs[beamKnob].getValue() * 0.01));
        const float amplitude = L::glyphMaxAmplitude * s * a;
        const float halfWidth = L::glyphHalfWidth * s;

        juce::Path glyph;
        // The first stroke rises from the left baseline to the upper right, and the second falls
        // from the right baseline to the lower left, so each is the other turned half a turn about
        // the centre.
        glyph.startNewSubPath (cx - halfWidth, yb);
        glyph.cubicTo (cx - glyphControlNear * s, yb, cx - glyphControlFar * s, yb - amplitude, cx + halfWidth,
                       yb - amplitude);
        glyph.startNewSubPath (cx + halfWidth, yb);
        glyph.cubicTo (cx + glyphControlNear * s, yb, cx + glyphControlFar * s, yb + amplitude, cx - halfWidth,
                       yb + amplitude);
        g.setColour (accentDeep.withAlpha ((juce::uint8) 0x2e));
        g.strokePath (glyph, juce::PathStrokeType (L::glyphStrokeWidth * s, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }

    vyk::ui::paintBrandMark (g, s, layout.brandRowTop, vyk::ui::flatBrand);
}

void HarnselAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children so the version text stays visible on top of them.
    vyk::ui::paintVersion (g, getLocalBounds(), drawingScale (uiScale), VYK_PRODUCT_VERSION,
                           { vyk::ui::VersionBox::flush, textMuted.withAlpha ((juce::uint8) 0x57) });
}

//==============================================================================
juce::String HarnselAudioProcessorEditor::formatCrossover (double hz)
{
    // Infinity and NaN are shown as they are, with the unit; negative values show as 0 Hz.
    if (! std::isfinite (hz))
        return juce::String (hz) + " Hz";
    const double v = hz > 0.0 ? hz : 0.0;
    if (v < 1000.0)
        // The parameter's float round trip leaves whole values just below themselves (52 comes
        // back as 51.99999...): show the whole number that was set.
        return juce::String ((long long) std::floor (v + 0.001)) + " Hz";

    // Truncates to two decimals in kHz, then trims zeros: 1234 Hz gives 1.23 kHz, 1200 gives
    // "1.20" and then 1.2, and 2000 gives "2.00" and then 2.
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
    // Rounds to one decimal, halves away from zero, and drops the decimal when the result is
    // whole: 42.04 shows as 42, and 42.25 shows as 42.3.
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
    // Only labels inside a Slider, meaning the knobs' text boxes, get knobTextHeight at the
    // current scale; every other label keeps the base font.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        font.setHeight (knobTextHeight * getScale());
    return font;
}

HarnselAudioProcessorEditor::MustardKnobLookAndFeel::Geometry
    HarnselAudioProcessorEditor::MustardKnobLookAndFeel::geometry (int x, int y, int width, int height) const noexcept
{
    const float knobScale = getScale();
    const float margin = knobMargin * knobScale;
    // The sizes are held at zero or above, so very small bounds give a radius of 0 rather than a
    // negative one.
    const float w = juce::jmax ((float) width - 2.0f * margin, 0.0f);
    const float h = juce::jmax ((float) height - 2.0f * margin, 0.0f);
    const float radius = 0.5f * juce::jmin (w, h);
    // At scale 1, a 156 by 156 area gives a margin of 8, R = 70, a track radius of 57.4, a stroke
    // of max (6, 8.4) = 8.4, a body radius of 42.7 and a dot radius of max (3.5, 4.9) = 4.9.
    return { knobScale,
             margin,
             radius,
             (float) x + margin + w / 2.0f,
             (float) y + margin + h / 2.0f,
             arcRadiusRatio * radius,
             juce::jmax (minArcStroke * knobScale, arcStrokeRatio * radius),
             bodyRadiusRatio * radius,
             juce::jmax (minDotRadius * knobScale, dotRadiusRatio * radius) };
}

void HarnselAudioProcessorEditor::MustardKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width,
                                                                          int height, float sliderPos,
                                                                          float rotaryStartAngle, float rotaryEndAngle,
                                                                          juce::Slider&)
{
    const auto knob = geometry (x, y, width, height);
    const float cx = knob.centreX, cy = knob.centreY;
    const float arcRadius = knob.arcRadius;
    const juce::PathStrokeType arcStroke (knob.arcStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    // The full track is drawn first, so the value arc then covers it from the start angle up to
    // the value.
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (accentDark.withAlpha ((juce::uint8) 0xc7));
    g.strokePath (track, arcStroke);

    const float theta = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // At the bottom of the range only the dark track is drawn.
    if (sliderPos > minShownValueArc)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, theta, true);
        g.setColour (accent);
        g.strokePath (value, arcStroke);
    }

    const float bodyRadius = knob.bodyRadius;
    const juce::Rectangle<float> body (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    g.setGradientFill (juce::ColourGradient (knobBodyLight, cx - bodyRadius, cy - bodyRadius, knobBodyDark,
                                             cx + bodyRadius, cy + bodyRadius, false));
    g.fillEllipse (body);
    g.setColour (outline.withAlpha ((juce::uint8) 0xb2));
    g.drawEllipse (body, bodyOutlineThickness * knob.scale);

    // The pointer runs along the angle of the value, from pointerStart to pointerEnd of the body's radius.
    const float phi = theta - juce::MathConstants<float>::halfPi;
    // The rotary angle counts clockwise from 12 o'clock; taking π/2 off turns it into screen cos
    // and sin, so θ = 0 gives (0, −1), which points straight up.
    const float c = std::cos (phi), sn = std::sin (phi);
    juce::Path pointer;
    pointer.startNewSubPath (cx + pointerStart * bodyRadius * c, cy + pointerStart * bodyRadius * sn);
    pointer.lineTo (cx + pointerEnd * bodyRadius * c, cy + pointerEnd * bodyRadius * sn);
    g.setColour (accentBright);
    g.strokePath (pointer, juce::PathStrokeType (pointerThickness * knob.scale, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));

    const float dotRadius = knob.dotRadius;
    g.setColour (textValue);
    // The dot sits on the track at the value's angle, at the end of the value arc.
    g.fillEllipse (cx + arcRadius * c - dotRadius, cy + arcRadius * sn - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
}
