// Harnsel's editor in process: layout at every scale, pictures, knob texts, the knob drawing and
// the UI-scale choice.

#include "PluginEditor.h"

#include "EditorTestSupport.h"
#include "ui/tests/ToolbarTestSupport.h"

#include <cmath>
#include <limits>

// The editor's friend, so tests reach its private widgets, scale and look-and-feel directly.
struct HarnselEditorTestAccess
{
    using E = HarnselAudioProcessorEditor;
    static juce::Label& title (E& e) { return e.titleLabel; }
    static juce::Label& uiScaleLabel (E& e) { return e.uiScaleLabel; }
    static juce::ComboBox& uiScaleBox (E& e) { return e.uiScaleBox; }
    static juce::Label& crossoverLabel (E& e) { return e.knobCaptions[E::crossoverKnob]; }
    static juce::Label& beamLabel (E& e) { return e.knobCaptions[E::beamKnob]; }
    static juce::Slider& crossover (E& e) { return e.knobs[E::crossoverKnob]; }
    static juce::Slider& beam (E& e) { return e.knobs[E::beamKnob]; }
    static vyk::ui::UtilityToolbar& toolbar (E& e) { return e.toolbar; }
    static float uiScale (E& e) { return e.uiScale; }
    static E::MustardKnobLookAndFeel& knobs (E& e) { return e.knobLookAndFeel; }
};

namespace
{
using Access = HarnselEditorTestAccess;
using vyk::test::TemporaryHome;

// Each test gets a fresh processor under a temporary home. open() makes the editor through
// createEditor, as a host would, and TearDown deletes the editor before the processor goes.
class HarnselEditor : public ::testing::Test
{
protected:
    void open()
    {
        // createEditor returns a plain pointer; the cast gives null if it is not a Harnsel editor,
        // and the assertion stops the test.
        editor.reset (dynamic_cast<HarnselAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // Takes the host's path: the value in real units is mapped into 0..1 through the
        // parameter's range and skew, as automation would send it.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Reads the raw value in real units, the same atomic that readSettings reads.
    float parameter (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void TearDown() override { editor.reset(); }

    TemporaryHome home; // the toolbar reads its preset folder under HOME
    HarnselAudioProcessor processor;
    std::unique_ptr<HarnselAudioProcessorEditor> editor;
};

// The narrowest editor: the toolbar's notices still fit at every scale.
TEST_F (HarnselEditor, PresetNoticesAtEveryScale)
{
    open();
    vyk::test::writePresetNoticePictures (*editor, Access::toolbar (*editor), home, "Harnsel", "harnsel-notice");
}

TEST_F (HarnselEditor, SizesAndLayoutAtEveryScale)
{
    open();
    const auto sizes = vyk::test::writePicturesAtAllScales (*editor, "harnsel");
    // Sizes for choices 1..6: 540 x 322 at 100 % shrinks by 10 % a step to 270 x 161 at 50 %,
    // rounded to the nearest pixel, so 322 * 0.7 = 225.4 gives 225.
    const std::vector<juce::Point<int>> expected { { 540, 322 }, { 486, 290 }, { 432, 258 },
                                                   { 378, 225 }, { 324, 193 }, { 270, 161 } };
    EXPECT_EQ (sizes, expected);

    const struct
    {
        int choice, toolbar;
        juce::Rectangle<int> title, box, crossoverCaption, beamCaption, crossover, beam;
    } rows[] = {
        { 1, 42, { 144, 59, 252, 34 }, { 450, 67, 70, 20 }, { 84, 117, 162, 24 }, { 294, 117, 162, 24 },
          { 87, 138, 156, 156 }, { 297, 138, 156, 156 } },
        { 2, 38, { 130, 53, 227, 31 }, { 405, 61, 63, 18 }, { 76, 106, 146, 22 }, { 265, 106, 146, 22 },
          { 78, 124, 140, 140 }, { 267, 124, 140, 140 } },
        { 6, 21, { 72, 30, 126, 17 }, { 225, 34, 35, 10 }, { 42, 59, 81, 12 }, { 147, 59, 81, 12 },
          { 44, 69, 78, 78 }, { 149, 69, 78, 78 } },
    };
    // Only choices 1, 2 and 6 are checked: the largest, the next one down and the smallest.
    for (auto& row : rows)
    {
        vyk::test::chooseUiScale (*editor, row.choice);
        // The toolbar always spans the full width, and its height follows the scale: 42 at 100 %,
        // 38 at 90 % (37.8 rounded) and 21 at 50 %.
        EXPECT_EQ (Access::toolbar (*editor).getBounds(), juce::Rectangle<int> (0, 0, editor->getWidth(), row.toolbar));
        EXPECT_EQ (Access::title (*editor).getBounds(), row.title) << row.choice;
        EXPECT_EQ (Access::uiScaleBox (*editor).getBounds(), row.box) << row.choice;
        EXPECT_EQ (Access::crossoverLabel (*editor).getBounds(), row.crossoverCaption) << row.choice;
        EXPECT_EQ (Access::beamLabel (*editor).getBounds(), row.beamCaption) << row.choice;
        EXPECT_EQ (Access::crossover (*editor).getBounds(), row.crossover) << row.choice;
        EXPECT_EQ (Access::beam (*editor).getBounds(), row.beam) << row.choice;
    }

    // The knobs' text boxes follow the scale; fonts are bold where asked.
    vyk::test::chooseUiScale (*editor, 6);
    // At 50 % the value box is 55 x 12.
    EXPECT_EQ (Access::crossover (*editor).getTextBoxWidth(), 55);
    EXPECT_EQ (Access::crossover (*editor).getTextBoxHeight(), 12);
    EXPECT_FLOAT_EQ (Access::title (*editor).getFont().getHeight(), 13.0f);
    EXPECT_TRUE (Access::title (*editor).getFont().isBold());
    EXPECT_TRUE (Access::uiScaleLabel (*editor).getFont().isBold());
    EXPECT_FLOAT_EQ (Access::beamLabel (*editor).getFont().getHeight(), 7.5f);
    EXPECT_TRUE (Access::beamLabel (*editor).getFont().isBold());
}

TEST_F (HarnselEditor, UiScaleChoiceIsKeptInTheProcessorOnly)
{
    // Set before opening, so the editor builds itself from the stored choice; 3 is 80 %.
    processor.uiScaleChoiceId = 3;
    open();
    EXPECT_EQ (Access::uiScaleBox (*editor).getText(), "80%");
    EXPECT_EQ (editor->getWidth(), 432);
    EXPECT_EQ (editor->getHeight(), 258);
    EXPECT_EQ (processor.uiScaleChoiceId.load(), 3);

    // Choice 4 is 70 %: 540 * 0.7 = 378 and 322 * 0.7 = 225.4, which gives 378 x 225.
    vyk::test::chooseUiScale (*editor, 4);
    EXPECT_EQ (processor.uiScaleChoiceId.load(), 4);
    EXPECT_FLOAT_EQ (Access::uiScale (*editor), 0.7f);
    EXPECT_EQ (editor->getWidth(), 378);
    EXPECT_EQ (editor->getHeight(), 225);
    // The live parameter tree is left alone; saving carries the choice.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiScaleChoiceId"));
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The choice lands on the saved XML's root element as an attribute.
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 4);

    editor.reset();
    // A stored choice out of range is clamped when shown: 0 opens at 100 % and 9 at 50 %.
    for (auto [stored, shown] : { std::pair { 0, 1 }, std::pair { 9, 6 } })
    {
        processor.uiScaleChoiceId = stored;
        open();
        EXPECT_EQ (Access::uiScaleBox (*editor).getSelectedId(), shown);
    }
}

TEST_F (HarnselEditor, KnobTexts)
{
    open();
    auto& crossover = Access::crossover (*editor);
    auto& beam = Access::beam (*editor);

    const struct
    {
        juce::Slider* slider;
        double value;
        const char* text;
    } shown[] = { { &crossover, 40.0, "40 Hz" },  { &crossover, 800.0, "800 Hz" }, { &crossover, 125.9, "125 Hz" },
                  { &beam, 0.0, "0 %" },          { &beam, 12.34, "12.3 %" },     { &beam, 99.96, "100 %" },
                  { &beam, 50.0, "50 %" } };
    // Crossover shows whole hertz, truncated rather than rounded (125.9 shows 125). Beam shows one
    // decimal and drops a trailing .0, so 99.96 shows 100.
    for (auto& c : shown)
        EXPECT_EQ (c.slider->getTextFromValue (c.value), c.text) << c.value;

    // Values that are not numbers show as such, never through an integer.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (HarnselAudioProcessorEditor::formatCrossover (nan), "nan Hz");
    EXPECT_EQ (HarnselAudioProcessorEditor::formatCrossover (inf), "inf Hz");
    EXPECT_EQ (HarnselAudioProcessorEditor::formatBeam (nan), "nan");
    EXPECT_EQ (HarnselAudioProcessorEditor::formatBeam (-inf), "-inf");

    // From 1000 Hz up, the text is in kHz with at most two decimals and no trailing zeros.
    EXPECT_EQ (HarnselAudioProcessorEditor::formatCrossover (1000.0), "1 kHz");
    EXPECT_EQ (HarnselAudioProcessorEditor::formatCrossover (1500.0), "1.5 kHz");
    EXPECT_EQ (HarnselAudioProcessorEditor::formatCrossover (1234.0), "1.23 kHz");

    // A whole number set on the parameter shows as itself, although the parameter hands it back
    // just below (52 comes back as 51.99999...).
    for (float hz : { 52.0f, 101.0f, 399.0f })
    {
        setParameter ("crossoverHz", hz);
        // The expected text is built from the whole number that was set, not from the value the
        // parameter hands back.
        EXPECT_EQ (crossover.getTextFromValue (crossover.getValue()), juce::String ((int) hz) + " Hz") << hz;
    }

    const struct
    {
        juce::Slider* slider;
        const char* typed;
        float expected;
    } typed[] = {
        { &crossover, "1.2k", 800.0f },   { &crossover, "0,3 kHz", 300.0f }, { &crossover, "300hz", 300.0f },
        { &crossover, "125 (kick)", 125.0f }, { &crossover, "52", 52.0f }, { &beam, "12,5 %", 12.5f },
        { &beam, "12.5%", 12.5f },        { &beam, "33", 33.0f },
    };
    // "1.2k" means 1200 Hz and is held to the 800 Hz top. A comma reads as a decimal point, units
    // and trailing words are ignored, and a bare number is taken in the knob's own unit.
    for (auto& c : typed)
    {
        vyk::test::typeIntoSlider (*c.slider, c.typed);
        // Reading the parameter rather than the slider also checks that the attachment carried the
        // typed value to the processor.
        EXPECT_NEAR (parameter (c.slider == &crossover ? "crossoverHz" : "beamKiller"), c.expected, 1.0e-3f) << c.typed;
    }
    EXPECT_EQ (crossover.getTextFromValue (crossover.getValue()), "52 Hz"); // typed 52 shows 52

    // Text with no usable number, including "nan" and an empty string, leaves both parameters at
    // the last typed values, 52 Hz and 33 %.
    for (const char* text : { "abc", "nan", "" })
    {
        vyk::test::typeIntoSlider (crossover, text);
        vyk::test::typeIntoSlider (beam, text);
        EXPECT_NEAR (parameter ("crossoverHz"), 52.0f, 1.0e-3f) << text;
        EXPECT_NEAR (parameter ("beamKiller"), 33.0f, 1.0e-3f) << text;
    }
}

TEST_F (HarnselEditor, KnobGeometryAndClamps)
{
    open();
    auto& knobs = Access::knobs (*editor);
    // A 156 x 132 box at scale 1 gives margin 8 and radius R = 132 / 2 - 8 = 58, centred in the
    // box. The arc radius is 0.82 R, the stroke 0.12 R, the body 0.61 R and the dot 0.07 R.
    auto g = knobs.geometry (0, 0, 156, 132);
    EXPECT_FLOAT_EQ (g.margin, 8.0f);
    EXPECT_FLOAT_EQ (g.radius, 58.0f);
    EXPECT_FLOAT_EQ (g.centreX, 78.0f);
    EXPECT_FLOAT_EQ (g.centreY, 66.0f);
    EXPECT_FLOAT_EQ (g.arcRadius, 47.56f);
    EXPECT_FLOAT_EQ (g.arcStroke, 6.96f);
    EXPECT_FLOAT_EQ (g.bodyRadius, 35.38f);
    EXPECT_FLOAT_EQ (0.3f * g.bodyRadius, 10.614f);
    EXPECT_FLOAT_EQ (0.72f * g.bodyRadius, 25.4736f);
    EXPECT_FLOAT_EQ (g.dotRadius, 4.06f);

    // Too small to hold a knob: everything collapses to the centre but the dot.
    g = knobs.geometry (10, 20, 8, 8);
    // For an 8 x 8 box, half the side minus the margin of 8 is below zero, so R is held at 0; the
    // stroke and the dot fall back to their floors.
    EXPECT_EQ (g.radius, 0.0f);
    EXPECT_FLOAT_EQ (g.centreX, 18.0f);
    EXPECT_FLOAT_EQ (g.centreY, 28.0f);
    EXPECT_FLOAT_EQ (g.dotRadius, 3.5f);
    EXPECT_FLOAT_EQ (g.arcStroke, 6.0f);

    // Stroke and dot switch to their proportional sizes above R = 50 k.
    EXPECT_FLOAT_EQ (knobs.geometry (0, 0, 116, 116).arcStroke, 6.0f);
    // The stroke is the larger of 6 k and 0.12 R, and the dot the larger of 3.5 k and 0.07 R. A
    // 116 box gives R = 50, where both stroke rules give 6; a 126 box gives R = 55 and a stroke of
    // 6.6.
    EXPECT_FLOAT_EQ (knobs.geometry (0, 0, 126, 126).arcStroke, 0.12f * 55.0f);

    // The knob's scale is held to 0.5 .. 2.
    float scale = 3.0f;
    HarnselAudioProcessorEditor::MustardKnobLookAndFeel standalone;
    // The look-and-feel reads its scale through this pointer, here pointed at a local float.
    standalone.scale = &scale;
    // The margin is 8 times the clamped scale: 3 is held to 2, giving 16, and 0.2 is held to 0.5,
    // giving 4.
    EXPECT_FLOAT_EQ (standalone.geometry (0, 0, 200, 200).margin, 16.0f);
    scale = 0.2f;
    EXPECT_FLOAT_EQ (standalone.geometry (0, 0, 200, 200).margin, 4.0f);

    // The value text of a knob is always 16 k high; captions keep their own fonts.
    vyk::test::chooseUiScale (*editor, 6);
    juce::Label* textBox = nullptr;
    // The slider's text box is found as a Label child; the last one found is the one used.
    for (auto* child : Access::crossover (*editor).getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            textBox = l;
    ASSERT_NE (textBox, nullptr);
    // The box is given a font 30 high, and getLabelFont ignores it: 16 k at 50 % is 8.
    textBox->setFont (vyk::ui::makeFont (30.0f));
    EXPECT_FLOAT_EQ (knobs.getLabelFont (*textBox).getHeight(), 8.0f);
    // The caption's own font, 7.5 high at 50 %, comes back unchanged.
    EXPECT_FLOAT_EQ (knobs.getLabelFont (Access::beamLabel (*editor)).getHeight(), 7.5f);
}

TEST_F (HarnselEditor, BeamGlyphFollowsTheBeamKnob)
{
    open();
    // The glyph between the knobs: 20 wide, up to 34 above and below y = h + 178.
    const juce::Rectangle<int> glyph (editor->getWidth() / 2 - 12, 42 + 178 - 36, 24, 72);
    auto render = [this, glyph] (float beam) {
        setParameter ("beamKiller", beam);
        // The snapshot includes child components and is taken at scale 1, right after the
        // parameter is set.
        return editor->createComponentSnapshot (glyph, true, 1.0f);
    };
    auto changedPixels = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    const auto flat = render (0.0f);
    const auto half = render (50.0f);
    const auto full = render (100.0f);
    // Each half of the beam range changes more than 20 pixels.
    EXPECT_GT (changedPixels (flat, half), 20);
    EXPECT_GT (changedPixels (half, full), 20);
    // Drawing the same value twice gives the same picture, so the changes above come from the beam
    // value alone.
    EXPECT_EQ (changedPixels (flat, render (0.0f)), 0);
    setParameter ("beamKiller", 100.0f);
    // Saves a picture of the whole editor with the glyph at full beam.
    vyk::test::writePicture (*editor, "harnsel-full-beam");
}
} // namespace
