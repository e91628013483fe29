// Preset folder, the preset list, saving, deleting, the lock and reading parameter values out of
// preset files (binary XML and value-tree streams, malformed and hostile ones).

#include "ToolbarTestSupport.h"
#include "processor/VykStateReading.h"

#include <filesystem>

#include <signal.h>
#include <sys/resource.h>

namespace vyk::test
{
namespace
{
using Snapshot = vyk::ui::UtilityToolbar::Snapshot;

juce::MemoryBlock xmlBlock (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::StringArray boxItems (juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));
    return items;
}

class PresetFilesTest : public ToolbarFixture
{
protected:
    // The toolbar sits in an editor, where its notices can show.
    void SetUp() override
    {
        ToolbarFixture::SetUp();
        editor.setSize (540, 322);
        editor.addAndMakeVisible (*toolbar);
        toolbar->setBounds (0, 0, 540, toolbar->getPreferredHeight());
    }

    juce::ComboBox& box() { return Access::presetBox (*toolbar); }
    bool deleteEnabled() { return Access::deleteButton (*toolbar).isEnabled(); }
    vyk::ui::ToolbarNotice& notice() { return Access::notice (*toolbar); }

    juce::Component editor;
};

// Files no bigger than `bytes` for as long as it lives, as on a disk that is full: a write beyond
// fails with "File too large" instead of the signal that would end the program.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = ::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        ::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST_F (PresetFilesTest, FolderIsCreatedAndListsOnlyDefault)
{
    EXPECT_TRUE (presetFolder().isDirectory());
    EXPECT_EQ (Access::presetDirectory (*toolbar), presetFolder());
    EXPECT_EQ (boxItems (box()), juce::StringArray { "1:Default" });
    EXPECT_EQ (box().getSelectedId(), 1);
}

TEST_F (PresetFilesTest, ListIsSortedIgnoringCaseWithDefaultFirst)
{
    const auto bytes = stateWith (1.0f, 100.0f, false, 0, 1);
    writePreset ("b.vykpreset", bytes);
    writePreset ("A.vykpreset", bytes);
    writePreset ("c.txt", bytes);
    presetFolder().getChildFile ("sub.vykpreset").createDirectory();
    Access::refresh (*toolbar, {});
    EXPECT_EQ (boxItems (box()), (juce::StringArray { "1:Default", "2:A", "3:b" }));

    // A file named Default is a preset of its own, and a refresh by that name selects it.
    writePreset ("Default.vykpreset", bytes);
    Access::refresh (*toolbar, "Default");
    EXPECT_EQ (boxItems (box()), (juce::StringArray { "1:Default", "2:A", "3:b", "4:Default" }));
    EXPECT_EQ (box().getSelectedId(), 4);

    // An unknown name falls back to the built-in entry; an empty one keeps the current text.
    Access::refresh (*toolbar, "Missing");
    EXPECT_EQ (box().getSelectedId(), 1);
    box().setSelectedId (3, juce::dontSendNotification);
    Access::refresh (*toolbar, {});
    EXPECT_EQ (box().getSelectedId(), 3);
}

TEST_F (PresetFilesTest, LockDisablesPresetEditingButNotHistory)
{
    auto& lock = Access::lockButton (*toolbar);
    EXPECT_TRUE (lock.isLocked());
    EXPECT_EQ (lock.getTooltip(), "Enable preset editing");
    EXPECT_FALSE (box().isEnabled());
    EXPECT_FALSE (Access::saveButton (*toolbar).isEnabled());
    EXPECT_FALSE (deleteEnabled());

    Access::clickLock (*toolbar);
    EXPECT_FALSE (lock.isLocked());
    EXPECT_EQ (lock.getTooltip(), "Protect preset memories");
    EXPECT_TRUE (box().isEnabled());
    EXPECT_TRUE (Access::saveButton (*toolbar).isEnabled());
    EXPECT_FALSE (deleteEnabled()); // "Default" is selected

    writePreset ("One.vykpreset", stateWith (3.0f, 100.0f, false, 0, 1));
    Access::refresh (*toolbar, "One");
    EXPECT_TRUE (deleteEnabled());

    processor.gain->setValueNotifyingHost (0.9f);
    tickAt (nowMs);
    tickAt (nowMs + 250.0);
    Access::clickLock (*toolbar);
    EXPECT_TRUE (lock.isLocked());
    EXPECT_FALSE (box().isEnabled());
    EXPECT_FALSE (deleteEnabled());
    EXPECT_TRUE (Access::undoButton (*toolbar).isEnabled());
}

TEST_F (PresetFilesTest, SavingWritesExactlyTheStateBlock)
{
    unlockAndRefresh();
    processor.gain->setValueNotifyingHost (0.25f);
    processor.uiScaleChoiceId = 3;

    // Any extension chosen in the dialog becomes the preset extension.
    ASSERT_TRUE (Access::saveToFile (*toolbar, presetFolder().getChildFile ("Live.txt")));
    const auto written = presetFolder().getChildFile ("Live.vykpreset");
    juce::MemoryBlock expected, actual;
    processor.getStateInformation (expected);
    ASSERT_TRUE (written.loadFileAsData (actual));
    EXPECT_EQ (actual, expected);
    EXPECT_FALSE (presetFolder().getChildFile ("Live.txt").exists());
    EXPECT_EQ (box().getText(), "Live");
    EXPECT_TRUE (deleteEnabled());

    // Saving again over the same file replaces its content.
    processor.gain->setValueNotifyingHost (0.75f);
    ASSERT_TRUE (Access::saveToFile (*toolbar, written));
    expected.reset();
    actual.reset();
    processor.getStateInformation (expected);
    ASSERT_TRUE (written.loadFileAsData (actual));
    EXPECT_EQ (actual, expected);

    // A file outside the preset folder is written but not listed.
    const auto outside = home.folder.getChildFile ("Elsewhere.vykpreset");
    ASSERT_TRUE (Access::saveToFile (*toolbar, outside));
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (box().getSelectedId(), 1);
}

TEST_F (PresetFilesTest, EmptyStateBlockIsRefusedAndLeavesTheFileAlone)
{
    unlockAndRefresh();
    const auto original = stateWith (6.0f, 500.0f, true, 1, 2);
    writePreset ("Keep.vykpreset", original);
    Access::refresh (*toolbar, "Keep");

    processor.stateFormat = StateFormat::empty;
    EXPECT_FALSE (Access::saveToFile (*toolbar, presetFolder().getChildFile ("Keep.vykpreset")));
    juce::MemoryBlock actual;
    ASSERT_TRUE (presetFolder().getChildFile ("Keep.vykpreset").loadFileAsData (actual));
    EXPECT_EQ (actual, original);
    EXPECT_FALSE (presetFolder().getChildFile ("Fresh.vykpreset").exists());
    EXPECT_FALSE (Access::saveToFile (*toolbar, presetFolder().getChildFile ("Fresh.vykpreset")));
    EXPECT_FALSE (presetFolder().getChildFile ("Fresh.vykpreset").exists());
}

TEST_F (PresetFilesTest, SaveDialogResultAfterToolbarIsGoneOrCancelledDoesNothing)
{
    unlockAndRefresh();
    const auto target = presetFolder().getChildFile ("Late.vykpreset");

    Access::saveDialogResult (toolbar.get(), juce::File());
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles), 0);

    juce::Component::SafePointer<vyk::ui::UtilityToolbar> gone (toolbar.get());
    toolbar.reset();
    Access::saveDialogResult (gone, target);
    EXPECT_FALSE (target.exists());
}

//==============================================================================
// Saving over a preset the save dialog did not ask about

// The question asked before a preset file is replaced, while it is on the screen.
juce::AlertWindow* shownReplaceQuestion()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* question = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (question->getName() == "File already exists" && question->isVisible())
                return question;
    return nullptr;
}

juce::StringArray buttonsOf (const juce::AlertWindow& question)
{
    juce::StringArray texts;
    for (auto* child : question.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            texts.add (button->getButtonText());
    return texts;
}

// Clicks the question's button of that text, as the user does, and waits for the question to go.
bool answer (juce::AlertWindow& question, const juce::String& buttonText)
{
    for (auto* child : question.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == buttonText)
            button->triggerClick();
    return runUntil ([] { return shownReplaceQuestion() == nullptr; });
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// The preset "Live" in the folder, and the settings changed since it was saved.
class ReplacingAPresetTest : public PresetFilesTest
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display for the question (run under xvfb-run)";
        PresetFilesTest::SetUp();
        unlockAndRefresh();
        processor.gain->setValueNotifyingHost (0.9f);
        processor.getStateInformation (current);
    }

    juce::File live() const { return presetFolder().getChildFile ("Live.vykpreset"); }
    void writeLive() { writePreset ("Live.vykpreset", original); }

    const juce::MemoryBlock original = stateWith (6.0f, 500.0f, true, 1, 2);
    juce::MemoryBlock current;
};

// The save dialog checks the name as typed, while the toolbar writes that name with the preset
// extension: an existing file that the extension makes of the name is replaced only when the
// user says so, asked as the dialog asks. The file the dialog checked, or a new name, is written
// at once.
TEST_F (ReplacingAPresetTest, AFileTheDialogDidNotCheckIsReplacedOnlyWhenTheUserSaysSo)
{
    const struct
    {
        const char* typed;
        const char* answer; // nullptr: no question is asked
        const char* writes; // the preset that then holds the settings, nullptr: none
    } cases[] = {
        { "Live", "Overwrite", "Live" },
        { "Live", "Cancel", nullptr },
        { "Live.txt", "Overwrite", "Live" },
        { "Live.txt", "Cancel", nullptr },
        { "Live.vykpreset", nullptr, "Live" },
        { "Fresh", nullptr, "Fresh" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed) + ", " + (c.answer != nullptr ? c.answer : "not asked"));
        presetFolder().deleteRecursively();
        writeLive();
        Access::refresh (*toolbar, "Default");

        Access::saveDialogResult (toolbar.get(), presetFolder().getChildFile (c.typed));
        if (c.answer != nullptr)
        {
            auto* question = shownReplaceQuestion();
            ASSERT_NE (question, nullptr) << "replaced without asking";
            // The window's description is its title and its message.
            EXPECT_EQ (question->getDescription(), "File already exists. There's already a file called: " + live().getFullPathName()
                                                       + "\n\nAre you sure you want to overwrite it?");
            EXPECT_EQ (buttonsOf (*question), (juce::StringArray { "Overwrite", "Cancel" }));
            EXPECT_TRUE (question->isCurrentlyModal());
            runFor (50);
            EXPECT_EQ (bytesOf (live()), original) << "written before the answer";
            EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
            ASSERT_TRUE (answer (*question, c.answer));
        }
        EXPECT_EQ (shownReplaceQuestion(), nullptr);

        const juce::String written (c.writes != nullptr ? c.writes : "");
        EXPECT_EQ (bytesOf (live()), written == "Live" ? current : original);
        if (written.isNotEmpty())
        {
            EXPECT_EQ (bytesOf (presetFolder().getChildFile (written + ".vykpreset")), current);
        }
        EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), written == "Fresh" ? 2 : 1);
        EXPECT_EQ (box().getText(), written.isNotEmpty() ? written : "Default");
    }
}

// The question stands over the editor, whole on the screen, as the dialog's own question stands
// over the dialog: the toolbar runs along the editor's top edge, and an editor at the top of the
// screen would leave a question centred on the toolbar partly above it, its title cut off.
TEST_F (ReplacingAPresetTest, TheQuestionStandsOverTheEditorOnTheScreen)
{
    editor.setSize (900, 600);
    editor.addToDesktop (0);
    editor.setTopLeftPosition (0, 0);
    editor.setVisible (true);
    writeLive();
    Access::saveDialogResult (toolbar.get(), presetFolder().getChildFile ("Live"));
    auto* question = shownReplaceQuestion();
    ASSERT_NE (question, nullptr) << "replaced without asking";
    const auto shown = question->getScreenBounds();
    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (shown)->userArea;
    EXPECT_TRUE (screen.contains (shown)) << shown.toString() << " on a screen of " << screen.toString();
    EXPECT_EQ (shown.getCentre(), editor.getScreenBounds().getCentre()) << shown.toString();
    EXPECT_TRUE (answer (*question, "Cancel"));
    editor.removeFromDesktop();
}

// The question goes with the toolbar (the editor closed while it is open), and its answer, which
// then comes through the message loop, finds nothing to write to.
TEST_F (ReplacingAPresetTest, TheQuestionGoesWithTheToolbarAndWritesNothing)
{
    writeLive();
    Access::saveDialogResult (toolbar.get(), presetFolder().getChildFile ("Live"));
    const juce::Component::SafePointer<juce::AlertWindow> question (shownReplaceQuestion());
    ASSERT_NE (question, nullptr) << "replaced without asking";

    toolbar.reset();
    EXPECT_EQ (question, nullptr);
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
    runFor (200);
    EXPECT_EQ (bytesOf (live()), original);
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A stand-in for zenity, first on PATH while it lives: it keeps its arguments and answers with
// `chosen`, as a name typed and confirmed in its save dialog. The framework runs zenity for its
// native save dialog when it finds one, and moves the working directory for it: that is put back.
class StandInZenity
{
public:
    StandInZenity (const juce::File& folder, const juce::File& chosen)
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("zenity");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsFile.getFullPathName() + "'\necho '"
                                    + chosen.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~StandInZenity()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        workingDirectory.setAsCurrentWorkingDirectory();
    }

    juce::String arguments() const { return argumentsFile.loadFileAsString(); }

private:
    const juce::String previousPath { juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") };
    const juce::File workingDirectory { juce::File::getCurrentWorkingDirectory() };
    const juce::File argumentsFile { juce::File::createTempFile ("zenity-arguments") };
};

TEST_F (ReplacingAPresetTest, ANativeSaveDialogEndsTheSameWay)
{
    const StandInZenity zenity (home.folder.getChildFile ("bin"), presetFolder().getChildFile ("Live"));
    if (! juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the framework looked for a native dialog before the stand-in was on PATH";

    for (const auto& [answerText, replaces] : { std::pair { "Cancel", false }, std::pair { "Overwrite", true } })
    {
        SCOPED_TRACE (answerText);
        writeLive();
        Access::openSaveDialog (*toolbar);
        // The dialog has answered once the question shows or the file has changed.
        runUntil ([&] { return shownReplaceQuestion() != nullptr || bytesOf (live()) != original; }, 10000);
        EXPECT_TRUE (zenity.arguments().contains ("--save\n"));
        EXPECT_EQ (bytesOf (live()), original) << "replaced without asking";
        ASSERT_NE (shownReplaceQuestion(), nullptr);
        ASSERT_TRUE (answer (*shownReplaceQuestion(), answerText));
        EXPECT_EQ (bytesOf (live()), replaces ? current : original);
    }
}

TEST_F (PresetFilesTest, DeleteRemovesOnlyTheChosenFile)
{
    unlockAndRefresh();
    writePreset ("Alpha.vykpreset", stateWith (6.0f, 500.0f, true, 1, 2));
    writePreset ("Beta.vykpreset", stateWith (6.0f, 500.0f, true, 1, 2));
    Access::refresh (*toolbar, "Beta");
    processor.gain->setValueNotifyingHost (0.3f);
    const auto historyBefore = Access::history (*toolbar).size();
    const auto beta = Access::presetFile (*toolbar, 1);
    ASSERT_EQ (beta, presetFolder().getChildFile ("Beta.vykpreset"));

    // The menu dismissed: nothing.
    Access::deleteMenuResult (toolbar.get(), beta, 0);
    EXPECT_TRUE (beta.existsAsFile());

    Access::deleteMenuResult (toolbar.get(), beta, 1);
    EXPECT_FALSE (beta.exists());
    EXPECT_TRUE (presetFolder().getChildFile ("Alpha.vykpreset").existsAsFile());
    EXPECT_EQ (box().getSelectedId(), 1);
    EXPECT_EQ (box().getText(), "Default");
    EXPECT_FALSE (deleteEnabled());
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.3f);
    EXPECT_EQ (Access::history (*toolbar).size(), historyBefore);

    // A confirmation that arrives after the toolbar is gone does nothing.
    const auto alpha = presetFolder().getChildFile ("Alpha.vykpreset");
    juce::Component::SafePointer<vyk::ui::UtilityToolbar> gone (toolbar.get());
    toolbar.reset();
    Access::deleteMenuResult (gone, alpha, 1);
    EXPECT_TRUE (alpha.existsAsFile());
}

// A name is outside input: names that would mean another place when joined to the folder are
// still loaded and deleted from the folder itself.
TEST_F (PresetFilesTest, OddNamesStayInsideThePresetFolder)
{
    unlockAndRefresh();
    writePreset ("~root.vykpreset", stateWith (12.0f, 520.0f, false, 0, 1));
    writePreset ("..vykpreset", stateWith (-12.0f, 520.0f, false, 0, 1));
    Access::refresh (*toolbar, {});
    ASSERT_EQ (boxItems (box()), (juce::StringArray { "1:Default", "2:.", "3:~root" }));

    Access::choose (*toolbar, 3);
    ASSERT_TRUE (Access::morphing (*toolbar));
    tickAt (nowMs + 1000.0);
    EXPECT_NEAR (processor.gain->getValue(), 0.75f, 1.0e-5f);
    EXPECT_EQ (processor.stateRestores, 1);

    const auto file = Access::presetFile (*toolbar, box().getSelectedId() - 2);
    EXPECT_EQ (file.getParentDirectory(), presetFolder());
    Access::deleteMenuResult (toolbar.get(), file, 1);
    EXPECT_FALSE (presetFolder().getChildFile ("~root.vykpreset").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("..vykpreset").existsAsFile());
}

// A file that cannot be loaded changes nothing: the morph towards the preset in force goes on, no
// entry is made, a change pending before stays pending, and the box goes back to that preset. A
// notice below the box names the file and says why.
TEST_F (PresetFilesTest, UnloadableFilesChangeNothingAndSaySo)
{
    unlockAndRefresh();
    writePreset ("Good.vykpreset", stateWith (12.0f, 520.0f, true, 2, 1));
    const auto good = stateWith (-6.0f, 1520.0f, false, 1, 3);
    writePreset ("Gone.vykpreset", good);
    writePreset ("Folder.vykpreset", good);
    ASSERT_TRUE (presetFolder().getChildFile ("Empty.vykpreset").create());
    writePreset ("Huge.vykpreset", good);
    writePreset ("Text.vykpreset", juce::MemoryBlock ("just some words", 15));
    writePreset ("Nothing.vykpreset", xmlBlock ("<PARAMETERS><PARAM id=\"gainDb\"/></PARAMETERS>"));
    writePreset ("Cut.vykpreset", juce::MemoryBlock (good.getData(), good.getSize() / 2));
    writePreset ("Foreign.vykpreset", xmlBlock ("<OTHER uiScaleChoiceId=\"5\"><PARAM id=\"threshold\" value=\"3\"/></OTHER>"));
    std::filesystem::resize_file (presetFolder().getChildFile ("Huge.vykpreset").getFullPathName().toStdString(),
                                  (std::uintmax_t) vyk::ui::UtilityToolbar::maxPresetFileBytes + 1);
    Access::refresh (*toolbar, {});
    // Changed by another program after the list was made.
    presetFolder().getChildFile ("Gone.vykpreset").deleteFile();
    presetFolder().getChildFile ("Folder.vykpreset").deleteFile();
    presetFolder().getChildFile ("Folder.vykpreset").createDirectory();

    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        { "Gone", "\"Gone\" was not loaded: the file is no longer there." },
        { "Folder", "\"Folder\" was not loaded: the file cannot be read." },
        { "Empty", "\"Empty\" was not loaded: the file is empty." },
        { "Huge", "\"Huge\" was not loaded: the file is too large to be a preset." },
        { "Text", "\"Text\" was not loaded: the file is damaged or not a preset." },
        { "Nothing", "\"Nothing\" was not loaded: the file is damaged or not a preset." },
        { "Cut", "\"Cut\" was not loaded: the file is damaged or not a preset." },
        { "Foreign", "\"Foreign\" was not loaded: the file holds no Testwerk settings." },
    };
    const auto idOf = [&] (const juce::String& name) {
        for (int i = 0; i < box().getNumItems(); ++i)
            if (box().getItemText (i) == name)
                return box().getItemId (i);
        return 0;
    };

    // Nothing chosen yet, a change still pending; then half-way through a morph towards Good.
    for (const bool morphing : { false, true })
    {
        if (morphing)
        {
            Access::choose (*toolbar, idOf ("Good"));
            tickAt (nowMs + 500.0);
        }
        else
        {
            processor.gain->setValueNotifyingHost (0.6f);
            tickAt (nowMs);
        }
        const auto values = Access::history (*toolbar).back();
        const auto entries = Access::history (*toolbar).size();
        const auto shown = box().getSelectedId();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (morphing ? ", morphing" : ", pending change"));
            const auto before = Access::capture (*toolbar);
            ASSERT_NE (idOf (c.name), 0);
            Access::choose (*toolbar, idOf (c.name));
            EXPECT_EQ (Access::capture (*toolbar), before);
            EXPECT_EQ (Access::morphing (*toolbar), morphing);
            EXPECT_EQ (Access::pendingCommit (*toolbar), ! morphing);
            EXPECT_EQ (Access::history (*toolbar).size(), entries);
            EXPECT_EQ (Access::history (*toolbar).back(), values);
            EXPECT_EQ (box().getSelectedId(), shown);
            EXPECT_EQ (deleteEnabled(), morphing);
            EXPECT_EQ (notice().getMessage(), c.message);
            EXPECT_EQ (notice().getParentComponent(), &editor);
            EXPECT_TRUE (notice().isVisible());
            EXPECT_EQ (processor.stateRestores, 0);
        }
    }

    // The morph goes on to its end as if nothing had been chosen.
    tickAt (nowMs + 500.0);
    EXPECT_FALSE (Access::morphing (*toolbar));
    EXPECT_NEAR (processor.gain->getValue(), 0.75f, 1.0e-5f);
    EXPECT_EQ (processor.stateRestores, 1);
    EXPECT_EQ (box().getText(), "Good");
}

TEST_F (PresetFilesTest, TheNoticeSitsBelowTheBoxAndGoesAtTheNextAction)
{
    unlockAndRefresh();
    writePreset ("Broken.vykpreset", juce::MemoryBlock ("VC2!", 4));
    writePreset ("Good.vykpreset", stateWith (12.0f, 520.0f, true, 2, 1));
    Access::refresh (*toolbar, {});

    Access::choose (*toolbar, 2);
    ASSERT_TRUE (notice().isUp());
    const auto boxInEditor = editor.getLocalArea (&box(), box().getLocalBounds());
    EXPECT_TRUE (editor.getLocalBounds().contains (notice().getBounds()));
    EXPECT_GT (notice().getY(), boxInEditor.getBottom());
    EXPECT_LT (notice().getY(), toolbar->getBottom());
    EXPECT_LT (notice().getX(), boxInEditor.getCentreX());

    // Each of the toolbar's actions takes it down.
    const std::pair<const char*, std::function<void()>> actions[] = {
        { "lock", [&] { Access::clickLock (*toolbar); } },
        { "undo", [&] { Access::undo (*toolbar); } },
        { "redo", [&] { Access::redo (*toolbar); } },
        { "scale", [&] { toolbar->setUiScale (0.8f); } },
        { "a preset that loads", [&] { Access::choose (*toolbar, 3); } },
    };
    for (const auto& [what, action] : actions)
    {
        SCOPED_TRACE (what);
        if (Access::lockButton (*toolbar).isLocked())
            Access::clickLock (*toolbar);
        box().setSelectedId (1, juce::dontSendNotification);
        Access::choose (*toolbar, 2);
        ASSERT_TRUE (notice().isUp());
        action();
        EXPECT_FALSE (notice().isUp());
        EXPECT_EQ (editor.getNumChildComponents(), 1);
    }
}

// The widest letters in a name longer than any the notice quotes in full: the notice still fits
// the narrowest editor (540 wide at scale 1) at every scale.
TEST_F (PresetFilesTest, ALongNameStillFitsTheNarrowestEditor)
{
    unlockAndRefresh();
    const auto longName = juce::String::repeatedString ("W", 60);
    writePreset (longName + ".vykpreset", juce::MemoryBlock ("plain text", 10));
    Access::refresh (*toolbar, {});

    for (const float scale : { 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f })
    {
        SCOPED_TRACE (scale);
        toolbar->setUiScale (scale);
        editor.setSize (juce::roundToInt (540.0f * scale), juce::roundToInt (322.0f * scale));
        toolbar->setBounds (0, 0, editor.getWidth(), toolbar->getPreferredHeight());
        Access::choose (*toolbar, 2);
        ASSERT_TRUE (notice().isUp());
        EXPECT_TRUE (notice().getMessage().startsWith ("\"" + longName.substring (0, 31)));
        EXPECT_FALSE (notice().getMessage().contains (longName.substring (0, 33)));
        EXPECT_TRUE (editor.getLocalBounds().contains (notice().getBounds()));
    }
}

TEST_F (PresetFilesTest, AGoodPresetStillLoadsAfterOneThatFailed)
{
    unlockAndRefresh();
    writePreset ("A Broken.vykpreset", juce::MemoryBlock ("plain text", 10));
    writePreset ("Good.vykpreset", stateWith (12.0f, 520.0f, true, 2, 4));
    Access::refresh (*toolbar, {});

    Access::choose (*toolbar, 2);
    EXPECT_EQ (box().getSelectedId(), 1);
    Access::choose (*toolbar, 3);
    EXPECT_FALSE (notice().isUp());
    ASSERT_TRUE (Access::morphing (*toolbar));
    tickAt (nowMs + 1000.0);
    EXPECT_NEAR (processor.gain->getValue(), 0.75f, 1.0e-5f);
    EXPECT_EQ (processor.uiScaleChoiceId, 4);
    EXPECT_EQ (box().getText(), "Good");
    EXPECT_EQ (Access::history (*toolbar).size(), 2u);

    // Failing now goes back to Good, the preset in force.
    Access::choose (*toolbar, 2);
    EXPECT_EQ (box().getText(), "Good");
    EXPECT_TRUE (deleteEnabled());
}

// A save that cannot write says so and leaves an existing file, and the box, as they were.
TEST_F (PresetFilesTest, FailedSavesLeaveTheFileAloneAndSaySo)
{
    unlockAndRefresh();
    const auto original = stateWith (6.0f, 500.0f, true, 1, 2);
    writePreset ("Keep.vykpreset", original);
    ASSERT_TRUE (presetFolder().getChildFile ("Folder.vykpreset").getChildFile ("inside").create());
    const auto plainFile = home.folder.getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("not a folder"));
    Access::refresh (*toolbar, "Keep");
    processor.gain->setValueNotifyingHost (0.9f);
    const auto keep = presetFolder().getChildFile ("Keep.vykpreset");

    const auto expectRefused = [&] (const juce::File& target, const juce::String& message) {
        EXPECT_FALSE (Access::saveToFile (*toolbar, target));
        EXPECT_EQ (notice().getMessage(), message);
        EXPECT_TRUE (notice().isUp());
        EXPECT_EQ (box().getText(), "Keep");
        juce::MemoryBlock actual;
        EXPECT_TRUE (keep.loadFileAsData (actual));
        EXPECT_EQ (actual, original);
        EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "a file left behind";
    };

    {
        SCOPED_TRACE ("a full disk");
        const FileSizeLimit fullDisk (16);
        expectRefused (keep, "\"Keep\" was not saved: file too large.");
    }
    {
        SCOPED_TRACE ("a folder that is a file");
        expectRefused (plainFile.getChildFile ("Live.vykpreset"), "\"Live\" was not saved: not a directory.");
    }
    {
        SCOPED_TRACE ("a folder in the way");
        expectRefused (presetFolder().getChildFile ("Folder.vykpreset"), "\"Folder\" was not saved: the file could not be replaced.");
    }

    // With room again the same save replaces the file and takes the notice down.
    ASSERT_TRUE (Access::saveToFile (*toolbar, keep));
    EXPECT_FALSE (notice().isUp());
    juce::MemoryBlock expected, actual;
    processor.getStateInformation (expected);
    ASSERT_TRUE (keep.loadFileAsData (actual));
    EXPECT_EQ (actual, expected);
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

//==============================================================================
// Reading values out of a state block

class PresetValuesTest : public ToolbarFixture
{
protected:
    // Reads `data` starting from the current values; returns the read values (or the unchanged
    // input on failure) and whether reading succeeded.
    std::pair<bool, Snapshot> read (const juce::MemoryBlock& data)
    {
        Snapshot values { -1.0f, -1.0f, -1.0f, -1.0f };
        const bool ok = Access::readValues (*toolbar, data, values);
        return { ok, values };
    }

    static juce::String params (const juce::String& inner) { return "<PARAMETERS>" + inner + "</PARAMETERS>"; }
};

TEST_F (PresetValuesTest, BinaryXmlEntriesByTheirRules)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        Snapshot expected; // gain, frequency, bypass, mode (current: 0.5, 0.5, 0, 0)
    };
    const Case cases[] = {
        { "values in parameter units", params ("<PARAM id=\"gainDb\" value=\"6\"/><PARAM id=\"frequencyHz\" value=\"520\"/>"
                                               "<PARAM id=\"bypass\" value=\"1\"/><PARAM id=\"mode\" value=\"2\"/>"),
          { 0.625f, 0.25f, 1.0f, 1.0f } },
        { "later node in the walk wins", "<A><PARAM id=\"gainDb\" value=\"6\"/><B><PARAM id=\"gainDb\" value=\"-12\"/></B></A>",
          { 0.25f, 0.5f, 0.0f, 0.0f } },
        { "a node comes before its children", "<A id=\"gainDb\" value=\"12\"><B id=\"gainDb\" value=\"-6\"/></A>",
          { 0.375f, 0.5f, 0.0f, 0.0f } },
        { "out of range is clamped", params ("<PARAM id=\"gainDb\" value=\"100\"/><PARAM id=\"frequencyHz\" value=\"-5\"/>"),
          { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "unparsable text is 0 in units", params ("<PARAM id=\"frequencyHz\" value=\"abc\"/><PARAM id=\"gainDb\" value=\"7dB\"/>"),
          { 31.0f / 48.0f, 0.0f, 0.0f, 0.0f } },
        { "non-finite values count as absent",
          params ("<PARAM id=\"gainDb\" value=\"6\"/><PARAM id=\"frequencyHz\" value=\"nan\"/><PARAM id=\"bypass\" value=\"inf\"/>"
                  "<PARAM id=\"mode\" value=\"1e400\"/>"),
          { 0.625f, 0.5f, 0.0f, 0.0f } },
        { "non-finite does not replace an earlier value", params ("<PARAM id=\"gainDb\" value=\"6\"/><PARAM id=\"gainDb\" value=\"-inf\"/>"),
          { 0.625f, 0.5f, 0.0f, 0.0f } },
        { "IDs compare exactly", params ("<PARAM id=\"GainDb\" value=\"6\"/><PARAM id=\"mode\" value=\"1\"/>"),
          { 0.5f, 0.5f, 0.0f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [ok, values] = read (xmlBlock (c.xml));
        ASSERT_TRUE (ok);
        ASSERT_EQ (values.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (values[i], c.expected[i], 1.0e-6f) << "parameter " << i;
    }
}

TEST_F (PresetValuesTest, BlocksWithoutEntriesAreRefused)
{
    const Snapshot untouched { -1.0f, -1.0f, -1.0f, -1.0f };
    const juce::MemoryBlock refused[] = {
        xmlBlock (params ("<PARAM id=\"gainDb\"/><PARAM value=\"3\"/><PARAM id=\"\" value=\"3\"/>")),
        xmlBlock (params ("<PARAM id=\"gainDb\" value=\"nan\"/>")),
        juce::MemoryBlock ("VC2!\x05\x00\x00\x00<a", 10),
        juce::MemoryBlock ("plain text", 10),
        juce::MemoryBlock(),
    };
    using Problem = vyk::ui::UtilityToolbar::PresetProblem;
    for (const auto& block : refused)
    {
        Snapshot values = untouched;
        EXPECT_EQ (Access::readProblem (*toolbar, block, values), Problem::notAState);
        EXPECT_EQ (values, untouched);
    }

    // Entries that name none of the parameters: another product's state.
    Snapshot values = untouched;
    EXPECT_EQ (Access::readProblem (*toolbar, xmlBlock ("<OTHER><PARAM id=\"threshold\" value=\"3\"/></OTHER>"), values),
               Problem::foreign);
    EXPECT_EQ (values, untouched);
}

TEST_F (PresetValuesTest, ValueTreeStreamsAreReadByTheSameRules)
{
    processor.stateFormat = StateFormat::valueTree;
    const auto stream = stateWith (-6.0f, 1520.0f, true, 1, 5);
    ASSERT_FALSE (stream.isEmpty());
    {
        const auto [ok, values] = read (stream);
        ASSERT_TRUE (ok);
        EXPECT_NEAR (values[0], 0.375f, 1.0e-6f);
        EXPECT_NEAR (values[1], 0.75f, 1.0e-6f);
        EXPECT_EQ (values[2], 1.0f);
        EXPECT_EQ (values[3], 0.5f);
    }

    // Hand-made tree: string, int and double values, a non-finite one, a later duplicate.
    juce::ValueTree tree ("ROOT");
    tree.appendChild (juce::ValueTree ("P", { { "id", "gainDb" }, { "value", "12" } }), nullptr);
    tree.appendChild (juce::ValueTree ("P", { { "id", "mode" }, { "value", 2 } }), nullptr);
    tree.appendChild (juce::ValueTree ("P", { { "id", "frequencyHz" }, { "value", std::numeric_limits<double>::quiet_NaN() } }), nullptr);
    juce::ValueTree deeper ("Q", { { "value", -24.0 }, { "id", "gainDb" } });
    tree.getChild (1).appendChild (deeper, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    {
        const auto [ok, values] = read (out.getMemoryBlock());
        ASSERT_TRUE (ok);
        EXPECT_EQ (values, (Snapshot { 0.0f, 0.5f, 0.0f, 1.0f }));
    }

    // A truncated stream is refused.
    juce::MemoryBlock truncated (stream.getData(), stream.getSize() / 2);
    EXPECT_FALSE (read (truncated).first);
}

TEST_F (PresetValuesTest, WideShallowXmlIsNotMistakenForDeepNesting)
{
    // Many siblings, a comment and CDATA full of tags, and quoted '>' must not count as nesting.
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS><!-- ");
    for (int i = 0; i < 500; ++i)
        text << "<x>";
    text << " --><NOTE><![CDATA[";
    for (int i = 0; i < 500; ++i)
        text << "<y>";
    text << "]]></NOTE>";
    for (int i = 0; i < 500; ++i)
        text << "<PARAM id=\"p" << i << "\" value=\"1\" label=\"a>b\"/><OPEN a='>'></OPEN>";
    text << "<PARAM id=\"gainDb\" value=\"12\"/></PARAMETERS>";

    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);

    const auto [ok, values] = read (out.getMemoryBlock());
    ASSERT_TRUE (ok);
    EXPECT_FLOAT_EQ (values[0], 0.75f);
}

TEST_F (PresetValuesTest, HostileBlocksAreRefusedQuickly)
{
    std::vector<juce::MemoryBlock> blocks;

    // Huge property and child counts with nothing behind them.
    blocks.emplace_back ("T\0\x04\xff\xff\xff\x7f", 7);
    blocks.emplace_back ("T\0\x00\x04\xff\xff\xff\x7f", 8);
    // A var claiming more bytes than there are.
    blocks.emplace_back ("T\0\x01\x01id\0\x04\xff\xff\xff\x7f\x05", 13);
    // Children nested far deeper than any state block.
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < 100000; ++i)
            out.write ("N\0\0\x01\x01", 5);
        blocks.push_back (out.getMemoryBlock());
    }
    // XML nested far deeper than any state block.
    {
        const auto text = juce::String::repeatedString ("<a>", 200000);
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        blocks.push_back (out.getMemoryBlock());
    }
    // A string with no terminator.
    blocks.emplace_back ("NOEND", 5);

    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_FALSE (read (blocks[i]).first) << "block " << i;
}

//==============================================================================
// The state reader and the framework's XML parser must agree on how deep a text nests

juce::MemoryBlock envelope (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String repeated (const char* piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toString();
}

TEST (StateXmlReading, NestingTheParserWouldFollowIsRefusedHoweverItIsWritten)
{
    // Each text opens elements two hundred thousand deep as the parser reads it, while hiding the
    // opening tags (or swallowing the closing ones) from a reader that only looks at quotes and
    // tags: a stray quote where no attribute value can start, a quote after a lone '=', and
    // character references that eat the '<' of a closing tag.
    struct Case { const char* what; juce::String text; };
    const Case cases[] = {
        { "stray quote", "<r><x b\"" + repeated ("<a>", 200000) + "\"/></r>" },
        { "quote after a lone '='", "<r><x =\"" + repeated ("<a>", 200000) + "\"/></r>" },
        { "hex reference eats '<'", "<r>" + repeated ("<a>&#x</a>", 200000) + "</r>" },
        { "decimal reference eats '<'", "<r>" + repeated ("<a>&#1</a>;", 200000) + "</r>" },
        { "unknown entity eats the closing tag", "<r>" + repeated ("<a>&q</a>;", 200000) + "</r>" },
    };

    // A processing instruction followed by text inside an element sends the parser round in a
    // loop that never ends.
    const auto endless = envelope ("<PARAMETERS><?note x?>text<PARAM id=\"gainDb\" value=\"1\"/></PARAMETERS>");
    EXPECT_EQ (vyk::ui::readStateXml (endless.getData(), endless.getSize()), nullptr);
    for (const auto& c : cases)
    {
        const auto block = envelope (c.text);
        EXPECT_EQ (vyk::ui::readStateXml (block.getData(), block.getSize()), nullptr) << c.what;
    }
}

TEST (StateXmlReading, MoreNamesThanAnyStateHoldsAreRefused)
{
    // Every distinct tag or attribute name becomes one of the framework's shared identifiers,
    // whose table grows at a cost that rises with its size: millions of them would hold the
    // restoring thread for minutes. Kelvane, the largest state, has some sixteen thousand: those
    // are fine (read first, while the table is small).
    juce::MemoryOutputStream kelvaneSized;
    kelvaneSized << "<PARAMETERS";
    for (int i = 0; i < 16000; ++i)
        kelvaneSized << " k" << juce::String::toHexString (i) << "=\"1\"";
    kelvaneSized << "/>";
    const auto fine = envelope (kelvaneSized.toString());
    EXPECT_NE (vyk::ui::readStateXml (fine.getData(), fine.getSize()), nullptr);

    const int count = vyk::ui::maxNamesPerState + 1;

    juce::MemoryOutputStream xmlText;
    xmlText << "<PARAMETERS";
    for (int i = 0; i < count; ++i)
        xmlText << " n" << juce::String::toHexString (i) << "=\"1\"";
    xmlText << "/>";
    const auto block = envelope (xmlText.toString());
    EXPECT_EQ (vyk::ui::readStateXml (block.getData(), block.getSize()), nullptr);

    // The framework keeps its identifiers in one sorted table. Made in sorted order first, each of
    // the tree's names goes in after those made before it; made in the tree's order, each would
    // shift a growing part of the table.
    juce::StringArray names;
    for (int i = 0; i < (count + 999) / 1000 * 1000; ++i)
        names.add ("n" + juce::String::toHexString (i));
    names.sort (false);
    const std::vector<juce::Identifier> pooledNames (names.begin(), names.end());

    juce::ValueTree tree ("PARAMETERS");
    for (int c = 0; c * 1000 < count; ++c)
    {
        juce::ValueTree child ("C" + juce::String (c));
        for (int i = c * 1000; i < (c + 1) * 1000; ++i)
            child.setProperty ("n" + juce::String::toHexString (i), 1, nullptr);
        tree.appendChild (child, nullptr);
    }
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    EXPECT_FALSE (vyk::ui::readValueTreeBounded (stream.getData(), stream.getDataSize()).isValid());
}

TEST (StateXmlReading, OrdinaryStatesStillRead)
{
    const juce::String texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS uiScaleChoiceId=\"2\"><PARAM id=\"gainDb\" value=\"1.5\"/></PARAMETERS>",
        "<?xml version=\"1.0\"?>\n<!-- saved by hand -->\n<PARAMETERS>\n  <PARAM id='gainDb' value='1.5' note=\"a &amp; b &lt;c&gt; &#10;&#x41;\"/>\n"
        "  <NOTE>text &quot;quoted&quot; <![CDATA[<raw>]]></NOTE>\n  <!-- <x> -->\n</PARAMETERS>\n",
        "<PARAMETERS/>",
    };
    for (const auto& text : texts)
    {
        const auto block = envelope (text);
        auto xml = vyk::ui::readStateXml (block.getData(), block.getSize());
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    }

    // Two hundred levels are still a state.
    const auto deep = envelope ("<PARAMETERS>" + repeated ("<a>", 200) + repeated ("</a>", 200) + "</PARAMETERS>");
    EXPECT_NE (vyk::ui::readStateXml (deep.getData(), deep.getSize()), nullptr);
}
} // namespace
} // namespace vyk::test
