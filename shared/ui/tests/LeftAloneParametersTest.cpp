// Parameters a product names as left alone (switches its own actions drive): undo, redo and the
// preset morph never write them, and their changes alone make no undo step. Here the test
// processor's "bypass" stands for such a switch and "frequencyHz" for a continuous one.

#include "ToolbarTestSupport.h"

namespace vyk::test
{
namespace
{
juce::MemoryBlock xmlBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

class LeftAloneParametersTest : public ToolbarFixture
{
protected:
    void SetUp() override
    {
        config.leftAloneParameterIds = { "bypass", "frequencyHz" };
        ToolbarFixture::SetUp();
    }

    // Lets whatever changed settle for longer than the commit delay.
    void settle()
    {
        tickAt (nowMs + 10.0);
        tickAt (nowMs + 300.0);
    }

    int historySize() const { return (int) Access::history (*toolbar).size(); }
};

TEST_F (LeftAloneParametersTest, TheirChangesAloneMakeNoStepAndUndoRedoNeverWriteThem)
{
    GestureCounter gestures (processor);
    processor.gain->setValueNotifyingHost (0.6f); // the user's last setting
    settle();
    ASSERT_EQ (historySize(), 2);

    // A run's start and stop switch them: no pending change, no step.
    for (float value : { 1.0f, 0.0f, 1.0f })
    {
        processor.bypass->setValueNotifyingHost (value);
        processor.frequency->setValueNotifyingHost (0.5f * value);
        tickAt (nowMs + 10.0);
        EXPECT_FALSE (Access::pendingCommit (*toolbar));
        settle();
        EXPECT_EQ (historySize(), 2);
    }
    Access::commit (*toolbar, { 0.6f, 0.9f, 0.0f, 0.0f });
    EXPECT_EQ (historySize(), 2);

    Access::undo (*toolbar);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.5f);
    EXPECT_EQ (processor.bypass->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.5f);

    processor.bypass->setValueNotifyingHost (0.0f);
    Access::redo (*toolbar);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.6f);
    EXPECT_EQ (processor.bypass->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.5f);
    EXPECT_EQ (gestures.begins, (juce::Array<int> { 0, 0 })); // only the gain, once each way

    // A change of another parameter together with one of them is still a step of its own.
    processor.mode->setValueNotifyingHost (1.0f);
    processor.bypass->setValueNotifyingHost (1.0f);
    settle();
    EXPECT_EQ (historySize(), 3);
    Access::undo (*toolbar);
    EXPECT_EQ (processor.mode->getValue(), 0.0f);
    EXPECT_EQ (processor.bypass->getValue(), 1.0f);
}

TEST_F (LeftAloneParametersTest, DefaultKeepsThemWhereTheyAre)
{
    writePreset ("Shown.vykpreset", stateWith (0.0f, 1020.0f, false, 0, 1));
    unlockAndRefresh();
    Access::refresh (*toolbar, "Shown"); // so that choosing "Default" is a change
    processor.gain->setValueNotifyingHost (0.9f);
    processor.frequency->setValueNotifyingHost (0.2f);
    processor.bypass->setValueNotifyingHost (1.0f);

    Access::choose (*toolbar, 1);
    ASSERT_TRUE (Access::morphing (*toolbar));
    tickAt (nowMs + 500.0);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.2f);
    tickAt (nowMs + 500.0);
    ASSERT_FALSE (Access::morphing (*toolbar));
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.2f);
    EXPECT_EQ (processor.bypass->getValue(), 1.0f);
}

TEST_F (LeftAloneParametersTest, AFilesMorphNeitherMovesNorHoldsThem)
{
    // Another product's block sharing some IDs: the toolbar reads the values, the test processor
    // refuses the state at the end, so whatever the switches read then is the morph's doing.
    writePreset ("Shared.vykpreset", xmlBlock ("<OTHER><PARAM id=\"gainDb\" value=\"12\"/><PARAM id=\"frequencyHz\" value=\"2020\"/>"
                                               "<PARAM id=\"bypass\" value=\"1\"/></OTHER>"));
    unlockAndRefresh();
    GestureCounter gestures (processor);

    Access::choose (*toolbar, 2);
    ASSERT_TRUE (Access::morphing (*toolbar));
    EXPECT_EQ (gestures.begins, (juce::Array<int> { 0 }));
    tickAt (nowMs + 500.0);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.5f);

    // Start switches on during the glide: the next step leaves it on.
    processor.bypass->setValueNotifyingHost (1.0f);
    processor.frequency->setValueNotifyingHost (0.1f);
    tickAt (nowMs + 250.0);
    EXPECT_EQ (processor.bypass->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.1f);

    // Stop before the end: the end does not switch it back on.
    processor.bypass->setValueNotifyingHost (0.0f);
    tickAt (nowMs + 250.0);
    ASSERT_FALSE (Access::morphing (*toolbar));
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.75f);
    EXPECT_EQ (processor.bypass->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.1f);
    EXPECT_EQ (gestures.openGestures(), 0);

    // The morph is one step; undoing it does not touch them either.
    EXPECT_EQ (historySize(), 2);
    Access::undo (*toolbar);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (processor.frequency->getValue(), 0.1f);
}
} // namespace
} // namespace vyk::test
