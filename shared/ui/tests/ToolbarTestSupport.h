#pragma once

// A small processor with one parameter of each kind the products use, a toolbar fixture with a
// private preset folder and a clock the test drives, reach into the toolbar's internals, the
// message loop run until a condition holds, and pictures of a product's editor showing the
// toolbar's notices.

#include "ui/VYKUtilityToolbar.h"

#include "EditorTestSupport.h"
#include "PlainProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <functional>

namespace vyk::ui
{
// Reaches the toolbar's private state and handlers so that tests can drive and inspect them.
struct UtilityToolbarTestAccess
{
    using Snapshot = UtilityToolbar::Snapshot;

    static void setClock (UtilityToolbar& t, std::function<double()> clock) { t.clock = std::move (clock); }
    static void tick (UtilityToolbar& t) { t.timerCallback(); }

    static const std::vector<Snapshot>& history (const UtilityToolbar& t) { return t.history; }
    static int historyIndex (const UtilityToolbar& t) { return t.historyIndex; }
    static bool pendingCommit (const UtilityToolbar& t) { return t.pendingCommit; }
    static int activeGestures (const UtilityToolbar& t) { return t.activeGestureCount.load(); }
    static std::int64_t changeCounter (const UtilityToolbar& t) { return t.changeCounter.load(); }
    static bool morphing (const UtilityToolbar& t) { return t.transition.active; }
    static Snapshot capture (const UtilityToolbar& t) { return t.captureParameterValues(); }
    static float uiScale (const UtilityToolbar& t) { return t.uiScale; }

    static void undo (UtilityToolbar& t) { t.undoButton.onClick(); }
    static void redo (UtilityToolbar& t) { t.redoButton.onClick(); }
    static void clickLock (UtilityToolbar& t) { t.lockButton.onClick(); }
    static void commit (UtilityToolbar& t, const Snapshot& s) { t.commitParameterState (s); }

    static juce::TextButton& undoButton (UtilityToolbar& t) { return t.undoButton; }
    static juce::TextButton& redoButton (UtilityToolbar& t) { return t.redoButton; }
    static juce::TextButton& saveButton (UtilityToolbar& t) { return t.saveButton; }
    static juce::TextButton& deleteButton (UtilityToolbar& t) { return t.deleteButton; }
    static juce::ComboBox& presetBox (UtilityToolbar& t) { return t.presetBox; }
    static UtilityToolbar::PresetLockButton& lockButton (UtilityToolbar& t) { return t.lockButton; }

    static juce::File presetDirectory (const UtilityToolbar& t) { return t.getPresetDirectory(); }
    static void refresh (UtilityToolbar& t, const juce::String& name) { t.refreshPresetList (name); }
    // Chooses a box entry as a user would (the box's change handler runs).
    static void choose (UtilityToolbar& t, int id) { t.presetBox.setSelectedId (id, juce::sendNotificationSync); }
    static bool readValues (const UtilityToolbar& t, const juce::MemoryBlock& data, Snapshot& values)
    {
        return readProblem (t, data, values) == UtilityToolbar::PresetProblem::none;
    }
    static UtilityToolbar::PresetProblem readProblem (const UtilityToolbar& t, const juce::MemoryBlock& data, Snapshot& values)
    {
        return t.readPresetParameterValues (data, values);
    }
    static bool saveToFile (UtilityToolbar& t, const juce::File& f) { return t.savePresetToFile (f); }
    static void openSaveDialog (UtilityToolbar& t) { t.savePreset(); }
    static bool saveDialogOpen (const UtilityToolbar& t) { return t.fileChooser != nullptr; }
    static void openDeleteMenu (UtilityToolbar& t) { t.deleteSelectedPreset(); }
    static void saveDialogResult (juce::Component::SafePointer<UtilityToolbar> t, const juce::File& f) { UtilityToolbar::handleSaveDialogResult (t, f); }
    static void deleteMenuResult (juce::Component::SafePointer<UtilityToolbar> t, const juce::File& f, int result)
    {
        UtilityToolbar::handleDeleteMenuResult (t, f, result);
    }
    static juce::File presetFile (const UtilityToolbar& t, int index) { return t.presetFiles[index]; }
    static ToolbarNotice& notice (UtilityToolbar& t) { return t.notice; }
};
} // namespace vyk::ui

namespace vyk::test
{
inline void runFor (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Runs the message loop until `condition` holds or `limitMs` has passed.
template <typename Condition>
bool runUntil (Condition&& condition, int limitMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runFor (10);
    }
    return true;
}

// How the test processor writes its state block.
enum class StateFormat
{
    binaryXml,   // the framework's binary XML envelope, like most products
    valueTree,   // a bare value-tree stream
    empty        // nothing at all
};

class ToolbarTestProcessor : public PlainProcessor
{
public:
    ToolbarTestProcessor()
        : PlainProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "PARAMETERS", createLayout())
    {
        gain = parameters.getParameter ("gainDb");
        frequency = parameters.getParameter ("frequencyHz");
        bypass = parameters.getParameter ("bypass");
        mode = parameters.getParameter ("mode");
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gainDb", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "frequencyHz", 1 }, "Frequency",
                                                                 juce::NormalisableRange<float> (20.0f, 2020.0f), 1020.0f));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                  juce::StringArray { "Soft", "Medium", "Hard" }, 0));
        return layout;
    }

    const juce::String getName() const override { return "ToolbarTest"; }

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        auto state = parameters.copyState();
        state.setProperty ("uiScaleChoiceId", uiScaleChoiceId, nullptr);
        switch (stateFormat)
        {
            case StateFormat::binaryXml:
                if (auto xml = state.createXml())
                    copyXmlToBinary (*xml, destData);
                break;
            case StateFormat::valueTree:
            {
                juce::MemoryOutputStream out (destData, false);
                state.writeToStream (out);
                break;
            }
            case StateFormat::empty:
                destData.reset();
                break;
        }
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        ++stateRestores;
        juce::ValueTree tree;
        if (auto xml = getXmlFromBinary (data, sizeInBytes))
            tree = juce::ValueTree::fromXml (*xml);
        else
            tree = juce::ValueTree::readFromData (data, (size_t) juce::jmax (0, sizeInBytes));
        if (! tree.hasType (parameters.state.getType()))
            return;
        uiScaleChoiceId = juce::jlimit (1, 6, (int) tree.getProperty ("uiScaleChoiceId", 1));
        parameters.replaceState (tree);
    }

    juce::AudioProcessorValueTreeState parameters;
    juce::RangedAudioParameter* gain = nullptr;
    juce::RangedAudioParameter* frequency = nullptr;
    juce::RangedAudioParameter* bypass = nullptr;
    juce::RangedAudioParameter* mode = nullptr;
    int uiScaleChoiceId = 1;
    int stateRestores = 0;
    StateFormat stateFormat = StateFormat::binaryXml;
};

// Counts every gesture the toolbar (or anyone) opens and closes on a parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~GestureCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        (starting ? begins : ends).add (index);
    }
    int openGestures() const { return begins.size() - ends.size(); }

    juce::AudioProcessor& processor;
    juce::Array<int> begins, ends;
};

// Points HOME at a fresh folder for the duration of a test, so that the preset folder
// (~/.config/Application Support/Vyk-Audio/Presets/<product>) is private to it.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previousHome = old;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vyk-ui-home-" + juce::String ((int) ::getpid()) + "-"
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        // Desktop libraries may write a cache under HOME after the test has removed it; give
        // them one shared place instead.
        ::setenv ("XDG_CACHE_HOME", juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("vyk-ui-test-cache").getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        if (previousHome.isNotEmpty())
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    juce::File presetFolder (const juce::String& product) const
    {
        return folder.getChildFile (".config/Application Support/Vyk-Audio/Presets").getChildFile (product);
    }

    juce::File folder;
    juce::String previousHome;
};

// Pictures of a product's editor showing the notice of a preset that could not be loaded and of
// one that could not be saved, each with a long name, at the six UI scales ("<name>-load-100.png"
// .. "<name>-save-50.png"), to be looked at. At every scale the notice must lie inside the editor,
// below the toolbar's controls.
inline void writePresetNoticePictures (juce::Component& editor, vyk::ui::UtilityToolbar& toolbar, const TemporaryHome& home,
                                       const juce::String& productName, const juce::String& pictureName)
{
    using Access = vyk::ui::UtilityToolbarTestAccess;
    const auto folder = home.presetFolder (productName);
    ASSERT_TRUE (folder.createDirectory());
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<OTHER><PARAM id=\"elsewhere\" value=\"1\"/></OTHER>"), foreign);
    ASSERT_TRUE (folder.getChildFile ("An evening show with the long name of its venue.vykpreset")
                     .replaceWithData (foreign.getData(), foreign.getSize()));
    const auto notAFolder = home.folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
    Access::refresh (toolbar, {});
    if (Access::lockButton (toolbar).isLocked())
        Access::clickLock (toolbar);

    const std::pair<const char*, std::function<void()>> failures[] = {
        { "load", [&] { Access::choose (toolbar, 2); } },
        { "save", [&] { Access::saveToFile (toolbar, notAFolder.getChildFile ("Late rehearsal.vykpreset")); } },
    };
    for (const auto& [kind, fail] : failures)
    {
        for (int choice = 1; choice <= 6; ++choice)
        {
            chooseUiScale (editor, choice);
            fail();
            const auto& notice = Access::notice (toolbar);
            ASSERT_TRUE (notice.isUp()) << kind << " " << choice;
            EXPECT_EQ (notice.getParentComponent(), &editor);
            EXPECT_TRUE (editor.getLocalBounds().contains (notice.getBounds())) << kind << " " << choice;
            EXPECT_GE (notice.getY(), Access::presetBox (toolbar).getBottom()) << kind << " " << choice;
            writePicture (editor, pictureName + "-" + kind + "-" + juce::String (110 - 10 * choice));
        }
    }
    chooseUiScale (editor, 1);
}

// A toolbar on the test processor with its timer stopped and its clock in the test's hands.
class ToolbarFixture : public ::testing::Test
{
protected:
    using Access = vyk::ui::UtilityToolbarTestAccess;

    void SetUp() override { makeToolbar(); }
    void TearDown() override { toolbar.reset(); }

    void makeToolbar()
    {
        toolbar.reset();
        toolbar = std::make_unique<vyk::ui::UtilityToolbar> (processor, config);
        toolbar->stopTimer();
        Access::setClock (*toolbar, [this] { return nowMs; });
    }

    // Advance the test clock to `ms` and let the toolbar's timer run once.
    void tickAt (double ms)
    {
        nowMs = ms;
        Access::tick (*toolbar);
    }

    juce::File presetFolder() const { return home.presetFolder ("Testwerk"); }

    juce::MemoryBlock stateWith (float gainDb, float frequencyHz, bool bypassOn, int modeIndex, int uiChoice)
    {
        ToolbarTestProcessor other;
        other.gain->setValueNotifyingHost (other.gain->convertTo0to1 (gainDb));
        other.frequency->setValueNotifyingHost (other.frequency->convertTo0to1 (frequencyHz));
        other.bypass->setValueNotifyingHost (bypassOn ? 1.0f : 0.0f);
        other.mode->setValueNotifyingHost (other.mode->convertTo0to1 ((float) modeIndex));
        other.uiScaleChoiceId = uiChoice;
        other.stateFormat = processor.stateFormat;
        juce::MemoryBlock block;
        other.getStateInformation (block);
        return block;
    }

    void writePreset (const juce::String& fileName, const juce::MemoryBlock& bytes)
    {
        presetFolder().createDirectory();
        // Joined by hand: the folder's getChildFile would read a name starting with "~" as a home folder.
        const juce::File file (presetFolder().getFullPathName() + juce::File::getSeparatorString() + fileName);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    void unlockAndRefresh()
    {
        Access::refresh (*toolbar, {});
        if (Access::lockButton (*toolbar).isLocked())
            Access::clickLock (*toolbar);
    }

    TemporaryHome home; // before the toolbar: HOME is set before anything asks for the folder
    ToolbarTestProcessor processor;
    vyk::ui::UtilityToolbarConfig config { "Testwerk", juce::Colour (0xffd5a928) };
    std::unique_ptr<vyk::ui::UtilityToolbar> toolbar;
    double nowMs = 10000.0;
};
} // namespace vyk::test
