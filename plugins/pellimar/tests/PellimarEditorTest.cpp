// Pellimar's editor in process: layout at every scale, pictures, the UI-scale choice, the channel
// table and status as the published values drive them, the controls and what the poll repaints.

#include "PluginEditor.h"
#include "UpmixFormats.h"

#include "EditorTestSupport.h"
#include "ui/tests/ToolbarTestSupport.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

// Names the editor's members for the tests and gives a way to run its poll on demand. Each
// accessor returns a reference, so a test reads and acts on the live components.
struct PellimarEditorTestAccess
{
    using E = PellimarAudioProcessorEditor;
    using Row = std::array<juce::Label, E::numColumns>;
    // Runs the editor's timer callback directly, so a test sees the published values applied at
    // once instead of waiting for a timer tick.
    static void refresh (E& e) { e.timerCallback(); }
    static float uiScale (E& e) { return e.uiScale; }
    static vyk::ui::UtilityToolbar& toolbar (E& e) { return e.toolbar; }
    static juce::Label& title (E& e) { return e.titleLabel; }
    static juce::Label& status (E& e) { return e.statusLabel; }
    static juce::TextButton& active (E& e) { return e.activeButton; }
    static juce::TextButton& bypass (E& e) { return e.bypassButton; }
    static juce::GroupComponent& setup (E& e) { return e.setupGroup; }
    static juce::GroupComponent& inputs (E& e) { return e.inputGroup; }
    static juce::GroupComponent& outputs (E& e) { return e.outputGroup; }
    static juce::ComboBox& outputFormat (E& e) { return e.outputFormatBox; }
    static juce::ComboBox& steeringCurve (E& e) { return e.steeringCurveBox; }
    static Row& inputNumbers (E& e) { return e.inputIndexLabels; }
    static Row& inputNames (E& e) { return e.inputNameLabels; }
    static Row& inputLevels (E& e) { return e.inputLevelLabels; }
    static Row& outputNumbers (E& e) { return e.outputIndexLabels; }
    static Row& outputNames (E& e) { return e.outputNameLabels; }
    static Row& outputLevels (E& e) { return e.outputLevelLabels; }

    // A slider's caption by its text, a slider by its parameter.
    static juce::Label& caption (E& e, const char* text)
    {
        // Captions are found by their visible text, so a caption with different wording makes the
        // lookup throw instead of matching another label.
        auto found = std::find_if (e.sliderCaptions.begin(), e.sliderCaptions.end(),
                                   [text] (auto& label) { return label.getText() == text; });
        if (found == e.sliderCaptions.end())
            throw std::runtime_error (std::string ("no caption ") + text);
        return *found;
    }
    static juce::Slider& slider (E& e, const char* id)
    {
        // Sliders are found by the parameter ID they carry as a component ID, the same key the
        // fixture's own slider lookup uses.
        auto* found = vyk::test::findChild<juce::Slider> (e, id);
        if (found == nullptr)
            throw std::runtime_error (std::string ("no slider ") + id);
        return *found;
    }

    // Every placed child at 100 %, by what the layout table calls it.
    static std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layoutAtFullScale (E& e)
    {
        // Expected bounds at 100 %, where the editor is 1040 × 722.
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> rows {
            { &e.toolbar, { 0, 0, 1040, 42 } },
            { &e.titleLabel, { 220, 62, 600, 46 } },
            { &e.uiScaleLabel, { 820, 62, 78, 46 } },
            { &e.uiScaleBox, { 902, 70, 114, 30 } },
            { &e.setupGroup, { 20, 116, 1000, 310 } },
            { &e.statusLabel, { 32, 144, 976, 20 } },
            { &e.outputFormatLabel, { 32, 170, 132, 26 } },
            { &e.outputFormatBox, { 164, 170, 220, 26 } },
            { &e.activeButton, { 396, 170, 118, 26 } },
            { &e.bypassButton, { 522, 170, 118, 26 } },
            { &e.steeringCurveLabel, { 32, 332, 176, 24 } },
            { &e.steeringCurveBox, { 208, 332, 220, 24 } },
            { &e.inputGroup, { 20, 434, 496, 268 } },
            { &e.outputGroup, { 524, 434, 496, 268 } },
        };
        // Two caption and slider pairs share each row: the left caption at x 32 with its slider at
        // 208, the right caption at 542 with its slider at 670.
        const struct
        {
            const char* caption1;
            const char* slider1;
            const char* caption2;
            const char* slider2;
        } sliderRows[] = {
            { "Stereo Detect Threshold", "detectThresholdDb", "Center Gain", "centerGainDb" },
            { "Surround Gain", "surroundGainDb", "LFE Gain", "lfeGainDb" },
            { "Width", "widthPercent", "Center Divergence", "centerDivergence" },
            { "Surround Steering", "surroundSteering", "LFE Crossover", "lfeCrossoverHz" },
        };
        // Rows are 32 pixels apart and 24 high, leaving 8 pixels between sliders. The
        // steering-curve row at 332 continues the same step.
        const int ys[] = { 204, 236, 268, 300 };
        for (size_t r = 0; r < 4; ++r)
        {
            rows.push_back ({ &caption (e, sliderRows[r].caption1), { 32, ys[r], 176, 24 } });
            rows.push_back ({ &slider (e, sliderRows[r].slider1), { 208, ys[r], 320, 24 } });
            rows.push_back ({ &caption (e, sliderRows[r].caption2), { 542, ys[r], 128, 24 } });
            rows.push_back ({ &slider (e, sliderRows[r].slider2), { 670, ys[r], 338, 24 } });
        }
        for (size_t i = 0; i < E::numColumns; ++i)
        {
            // Columns step 59 pixels while cells are 55 wide, leaving 2 pixels on either side. The
            // eighth input column starts at 32 + 7 × 59 = 445 and ends at 500, inside the input
            // group's right edge at 20 + 496 = 516.
            const int column = 59 * (int) i;
            rows.push_back ({ &e.inputIndexLabels[i], { 32 + column, 464, 55, 20 } });
            rows.push_back ({ &e.inputNameLabels[i], { 32 + column, 488, 55, 24 } });
            rows.push_back ({ &e.inputLevelLabels[i], { 32 + column, 516, 55, 22 } });
            // Output columns repeat the input pattern 504 pixels further right, the same distance
            // as between the groups' x positions of 20 and 524.
            rows.push_back ({ &e.outputIndexLabels[i], { 536 + column, 464, 55, 20 } });
            rows.push_back ({ &e.outputNameLabels[i], { 536 + column, 488, 55, 24 } });
            rows.push_back ({ &e.outputLevelLabels[i], { 536 + column, 516, 55, 22 } });
        }
        return rows;
    }
};

namespace
{
using Access = PellimarEditorTestAccess;
using vyk::test::TemporaryHome;

// The texts of a row of the table, joined by spaces.
std::string texts (const Access::Row& row)
{
    // Empty cells are still joined, so a row of eight empty labels reads as seven spaces.
    juce::StringArray all;
    for (auto& label : row)
        all.add (label.getText());
    return all.joinIntoString (" ").toStdString();
}

// Per column: "1" for a cell at full alpha, "d" for one dimmed to 0.35, "?" for anything else.
std::string dimming (const Access::Row& row)
{
    juce::String result;
    for (auto& label : row)
    {
        // 0.35 × 255 is 89.25, which rounds to 89. Any alpha other than 255 or 89 shows as "?", so
        // an unexpected dimming appears in the compared string.
        const int alpha = juce::roundToInt (label.getAlpha() * 255.0f);
        result << (alpha == 255 ? "1" : alpha == 89 ? "d" : "?");
    }
    return result.toStdString();
}

class PellimarEditor : public ::testing::Test
{
protected:
    // createEditor returns the base type. The cast gives null for any other editor class, which
    // the assertion then reports.
    void open()
    {
        editor.reset (dynamic_cast<PellimarAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // The values the processor would publish for the editor after a block, set by hand instead of
    // by running audio.
    struct Published
    {
        int inputs, outputs, detected, active;
        float format; // the raw value of "outputFormat"
    };

    // Writes straight into the processor's published fields, so a test controls the table and the
    // status line directly.
    void publish (const Published& p)
    {
        processor.numInputChannels = p.inputs;
        processor.numOutputChannels = p.outputs;
        // A count of 1 or more reads as true for both the detector flag and the up-mix flag.
        processor.publishStatus ({ p.detected >= 1, p.active >= 1 });
        // Stores the raw value directly, past the parameter's own range handling, so values such
        // as NaN or 5.5 reach the editor's format lookup.
        processor.outputFormatParam->store (p.format);
    }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // The value is given in the parameter's plain units and converted to the 0 to 1 range the
        // host call takes.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Reads the plain value the processing reads, not the normalised one.
    float parameter (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    juce::Slider& slider (const char* id)
    {
        auto* s = vyk::test::findChild<juce::Slider> (*editor, id);
        EXPECT_NE (s, nullptr) << id;
        return *s;
    }

    // Destroys the editor while the processor and the temporary home still exist.
    void TearDown() override { editor.reset(); }

    // Declared first, so it is constructed before the processor and destroyed after it.
    TemporaryHome home; // the toolbar reads its preset folder under HOME
    PellimarAudioProcessor processor;
    std::unique_ptr<PellimarAudioProcessorEditor> editor;
};

TEST_F (PellimarEditor, SizesAndLayoutAtEveryScale)
{
    open();
    // Pictures of a live table: stereo up-mixed into 5.1.
    publish ({ 2, 6, 1, 1, 3.0f });
    // The -119.9 on the fifth output puts the silence text into the pictures.
    const float levels[] = { -12.3f, -14.0f, -15.6f, -30.2f, -119.9f, -18.4f };
    for (size_t i = 0; i < std::size (levels); ++i)
        processor.outputLevelDb[i] = levels[i];
    processor.inputLevelDb[0] = -9.8f;
    processor.inputLevelDb[1] = -10.4f;
    Access::refresh (*editor);
    const auto sizes = vyk::test::writePicturesAtAllScales (*editor, "pellimar");
    // The sizes run from 100 % down to 50 % in steps of 10 %. For example, 1040 × 722 times 0.9
    // gives 936 × 649.8, expected as 936 × 650.
    const std::vector<juce::Point<int>> expected { { 1040, 722 }, { 936, 650 }, { 832, 578 },
                                                   { 728, 505 }, { 624, 433 }, { 520, 361 } };
    EXPECT_EQ (sizes, expected);

    // Both name and component ID go into the failure message, so a failing child can be identified
    // by either one.
    for (auto& [component, bounds] : Access::layoutAtFullScale (*editor))
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getComponentID();
    // The header's left strip belongs to the brand mark.
    const juce::Rectangle<int> brandStrip (20, 62, 200, 46);
    // Visible children must stay out of x 20 to 220 of the header. The title, starting at x 220,
    // only shares that edge, and Rectangle::intersects does not count a shared edge.
    for (auto* child : editor->getChildren())
    {
        EXPECT_FALSE (child->isVisible() && child->getBounds().intersects (brandStrip)) << child->getComponentID();
    }

    // Spot checks at three scale choices. An empty rectangle skips that bounds check, and a column
    // of 0 skips the column-step check.
    const struct
    {
        int choice;
        juce::Rectangle<int> title, setup, inputs, outputs;
        int column, inset;
    } scales[] = {
        { 2, { 198, 56, 540, 41 }, { 18, 104, 900, 279 }, { 18, 390, 446, 242 }, { 471, 390, 447, 242 }, 0, 2 },
        { 4, {}, {}, {}, {}, 41, 1 },
        { 6, { 110, 31, 300, 23 }, { 10, 58, 500, 155 }, { 10, 217, 248, 134 }, {}, 29, 1 },
    };
    for (auto& s : scales)
    {
        // Choice 2 is 90 %, so the title's x of 220 becomes 198 and its width of 600 becomes 540.
        // Choice 6 halves them to 110 and 300.
        vyk::test::chooseUiScale (*editor, s.choice);
        if (! s.title.isEmpty())
        {
            EXPECT_EQ (Access::title (*editor).getBounds(), s.title) << s.choice;
            EXPECT_EQ (Access::setup (*editor).getBounds(), s.setup) << s.choice;
            EXPECT_EQ (Access::inputs (*editor).getBounds(), s.inputs) << s.choice;
        }
        if (! s.outputs.isEmpty())
        {
            EXPECT_EQ (Access::outputs (*editor).getBounds(), s.outputs) << s.choice;
        }
        const auto first = Access::inputLevels (*editor)[0].getBounds();
        const auto second = Access::inputLevels (*editor)[1].getBounds();
        // Insets are measured from the group's left edge plus a scaled 10-pixel margin. At 100 %
        // that is 20 + 10 = 30, and the first cell at 32 gives an inset of 2.
        const int left = Access::inputs (*editor).getX() + vyk::ui::scaled (10.0f, Access::uiScale (*editor));
        EXPECT_EQ (first.getX() - left, s.inset) << s.choice;
        if (s.column > 0)
        {
            EXPECT_EQ (second.getX() - first.getX(), s.column) << s.choice;
            // A cell fills its column less the inset on both sides: at choice 4, a column of 41
            // with an inset of 1 leaves a width of 39.
            EXPECT_EQ (first.getWidth(), s.column - 2 * s.inset) << s.choice;
        }
    }

    // At 50 %: the toolbar follows, fonts and text boxes shrink, bold where asked.
    EXPECT_EQ (Access::toolbar (*editor).getPreferredHeight(), 21);
    EXPECT_FLOAT_EQ (Access::title (*editor).getFont().getHeight(), 13.0f);
    EXPECT_TRUE (Access::title (*editor).getFont().isBold());
    EXPECT_TRUE (Access::status (*editor).getFont().isBold());
    // Name cells are bold while level cells are not.
    EXPECT_TRUE (Access::inputNames (*editor)[3].getFont().isBold());
    EXPECT_FALSE (Access::outputLevels (*editor)[3].getFont().isBold());
    EXPECT_FLOAT_EQ (Access::outputLevels (*editor)[3].getFont().getHeight(), 5.5f);
    EXPECT_EQ (slider ("widthPercent").getTextBoxWidth(), 44);
    EXPECT_EQ (slider ("widthPercent").getTextBoxHeight(), 12);
}

TEST_F (PellimarEditor, UiScaleChoiceIsKeptInTheProcessorOnly)
{
    // The choice is stored before the editor opens, so the opening size must come from the
    // processor's value: choice 3 is 80 %, and 1040 × 0.8 = 832.
    processor.uiScaleChoice = 3;
    open();
    EXPECT_EQ (vyk::test::findChild<juce::ComboBox> (*editor, "uiScaleBox")->getText(), "80%");
    EXPECT_EQ (editor->getWidth(), 832);
    EXPECT_EQ (editor->getHeight(), 578);
    EXPECT_EQ (processor.uiScaleChoice.load(), 3);

    vyk::test::chooseUiScale (*editor, 6);
    EXPECT_EQ (processor.uiScaleChoice.load(), 6);
    EXPECT_FLOAT_EQ (Access::uiScale (*editor), 0.5f);
    EXPECT_EQ (editor->getWidth(), 520);
    EXPECT_EQ (editor->getHeight(), 361);
    // The scale choice stays out of the parameter state tree, so it is not saved with the
    // parameters.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiScaleChoice"));

    editor.reset();
    // Out-of-range stored choices open at the nearest valid one: 1 for 0 and for -2, and 6 for 7.
    // The stored number is left as it was.
    for (auto [stored, shown] : { std::pair { 0, 1 }, std::pair { -2, 1 }, std::pair { 7, 6 } })
    {
        processor.uiScaleChoice = stored;
        open();
        EXPECT_EQ (vyk::test::findChild<juce::ComboBox> (*editor, "uiScaleBox")->getSelectedId(), shown) << stored;
        EXPECT_EQ (processor.uiScaleChoice.load(), stored) << "opening wrote the choice back";
    }
}

TEST_F (PellimarEditor, StatusIndicatorsAndChannelTable)
{
    open();
    // Before the first refresh.
    EXPECT_EQ (Access::status (*editor).getText().toStdString(), "Status: READY");
    // Until the first refresh the bypass indicator is the lit one.
    EXPECT_TRUE (Access::bypass (*editor).getToggleState());
    EXPECT_EQ (texts (Access::inputNames (*editor)), "       ");

    // A NaN format must show the roles of the default "5.1", just as formatIndexOf reads it for
    // the processing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* upmixing = "Status: Stereo-only detected -> UpMix active";
    const char* multichannel = "Status: Multichannel passthrough";
    const struct
    {
        const char* what;
        Published published;
        const char* status;
        bool activeLit;
        const char* inputNames;
        const char* outputNames;
        const char* inputDimming;
        const char* outputDimming;
    } cases[] = {
        { "2 in, 6 out, 5.1 up-mixed", { 2, 6, 1, 1, 3.0f }, upmixing, true, "L R - - - - - -",
          "L R C Lfe Ls Rs - -", "11dddddd", "111111dd" },
        { "6 in, not detected", { 6, 6, 0, 0, 3.0f }, multichannel, false, "In1 In2 In3 In4 In5 In6 - -",
          "L R C Lfe Ls Rs - -", "111111dd", "111111dd" },
        { "7.1 Film on 8 outputs", { 2, 8, 1, 1, 10.0f }, upmixing, true, "L R - - - - - -",
          "L C R Lm Rm Ls Rs Lfe", "11dddddd", "11111111" },
        { "Mono on 2 outputs", { 2, 2, 1, 1, 0.0f }, upmixing, true, "L R - - - - - -", "C - - - - - - -",
          "11dddddd", "11dddddd" },
        { "no inputs", { 0, 2, 0, 0, 1.0f }, multichannel, false, "- - - - - - - -", "L R - - - - - -",
          "dddddddd", "11dddddd" },
        { "stereo detected, not up-mixed", { 2, 6, 1, 0, 3.0f }, "Status: Stereo-only detected -> passthrough", false,
          "L R - - - - - -", "L R C Lfe Ls Rs - -", "11dddddd", "111111dd" },
        // The roles shown follow the rule the processing reads the format with.
        { "format not a number", { 2, 6, 1, 1, nan }, upmixing, true, "L R - - - - - -", "L R C Lfe Ls Rs - -",
          "11dddddd", "111111dd" },
        { "format half-way between two", { 2, 4, 1, 1, 5.5f }, upmixing, true, "L R - - - - - -",
          "L C R Cs - - - -", "11dddddd", "1111dddd" },
    };
    // Each case publishes every count, flag and format anew, so no case depends on the one before
    // it.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        publish (c.published);
        Access::refresh (*editor);
        EXPECT_EQ (Access::status (*editor).getText().toStdString(), c.status);
        EXPECT_EQ (Access::active (*editor).getToggleState(), c.activeLit);
        EXPECT_EQ (Access::bypass (*editor).getToggleState(), ! c.activeLit);
        // The lit indicator is at full alpha and the other at 199/255, about 0.78.
        auto& lit = c.activeLit ? Access::active (*editor) : Access::bypass (*editor);
        auto& unlit = c.activeLit ? Access::bypass (*editor) : Access::active (*editor);
        EXPECT_FLOAT_EQ (lit.getAlpha(), 1.0f);
        EXPECT_FLOAT_EQ (unlit.getAlpha(), 199.0f / 255.0f);

        // Two up-mixed inputs are named L and R, and six undetected inputs are named In1 to In6.
        // Output names follow the format's roles, so "Mono" names only the first output, and 5.5
        // rounds to index 6, "LCRS".
        EXPECT_EQ (texts (Access::inputNames (*editor)), c.inputNames);
        EXPECT_EQ (texts (Access::outputNames (*editor)), c.outputNames);
        // Dimming follows the channel counts, not the roles. "Mono" on two outputs leaves the
        // second column at full alpha even though its name is "-", and with no inputs every input
        // column is dimmed.
        for (auto* row : { &Access::inputNumbers (*editor), &Access::inputNames (*editor), &Access::inputLevels (*editor) })
            EXPECT_EQ (dimming (*row), c.inputDimming);
        for (auto* row : { &Access::outputNumbers (*editor), &Access::outputNames (*editor), &Access::outputLevels (*editor) })
            EXPECT_EQ (dimming (*row), c.outputDimming);
    }
    // Channel numbers read 1 to 8 whatever the counts.
    EXPECT_EQ (texts (Access::inputNumbers (*editor)), "1 2 3 4 5 6 7 8");
}

TEST_F (PellimarEditor, LevelTexts)
{
    open();
    const struct
    {
        float level;
        const char* text;
    } levels[] = {
        { -120.0f, "-inf dB" },  { -119.5f, "-inf dB" },   { -119.46f, "-inf dB" }, // shown as -119.5: silence
        { -119.4f, "-119.4 dB" }, { -119.44f, "-119.4 dB" }, { -3.04f, "-3.0 dB" },
        { 0.0f, "0.0 dB" },       { 6.26f, "6.3 dB" },
    };
    // Eight inputs and eight outputs, so every column shows a level.
    publish ({ 8, 8, 0, 0, 3.0f });
    for (size_t i = 0; i < std::size (levels); ++i)
    {
        processor.inputLevelDb[i] = levels[i].level;
        // Outputs get the list in reverse, so each text is also checked in a different column.
        processor.outputLevelDb[i] = levels[std::size (levels) - 1 - i].level;
    }
    Access::refresh (*editor);
    for (size_t i = 0; i < std::size (levels); ++i)
    {
        const juce::String expected (levels[i].text);
        EXPECT_EQ (Access::inputLevels (*editor)[i].getText(), expected) << levels[i].level;
        EXPECT_EQ (Access::outputLevels (*editor)[std::size (levels) - 1 - i].getText(), expected);
    }
    // levelText is static, so the NaN case is checked without going through the table.
    EXPECT_EQ (PellimarAudioProcessorEditor::levelText (std::numeric_limits<float>::quiet_NaN()), "-inf dB");
    // The widest texts, to be looked at in the smallest cells.
    vyk::test::writePicture (*editor, "pellimar-levels-100");
    // Choice 6 is 50 %.
    vyk::test::chooseUiScale (*editor, 6);
    vyk::test::writePicture (*editor, "pellimar-levels-50");

    // Channels beyond the counts read "-", whatever their level.
    publish ({ 3, 1, 0, 0, 3.0f });
    // Inputs 1 to 3 hold -120, -119.5 and -119.46, which all read as silence. The single output
    // column holds the last entry, 6.26, which shows as "6.3 dB".
    Access::refresh (*editor);
    EXPECT_EQ (texts (Access::inputLevels (*editor)), "-inf dB -inf dB -inf dB - - - - -");
    EXPECT_EQ (texts (Access::outputLevels (*editor)), "6.3 dB - - - - - - -");
}

TEST_F (PellimarEditor, PollRepaintsOnlyWhatChanged)
{
    open();
    publish ({ 2, 6, 1, 1, 3.0f });
    for (size_t i = 0; i < 8; ++i)
        processor.inputLevelDb[i] = processor.outputLevelDb[i] = -20.0f;
    // The first refresh brings every label up to date, so the spy records only later changes.
    Access::refresh (*editor);

    // The spy gathers the regions repainted from here on until it is cleared.
    vyk::test::RepaintSpy spy (*editor);
    // Nothing changed since the last refresh, so nothing may be repainted.
    Access::refresh (*editor);
    EXPECT_TRUE (spy.repainted().isEmpty()) << spy.repainted().getBounds().toString();

    // A change below the shown tenth changes nothing either.
    processor.outputLevelDb[2] = -20.02f;
    Access::refresh (*editor);
    EXPECT_TRUE (spy.repainted().isEmpty()) << spy.repainted().getBounds().toString();

    processor.inputLevelDb[1] = -12.5f;
    Access::refresh (*editor);
    // Only that one level cell is repainted.
    EXPECT_EQ (spy.repainted().getBounds(), Access::inputLevels (*editor)[1].getBounds());

    // A third input lights its column: its three cells, nothing else.
    spy.clear();
    processor.numInputChannels = 3;
    Access::refresh (*editor);
    // The union of the number cell and the level cell also covers the name cell between them, so
    // it is exactly the column's three cells.
    const auto column = Access::inputNumbers (*editor)[2].getBounds().getUnion (Access::inputLevels (*editor)[2].getBounds());
    EXPECT_EQ (spy.repainted().getBounds(), column);

    // The up-mix stops: the status and both indicators change, the table does not.
    spy.clear();
    // Keeps the detector's verdict and clears only the up-mix flag, so the status changes from
    // up-mixing to passthrough.
    processor.publishStatus ({ processor.readStatus().stereoOnlyDetected, false });
    Access::refresh (*editor);
    // The union of the status line and the bypass button also covers the active button, which lies
    // between them.
    const auto header = Access::status (*editor).getBounds().getUnion (Access::bypass (*editor).getBounds());
    EXPECT_TRUE (header.contains (spy.repainted().getBounds())) << spy.repainted().getBounds().toString();
}

TEST_F (PellimarEditor, ControlsReachTheirParameters)
{
    open();
    const struct
    {
        const char* id;
        double value;
        const char* shown;
    } sliders[] = {
        { "detectThresholdDb", -60.0, "-60.0 dB" }, { "centerGainDb", 6.5, "6.5 dB" },
        { "surroundGainDb", -12.0, "-12.0 dB" },    { "lfeGainDb", 0.0, "0.0 dB" },
        { "widthPercent", 150.0, "150.0 %" },       { "centerDivergence", 25.0, "25.0 %" },
        { "surroundSteering", 90.0, "90.0 %" },     { "lfeCrossoverHz", 80.0, "80 Hz" },
    };
    for (auto& s : sliders)
    {
        // A synchronous notification writes the value through to the parameter at once. The
        // expected texts use one decimal for dB and percent and whole numbers for hertz.
        slider (s.id).setValue (s.value, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (s.id), s.value, 1.0e-4) << s.id;
        EXPECT_EQ (slider (s.id).getTextFromValue (slider (s.id).getValue()), s.shown) << s.id;
    }

    auto& format = Access::outputFormat (*editor);
    // Box IDs are the format index plus one, so ID 11 selects index 10, "7.1 Film".
    format.setSelectedId (11, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("outputFormat"), 10.0f);
    EXPECT_EQ (format.getText(), "7.1 Film");
    // ID 3 selects the last curve, index 2, "hard" in the engine's numbering.
    Access::steeringCurve (*editor).setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("steeringCurve"), 2.0f);
    // Setting the parameter updates the box: index 5 is "LCR".
    setParameter ("outputFormat", 5.0f);
    EXPECT_EQ (format.getText(), "LCR");

    // Typed values: a number with or without its unit is taken; text without one changes nothing.
    setParameter ("detectThresholdDb", -90.0f);
    vyk::test::typeIntoSlider (slider ("detectThresholdDb"), "-60 dB");
    EXPECT_NEAR (parameter ("detectThresholdDb"), -60.0f, 1.0e-4f);
    vyk::test::typeIntoSlider (slider ("widthPercent"), "80%");
    EXPECT_NEAR (parameter ("widthPercent"), 80.0f, 1.0e-4f);
    // Gestures are counted only from here, after the valid typed values above.
    vyk::test::GestureCounter gestures (processor);
    // None of these texts, on any of the three sliders, may change a value or begin a gesture.
    for (const char* text : { "abc", "nan", "", "-inf" })
        for (const char* id : { "detectThresholdDb", "widthPercent", "lfeCrossoverHz" })
            vyk::test::typeIntoSlider (slider (id), text);
    EXPECT_NEAR (parameter ("detectThresholdDb"), -60.0f, 1.0e-4f);
    EXPECT_NEAR (parameter ("widthPercent"), 80.0f, 1.0e-4f);
    EXPECT_NEAR (parameter ("lfeCrossoverHz"), 80.0f, 1.0e-4f);
    EXPECT_TRUE (gestures.begins.isEmpty());
    EXPECT_EQ (slider ("detectThresholdDb").getTextFromValue (slider ("detectThresholdDb").getValue()), "-60.0 dB");
}

TEST_F (PellimarEditor, IndicatorsIgnoreClicks)
{
    open();
    // Made visible because getComponentAt only finds visible components.
    editor->setVisible (true);
    publish ({ 2, 2, 1, 1, 3.0f });
    Access::refresh (*editor);
    juce::MemoryBlock before;
    // The state is captured before the clicks, and the clicks must leave it byte for byte the
    // same.
    processor.getStateInformation (before);
    for (auto* button : { &Access::active (*editor), &Access::bypass (*editor) })
    {
        const auto centre = button->getBounds().getCentre();
        // A click there reaches the editor, not the indicator.
        EXPECT_EQ (editor->getComponentAt (centre), editor.get());
        const bool lit = button->getToggleState();
        // triggerClick delivers the click through the message queue, so the dispatch loop runs for
        // 20 ms before the toggle state is compared.
        button->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (button->getToggleState(), lit);
    }
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
}

TEST_F (PellimarEditor, ClosingInTheMiddleOfDragsEndsTheirGestures)
{
    // The counter is made before the editor, so it sees every gesture the mouse-downs begin.
    vyk::test::GestureCounter gestures (processor);
    open();
    const char* ids[] = { "detectThresholdDb", "centerGainDb",     "surroundGainDb",   "lfeGainDb",
                          "widthPercent",      "centerDivergence", "surroundSteering", "lfeCrossoverHz" };
    for (const char* id : ids)
    {
        auto& s = slider (id);
        // A mouse-down at the slider's centre begins a gesture on its parameter, and no mouse-up
        // follows.
        s.mouseDown (vyk::test::mouseEventOn (s, s.getLocalBounds().getCentre().toFloat()));
    }
    EXPECT_EQ (gestures.begins.size(), 8);
    // Destroying the editor in the middle of the drags must end all eight gestures.
    editor.reset();
    EXPECT_EQ (gestures.openGestures(), 0);
}
} // namespace
