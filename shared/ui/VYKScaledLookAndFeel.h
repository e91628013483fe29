/*
 * Draws text buttons, toggles, combo boxes, plain linear sliders, group outlines and call-out
 * boxes in the version-4 look, multiplying corner radii, strokes, margins and font heights by the
 * scale getScale returns for that call. Fonts come from makeFont, and text widths and ascents come
 * from stringWidth and fontAscent (VykFonts.h). Pixel sizes that must be whole are rounded, and
 * most are kept at least 1 so a margin or border never vanishes.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "VykFonts.h"

#include <cmath>

namespace vyk::ui
{
// The framework's version-4 look with every fixed size multiplied by the owner's UI scale.
// The owner default-constructs it, points `scale` at its own float scale (which must outlive this
// object) and installs it. The scale is read anew, and clamped to 0.5 .. 2.0, at every call, so a
// change takes effect at the next layout or repaint without any notification.
class ScaledLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~ScaledLookAndFeel() override = default;

    // Owner's UI scale; never written through. A null pointer draws at scale 1.
    const float* scale = nullptr;

    // The clamped scale in force for this call.
    float getScale() const noexcept
    {
        const float value = scale != nullptr ? *scale : 1.0f;
        if (! (value >= 0.5f)) // also catches a NaN
            return 0.5f;
        // +infinity passes the test above and is held to 2.0 here. For example, 0.3 gives 0.5 and
        // 1.25 passes unchanged.
        return value > 2.0f ? 2.0f : value;
    }

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        const float s = getScale();
        const float cornerSize = 6.0f * s;
        const float lineThickness = s;
        // At scale 2 the corners are 12 px and the outline 2 px. Shrinking the bounds by half the
        // line thickness keeps the stroke, which is centred on the edge, inside the component.
        const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f * s);

        // Keyboard focus multiplies saturation by 1.3, against 0.9 otherwise, and a disabled
        // button is drawn at half alpha.
        auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                              .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

        // Pressed contrasts more (0.2) than hovered (0.05).
        if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
            baseColour = baseColour.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

        g.setColour (baseColour);

        const bool flatOnLeft = button.isConnectedOnLeft();
        const bool flatOnRight = button.isConnectedOnRight();
        const bool flatOnTop = button.isConnectedOnTop();
        const bool flatOnBottom = button.isConnectedOnBottom();

        // A corner stays rounded only when neither of its two edges is connected. For example,
        // connected on the left squares the top-left and bottom-left corners, so joined buttons
        // meet flush.
        if (flatOnLeft || flatOnRight || flatOnTop || flatOnBottom)
        {
            juce::Path path;
            path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                      cornerSize, cornerSize,
                                      ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                                      ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
            g.fillPath (path);
            g.setColour (button.findColour (juce::ComboBox::outlineColourId));
            g.strokePath (path, juce::PathStrokeType (lineThickness));
        }
        else
        {
            g.fillRoundedRectangle (bounds, cornerSize);
            g.setColour (button.findColour (juce::ComboBox::outlineColourId));
            g.drawRoundedRectangle (bounds, cornerSize, lineThickness);
        }
    }

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override
    {
        // 60% of the button's height, capped at 16 scaled px: a 20 px button at scale 1 gets 12,
        // and a 40 px one gets 16.
        return makeFont (juce::jmin (0.6f * (float) buttonHeight, 16.0f * getScale()));
    }

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle,
                           bool /*shouldDrawButtonAsHighlighted*/, bool /*shouldDrawButtonAsDown*/) override
    {
        const float s = getScale();
        // At scale 1 in a 24 px toggle, the font is min (18, 15) = 15, and the tick box is 16.5 px
        // square, 4 px from the left and centred at y 3.75.
        const float fontSize = juce::jmin (0.75f * (float) toggle.getHeight(), 15.0f * s);
        const float tickSide = 1.1f * fontSize;
        const juce::Rectangle<float> tickBox (4.0f * s, ((float) toggle.getHeight() - tickSide) * 0.5f, tickSide, tickSide);

        g.setColour (toggle.findColour (juce::ToggleButton::tickDisabledColourId));
        g.drawRoundedRectangle (tickBox, 4.0f * s, s);

        if (toggle.getToggleState())
        {
            g.setColour (toggle.findColour (juce::ToggleButton::tickColourId));
            auto tick = getTickShape (0.75f);
            // The tick fills the box less 4 scaled px at each side and 5 at top and bottom. When
            // that leaves nothing, no tick is drawn.
            auto tickArea = tickBox.withTrimmedLeft (4.0f * s).withTrimmedRight (4.0f * s)
                                .withTrimmedTop (5.0f * s).withTrimmedBottom (5.0f * s);
            if (! tickArea.isEmpty())
                g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, false));
        }

        g.setColour (toggle.findColour (juce::ToggleButton::textColourId));
        g.setFont (makeFont (fontSize));

        // Disabled text is drawn at half opacity.
        if (! toggle.isEnabled())
            g.setOpacity (0.5f);

        // Text starts 10 scaled px past the tick box, keeps at least 1 px clear on the right, and
        // is fitted to one line.
        g.drawFittedText (toggle.getButtonText(),
                          toggle.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickSide + 10.0f * s))
                              .withTrimmedRight (juce::jmax (1, juce::roundToInt (2.0f * s))),
                          juce::Justification::centredLeft, 1);
    }

    juce::Font getPopupMenuFont() override { return makeFont (15.0f * getScale()); }

    void drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/,
                       int /*buttonX*/, int /*buttonY*/, int /*buttonW*/, int /*buttonH*/, juce::ComboBox& box) override
    {
        const float s = getScale();
        // Inside a ChoicePropertyComponent the box has square corners; elsewhere they are 3 scaled
        // px.
        const float cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f * s;
        const auto boxBounds = juce::Rectangle<int> (0, 0, width, height).toFloat();

        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (boxBounds, cornerSize);

        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        // Inset by half the stroke width so the outline stays inside the box.
        g.drawRoundedRectangle (boxBounds.reduced (0.5f * s), cornerSize, s);

        const int margin = juce::jmax (1, juce::roundToInt (10.0f * s));
        const int zoneWidth = juce::jmax (1, juce::roundToInt (20.0f * s));
        // The chevron's zone is 20 scaled px wide and ends 10 px before the right edge. At scale 1
        // in a 100 by 24 box, x0 is 70 and cy is 12, so the chevron runs from (73, 10) to (80, 15)
        // and back up to (87, 10). An odd height rounds cy down.
        const float x0 = (float) (width - margin - zoneWidth);
        const float cy = (float) (height / 2);

        juce::Path chevron;
        chevron.startNewSubPath (x0 + 3.0f * s, cy - 2.0f * s);
        chevron.lineTo (x0 + (float) (zoneWidth / 2), cy + 3.0f * s);
        chevron.lineTo (x0 + (float) zoneWidth - 3.0f * s, cy - 2.0f * s);

        // A disabled arrow is drawn at alpha 0.2, against 0.9.
        g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
        g.strokePath (chevron, juce::PathStrokeType (2.0f * s));
    }

    juce::Font getComboBoxFont (juce::ComboBox& box) override
    {
        return makeFont (juce::jmin (0.85f * (float) box.getHeight(), 16.0f * getScale()));
    }

    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override
    {
        const float s = getScale();
        const int inset = juce::jmax (1, juce::roundToInt (s));
        // The 30 scaled px kept clear on the right match the chevron's 10 px margin plus its 20 px
        // zone in drawComboBox. Widths and heights are held at 0 or more for tiny boxes.
        label.setBounds (inset, inset,
                         juce::jmax (0, box.getWidth() - juce::jmax (1, juce::roundToInt (30.0f * s))),
                         juce::jmax (0, box.getHeight() - 2 * inset));
        // The label's own side margins (5 pixels) scale too, or a small box has no room left for its text.
        const int side = juce::jmax (1, juce::roundToInt (5.0f * s));
        label.setBorderSize ({ 1, side, 1, side });
        // Uses the same font rule as getComboBoxFont, so the label's text matches the box's height
        // cap.
        label.setFont (getComboBoxFont (box));
    }

    juce::Font getLabelFont (juce::Label& label) override
    {
        auto font = label.getFont();
        // Only a label whose parent is a Slider is scaled, and its height is kept above 0.1.
        if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
            font.setHeight (juce::jmax (0.1f, font.getHeight() * getScale()));
        return font;
    }

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle style, juce::Slider& slider) override
    {
        // Two- and three-value sliders and bar styles use the framework's own, unscaled drawing.
        if (slider.isTwoValue() || slider.isThreeValue() || slider.isBar())
        {
            juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
            return;
        }

        const float s = getScale();
        const bool horizontal = slider.isHorizontal();
        // A quarter of the slider's thickness, capped at 6 scaled px: a 16 px high horizontal
        // slider at scale 1 gets a 4 px track.
        const float trackWidth = juce::jmin (0.25f * (float) (horizontal ? height : width), 6.0f * s);

        // Horizontal tracks run left to right along the middle, and vertical ones run from the
        // bottom up, so the filled part grows from the same end as the value.
        const juce::Point<float> start (horizontal ? (float) x : (float) x + 0.5f * (float) width,
                                        horizontal ? (float) y + 0.5f * (float) height : (float) (y + height));
        const juce::Point<float> end (horizontal ? (float) (x + width) : start.x,
                                      horizontal ? start.y : (float) y);
        const juce::Point<float> valuePoint (horizontal ? sliderPos : (float) x + 0.5f * (float) width,
                                             horizontal ? (float) y + 0.5f * (float) height : sliderPos);

        const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path background;
        background.startNewSubPath (start);
        background.lineTo (end);
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.strokePath (background, stroke);

        juce::Path track;
        track.startNewSubPath (start);
        track.lineTo (valuePoint);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.strokePath (track, stroke);

        // The value from getSliderThumbRadius is used as the thumb's full diameter.
        const auto thumbDiameter = (float) getSliderThumbRadius (slider);
        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillEllipse (juce::Rectangle<float> (thumbDiameter, thumbDiameter).withCentre (valuePoint));
    }

    // Rounded to whole pixels: 12 at scale 1, 6 at 0.5, 24 at 2.
    int getSliderThumbRadius (juce::Slider&) override { return juce::jmax (1, juce::roundToInt (12.0f * getScale())); }

    void drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                    const juce::Justification& position, juce::GroupComponent& group) override
    {
        const float s = getScale();
        const float textHeight = 15.0f * s;
        const float indent = 3.0f * s;
        const float textEdgeGap = 4.0f * s;
        const auto font = makeFont (textHeight);

        const float x = indent;
        // The outline's top edge sits 3 scaled px above the title's baseline, and the title is
        // drawn from y 0, so it straddles the edge.
        const float y = fontAscent (font) - 3.0f * s;
        const float w = juce::jmax (0.0f, (float) width - 6.0f * s);
        const float h = juce::jmax (0.0f, (float) height - y - 3.0f * s);
        // At most half the width or height, so the arcs never overlap in a small group.
        const float cs = juce::jmin (5.0f * s, w * 0.5f, h * 0.5f);
        const float cs2 = 2.0f * cs;

        // The gap is the title's width rounded up plus 4 scaled px each side, limited to the
        // straight top edge between the corners. An empty title leaves no gap.
        const float textW = text.isEmpty()
                                ? 0.0f
                                : juce::jlimit (0.0f, juce::jmax (0.0f, w - cs2 - 2.0f * textEdgeGap),
                                                std::ceil (stringWidth (font, text)) + 2.0f * textEdgeGap);
        // With w 200, cs 5 and textW 50 at scale 1, a left title starts at 9, a centred one at 5 +
        // (190 - 50) / 2 = 75, and a right one at 200 - 5 - 50 - 4 = 141.
        float textX = cs + textEdgeGap;
        if (position.testFlags (juce::Justification::horizontallyCentred))
            textX = cs + (w - cs2 - textW) * 0.5f;
        else if (position.testFlags (juce::Justification::right))
            textX = w - cs - textW - textEdgeGap;

        juce::Path p;
        // The path starts at the gap's right end and runs clockwise round all four corners back to
        // its left end, leaving the gap open.
        p.startNewSubPath (x + textX + textW, y);
        p.lineTo (x + w - cs, y);
        p.addArc (x + w - cs2, y, cs2, cs2, 0.0f, juce::MathConstants<float>::halfPi);
        p.lineTo (x + w, y + h - cs);
        p.addArc (x + w - cs2, y + h - cs2, cs2, cs2, juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi);
        p.lineTo (x + cs, y + h);
        p.addArc (x, y + h - cs2, cs2, cs2, juce::MathConstants<float>::pi, juce::MathConstants<float>::pi * 1.5f);
        p.lineTo (x, y + cs);
        p.addArc (x, y, cs2, cs2, juce::MathConstants<float>::pi * 1.5f, juce::MathConstants<float>::twoPi);
        p.lineTo (x + textX, y);

        const float alpha = group.isEnabled() ? 1.0f : 0.5f;
        g.setColour (group.findColour (juce::GroupComponent::outlineColourId).withMultipliedAlpha (alpha));
        g.strokePath (p, juce::PathStrokeType (2.0f * s));

        g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        // Drawn from y 0, one title height tall, centred in the gap.
        g.drawText (text, juce::roundToInt (x + textX), 0, juce::roundToInt (textW), juce::roundToInt (textHeight),
                    juce::Justification::centred, true);
    }

    void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage) override
    {
        const float s = getScale();

        // The shadow is drawn only while the cached image is null and reused after that, so a
        // later scale change does not redraw it until the image is cleared. Sizes are kept at
        // least 1 so the image is never empty.
        if (cachedImage.isNull())
        {
            cachedImage = juce::Image (juce::Image::ARGB, juce::jmax (1, box.getWidth()), juce::jmax (1, box.getHeight()), true);
            juce::Graphics g2 (cachedImage);
            juce::DropShadow (juce::Colours::black.withAlpha (0.7f), juce::jmax (1, juce::roundToInt (8.0f * s)),
                              { 0, juce::roundToInt (2.0f * s) })
                .drawForPath (g2, path);
        }

        g.setColour (juce::Colours::black);
        g.drawImageAt (cachedImage, 0, 0);

        // The fill and the outline are 80% opaque over the shadow.
        g.setColour (ownColour (juce::ResizableWindow::backgroundColourId).withAlpha (0.8f));
        g.fillPath (path);

        g.setColour (ownColour (juce::ComboBox::outlineColourId).withAlpha (0.8f));
        g.strokePath (path, juce::PathStrokeType (2.0f * s));
    }

    // 20 at scale 1, 10 at 0.5, 40 at 2.
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return juce::jmax (1, juce::roundToInt (20.0f * getScale())); }

    // Not rounded: 9 at scale 1, 13.5 at 1.5.
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override { return 9.0f * getScale(); }

private:
    // Reads this look-and-feel's own colour table, not the box's, and gives black when colourId
    // was never set.
    juce::Colour ownColour (int colourId) const
    {
        return isColourSpecified (colourId) ? findColour (colourId) : juce::Colours::black;
    }
};
} // namespace vyk::ui
