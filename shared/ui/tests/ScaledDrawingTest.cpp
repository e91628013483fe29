// The scaled look-and-feel's metrics and drawings, and the toolbar's size, layout and picture at
// several UI scales. The 100 % and 50 % toolbar pictures are written next to the test program.

#include "ToolbarTestSupport.h"

#include "ui/VYKScaledLookAndFeel.h"

#ifndef VYK_UI_TEST_OUTPUT_DIR
 // Fallback used when the build gives no output directory, so the pictures land in the working
 // directory; writePng joins each file name onto this path.
 #define VYK_UI_TEST_OUTPUT_DIR "."
#endif

namespace vyk::test
{
namespace
{
using vyk::ui::ScaledLookAndFeel;

// Largest difference of one channel between two colours.
int colourDistance (juce::Colour a, juce::Colour b)
{
    // Casting to int before subtracting keeps the difference signed. Example: (10, 200, 30)
    // against (12, 190, 35) gives max(2, 10, 5) = 10. Alpha is ignored, and callers allow a
    // threshold such as 2, 40 or 60 so antialiased edges still pass.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// Exact comparison: Colour inequality covers all four ARGB channels, so a single differing pixel
// makes the images unequal.
bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes are unequal at once. This check also keeps the loop below inside
    // b's bounds.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Every test picture starts fully black, so any bright or coloured pixel found later was drawn by
// the callback.
template <typename Draw>
juce::Image drawInto (int width, int height, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    draw (g);
    return image;
}

// Deleting first matters because FileOutputStream appends to an existing file, which would leave
// the previous PNG in front of the new one.
void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (VYK_UI_TEST_OUTPUT_DIR).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    // An ASSERT here ends only writePng, not the calling test. Any later checks in the test still
    // run.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

// Bundles a scale value with a look-and-feel that is given a pointer to that value. value is
// declared first, and the pointer refers to this object's own member, so a ScaledLook is used only
// in place where it was built.
struct ScaledLook
{
    explicit ScaledLook (float s) : value (s) { lookAndFeel.scale = &value; }
    float value;
    ScaledLookAndFeel lookAndFeel;
};

TEST (ScaledLookAndFeelTest, MetricsFollowTheClampedScale)
{
    juce::Slider slider;
    juce::TextButton button;

    struct Case { float scale; int thumb; int border; float corner; };
    // Each case gives a scale, the expected thumb radius, and the call-out border and corner. 0.3
    // and 3.0 expect exactly the 0.5 and 2.0 results, which shows the scale is clamped to [0.5,
    // 2]. In between, the thumb is about 12 × scale rounded: 0.7 gives 8.4, hence 8, and 0.9 gives
    // 10.8, hence 11.
    const Case cases[] = { { 0.5f, 6, 10, 4.5f }, { 0.7f, 8, 14, 6.3f }, { 0.9f, 11, 18, 8.1f }, { 1.0f, 12, 20, 9.0f },
                           { 0.3f, 6, 10, 4.5f }, { 2.0f, 24, 40, 18.0f }, { 3.0f, 24, 40, 18.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        ScaledLook look (c.scale);
        EXPECT_EQ (look.lookAndFeel.getSliderThumbRadius (slider), c.thumb);
        // Compares against getScale() instead of c.scale, so for 0.3 and 3.0 it checks the clamped
        // 0.5 and 2.0.
        EXPECT_FLOAT_EQ (look.lookAndFeel.getPopupMenuFont().getHeight(), 15.0f * look.lookAndFeel.getScale());
    }

    // The call-out box metrics need a box; build one around an empty component.
    for (const auto& c : cases)
    {
        ScaledLook look (c.scale);
        juce::Component parent, content;
        parent.setSize (200, 200);
        content.setSize (10, 10);
        // A CallOutBox needs content and a parent to build around. It takes the scaled look only
        // for this query, and the look is detached again before the loop iteration ends.
        juce::CallOutBox box (content, { 50, 50, 10, 10 }, &parent);
        box.setLookAndFeel (&look.lookAndFeel);
        EXPECT_EQ (look.lookAndFeel.getCallOutBoxBorderSize (box), c.border) << c.scale;
        EXPECT_FLOAT_EQ (look.lookAndFeel.getCallOutBoxCornerSize (box), c.corner) << c.scale;
        box.setLookAndFeel (nullptr);
    }

    // These cases are consistent with a height-dependent size capped at 16 × scale. Height 30 at
    // full scale hits the cap of 16, height 20 gives 12, and height 15 at half scale gives the 8
    // cap.
    EXPECT_FLOAT_EQ (ScaledLook (1.0f).lookAndFeel.getTextButtonFont (button, 30).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (ScaledLook (0.5f).lookAndFeel.getTextButtonFont (button, 15).getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (ScaledLook (1.0f).lookAndFeel.getTextButtonFont (button, 20).getHeight(), 12.0f);

    juce::ComboBox box;
    box.setSize (250, 30);
    EXPECT_FLOAT_EQ (ScaledLook (1.0f).lookAndFeel.getComboBoxFont (box).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (ScaledLook (0.5f).lookAndFeel.getComboBoxFont (box).getHeight(), 8.0f);
}

TEST (ScaledLookAndFeelTest, ComboBoxTextPlacement)
{
    juce::ComboBox box;
    box.setSize (250, 30);
    juce::Label label;
    label.setFont (vyk::ui::makeFont (40.0f));

    ScaledLook full (1.0f);
    full.lookAndFeel.positionComboBoxText (box, label);
    // The label keeps a one-pixel inset and leaves about 29 × scale on the right for the arrow: 1
    // + 220 = 221 of 250 at full scale, and 1 + 235 = 236 at half. Its own 40-point font is
    // replaced by the combo-box font.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 220, 28));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 16.0f);

    ScaledLook half (0.5f);
    half.lookAndFeel.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 235, 28));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 8.0f);

    // A derived look's combo-box font is the one used.
    struct BigFont : ScaledLookAndFeel
    {
        // Overriding getComboBoxFont proves positionComboBoxText asks the virtual font method
        // rather than computing the size itself.
        juce::Font getComboBoxFont (juce::ComboBox&) override { return vyk::ui::makeFont (21.0f); }
    } derived;
    derived.positionComboBoxText (box, label);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 21.0f);

    ScaledLook twice (2.0f);
    twice.lookAndFeel.positionComboBoxText (box, label);
    // At scale 2 the inset becomes 2 and the height 30 − 2 × 2 = 26. 2 + 190 leaves 58 on the
    // right, twice the full-scale 29.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (2, 2, 190, 26));
}

TEST (ScaledLookAndFeelTest, OnlySliderTextBoxesScaleTheirFont)
{
    juce::Slider slider;
    juce::Label inSlider, alone;
    inSlider.setFont (vyk::ui::makeFont (14.0f));
    alone.setFont (vyk::ui::makeFont (14.0f));
    // Only the parent relationship matters here: the label is added hidden and never shown, yet it
    // is scaled, while the label with no slider parent keeps 14 at every scale.
    slider.addChildComponent (inSlider);

    for (float s : { 0.5f, 1.0f, 2.0f })
    {
        ScaledLook look (s);
        EXPECT_FLOAT_EQ (look.lookAndFeel.getLabelFont (inSlider).getHeight(), 14.0f * s);
        EXPECT_FLOAT_EQ (look.lookAndFeel.getLabelFont (alone).getHeight(), 14.0f);
    }
    slider.removeChildComponent (&inSlider);
}

TEST (ScaledLookAndFeelTest, ComboBoxChevronPassesThroughItsPoints)
{
    juce::ComboBox box;
    box.setSize (250, 30);
    // With background and outline black, only the white arrow can be bright. The three points form
    // a V with its lowest point at (230, 18). The pixels checked at (230, 8) and (212, 13) must
    // stay dark.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::white);

    ScaledLook look (1.0f);
    const auto image = drawInto (250, 30, [&] (juce::Graphics& g) { look.lookAndFeel.drawComboBox (g, 250, 30, false, 0, 0, 0, 0, box); });
    for (const auto point : { juce::Point<int> (223, 13), juce::Point<int> (230, 18), juce::Point<int> (237, 13) })
    {
        // The brightest of the four pixels that meet at the point.
        float brightest = 0.0f;
        // An antialiased line through a pixel corner spreads over the four pixels that share it,
        // so the 2×2 block ending at the point is searched.
        for (int dx = -1; dx <= 0; ++dx)
            for (int dy = -1; dy <= 0; ++dy)
                brightest = juce::jmax (brightest, image.getPixelAt (point.x + dx, point.y + dy).getBrightness());
        EXPECT_GT (brightest, 0.5f) << point.toString();
    }
    EXPECT_LT (image.getPixelAt (230, 8).getBrightness(), 0.1f);
    EXPECT_LT (image.getPixelAt (212, 13).getBrightness(), 0.1f);
}

TEST (ScaledLookAndFeelTest, OutOfRangeScalesDrawLikeTheLimits)
{
    // One image holds the toggle, the button, the slider and the group. Pixels at 0.3 and 3.0 must
    // be identical to those at 0.5 and 2.0. The 1.0 versus 0.5 check guards against images that
    // ignore scale altogether.
    const auto drawControls = [] (float scale) {
        ScaledLook look (scale);
        juce::ToggleButton toggle ("Toggle");
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.setBounds (0, 0, 200, 30);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        juce::GroupComponent group ("g", "Group");
        group.setBounds (0, 0, 200, 100);
        juce::TextButton button ("Button");
        button.setBounds (0, 0, 100, 30);
        return drawInto (400, 300, [&] (juce::Graphics& g) {
            look.lookAndFeel.drawToggleButton (g, toggle, false, false);
            look.lookAndFeel.drawButtonBackground (g, button, juce::Colours::grey, false, false);
            // Graphics::setOrigin moves relative to the current origin, so the slider is drawn at
            // y 40 and the group at y 40 + 50 = 90.
            g.setOrigin (0, 40);
            look.lookAndFeel.drawLinearSlider (g, 10, 0, 300, 40, 150.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
            g.setOrigin (0, 50);
            look.lookAndFeel.drawGroupComponentOutline (g, 200, 100, "Group", juce::Justification::left, group);
        });
    };
    EXPECT_TRUE (imagesEqual (drawControls (0.3f), drawControls (0.5f)));
    EXPECT_TRUE (imagesEqual (drawControls (3.0f), drawControls (2.0f)));
    EXPECT_FALSE (imagesEqual (drawControls (1.0f), drawControls (0.5f)));
}

TEST (ScaledLookAndFeelTest, TwoValueAndBarSlidersAreTheFrameworksDrawing)
{
    juce::LookAndFeel_V4 plain;
    for (auto style : { juce::Slider::TwoValueHorizontal, juce::Slider::TwoValueVertical, juce::Slider::LinearBar,
                        juce::Slider::LinearBarVertical })
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setBounds (0, 0, 300, 40);
        for (float s : { 0.5f, 1.0f, 2.0f })
        {
            ScaledLook look (s);
            const auto draw = [&] (juce::LookAndFeel& lf) {
                return drawInto (300, 40, [&] (juce::Graphics& g) {
                    lf.drawLinearSlider (g, 0, 0, 300, 40, 150.0f, 80.0f, 220.0f, style, slider);
                });
            };
            // For two-value and bar styles the scaled look must produce exactly the same pixels as
            // a plain LookAndFeel_V4, at every scale.
            EXPECT_TRUE (imagesEqual (draw (look.lookAndFeel), draw (plain))) << (int) style << " at " << s;
        }
    }
}

// Geometry of the drawn controls at 50, 100 and 200 %, and a picture of them at each scale.
TEST (ScaledLookAndFeelTest, ControlsDrawnAtSeveralScales)
{
    // Pure primaries let each part of a drawing be picked out by a single channel.
    const auto red = juce::Colour (0xffff0000), green = juce::Colour (0xff00ff00), blue = juce::Colour (0xff0000ff);
    for (float s : { 0.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (s);
        ScaledLook look (s);

        // Linear slider: track min(0.25 x height, 6s) thick, thumb 12s across.
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setColour (juce::Slider::backgroundColourId, green);
        slider.setColour (juce::Slider::trackColourId, blue);
        slider.setColour (juce::Slider::thumbColourId, red);
        const auto sliderImage = drawInto (200, 40, [&] (juce::Graphics& g) {
            look.lookAndFeel.drawLinearSlider (g, 10, 0, 180, 40, 100.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        });
        // Track half-thickness is min(0.25 × 40, 6s) / 2, floored: 1 at 0.5, 3 at 1.0 and 5 at
        // 2.0. The 10 cap applies at 2.0. x = 150 lies right of the thumb at 100, on the green
        // background track, while x = 50 shows the blue filled part.
        const int halfTrack = (int) std::floor (juce::jmin (10.0f, 6.0f * s) / 2.0f);
        EXPECT_LT (colourDistance (sliderImage.getPixelAt (150, 20), green), 40);
        EXPECT_LT (colourDistance (sliderImage.getPixelAt (150, 20 + halfTrack - 1), green), 40);
        EXPECT_LT (sliderImage.getPixelAt (150, 20 + halfTrack + 1).getBrightness(), 0.05f);
        EXPECT_LT (colourDistance (sliderImage.getPixelAt (50, 20), blue), 40);
        // Radius 3, 6 or 12: two pixels inside the right edge must be red, and one pixel outside
        // must clearly not be.
        const int thumbRadius = (int) (6.0f * s);
        EXPECT_LT (colourDistance (sliderImage.getPixelAt (100 + thumbRadius - 2, 20), red), 60);
        EXPECT_GT (colourDistance (sliderImage.getPixelAt (100 + thumbRadius + 1, 20), red), 100);

        // Toggle: tick box outline 4s from the left, vertically centred.
        juce::ToggleButton toggle ("Enabled");
        toggle.setBounds (0, 0, 200, 40);
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::tickDisabledColourId, green);
        toggle.setColour (juce::ToggleButton::tickColourId, red);
        toggle.setColour (juce::ToggleButton::textColourId, blue);
        const auto toggleImage = drawInto (200, 40, [&] (juce::Graphics& g) { look.lookAndFeel.drawToggleButton (g, toggle, false, false); });
        // Worked at s = 2: tickSide = 1.1 × min(30, 30) = 33, boxLeft = 8 and boxRight = round(8 +
        // 33) = 41, so green is expected near x 8 and x 41 and darkness two pixels beyond each.
        const float tickSide = 1.1f * juce::jmin (30.0f, 15.0f * s);
        const int boxLeft = juce::roundToInt (4.0f * s);
        // An antialiased vertical edge may land on either of two columns, so the brighter green of
        // x − 1 and x counts.
        const auto greenAround = [&] (int x) {
            return juce::jmax (toggleImage.getPixelAt (x - 1, 20).getGreen(), toggleImage.getPixelAt (x, 20).getGreen());
        };
        EXPECT_GT (greenAround (boxLeft), 40);
        EXPECT_LT (toggleImage.getPixelAt (boxLeft - 2, 20).getBrightness(), 0.05f);
        const int boxRight = juce::roundToInt (4.0f * s + tickSide);
        EXPECT_GT (greenAround (boxRight), 40);
        EXPECT_LT (toggleImage.getPixelAt (boxRight + 2, 20).getGreen(), 10);
        bool tickDrawn = false;
        // The tick's exact position is not pinned; any strongly red pixel inside the box, at any
        // row, is enough.
        for (int x = boxLeft; x < boxRight; ++x)
            for (int y = 0; y < 40; ++y)
                tickDrawn = tickDrawn || toggleImage.getPixelAt (x, y).getRed() > 100;
        EXPECT_TRUE (tickDrawn);

        // Group outline: the left edge 3s in, stroked 2s wide.
        juce::GroupComponent group ("group", "Group");
        group.setBounds (0, 0, 200, 100);
        group.setColour (juce::GroupComponent::outlineColourId, green);
        const auto groupImage = drawInto (200, 100, [&] (juce::Graphics& g) {
            look.lookAndFeel.drawGroupComponentOutline (g, 200, 100, "Group", juce::Justification::left, group);
        });
        // At s = 1 the edge is at x 3 and x 5 must be dark; at s = 0.5 the edge is at x 1 and the
        // dark check at x 3.
        EXPECT_GT (groupImage.getPixelAt ((int) (3.0f * s), 60).getGreen(), 100);
        EXPECT_LT (groupImage.getPixelAt ((int) (3.0f * s + s + 1.0f), 60).getBrightness(), 0.05f);

        // Button: rounded outline inset by s/2, s thick.
        juce::TextButton button ("Go");
        button.setBounds (0, 0, 100, 30);
        button.setColour (juce::ComboBox::outlineColourId, green);
        const auto buttonImage = drawInto (100, 30, [&] (juce::Graphics& g) {
            look.lookAndFeel.drawButtonBackground (g, button, blue, false, false);
        });
        // Row 0 carries the green outline. The row max(1, (int) s) is already inside the blue
        // fill: row 1 at 0.5 and 1.0, row 2 at 2.0.
        EXPECT_GT (buttonImage.getPixelAt (50, 0).getGreen(), 100);
        EXPECT_GT (buttonImage.getPixelAt (50, juce::jmax (1, (int) s)).getBlue(), 100);

        // A picture of the controls at this scale.
        juce::Image sheet (juce::Image::ARGB, 200, 210, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (sliderImage, 0, 0);
        g.drawImageAt (toggleImage, 0, 40);
        g.drawImageAt (buttonImage, 0, 80);
        g.drawImageAt (groupImage, 0, 110);
        // Produces scaled-controls-50.png, -100.png and -200.png.
        writePng (sheet, "scaled-controls-" + juce::String (juce::roundToInt (s * 100.0f)) + ".png");
    }
}

//==============================================================================
// The toolbar's size, layout and picture

class ToolbarDrawingTest : public ToolbarFixture
{
protected:
    // The snapshot is clipped to the toolbar at scale factor 1, so its size equals the toolbar's
    // bounds.
    juce::Image snapshot() { return toolbar->createComponentSnapshot (toolbar->getLocalBounds(), true, 1.0f); }
};

TEST_F (ToolbarDrawingTest, ScaleIsClampedAndSetsThePreferredHeight)
{
    toolbar->setUiScale (0.3f);
    EXPECT_FLOAT_EQ (Access::uiScale (*toolbar), 0.5f);
    // Preferred height is 42 × scale rounded after clamping: 0.7 gives 29.4, hence 29, 0.9 gives
    // 37.8, hence 38, and the clamped 2.0 gives 84.
    EXPECT_EQ (toolbar->getPreferredHeight(), 21);
    toolbar->setUiScale (2.5f);
    EXPECT_FLOAT_EQ (Access::uiScale (*toolbar), 2.0f);
    EXPECT_EQ (toolbar->getPreferredHeight(), 84);

    const std::pair<float, int> heights[] = { { 1.0f, 42 }, { 0.9f, 38 }, { 0.8f, 34 }, { 0.7f, 29 }, { 0.6f, 25 }, { 0.5f, 21 } };
    for (const auto& [scale, height] : heights)
    {
        toolbar->setUiScale (scale);
        EXPECT_EQ (toolbar->getPreferredHeight(), height) << scale;
    }

    // A change below 0.001 is ignored: no new layout.
    toolbar->setUiScale (1.0f);
    toolbar->setBounds (0, 0, 980, 42);
    // The 1×1 bounds act as a marker. They survive only if setUiScale runs no layout: 1.0005 is
    // within 0.001 of 1.0, so it is ignored, whereas 1.002 lays out again and restores (10, 6, 30,
    // 30).
    Access::undoButton (*toolbar).setBounds (0, 0, 1, 1);
    toolbar->setUiScale (1.0005f);
    EXPECT_FLOAT_EQ (Access::uiScale (*toolbar), 1.0f);
    EXPECT_EQ (Access::undoButton (*toolbar).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    toolbar->setUiScale (1.002f);
    EXPECT_EQ (Access::undoButton (*toolbar).getBounds(), juce::Rectangle<int> (10, 6, 30, 30));
}

TEST_F (ToolbarDrawingTest, ChildrenDrawWithTheToolbarsOwnLookWhateverTheEditorUses)
{
    // The editor uses a plain V4 look, yet each child must still report a ScaledLookAndFeel at
    // 0.5, with a popup font of 15 × 0.5 = 7.5. So the children do not inherit their look from the
    // editor.
    juce::LookAndFeel_V4 editorLook;
    juce::Component editor;
    editor.setLookAndFeel (&editorLook);
    editor.addAndMakeVisible (*toolbar);
    toolbar->setUiScale (0.5f);

    for (juce::Component* child : { (juce::Component*) &Access::undoButton (*toolbar), (juce::Component*) &Access::presetBox (*toolbar),
                                    (juce::Component*) &Access::lockButton (*toolbar) })
    {
        auto* look = dynamic_cast<ScaledLookAndFeel*> (&child->getLookAndFeel());
        ASSERT_NE (look, nullptr);
        EXPECT_FLOAT_EQ (look->getScale(), 0.5f);
        EXPECT_FLOAT_EQ (look->getPopupMenuFont().getHeight(), 7.5f);
    }
    // The toolbar belongs to the fixture and outlives this local editor, so it is taken out first
    // and the editor's look is detached.
    editor.removeChildComponent (toolbar.get());
    editor.setLookAndFeel (nullptr);
}

TEST_F (ToolbarDrawingTest, ChildrenAreLaidOutLeftToRight)
{
    using R = juce::Rectangle<int>;
    const auto bounds = [this] {
        return std::vector<R> { Access::undoButton (*toolbar).getBounds(), Access::redoButton (*toolbar).getBounds(),
                                Access::presetBox (*toolbar).getBounds(), Access::saveButton (*toolbar).getBounds(),
                                Access::deleteButton (*toolbar).getBounds(), Access::lockButton (*toolbar).getBounds() };
    };

    toolbar->setBounds (0, 0, 980, toolbar->getPreferredHeight());
    // Full scale: 30-pixel buttons 6 down in the 42-pixel bar. The gaps are 4 between undo and
    // redo, 8 before the 250-wide preset box, then 6, 4 and 6.
    EXPECT_EQ (bounds(), (std::vector<R> { { 10, 6, 30, 30 }, { 44, 6, 30, 30 }, { 82, 6, 250, 30 },
                                           { 338, 6, 60, 30 }, { 402, 6, 66, 30 }, { 474, 6, 34, 30 } }));

    toolbar->setBounds (0, 0, 300, 42);
    // At 300 wide the preset box shrinks to 80, delete is cut to 58 and the lock gets no width at
    // all. Everything stops at 290, 10 in from the right edge.
    EXPECT_EQ (bounds(), (std::vector<R> { { 10, 6, 30, 30 }, { 44, 6, 30, 30 }, { 82, 6, 80, 30 },
                                           { 168, 6, 60, 30 }, { 232, 6, 58, 30 }, { 290, 6, 0, 30 } }));

    toolbar->setUiScale (0.5f);
    toolbar->setBounds (0, 0, 490, toolbar->getPreferredHeight());
    // At half scale the sizes halve (10→5, 30→15, 250→125) and the gaps round to 2, 4, 3, 2 and 3.
    EXPECT_EQ (bounds(), (std::vector<R> { { 5, 3, 15, 15 }, { 22, 3, 15, 15 }, { 41, 3, 125, 15 },
                                           { 169, 3, 30, 15 }, { 201, 3, 33, 15 }, { 237, 3, 17, 15 } }));

    // Too small for anything: every child is empty, none is negative.
    toolbar->setBounds (0, 0, 8, 4);
    for (const auto& r : bounds())
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0 && r.isEmpty());
}

TEST_F (ToolbarDrawingTest, PicturesAtFullAndHalfScale)
{
    const auto background = juce::Colour (0xff0a1018);
    const auto accentLine = background.interpolatedWith (juce::Colour (0xffd5a928), 0.48f);
    const auto gold = juce::Colour (0xfff0c66d), grey = juce::Colour (0xffaeb4bb), lockBase = juce::Colour (0xff18202b);

    toolbar->setBounds (0, 0, 980, toolbar->getPreferredHeight());
    const auto full = snapshot();
    writePng (full, "toolbar-100.png");
    EXPECT_EQ (full.getBounds(), juce::Rectangle<int> (0, 0, 980, 42));
    EXPECT_LT (colourDistance (full.getPixelAt (900, 20), background), 2);
    // Only the bottom row, 41, carries the accent line; row 40 is plain background, so the line is
    // one pixel thick at full scale.
    EXPECT_LT (colourDistance (full.getPixelAt (900, 41), accentLine), 3);
    EXPECT_LT (colourDistance (full.getPixelAt (900, 40), background), 2);
    // Padlock closed: the shackle's left leg is gold, nothing stands where the open one would.
    EXPECT_LT (colourDistance (full.getPixelAt (474 + 12, 6 + 12), gold), 40);
    EXPECT_LT (colourDistance (full.getPixelAt (474 + 31, 6 + 12), lockBase), 10);
    // The body of the lock, in the middle.
    EXPECT_LT (colourDistance (full.getPixelAt (474 + 12, 6 + 19), gold), 10);

    // Each click toggles the lock. The second click relocks it, so the half-scale picture shows
    // the closed padlock again (gold at 640).
    Access::clickLock (*toolbar);
    const auto open = snapshot();
    EXPECT_LT (colourDistance (open.getPixelAt (474 + 12, 6 + 12), lockBase), 10);
    EXPECT_LT (colourDistance (open.getPixelAt (474 + 31, 6 + 12), grey), 40);
    EXPECT_LT (colourDistance (open.getPixelAt (474 + 12, 6 + 19), grey), 10);
    writePng (open, "toolbar-100-unlocked.png");
    Access::clickLock (*toolbar);

    toolbar->setUiScale (0.5f);
    toolbar->setBounds (0, 0, 490, toolbar->getPreferredHeight());
    const auto half = snapshot();
    writePng (half, "toolbar-50.png");
    EXPECT_EQ (half.getBounds(), juce::Rectangle<int> (0, 0, 490, 21));
    EXPECT_LT (colourDistance (half.getPixelAt (450, 10), background), 2);
    // Half a pixel of accent line: half as strong as at full scale.
    EXPECT_LT (colourDistance (half.getPixelAt (450, 20), background.interpolatedWith (accentLine, 0.5f)), 4);
    EXPECT_LT (colourDistance (half.getPixelAt (237 + 6, 3 + 9), gold), 60);

    // Nothing is drawn outside the children's places at either scale: the area right of the lock
    // is plain background down to the accent line.
    for (int x = 520; x < 980; x += 37)
        for (int y = 0; y < 41; y += 5)
            ASSERT_LT (colourDistance (full.getPixelAt (x, y), background), 2) << x << "," << y;
}
} // namespace
} // namespace vyk::test
