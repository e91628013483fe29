// Brisquel's editor in process: layout at every scale, pictures, knob texts, the selectors, what
// the timer follows, metering, the knob look-and-feel, and the band meter strip with its hold.

#include "PluginEditor.h"

#include "EditorTestSupport.h"
#include "ui/tests/ToolbarTestSupport.h"
#include "ParameterAccess.h"

#include <cmath>
#include <limits>

using vyk::test::setPlain;
using vyk::test::plainValue;

struct BrisquelEditorTestAccess
{
    using E = BrisquelAudioProcessorEditor;
    static void tick (E& e) { e.timerCallback(); }
    static float uiScale (E& e) { return e.uiScale; }
    static juce::Rectangle<float> panel (E& e) { return e.layout.panel; }
    static vyk::ui::UtilityToolbar& toolbar (E& e) { return e.toolbar; }
    static BandLayerMeterStrip& strip (E& e) { return e.meterStrip; }
    static E::ScaledRotaryLookAndFeel& lookAndFeel (E& e) { return e.rotaryLookAndFeel; }
    static E::Attachment attachment (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::Slider& s)
    {
        return E::attachmentFor (tree, id, s);
    }
    static const std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
    {
        return E::rawValueOf (tree, id);
    }

    static juce::Component& control (E& e, const juce::String& name)
    {
        const std::pair<const char*, juce::Component*> all[] = {
            { "title", &e.titleLabel },         { "uiScaleLabel", &e.uiScaleLabel },
            { "uiScaleBox", &e.uiScaleBox },    { "threshold", &e.thresholdSlider },
            { "thresholdLabel", &e.thresholdLabel }, { "ratio", &e.ratioSlider },
            { "release", &e.releaseSlider },    { "attack", &e.attackSlider },
            { "tilt", &e.tiltSlider },          { "channelLink", &e.channelLinkSlider },
            { "lookAhead", &e.lookAheadSlider }, { "lookAheadLabel", &e.lookAheadLabel }, { "peak", &e.peakButton },
            { "rms", &e.rmsButton },            { "attackLin", &e.attackLinButton },
            { "attackLog", &e.attackLogButton }, { "releaseLin", &e.releaseLinButton },
            { "releaseLog", &e.releaseLogButton }, { "lookAheadSwitch", &e.lookAheadButton },
            { "strip", &e.meterStrip },         { "attackLabel", &e.attackLabel },
            { "holdLabel", &e.holdLabel },      { "releaseLabel", &e.releaseLabel },
            { "attackCurveLabel", &e.attackCurveLabel }, { "releaseCurveLabel", &e.releaseCurveLabel },
            { "detectionLabel", &e.detectionLabel },
        };
        for (auto& [n, c] : all)
            if (name == n)
                return *c;
        ADD_FAILURE() << "no control " << name;
        return e;
    }
    static juce::Slider& slider (E& e, const juce::String& name) { return dynamic_cast<juce::Slider&> (control (e, name)); }
    static juce::Label& label (E& e, const juce::String& name) { return dynamic_cast<juce::Label&> (control (e, name)); }
    static juce::TextButton& button (E& e, const juce::String& name) { return dynamic_cast<juce::TextButton&> (control (e, name)); }
};

struct BandLayerMeterStripTestAccess
{
    static void tick (BandLayerMeterStrip& s) { s.timerCallback(); }
    static bool holding (BandLayerMeterStrip& s) { return s.isTimerRunning(); }
    static int pressedBand (BandLayerMeterStrip& s) { return s.pressedBand; }
    static bool shownMuted (BandLayerMeterStrip& s, int band) { return s.shown.muted[(size_t) band]; }
    static const juce::Image& backdrop (BandLayerMeterStrip& s) { return s.backdrop; }
    static void pointer (BandLayerMeterStrip& s, bool held, juce::Point<int> at)
    {
        s.buttonHeld = [held] { return held; };
        s.pointerPosition = [at] { return at; };
    }
};

namespace
{
using Access = BrisquelEditorTestAccess;
using StripAccess = BandLayerMeterStripTestAccess;
using vyk::test::TemporaryHome;

void runMessagesUntil (const std::function<bool()>& done, int timeoutMs = 1000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// A click as a user's mouse makes it (the button's own click path, through the message loop).
void click (juce::Button& button)
{
    bool clicked = false;
    auto previous = button.onClick;
    button.onClick = [&] {
        previous();
        clicked = true;
    };
    button.triggerClick();
    runMessagesUntil ([&] { return clicked; });
    button.onClick = previous;
    EXPECT_TRUE (clicked) << button.getButtonText();
}

juce::MouseEvent pressWith (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, 1, false);
}

class BrisquelEditor : public ::testing::Test
{
protected:
    void open()
    {
        editor.reset (dynamic_cast<BrisquelAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { editor.reset(); }

    TemporaryHome home; // the toolbar reads its preset folder under HOME
    BrisquelAudioProcessor processor;
    std::unique_ptr<BrisquelAudioProcessorEditor> editor;
};

TEST_F (BrisquelEditor, SizesAndLayoutAtFullAndHalfScale)
{
    open();
    const auto sizes = vyk::test::writePicturesAtAllScales (*editor, "brisquel");
    const std::vector<juce::Point<int>> expected { { 980, 622 }, { 882, 560 }, { 784, 498 },
                                                   { 686, 435 }, { 588, 373 }, { 490, 311 } };
    EXPECT_EQ (sizes, expected);

    using R = juce::Rectangle<int>;
    const struct
    {
        const char* control;
        R full, half;
    } rows[] = {
        { "title", { 20, 62, 940, 46 }, { 10, 31, 470, 23 } },
        { "uiScaleLabel", { 760, 62, 78, 46 }, { 380, 31, 39, 23 } },
        { "uiScaleBox", { 842, 70, 114, 30 }, { 421, 35, 57, 15 } },
        { "strip", { 20, 116, 940, 128 }, { 10, 58, 470, 64 } },
        { "thresholdLabel", { 28, 256, 118, 16 }, { 14, 128, 59, 8 } },
        { "threshold", { 28, 272, 118, 146 }, { 14, 136, 59, 73 } },
        { "tilt", { 30, 454, 168, 92 }, { 15, 227, 84, 46 } },
        { "peak", { 218, 452, 84, 30 }, { 109, 226, 42, 15 } },
        { "rms", { 302, 452, 84, 30 }, { 151, 226, 42, 15 } },
        { "attackLin", { 218, 500, 84, 30 }, { 109, 250, 42, 15 } },
        { "lookAheadSwitch", { 460, 455, 60, 20 }, { 230, 227, 30, 10 } },
        { "lookAhead", { 406, 476, 168, 70 }, { 203, 238, 84, 35 } },
        { "releaseLin", { 594, 485, 84, 30 }, { 297, 242, 42, 15 } },
        { "channelLink", { 782, 454, 168, 92 }, { 391, 227, 84, 46 } },
    };
    for (int choice : { 1, 6 })
    {
        vyk::test::chooseUiScale (*editor, choice);
        for (auto& row : rows)
            EXPECT_EQ (Access::control (*editor, row.control).getBounds(), choice == 1 ? row.full : row.half)
                << row.control << " at choice " << choice;
        EXPECT_EQ (Access::toolbar (*editor).getBounds(), R (0, 0, editor->getWidth(), choice == 1 ? 42 : 21));
    }
    // At 50 % the row-2 halves are negative and truncate towards zero: (22 - 15 - 9) / 2 = -1.
    EXPECT_EQ (Access::panel (*editor), juce::Rectangle<float> (7.0f, 211.0f, 476.0f, 88.0f));
    EXPECT_EQ (vyk::ui::versionBoxFor (editor->getLocalBounds(), 0.5f, vyk::ui::VersionBox::inset), R (420, 300, 68, 9));

    // Text boxes, the strip's scale and the fonts follow.
    EXPECT_EQ (Access::slider (*editor, "threshold").getTextBoxWidth(), 39);
    EXPECT_EQ (Access::slider (*editor, "threshold").getTextBoxHeight(), 9);
    EXPECT_EQ (Access::slider (*editor, "channelLink").getTextBoxWidth(), 35);
    EXPECT_EQ (Access::slider (*editor, "lookAhead").getTextBoxHeight(), 9);
    EXPECT_FLOAT_EQ (Access::strip (*editor).getScale(), 0.5f);
    for (auto [name, height] : { std::pair { "title", 13.0f }, std::pair { "uiScaleLabel", 6.0f },
                                 std::pair { "thresholdLabel", 6.5f }, std::pair { "detectionLabel", 6.0f } })
    {
        EXPECT_FLOAT_EQ (Access::label (*editor, name).getFont().getHeight(), height) << name;
        EXPECT_TRUE (Access::label (*editor, name).getFont().isBold()) << name;
    }

    vyk::test::chooseUiScale (*editor, 1);
    EXPECT_EQ (Access::panel (*editor), juce::Rectangle<float> (14.0f, 422.0f, 952.0f, 176.0f));
    EXPECT_EQ (vyk::ui::versionBoxFor (editor->getLocalBounds(), 1.0f, vyk::ui::VersionBox::inset), R (840, 600, 136, 18));

    // The longest texts, RMS captions, sixteen channels of meters and a muted band, to be looked at.
    juce::AudioProcessor::BusesLayout sixteen;
    sixteen.inputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    sixteen.outputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    ASSERT_TRUE (processor.setBusesLayout (sixteen));
    for (auto [id, value] : { std::pair { "threshold", -120.0f }, std::pair { "ratio", 20.0f }, std::pair { "attack", 999.9f },
                              std::pair { "hold", 4000.0f }, std::pair { "release", 20000.0f }, std::pair { "makeup", 60.0f },
                              std::pair { "tilt", 9.0f }, std::pair { "lookAhead", 1000.0f }, std::pair { "lookAheadEnabled", 1.0f },
                              std::pair { "detectorMode", 1.0f }, std::pair { "muteBand3", 1.0f } })
        setPlain (processor, id, value);
    for (size_t b = 0; b < 10; ++b)
        for (size_t c = 0; c < 16; ++c)
            processor.bandGainReductionDb[b][c] = (float) ((b * 7 + c * 5) % 64);
    runMessagesUntil ([&] { return Access::slider (*editor, "release").getValue() == 20000.0; });
    Access::tick (*editor);
    vyk::test::writePicturesAtAllScales (*editor, "brisquel-busy");
}

TEST_F (BrisquelEditor, UiScaleChoiceIsKeptInTheProcessorOnly)
{
    processor.uiScaleChoiceId = 3;
    open();
    EXPECT_EQ (dynamic_cast<juce::ComboBox&> (Access::control (*editor, "uiScaleBox")).getText(), "80%");
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 784, 498));
    EXPECT_EQ (Access::toolbar (*editor).getHeight(), 34);

    vyk::test::chooseUiScale (*editor, 6);
    EXPECT_EQ (processor.uiScaleChoiceId.load(), 6);
    EXPECT_FALSE (processor.parameters.state.hasProperty ("uiScaleChoiceId"));

    // A block the processor refuses keeps the choice; saving carries it.
    const juce::MemoryBlock garbage ("not a state", 11);
    processor.setStateInformation (garbage.getData(), (int) garbage.getSize());
    EXPECT_EQ (processor.uiScaleChoiceId.load(), 6);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 6);

    editor.reset();
    open();
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 490, 311));
}

TEST_F (BrisquelEditor, KnobTextsShownAndTyped)
{
    open();
    const struct
    {
        const char* knob;
        double value;
        const char* text;
    } shown[] = {
        { "threshold", -18.0, "-18.0 dB" },   { "ratio", 4.0, "4.00 :1" },    { "release", 20000.0, "20 000 ms" },
        { "release", 1234.0, "1 234 ms" },    { "channelLink", 100.0, "100 %" }, { "attack", 0.1, "0.1 ms" },
        { "threshold", -0.04, "-0.0 dB" },
    };
    for (auto& c : shown)
        EXPECT_EQ (Access::slider (*editor, c.knob).getTextFromValue (c.value), c.text) << c.knob << " " << c.value;

    // The box shows the parameter's value as the knob texts have it.
    setPlain (processor, "release", 20000.0f);
    runMessagesUntil ([&] { return Access::slider (*editor, "release").getValue() == 20000.0; });
    EXPECT_EQ (Access::slider (*editor, "release").getTextFromValue (Access::slider (*editor, "release").getValue()),
               "20 000 ms");

    const struct
    {
        const char* knob;
        const char* typed;
        float expected;
    } typed[] = {
        { "release", "1 500", 1500.0f }, { "release", "1500 ms", 1500.0f }, { "release", "2 000 ms", 2000.0f },
        { "threshold", "12 dB", 0.0f },  { "threshold", "-24.5", -24.5f },
        // Text without a finite leading number changes nothing.
        { "threshold", "nan", -24.5f },  { "threshold", "inf", -24.5f },    { "threshold", "abc", -24.5f },
        { "release", "nan", 2000.0f },   { "release", "", 2000.0f },
    };
    for (auto& c : typed)
    {
        vyk::test::typeIntoSlider (Access::slider (*editor, c.knob), c.typed);
        EXPECT_NEAR (plainValue (processor, c.knob), c.expected, 1.0e-3f) << c.knob << " typed \"" << c.typed << "\"";
    }
}

TEST_F (BrisquelEditor, SelectorsSetTheirParametersInOneGesture)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "lookAhead", 10.0f);
    open();
    vyk::test::GestureCounter gestures (processor);
    const int detectorIndex = processor.parameters.getParameter ("detectorMode")->getParameterIndex();

    click (Access::button (*editor, "rms"));
    EXPECT_EQ (plainValue (processor, "detectorMode"), 1.0f);
    EXPECT_EQ (gestures.begins, juce::Array<int> ({ detectorIndex }));
    EXPECT_EQ (gestures.ends, juce::Array<int> ({ detectorIndex }));

    click (Access::button (*editor, "peak"));
    click (Access::button (*editor, "peak")); // already selected: still one gesture
    EXPECT_EQ (plainValue (processor, "detectorMode"), 0.0f);
    EXPECT_EQ (gestures.begins.size(), 3);
    EXPECT_EQ (gestures.openGestures(), 0);

    click (Access::button (*editor, "attackLog"));
    click (Access::button (*editor, "releaseLin"));
    EXPECT_EQ (plainValue (processor, "attackMode"), 1.0f);
    EXPECT_EQ (plainValue (processor, "curveMode"), 0.0f);

    // The look-ahead switch: on, with 10 ms at 48 kHz the next block reports 660 + 480.
    auto& lookAhead = Access::button (*editor, "lookAheadSwitch");
    EXPECT_EQ (lookAhead.getButtonText(), "OFF");
    click (lookAhead);
    EXPECT_EQ (plainValue (processor, "lookAheadEnabled"), 1.0f);
    EXPECT_EQ (lookAhead.getButtonText(), "ON");
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    runMessagesUntil ([&] { return processor.getLatencySamples() == 1140; });
    EXPECT_EQ (processor.getLatencySamples(), 1140);

    click (lookAhead);
    EXPECT_EQ (plainValue (processor, "lookAheadEnabled"), 0.0f);
    EXPECT_EQ (lookAhead.getButtonText(), "OFF");
    EXPECT_EQ (gestures.begins.size(), 7);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (BrisquelEditor, SegmentsNeverTakeTheFocus)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& peak = Access::button (*editor, "peak");
    const auto before = peak.createComponentSnapshot (peak.getLocalBounds());
    for (auto* name : { "peak", "rms", "attackLin", "attackLog", "releaseLin", "releaseLog", "lookAheadSwitch" })
    {
        auto& button = Access::button (*editor, name);
        button.grabKeyboardFocus();
        EXPECT_FALSE (button.hasKeyboardFocus (true)) << name;
    }
    // Peak, selected, offered the focus and clicked again, looks as it did.
    click (Access::button (*editor, "rms"));
    click (peak);
    peak.grabKeyboardFocus();
    click (peak);
    // The click's flash is over (its timer may run late on a loaded machine).
    runMessagesUntil ([&] { return peak.getState() == juce::Button::buttonNormal; }, 5000);
    ASSERT_EQ (peak.getState(), juce::Button::buttonNormal);
    const auto after = peak.createComponentSnapshot (peak.getLocalBounds());
    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (BrisquelEditor, FollowsTheParametersWithinOneTick)
{
    open();
    auto text = [this] (const char* name) { return Access::label (*editor, name).getText(); };
    auto colour = [this] (const char* name) { return Access::label (*editor, name).findColour (juce::Label::textColourId); };
    const juce::Colour active (0xffc9c0b1), dimmed (0xff8f96a3);

    setPlain (processor, "detectorMode", 1.0f);
    Access::tick (*editor);
    EXPECT_EQ (text ("attackLabel"), "Integration");
    EXPECT_EQ (text ("holdLabel"), "RMS Hold");
    EXPECT_EQ (text ("releaseLabel"), "Disintegration");
    EXPECT_EQ (text ("attackCurveLabel"), "Attack 0 ms");
    EXPECT_EQ (text ("releaseCurveLabel"), "Release 0 ms");
    EXPECT_EQ (colour ("attackCurveLabel"), dimmed);
    for (auto* name : { "attackLin", "attackLog", "releaseLin", "releaseLog" })
    {
        EXPECT_FALSE (Access::button (*editor, name).isEnabled()) << name;
        EXPECT_NEAR (Access::button (*editor, name).getAlpha(), 0.55f, 1.0f / 255.0f) << name;
    }
    EXPECT_EQ (Access::button (*editor, "rms").findColour (juce::TextButton::textColourOffId), juce::Colour (0xffd94fa9));
    EXPECT_EQ (Access::button (*editor, "peak").findColour (juce::TextButton::textColourOffId), juce::Colour (0xff747c87));
    vyk::test::writePicture (*editor, "brisquel-rms");

    setPlain (processor, "detectorMode", 0.0f);
    setPlain (processor, "lookAheadEnabled", 1.0f);
    Access::tick (*editor);
    EXPECT_EQ (text ("attackLabel"), "Attack");
    EXPECT_EQ (text ("releaseCurveLabel"), "Rel. Curve");
    EXPECT_EQ (colour ("releaseCurveLabel"), active);
    EXPECT_TRUE (Access::button (*editor, "releaseLog").isEnabled());
    EXPECT_EQ (Access::button (*editor, "lookAheadSwitch").getButtonText(), "ON");
    EXPECT_EQ (Access::slider (*editor, "lookAhead").findColour (juce::Slider::rotarySliderFillColourId),
               juce::Colour (0xffd94fa9));
}

// A host can write a value that is not a number into a parameter (the VST3 layer passes it on as it
// is). A switch then holds it, and the processing keeps the value it works with: the editor shows
// that value, not a fixed stand-in, and a click on the look-ahead switch or a held band cell changes
// from it. A choice never holds it: the framework makes it an index, which both read.
TEST_F (BrisquelEditor, ShowsTheWorkingValueOfAParameterThatIsNotANumber)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto processOneBlock = [this] {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    };
    auto writeNotANumber = [this] (const char* id) {
        processor.parameters.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    };
    // The switches on, where a missing value would read as off.
    for (auto [id, value] : { std::pair { "lookAheadEnabled", 1.0f }, std::pair { "lookAhead", 10.0f },
                              std::pair { "muteBand4", 1.0f }, std::pair { "detectorMode", 1.0f } })
        setPlain (processor, id, value);
    processOneBlock();
    runMessagesUntil ([&] { return processor.getLatencySamples() == 1140; });
    ASSERT_EQ (processor.getLatencySamples(), 1140);

    for (auto* id : { "lookAheadEnabled", "muteBand4", "detectorMode" })
        writeNotANumber (id);
    processOneBlock();
    runMessagesUntil ([] { return false; }, 50);
    ASSERT_TRUE (std::isnan (plainValue (processor, "lookAheadEnabled")));
    ASSERT_EQ (processor.getLatencySamples(), 1140) << "the processing kept its look-ahead";
    EXPECT_EQ (plainValue (processor, "detectorMode"), 0.0f) << "a choice takes an index";

    open();
    const juce::Colour selected (0xffd94fa9);
    auto isSelected = [this, selected] (const char* name) {
        return Access::button (*editor, name).findColour (juce::TextButton::textColourOffId) == selected;
    };
    EXPECT_TRUE (isSelected ("lookAheadSwitch"));
    EXPECT_EQ (Access::button (*editor, "lookAheadSwitch").getButtonText(), "ON");
    EXPECT_EQ (Access::label (*editor, "lookAheadLabel").findColour (juce::Label::textColourId), juce::Colour (0xffc9c0b1));
    EXPECT_TRUE (StripAccess::shownMuted (Access::strip (*editor), 3));
    EXPECT_TRUE (isSelected ("peak"));

    // The switch turns the look-ahead the processing works with off.
    click (Access::button (*editor, "lookAheadSwitch"));
    EXPECT_EQ (plainValue (processor, "lookAheadEnabled"), 0.0f);
    EXPECT_EQ (Access::button (*editor, "lookAheadSwitch").getButtonText(), "OFF");
    processOneBlock();
    runMessagesUntil ([&] { return processor.getLatencySamples() == 660; });
    EXPECT_EQ (processor.getLatencySamples(), 660);

    // A held cell unmutes the band the processing keeps muted.
    auto& strip = Access::strip (*editor);
    const auto cell = strip.geometry().cell (3).getCentre();
    StripAccess::pointer (strip, true, cell.toInt());
    strip.mouseDown (vyk::test::mouseEventOn (strip, cell));
    EXPECT_TRUE (processor.mutePreview[3].load()) << "a muted band is previewed while held";
    StripAccess::tick (strip);
    strip.mouseUp (vyk::test::mouseEventOn (strip, cell));
    EXPECT_EQ (plainValue (processor, "muteBand4"), 0.0f);
    Access::tick (*editor);
    EXPECT_FALSE (StripAccess::shownMuted (strip, 3));

    // No block has taken the unmute yet: a value that is not a number now leaves the band muted in
    // the processing, and in the editor. A number shows at the next tick.
    writeNotANumber ("muteBand4");
    Access::tick (*editor);
    EXPECT_TRUE (StripAccess::shownMuted (strip, 3));
    setPlain (processor, "muteBand4", 0.0f);
    Access::tick (*editor);
    EXPECT_FALSE (StripAccess::shownMuted (strip, 3));
}

TEST_F (BrisquelEditor, MeteringLastsAsLongAsTheEditor)
{
    // Readings frozen when the last editor closed must not show as live in the next one.
    processor.bandGainReductionDb[3][1] = 24.0f;
    open();
    EXPECT_TRUE (processor.meteringEnabled.load());
    EXPECT_EQ (processor.bandGainReductionDb[3][1].load(), 0.0f);
    editor.reset();
    EXPECT_FALSE (processor.meteringEnabled.load());
}

// Nothing the timers look at changes: nothing is repainted. A reading that changes repaints its
// cell's bars. What the editor marks for repainting is recorded, in a real window, so that the
// window system's own exposures (another window passing over it on a shared display) do not count.
TEST_F (BrisquelEditor, RepaintsOnlyWhatChanged)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    vyk::test::RepaintSpy spy (*editor);
    spy.waitUntilQuiet();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (spy.repainted().isEmpty()) << "repainted " << spy.repainted().getBounds().toString()
                                            << " with nothing changed";

    processor.bandGainReductionDb[4][0] = 30.0f;
    runMessagesUntil ([&] { return ! spy.repainted().isEmpty(); });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const auto cell = Access::strip (*editor).geometry().cell (4).getSmallestIntegerContainer().expanded (1)
                          + Access::strip (*editor).getPosition();
    EXPECT_FALSE (spy.repainted().isEmpty());
    EXPECT_TRUE (cell.contains (spy.repainted().getBounds())) << spy.repainted().getBounds().toString()
                                                             << " beyond " << cell.toString();
}

TEST_F (BrisquelEditor, KnobLookAndFeelAtTheEditorsScale)
{
    open();
    auto& lf = Access::lookAndFeel (*editor);
    EXPECT_EQ (&Access::slider (*editor, "ratio").getLookAndFeel(), &lf);

    float scale = 1.0f;
    const float* editorScale = lf.rotaryScale;
    lf.rotaryScale = &scale;
    const struct
    {
        float scale;
        int w, h;
        float cx, cy, r, line, arc, thumb;
    } cases[] = {
        { 1.0f, 100, 100, 50.0f, 50.0f, 46.0f, 7.36f, 42.32f, 4.6f },
        { 0.7f, 100, 60, 50.0f, 30.0f, 27.2f, 4.352f, 25.024f, 2.72f },
        { 1.0f, 4, 4, 4.0f, 4.0f, 0.0f, 1.0f, 1.0f, 2.0f },
        { 1.2f, 100, 100, 50.0f, 50.0f, 46.0f, 7.36f, 42.32f, 4.6f }, // drawn as at 1.0
        { 0.3f, 50, 50, 25.0f, 25.0f, 23.0f, 3.68f, 21.16f, 2.3f },   // drawn as at 0.5
    };
    for (auto& c : cases)
    {
        scale = c.scale;
        const auto k = lf.knobGeometry (0, 0, c.w, c.h);
        EXPECT_FLOAT_EQ (k.centreX, c.cx) << c.scale;
        EXPECT_FLOAT_EQ (k.centreY, c.cy) << c.scale;
        EXPECT_FLOAT_EQ (k.radius, c.r) << c.scale;
        EXPECT_FLOAT_EQ (k.lineWidth, c.line) << c.scale;
        EXPECT_FLOAT_EQ (k.arcRadius, c.arc) << c.scale;
        EXPECT_FLOAT_EQ (k.thumbRadius, c.thumb) << c.scale;
    }
    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 3.6f); // fonts take the scale unclamped
    lf.rotaryScale = editorScale;

    // Through the editor's own scale: the button font has its floor of 8 s.
    vyk::test::chooseUiScale (*editor, 6);
    auto& peak = Access::button (*editor, "peak");
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (peak, 12).getHeight(), 6.48f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (peak, 6).getHeight(), 4.0f);
    EXPECT_TRUE (lf.getTextButtonFont (peak, 6).isBold());
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 6.0f);
}

// The layout of windows far smaller than the editor asks for: nothing gets a negative size (a
// component would hide one by clamping it to zero).
TEST (BrisquelEditorLayout, NoNegativeSizesInSmallWindows)
{
    for (const int width : { 0, 40, 120, 300 })
        for (const int height : { 0, 60, 200, 400 })
            for (const float scale : { 0.5f, 1.0f })
            {
                const auto l = brisquel::layOutEditor (width, height, scale, 30);
                std::vector<juce::Rectangle<int>> all { l.toolbar, l.title, l.uiScaleLabel, l.uiScaleBox, l.meterStrip,
                                                        l.tilt.caption, l.tilt.control, l.lookAhead.caption,
                                                        l.lookAhead.control, l.channelLink.caption, l.channelLink.control,
                                                        l.lookAheadSwitch, l.detectionCaption, l.attackCurveCaption,
                                                        l.releaseCurveCaption, l.detection.left, l.detection.right,
                                                        l.attackCurve.left, l.attackCurve.right, l.releaseCurve.left,
                                                        l.releaseCurve.right };
                for (auto& knob : l.rowKnobs)
                    all.insert (all.end(), { knob.caption, knob.control });
                for (size_t i = 0; i < all.size(); ++i)
                    EXPECT_TRUE (all[i].getWidth() >= 0 && all[i].getHeight() >= 0)
                        << width << " x " << height << " at " << scale << ", rectangle " << i << ": "
                        << all[i].toString();
            }
}

#if ! JUCE_DEBUG
// Parameters looked up by an ID the tree lacks: a release build leaves the knob unattached and the
// value unread instead of following a null parameter (a debug build stops at the assertion).
TEST (BrisquelEditorLookUps, AMissingIdIsSkipped)
{
    TemporaryHome home;
    vyk::test::ToolbarTestProcessor processor;
    juce::Slider slider;
    EXPECT_EQ (Access::attachment (processor.parameters, "noSuchParameter", slider), nullptr);
    EXPECT_EQ (Access::rawValue (processor.parameters, "noSuchParameter"), nullptr);
    EXPECT_NE (Access::attachment (processor.parameters, "gainDb", slider), nullptr);
    EXPECT_NE (Access::rawValue (processor.parameters, "gainDb"), nullptr);
}
#endif

//==============================================================================
class BandMeterStrip : public ::testing::Test
{
protected:
    BandMeterStrip()
    {
        strip = std::make_unique<BandLayerMeterStrip> (BrisquelAudioProcessorEditor::meterStripSources (processor));
        strip->setBounds (0, 0, 940, 128);
        strip->refresh();
    }

    juce::Point<float> centreOf (int band) const { return strip->geometry().cell (band).getCentre(); }
    void press (int band) { strip->mouseDown (vyk::test::mouseEventOn (*strip, centreOf (band))); }
    void release (int band) { strip->mouseUp (vyk::test::mouseEventOn (*strip, centreOf (band))); }
    bool preview (int band) const { return processor.mutePreview[(size_t) band].load(); }
    bool muted (int band) { return plainValue (processor, "muteBand" + juce::String (band + 1)) > 0.5f; }
    void mute (int band, bool on) { setPlain (processor, "muteBand" + juce::String (band + 1), on ? 1.0f : 0.0f); }

    BrisquelAudioProcessor processor; // stereo
    std::unique_ptr<BandLayerMeterStrip> strip;
};

TEST_F (BandMeterStrip, CellsBarsAndHitTests)
{
    const auto g = strip->geometry();
    EXPECT_EQ (g.bands, 10);
    for (int b : { 0, 1, 9 })
    {
        const auto cell = g.cell (b);
        EXPECT_NEAR (cell.getX(), 8.0f + 93.2f * (float) b, 1.0e-3f) << b;
        EXPECT_FLOAT_EQ (cell.getWidth(), 85.2f);
        EXPECT_FLOAT_EQ (cell.getY(), 6.0f);
        EXPECT_FLOAT_EQ (cell.getHeight(), 116.0f);
    }
    const auto bars = strip->barsOf (g.cell (0), 2);
    EXPECT_FLOAT_EQ (bars.width, 37.6f);
    EXPECT_FLOAT_EQ (bars.gap, 2.0f);
    EXPECT_FLOAT_EQ (bars.top, 11.0f);
    EXPECT_FLOAT_EQ (bars.fullHeight, 106.0f);
    EXPECT_FLOAT_EQ (bars.x (1) - bars.x (0), 39.6f);
    EXPECT_FLOAT_EQ (strip->barsOf (g.cell (0), 12).gap, 1.0f); // more than eight channels: narrower gaps

    const struct
    {
        float x, y;
        int band;
    } hits[] = { { 8.0f, 50.0f, 0 },   { 93.1f, 50.0f, 0 }, { 93.3f, 50.0f, -1 }, { 101.2f, 50.0f, 1 },
                 { 7.9f, 50.0f, -1 },  { 50.0f, 5.9f, -1 }, { 930.0f, 121.9f, 9 }, { 930.0f, 122.0f, -1 } };
    for (auto& h : hits)
        EXPECT_EQ (strip->getBandIndexAtPosition ({ h.x, h.y }), h.band) << h.x << ", " << h.y;

    // Too narrow for ten cells of 34: they start at the inner left edge and run past the strip.
    strip->setBounds (0, 0, 300, 128);
    EXPECT_FLOAT_EQ (strip->geometry().cell (0).getX(), 8.0f);
    EXPECT_FLOAT_EQ (strip->geometry().cell (0).getWidth(), 34.0f);
    EXPECT_EQ (strip->getBandIndexAtPosition ({ 8.0f + 3.0f * 42.0f + 1.0f, 60.0f }), 3);
}

TEST_F (BandMeterStrip, BarsAndTheMutedVeil)
{
    processor.bandGainReductionDb[0][0] = 30.0f;  // half the bar
    processor.bandGainReductionDb[0][1] = 75.0f;  // full
    processor.bandGainReductionDb[1][0] = -3.0f;  // empty
    mute (3, true);
    strip->refresh();
    strip->refresh(); // readings are taken at every other poll
    const auto image = strip->createComponentSnapshot (strip->getLocalBounds());
    vyk::test::writePicture (*strip, "brisquel-strip");

    const auto g = strip->geometry();
    const auto empty = juce::Colour (0xff20242c);
    auto pixelIn = [&] (int band, int channel, float depth) {
        const auto bars = strip->barsOf (g.cell (band), 2);
        return image.getPixelAt ((int) (bars.x (channel) + bars.width / 2), (int) (bars.top + depth));
    };
    EXPECT_NE (pixelIn (0, 0, 50.0f), empty);  // filled down to 53
    EXPECT_EQ (pixelIn (0, 0, 56.0f), empty);
    EXPECT_NE (pixelIn (0, 1, 104.0f), empty);
    EXPECT_EQ (pixelIn (1, 0, 1.0f), empty);
    // The veil darkens a muted band's empty bars.
    const auto veiled = pixelIn (3, 0, 80.0f);
    EXPECT_LT (veiled.getBrightness(), pixelIn (2, 0, 80.0f).getBrightness());
    EXPECT_EQ (pixelIn (2, 0, 80.0f), empty);
}

TEST_F (BandMeterStrip, RefreshRepaintsOnlyWhatChanged)
{
    // Two polls: readings are taken at every other one.
    auto twoPolls = [this] {
        auto area = strip->refresh();
        area.add (strip->refresh());
        return area;
    };
    EXPECT_TRUE (twoPolls().isEmpty());

    // A bar that moves: its cell's bars down to the lowest edge, before or after.
    const auto bars = strip->barsOf (strip->geometry().cell (4), 2);
    const auto barsDownTo = [&bars] (float depth) {
        return juce::Rectangle<float> (bars.x (0), bars.top, bars.x (1) + bars.width - bars.x (0), depth)
            .getSmallestIntegerContainer()
            .expanded (1);
    };
    processor.bandGainReductionDb[4][1] = 30.0f;
    EXPECT_EQ (twoPolls().getBounds(), barsDownTo (53.0f));
    processor.bandGainReductionDb[4][1] = 30.001f; // moves the bar by far less than a pixel
    EXPECT_TRUE (twoPolls().isEmpty());
    processor.bandGainReductionDb[4][0] = 6.0f;
    processor.bandGainReductionDb[4][1] = 0.0f;
    EXPECT_EQ (twoPolls().getBounds(), barsDownTo (53.0f));
    EXPECT_TRUE (twoPolls().isEmpty());

    // A mute shows at the next poll, over its whole cell.
    for (int poll = 0; poll < 2; ++poll)
    {
        mute (7, poll == 0);
        EXPECT_EQ (strip->refresh().getBounds(), strip->geometry().cell (7).getSmallestIntegerContainer().expanded (1));
    }
    EXPECT_TRUE (twoPolls().isEmpty());
}

TEST_F (BandMeterStrip, HoldToToggleTheMute)
{
    vyk::test::GestureCounter gestures (processor);
    const auto centre = [this] (int band) { return centreOf (band).toInt(); };

    // A muted band pressed and released early: previewed during the press only, mute unchanged.
    mute (2, true);
    press (2);
    EXPECT_TRUE (preview (2));
    EXPECT_TRUE (StripAccess::holding (*strip));
    release (2);
    EXPECT_FALSE (preview (2));
    EXPECT_FALSE (StripAccess::holding (*strip));
    EXPECT_TRUE (muted (2));

    // Held for the second over the same cell: toggled once, however long it is held after.
    StripAccess::pointer (*strip, true, centre (5));
    press (5);
    StripAccess::tick (*strip);
    EXPECT_TRUE (muted (5));
    StripAccess::tick (*strip);
    EXPECT_TRUE (muted (5));
    EXPECT_EQ (gestures.begins.size(), 1);
    release (5);
    EXPECT_EQ (StripAccess::pressedBand (*strip), -1);

    // The timer finding the button released, or the pointer elsewhere, toggles nothing.
    StripAccess::pointer (*strip, false, centre (6));
    press (6);
    StripAccess::tick (*strip);
    EXPECT_FALSE (muted (6));
    StripAccess::pointer (*strip, true, centre (7));
    press (6);
    StripAccess::tick (*strip);
    EXPECT_FALSE (muted (6));
    EXPECT_EQ (StripAccess::pressedBand (*strip), -1);

    // Dragging out of the cell and a right-button press cancel or do nothing.
    press (2);
    strip->mouseDrag (vyk::test::mouseEventOn (*strip, centreOf (3)));
    EXPECT_FALSE (preview (2));
    strip->mouseDown (pressWith (*strip, centreOf (2), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (StripAccess::pressedBand (*strip), -1);
    EXPECT_FALSE (preview (2));

    // A press on another band before the release ends the first band's preview.
    mute (8, true);
    press (2);
    press (8);
    EXPECT_FALSE (preview (2));
    EXPECT_TRUE (preview (8));

    // The strip destroyed in the middle of a hold leaves no band previewed.
    strip.reset();
    EXPECT_FALSE (preview (8));
    EXPECT_TRUE (muted (2));
    EXPECT_TRUE (muted (8));
    EXPECT_EQ (gestures.begins.size(), 1);
}

// The backdrop is cached at the pixel density it is drawn at: at a physical scale of 2 it holds
// twice the pixels each way (a picture of logical pixels stretched up would be blurry).
TEST_F (BandMeterStrip, BackdropCachedAtThePhysicalScale)
{
    for (const float pixelScale : { 2.0f, 1.0f })
    {
        juce::Image target (juce::Image::RGB, (int) (940 * pixelScale), (int) (128 * pixelScale), true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        strip->paint (g);
        EXPECT_EQ (StripAccess::backdrop (*strip).getBounds(),
                   juce::Rectangle<int> (0, 0, (int) (940 * pixelScale), (int) (128 * pixelScale)))
            << pixelScale;
    }
}

// The strip reads only what it is handed and reports a mute hold through its callbacks.
TEST (BandMeterStripSources, ReadsWhatItIsHandedAndReportsMutesThroughCallbacks)
{
    std::atomic<int> bands { 3 };
    BandLayerMeterStrip::GainReductions readings {};
    std::vector<int> toggled;
    std::vector<std::pair<int, bool>> previews;

    BandLayerMeterStrip::Sources sources { bands, readings };
    sources.muted = [] (int band) { return band == 1; };
    sources.outputChannels = [] { return 4; };
    sources.toggleMute = [&] (int band) { toggled.push_back (band); };
    sources.preview = [&] (int band, bool on) { previews.emplace_back (band, on); };
    BandLayerMeterStrip strip (std::move (sources));
    strip.setBounds (0, 0, 940, 128);
    strip.refresh();
    EXPECT_EQ (strip.geometry().bands, 3);

    const auto centre = strip.geometry().cell (1).getCentre();
    StripAccess::pointer (strip, true, centre.toInt());
    strip.mouseDown (vyk::test::mouseEventOn (strip, centre));
    StripAccess::tick (strip);
    strip.mouseUp (vyk::test::mouseEventOn (strip, centre));
    EXPECT_EQ (toggled, std::vector<int> { 1 });
    EXPECT_EQ (previews, (std::vector<std::pair<int, bool>> { { 1, true } })); // a toggled band keeps its preview

    // A reading moves the bar; a band count that changes redraws the strip.
    readings[2][3] = 60.0f;
    auto area = strip.refresh();
    area.add (strip.refresh());
    EXPECT_FALSE (area.isEmpty());
    bands = 5;
    EXPECT_EQ (strip.refresh().getBounds(), strip.getLocalBounds());
    EXPECT_EQ (strip.geometry().bands, 5);
}
} // namespace
