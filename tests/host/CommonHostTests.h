#pragma once

// Checks every product passes when driven by a host. A product's host-level test file fills in a
// ProductDescriptor and instantiates the suite with VYK_COMMON_HOST_TESTS; its own cases follow.

#include "HeapCalls.h"
#include "HostHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vyk::host
{
struct ProductDescriptor
{
    std::string name;
    std::string version;                        // as the VST3 class information reports it
    std::string pluginCode;                     // four characters
    std::string bundlePath;
    juce::AudioProcessor::BusesLayout layout;   // the layout the common checks run with
    std::vector<juce::AudioProcessor::BusesLayout> accepted;
    std::vector<juce::AudioProcessor::BusesLayout> refused;
    int latencyAt48k = 0;
    int defaultInputs = 0, defaultOutputs = 0;  // main bus channels as loaded, before any layout is asked for
    std::set<std::string> notRestored;          // parameter IDs a restore deliberately resets
    // Parameter IDs the product itself moves back within what the bus layout offers after the host
    // sets them (an output choice beyond the outputs present), so they do not read back as set.
    std::set<std::string> heldToLayout;
    std::vector<std::string> parameterIds;      // the product's own parameters, in host order
    // The editor's size at the UI-scale choices 1 (100 %) .. 6 (50 %); empty while the product has
    // no editor of its own.
    std::vector<juce::Point<int>> editorSizes;
    // The attribute of the saved state's root that keeps the UI-scale choice; empty when the
    // product keeps none (its editor always opens at 100 %).
    std::string uiScaleAttribute;
    // What a user's session holds beyond every own parameter moved away from its default: parameter
    // IDs with the normalised values the host sets them to, in this order, after that move.
    std::vector<std::pair<std::string, float>> sessionSettings;
};

inline void PrintTo (const ProductDescriptor& d, std::ostream* os) { *os << d.name; }

// The layout among those the product accepts with the most channels over all its buses.
inline juce::AudioProcessor::BusesLayout widestLayout (const ProductDescriptor& d)
{
    auto channels = [] (const juce::AudioProcessor::BusesLayout& layout) {
        int n = 0;
        for (auto& set : layout.inputBuses)
            n += set.size();
        for (auto& set : layout.outputBuses)
            n += set.size();
        return n;
    };
    auto widest = d.layout;
    for (auto& layout : d.accepted)
        if (channels (layout) > channels (widest))
            widest = layout;
    return widest;
}

// A host's audio thread: one long-lived thread that runs the jobs handed to it, one at a time,
// while the thread handing them over (the host's message thread) runs its loop.
class AudioThread
{
public:
    AudioThread() : thread ([this] { serve(); }) {}

    ~AudioThread()
    {
        post ({});
        thread.join();
    }

    void run (std::function<void()> job)
    {
        post (std::move (job));
        while (! finished.load())
            runMessageLoop (5);
    }

private:
    void post (std::function<void()> job)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pending = std::move (job);
        hasJob = true;
        finished = false;
        wake.notify_one();
    }

    void serve()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return hasJob; });
                hasJob = false;
                job = std::move (pending);
            }
            if (! job)
                return;
            job();
            finished = true;
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    bool hasJob = false;
    std::atomic<bool> finished { false };
    std::thread thread;
};

// Processes `blocks` blocks of noise on the audio thread; `beforeBlock` runs there ahead of each
// block. When `count` is set, returns the heap calls made inside processBlock.
inline HeapCallReport processOnAudioThread (AudioThread& audioThread, juce::AudioPluginInstance& plugin, int blocks,
                                            int blockSize, bool count, const std::function<void (int)>& beforeBlock = {})
{
    takeHeapCallReport();
    audioThread.run ([&] {
        juce::AudioBuffer<float> buffer (totalChannels (plugin), blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            fillNoise (buffer, 0.5f, block + 1);
            if (beforeBlock)
                beforeBlock (block);
            if (count)
                beginCountingHeapCalls();
            plugin.processBlock (buffer, midi);
            if (count)
                endCountingHeapCalls();
            midi.clear();
        }
    });
    return takeHeapCallReport();
}

class CommonHostTest : public ::testing::TestWithParam<ProductDescriptor>
{
protected:
    Instance load (double rate = 48000.0, int block = 512)
    {
        auto plugin = loadPlugin (GetParam().bundlePath, rate, block);
        if (plugin != nullptr)
        {
            EXPECT_TRUE (tryLayout (*plugin, GetParam().layout));
        }
        return plugin;
    }

    // The nearest value the parameter can hold (a stepped or choice parameter keeps only its steps,
    // and a host reads the stepped value back after a restore).
    static float heldValue (juce::AudioProcessorParameter& p, float normalised)
    {
        return p.getValueForText (p.getText (normalised, 64));
    }

    std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (auto& id : GetParam().parameterIds)
            if (auto* p = findParameter (plugin, id))
                result.push_back (p);
        return result;
    }

    // Sets every own parameter as a host does, the k-th to `valueOf (k)` held to what it can hold,
    // and processes a block; twice, each time until the plug-in has settled. A product may answer a
    // change with changes of its own (Kelvane brings an output's range to its range controls when
    // Destination changes), made on the plug-in's own message thread beside the host's writes, and
    // a write of each side may then reach the plug-in's parameter and the host's view of it in
    // opposite orders. The second pass changes nothing that calls for an answer, so the host then
    // shows what the plug-in holds.
    void setEveryOwnParameter (juce::AudioPluginInstance& plugin, const std::function<float (int)>& valueOf)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            int k = 0;
            for (auto* p : ownParameters (plugin))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (heldValue (*p, valueOf (k++)));
                p->endChangeGesture();
            }
            processBlockAndMessages (plugin);
            waitUntilThePluginIsQuiet (plugin);
        }
    }

    // Moves every own parameter away from its default, as a user's edits do.
    void moveEveryOwnParameter (juce::AudioPluginInstance& plugin)
    {
        setEveryOwnParameter (plugin, [] (int k) { return 0.15f + 0.7f * (float) ((k * 37) % 100) / 100.0f; });
    }

    // Runs the message loop until the host's view of the plug-in's parameters has not changed for a
    // fifth of a second (five seconds at the most): what the plug-in hands back in answer to the
    // host's changes has arrived. It watches the values rather than listening, since the plug-in
    // answers on a thread of its own (see HostNotices).
    static void waitUntilThePluginIsQuiet (juce::AudioPluginInstance& plugin)
    {
        const auto valuesNow = [&plugin] {
            std::vector<float> values;
            for (auto* p : plugin.getParameters())
                values.push_back (p->getValue());
            return values;
        };
        auto seen = valuesNow();
        auto quietSince = juce::Time::getMillisecondCounter();
        runMessageLoopUntil ([&] {
            if (auto now = valuesNow(); now != seen)
            {
                seen = std::move (now);
                quietSince = juce::Time::getMillisecondCounter();
            }
            return juce::Time::getMillisecondCounter() - quietSince >= 200;
        });
    }

    // A prepared plug-in's state as a user's session leaves it: every own parameter moved, then the
    // product's own session settings, each taken by a block and answered (Kelvane's Destination
    // brings the output's range to the range controls, which the next settings then set) before the
    // next one, as a user's edits are.
    juce::MemoryBlock userSession (juce::AudioPluginInstance& plugin)
    {
        moveEveryOwnParameter (plugin);
        for (auto& [id, normalised] : GetParam().sessionSettings)
        {
            setParameter (plugin, id, normalised);
            processBlockAndMessages (plugin);
            waitUntilThePluginIsQuiet (plugin);
        }
        return saveState (plugin);
    }

    static void processBlockAndMessages (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (totalChannels (plugin), 512);
        buffer.clear();
        process (plugin, buffer, 512);
        runMessageLoop (50);
    }
};

TEST_P (CommonHostTest, Vst3Identity)
{
    const auto& d = GetParam();
    if (d.pluginCode.empty())
        GTEST_SKIP() << "descriptor names no plug-in code";
    const auto description = describePlugin (d.bundlePath);
    EXPECT_EQ (description.name.toStdString(), d.name);
    EXPECT_EQ (description.manufacturerName, "Vyk-Audio");
    EXPECT_EQ (description.version.toStdString(), d.version);
    EXPECT_TRUE (description.category.startsWith ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    ASSERT_EQ (d.pluginCode.size(), 4u);
    auto code = [] (const char* c) {
        return (juce::uint32) (((juce::uint8) c[0] << 24) | ((juce::uint8) c[1] << 16) | ((juce::uint8) c[2] << 8)
                               | (juce::uint8) c[3]);
    };
    // The component ID: 0xABCDEF01, 0x9182FAEB, the manufacturer code and the plug-in code.
    EXPECT_EQ (description.deprecatedUid, vst3UniqueIdFor (0xABCDEF01, 0x9182FAEB, code ("VYKA"), code (d.pluginCode.c_str())));
}

TEST_P (CommonHostTest, IdentityAndParameters)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName().toStdString(), GetParam().name);
    EXPECT_LE (plugin->getNumPrograms(), 1); // one program, which VST3 shows as no program list
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());

    // Every declared parameter is there under its own ID, in the declared order; the VST3 client
    // adds nothing but its bypass.
    int lastIndex = -1;
    for (auto& id : GetParam().parameterIds)
    {
        auto* p = findParameter (*plugin, id);
        ASSERT_NE (p, nullptr) << id;
        EXPECT_GT (p->getParameterIndex(), lastIndex) << id;
        lastIndex = p->getParameterIndex();
    }
    EXPECT_LE (plugin->getParameters().size(), (int) GetParam().parameterIds.size() + 1);
}

TEST_P (CommonHostTest, BusLayouts)
{
    auto plugin = loadPlugin (GetParam().bundlePath);
    ASSERT_NE (plugin, nullptr);
    for (auto& layout : GetParam().accepted)
        EXPECT_TRUE (tryLayout (*plugin, layout)) << layout.getMainInputChannels() << " in, "
                                                  << layout.getMainOutputChannels() << " out";
    for (auto& layout : GetParam().refused)
        EXPECT_FALSE (tryLayout (*plugin, layout)) << layout.getMainInputChannels() << " in, "
                                                   << layout.getMainOutputChannels() << " out";
}

TEST_P (CommonHostTest, DefaultLayoutAsLoaded)
{
    // What a host sees before it asks for anything: the plug-in's default buses, carried by the
    // VST3 layer as speaker arrangements of the declared size.
    if (GetParam().defaultInputs <= 0)
        GTEST_SKIP() << "descriptor names no default layout";
    auto plugin = loadPlugin (GetParam().bundlePath);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), GetParam().defaultInputs);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), GetParam().defaultOutputs);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (totalChannels (*plugin), 2048);
    fillNoise (buffer, 0.25f);
    process (*plugin, buffer, 512);
    EXPECT_TRUE (allFinite (buffer));
}

TEST_P (CommonHostTest, ProcessesAtEveryRateAndBlockSize)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (double rate : { 44100.0, 48000.0, 96000.0, 0.0 })
    {
        for (int block : { 1, 7, 64, 512, 4096 })
        {
            plugin->releaseResources();
            plugin->prepareToPlay (rate, block);
            juce::AudioBuffer<float> buffer (totalChannels (*plugin), block == 1 ? 2048 : 3 * block + 5);
            fillNoise (buffer, 0.5f, block);
            process (*plugin, buffer, block);
            EXPECT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block;

            juce::AudioBuffer<float> empty (totalChannels (*plugin), 0);
            juce::MidiBuffer midi;
            plugin->processBlock (empty, midi);
        }
    }
}

TEST_P (CommonHostTest, ReportsLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const int expected = GetParam().latencyAt48k;
    plugin->prepareToPlay (48000.0, 512);
    runMessageLoopUntil ([&] { return plugin->getLatencySamples() == expected; });
    EXPECT_EQ (plugin->getLatencySamples(), expected);
    juce::AudioBuffer<float> buffer (totalChannels (*plugin), 512);
    buffer.clear();
    process (*plugin, buffer, 512);
    runMessageLoop (50);
    runMessageLoopUntil ([&] { return plugin->getLatencySamples() == expected; });
    EXPECT_EQ (plugin->getLatencySamples(), expected);
}

TEST_P (CommonHostTest, StateRestoresIntoFreshInstance)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    moveEveryOwnParameter (*plugin);

    std::vector<float> before;
    for (auto* p : ownParameters (*plugin))
        before.push_back (p->getValue());

    const auto state = saveState (*plugin);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (48000.0, 512);
    restoreState (*fresh, state);
    processBlockAndMessages (*fresh);

    const auto restored = ownParameters (*fresh);
    ASSERT_EQ (restored.size(), before.size());
    for (size_t i = 0; i < restored.size(); ++i)
    {
        const auto& id = GetParam().parameterIds[i];
        if (GetParam().notRestored.count (id) == 0)
        {
            EXPECT_NEAR (restored[i]->getValue(), before[i], 1.0e-4f) << id;
        }
    }
}

// A session the host restores into a fresh instance stays as the host loaded it: the plug-in opens
// no gesture, sets no parameter and reports no change of its state, neither while the host only
// runs its message loop nor once audio runs. The restore itself is the host's, and is not counted.
TEST_P (CommonHostTest, RestoredSessionTellsTheHostOfNoEdit)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const auto session = userSession (*plugin);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (48000.0, 512);
    HostNotices notices (*fresh);
    restoreState (*fresh, session);
    notices.clear();
    runMessageLoop (1000);
    EXPECT_EQ (notices.describe(), "") << "while idle";
    {
        // A second of audio, however long a slow build takes to process it.
        BackgroundAudio audio (*fresh);
        constexpr int secondOfBlocks = 48000 / 512 + 1;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return audio.blocksProcessed() >= secondOfBlocks; }, 60000))
            << audio.blocksProcessed() << " blocks";
    }
    runMessageLoop (100); // what the last blocks handed over
    EXPECT_EQ (notices.describe(), "") << "by the end of a second of audio";
}

TEST_P (CommonHostTest, HostileStatesLeaveThePluginWorking)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    setEveryOwnParameter (*plugin, [] (int k) { return 0.2f + 0.05f * (float) (k % 10); });

    const auto good = pluginStateOf (saveState (*plugin));
    ASSERT_GT (good.getSize(), 8u);
    std::vector<float> before;
    for (auto* p : ownParameters (*plugin))
        before.push_back (p->getValue());

    // Blocks that do not parse change nothing.
    std::vector<juce::MemoryBlock> broken;
    broken.emplace_back (good.getData(), good.getSize() / 2);
    broken.emplace_back (good.getData(), (size_t) 9);
    juce::MemoryBlock garbage (4096);
    juce::Random random (7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    broken.push_back (garbage);
    const juce::String text = juce::String ("VC2!") + juce::String::charToString (0x20) + "<PARAMETERS><PARAM id=";
    broken.emplace_back (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // The VST3 client's own trailer behind the plug-in's block: a size that runs past the block,
    // and private data that claims two billion children.
    auto withTrailer = [&good] (const juce::MemoryBlock& privateData, juce::uint64 claimedSize) {
        juce::MemoryOutputStream out;
        out.write (good.getData(), good.getSize());
        out.writeInt64 (0);
        out.write (privateData.getData(), privateData.getSize());
        out.writeInt64 ((juce::int64) claimedSize);
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    };
    broken.push_back (withTrailer ({}, 0x7fffffff00ull));
    if (xmlOfState (good) != nullptr)
    {
        // Text a recursive XML parser cannot survive (this product keeps its state as XML).
        {
            // Nesting deep enough to exhaust the stack of a recursive parser.
            juce::MemoryOutputStream nested;
            nested << "<PARAMETERS>";
            for (int i = 0; i < 200000; ++i)
                nested << "<a>";
            juce::MemoryOutputStream deep;
            deep << "VC2!";
            deep.writeInt ((int) nested.getDataSize() + 1);
            deep << nested.getMemoryBlock();
            deep.writeByte (0);
            broken.push_back (deep.getMemoryBlock());
        }
        {
            // An entity that expands into itself.
            const juce::String doctype ("<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"&xa;\">]>"
                                        "<PARAMETERS x=\"&a;\"/>");
            juce::MemoryOutputStream block;
            block << "VC2!";
            block.writeInt ((int) doctype.getNumBytesAsUTF8() + 1);
            block << doctype;
            block.writeByte (0);
            broken.push_back (block.getMemoryBlock());
        }
        auto xmlBlock = [] (const juce::String& xmlText) {
            juce::MemoryOutputStream block;
            block << "VC2!";
            block.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
            block << xmlText;
            block.writeByte (0);
            return block.getMemoryBlock();
        };
        {
            // Deep nesting hidden behind a stray quote, and behind character references that swallow
            // the '<' of each closing tag.
            juce::MemoryOutputStream opens, swallowed;
            for (int i = 0; i < 200000; ++i)
            {
                opens << "<a>";
                swallowed << "<a>&#x</a>";
            }
            broken.push_back (xmlBlock ("<PARAMETERS><x b\"" + opens.toString() + "\"/></PARAMETERS>"));
            broken.push_back (xmlBlock ("<PARAMETERS>" + swallowed.toString() + "</PARAMETERS>"));
        }
        // A processing instruction followed by text inside an element, on which the parser never returns.
        broken.push_back (xmlBlock ("<PARAMETERS><?x?>text</PARAMETERS>"));
    }
    {
        juce::MemoryOutputStream forged;
        forged << "JUCEPrivateData";
        forged.writeByte (0);
        forged.writeByte (0);                    // no properties
        forged.writeByte (4);                    // a four-byte child count...
        forged.writeInt (0x7fffffff);            // ...of 2^31 - 1
        const auto forgedBlock = forged.getMemoryBlock();
        broken.push_back (withTrailer (forgedBlock, forgedBlock.getSize()));
    }

    for (auto& block : broken)
    {
        restorePluginState (*plugin, block);
        juce::AudioBuffer<float> buffer (totalChannels (*plugin), 1024);
        fillNoise (buffer, 0.5f);
        process (*plugin, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
        runMessageLoop (20);
        const auto params = ownParameters (*plugin);
        for (size_t i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), before[i], 1.0e-6f) << GetParam().parameterIds[i];
    }

    // A state whose values are not numbers leaves every parameter in its range and the output finite.
    if (auto xml = xmlOfState (good))
    {
        for (const char* bad : { "nan", "inf", "-inf" })
        {
            auto copy = *xml;
            for (auto* e : copy.getChildIterator())
                if (e->hasAttribute ("value"))
                    e->setAttribute ("value", bad);
            restorePluginState (*plugin, stateOfXml (copy));
            juce::AudioBuffer<float> buffer (totalChannels (*plugin), 2048);
            fillNoise (buffer, 0.5f);
            process (*plugin, buffer, 512);
            EXPECT_TRUE (allFinite (buffer)) << bad;
            runMessageLoop (20);
            for (auto* p : ownParameters (*plugin))
            {
                EXPECT_TRUE (std::isfinite (p->getValue())) << bad;
                EXPECT_GE (p->getValue(), 0.0f);
                EXPECT_LE (p->getValue(), 1.0f);
            }
        }
    }
}

TEST_P (CommonHostTest, AudioThreadMakesNoHeapCalls)
{
    if (! canCountHeapCalls())
        GTEST_SKIP() << "this build's sanitizer owns the allocator";
    auto plugin = loadPlugin (GetParam().bundlePath);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (countHeapCallsThrough (GetParam().name + ".so")) << "the plug-in's shared object is not loaded";
    const auto layout = widestLayout (GetParam());
    ASSERT_TRUE (tryLayout (*plugin, layout));
    plugin->prepareToPlay (48000.0, 512);
    const int blocks = 2 * 48000 / 512 + 1; // two seconds
    const auto where = std::to_string (plugin->getTotalNumInputChannels()) + " in, "
                       + std::to_string (plugin->getTotalNumOutputChannels()) + " out: ";

    AudioThread audioThread;
    const auto steady = processOnAudioThread (audioThread, *plugin, blocks, 512, true);
    EXPECT_EQ (steady.calls, 0) << where << "steady audio\n" << steady.describe();

    // A host's automation of every parameter it sees, one random change ahead of each block: once
    // to warm up, then the same changes again, counted.
    const auto parameters = plugin->getParameters();
    ASSERT_FALSE (parameters.isEmpty());
    juce::Random random;
    auto automate = [&] (int block) {
        if (block == 0)
            random.setSeed (21);
        auto* p = parameters[random.nextInt (parameters.size())];
        p->setValue (random.nextFloat());
    };
    processOnAudioThread (audioThread, *plugin, blocks, 512, false, automate);
    const auto automated = processOnAudioThread (audioThread, *plugin, blocks, 512, true, automate);
    EXPECT_EQ (automated.calls, 0) << where << "automation\n" << automated.describe();
}

TEST_P (CommonHostTest, EditorOpensAndCloses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const auto size = openAndCloseEditor (*plugin);
    EXPECT_GT (size.getWidth(), 0);
    EXPECT_GT (size.getHeight(), 0);
    // And once more, as a user reopening the window does.
    EXPECT_GT (openAndCloseEditor (*plugin, 100).getWidth(), 0);
}
// A window that vanishes between two requests (the plug-in's editor and the host's window closing
// while the other copy of the framework still asks about them) makes an X error. The host carries
// on, as a DAW does, and so does the plug-in's editor.
TEST_P (CommonHostTest, AnXErrorLeavesHostAndEditorRunning)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_GT (openAndCloseEditor (*plugin, 100, [] (juce::AudioProcessorEditor&) { EXPECT_TRUE (makeFailingXRequest()); }).getWidth(), 0);
    EXPECT_TRUE (makeFailingXRequest());
}

// Any other X error is a fault of whoever made the request, and fails the test it happens in: a
// drawing the server refuses with BadMatch in the plug-in's editor window fails the test, and
// only that error does, beside a vanished window's. So does one made while the message loop runs
// after a click in the editor, where the plug-in answers the click.
TEST_P (CommonHostTest, AnXErrorOfTheEditorsWindowFailsTheTest)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    openAndCloseEditor (*plugin, 100, [] (juce::AudioProcessorEditor& editor) {
        const juce::Point<int> size { editor.getWidth(), editor.getHeight() };
        bool refused = false, made = false;
        const auto makeBoth = [&] {
            refused = makeFailingXRequest();
            made = makeMismatchedDrawingInPluginEditor (editor, size);
        };
        EXPECT_NONFATAL_FAILURE (makeBoth(), "X error: BadMatch");
        EXPECT_TRUE (refused);
        EXPECT_TRUE (made) << "no window of the plug-in's editor";

        // A click on the toolbar's bare corner, which the plug-in ignores.
        bool clicked = false, madeInTheLoop = false;
        const auto clickAndMakeOne = [&] {
            juce::Timer::callAfterDelay (10, [&] { madeInTheLoop = makeMismatchedDrawingInPluginEditor (editor, size); });
            clicked = clickInPluginEditor (editor, size, { 1, 1 });
            runMessageLoopUntil ([&] { return madeInTheLoop; });
        };
        EXPECT_NONFATAL_FAILURE (clickAndMakeOne(), "X error: BadMatch");
        EXPECT_TRUE (clicked) << "no window of the plug-in's editor";
        EXPECT_TRUE (madeInTheLoop);
    });
}

TEST_P (CommonHostTest, EditorOpensAtTheStoredUiScale)
{
    const auto& d = GetParam();
    if (d.editorSizes.size() != 6)
        GTEST_SKIP() << "descriptor names no editor sizes";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const auto state = pluginStateOf (saveState (*plugin));

    // Stored choices out of range are clamped.
    for (auto [stored, shown] : { std::pair { 1, 1 }, std::pair { 3, 3 }, std::pair { 6, 6 }, std::pair { 0, 1 }, std::pair { 9, 6 } })
    {
        if (! d.uiScaleAttribute.empty())
        {
            auto xml = xmlOfState (state);
            ASSERT_NE (xml, nullptr);
            xml->setAttribute (juce::String (d.uiScaleAttribute), stored);
            restorePluginState (*plugin, stateOfXml (*xml));
        }
        const auto expected = d.editorSizes[(size_t) (d.uiScaleAttribute.empty() ? 0 : shown - 1)];
        const auto size = openAndCloseEditor (*plugin, 150);
        EXPECT_EQ (size.getWidth(), expected.x) << "stored choice " << stored;
        EXPECT_EQ (size.getHeight(), expected.y) << "stored choice " << stored;
    }
}

TEST_P (CommonHostTest, EditorLeavesParametersAndStateAlone)
{
    if (GetParam().editorSizes.empty())
        GTEST_SKIP() << "the product has no editor of its own yet";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    setEveryOwnParameter (*plugin, [] (int k) { return 0.3f + 0.04f * (float) (k % 10); });

    auto values = [this] (juce::AudioPluginInstance& instance) {
        std::vector<float> result;
        for (auto* p : ownParameters (instance))
            result.push_back (p->getValue());
        return result;
    };

    BackgroundAudio audio (*plugin);
    runMessageLoop (200); // what the processor hands back to the host after the changes has arrived
    const auto before = pluginStateOf (saveState (*plugin));
    const auto valuesBefore = values (*plugin);
    EXPECT_GT (openAndCloseEditor (*plugin, 200).getWidth(), 0);
    EXPECT_GT (openAndCloseEditor (*plugin, 200).getWidth(), 0);
    EXPECT_EQ (values (*plugin), valuesBefore);
    const auto after = pluginStateOf (saveState (*plugin));
    EXPECT_TRUE (after == before) << "the saved state changed (" << before.getSize() << " -> " << after.getSize() << " bytes)";

    // Every parameter automated by the host while the editor is open reads back as the host set it.
    openAndCloseEditor (*plugin, 100, [&] (juce::AudioProcessorEditor&) {
        std::vector<float> set;
        int j = 0;
        for (auto& id : GetParam().parameterIds)
        {
            auto* p = findParameter (*plugin, id);
            const float v = heldValue (*p, 0.15f + 0.7f * (float) ((j++ * 53) % 100) / 100.0f);
            setParameter (*plugin, id, v);
            set.push_back (v);
        }
        runMessageLoop (200);
        for (size_t i = 0; i < set.size(); ++i)
        {
            if (GetParam().heldToLayout.count (GetParam().parameterIds[i]) == 0)
            {
                EXPECT_NEAR (getNormalised (*plugin, GetParam().parameterIds[i]), set[i], 1.0e-6f)
                    << GetParam().parameterIds[i];
            }
        }
    });
    EXPECT_GT (audio.blocksProcessed(), 20);
    EXPECT_TRUE (audio.allOutputFinite());
}
} // namespace vyk::host

#define VYK_COMMON_HOST_TESTS(product, descriptor) \
    INSTANTIATE_TEST_SUITE_P (product, CommonHostTest, ::testing::Values (descriptor), \
                              [] (const auto&) { return std::string (#product); })
