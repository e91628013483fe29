// The band sliders' look-and-feel: its figures, and a slider drawn with it.

#include "BandSliderLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using LookAndFeel = KelvaneBandSliderLookAndFeel;

TEST (KelvaneBandSliderLook, Figures)
{
    const struct
    {
        float spacing, scale, diameter;
    } thumbs[] = { { 30.0f, 1.0f, 4.0f + std::log2 (30.0f) }, { 64.0f, 1.0f, 10.0f },    { 200.0f, 1.0f, 10.0f },
                   { 30.0f, 0.5f, 0.5f * (4.0f + std::log2 (60.0f)) }, { 4.0f, 1.0f, 2.6f }, { 1.0f, 1.0f, 0.65f },
                   { 0.2f, 1.0f, 0.65f } };
    // The expectations: 4 + log2(spacing) capped at 10 (64 and 200 both give 10), spacing divided
    // by scale before the log and the result scaled back, 0.65 × spacing at 4 pixels, and no less
    // than 0.65 at 1 pixel and below.
    for (auto& t : thumbs)
        EXPECT_NEAR (LookAndFeel::thumbDiameter (t.spacing, t.scale), t.diameter, 1.0e-5f) << t.spacing << " " << t.scale;
    EXPECT_NEAR (LookAndFeel::thumbDiameter (30.0f, 1.0f), 8.907f, 1.0e-3f);
    EXPECT_NEAR (LookAndFeel::thumbDiameter (30.0f, 0.5f), 4.953f, 1.0e-3f);

    // Expected thicknesses: 8 pixels gives 2 and 2 gives 0.5, 44 is held at 6, and zero spacing at
    // scale 0.5 still gives 0.25.
    EXPECT_FLOAT_EQ (LookAndFeel::trackThickness (44.0f, 1.0f), 6.0f);
    EXPECT_FLOAT_EQ (LookAndFeel::trackThickness (8.0f, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ (LookAndFeel::trackThickness (2.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ (LookAndFeel::trackThickness (0.0f, 0.5f), 0.25f);

    LookAndFeel look;
    juce::Slider slider;
    // The radius expected is ten times the scale, but never below 1: 0.05 gives 1 rather than 0.
    const std::pair<float, int> radii[] = { { 1.0f, 10 }, { 0.9f, 9 }, { 0.7f, 7 }, { 0.5f, 5 }, { 0.05f, 1 } };
    for (auto [scale, radius] : radii)
    {
        look.scale = scale;
        EXPECT_EQ (look.getSliderThumbRadius (slider), radius) << scale;
    }
}

TEST (KelvaneBandSliderLook, TrackFillsFromTheBottomAndTheThumbFollowsTheSpacing)
{
    LookAndFeel look;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (-15.0, 15.0, 0.1);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::red);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::lime);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::blue);
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 30, 220);

    auto render = [&slider] {
        // The image starts cleared, so only pixels the slider paints can match the test colours.
        juce::Image image (juce::Image::RGB, 30, 220, true);
        juce::Graphics g (image);
        slider.paintEntireComponent (g, true);
        return image;
    };
    // Exact colour matches only; anti-aliased edge pixels are not counted.
    auto count = [] (const juce::Image& image, juce::Colour colour) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y) == colour ? 1 : 0;
        return n;
    };
    const auto red = juce::Colours::red, lime = juce::Colours::lime, blue = juce::Colours::blue;

    // The track runs between the thumb's reach at either end (10 pixels at scale 1).
    slider.setValue (-15.0);
    auto image = render();
    EXPECT_EQ (count (image, lime), 0);
    // At the minimum, the middle of the track shows only the background colour.
    EXPECT_EQ (image.getPixelAt (15, 100), red);

    slider.setValue (0.0);
    image = render();
    // At 0 the fill ends near the track's middle row, about 110: row 60 is above it and row 160
    // below.
    EXPECT_EQ (image.getPixelAt (15, 60), red);
    EXPECT_EQ (image.getPixelAt (15, 160), lime);

    slider.setValue (15.0);
    image = render();
    EXPECT_EQ (image.getPixelAt (15, 100), lime);
    EXPECT_EQ (count (image, red), 0);

    // Without the layout's spacing the slider's width stands in for it; 1 pixel gives a dot.
    const int wideThumb = count (image, blue);
    // With no spacing property, the 30-pixel width acts as the spacing, giving a thumb about 8.9
    // across; at 4 the thumb is 2.6, roughly an eleventh of the area.
    slider.getProperties().set (LookAndFeel::spacingProperty, 4.0);
    const int narrowThumb = count (render(), blue);
    EXPECT_GT (wideThumb, 3 * narrowThumb);

    // A slider of a dense strip: a track a pixel thick, still filled from the bottom only.
    slider.setBounds (0, 0, 4, 220);
    auto trackFillBetween = [] (const juce::Image& picture, int fromRow, int toRow) {
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < 4; ++x)
                if (picture.getPixelAt (x, y).getGreen() > 100 && picture.getPixelAt (x, y).getRed() < 100)
                    return true;
        return false;
    };
    slider.setValue (-15.0);
    EXPECT_FALSE (trackFillBetween (render(), 0, 220));
    slider.setValue (0.0);
    image = render();
    // At 0, the fill lies in the lower half, from row 130 to 200, and none shows in rows 20 to 90.
    EXPECT_TRUE (trackFillBetween (image, 130, 200));
    EXPECT_FALSE (trackFillBetween (image, 20, 90));
    slider.setLookAndFeel (nullptr);
}
} // namespace
