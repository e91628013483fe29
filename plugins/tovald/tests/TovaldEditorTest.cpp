// Tovald's editor in process: layout at every scale and channel count, pictures, knob texts, the
// buttons' writes, what the controls show of the parameters, the meters and their repaints.

#include "PluginEditor.h"

#include "EditorTestSupport.h"
#include "ui/tests/ToolbarTestSupport.h"

#include <cmath>
#include <limits>

namespace juce
{
// Rectangles in failure messages as their figures.
template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

// Gives the tests the editor's controls by reference, so each check sees their live bounds, text
// and colours; copies of rectangles from the editor's last layout; its readout text; and its timer
// callback.
struct TovaldEditorTestAccess
{
    using E = TovaldAudioProcessorEditor;
    // Knob indices follow tovald::ui::Knob: 0 .. 6 are the main row, 7 the key filter frequency, 8
    // the look-ahead time and 9 the link.
    static juce::Slider& knob (E& e, int i) { return e.knobs[(size_t) i]; }
    // Caption indices follow tovald::ui::Caption. So 3 .. 5 are the attack, hold and release
    // captions that RMS detection renames, 10 and 11 are the curve captions, and 13 is the
    // look-ahead caption.
    static juce::Label& caption (E& e, int i) { return e.captionLabels[(size_t) i]; }
    // Segment k stands for the parameter's choice k, so 0 is the first key slope choice and 3 the
    // last.
    static juce::TextButton& keySlope (E& e, int k) { return e.keySlopeButtons[(size_t) k]; }
    static juce::TextButton& detector (E& e, int k) { return e.detectorButtons[(size_t) k]; }
    static juce::TextButton& attackCurve (E& e, int k) { return e.attackCurveButtons[(size_t) k]; }
    static juce::TextButton& releaseCurve (E& e, int k) { return e.releaseCurveButtons[(size_t) k]; }
    static juce::TextButton& lookAhead (E& e) { return e.lookAheadButton; }
    static juce::Label& title (E& e) { return e.titleLabel; }
    static juce::Label& uiScaleLabel (E& e) { return e.uiScaleLabel; }
    static juce::ComboBox& uiScaleBox (E& e) { return e.uiScaleBox; }
    static vyk::ui::UtilityToolbar& toolbar (E& e) { return e.toolbar; }
    // A copy of the bar the last layout gave meter i; it is empty for each meter past the output
    // count.
    static juce::Rectangle<float> meter (E& e, int i) { return e.layout.meters[(size_t) i]; }
    static juce::Rectangle<int> readoutBounds (E& e) { return e.layout.meterReadout; }
    static juce::Rectangle<float> controlPanel (E& e) { return e.layout.controlPanel; }
    static juce::String readout (E& e) { return e.readoutText(); }
    // Runs one timer callback at once, so a test sees the editor catch up with the processor
    // without waiting for the timer.
    static void tick (E& e) { e.timerCallback(); }
};

namespace
{
using Access = TovaldEditorTestAccess;
using vyk::test::TemporaryHome;
using Rect = juce::Rectangle<int>;

// The layout keeps meters and the panel as float rectangles, and rounding each figure to the
// nearest int lets them be compared with the integer rectangles the tests expect.
juce::Rectangle<int> whole (juce::Rectangle<float> r) { return r.toNearestInt(); }

// Runs the JUCE message loop for the given time, so that posted messages are handled before the
// next check.
void runFor (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// A button pressed as a user presses it: the click arrives through the message loop.
void click (juce::Button& button)
{
    button.triggerClick();
    // Thirty milliseconds of the loop give the posted click time to reach the button's handler, so
    // the parameter write is done before the caller looks at it.
    runFor (30);
}

float brightness (juce::Colour c) { return c.getBrightness(); }

// Each test gets a fresh processor and a temporary home. The editor opens only when a test calls
// open(), so a test can set up the processor first, as the UI scale test does.
class TovaldEditor : public ::testing::Test
{
protected:
    void open()
    {
        // createEditor returns a plain editor pointer. The cast yields null if that editor is not
        // a Tovald editor, and the assertion then stops the test.
        editor.reset (dynamic_cast<TovaldAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // The host's change of the channel count, seen by the open editor at its next tick.
    void setChannels (int n)
    {
        // Input and output both get n discrete channels, so the editor is expected to show n
        // meters.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (n));
        layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (n));
        ASSERT_TRUE (processor.setBusesLayout (layout)) << n;
        // When no editor is open there is nothing to tick, and the editor reads the count when it
        // is opened.
        if (editor != nullptr)
            Access::tick (*editor);
    }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // The value is given in the parameter's own units and is normalised first. For example,
        // key slope 2 of the choices 0 .. 3 is written as 2 / 3. The write goes through
        // setValueNotifyingHost, the same way a change from outside the editor would arrive.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The raw value is in plain units, e.g. 1 for RMS detection, not the normalised 0 .. 1 figure.
    float parameter (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Stores the i-th value as channel i's reduction in dB, counting from channel 0; channels past
    // the list keep what they had.
    void setReductions (std::initializer_list<float> values)
    {
        int i = 0;
        for (auto v : values)
            processor.channelGainReductionDb[(size_t) i++].store (v);
    }

    // Drops the editor while the processor it was made for and the temporary home still exist.
    void TearDown() override { editor.reset(); }

    // Declared first, so HOME points at the temporary folder before the processor or any editor is
    // built.
    TemporaryHome home; // the toolbar reads its preset folder under HOME
    TovaldAudioProcessor processor;
    std::unique_ptr<TovaldAudioProcessorEditor> editor;
};

//==============================================================================
TEST_F (TovaldEditor, LayoutAtFullScaleWithTwoOutputs)
{
    open();
    auto& e = *editor;
    // 980 × 542 is the window at the default scale; the other scales multiply these figures by 0.9
    // down to 0.5, as the list of sizes further down shows.
    EXPECT_EQ (e.getWidth(), 980);
    EXPECT_EQ (e.getHeight(), 542);

    // Pixel bounds of the fixed controls at scale 1 with two outputs. The framed row's columns
    // start at x 24, 144, 372, 486, 600 and 714, all from y 368.
    std::vector<std::pair<juce::Component*, Rect>> expected {
        { &Access::toolbar (e), { 0, 0, 980, 42 } },
        { &Access::title (e), { 20, 62, 740, 46 } },
        { &Access::uiScaleLabel (e), { 760, 62, 78, 46 } },
        { &Access::uiScaleBox (e), { 842, 70, 114, 30 } },
        { &Access::caption (e, 6), { 712, 116, 100, 16 } },
        { &Access::knob (e, 6), { 712, 132, 100, 170 } },
        { &Access::caption (e, 8), { 24, 368, 106, 18 } },
        { &Access::keySlope (e, 0), { 24, 386, 106, 23 } },
        { &Access::keySlope (e, 1), { 24, 409, 106, 23 } },
        { &Access::keySlope (e, 2), { 24, 432, 106, 23 } },
        { &Access::keySlope (e, 3), { 24, 455, 106, 23 } },
        { &Access::caption (e, 7), { 144, 368, 94, 18 } },
        { &Access::knob (e, 7), { 144, 386, 94, 92 } },
        { &Access::caption (e, 9), { 372, 368, 94, 18 } },
        { &Access::detector (e, 0), { 372, 384, 47, 30 } },
        { &Access::detector (e, 1), { 419, 384, 47, 30 } },
        { &Access::caption (e, 10), { 372, 416, 94, 18 } },
        { &Access::attackCurve (e, 0), { 372, 432, 47, 30 } },
        { &Access::attackCurve (e, 1), { 419, 432, 47, 30 } },
        { &Access::caption (e, 13), { 486, 368, 94, 18 } },
        { &Access::lookAhead (e), { 503, 387, 60, 20 } },
        { &Access::knob (e, 8), { 486, 408, 94, 70 } },
        { &Access::caption (e, 11), { 600, 368, 94, 18 } },
        { &Access::releaseCurve (e, 0), { 600, 417, 47, 30 } },
        { &Access::releaseCurve (e, 1), { 647, 417, 47, 30 } },
        { &Access::caption (e, 12), { 714, 368, 96, 18 } },
        { &Access::knob (e, 9), { 714, 386, 96, 92 } },
    };
    // Captions and knobs 0 .. 5 sit in columns 114 px apart from x 28, e.g. knob 5 at 28 + 570 =
    // 598. Column 6 at 28 + 684 = 712 is listed above because it is 100 px wide, not 98.
    for (int i = 0; i < 6; ++i)
    {
        expected.push_back ({ &Access::caption (e, i), { 28 + 114 * i, 116, 98, 16 } });
        expected.push_back ({ &Access::knob (e, i), { 28 + 114 * i, 132, 98, 170 } });
    }
    // The failure message gives the component's ID and name, so a wrong figure can be traced to
    // its control.
    for (auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getComponentID() << " " << component->getName();

    EXPECT_EQ (whole (Access::controlPanel (e)), Rect (14, 354, 812, 172));
    // Two 58 px bars, the second starting 61 px after the first, which leaves a 3 px gap; together
    // they end at 959, short of the window's right edge at 980.
    EXPECT_EQ (whole (Access::meter (e, 0)), Rect (840, 138, 58, 334));
    EXPECT_EQ (whole (Access::meter (e, 1)), Rect (901, 138, 58, 334));
    // Meters past the output count must get empty rectangles, not keep earlier bounds.
    for (int i = 2; i < 16; ++i)
        EXPECT_TRUE (Access::meter (e, i).isEmpty()) << i;
    // The readout sits 4 px below the bars (138 + 334 = 472, readout at 476) and spans 840 .. 960,
    // under both bars.
    EXPECT_EQ (Access::readoutBounds (e), Rect (840, 476, 120, 22));
}

TEST_F (TovaldEditor, LayoutAtOtherScalesAndChannelCounts)
{
    open();
    auto& e = *editor;
    // Each row picks a scale choice (1 is 100 %, 6 is 50 %) and an output count. It then gives the
    // first bar, the step from one bar to the next, the readout, and any further bounds to check.
    const struct
    {
        int choice, outputs;
        Rect bar0;
        int step;
        Rect readout;
        std::vector<std::pair<juce::Component*, Rect>> more;
    } rows[] = {
        { 1, 16, { 760, 138, 9, 334 }, 12, { 760, 476, 200, 22 }, { { &Access::knob (e, 0), { 28, 132, 86, 170 } } } },
        { 1, 9, { 760, 138, 19, 334 }, 22, { 760, 476, 200, 22 }, {} },
        { 2, 2, { 756, 124, 52, 300 }, 55, { 756, 428, 108, 20 }, { { &Access::uiScaleBox (e), { 758, 63, 102, 27 } } } },
        { 4, 2, { 588, 96, 41, 233 }, 43, { 588, 333, 84, 15 },
          { { &Access::uiScaleLabel (e), { 532, 43, 55, 32 } }, { &Access::knob (e, 0), { 20, 92, 68, 119 } } } },
        { 6, 6, { 420, 69, 8, 165 }, 10, { 420, 238, 60, 11 },
          { { &Access::toolbar (e), { 0, 0, 490, 21 } },
            { &Access::uiScaleLabel (e), { 380, 31, 39, 23 } },
            { &Access::uiScaleBox (e), { 421, 35, 57, 15 } },
            { &Access::knob (e, 0), { 14, 66, 49, 85 } },
            { &Access::keySlope (e, 3), { 12, 226, 53, 13 } } } },
    };
    // All rows act on the one open editor, so each row's figures must come out the same whatever
    // the row before left behind.
    for (auto& row : rows)
    {
        setChannels (row.outputs);
        vyk::test::chooseUiScale (e, row.choice);
        for (int i = 0; i < 16; ++i)
        {
            if (i < row.outputs)
                EXPECT_EQ (whole (Access::meter (e, i)), row.bar0.translated (i * row.step, 0)) << row.choice << "/" << i;
            else
                EXPECT_TRUE (Access::meter (e, i).isEmpty()) << row.choice << "/" << i;
        }
        EXPECT_EQ (Access::readoutBounds (e), row.readout) << row.choice;
        for (auto& [component, bounds] : row.more)
            EXPECT_EQ (component->getBounds(), bounds) << row.choice << " " << component->getComponentID();
    }
    // After the rows, back to two outputs at 90 %, to check the framed panel's bounds at that
    // scale.
    setChannels (2);
    vyk::test::chooseUiScale (e, 2);
    EXPECT_EQ (whole (Access::controlPanel (e)), Rect (13, 319, 730, 154));
}

// A layout with no output channel at all still shows one meter.
struct NoOutputTovald : TovaldAudioProcessor
{
    // Accepts every layout, so the set-up with no output channel below can be built at all.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

TEST (TovaldEditorWithoutOutputs, ShowsOneMeter)
{
    TemporaryHome home;
    NoOutputTovald processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (2));
    // A disabled output bus leaves zero output channels, which the next assertion confirms.
    layout.outputBuses.add (juce::AudioChannelSet::disabled());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 0);
    std::unique_ptr<TovaldAudioProcessorEditor> editor (dynamic_cast<TovaldAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    // With no output the editor still lays out one meter, 120 px wide: the same 840 .. 960 span
    // that two bars share at scale 1.
    EXPECT_EQ (whole (Access::meter (*editor, 0)), Rect (840, 138, 120, 334));
    EXPECT_TRUE (Access::meter (*editor, 1).isEmpty());
}

TEST_F (TovaldEditor, SizesFontsAndPicturesAtEveryScaleWithTwoAndSixteenChannels)
{
    open();
    // Window sizes for choices 1 .. 6 are 980 × 542 times 1.0, 0.9 .. 0.5, rounded to the nearest
    // pixel; e.g. 542 × 0.7 = 379.4 gives 379 and 542 × 0.9 = 487.8 gives 488.
    const std::vector<juce::Point<int>> sizes { { 980, 542 }, { 882, 488 }, { 784, 434 },
                                                { 686, 379 }, { 588, 325 }, { 490, 271 } };
    // The 42 px toolbar is rounded the same way, e.g. 42 × 0.8 = 33.6 gives 34 and 42 × 0.6 = 25.2
    // gives 25.
    const int toolbarHeights[] = { 42, 38, 34, 29, 25, 21 };

    // Readings and a tick come first, so the two-channel pictures show filled meters and a
    // readout, not empty bars.
    setReductions ({ 3.5f, 12.0f });
    Access::tick (*editor);
    // The test expects the picture helper to return the window size at each scale, in choice
    // order.
    EXPECT_EQ (vyk::test::writePicturesAtAllScales (*editor, "tovald-2ch"), sizes);
    for (int choice = 1; choice <= 6; ++choice)
    {
        vyk::test::chooseUiScale (*editor, choice);
        EXPECT_EQ (Access::toolbar (*editor).getHeight(), toolbarHeights[choice - 1]) << choice;
    }

    setChannels (16);
    // Sixteen readings from 0 to 75 dB, including figures at and past 60 dB, where the fill
    // reaches its full height.
    setReductions ({ 0.0f, 1.0f, 3.0f, 6.0f, 9.0f, 12.0f, 15.0f, 20.0f, 25.0f, 30.0f, 40.0f, 50.0f, 60.0f, 75.0f, 2.0f, 0.5f });
    // RMS detection, look-ahead linked and the last key slope, so the sixteen-channel pictures
    // show the other states of the captions and buttons.
    setParameter ("detectorMode", 1.0f);
    setParameter ("lookAheadAttackLink", 1.0f);
    setParameter ("keySlope", 3.0f);
    Access::tick (*editor);
    EXPECT_EQ (vyk::test::writePicturesAtAllScales (*editor, "tovald-16ch"), sizes);

    // 70 %: fonts and text boxes follow the scale, bold where asked.
    vyk::test::chooseUiScale (*editor, 4);
    // At 70 %, a title height of 26 becomes 18.2; the scale label and the framed row's captions
    // get 0.7 × 12 = 8.4, and the main row's captions get 0.7 × 13 = 9.1.
    EXPECT_FLOAT_EQ (Access::title (*editor).getFont().getHeight(), 18.2f);
    EXPECT_TRUE (Access::title (*editor).getFont().isBold());
    EXPECT_FLOAT_EQ (Access::uiScaleLabel (*editor).getFont().getHeight(), 8.4f);
    for (int i = 0; i < TovaldAudioProcessorEditor::numCaptions; ++i)
    {
        EXPECT_FLOAT_EQ (Access::caption (*editor, i).getFont().getHeight(), i < 7 ? 9.1f : 8.4f) << i;
        EXPECT_TRUE (Access::caption (*editor, i).getFont().isBold()) << i;
    }
    for (int i = 0; i < TovaldAudioProcessorEditor::numKnobs; ++i)
    {
        // Text boxes follow the scale too: 55 px wide for the main row's knobs and 49 px for the
        // framed row's, each 13 px high.
        EXPECT_EQ (Access::knob (*editor, i).getTextBoxWidth(), i < 7 ? 55 : 49) << i;
        EXPECT_EQ (Access::knob (*editor, i).getTextBoxHeight(), 13) << i;
    }
}

TEST_F (TovaldEditor, VersionTextSitsInTheLowerRightCorner)
{
    open();
    // The version box at 100 % and at 50 %, where every figure halves: 840 → 420, 520 → 260, 136 →
    // 68, 18 → 9.
    for (auto [choice, box] : { std::pair { 1, Rect (840, 520, 136, 18) }, std::pair { 6, Rect (420, 260, 68, 9) } })
    {
        vyk::test::chooseUiScale (*editor, choice);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        float inside = 0.0f, outside = 0.0f;
        // Scans from 6 px above the box down to the bottom, and from the box's left edge to the
        // right edge, keeping the brightest pixel inside the box and the brightest outside it. The
        // text must outshine everything around it by 0.08 in brightness.
        for (int y = box.getY() - 6; y < editor->getHeight(); ++y)
            for (int x = box.getX(); x < editor->getWidth(); ++x)
            {
                const float b = brightness (image.getPixelAt (x, y));
                if (box.contains (x, y))
                    inside = juce::jmax (inside, b);
                else
                    outside = juce::jmax (outside, b);
            }
        EXPECT_GT (inside, outside + 0.08f) << choice;
    }
}

//==============================================================================
TEST_F (TovaldEditor, KnobTextsShownAndTyped)
{
    open();
    // Finds the slider in the editor by the parameter ID it controls.
    auto knob = [this] (const char* id) { return vyk::test::findChild<juce::Slider> (*editor, id); };

    // Thousands are grouped with a space, attack keeps one decimal even at 1 000 ms, and a
    // threshold of -0.04 dB shows as "-0.0 dB" with its sign.
    const struct
    {
        const char* id;
        double value;
        const char* text;
    } shown[] = {
        { "threshold", -18.0, "-18.0 dB" }, { "ratio", 4.0, "4.00 :1" },       { "hold", 4000.0, "4 000 ms" },
        { "release", 20000.0, "20 000 ms" }, { "keyHighPass", 80.0, "80 Hz" },  { "linkPercent", 100.0, "100 %" },
        { "makeup", 0.0, "0.0 dB" },         { "attack", 1000.0, "1 000.0 ms" }, { "threshold", -0.04, "-0.0 dB" },
    };
    for (auto& c : shown)
        EXPECT_EQ (knob (c.id)->getTextFromValue (c.value), c.text) << c.id << " " << c.value;
    EXPECT_EQ (knob ("threshold")->getTextValueSuffix(), " dB");
    EXPECT_EQ (knob ("ratio")->getTextValueSuffix(), " :1");

    vyk::test::GestureCounter gestures (processor);
    const struct
    {
        const char* id;
        const char* typed;
        float expected;
    } typed[] = {
        { "release", "1 500 ms", 1500.0f }, { "ratio", "2.5", 2.5f },      { "ratio", "4:1", 4.0f },
        { "threshold", "-24.5 dB", -24.5f }, { "attack", "12.3ms", 12.3f },
    };
    // The accepted inputs include spaces inside the number, a unit with no space before it, a bare
    // number, and "4:1", which sets a ratio of 4.
    for (auto& c : typed)
    {
        vyk::test::typeIntoSlider (*knob (c.id), c.typed);
        EXPECT_NEAR (parameter (c.id), c.expected, 1.0e-4f) << c.typed;
    }
    // Each typed value opens exactly one gesture, and every gesture that was opened is closed
    // again.
    EXPECT_EQ (gestures.begins.size(), (int) std::size (typed));
    EXPECT_EQ (gestures.openGestures(), 0);

    // Text without a finite leading number changes nothing and sends nothing.
    gestures.begins.clear();
    // Every parameter's normalised value before the bad input, so a change to any parameter shows
    // up.
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    // None of these texts gives a finite leading number. "1e999" overflows float to infinity,
    // "nan" and "inf" are not finite, and "-" and " dB" hold no digits. Each is typed into all
    // five knobs.
    for (const char* text : { "abc", "", "nan", "inf", "1e999", " dB", "-" })
        for (auto& c : typed)
            vyk::test::typeIntoSlider (*knob (c.id), text);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (processor.getParameters()[(int) i]->getValue(), values[i]) << processor.getParameters()[(int) i]->getName (64);
    EXPECT_TRUE (gestures.begins.isEmpty());
    // The threshold still shows the last accepted value, -24.5 dB.
    EXPECT_EQ (knob ("threshold")->getTextFromValue (knob ("threshold")->getValue()), "-24.5 dB");
}

//==============================================================================
TEST_F (TovaldEditor, ButtonsWriteTheirValueInsideOneGesture)
{
    open();
    vyk::test::GestureCounter gestures (processor);
    auto* keySlope = processor.apvts.getParameter ("keySlope");
    // Kept to check that the first gesture from the clicks below belongs to the key slope.
    const int keySlopeIndex = keySlope->getParameterIndex();

    // Each row clicks one segment and expects the choice index over the last index, e.g. key slope
    // segment 2 of 0 .. 3 gives 2 / 3. The last row clicks the selected segment again and still
    // expects one gesture.
    const struct
    {
        juce::Button* button;
        const char* id;
        float normalised;
    } clicks[] = {
        { &Access::keySlope (*editor, 3), "keySlope", 1.0f },
        { &Access::keySlope (*editor, 2), "keySlope", 2.0f / 3.0f },
        { &Access::keySlope (*editor, 0), "keySlope", 0.0f },
        { &Access::detector (*editor, 1), "detectorMode", 1.0f },
        { &Access::detector (*editor, 0), "detectorMode", 0.0f },
        { &Access::attackCurve (*editor, 1), "attackMode", 1.0f },
        { &Access::releaseCurve (*editor, 0), "releaseMode", 0.0f },
        { &Access::releaseCurve (*editor, 0), "releaseMode", 0.0f }, // the selected one again
    };
    for (auto& c : clicks)
    {
        auto* p = processor.apvts.getParameter (c.id);
        const int before = gestures.begins.size();
        click (*c.button);
        EXPECT_FLOAT_EQ (p->getValue(), c.normalised) << c.button->getButtonText();
        // An assertion, so a click that sent no gesture or two stops the test before later rows
        // count gestures.
        ASSERT_EQ (gestures.begins.size(), before + 1) << c.button->getButtonText();
        // The gesture that opened belongs to the clicked button's own parameter.
        EXPECT_EQ (gestures.begins.getLast(), p->getParameterIndex());
        EXPECT_EQ (gestures.openGestures(), 0);
        // The clicked button shows as selected at once.
        EXPECT_EQ (c.button->findColour (juce::TextButton::buttonColourId), juce::Colour (0x22d6a35b));
    }
    EXPECT_EQ (gestures.begins[0], keySlopeIndex);

    // The look-ahead switch, then a preparation at 48 kHz with 10 ms of look-ahead.
    setParameter ("lookAhead", 10.0f);
    // With look-ahead at 10 ms but the link switch still off, the button reads "OFF".
    auto& lookAhead = Access::lookAhead (*editor);
    EXPECT_EQ (lookAhead.getButtonText(), "OFF");
    click (lookAhead);
    EXPECT_EQ (parameter ("lookAheadAttackLink"), 1.0f);
    EXPECT_EQ (lookAhead.getButtonText(), "ON");
    EXPECT_EQ (lookAhead.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffd6a35b));
    processor.prepareToPlay (48000.0, 512);
    // 10 ms at 48 kHz is 480 samples. The loop gives the message thread up to 100 runs of 10 ms
    // for the reported latency to reach that figure.
    for (int i = 0; i < 100 && processor.getLatencySamples() != 480; ++i)
        runFor (10);
    EXPECT_EQ (processor.getLatencySamples(), 480);
    // A second click turns the link off again, and its gesture closes too.
    click (lookAhead);
    EXPECT_EQ (parameter ("lookAheadAttackLink"), 0.0f);
    EXPECT_EQ (gestures.openGestures(), 0);

    // Nothing in the editor writes the key listening switch.
    EXPECT_EQ (parameter ("listenKey"), 0.0f);
    // None of the gestures from the clicks above was for the key listening parameter.
    for (auto& c : gestures.begins)
        EXPECT_NE (processor.getParameters()[c]->getName (64), "Listen Key");
}

//==============================================================================
TEST_F (TovaldEditor, ControlsShowTheParametersWhoeverSetsThem)
{
    open();
    auto& e = *editor;
    // A segment counts as selected only when both its fill colour and its text colour are the
    // selected ones.
    auto selected = [] (juce::TextButton& b) {
        return b.findColour (juce::TextButton::buttonColourId) == juce::Colour (0x22d6a35b)
            && b.findColour (juce::TextButton::textColourOffId) == juce::Colour (0xffd6a35b);
    };
    // One character per key slope segment; e.g. "0100" means only segment 1, the 6 dB/oct choice,
    // shows as selected.
    auto selectedSlopes = [&] {
        juce::String s;
        for (int k = 0; k < 4; ++k)
            s << (selected (Access::keySlope (e, k)) ? "1" : "0");
        return s;
    };
    auto captionColour = [&] (int i) { return Access::caption (e, i).findColour (juce::Label::textColourId); };
    // Caption text colours: active for a setting that takes effect under the current parameters,
    // inactive for one that does not.
    const juce::Colour active (0xffc9c0b1), inactive (0xff8f96a3);

    // Defaults: "6 dB/oct", Peak, attack Lin, release Log, look-ahead off.
    EXPECT_EQ (selectedSlopes(), "0100");
    EXPECT_TRUE (selected (Access::detector (e, 0)) && ! selected (Access::detector (e, 1)));
    EXPECT_TRUE (selected (Access::attackCurve (e, 0)) && selected (Access::releaseCurve (e, 1)));
    EXPECT_FALSE (selected (Access::lookAhead (e)));
    EXPECT_EQ (Access::lookAhead (e).getButtonText(), "OFF");
    // With the link off, the look-ahead knob keeps its plain colours but stays enabled, unlike the
    // curve buttons under RMS.
    auto& lookAheadKnob = Access::knob (e, 8);
    EXPECT_EQ (lookAheadKnob.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xff5c5f69));
    EXPECT_EQ (lookAheadKnob.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xff353944));
    EXPECT_EQ (lookAheadKnob.findColour (juce::Slider::thumbColourId), juce::Colour (0xffaeb4c1));
    EXPECT_TRUE (lookAheadKnob.isEnabled());
    EXPECT_EQ (captionColour (13), inactive);

    // The host switches to RMS and turns the look-ahead on: the next tick shows it.
    setParameter ("detectorMode", 1.0f);
    setParameter ("lookAheadAttackLink", 1.0f);
    setParameter ("keySlope", 2.0f);
    // The editor is expected to show all three changes after a single tick.
    Access::tick (e);
    // RMS detection renames captions 3 .. 5, and the curve captions 10 and 11 read 0 ms and turn
    // inactive.
    const char* rmsCaptions[] = { "Integration", "RMS Hold", "Disintegration" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (Access::caption (e, 3 + i).getText(), rmsCaptions[i]);
    EXPECT_EQ (Access::caption (e, 10).getText(), "Attack 0 ms");
    EXPECT_EQ (Access::caption (e, 11).getText(), "Release 0 ms");
    EXPECT_EQ (captionColour (10), inactive);
    EXPECT_EQ (captionColour (11), inactive);
    // Under RMS the four curve buttons are disabled and drawn at alpha 140 / 255.
    for (auto* b : { &Access::attackCurve (e, 0), &Access::attackCurve (e, 1), &Access::releaseCurve (e, 0),
                     &Access::releaseCurve (e, 1) })
    {
        EXPECT_FALSE (b->isEnabled());
        EXPECT_NEAR (b->getAlpha(), 140.0f / 255.0f, 1.0e-6f);
    }
    EXPECT_TRUE (selected (Access::detector (e, 1)));
    EXPECT_EQ (selectedSlopes(), "0010");
    EXPECT_EQ (Access::lookAhead (e).getButtonText(), "ON");
    EXPECT_EQ (lookAheadKnob.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xffd6a35b));
    EXPECT_EQ (captionColour (13), active);

    // Back to Peak restores the captions and the curve buttons.
    setParameter ("detectorMode", 0.0f);
    Access::tick (e);
    // Peak brings back caption 3's name, caption 11's "Rel. Curve", the active colour and full
    // alpha on the curve buttons.
    EXPECT_EQ (Access::caption (e, 3).getText(), "Attack");
    EXPECT_EQ (Access::caption (e, 11).getText(), "Rel. Curve");
    EXPECT_EQ (captionColour (10), active);
    EXPECT_TRUE (Access::releaseCurve (e, 1).isEnabled());
    EXPECT_EQ (Access::releaseCurve (e, 1).getAlpha(), 1.0f);

    // A value that is not a number, left by a host, shows as the default the processor reads.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN goes straight into the raw atomic values, with no notification. The tick must then show
    // each choice's default: slope segment 1, Peak, attack linear, release log, link off.
    for (auto* id : { "keySlope", "detectorMode", "attackMode", "releaseMode", "lookAheadAttackLink" })
        processor.apvts.getRawParameterValue (id)->store (nan);
    Access::tick (e);
    EXPECT_EQ (selectedSlopes(), "0100");
    EXPECT_TRUE (selected (Access::detector (e, 0)));
    EXPECT_TRUE (selected (Access::attackCurve (e, 0)) && selected (Access::releaseCurve (e, 1)));
    EXPECT_EQ (Access::lookAhead (e).getButtonText(), "OFF");
    EXPECT_EQ (Access::caption (e, 3).getText(), "Attack");
    click (Access::lookAhead (e)); // off, as read, so the click turns it on
    // The button acts on the value as read, so after the NaN it counts as off and the click writes
    // 1.
    EXPECT_EQ (parameter ("lookAheadAttackLink"), 1.0f);
}

//==============================================================================
TEST_F (TovaldEditor, UiScaleChoiceIsKeptInTheProcessorOnly)
{
    // Set before the editor exists, so the window opens at choice 3, 80 %, at 784 × 434.
    processor.uiScaleChoiceId = 3;
    open();
    EXPECT_EQ (Access::uiScaleBox (*editor).getText(), "80%");
    EXPECT_EQ (editor->getWidth(), 784);
    EXPECT_EQ (editor->getHeight(), 434);

    vyk::test::chooseUiScale (*editor, 4);
    // The scale choice lands in the processor's atomic field, not in the parameter tree's live
    // state.
    EXPECT_EQ (processor.uiScaleChoiceId.load(), 4);
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiScaleChoiceId")) << "the live tree is left alone";
    // Reads the UI scale choice back from a saved state block, or gives -1 when the block holds no
    // XML.
    auto savedChoice = [this] {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr ? xml->getIntAttribute ("uiScaleChoiceId") : -1;
    };
    EXPECT_EQ (savedChoice(), 4);

    // A block the processor refuses keeps the choice picked since the last restore.
    for (const juce::String bad : { "garbage", "<OTHER uiScaleChoiceId=\"2\"/>" })
    {
        // One block is not XML at all; the other is XML under a tag the processor does not take.
        // Both are expected to be refused.
        juce::MemoryBlock block;
        if (bad.startsWith ("<"))
            juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (bad), block);
        else
            block.append (bad.toRawUTF8(), bad.getNumBytesAsUTF8());
        // A refused block leaves both the live choice and what the next save writes at 4.
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.uiScaleChoiceId.load(), 4) << bad;
        EXPECT_EQ (savedChoice(), 4) << bad;
    }

    // An accepted block sets the stored choice, and the open window stays as it is.
    juce::MemoryBlock block;
    // A block under the PARAMETERS tag is accepted and sets the stored choice to 2, 90 %.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMETERS uiScaleChoiceId=\"2\"/>"), block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.uiScaleChoiceId.load(), 2);
    // The open window keeps its 70 % width of 686, both now and after a tick.
    EXPECT_EQ (editor->getWidth(), 686);
    Access::tick (*editor);
    EXPECT_EQ (editor->getWidth(), 686);
}

//==============================================================================
TEST_F (TovaldEditor, MetersShowTheReductionsOfEveryOutput)
{
    // The fill of a 58 x 334 bar at scale 1.
    const juce::Rectangle<float> bar (840.0f, 138.0f, 58.0f, 334.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float reduction;
        juce::Rectangle<float> fill;
    } fills[] = {
        { 30.0f, { 840.8f, 140.0f, 56.4f, 163.0f } },
        { 75.0f, { 840.8f, 140.0f, 56.4f, 330.0f } },
        { 60.0f, { 840.8f, 140.0f, 56.4f, 330.0f } },
        { -2.0f, { 840.8f, 138.0f, 56.4f, 0.0f } },
        { nan, { 840.8f, 138.0f, 56.4f, 0.0f } },
    };
    // The fill sits 0.8 px in from each side and 2 px in from top and bottom, so a full fill is
    // 334 - 4 = 330 high. 60 and 75 dB both give that full height and 30 dB gives 163. A negative
    // or NaN reading gives zero height at the bar's top edge, 138.
    for (auto& c : fills)
    {
        const auto f = TovaldAudioProcessorEditor::meterFillArea (bar, c.reduction, 1.0f);
        EXPECT_FLOAT_EQ (f.getX(), c.fill.getX()) << c.reduction;
        EXPECT_FLOAT_EQ (f.getY(), c.fill.getY()) << c.reduction;
        EXPECT_FLOAT_EQ (f.getWidth(), c.fill.getWidth()) << c.reduction;
        EXPECT_FLOAT_EQ (f.getHeight(), c.fill.getHeight()) << c.reduction;
    }

    // The readout is the largest reduction shown; what is not a number counts as none.
    open();
    // The readout keeps one decimal, so 12.34 shows as 12.3; with -2 and NaN the largest reduction
    // shown is none, so it reads 0.0 dB.
    for (auto [values, text] : { std::pair { std::vector<float> { 75.0f, 12.0f }, "75.0 dB" },
                                 std::pair { std::vector<float> { -2.0f, nan }, "0.0 dB" },
                                 std::pair { std::vector<float> { 12.34f, nan }, "12.3 dB" } })
    {
        processor.channelGainReductionDb[0].store (values[0]);
        processor.channelGainReductionDb[1].store (values[1]);
        Access::tick (*editor);
        EXPECT_EQ (Access::readout (*editor), text);
    }

    // The host turns a stereo session into 16 channels while the window is open: the meters are
    // laid out again at the next tick, and the last channel's reduction shows in its own bar.
    setChannels (16);
    // At 16 channels bar 15 starts at 760 + 12 × 15 = 940 and is 9 px wide.
    EXPECT_EQ (whole (Access::meter (*editor, 15)), Rect (760 + 12 * 15, 138, 9, 334));
    EXPECT_EQ (Access::readoutBounds (*editor), Rect (760, 476, 200, 22));
    // At 16 channels the main row's knobs drop from 98 to 86 px wide.
    EXPECT_EQ (Access::knob (*editor, 0).getWidth(), 86) << "the columns narrow";
    processor.channelGainReductionDb[15].store (60.0f);
    Access::tick (*editor);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // A pixel 4 px into bar 15 and 200 px below the bar's top lies inside the 60 dB fill. The same
    // point in bar 14, whose reading is not set here, must stay low in red.
    const auto inFill = image.getPixelAt (760 + 12 * 15 + 4, 138 + 200);
    const auto inEmptyBar = image.getPixelAt (760 + 12 * 14 + 4, 138 + 200);
    EXPECT_GT (inFill.getRed(), 120) << "channel 16 shows its reduction";
    EXPECT_LT (inEmptyBar.getRed(), 60);

    // And back to two channels: the meters beyond them disappear.
    setChannels (2);
    // Back at two channels, bar 1 returns to its 58 px bounds at x 901.
    EXPECT_EQ (whole (Access::meter (*editor, 1)), Rect (901, 138, 58, 334));
    EXPECT_TRUE (Access::meter (*editor, 2).isEmpty());
}

TEST_F (TovaldEditor, TimerRepaintsOnlyWhatAChangedReadingChanges)
{
    // Sixteen channels, so the steps cover many narrow bars.
    open();
    setChannels (16);
    // A full snapshot paints the whole editor at scale 1, giving before and after images to
    // compare pixel by pixel.
    auto snapshot = [this] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };

    // Each step: new readings, then one tick. Every pixel the readings change lies in what the
    // tick repainted, so the window shows what a whole repaint would; the rest stays untouched.
    const struct
    {
        const char* what;
        std::vector<std::pair<int, float>> readings;
        bool repaints;
    } steps[] = {
        { "every channel", { { 0, 80.0f }, { 1, 7.5f }, { 2, 80.0f }, { 3, 22.5f }, { 4, 80.0f }, { 5, 37.5f }, { 6, 80.0f },
                             { 7, 52.5f }, { 8, 80.0f }, { 9, 67.5f }, { 10, 80.0f }, { 11, 3.0f }, { 12, 80.0f },
                             { 13, 0.4f }, { 14, 80.0f }, { 15, 12.0f } }, true },
        { "one channel", { { 5, 90.0f } }, true },
        { "a fall to nothing", { { 5, 0.0f } }, true },
        { "nothing new", { { 5, 0.0f } }, false },
        { "not a number after nothing", { { 5, std::numeric_limits<float>::quiet_NaN() } }, false },
    };
    // The steps are: all channels at once, one rise, a fall to 0 that must repaint, then 0 again
    // and NaN after 0, which must not repaint, since NaN counts as no reduction.
    for (auto& step : steps)
    {
        const auto before = snapshot();
        juce::RectangleList<int> repainted;
        {
            // The spy records repaint areas only while this block runs.
            vyk::test::RepaintSpy spy (*editor);
            for (auto [channel, value] : step.readings)
                processor.channelGainReductionDb[(size_t) channel].store (value);
            Access::tick (*editor);
            // Keeps the first tick's areas, then clears the spy so the second tick is judged on
            // its own.
            repainted = spy.repainted();
            spy.clear();
            Access::tick (*editor);
            EXPECT_TRUE (spy.repainted().isEmpty()) << step.what << ": a second tick with the same readings";
        }
        const auto after = snapshot();

        // changed counts every pixel that differs; outside counts those of them the first tick did
        // not mark for repaint, and it must be zero.
        int changed = 0, outside = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    outside += repainted.containsPoint (x, y) ? 0 : 1;
                }
        EXPECT_EQ (changed > 0, step.repaints) << step.what;
        EXPECT_EQ (! repainted.isEmpty(), step.repaints) << step.what;
        EXPECT_EQ (outside, 0) << step.what << ": of " << changed << " changed pixels";
        // A meter reading must never cause the makeup knob's area to be repainted.
        EXPECT_FALSE (repainted.intersectsRectangle (Access::knob (*editor, 6).getBounds())) << step.what;
        const auto area = repainted.getBounds();
        // The bounding box of the repainted areas must stay under a fifth of the window: at 980 ×
        // 542 that is 106 232 px.
        EXPECT_LT (area.getWidth() * area.getHeight(), editor->getWidth() * editor->getHeight() / 5) << step.what;
    }
}
} // namespace
