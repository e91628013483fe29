// Choosing a preset: the one-second glide, discrete parameters jumping at its end, the file's
// state handed over at the end, one undo entry, and morphs cut short.

#include "ToolbarTestSupport.h"

namespace vyk::test
{
namespace
{
class PresetMorphTest : public ToolbarFixture
{
protected:
    void SetUp() override
    {
        ToolbarFixture::SetUp();
        // Warm: gain +12 dB (0.75), frequency 520 Hz (0.25), bypass on, mode "Hard" (1.0), UI choice 4.
        writePreset ("Warm.vykpreset", stateWith (12.0f, 520.0f, true, 2, 4));
        // Bright: gain -12 dB (0.25), frequency 2020 Hz (1.0), bypass off, mode "Medium" (0.5), UI choice 2.
        writePreset ("Bright.vykpreset", stateWith (-12.0f, 2020.0f, false, 1, 2));
        unlockAndRefresh();
    }

    static constexpr int bright = 2, warm = 3;

    void expectValues (float g, float f, float b, float m, float tolerance = 1.0e-5f)
    {
        EXPECT_NEAR (processor.gain->getValue(), g, tolerance);
        EXPECT_NEAR (processor.frequency->getValue(), f, tolerance);
        EXPECT_NEAR (processor.bypass->getValue(), b, tolerance);
        EXPECT_NEAR (processor.mode->getValue(), m, tolerance);
    }

    int historySize() const { return (int) Access::history (*toolbar).size(); }
};

TEST_F (PresetMorphTest, GlidesForOneSecondThenJumpsAndRestoresTheFile)
{
    GestureCounter gestures (processor);
    const double start = nowMs;
    Access::choose (*toolbar, warm);

    ASSERT_TRUE (Access::morphing (*toolbar));
    EXPECT_EQ (historySize(), 1); // the values before equal the first entry
    EXPECT_FALSE (Access::undoButton (*toolbar).isEnabled());
    EXPECT_FALSE (Access::redoButton (*toolbar).isEnabled());
    // Only the continuous parameters that move get a gesture.
    EXPECT_EQ (gestures.begins, (juce::Array<int> { 0, 1 }));

    tickAt (start + 1000.0 / 60.0);
    EXPECT_NEAR (processor.gain->getValue(), 0.5f + 0.25f / 60.0f, 1.0e-5f);

    tickAt (start + 500.0);
    expectValues (0.625f, 0.375f, 0.0f, 0.0f);
    // Undo and redo do nothing while the morph runs.
    Access::undo (*toolbar);
    expectValues (0.625f, 0.375f, 0.0f, 0.0f);

    // Someone else moves parameters during the glide: the next tick puts them back on course.
    processor.gain->setValueNotifyingHost (0.0f);
    processor.mode->setValueNotifyingHost (0.5f);
    tickAt (start + 750.0);
    expectValues (0.6875f, 0.3125f, 0.0f, 0.0f);
    EXPECT_EQ (processor.stateRestores, 0);

    tickAt (start + 999.0);
    EXPECT_TRUE (Access::morphing (*toolbar));
    tickAt (start + 1000.0);
    EXPECT_FALSE (Access::morphing (*toolbar));
    expectValues (0.75f, 0.25f, 1.0f, 1.0f);
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_EQ (processor.uiScaleChoiceId, 4);
    EXPECT_EQ (gestures.openGestures(), 0);
    EXPECT_EQ (gestures.ends, (juce::Array<int> { 0, 1 }));
    EXPECT_EQ (Access::presetBox (*toolbar).getText(), "Warm");

    // The whole morph is one entry; undo returns every parameter at once, not the other settings.
    EXPECT_EQ (historySize(), 2);
    EXPECT_TRUE (Access::undoButton (*toolbar).isEnabled());
    tickAt (start + 2000.0);
    EXPECT_EQ (historySize(), 2);
    Access::undo (*toolbar);
    expectValues (0.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ (processor.uiScaleChoiceId, 4);
    Access::redo (*toolbar);
    expectValues (0.75f, 0.25f, 1.0f, 1.0f);
}

TEST_F (PresetMorphTest, DefaultMovesToDefaultsWithoutStateRestore)
{
    Access::choose (*toolbar, warm);
    tickAt (nowMs + 1000.0);
    ASSERT_EQ (processor.stateRestores, 1);

    Access::choose (*toolbar, 1);
    ASSERT_TRUE (Access::morphing (*toolbar));
    tickAt (nowMs + 500.0);
    expectValues (0.625f, 0.375f, 1.0f, 1.0f);
    tickAt (nowMs + 500.0);
    expectValues (0.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_EQ (processor.uiScaleChoiceId, 4);
    EXPECT_EQ (historySize(), 3);
}

TEST_F (PresetMorphTest, ClockEdgesLateAndEarlyTicks)
{
    const double start = nowMs;
    Access::choose (*toolbar, warm);
    tickAt (start - 100.0); // a clock reading before the start is no progress
    expectValues (0.5f, 0.5f, 0.0f, 0.0f);
    EXPECT_TRUE (Access::morphing (*toolbar));

    tickAt (start + 5000.0); // a late tick ends the morph at once
    EXPECT_FALSE (Access::morphing (*toolbar));
    expectValues (0.75f, 0.25f, 1.0f, 1.0f);
}

TEST_F (PresetMorphTest, NothingToGlideStillJumpsAndRestores)
{
    writePreset ("Same.vykpreset", stateWith (0.0f, 1020.0f, true, 0, 6));
    Access::refresh (*toolbar, {});
    GestureCounter gestures (processor);

    Access::choose (*toolbar, 3); // Bright, Same, Warm
    ASSERT_TRUE (Access::morphing (*toolbar));
    EXPECT_TRUE (gestures.begins.isEmpty());
    tickAt (nowMs + 500.0);
    EXPECT_EQ (processor.bypass->getValue(), 0.0f);
    tickAt (nowMs + 500.0);
    EXPECT_EQ (processor.bypass->getValue(), 1.0f);
    EXPECT_EQ (processor.uiScaleChoiceId, 6);
}

// Another product's preset naming none of the parameters is refused, and a morph under way goes on.
TEST_F (PresetMorphTest, FileNamingNoParameterIsRefusedAndTheMorphGoesOn)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMETERS uiScaleChoiceId=\"5\"><PARAM id=\"threshold\" value=\"3\"/></PARAMETERS>"), block);
    writePreset ("Foreign.vykpreset", block);
    Access::refresh (*toolbar, {});
    const int foreign = 3, warmAfterRefresh = 4; // Bright, Foreign, Warm

    Access::choose (*toolbar, warmAfterRefresh);
    tickAt (nowMs + 500.0);
    Access::choose (*toolbar, foreign);
    EXPECT_TRUE (Access::morphing (*toolbar));
    EXPECT_EQ (Access::presetBox (*toolbar).getText(), "Warm");
    EXPECT_EQ (historySize(), 1);
    tickAt (nowMs + 500.0);
    EXPECT_FALSE (Access::morphing (*toolbar));
    expectValues (0.75f, 0.25f, 1.0f, 1.0f);
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_EQ (processor.uiScaleChoiceId, 4);
    EXPECT_EQ (historySize(), 2);
}

TEST_F (PresetMorphTest, ValueTreeStreamPresetsLoad)
{
    processor.stateFormat = StateFormat::valueTree;
    writePreset ("Stream.vykpreset", stateWith (24.0f, 20.0f, true, 1, 3));
    Access::refresh (*toolbar, {});

    Access::choose (*toolbar, 3); // Bright, Stream, Warm
    ASSERT_TRUE (Access::morphing (*toolbar));
    tickAt (nowMs + 500.0);
    expectValues (0.75f, 0.25f, 0.0f, 0.0f);
    tickAt (nowMs + 500.0);
    expectValues (1.0f, 0.0f, 1.0f, 0.5f);
    EXPECT_EQ (processor.uiScaleChoiceId, 3);
}

TEST_F (PresetMorphTest, ChoosingAgainHalfWayCommitsWhereItStandsAndStartsFromThere)
{
    GestureCounter gestures (processor);
    const double start = nowMs;
    Access::choose (*toolbar, warm);
    tickAt (start + 500.0);

    Access::choose (*toolbar, bright);
    EXPECT_EQ (gestures.ends, (juce::Array<int> { 0, 1 }));
    EXPECT_EQ (gestures.begins, (juce::Array<int> { 0, 1, 0, 1 }));
    ASSERT_EQ (historySize(), 2);
    EXPECT_NEAR (Access::history (*toolbar)[1][0], 0.625f, 1.0e-5f);
    EXPECT_EQ (Access::history (*toolbar)[1][2], 0.0f);
    EXPECT_EQ (processor.stateRestores, 0);

    tickAt (start + 1000.0); // half-way through the second morph
    expectValues (0.4375f, 0.6875f, 0.0f, 0.0f);
    tickAt (start + 1500.0);
    expectValues (0.25f, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_EQ (processor.uiScaleChoiceId, 2);
    EXPECT_EQ (historySize(), 3);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (PresetMorphTest, ClosingHalfWayLeavesParametersWhereTheyStand)
{
    GestureCounter gestures (processor);
    Access::choose (*toolbar, warm);
    tickAt (nowMs + 500.0);

    toolbar.reset();
    EXPECT_EQ (gestures.openGestures(), 0);
    expectValues (0.625f, 0.375f, 0.0f, 0.0f);
    EXPECT_EQ (processor.stateRestores, 0);
    EXPECT_EQ (processor.uiScaleChoiceId, 1);

    // A new toolbar starts afresh: locked, "Default", one entry with the values as they are.
    makeToolbar();
    EXPECT_TRUE (Access::lockButton (*toolbar).isLocked());
    EXPECT_EQ (Access::presetBox (*toolbar).getSelectedId(), 1);
    ASSERT_EQ (Access::history (*toolbar).size(), 1u);
    EXPECT_NEAR (Access::history (*toolbar)[0][0], 0.625f, 1.0e-6f);
}
} // namespace
} // namespace vyk::test
