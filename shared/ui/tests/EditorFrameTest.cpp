// The parts every editor shares: UI-scale choices, the title font, typed values, the rotary knob
// and the end of a drag's gesture when the editor closes.

#include "EditorTestSupport.h"
#include "ToolbarTestSupport.h"
#include "ui/VykEditorFrame.h"
#include "ui/VykRotaryKnobLookAndFeel.h"

#include <cmath>
#include <limits>

namespace vyk::test
{
namespace
{
using namespace vyk::ui;

// Each stored choice is clamped into 1..6 and maps to a scale 0.1 lower per step from 1.0: 7
// clamps to 6 and gives 0.5, while -3 and 0 clamp to 1 and give 1.0.
TEST (EditorFrame, UiScaleChoicesAndClamp)
{
    const struct
    {
        int stored, clamped;
        float scale;
    } cases[] = { { -3, 1, 1.0f }, { 0, 1, 1.0f }, { 1, 1, 1.0f },  { 2, 2, 0.9f },
                  { 3, 3, 0.8f },  { 4, 4, 0.7f }, { 5, 5, 0.6f },   { 6, 6, 0.5f },
                  { 7, 6, 0.5f },  { 9, 6, 0.5f } };
    for (auto& c : cases)
    {
        EXPECT_EQ (clampUiScaleChoice (c.stored), c.clamped) << c.stored;
        EXPECT_EQ (uiScaleForChoice (c.stored), c.scale) << c.stored; // exactly the single-precision literal
    }

    juce::ComboBox box;
    // Stored choice 9 is out of range, yet the box must list six entries from "100%" to "50%",
    // with IDs one above their index, and select the last because 9 clamps to 6.
    setUpUiScaleBox (box, 9, { juce::Colours::black, juce::Colours::grey, juce::Colours::white, juce::Colours::red });
    ASSERT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getItemText (0), "100%");
    EXPECT_EQ (box.getItemText (5), "50%");
    EXPECT_EQ (box.getItemId (3), 4);
    EXPECT_EQ (box.getSelectedId(), 6);
    // An empty selection reports ID 0, which reads back as choice 1, the 100 % size.
    box.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (uiScaleChoiceOf (box), 1);

    std::atomic<int> stored { 1 };
    // The atomic receives the clamped value: 12 is stored as 6.
    storeUiScaleChoice (stored, 12);
    EXPECT_EQ (stored.load(), 6);
}

TEST (EditorFrame, LayoutRoundsSinglePrecisionProductsHalvesAwayFromZero)
{
    EXPECT_EQ (scaled (17.0f, 0.5f), 9);  // 8.5
    EXPECT_EQ (scaled (25.0f, 0.9f), 23); // 22.5 in single precision (22.499... in double)
    EXPECT_EQ (scaled (75.0f, 0.7f), 53); // 52.5 likewise
    // Each side is scaled and rounded on its own: 322 × 0.7 = 225.4 rounds to 225.
    EXPECT_EQ (scaledSize (540, 322, 0.7f), juce::Point<int> (378, 225));

    // The header's UI-scale controls at 100 %: the right 200 of the row, label 78, box reduced.
    juce::Rectangle<int> header (20, 62, 940, 46);
    // The controls take the right 200 of the 940-wide row, x 760 to 960: the label spans 760..838,
    // and the box starts 4 later, stops 4 short and sits 8 in from top and bottom (46 − 30 = 16).
    // The header keeps the other 740.
    const auto controls = takeUiScaleControls (header, 1.0f);
    EXPECT_EQ (controls.label, juce::Rectangle<int> (760, 62, 78, 46));
    EXPECT_EQ (controls.box, juce::Rectangle<int> (842, 70, 114, 30));
    EXPECT_EQ (header, juce::Rectangle<int> (20, 62, 740, 46));

    // Inset leaves 4 to the right and bottom edges (840 + 136 = 976 of 980); flush touches them,
    // and at 0.5 the 132 × 16 box halves to 66 × 8.
    EXPECT_EQ (versionBoxFor ({ 0, 0, 980, 622 }, 1.0f, VersionBox::inset), juce::Rectangle<int> (840, 600, 136, 18));
    EXPECT_EQ (versionBoxFor ({ 0, 0, 540, 322 }, 1.0f, VersionBox::flush), juce::Rectangle<int> (408, 306, 132, 16));
    EXPECT_EQ (versionBoxFor ({ 0, 0, 270, 161 }, 0.5f, VersionBox::flush), juce::Rectangle<int> (204, 153, 66, 8));
}

TEST (EditorFrame, TitleFontIsBoldInAnInstalledFace)
{
    // Besides the bold flag, the face must be installed and its style name must contain bold.
    const auto font = titleFont (26.0f);
    EXPECT_TRUE (font.isBold());
    auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (isTypefaceInstalled (typeface->getName())) << typeface->getName();
    EXPECT_TRUE (typeface->getStyle().containsIgnoreCase ("bold")) << typeface->getStyle();

    // The bold face really draws heavier than the plain one.
    auto ink = [] (const juce::Font& f) {
        // Sums every pixel's alpha after drawing a fixed word on a transparent image, so heavier
        // strokes give a larger total.
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (f);
            g.drawText ("Harnsel", 0, 0, 200, 40, juce::Justification::centred);
        }
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getFloatAlpha();
        return sum;
    };
    // The bold title must leave at least 15 % more ink than the plain font of the same height.
    EXPECT_GT (ink (font), 1.15 * ink (makeFont (26.0f)));
}

TEST (EditorFrame, LeadingNumbers)
{
    // Leading spaces are skipped, trailing text is ignored and a dangling exponent is dropped
    // ("2e" gives 2). A sign or point alone, a leading exponent, or any non-finite result
    // (including the overflowing "1e999") gives no value.
    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        { "12.5", 12.5 }, { "  -3 dB", -3.0 }, { "+4", 4.0 }, { ".5", 0.5 }, { "1e3 Hz", 1000.0 }, { "2e", 2.0 },
        { "7.", 7.0 },    { "abc", {} },       { "", {} },    { "nan", {} }, { "inf", {} },        { "-inf", {} },
        { "1e999", {} },  { "-", {} },         { ".", {} },   { "e5", {} },
    };
    for (auto& c : cases)
        EXPECT_EQ (readLeadingNumber (c.text), c.value) << '"' << c.text << '"';
}

TEST (EditorFrame, TypedNumbers)
{
    // A comma acts as the decimal point. With kilo set, a k right after the number, even before
    // "Hz", multiplies by 1000 ("1,25 kHz" is 1250); without it "1.2k" stays 1.2. A k before the
    // digits gives no value, and a k inside a later word ("125 (kick)") leaves 125.
    const struct
    {
        const char* text;
        bool kilo;
        std::optional<double> value;
    } cases[] = {
        { "\xe2\x88\x92" "4,5 dB", false, -4.5 }, { "1.2k", true, 1200.0 }, { "1,25 kHz", true, 1250.0 },
        { "2e3", true, 2000.0 },     { "1.2k", false, 1.2 }, { "125 (kick)", true, 125.0 },
        { "300hz", true, 300.0 },    { "k5", true, {} },     { "nan", true, {} },
    };
    for (auto& c : cases)
        EXPECT_EQ (readTypedNumber (juce::String::fromUTF8 (c.text), c.kilo), c.value) << '"' << c.text << '"';
}

TEST (EditorFrame, GroupedValues)
{
    // Rounding to the given decimals comes before the spaced groups of three, so 999.96 at one
    // decimal carries into "1 000.0". A negative that rounds to zero keeps its sign.
    const struct
    {
        double value;
        int decimals;
        const char* text;
    } shown[] = { { 20000.0, 0, "20 000" }, { 1234.0, 0, "1 234" }, { -18.0, 1, "-18.0" }, { 4.0, 2, "4.00" },
                  { -0.04, 1, "-0.0" },     { 999.96, 1, "1 000.0" }, { 1234567.0, 0, "1 234 567" }, { 0.05, 1, "0.1" } };
    for (auto& c : shown)
        EXPECT_EQ (formatGroupedValue (c.value, c.decimals), c.text) << c.value;

    // A host can write a value that is not a number: it shows as one, not through an integer.
    const struct
    {
        double value;
        const char* text;
    } nonFinite[] = { { std::numeric_limits<double>::quiet_NaN(), "nan" },
                      { std::numeric_limits<double>::infinity(), "inf" },
                      { -std::numeric_limits<double>::infinity(), "-inf" } };
    for (auto& c : nonFinite)
        for (int decimals : { 0, 1, 2 })
            EXPECT_EQ (formatGroupedValue (c.value, decimals), c.text) << c.value << ", " << decimals;

    // The suffix may be present or absent, and spaces between digit groups are dropped, so "1 500"
    // and "1 500 ms" both read 1500.
    EXPECT_EQ (readGroupedValue ("1 500", " ms"), 1500.0);
    EXPECT_EQ (readGroupedValue ("1 500 ms", " ms"), 1500.0);
    EXPECT_EQ (readGroupedValue ("4:1", " :1"), 4.0);
    EXPECT_EQ (readGroupedValue ("-24.5 dB", " dB"), -24.5);
    EXPECT_EQ (readGroupedValue ("nan", " dB"), std::nullopt);

    EXPECT_EQ (decimalsForStep (1.0), 0);
    EXPECT_EQ (decimalsForStep (0.1), 1);
    EXPECT_EQ (decimalsForStep (0.01), 2);
}

// A slider attached to a parameter as the editors attach theirs.
struct AttachedSlider : juce::Component
{
    // installValueText runs after the attachment is made, and the tests expect the installed text,
    // not the attachment's, to be what the slider shows.
    explicit AttachedSlider (ToolbarTestProcessor& p) : support (*this)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
        addAndMakeVisible (slider);
        slider.setBounds (0, 0, 100, 100);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (p.parameters, "gainDb", slider);
        installValueText (
            slider, [] (double v) { return juce::String (v, 1) + " dB"; },
            [] (const juce::String& t) { return readLeadingNumber (t); });
        support.trackGestures (slider, *p.gain);
    }

    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    // Declared last, support is destroyed first, while the slider and attachment still exist. The
    // mid-drag test expects the open gesture to be ended when the holder goes.
    EditorSupport support;
};

struct ValueCounter : juce::AudioProcessorParameter::Listener
{
    explicit ValueCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ValueCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
    juce::AudioProcessorParameter& parameter;
    int changes = 0;
};

// Text that yields no number must leave the parameter at -6 dB, call no value listener and begin
// no gesture. A valid entry then begins exactly one gesture and closes it.
TEST (EditorFrame, TypedTextWithoutANumberChangesNothing)
{
    TemporaryHome home;
    ToolbarTestProcessor processor;
    AttachedSlider holder (processor);
    EXPECT_EQ (holder.slider.getTextFromValue (holder.slider.getValue()), "0.0 dB"); // the installed text, not the attachment's

    // This is written before the counters exist, so the setup change is not counted.
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (-6.0f));
    GestureCounter gestures (processor);
    ValueCounter values (*processor.gain);
    for (const char* text : { "abc", "", "nan", "inf", "-inf", "1e999" })
    {
        typeIntoSlider (holder.slider, text);
        EXPECT_EQ (processor.gain->convertFrom0to1 (processor.gain->getValue()), -6.0f) << text;
        EXPECT_EQ (holder.slider.getTextFromValue (holder.slider.getValue()), "-6.0 dB") << text;
    }
    EXPECT_EQ (values.changes, 0);
    EXPECT_TRUE (gestures.begins.isEmpty());

    typeIntoSlider (holder.slider, "12.5 dB");
    EXPECT_FLOAT_EQ (processor.gain->convertFrom0to1 (processor.gain->getValue()), 12.5f);
    EXPECT_EQ (gestures.begins.size(), 1);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST (EditorFrame, EditorSupportShowsTooltips)
{
    TemporaryHome home;
    ToolbarTestProcessor processor;
    AttachedSlider holder (processor);
    // EditorSupport must add exactly one TooltipWindow as a child of the component it was given.
    int tooltipWindows = 0;
    for (auto* child : holder.getChildren())
        tooltipWindows += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (tooltipWindows, 1);
}

TEST (EditorFrame, ClosingInTheMiddleOfADragEndsItsGesture)
{
    TemporaryHome home;
    ToolbarTestProcessor processor;
    GestureCounter gestures (processor);
    {
        AttachedSlider holder (processor);
        // A press starts a drag and opens one gesture. The block then ends with no release, so
        // destroying the holder must close the gesture.
        holder.slider.mouseDown (mouseEventOn (holder.slider, { 50.0f, 40.0f }));
        EXPECT_EQ (gestures.begins.size(), 1);
        EXPECT_EQ (gestures.openGestures(), 1);
        EXPECT_EQ (holder.support.openDrags(), 1);
    }
    EXPECT_EQ (gestures.openGestures(), 0);
    EXPECT_EQ (gestures.ends.size(), 1);

    // A drag that ended normally is not ended twice.
    {
        AttachedSlider holder (processor);
        holder.slider.mouseDown (mouseEventOn (holder.slider, { 50.0f, 40.0f }));
        // Press and release complete the drag, so the later destruction finds nothing open,
        // leaving two begins and two ends.
        holder.slider.mouseUp (mouseEventOn (holder.slider, { 50.0f, 40.0f }));
        EXPECT_EQ (holder.support.openDrags(), 0);
    }
    EXPECT_EQ (gestures.begins.size(), 2);
    EXPECT_EQ (gestures.ends.size(), 2);
}

#if ! JUCE_DEBUG
// Tracking asked for by an ID the tree lacks: a release build leaves the slider untracked instead of
// following a null parameter (a debug build stops at the assertion).
TEST (EditorFrame, TrackingAMissingParameterIdChangesNothing)
{
    TemporaryHome home;
    ToolbarTestProcessor processor;
    GestureCounter gestures (processor);
    AttachedSlider holder (processor);
    juce::Slider other;
    holder.addAndMakeVisible (other);
    other.setBounds (0, 0, 100, 100);
    // The ID overload finds no such parameter, so the press registers no drag and begins no
    // gesture.
    holder.support.trackGestures (other, processor.parameters, "noSuchParameter");
    other.mouseDown (mouseEventOn (other, { 50.0f, 40.0f }));
    EXPECT_EQ (holder.support.openDrags(), 0);
    other.mouseUp (mouseEventOn (other, { 50.0f, 40.0f }));
    EXPECT_EQ (gestures.begins.size(), 0);
}
#endif

TEST (EditorFrame, RotaryKnobGeometryAndClamps)
{
    // All three look-and-feels read one float through their pointers, so assigning scale re-scales
    // them together.
    float scale = 1.0f;
    RotaryKnobLookAndFeel tovald;
    tovald.scale = tovald.rotaryScale = &scale;
    RotaryKnobLookAndFeel zandrel ({ 1.2f, 0.0f });
    zandrel.scale = zandrel.rotaryScale = &scale;
    RotaryKnobLookAndFeel brisquel ({ 1.0f, 8.0f });
    brisquel.scale = brisquel.rotaryScale = &scale;

    // As the cases show, radius is half the shorter side less 4 × the clamped scale s; line width
    // is 0.16 of that, the arc radius is the radius less half the line, and the thumb is 0.1 of
    // the radius. At 100 × 100 and 1.0 that gives 46, 7.36, 42.32 and 4.6. Tiny knobs hit floors
    // of s, s and 2s, with the centre at 4s. s is clamped to 0.5..1.0 by default and up to 1.2 for
    // zandrel.
    const struct
    {
        RotaryKnobLookAndFeel* lf;
        float scale;
        int w, h;
        float cx, cy, r, line, arc, thumb;
    } cases[] = {
        { &tovald, 1.0f, 100, 100, 50.0f, 50.0f, 46.0f, 7.36f, 42.32f, 4.6f },
        { &tovald, 1.0f, 84, 84, 42.0f, 42.0f, 38.0f, 6.08f, 34.96f, 3.8f },
        { &tovald, 0.5f, 50, 50, 25.0f, 25.0f, 23.0f, 3.68f, 21.16f, 2.3f },
        { &tovald, 0.7f, 100, 60, 50.0f, 30.0f, 27.2f, 4.352f, 25.024f, 2.72f },
        { &tovald, 1.0f, 60, 60, 30.0f, 30.0f, 26.0f, 4.16f, 23.92f, 2.6f },
        { &tovald, 1.0f, 4, 4, 4.0f, 4.0f, 0.0f, 1.0f, 1.0f, 2.0f },
        { &tovald, 2.0f, 60, 60, 30.0f, 30.0f, 26.0f, 4.16f, 23.92f, 2.6f },  // drawn as at 1.0
        { &tovald, 0.3f, 2, 2, 2.0f, 2.0f, 0.0f, 0.5f, 0.5f, 1.0f },          // drawn as at 0.5
        { &zandrel, 2.0f, 4, 4, 4.8f, 4.8f, 0.0f, 1.2f, 1.2f, 2.4f },         // drawn as at 1.2
    };
    for (auto& c : cases)
    {
        scale = c.scale;
        const auto k = c.lf->knobGeometry (0, 0, c.w, c.h);
        EXPECT_FLOAT_EQ (k.centreX, c.cx);
        EXPECT_FLOAT_EQ (k.centreY, c.cy);
        EXPECT_FLOAT_EQ (k.radius, c.r);
        EXPECT_FLOAT_EQ (k.lineWidth, c.line);
        EXPECT_FLOAT_EQ (k.arcRadius, c.arc);
        EXPECT_FLOAT_EQ (k.thumbRadius, c.thumb);
    }

    juce::TextButton button;
    juce::ComboBox box;
    scale = 1.0f;
    // Button text is 0.54 of the given height (30 gives 16.2); brisquel's 8 acts as a floor, so
    // its 10-high button gets 8 where tovald's gets 5.4.
    EXPECT_FLOAT_EQ (tovald.getTextButtonFont (button, 30).getHeight(), 16.2f);
    EXPECT_TRUE (tovald.getTextButtonFont (button, 30).isBold());
    EXPECT_FLOAT_EQ (brisquel.getTextButtonFont (button, 24).getHeight(), 12.96f);
    EXPECT_FLOAT_EQ (brisquel.getTextButtonFont (button, 10).getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (tovald.getTextButtonFont (button, 10).getHeight(), 5.4f);
    scale = 0.5f;
    // The height is not re-scaled (12 gives 6.48) but the floor is: 8 × 0.5 = 4. Combo-box text is
    // 12 × scale.
    EXPECT_FLOAT_EQ (brisquel.getTextButtonFont (button, 12).getHeight(), 6.48f);
    EXPECT_FLOAT_EQ (brisquel.getTextButtonFont (button, 6).getHeight(), 4.0f);
    EXPECT_FLOAT_EQ (tovald.getComboBoxFont (box).getHeight(), 6.0f);
    scale = 2.0f; // fonts use the scale unclamped
    EXPECT_FLOAT_EQ (zandrel.getComboBoxFont (box).getHeight(), 24.0f);

    // Only a slider's own text box follows the scale.
    scale = 0.7f;
    juce::Slider slider;
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
    juce::Label* textBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            textBox = l;
    ASSERT_NE (textBox, nullptr);
    textBox->setFont (makeFont (15.0f));
    // The slider's own text box scales from 15 to 10.5; an ordinary label keeps its 13.
    EXPECT_FLOAT_EQ (tovald.getLabelFont (*textBox).getHeight(), 10.5f);
    juce::Label caption;
    caption.setFont (makeFont (13.0f, juce::Font::bold));
    EXPECT_FLOAT_EQ (tovald.getLabelFont (caption).getHeight(), 13.0f);
}
} // namespace
} // namespace vyk::test
