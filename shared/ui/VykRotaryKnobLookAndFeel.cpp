/*
 * Draws a thin-arc rotary knob and scales text-button, combo-box and slider text-box fonts by the
 * value that rotaryScale points to, or 1 when it is unset. knobGeometry turns the bounds and that
 * scale into an inset, radius, stroke width, arc radius and thumb size. drawRotarySlider strokes
 * the full arc in the outline colour and the arc up to the value in the fill colour, then puts the
 * thumb at the value's end.
 */
#include "VykRotaryKnobLookAndFeel.h"

namespace vyk::ui
{
RotaryKnobLookAndFeel::KnobGeometry RotaryKnobLookAndFeel::knobGeometry (int x, int y, int width, int height) const noexcept
{
    const float value = rotaryValue();
    // NaN and any scale below 0.5 give k = 0.5. Example with the default maxKnobScale of 1, scale
    // 0.8, width 100 and height 80: m = 3.2, w = 93.6, h = 73.6, r = 36.8, lineWidth = 5.888,
    // arcRadius = 33.856, thumbRadius = 3.68.
    const float k = value < 0.5f || ! (value == value) ? 0.5f : juce::jmin (value, settings.maxKnobScale);
    const float m = 4.0f * k;
    // Flooring at 0 keeps bounds smaller than the inset from giving a negative radius.
    const float w = juce::jmax ((float) width - 2.0f * m, 0.0f);
    const float h = juce::jmax ((float) height - 2.0f * m, 0.0f);
    const float r = juce::jmin (w, h) / 2.0f;
    const float lineWidth = juce::jmax (k, 0.16f * r);
    return { k,
             (float) x + m + w / 2.0f,
             (float) y + m + h / 2.0f,
             r,
             lineWidth,
             juce::jmax (k, r - lineWidth / 2.0f),
             juce::jmax (2.0f * k, 0.1f * r) };
}

juce::Font RotaryKnobLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font height is 0.54 × the button height, so a 24 px button gets 12.96, but never less
    // than minButtonFontPerScale × the scale; with the default of 0, only the button height
    // counts.
    return makeFont (juce::jmax (0.54f * (float) buttonHeight, settings.minButtonFontPerScale * rotaryValue()),
                     juce::Font::bold);
}

void RotaryKnobLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto text = button.getButtonText();
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int width = button.getWidth();
    // Each margin is 2 plus half the corner size, or a quarter of it on a side joined to a
    // neighbour, and never more than 0.6 × the font height.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), width) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));

    const int textWidth = (int) std::ceil (stringWidth (font, text));
    // Text wider than the gap between the margins shrinks each margin to half the spare width, at
    // least 1. Example: width 60, text 52 and margins of 8 give room = 4, which leaves 52 px for
    // the text.
    if (textWidth > width - leftIndent - rightIndent)
    {
        const int room = juce::jmax (1, (width - textWidth) / 2);
        leftIndent = juce::jmin (leftIndent, room);
        rightIndent = juce::jmin (rightIndent, room);
    }

    // Nothing is drawn when the margins leave no width; drawFittedText gets at most two lines to
    // squeeze or cut the text into.
    if (width - leftIndent - rightIndent > 0)
        g.drawFittedText (text, leftIndent, yIndent, width - leftIndent - rightIndent, button.getHeight() - 2 * yIndent,
                          juce::Justification::centred, 2);
}

juce::Font RotaryKnobLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (12.0f * rotaryValue(), juce::Font::bold);
}

juce::Font RotaryKnobLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    // Only a label whose parent is a slider (its text box) is scaled. Its own font is read on
    // every call and never changed, so the scaling does not pile up.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        font.setHeight (juce::jmax (0.1f, font.getHeight() * rotaryValue()));
    return font;
}

void RotaryKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto k = knobGeometry (x, y, width, height);
    const juce::PathStrokeType stroke (k.lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (k.centreX, k.centreY, k.arcRadius, k.arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (background, stroke);

    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path value;
    value.addCentredArc (k.centreX, k.centreY, k.arcRadius, k.arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.strokePath (value, stroke);

    // Arc angles run clockwise from twelve o'clock, while cos and sin start at three o'clock,
    // hence the quarter turn back.
    const float phi = angle - juce::MathConstants<float>::halfPi;
    const float px = k.centreX + k.arcRadius * std::cos (phi);
    const float py = k.centreY + k.arcRadius * std::sin (phi);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (px - k.thumbRadius, py - k.thumbRadius, 2.0f * k.thumbRadius, 2.0f * k.thumbRadius);
}
} // namespace vyk::ui
