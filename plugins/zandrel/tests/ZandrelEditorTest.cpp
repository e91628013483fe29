// Zandrel's editor in process: layout at every scale, pictures, knob and fader texts, the meters,
// the layer overview and its click rule, layer binding, the detector-mode buttons and what the
// 33 ms poll redraws.

#include "PluginEditor.h"

#include "EditorTestSupport.h"
#include "ui/tests/ToolbarTestSupport.h"

#include <cmath>
#include <limits>

// Reaches into the editor's members by reference so the tests can inspect them and drive them
// directly; tick runs the poll once without a running timer.
struct ZandrelEditorTestAccess
{
    using E = ZandrelAudioProcessorEditor;
    static vyk::ui::UtilityToolbar& toolbar (E& e) { return e.toolbar; }
    static LayerOverview& overview (E& e) { return e.overview; }
    static juce::Label& uiScaleLabel (E& e) { return e.uiScaleLabel; }
    static juce::ComboBox& uiScaleBox (E& e) { return e.uiScaleBox; }
    static juce::Label& detectionLabel (E& e) { return e.detectionLabel; }
    static juce::TextButton& peak (E& e) { return e.peakButton; }
    static juce::TextButton& rms (E& e) { return e.rmsButton; }
    // Knobs are indexed in the order of the Knob enum below.
    static juce::Slider& knob (E& e, int k) { return e.knobs[(size_t) k]; }
    static juce::Label& caption (E& e, int k) { return e.knobCaptions[(size_t) k]; }
    static juce::Slider& fader (E& e, int i) { return e.weightSliders[(size_t) i]; }
    static juce::Label& channel (E& e, int i) { return e.channelLabels[(size_t) i]; }
    static GainReductionMeter& meter (E& e, int i) { return e.meters[(size_t) i]; }
    static void tick (E& e) { e.timerCallback(); }
    static int layer (E& e) { return e.currentLayer; }
    // Layout rectangles as computed by the editor's layout pass, compared with the exact figures
    // in the layout test.
    static juce::Rectangle<float> title (E& e) { return e.layout.title; }
    static juce::Rectangle<int> accentLine (E& e) { return e.layout.accentLine; }
    static juce::Rectangle<float> panel (E& e) { return e.layout.controlPanel; }
    static float brandRowTop (E& e) { return e.layout.brandRowTop; }
};

namespace
{
using Access = ZandrelEditorTestAccess;
using vyk::test::GestureCounter;
using vyk::test::TemporaryHome;

// Indices into knobs and knobCaptions; the layout test places caption k−1 in columnX[k], so this
// order fixes the columns left to right.
enum Knob
{
    tolerance,
    grMax,
    attack,
    hold,
    release
};

class ZandrelEditor : public ::testing::Test
{
protected:
    // Creates a fresh editor for the fixture's processor; tests that need parameter values seen at
    // construction set them before calling this.
    void open()
    {
        editor.reset (dynamic_cast<ZandrelAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // Takes value in the parameter's own units and normalises it first, so tests can write −3.5 dB
    // rather than a 0–1 fraction.
    void setParameter (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Reads the plain value straight from the state tree, which shows what a slider or button
    // actually wrote.
    float parameter (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    static juce::String weightId (int channelIndex) { return ZandrelAudioProcessor::makeWeightParamId (channelIndex); }

    // Clicks the overview in the middle of a layer.
    void clickLayer (int layer)
    {
        // Overview content starts 4 pixels in and is w = width − 8 wide, split into eight equal
        // layers.
        auto& overview = Access::overview (*editor);
        const float w = (float) (overview.getWidth() - 8);
        // At 940 wide, layer 3's middle is 4 + 932 × 3.5 / 8 = 411.75; y = 20 lies inside the
        // painted band.
        overview.mouseDown (vyk::test::mouseEventOn (overview, { 4.0f + w * ((float) layer + 0.5f) / 8.0f, 20.0f }));
    }

    // Destroys the editor while its processor is still alive.
    void TearDown() override { editor.reset(); }

    TemporaryHome home; // the toolbar reads its preset folder under HOME
    ZandrelAudioProcessor processor;
    std::unique_ptr<ZandrelAudioProcessorEditor> editor;
};

// Renders the component and its children at scale 1 and reads one pixel, so colours are checked as
// painted.
juce::Colour pixel (juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}

TEST_F (ZandrelEditor, SizesAndLayoutAtEveryScale)
{
    // The gain-reduction readings set below feed both the pictures and the poll, so the tick must
    // come after them.
    open();
    // Some gain reduction to look at in the pictures.
    const float strips[] = { 0.0f, 7.5f, 15.0f, 24.0f, 33.3f, 45.0f, 60.0f, 75.0f };
    for (int i = 0; i < 64; ++i)
        processor.grDbForUi[(size_t) i] = i < 8 ? strips[i] : (float) ((i * 7) % 31);
    Access::tick (*editor);
    // Returns the editor's size at each of the six scale choices; these are 980 × 642 scaled by
    // 1.0 down to 0.5 in steps of 0.1, rounded.
    const auto sizes = vyk::test::writePicturesAtAllScales (*editor, "zandrel");
    const std::vector<juce::Point<int>> expected{ { 980, 642 }, { 882, 578 }, { 784, 514 },
                                                  { 686, 449 }, { 588, 385 }, { 490, 321 } };
    EXPECT_EQ (sizes, expected);

    using R = juce::Rectangle<int>;
    // Expected bounds for scale choices 1, 4 and 6 (100 %, 70 % and 50 % by the sizes above).
    // columnX[0] is the detection block's column and columnX[1..5] are the five knob columns;
    // channel0, fader0 and meter0 are strip 0, and the other strips are offset by whole strip
    // widths.
    const struct
    {
        int choice, toolbar;
        R label, box, overview;
        int columnX[6], columnWidth, rowY, captionHeight, knobY, knobHeight, peakY, rmsY, buttonHeight;
        R channel0, fader0, meter0;
        juce::Rectangle<float> title;
        R accent;
        int knobBoxWidth, faderBoxWidth, boxHeight;
        float font;
    } rows[] = {
        { 1,
          42,
          { 760, 62, 78, 46 },
          { 842, 70, 114, 30 },
          { 20, 122, 940, 62 },
          { 20, 178, 336, 494, 652, 810 },
          150,
          204,
          16,
          220,
          108,
          224,
          254,
          30,
          { 26, 362, 105, 20 },
          { 30, 386, 63, 226 },
          { 93, 386, 34, 226 },
          { 20, 72, 940, 30 },
          { 20, 104, 940, 2 },
          78,
          70,
          18,
          12.0f },
        // Products in single precision: 30 × 0.7f truncates to 21 (20 in double).
        { 4,
          29,
          { 532, 43, 55, 32 },
          { 590, 49, 79, 20 },
          { 14, 85, 658, 43 },
          { 14, 125, 235, 346, 456, 567 },
          105,
          143,
          11,
          154,
          76,
          157,
          178,
          21,
          { 18, 253, 74, 14 },
          { 22, 271, 42, 156 },
          { 64, 271, 24, 156 },
          { 14, 50, 658, 21 },
          { 14, 71, 658, 1 },
          55,
          49,
          13,
          8.4f },
        { 6,
          21,
          { 380, 31, 39, 23 },
          { 421, 35, 57, 15 },
          { 10, 61, 470, 31 },
          { 10, 89, 168, 247, 326, 405 },
          75,
          102,
          8,
          110,
          54,
          112,
          127,
          15,
          { 13, 181, 52, 10 },
          { 17, 195, 27, 109 },
          { 44, 195, 17, 109 },
          { 10, 36, 470, 15 },
          { 10, 52, 470, 1 },
          39,
          35,
          9,
          6.0f },
    };
    auto& e = *editor;
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.choice);
        // Changing the choice re-runs the layout, so every bound below is read after it.
        vyk::test::chooseUiScale (e, row.choice);
        const float s = vyk::ui::uiScaleForChoice (row.choice);
        EXPECT_EQ (Access::toolbar (e).getBounds(), R (0, 0, e.getWidth(), row.toolbar));
        EXPECT_EQ (Access::uiScaleLabel (e).getBounds(), row.label);
        EXPECT_EQ (Access::uiScaleBox (e).getBounds(), row.box);
        EXPECT_EQ (Access::overview (e).getBounds(), row.overview);
        // Captions and knobs share their column's x and width and differ only in y and height.
        for (int k = 1; k <= 5; ++k)
        {
            EXPECT_EQ (Access::caption (e, k - 1).getBounds(),
                       R (row.columnX[k], row.rowY, row.columnWidth, row.captionHeight))
                << k;
            EXPECT_EQ (Access::knob (e, k - 1).getBounds(),
                       R (row.columnX[k], row.knobY, row.columnWidth, row.knobHeight))
                << k;
            EXPECT_EQ (Access::knob (e, k - 1).getTextBoxWidth(), row.knobBoxWidth);
            EXPECT_EQ (Access::knob (e, k - 1).getTextBoxHeight(), row.boxHeight);
        }

        // The detection block: its width depends on the fonts, so only its place is checked.
        const auto detection = Access::detectionLabel (e).getBounds();
        // The detection block's width depends on measured text, so it is checked only against its
        // range and its centring.
        const int minimum = vyk::ui::scaled (56.0f, s);
        EXPECT_GE (detection.getWidth(), minimum);
        EXPECT_LE (detection.getWidth(), row.columnWidth);
        // Centred with integer division: a 70-pixel block in a 150 column at 20 starts at 60.
        EXPECT_EQ (detection.getX(), row.columnX[0] + (row.columnWidth - detection.getWidth()) / 2);
        EXPECT_EQ (detection.getY(), row.rowY);
        EXPECT_EQ (detection.getHeight(), row.captionHeight);
        EXPECT_EQ (Access::peak (e).getBounds(),
                   R (detection.getX(), row.peakY, detection.getWidth(), row.buttonHeight));
        EXPECT_EQ (Access::rms (e).getBounds(),
                   R (detection.getX(), row.rmsY, detection.getWidth(), row.buttonHeight));

        // Strips are a whole number of pixels apart: 940 / 8 = 117 at 100 %, 658 / 8 = 82 at 70 %.
        const int stripWidth = row.overview.getWidth() / 8;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (Access::channel (e, i).getBounds(), row.channel0.translated (i * stripWidth, 0)) << i;
            EXPECT_EQ (Access::fader (e, i).getBounds(), row.fader0.translated (i * stripWidth, 0)) << i;
            EXPECT_EQ (Access::meter (e, i).getBounds(), row.meter0.translated (i * stripWidth, 0)) << i;
        }
        EXPECT_EQ (Access::fader (e, 0).getTextBoxWidth(), row.faderBoxWidth);
        EXPECT_EQ (Access::fader (e, 0).getTextBoxHeight(), row.boxHeight);

        EXPECT_EQ (Access::title (e), row.title);
        EXPECT_EQ (Access::accentLine (e), row.accent);
        // At 100 %: 72 + (30 − 26) / 2 + 1 = 75.
        EXPECT_FLOAT_EQ (Access::brandRowTop (e), row.title.getY() + (row.title.getHeight() - 26.0f * s) / 2.0f + s);
        // The panel holds the control row with 6 s to spare above and below.
        const auto panel = Access::panel (e);
        // The panel's horizontal edges follow the scale, not the integer column grid.
        EXPECT_FLOAT_EQ (panel.getX(), 20.0f * s);
        EXPECT_FLOAT_EQ (panel.getWidth(), (float) e.getWidth() - 40.0f * s);
        EXPECT_FLOAT_EQ (panel.getY(), (float) row.rowY - 6.0f * s);
        // At 100 % the panel runs from 198 to 334: the caption row at 204 and the knob bottom at
        // 328, each with 6 to spare.
        EXPECT_FLOAT_EQ (panel.getBottom(), (float) (row.knobY + row.knobHeight) + 6.0f * s);

        // A sample of labels from each part of the layout; all must use the row's font height and
        // be bold.
        for (auto* label : { &Access::uiScaleLabel (e), &Access::detectionLabel (e), &Access::caption (e, 0),
                             &Access::caption (e, 4), &Access::channel (e, 7) })
        {
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), row.font) << label->getText();
            EXPECT_TRUE (label->getFont().isBold()) << label->getText();
        }
    }
    // At 100 % the rightmost 4 pixels of the content stay empty (8 × 117 = 936 of 940).
    vyk::test::chooseUiScale (e, 1);
    // Meter 7's right edge is 127 + 7 × 117 = 946 = 20 + 936 − 10, short of the content's right
    // edge.
    EXPECT_EQ (Access::meter (e, 7).getRight(), 20 + 936 - 10);
}

TEST_F (ZandrelEditor, TextsShownAndTyped)
{
    // Channels 24–31 are layer 3; setting them before open() means the faders must pick the values
    // up when they are bound.
    for (int i = 0; i < 8; ++i)
        setParameter (weightId (24 + i), -3.5f);
    open();
    auto& e = *editor;
    // The faders are attached anew on a layer change: their texts must be this editor's still.
    clickLayer (3);
    // ASSERT because every check below assumes fader 0 is bound to channel 24.
    ASSERT_EQ (Access::layer (e), 3);
    auto& fader = Access::fader (e, 0);

    // Each slider's own text formatting: tolerance and gain with one decimal and "dB", time in
    // whole ms with 120.5 rounded to 121, and −0.01 shown without a minus sign.
    const struct
    {
        juce::Slider* slider;
        double value;
        const char* text;
    } shown[] = { { &Access::knob (e, tolerance), 6.0, "6.0 dB" },
                  { &Access::knob (e, grMax), 24.0, "24.0 dB" },
                  { &Access::knob (e, attack), 30.0, "30 ms" },
                  { &Access::knob (e, hold), 120.5, "121 ms" },
                  { &fader, -3.5, "-3.5 dB" },
                  { &fader, -0.01, "0.0 dB" } };
    for (auto& c : shown)
        EXPECT_EQ (c.slider->getTextFromValue (c.value), c.text) << c.value;
    // Reads the bound fader's live value, not a given one, so it shows the attachment set the
    // parameter's −3.5.
    EXPECT_EQ (fader.getTextFromValue (fader.getValue()), "-3.5 dB");

    GestureCounter gestures (processor);
    // Entries run in order on the same parameters, so each "unchanged" case is compared with
    // whatever the entry before it left.
    const struct
    {
        juce::Slider* slider;
        juce::String id;
        const char* typed;
        float expected; // NaN: unchanged
    } typed[] = {
        { &Access::knob (e, tolerance), "toleranceDb", "12 dB", 12.0f },
        { &Access::knob (e, attack), "attackMs", "30ms", 30.0f },
        { &Access::knob (e, attack), "attackMs", "1e9", 1000.0f },
        { &fader, weightId (24), "+3", 3.0f },
        { &Access::knob (e, grMax), "grMaxDb", "36.6 dB", 36.6f },
        { &Access::knob (e, hold), "holdMs", "abc", NAN },
        { &Access::knob (e, hold), "holdMs", "nan", NAN },
        { &Access::knob (e, grMax), "grMaxDb", "abc", NAN },
        { &fader, weightId (24), "abc", NAN },
        { &fader, weightId (24), "nan", NAN },
        { &fader, weightId (24), "-inf", NAN },
    };
    for (auto& c : typed)
    {
        const float before = parameter (c.id);
        // Counted before typing so a rejected text can be shown to have begun no gesture at all.
        const int gesturesBefore = gestures.begins.size();
        vyk::test::typeIntoSlider (*c.slider, c.typed);
        if (std::isnan (c.expected))
        {
            EXPECT_EQ (parameter (c.id), before) << c.typed;
            EXPECT_EQ (gestures.begins.size(), gesturesBefore) << c.typed;
            // After rejected text the slider falls back to showing the stored value, compared as
            // text so formatting differences do not matter.
            EXPECT_EQ (c.slider->getTextFromValue (c.slider->getValue()), c.slider->getTextFromValue (before))
                << c.typed;
        }
        else
        {
            EXPECT_NEAR (parameter (c.id), c.expected, 1.0e-4f) << c.typed;
        }
    }
    // The last accepted fader entry, "+3", must still stand after the three rejected ones.
    EXPECT_EQ (parameter (weightId (24)), 3.0f);
    EXPECT_EQ (parameter (weightId (25)), -3.5f); // only the typed-into fader's channel
    // Every gesture begun by accepted typing was also ended.
    EXPECT_EQ (gestures.openGestures(), 0);
}

// textFor picks the text by width: "12.3 dB" at 36 or more, "12.3dB" from 26 to 35, and the bare
// number at 25 or less.
TEST_F (ZandrelEditor, MetersShowTheirReading)
{
    const struct
    {
        float db;
        int width;
        const char* text;
    } texts[] = { { 12.34f, 34, "12.3dB" }, { 12.34f, 36, "12.3 dB" }, { 12.34f, 25, "12.3" }, { 12.34f, 26, "12.3dB" },
                  { -1.5f, 34, "-1.5dB" },  { 75.0f, 34, "75.0dB" },   { 0.0f, 17, "0.0" } };
    for (auto& c : texts)
        EXPECT_EQ (GainReductionMeter::textFor (c.db, c.width), c.text) << c.db << " at " << c.width;

    GainReductionMeter meter;
    meter.setSize (34, 226);
    // Colour of a filled row and of an empty one in the meter's painting.
    const juce::Colour bar (0xffe06c75), background (0xff21252b);

    // 30 dB fills half the inner height (218 × 0.5 = 109 from y 4), hanging from the top.
    meter.setGainReductionDb (30.0f);
    // Inner height 218 starting at y 4, so 30 dB fills down to y 113: rows 50 and 110 are filled,
    // 116 and 150 are not.
    EXPECT_EQ (pixel (meter, 17, 50), bar);
    EXPECT_EQ (pixel (meter, 17, 110), bar);
    EXPECT_EQ (pixel (meter, 17, 116), background);
    EXPECT_EQ (pixel (meter, 17, 150), background);

    // given is the reading passed in, bar is the value the bar is drawn from (0 to 60), and shown
    // is the value printed; non-finite readings become 0 in both, while out-of-range finite ones
    // keep their printed value.
    const struct
    {
        float given, bar, shown;
    } readings[] = { { -1.5f, 0.0f, -1.5f },
                     { 75.0f, 60.0f, 75.0f },
                     { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f },
                     { std::numeric_limits<float>::infinity(), 0.0f, 0.0f },
                     { -std::numeric_limits<float>::infinity(), 0.0f, 0.0f } };
    for (auto& r : readings)
    {
        meter.setGainReductionDb (r.given);
        EXPECT_EQ (meter.getValueDb(), r.bar) << r.given;
        EXPECT_EQ (meter.getDisplayDb(), r.shown) << r.given;
        // Row 8 is near the top, so it is filled by any bar above zero; row 200 is filled only by
        // a full 60 dB bar.
        EXPECT_EQ (pixel (meter, 17, 8), r.bar > 0.0f ? bar : background) << r.given;
        EXPECT_EQ (pixel (meter, 17, 200), r.bar >= 60.0f ? bar : background) << r.given;
    }

    // The overview takes its readings the same way.
    LayerOverview overview (processor.grDbForUi);
    // The overview reads the processor's readings array directly, so it is given values by writing
    // that array.
    overview.setSize (940, 62);
    const float given[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -1.5f, 30.0f, 75.0f };
    for (int i = 0; i < 6; ++i)
        processor.grDbForUi[(size_t) i] = given[i];
    // Needed before shownFraction reflects the new readings; the overview does not read them on
    // its own.
    overview.refreshReadings();
    // Fractions of 60 dB, clamped to 0–1: 30 dB gives 0.5 and 75 dB gives 1.
    const float shown[] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (overview.shownFraction (i), shown[i]) << given[i];
}

TEST_F (ZandrelEditor, OverviewSelectsTheLayerPaintedUnderThePointer)
{
    // At 940 × 62 the clickable area runs over x 4–935 and y 4–57. A pixel belongs to the layer
    // whose painted span contains its right part: layer 1 starts at 4 + 932 / 8 = 120.5, so x 120
    // is layer 0 and 121 is layer 1.
    const struct
    {
        int x, y, width, height, layer;
    } clicks[] = {
        // 100 %: w = 932, layer 1 painted from 120.5 (its separator at 121).
        { 4, 30, 940, 62, 0 },
        { 120, 30, 940, 62, 0 },
        { 121, 30, 940, 62, 1 },
        { 500, 30, 940, 62, 4 },
        { 935, 30, 940, 62, 7 },
        { 936, 30, 940, 62, -1 },
        { 3, 30, 940, 62, -1 },
        { 500, 3, 940, 62, -1 },
        { 500, 57, 940, 62, 4 },
        { 500, 58, 940, 62, -1 },
        // 50 %: w = 462, layer 7 painted from 408.25.
        { 408, 20, 470, 31, 6 },
        { 409, 20, 470, 31, 7 },
        { 465, 20, 470, 31, 7 },
        // Narrower than 16 pixels: still one eighth of the width each.
        { 4, 10, 20, 20, 0 },
        { 6, 10, 20, 20, 1 },
        { 15, 10, 20, 20, 7 },
        { 16, 10, 20, 20, -1 },
        { 4, 4, 8, 8, -1 },
    };
    for (auto& c : clicks)
        EXPECT_EQ (LayerOverview::layerAt (c.x, c.y, c.width, c.height), c.layer)
            << c.x << ", " << c.y << " in " << c.width << " x " << c.height;

    // Every click inside calls back, also on the layer already shown; clicks outside do not.
    LayerOverview overview (processor.grDbForUi);
    overview.setSize (940, 62);
    juce::Array<int> selected;
    // Records each callback so the test can compare what was reported with the clicks made.
    overview.onLayerSelected = [&selected] (int layer) { selected.add (layer); };
    for (float x : { 120.0f, 120.0f, 936.0f, 121.0f })
        overview.mouseDown (vyk::test::mouseEventOn (overview, { x, 30.0f }));
    // Two clicks on layer 0 report twice; x 936 is outside and reports nothing.
    EXPECT_EQ (selected, juce::Array<int> ({ 0, 0, 1 }));
    EXPECT_EQ (overview.getCurrentLayer(), 1);
}

TEST_F (ZandrelEditor, LayersRebindTheStrips)
{
    // Every channel gets a distinct weight (channel 0 at −12, channel 31 at −2.7), so any fader
    // bound to the wrong channel shows a wrong value.
    for (int ch = 0; ch < 64; ++ch)
        setParameter (weightId (ch), -12.0f + 0.3f * (float) ch);
    open();
    auto& e = *editor;
    auto weights = [this]
    {
        std::vector<float> v;
        for (int ch = 0; ch < 64; ++ch)
            v.push_back (parameter (weightId (ch)));
        return v;
    };

    // Layer 3 binds strips 0–7 to channels 24–31, labelled "Ch 25" to "Ch 32".
    clickLayer (3);
    ASSERT_EQ (Access::layer (e), 3);
    EXPECT_EQ (Access::overview (e).getCurrentLayer(), 3);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (Access::channel (e, i).getText(), "Ch " + juce::String (25 + i));
        EXPECT_FLOAT_EQ ((float) Access::fader (e, i).getValue(), parameter (weightId (24 + i))) << i;
        // Readings for the bound channels are set here and shown only after the next poll.
        processor.grDbForUi[(size_t) (24 + i)] = 3.0f * (float) i;
    }
    // The meters take their readings only on the poll, so their values are checked after it.
    Access::tick (e);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (Access::meter (e, i).getDisplayDb(), 3.0f * (float) i) << i;

    // Moving fader 0 moves channel 25's weight and no other.
    auto before = weights();
    // A synchronous notification writes through the attachment at once, so weights() can be read
    // straight after.
    Access::fader (e, 0).setValue (6.0, juce::sendNotificationSync);
    auto after = weights();
    EXPECT_FLOAT_EQ (after[24], 6.0f);
    after[24] = before[24];
    EXPECT_EQ (after, before);

    // Back on layer 0 and again on layer 3: the faders show what the parameters hold.
    clickLayer (0);
    EXPECT_EQ (Access::channel (e, 0).getText(), "Ch 1");
    EXPECT_FLOAT_EQ ((float) Access::fader (e, 0).getValue(), -12.0f);
    // Coming back to layer 3 shows the 6 dB written earlier, not a value cached from the first
    // visit.
    clickLayer (3);
    EXPECT_FLOAT_EQ ((float) Access::fader (e, 0).getValue(), 6.0f);
    EXPECT_FLOAT_EQ ((float) Access::fader (e, 7).getValue(), parameter (weightId (31)));

    // The overview: columns and bars of the current layer in its own colours. Channel 10 (layer
    // 1) has its column centre at x = 4 + 932 × 10.5 / 64, about 157; its bar hangs from the top.
    processor.grDbForUi[10] = 60.0f;
    // Channel 26 is on the current layer (3); channel 10 is on layer 1.
    processor.grDbForUi[26] = 30.0f;
    Access::tick (e);
    auto& overview = Access::overview (e);
    // The colour at channel 10's column marks a layer that is not current, and channel 27's is the
    // current layer's bar colour; after switching to layer 1 the two swap.
    EXPECT_EQ (pixel (overview, 157, 30), juce::Colour (0xff6c7a96));
    // 932 × 26 / 64 in integers is 378, so x = 389 falls inside channel 27's column; y 12 is
    // within its half-height bar and y 50 below it.
    EXPECT_EQ (pixel (overview, 4 + 932 * 26 / 64 + 7, 12), juce::Colour (0xffff7b72)); // channel 27, layer 3
    EXPECT_EQ (pixel (overview, 4 + 932 * 26 / 64 + 7, 50), juce::Colour (0xff2b3340)); // below its half bar
    EXPECT_EQ (pixel (overview, 4 + 932 * 2 / 64 + 7, 30), juce::Colour (0xff20242c));  // channel 3, layer 0
    clickLayer (1);
    EXPECT_EQ (pixel (overview, 157, 30), juce::Colour (0xffff7b72));
    EXPECT_EQ (pixel (overview, 4 + 932 * 26 / 64 + 7, 12), juce::Colour (0xff6c7a96));
}

// Layer 5, strip 2 is channel 5 × 8 + 2 = 42.
TEST_F (ZandrelEditor, ClosingInTheMiddleOfAFaderDragEndsItsGesture)
{
    open();
    clickLayer (5);
    GestureCounter gestures (processor);
    auto& fader = Access::fader (*editor, 2);
    // A mouse press on the fader's centre begins a gesture on the bound weight and leaves it open.
    fader.mouseDown (vyk::test::mouseEventOn (fader, fader.getLocalBounds().getCentre().toFloat()));
    ASSERT_EQ (gestures.openGestures(), 1);
    EXPECT_EQ (gestures.begins[0], processor.apvts.getParameter (weightId (42))->getParameterIndex());
    // Destroying the editor while the drag is open must end that gesture.
    editor.reset();
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (ZandrelEditor, DetectorModeButtonsFollowTheParameter)
{
    open();
    auto& e = *editor;
    // Button and text colours for the selected mode and for the other one.
    const juce::Colour on (0x2a7fb5ff), onText (0xff7fb5ff), off (0x12121922), offText (0xff8998ad);
    auto expectSelected = [&] (juce::TextButton& selected, juce::TextButton& other)
    {
        EXPECT_EQ (selected.findColour (juce::TextButton::buttonColourId), on);
        EXPECT_EQ (selected.findColour (juce::TextButton::buttonOnColourId), on);
        EXPECT_EQ (selected.findColour (juce::TextButton::textColourOffId), onText);
        EXPECT_EQ (selected.findColour (juce::TextButton::textColourOnId), onText);
        EXPECT_EQ (other.findColour (juce::TextButton::buttonColourId), off);
        EXPECT_EQ (other.findColour (juce::TextButton::textColourOffId), offText);
    };
    auto& peak = Access::peak (e);
    auto& rms = Access::rms (e);
    expectSelected (rms, peak); // the default is RMS

    setParameter ("detectorMode", 0.0f);
    GestureCounter gestures (processor);
    // Clicking the mode that is already selected must not begin a gesture or write the parameter.
    peak.onClick(); // already Peak: nothing is sent
    EXPECT_TRUE (gestures.begins.isEmpty());
    EXPECT_EQ (parameter ("detectorMode"), 0.0f);
    expectSelected (peak, rms);

    // Switching to RMS sends exactly one begin and one end and sets the parameter to 1.
    rms.onClick();
    EXPECT_EQ (gestures.begins.size(), 1);
    EXPECT_EQ (gestures.ends.size(), 1);
    EXPECT_EQ (parameter ("detectorMode"), 1.0f);
    expectSelected (rms, peak);

    // The host changes the mode: the buttons follow at the next tick.
    setParameter ("detectorMode", 0.0f);
    // The poll, not the parameter change itself, recolours the buttons.
    Access::tick (e);
    expectSelected (peak, rms);
}

TEST_F (ZandrelEditor, ThePollRedrawsOnlyWhatChanged)
{
    open();
    auto& e = *editor;
    // A first tick brings everything up to date, so the spy records only what later ticks repaint.
    Access::tick (e);
    vyk::test::RepaintSpy spy (e);
    // Passes only if something was repainted and every repainted rectangle lies wholly inside one
    // allowed area.
    auto only = [&spy] (std::initializer_list<juce::Rectangle<int>> allowed) {
        EXPECT_FALSE (spy.repainted().isEmpty());
        for (auto& area : spy.repainted())
        {
            bool inside = false;
            for (auto& a : allowed)
                inside = inside || a.contains (area);
            EXPECT_TRUE (inside) << area.toString();
        }
    };

    // Nothing changed: nothing is repainted, the mode buttons and strip labels included.
    for (int i = 0; i < 3; ++i)
        Access::tick (e);
    EXPECT_TRUE (spy.repainted().isEmpty());

    // One channel's reading changes: of its meter and its overview column, only the rows where
    // the bar grew and the meter's text.
    processor.grDbForUi[3] = 12.0f;
    // 12 dB is a fifth of 60, so only a fifth of the bar's height changes.
    Access::tick (e);
    auto& overview = Access::overview (e);
    // In the meter 12 dB fills 0.2 × 218 ≈ 43.6 rows from y 4, so row 47 is newly painted; row
    // 220, near the bottom, is repainted too, while row 150 between them is not.
    const auto meter = Access::meter (e, 3).getBounds();
    // Column 3 at w = 932; its bar (42 rows from 9.94) grows by a fifth of its height.
    const auto column = juce::Rectangle<float> (4.0f + 932.0f * 3.0f / 64.0f, 8.0f, 932.0f / 64.0f, 14.0f)
                            .getSmallestIntegerContainer()
                            .expanded (1, 0)
                            + overview.getPosition();
    // The column rectangle is the column's new bar rows, widened by a pixel each side to its
    // integer container.
    only ({ column, meter });
    EXPECT_TRUE (spy.repainted().containsPoint (meter.getPosition() + juce::Point<int> (17, 47)));
    EXPECT_TRUE (spy.repainted().containsPoint (meter.getPosition() + juce::Point<int> (17, 220)));
    EXPECT_FALSE (spy.repainted().containsPoint (meter.getPosition() + juce::Point<int> (17, 150)));
    spy.clear();

    // A host change of the mode recolours the two buttons, once.
    setParameter ("detectorMode", 0.0f);
    // The recolour happens on the first tick after the host's change; the next tick repaints
    // nothing.
    Access::tick (e);
    only ({ Access::peak (e).getBounds(), Access::rms (e).getBounds() });
    spy.clear();
    Access::tick (e);
    EXPECT_TRUE (spy.repainted().isEmpty());
}

TEST_F (ZandrelEditor, AlwaysOpensOnLayerZeroAtFullScale)
{
    juce::MemoryBlock before;
    // State captured before the editor opens, to compare with the state after it closes.
    processor.getStateInformation (before);
    open();
    vyk::test::chooseUiScale (*editor, 6);
    // Layer 5 shows channels 41–48 at the 50 % scale.
    clickLayer (5);
    EXPECT_EQ (editor->getWidth(), 490);
    EXPECT_EQ (Access::channel (*editor, 0).getText(), "Ch 41");
    editor.reset();

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_TRUE (after == before); // neither the scale nor the layer is stored

    open();
    // A new editor starts at 100 % and layer 0 even though the last one was left at 50 % on layer
    // 5.
    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (editor->getHeight(), 642);
    EXPECT_EQ (Access::uiScaleBox (*editor).getSelectedId(), 1);
    EXPECT_EQ (Access::layer (*editor), 0);
    EXPECT_EQ (Access::overview (*editor).getCurrentLayer(), 0);
    EXPECT_EQ (Access::channel (*editor, 0).getText(), "Ch 1");
    // Fader 0 of the new editor drives channel 0, so the faders are bound to layer 0 and not just
    // labelled for it.
    Access::fader (*editor, 0).setValue (2.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameter (weightId (0)), 2.5f);
}

TEST (ZandrelKnobLookAndFeel, FollowsTheScaleUpTo1Point2)
{
    float scale = 2.0f;
    // The look-and-feel keeps a pointer to scale and reads it on each call, so changing scale
    // later changes its results.
    ZandrelAudioProcessorEditor::ScaledRotaryLookAndFeel lookAndFeel (&scale);
    juce::ComboBox box;
    juce::TextButton button;
    // At scale 2 the knob geometry's factor is capped at 1.2, while the combo-box font grows with
    // the full scale (12 × 2).
    EXPECT_FLOAT_EQ (lookAndFeel.knobGeometry (0, 0, 60, 60).k, 1.2f);       // the knob stops at 1.2
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 24.0f); // the combo-box font does not
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 30).getHeight(), 16.2f);
    EXPECT_TRUE (lookAndFeel.getTextButtonFont (button, 30).isBold());
    scale = 1.0f;
    // At scale 1 the 60 × 60 knob's line width and arc radius follow from the uncapped scale.
    const auto k = lookAndFeel.knobGeometry (0, 0, 60, 60);
    EXPECT_FLOAT_EQ (k.lineWidth, 4.16f);
    EXPECT_FLOAT_EQ (k.arcRadius, 23.92f);
}

// The detection block is as wide as its texts need (the caption's width + 14, the wider button
// text's + 22, rounded halves away from zero), no narrower than 56 and no wider than its column,
// and centred in the column. The editor tests cannot choose the text widths; the layout can be given them.
TEST (ZandrelEditorLayout, DetectionBlockIsAsWideAsItsTexts)
{
    // scale and the two measured text widths are inputs; width and x are the expected detection
    // block.
    const struct
    {
        float scale, captionWidth, buttonTextWidth;
        int width, x;
    } cases[] = {
        { 1.0f, 10.0f, 10.0f, 56, 20 + (150 - 56) / 2 },   // the minimum
        { 1.0f, 60.5f, 20.0f, 75, 20 + (150 - 75) / 2 },   // 74.5 rounds up
        { 1.0f, 40.0f, 70.0f, 92, 20 + (150 - 92) / 2 },   // the buttons' text is wider
        { 1.0f, 400.0f, 0.0f, 150, 20 },                   // held to the column
        { 0.5f, 10.0f, 10.0f, 28, 10 + (75 - 28) / 2 },    // the minimum at 50 %
    };
    for (const auto& c : cases)
    {
        ZandrelEditorLayout::Input input;
        input.scale = c.scale;
        input.width = vyk::ui::scaled (980.0f, c.scale);
        input.height = vyk::ui::scaled (642.0f, c.scale);
        // The toolbar height is fixed here; it moves the layout only vertically, and only
        // horizontal positions are checked.
        input.toolbarHeight = 42;
        input.detectionCaptionWidth = c.captionWidth;
        input.detectionButtonTextWidth = c.buttonTextWidth;
        // The layout is a plain function of its input, so measured text widths can be passed in
        // directly without fonts.
        const auto layout = layOutZandrelEditor (input);
        EXPECT_EQ (layout.detectionCaption.getWidth(), c.width) << c.captionWidth << " " << c.buttonTextWidth;
        EXPECT_EQ (layout.detectionCaption.getX(), c.x);
        EXPECT_EQ (layout.peakButton.getWidth(), c.width);
        EXPECT_EQ (layout.rmsButton.getX(), c.x);
    }
}
} // namespace
