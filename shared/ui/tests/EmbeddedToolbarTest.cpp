// The toolbar inside a real editor window of a real processor, driven by its own 60 Hz timer and
// the real clock, with clicks going through the message loop as a user's would.

#include "ToolbarTestSupport.h"

namespace vyk::test
{
namespace
{
class EmbeddingEditor : public juce::AudioProcessorEditor
{
public:
    explicit EmbeddingEditor (ToolbarTestProcessor& p)
        : juce::AudioProcessorEditor (p), toolbar (p, { "Testwerk", juce::Colour (0xff63b8ff) })
    {
        addAndMakeVisible (toolbar);
        setSize (640, 240);
    }

    void resized() override { toolbar.setBounds (0, 0, getWidth(), toolbar.getPreferredHeight()); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    vyk::ui::UtilityToolbar toolbar;
};

class EmbeddedToolbarTest : public ::testing::Test
{
protected:
    using Access = vyk::ui::UtilityToolbarTestAccess;

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        editor = std::make_unique<EmbeddingEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        runFor (50);
    }

    void TearDown() override
    {
        editor.reset();
        runFor (20);
    }

    vyk::ui::UtilityToolbar& toolbar() { return editor->toolbar; }

    TemporaryHome home;
    ToolbarTestProcessor processor;
    std::unique_ptr<EmbeddingEditor> editor;
};

TEST_F (EmbeddedToolbarTest, ADragBecomesOneUndoStepAndUndoClicksRestoreIt)
{
    EXPECT_EQ (toolbar().getBounds(), juce::Rectangle<int> (0, 0, 640, 42));
    auto& undo = Access::undoButton (toolbar());

    // A control drag: several values inside one gesture, held for a while before release.
    processor.gain->beginChangeGesture();
    for (float v : { 0.55f, 0.6f, 0.65f })
    {
        processor.gain->setValueNotifyingHost (v);
        runFor (40);
    }
    runFor (400);
    EXPECT_FALSE (undo.isEnabled());
    processor.gain->endChangeGesture();
    ASSERT_TRUE (runUntil ([&] { return undo.isEnabled(); }));
    EXPECT_EQ (Access::history (toolbar()).size(), 2u);

    undo.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return processor.gain->getValue() == 0.5f; }));
    EXPECT_TRUE (Access::redoButton (toolbar()).isEnabled());
}

TEST_F (EmbeddedToolbarTest, APresetChosenInTheBoxMorphsAndRestoresState)
{
    ToolbarTestProcessor source;
    source.gain->setValueNotifyingHost (1.0f);
    source.mode->setValueNotifyingHost (1.0f);
    source.uiScaleChoiceId = 6;
    juce::MemoryBlock bytes;
    source.getStateInformation (bytes);
    const auto folder = home.presetFolder ("Testwerk");
    ASSERT_TRUE (folder.getChildFile ("Loud.vykpreset").replaceWithData (bytes.getData(), bytes.getSize()));

    Access::lockButton (toolbar()).triggerClick();
    ASSERT_TRUE (runUntil ([&] { return Access::presetBox (toolbar()).isEnabled(); }));
    Access::refresh (toolbar(), {});
    ASSERT_EQ (Access::presetBox (toolbar()).getNumItems(), 2);

    // As a pick from the box's menu: the change arrives through the message loop.
    Access::presetBox (toolbar()).setSelectedId (2, juce::sendNotificationAsync);
    ASSERT_TRUE (runUntil ([&] { return Access::morphing (toolbar()); }, 1000));
    ASSERT_TRUE (runUntil ([&] { return ! Access::morphing (toolbar()); }, 3000));
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (processor.mode->getValue(), 1.0f);
    EXPECT_EQ (processor.uiScaleChoiceId, 6);
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_EQ (Access::history (toolbar()).size(), 2u);
}

TEST_F (EmbeddedToolbarTest, ClosingWithTheDeleteMenuOpenLeavesTheFile)
{
    const auto folder = home.presetFolder ("Testwerk");
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    ASSERT_TRUE (folder.getChildFile ("Keep.vykpreset").replaceWithData (bytes.getData(), bytes.getSize()));
    Access::clickLock (toolbar());
    Access::refresh (toolbar(), "Keep");
    ASSERT_TRUE (Access::deleteButton (toolbar()).isEnabled());

    Access::openDeleteMenu (toolbar());
    runFor (100);
    editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    runFor (100);
    EXPECT_TRUE (folder.getChildFile ("Keep.vykpreset").existsAsFile());
}

TEST_F (EmbeddedToolbarTest, ClosingWithTheSaveDialogOpenWritesNothing)
{
    Access::clickLock (toolbar());
    Access::openSaveDialog (toolbar());
    EXPECT_TRUE (Access::saveDialogOpen (toolbar()));
    runFor (100);
    editor.reset();
    runFor (100);
    EXPECT_EQ (home.presetFolder ("Testwerk").getNumberOfChildFiles (juce::File::findFiles), 0);
}
// The notice of a preset that could not be loaded goes by itself after a few seconds, and at
// once at a click anywhere in the editor, delivered as the window system delivers one. It stays
// its full time even when it comes up just after the message thread was held up while a timer was
// due: the framework's timer thread then counts the hold-up against every timer, the notice's too.
TEST_F (EmbeddedToolbarTest, TheNoticeGoesAfterAWhileOrAtAClick)
{
    const auto folder = home.presetFolder ("Testwerk");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Broken.vykpreset").replaceWithText ("not a preset"));
    Access::clickLock (toolbar());
    Access::refresh (toolbar(), {});
    auto& notice = Access::notice (toolbar());

    struct EveryMillisecond : juce::Timer
    {
        void timerCallback() override {}
    } dueTimer;
    dueTimer.startTimer (1);
    runFor (20);
    juce::Thread::sleep (250);

    const auto start = juce::Time::getMillisecondCounter();
    Access::choose (toolbar(), 2);
    ASSERT_TRUE (notice.isUp());
    runFor (1000);
    EXPECT_TRUE (notice.isUp());
    EXPECT_TRUE (runUntil ([&] { return ! notice.isUp(); }, 8000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) vyk::ui::ToolbarNotice::showMilliseconds);

    Access::choose (toolbar(), 2);
    ASSERT_TRUE (notice.isUp());
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    for (const int buttons : { (int) juce::ModifierKeys::leftButtonModifier, 0 })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 320.0f, 160.0f }, juce::ModifierKeys (buttons),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    EXPECT_FALSE (notice.isUp());
    EXPECT_EQ (editor->getNumChildComponents(), 1);
}
} // namespace
} // namespace vyk::test
