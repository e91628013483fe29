// Kelvane's editor in process: its layout at every scale and its pictures, the texts it shows and
// reads, what it shows of the processor's state, what its controls do to the processor, and a
// calibration run driven from its Start button.

#include "PluginEditor.h"

#include "EditorTestSupport.h"
#include "KelvaneTestSupport.h"
#include "ui/tests/ToolbarTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>

#define KELVANE_EDITOR_MEMBER(name) \
    static auto& name (E& e) { return e.name; }

struct KelvaneEditorTestAccess
{
    using E = KelvaneCalibratorAudioProcessorEditor;
    KELVANE_EDITOR_MEMBER (toolbar)
    KELVANE_EDITOR_MEMBER (titleLabel)
    KELVANE_EDITOR_MEMBER (uiScaleBox)
    KELVANE_EDITOR_MEMBER (generatorGroup)
    KELVANE_EDITOR_MEMBER (analysisGroup)
    KELVANE_EDITOR_MEMBER (calibrationGroup)
    KELVANE_EDITOR_MEMBER (sessionGroup)
    KELVANE_EDITOR_MEMBER (responseGroup)
    KELVANE_EDITOR_MEMBER (equaliserGroup)
    KELVANE_EDITOR_MEMBER (destinationLabel)
    KELVANE_EDITOR_MEMBER (destinationBox)
    KELVANE_EDITOR_MEMBER (groupModeButton)
    KELVANE_EDITOR_MEMBER (copyEqButton)
    KELVANE_EDITOR_MEMBER (pasteEqButton)
    KELVANE_EDITOR_MEMBER (startButton)
    KELVANE_EDITOR_MEMBER (measureNoiseFloorButton)
    KELVANE_EDITOR_MEMBER (stopButton)
    KELVANE_EDITOR_MEMBER (resetEqButton)
    KELVANE_EDITOR_MEMBER (statusLabel)
    KELVANE_EDITOR_MEMBER (noiseLevelSlider)
    KELVANE_EDITOR_MEMBER (integrationSlider)
    KELVANE_EDITOR_MEMBER (targetLevelSlider)
    KELVANE_EDITOR_MEMBER (autoMarginSlider)
    KELVANE_EDITOR_MEMBER (targetTiltSlider)
    KELVANE_EDITOR_MEMBER (toleranceSlider)
    KELVANE_EDITOR_MEMBER (minFreqSlider)
    KELVANE_EDITOR_MEMBER (maxFreqSlider)
    KELVANE_EDITOR_MEMBER (masterSlider)
    KELVANE_EDITOR_MEMBER (masterLabel)
    KELVANE_EDITOR_MEMBER (responsePlot)
    KELVANE_EDITOR_MEMBER (bandSliderLookAndFeel)
    KELVANE_EDITOR_MEMBER (bandTrackArea)
    KELVANE_EDITOR_MEMBER (bandLabelArea)
    static juce::Slider& band (E& e, int k) { return e.bandSliders[(size_t) k]; }
    static void tick (E& e) { e.timerCallback(); }
};
#undef KELVANE_EDITOR_MEMBER

namespace
{
using Access = KelvaneEditorTestAccess;
using Editor = KelvaneCalibratorAudioProcessorEditor;
using namespace kelvane::test;
using vyk::test::TemporaryHome;

// Counts what the editor tells the host about its state.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
    }
    int stateChanges = 0;
};

// A user's edit of a slider: the value changes between the drag's start and end, as a drag, a
// wheel turn or typed text make it.
void userMoves (juce::Slider& slider, double value)
{
    const juce::Slider::ScopedDragNotification drag (slider);
    slider.setValue (value, juce::sendNotificationSync);
}

void click (juce::Button& button)
{
    ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
    button.onClick();
}

juce::String boxText (juce::Slider& slider) { return slider.getTextFromValue (slider.getValue()); }

class KelvaneEditor : public ::testing::Test
{
protected:
    void make (int outputs = 2, int sidechain = 1) { p = makeProcessor (outputs, sidechain); }

    void open()
    {
        editor.reset (dynamic_cast<Editor*> (p->createEditor()));
        ASSERT_NE (editor, nullptr);
        p->addListener (&host);
    }

    void tick() { Access::tick (*editor); }

    // The message loop's turn, and with it the processor's timer, until `condition` holds or for
    // at most `ms` milliseconds.
    void messages (const std::function<bool()>& condition = [] { return false; }, juce::uint32 ms = 50)
    {
        const auto end = juce::Time::getMillisecondCounter() + ms;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Blocks of silence on the outputs and noise of the given peak on the sidechain.
    void process (int blocks, float sidechain = 0.1f)
    {
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int c = p->getTotalNumOutputChannels(); c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, sidechain * (2.0f * random.nextFloat() - 1.0f));
            p->processBlock (buffer, midi);
        }
    }

    // Restores the session as it stands but with the second output's stored correction range set
    // to `low` .. `high` Hz.
    void restoreWithSecondOutputRange (double low, double high)
    {
        juce::MemoryBlock block;
        p->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("minFreq_1", low);
        xml->setAttribute ("maxFreq_1", high);
        juce::MemoryBlock restored;
        juce::AudioProcessor::copyXmlToBinary (*xml, restored);
        p->setStateInformation (restored.getData(), (int) restored.getSize());
    }

    // Sets a parameter as the host does and lets a block take it in.
    void hostSets (const char* id, float value)
    {
        setPlain (*p, id, value);
        process (1);
    }

    float plain (const char* id) { return p->parameters.getRawParameterValue (id)->load(); }

    void TearDown() override
    {
        if (p != nullptr)
            p->removeListener (&host);
        editor.reset();
    }

    TemporaryHome home; // the toolbar reads its preset folder under HOME
    std::unique_ptr<Processor> p;
    std::unique_ptr<Editor> editor;
    HostListener host;
    juce::Random random { 3 };
};

//==============================================================================
TEST_F (KelvaneEditor, LayoutAtEveryScaleLinesTheStripUpWithThePlot)
{
    make (16, 8);
    hostSets ("rtaBandwidth", 0.0f);
    open();
    tick();
    const std::vector<juce::Point<int>> sizes { { 1450, 962 }, { 1305, 866 }, { 1160, 770 },
                                                { 1015, 673 }, { 870, 577 },  { 725, 481 } };

    // The geometry at 100 % and 50 %, where the products are exact.
    const struct
    {
        int choice;
        juce::Rectangle<int> title, box, generator, analysis, calibration, session, start, reset, response, plot, eq,
            track, labels, master, masterLabel, band0;
    } rows[] = {
        { 1, { 220, 62, 1010, 46 }, { 1312, 70, 114, 30 }, { 20, 118, 390, 286 }, { 420, 118, 390, 286 },
          { 820, 118, 392, 286 }, { 1222, 118, 208, 286 }, { 1234, 174, 184, 28 }, { 1234, 276, 184, 28 },
          { 20, 414, 1410, 256 }, { 32, 432, 1386, 220 }, { 20, 678, 1410, 264 }, { 82, 726, 1276, 168 },
          { 82, 904, 1276, 16 }, { 1366, 716, 52, 188 }, { 1366, 904, 52, 16 }, { 60, 716, 44, 188 } },
        { 6, { 110, 31, 505, 23 }, { 656, 35, 57, 15 }, { 10, 59, 195, 143 }, { 210, 59, 195, 143 },
          { 410, 59, 196, 143 }, { 611, 59, 104, 143 }, { 617, 87, 92, 14 }, { 617, 138, 92, 14 },
          { 10, 207, 705, 128 }, { 16, 216, 693, 110 }, { 10, 339, 705, 132 }, { 41, 363, 638, 84 },
          { 41, 452, 638, 8 }, { 683, 358, 26, 94 }, { 683, 452, 26, 8 }, { 30, 358, 22, 94 } },
    };
    for (auto& r : rows)
    {
        vyk::test::chooseUiScale (*editor, r.choice);
        const auto size = sizes[(size_t) r.choice - 1];
        EXPECT_EQ (editor->getWidth(), size.x);
        EXPECT_EQ (editor->getHeight(), size.y);
        EXPECT_EQ (Access::toolbar (*editor).getBounds(), juce::Rectangle<int> (0, 0, size.x, r.choice == 1 ? 42 : 21));
        const std::pair<juce::Component*, juce::Rectangle<int>> placed[] = {
            { &Access::titleLabel (*editor), r.title },          { &Access::uiScaleBox (*editor), r.box },
            { &Access::generatorGroup (*editor), r.generator },  { &Access::analysisGroup (*editor), r.analysis },
            { &Access::calibrationGroup (*editor), r.calibration }, { &Access::sessionGroup (*editor), r.session },
            { &Access::startButton (*editor), r.start },         { &Access::resetEqButton (*editor), r.reset },
            { &Access::responseGroup (*editor), r.response },    { &Access::responsePlot (*editor), r.plot },
            { &Access::equaliserGroup (*editor), r.eq },         { &Access::masterSlider (*editor), r.master },
            { &Access::masterLabel (*editor), r.masterLabel },   { &Access::band (*editor, 0), r.band0 },
        };
        for (auto& [component, bounds] : placed)
            EXPECT_EQ (component->getBounds(), bounds) << r.choice << " " << component->getName();
        EXPECT_EQ (Access::bandTrackArea (*editor), r.track) << r.choice;
        EXPECT_EQ (Access::bandLabelArea (*editor), r.labels) << r.choice;
    }

    // 31 bands at 100 %: evenly spaced 42 or 43 pixels apart, each as wide as its spacing rounded
    // up to an even number, the spacing stored for the look-and-feel.
    vyk::test::chooseUiScale (*editor, 1);
    const int centres[] = { 82, 125, 167, 210 };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (Access::band (*editor, k).getBounds().getCentreX(), centres[k]) << k;
    EXPECT_EQ (Access::band (*editor, 30).getBounds().getCentreX(), 1358);
    for (int k = 0; k < 31; ++k)
    {
        auto& slider = Access::band (*editor, k);
        const double spacing = slider.getProperties()[KelvaneBandSliderLookAndFeel::spacingProperty];
        EXPECT_TRUE (spacing == 42.0 || spacing == 43.0) << k << " " << spacing;
        EXPECT_EQ (slider.getWidth(), spacing == 43.0 ? 44 : 42) << k;
    }
    EXPECT_EQ (Access::band (*editor, 0).getProperties()[KelvaneBandSliderLookAndFeel::spacingProperty], juce::var (43.0));
    EXPECT_TRUE (Access::band (*editor, 31).getBounds().isEmpty());
    EXPECT_EQ (Access::bandSliderLookAndFeel (*editor).getSliderThumbRadius (Access::band (*editor, 0)), 10);
    for (int k : { 0, 480, 960 }) // no text box was ever made for a band slider
        EXPECT_EQ (Access::band (*editor, k).getNumChildComponents(), 0) << k;

    // At every scale the strip's track spans the plot's data area, to the pixel.
    for (int choice = 1; choice <= 6; ++choice)
    {
        vyk::test::chooseUiScale (*editor, choice);
        auto& plot = Access::responsePlot (*editor);
        const auto graph = plot.geometry().graph.translated ((float) plot.getX(), (float) plot.getY());
        const auto track = Access::bandTrackArea (*editor);
        EXPECT_LT (std::abs ((float) track.getX() - graph.getX()), 1.0f) << choice;
        EXPECT_LT (std::abs ((float) track.getRight() - graph.getRight()), 1.0f) << choice;
        EXPECT_EQ (Access::band (*editor, 30).getBounds().getCentreX(), track.getRight()) << choice;
    }

    // 481 bands: neighbours 2 or 3 pixels apart at 100 %, 1 pixel at 50 %; no slider below 2 pixels.
    hostSets ("rtaBandwidth", 4.0f);
    for (int choice : { 1, 6 })
    {
        vyk::test::chooseUiScale (*editor, choice);
        tick();
        for (int k = 0; k < 481; ++k)
        {
            auto& slider = Access::band (*editor, k);
            const double spacing = slider.getProperties()[KelvaneBandSliderLookAndFeel::spacingProperty];
            if (choice == 1)
                EXPECT_TRUE (spacing >= 2.0 && spacing <= 3.0) << k << " " << spacing;
            else
                EXPECT_EQ (spacing, 1.0) << k;
            EXPECT_EQ (slider.getWidth(), spacing > 2.0 ? 4 : 2) << k;
        }
        EXPECT_TRUE (Access::band (*editor, 481).getBounds().isEmpty());
    }
    EXPECT_EQ (Access::bandSliderLookAndFeel (*editor).getSliderThumbRadius (Access::band (*editor, 0)), 5);
    EXPECT_NEAR (KelvaneBandSliderLookAndFeel::thumbDiameter (1.0f, Access::bandSliderLookAndFeel (*editor).scale), 0.65f,
                 1.0e-6f);

    // Fonts are bold where asked, at the scale.
    vyk::test::chooseUiScale (*editor, 4);
    EXPECT_TRUE (Access::titleLabel (*editor).getFont().isBold());
    EXPECT_FLOAT_EQ (Access::titleLabel (*editor).getFont().getHeight(), 26.0f * 0.7f);
    EXPECT_TRUE (Access::statusLabel (*editor).getFont().isBold());
    EXPECT_FLOAT_EQ (Access::statusLabel (*editor).getFont().getHeight(), 13.0f * 0.7f);
    EXPECT_EQ (Access::noiseLevelSlider (*editor).getTextBoxWidth(), 55);
    EXPECT_EQ (Access::masterSlider (*editor).getTextBoxHeight(), 13);
}

// Pictures to look at: 16 outputs with a measurement, a noise floor and some gains, at 1/3 and
// 1/48 octave, at the six scales.
TEST_F (KelvaneEditor, PicturesAtEveryScale)
{
    make (16, 8);
    const std::pair<const char*, float> settings[] = { { "integrationMs", 0.5f }, { "minCorrectionFreq", 40.0f },
                                                       { "maxCorrectionFreq", 16000.0f } };
    for (auto [id, value] : settings)
        setPlain (*p, id, value);
    for (auto [choice, name] : { std::pair { 0.0f, "kelvane-16out-third" }, std::pair { 4.0f, "kelvane-16out-48th" } })
    {
        hostSets ("rtaBandwidth", choice);
        p->requestNoiseFloorMeasurement();
        process (60, 0.02f);
        p->requestNoiseFloorMeasurement();
        process (4, 0.3f);
        for (int k = 0; k < p->numBands; ++k)
            p->setBandGain (k, 9.0f * std::sin ((float) k * 6.0f / (float) p->numBands));
        p->setMasterGain (-4.5f);
        if (editor == nullptr)
            open();
        tick();
        const auto sizes = vyk::test::writePicturesAtAllScales (*editor, name);
        EXPECT_EQ (sizes.front(), juce::Point<int> (1450, 962));
        EXPECT_EQ (sizes.back(), juce::Point<int> (725, 481));
    }
}

//==============================================================================
// The widest editor: the toolbar's notices at every scale.
TEST_F (KelvaneEditor, PresetNoticesAtEveryScale)
{
    make();
    open();
    vyk::test::writePresetNoticePictures (*editor, Access::toolbar (*editor), home, "Kelvane", "kelvane-notice");
}

TEST_F (KelvaneEditor, TypedValuesAndBoxTexts)
{
    make();
    open();
    auto& level = Access::noiseLevelSlider (*editor);
    auto& master = Access::masterSlider (*editor);
    auto& minFreq = Access::minFreqSlider (*editor);
    auto& maxFreq = Access::maxFreqSlider (*editor);

    const std::pair<juce::Slider*, const char*> defaults[] = {
        { &level, "-24.0 dB" },
        { &Access::integrationSlider (*editor), "5.0 s" },
        { &Access::targetLevelSlider (*editor), "-60.0 dB" },
        { &Access::autoMarginSlider (*editor), "10.0 dB" },
        { &Access::targetTiltSlider (*editor), "-1.5 dB/oct" },
        { &Access::toleranceSlider (*editor), "3.0 dB" },
        { &minFreq, "32 Hz" },
        { &maxFreq, "20000 Hz" },
        { &master, "0.0" },
    };
    for (auto& [slider, text] : defaults)
        EXPECT_EQ (boxText (*slider), text);

    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const struct
    {
        juce::Slider* slider;
        juce::String typed;
        float expected; // the value after typing
    } typed[] = {
        { &level, "abc", -24.0f },         { &level, "", -24.0f },            { &level, minus + "4,5", -4.5f },
        { &level, "-12.5 dB", -12.5f },    { &level, "dB", -12.5f },          { &level, " -30", -30.0f },
        { &master, minus + "4,5", -4.5f }, { &master, "", -4.5f },            { &master, "abc", -4.5f },
        { &master, "+3 dB", 3.0f },        { &master, "-", 3.0f },            { &master, "1e-3", 0.0f },
        { &master, "-40", -15.0f },        { &minFreq, "1k", 1000.0f },       { &minFreq, "250 Hz", 250.0f },
        { &maxFreq, "1.25 kHz", 1250.0f }, { &maxFreq, "2,5k", 2500.0f },     { &maxFreq, "k", 2500.0f },
        { &maxFreq, "nan", 2500.0f },
    };
    for (auto& t : typed)
    {
        vyk::test::typeIntoSlider (*t.slider, t.typed);
        const float value = t.slider == &level     ? plain ("noiseLevel")
                            : t.slider == &minFreq ? plain ("minCorrectionFreq")
                            : t.slider == &maxFreq ? plain ("maxCorrectionFreq")
                                                   : p->masterRequested[0].load();
        EXPECT_NEAR (value, t.expected, 1.0e-4f) << t.typed;
    }
    EXPECT_EQ (boxText (master), "-15.0");
    EXPECT_EQ (boxText (maxFreq), "2500 Hz");
}

TEST_F (KelvaneEditor, StatusTextsAndActionButtons)
{
    make();
    process (2, 0.0f);
    open();
    auto& start = Access::startButton (*editor);
    auto& status = Access::statusLabel (*editor);
    const auto normal = juce::Colour (0xff1a2438), red = juce::Colour (0xff5a1f29);

    tick();
    EXPECT_EQ (status.getText(), "Status: Analysis input too low");
    EXPECT_FALSE (start.isEnabled());
    EXPECT_EQ (start.findColour (juce::TextButton::buttonColourId), red);
    EXPECT_EQ (start.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffc8cf));
    EXPECT_TRUE (Access::measureNoiseFloorButton (*editor).isEnabled());
    EXPECT_FALSE (Access::stopButton (*editor).isEnabled());

    process (2);
    tick();
    EXPECT_EQ (status.getText(), "Status: READY");
    EXPECT_TRUE (start.isEnabled());
    EXPECT_EQ (start.findColour (juce::TextButton::buttonColourId), normal);
    EXPECT_EQ (start.findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff2e9d6));

    // Every status the processor publishes (set here directly, as a block would).
    auto& code = const_cast<kelvane::RelaxedAtomic<int>&> (p->statusCode);
    auto& seconds = const_cast<kelvane::RelaxedAtomic<float>&> (p->statusSeconds);
    const struct
    {
        int code;
        float seconds;
        const char* text;
    } statuses[] = { { 1, 5.0f, "Status: Measuring Noise Floor (5.0s)" }, { 1, 0.26f, "Status: Measuring Noise Floor (0.3s)" },
                     { 2, 0.0f, "Status: Ramping Generator" },          { 3, 0.0f, "Status: Calibration" },
                     { 4, 2.2f, "Status: Auto-stop in 2.2s" },          { 4, -1.0f, "Status: Auto-stop in 0.0s" },
                     { 0, 0.0f, "Status: READY" },                      { 9, 0.0f, "Status: READY" } };
    for (auto& s : statuses)
    {
        code = s.code;
        seconds = s.seconds;
        tick();
        EXPECT_EQ (status.getText(), s.text);
    }

    // A run makes Stop the only way on; Measure Noise Floor waits for it.
    code = 0;
    click (start);
    tick();
    EXPECT_FALSE (start.isEnabled());
    EXPECT_FALSE (Access::measureNoiseFloorButton (*editor).isEnabled());
    EXPECT_TRUE (Access::stopButton (*editor).isEnabled());
    EXPECT_EQ (status.getText(), "Status: Calibration");
    click (Access::stopButton (*editor));
    process (1);
    tick();
    EXPECT_TRUE (start.isEnabled());
    EXPECT_EQ (status.getText(), "Status: READY");
}

// A tick that finds nothing changed repaints nothing: no text, colour, slider or plot. What the
// editor marks for repainting is recorded, in a real window, so that the window system's own
// exposures (another window passing over it on a shared display) do not count.
TEST_F (KelvaneEditor, IdleTicksRepaintNothing)
{
    for (float sidechain : { 0.0f, 0.1f }) // Start red while the input is too low, and not
    {
        make();
        hostSets ("rtaBandwidth", 4.0f);
        process (2, sidechain);
        for (int k = 0; k < p->numBands; k += 3)
            p->setBandGain (k, 3.0f);
        open();
        editor->addToDesktop (0);
        editor->setVisible (true);
        {
            vyk::test::RepaintSpy spy (*editor);
            spy.waitUntilQuiet();
            for (int i = 0; i < 10; ++i)
                tick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // its own timer ticks too
            EXPECT_TRUE (spy.repainted().isEmpty()) << sidechain << ": " << spy.repainted().getBounds().toString();

            // A change does repaint.
            p->setBandGain (4, -6.0f);
            tick();
            EXPECT_FALSE (spy.repainted().isEmpty());
        }
        TearDown();
    }
}

//==============================================================================
TEST_F (KelvaneEditor, ShowsTheProcessorsState)
{
    make();
    open();

    // A restored curve point shows on the band at its frequency, at any definition, and the
    // restored master in its box.
    for (auto [choice, band] : { std::pair { 2.0f, 68 }, std::pair { 4.0f, 272 } })
    {
        juce::MemoryBlock block;
        p->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("eq_0_544", 6.0);
        xml->setAttribute ("master_0", -6.0);
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "rtaBandwidth")
                param->setAttribute ("value", choice);
        juce::MemoryBlock restored;
        juce::AudioProcessor::copyXmlToBinary (*xml, restored);
        p->setStateInformation (restored.getData(), (int) restored.getSize());
        process (1);
        tick();
        EXPECT_NEAR (Access::band (*editor, band).getValue(), 6.0, 1.0e-9) << band;
        EXPECT_NEAR (Access::band (*editor, band + 2).getValue(), 0.0, 1.0e-9) << band;
        EXPECT_EQ (boxText (Access::masterSlider (*editor)), "-6.0");
    }

    // A stereo bus offers only its two outputs.
    auto& destination = Access::destinationBox (*editor);
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ (destination.isItemEnabled (i), i <= 2) << i;

    // Group mode: one curve for all, so no destination, Copy or Paste.
    p->copyEq();
    tick();
    EXPECT_TRUE (Access::pasteEqButton (*editor).isEnabled());
    hostSets ("groupMode", 1.0f);
    tick();
    EXPECT_FALSE (destination.isEnabled());
    EXPECT_NEAR (Access::destinationLabel (*editor).getAlpha(), 0.55f, 0.005f);
    EXPECT_FALSE (Access::copyEqButton (*editor).isEnabled());
    EXPECT_FALSE (Access::pasteEqButton (*editor).isEnabled());
    hostSets ("groupMode", 0.0f);
    tick();
    EXPECT_TRUE (destination.isEnabled());
    EXPECT_FLOAT_EQ (Access::destinationLabel (*editor).getAlpha(), 1.0f);
    EXPECT_TRUE (Access::copyEqButton (*editor).isEnabled());

    // Auto target: the target level is the run's to find.
    hostSets ("autoTarget", 1.0f);
    tick();
    EXPECT_FALSE (Access::targetLevelSlider (*editor).isEnabled());
    hostSets ("autoTarget", 0.0f);
    tick();
    EXPECT_TRUE (Access::targetLevelSlider (*editor).isEnabled());
}

TEST_F (KelvaneEditor, PlotShadesTheRangeOfTheOutputShownWhileTheHostIsNotProcessing)
{
    make();
    open();
    restoreWithSecondOutputRange (200.0, 2000.0);
    process (1);
    tick();
    const auto& shown = Access::responsePlot (*editor).getCurves();
    EXPECT_NE (shown.minFreq, 200.0f);

    // The host stops; the user switches to the second output: its curves and its range show.
    setPlain (*p, "destination", 1.0f);
    tick();
    EXPECT_FLOAT_EQ (shown.minFreq, 200.0f);
    EXPECT_FLOAT_EQ (shown.maxFreq, 2000.0f);

    // And back: the first output's range again.
    setPlain (*p, "destination", 0.0f);
    tick();
    EXPECT_NE (shown.minFreq, 200.0f);
    EXPECT_FLOAT_EQ (shown.maxFreq, 20000.0f);
}

// While the host does not process, the range controls and the plot follow the output the user
// selects, and what the user then sets for that output stays with it when blocks come.
TEST_F (KelvaneEditor, RangeControlsAndPlotFollowTheOutputSelectedWhileTheHostIsNotProcessing)
{
    make();
    open();
    restoreWithSecondOutputRange (200.0, 2000.0);
    process (1);
    messages();
    process (1);
    tick();

    auto& minFreq = Access::minFreqSlider (*editor);
    auto& maxFreq = Access::maxFreqSlider (*editor);
    const auto& shown = Access::responsePlot (*editor).getCurves();
    struct Range
    {
        double low, high;
    };
    auto expectShown = [&] (Range range, const char* when) {
        EXPECT_NEAR (minFreq.getValue(), range.low, 0.5) << when;
        EXPECT_NEAR (maxFreq.getValue(), range.high, 0.5) << when;
        EXPECT_NEAR (shown.minFreq, range.low, 0.5) << when;
        EXPECT_NEAR (shown.maxFreq, range.high, 0.5) << when;
    };
    auto showsInSliders = [&] (Range range) {
        return std::abs (minFreq.getValue() - range.low) <= 0.5 && std::abs (maxFreq.getValue() - range.high) <= 0.5;
    };
    auto select = [&] (int output, Range range) {
        Access::destinationBox (*editor).setSelectedId (output + 1, juce::sendNotificationSync);
        messages ([&] { return showsInSliders (range); }, 2000);
        tick();
    };
    expectShown ({ 32.0, 20000.0 }, "output 1 as the blocks left it");

    // The host stops. The second output: its range in the controls and the plot.
    select (1, { 200.0, 2000.0 });
    expectShown ({ 200.0, 2000.0 }, "output 2 selected");

    // The user sets its range and tolerance: the plot follows the controls.
    userMoves (minFreq, 300.0);
    userMoves (maxFreq, 3000.0);
    userMoves (Access::toleranceSlider (*editor), 6.0);
    tick();
    expectShown ({ 300.0, 3000.0 }, "output 2 edited");
    EXPECT_FLOAT_EQ (shown.toleranceDb, 6.0f);
    messages ([&] { return frameOf (*p).channelMaxFreq[1].load() == 3000.0f; }, 2000);

    // Back to the first output and again to the second, still without a block.
    select (0, { 32.0, 20000.0 });
    expectShown ({ 32.0, 20000.0 }, "output 1 again");
    select (1, { 300.0, 3000.0 });
    expectShown ({ 300.0, 3000.0 }, "output 2 again");

    // The host processes again: the edit stays with the second output.
    process (4);
    messages();
    process (4);
    tick();
    expectShown ({ 300.0, 3000.0 }, "blocks after the edit");
    EXPECT_FLOAT_EQ (p->minFreq.load(), 300.0f);
    EXPECT_FLOAT_EQ (p->maxFreq.load(), 3000.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[0].load(), 32.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMaxFreq[0].load(), 20000.0f);
}

TEST_F (KelvaneEditor, StripFollowsTheBandLayoutWithinOneTick)
{
    make();
    hostSets ("rtaBandwidth", 0.0f);
    open();
    tick();
    EXPECT_FALSE (Access::band (*editor, 30).getBounds().isEmpty());
    EXPECT_TRUE (Access::band (*editor, 31).getBounds().isEmpty());

    hostSets ("rtaBandwidth", 4.0f);
    tick();
    const auto track = Access::bandTrackArea (*editor);
    EXPECT_EQ (Access::band (*editor, 480).getBounds().getCentreX(), track.getRight());
    EXPECT_EQ (Access::band (*editor, 240).getBounds().getCentreX(), track.getCentreX());
    EXPECT_TRUE (Access::band (*editor, 481).getBounds().isEmpty());

    // A tick that reads the new band count before the new centres lays the strip out again once
    // the centres have arrived, although the count did not change again.
    hostSets ("rtaBandwidth", 0.0f);
    tick();
    auto& count = const_cast<kelvane::RelaxedAtomic<int>&> (p->numBands);
    count = 481; // the count of the next layout is out, its centres are not
    tick();
    hostSets ("rtaBandwidth", 4.0f);
    tick();
    EXPECT_EQ (Access::band (*editor, 240).getBounds().getCentreX(), track.getCentreX());
    EXPECT_EQ (Access::band (*editor, 480).getBounds().getCentreX(), track.getRight());
}

TEST_F (KelvaneEditor, HeldSlidersAreLeftWhereTheUserHoldsThem)
{
    make();
    open();
    tick();
    auto& held = Access::band (*editor, 5);
    auto& master = Access::masterSlider (*editor);
    for (auto* slider : { &held, &master })
        slider->mouseDown (vyk::test::mouseEventOn (*slider, slider->getLocalBounds().getCentre().toFloat()));
    const double heldValue = held.getValue(), masterValue = master.getValue();

    // Values arriving from elsewhere (a run, another output's copy) while the user holds on.
    p->setBandGain (5, 9.0f);
    p->setBandGain (6, 9.0f);
    p->setMasterGain (4.0f);
    tick();
    EXPECT_EQ (held.getValue(), heldValue);
    EXPECT_EQ (master.getValue(), masterValue);
    EXPECT_EQ (Access::band (*editor, 6).getValue(), 9.0);

    for (auto* slider : { &held, &master })
        slider->mouseUp (vyk::test::mouseEventOn (*slider, slider->getLocalBounds().getCentre().toFloat()));
    tick();
    EXPECT_EQ (held.getValue(), 9.0);
    EXPECT_EQ (master.getValue(), 4.0);
}

//==============================================================================
TEST_F (KelvaneEditor, BandAndMasterEditsGoToTheAddressedOutputsAndTellTheHost)
{
    for (bool group : { false, true })
    {
        make (6, 1);
        hostSets ("destination", 3.0f);
        hostSets ("groupMode", group ? 1.0f : 0.0f);
        open();
        tick();

        userMoves (Access::band (*editor, 10), 4.5);
        userMoves (Access::masterSlider (*editor), -2.0);
        for (int ch = 0; ch < 16; ++ch)
        {
            const bool written = group ? ch < 6 : ch == 3;
            EXPECT_EQ (p->eqGainRequested[ch][10].load(), written ? 4.5f : 0.0f) << group << " " << ch;
            EXPECT_EQ (p->eqGainRequested[ch][11].load(), 0.0f);
            EXPECT_EQ (p->masterRequested[ch].load(), written ? -2.0f : 0.0f) << group << " " << ch;
        }
        EXPECT_EQ (host.stateChanges, 2);

        // A drag tells the host once, when it ends.
        {
            const juce::Slider::ScopedDragNotification drag (Access::band (*editor, 12));
            for (double v : { 1.0, 2.0, 3.0 })
                Access::band (*editor, 12).setValue (v, juce::sendNotificationSync);
            EXPECT_EQ (host.stateChanges, 2);
        }
        EXPECT_EQ (host.stateChanges, 3);
        // A click that moves nothing tells it nothing; neither do ticks.
        { const juce::Slider::ScopedDragNotification drag (Access::band (*editor, 12)); }
        tick();
        EXPECT_EQ (host.stateChanges, 3);

        // Closed in the middle of a drag, the editor keeps the edit and tells the host on its way out.
        auto& band = Access::band (*editor, 20);
        band.mouseDown (vyk::test::mouseEventOn (band, { 1.0f, 2.0f }));
        const float dragged = p->eqGainRequested[group ? 0 : 3][20].load();
        EXPECT_NEAR (dragged, 15.0f, 1.0f);
        EXPECT_EQ (host.stateChanges, 3);
        editor.reset();
        EXPECT_EQ (host.stateChanges, 4);
        EXPECT_EQ (p->eqGainRequested[group ? 0 : 3][20].load(), dragged);
        TearDown();
        host.stateChanges = 0;
    }
}

TEST_F (KelvaneEditor, SessionButtons)
{
    make (2, 1);
    process (2, 0.0f);
    open();
    tick();

    // Start is refused below -90 dB of measurement input, and proceeds from -90 dB on.
    auto& sidechainLevel = frameOf (*p).sidechainLevelDb;
    sidechainLevel = -90.5f;
    Access::startButton (*editor).onClick();
    EXPECT_FALSE (p->calibrationRunning.load());
    EXPECT_EQ (plain ("autoCalibrate"), 0.0f);
    sidechainLevel = -90.0f;
    tick();
    click (Access::startButton (*editor));
    EXPECT_TRUE (p->calibrationRunning.load());
    EXPECT_EQ (plain ("autoCalibrate"), 1.0f);
    EXPECT_EQ (p->statusCode.load(), 3);

    // Reset EQ during the run stops it and flattens the output at once.
    for (int k = 0; k < p->numBands; ++k)
        p->setBandGain (k, 5.0f);
    p->setMasterGain (2.0f);
    tick();
    const int before = host.stateChanges;
    click (Access::resetEqButton (*editor));
    EXPECT_FALSE (p->calibrationRunning.load());
    for (int k = 0; k < p->numBands; ++k)
        ASSERT_EQ (Access::band (*editor, k).getValue(), 0.0) << k;
    EXPECT_EQ (Access::masterSlider (*editor).getValue(), 0.0);
    EXPECT_EQ (host.stateChanges, before + 1);

    // Measure Noise Floor.
    process (1);
    tick();
    click (Access::measureNoiseFloorButton (*editor));
    EXPECT_EQ (p->statusCode.load(), 1);
    EXPECT_FLOAT_EQ (p->statusSeconds.load(), 5.0f);
    process (1);
    EXPECT_TRUE (p->measuringNoiseFloor.load());
    tick();
    click (Access::stopButton (*editor));
    process (1);
    EXPECT_FALSE (p->measuringNoiseFloor.load());

    // Copy at 1/3 octave, Paste at 1/48: the finer bands take the curve between the coarse ones.
    hostSets ("rtaBandwidth", 0.0f);
    tick();
    for (int k = 0; k < 31; ++k)
        userMoves (Access::band (*editor, k), k % 2 == 0 ? 6.0 : -6.0);
    userMoves (Access::masterSlider (*editor), -1.5);
    EXPECT_FALSE (Access::pasteEqButton (*editor).isEnabled());
    click (Access::copyEqButton (*editor));
    hostSets ("rtaBandwidth", 4.0f);
    userMoves (Access::masterSlider (*editor), 0.0);
    tick();
    const int beforePaste = host.stateChanges;
    click (Access::pasteEqButton (*editor));
    EXPECT_EQ (host.stateChanges, beforePaste + 1);
    for (int j = 0; j < 31; ++j)
        EXPECT_NEAR (Access::band (*editor, 16 * j).getValue(), j % 2 == 0 ? 6.0 : -6.0, 0.051) << j;
    EXPECT_NEAR (Access::band (*editor, 8).getValue(), 0.0, 0.051);   // halfway between +6 and -6
    EXPECT_NEAR (Access::band (*editor, 4).getValue(), 3.0, 0.051);   // a quarter of the way
    EXPECT_EQ (Access::masterSlider (*editor).getValue(), -1.5);
    EXPECT_EQ (p->eqGainRequested[0][481].load(), 0.0f);
}

TEST_F (KelvaneEditor, CorrectionRangeEndsPushEachOtherOnlyForTheUser)
{
    make();
    open();
    auto& minFreq = Access::minFreqSlider (*editor);
    auto& maxFreq = Access::maxFreqSlider (*editor);
    hostSets ("maxCorrectionFreq", 5000.0f);
    const int maxIndex = p->parameters.getParameter ("maxCorrectionFreq")->getParameterIndex();
    vyk::test::GestureCounter gestures (*p);

    // The user drags the lower end above the upper: the upper end moves with it, in a gesture.
    userMoves (minFreq, 8000.0);
    EXPECT_NEAR (plain ("minCorrectionFreq"), 8000.0f, 0.5f);
    EXPECT_NEAR (plain ("maxCorrectionFreq"), 8000.0f, 0.5f);
    EXPECT_TRUE (gestures.begins.contains (maxIndex));
    EXPECT_EQ (gestures.openGestures(), 0);
    // Typed below the lower end, the upper end pushes the lower one down; equal ends stay.
    vyk::test::typeIntoSlider (maxFreq, "2k");
    EXPECT_NEAR (plain ("minCorrectionFreq"), 2000.0f, 0.5f);
    EXPECT_NEAR (plain ("maxCorrectionFreq"), 2000.0f, 0.5f);

    // Automation, undo or a preset may set a reversed range: the editor leaves it as it is.
    setPlain (*p, "minCorrectionFreq", 12000.0f);
    setPlain (*p, "maxCorrectionFreq", 300.0f);
    EXPECT_NEAR (plain ("minCorrectionFreq"), 12000.0f, 0.5f);
    EXPECT_NEAR (plain ("maxCorrectionFreq"), 300.0f, 0.5f);
    EXPECT_NEAR (minFreq.getValue(), 12000.0, 0.5);
    EXPECT_NEAR (maxFreq.getValue(), 300.0, 0.5);
}

TEST_F (KelvaneEditor, UiScaleChoiceGoesToTheProcessorOnly)
{
    make();
    open();
    vyk::test::chooseUiScale (*editor, 4);
    EXPECT_EQ (p->uiScaleChoiceId.load(), 4);
    EXPECT_EQ (editor->getWidth(), 1015);
    EXPECT_FALSE (p->parameters.state.hasProperty ("uiScaleChoiceId"));
    juce::MemoryBlock block;
    p->getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 4);
    editor.reset();
    open();
    EXPECT_EQ (editor->getWidth(), 1015);
}

//==============================================================================
// A room between the first output and the measurement input: a peak, a dip and a floor of noise.
struct Room
{
    Room()
    {
        using C = juce::dsp::IIR::Coefficients<float>;
        peak.coefficients = C::makePeakFilter (48000.0, 250.0, 1.4, juce::Decibels::decibelsToGain (6.0f));
        dip.coefficients = C::makePeakFilter (48000.0, 2000.0, 2.0, juce::Decibels::decibelsToGain (-5.0f));
    }
    float process (float x) { return dip.processSample (peak.processSample (x)) + 1.0e-3f * (2.0f * noise.nextFloat() - 1.0f); }
    juce::dsp::IIR::Filter<float> peak, dip;
    juce::Random noise { 11 };
};

TEST_F (KelvaneEditor, CalibrationRunFromStartEndsWithTheCorrectionShown)
{
    make (2, 1);
    const std::pair<const char*, float> settings[] = { { "integrationMs", 1.0f },     { "rtaBandwidth", 0.0f },
                                                       { "targetTilt", 0.0f },        { "minCorrectionFreq", 100.0f },
                                                       { "maxCorrectionFreq", 10000.0f }, { "autoTolerance", 2.0f } };
    for (auto [id, value] : settings)
        setPlain (*p, id, value);
    open();

    Room room;
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
    std::vector<float> heard (512, 0.0f);
    juce::MidiBuffer midi;
    auto run = [&] (double seconds) {
        for (int b = 0; b < (int) (seconds * 48000.0 / 512.0); ++b)
        {
            buffer.clear();
            for (int i = 0; i < 512; ++i)
                buffer.setSample (2, i, heard[(size_t) i]);
            p->processBlock (buffer, midi);
            for (int i = 0; i < 512; ++i)
                heard[(size_t) i] = room.process (buffer.getSample (0, i));
            if (b % 3 == 0)
            {
                tick();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
            if (! p->calibrationRunning.load() && b > 10)
                return;
        }
    };
    run (0.3);
    tick();
    host.stateChanges = 0;
    click (Access::startButton (*editor));
    run (120.0);
    tick();
    // The host hears of the run's end from the processor's timer.
    for (int i = 0; i < 400 && host.stateChanges < 1; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    ASSERT_FALSE (p->calibrationRunning.load()) << "the run did not end";
    EXPECT_EQ (Access::statusLabel (*editor).getText(), "Status: READY");
    int corrected = 0;
    for (int k = 0; k < 31; ++k)
    {
        EXPECT_EQ (Access::band (*editor, k).getValue(), p->eqGainRequested[0][k].load()) << k;
        corrected += std::abs (p->eqGainRequested[0][k].load()) >= 1.0f ? 1 : 0;
    }
    EXPECT_GT (corrected, 3);
    EXPECT_EQ (Access::masterSlider (*editor).getValue(), p->masterRequested[0].load());
    EXPECT_GE (host.stateChanges, 1);
}
} // namespace
