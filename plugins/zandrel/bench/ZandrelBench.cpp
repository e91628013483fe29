#include "BenchCommon.h"
#include "EditorBench.h"

#include "PluginProcessor.h"

#include <cmath>

namespace
{
bool useSixtyFourChannels (ZandrelAudioProcessor& processor, benchmark::State& state)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (64));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (64));
    if (processor.setBusesLayout (layout))
        return true;
    state.SkipWithError ("64-channel layout refused");
    return false;
}

// The whole processor as a host drives it: 64 channels, 48 kHz, 512-sample blocks.
void Zandrel64Channels (benchmark::State& state)
{
    const bool rms = state.range (0) != 0;
    ZandrelAudioProcessor processor;
    if (! useSixtyFourChannels (processor, state))
        return;
    auto* mode = processor.apvts.getParameter ("detectorMode");
    mode->setValueNotifyingHost (rms ? 1.0f : 0.0f);
    processor.prepareToPlay (48000.0, 512);

    // Speech-like: a few loud channels, the rest at assorted lower levels.
    constexpr int block = 512;
    juce::AudioBuffer<float> source (64, 48000);
    juce::Random random (1);
    for (int c = 0; c < 64; ++c)
    {
        const float level = c % 16 == 0 ? 0.5f : 0.5f * std::pow (10.0f, -(float) (c % 7) * 4.0f / 20.0f);
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    }

    juce::AudioBuffer<float> buffer (64, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 64; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    vyk::bench::reportRealTimeFraction (state, block);
}
} // namespace

BENCHMARK (Zandrel64Channels)->ArgName ("rms")->Arg (1)->Arg (0);

namespace
{
// 64 channels in which, every half second, another channel of each group of 16 speaks up over the
// rest: channels keep opening and closing, so the meters and the overview keep changing.
void fillChangingTalkers (juce::AudioBuffer<float>& buffer, int blockIndex)
{
    static thread_local juce::Random random (3);
    const int talker = (blockIndex / 47) % 16;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float level = c % 16 == talker ? 0.5f : 0.5f * std::pow (10.0f, -(float) (c % 7) * 4.0f / 20.0f);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    }
}

// The editor: time to open it, and the message thread's CPU while it sits open with 64 channels of
// audio running.
void Zandrel_Editor (benchmark::State& state)
{
    ZandrelAudioProcessor processor;
    if (! useSixtyFourChannels (processor, state))
        return;
    processor.prepareToPlay (48000.0, 512);
    vyk::bench::measureEditor (state, processor, fillChangingTalkers, 10.0); // ten rounds each way
}

// The editor's poll on its own, free of the measuring loop's noise: the message thread's CPU for
// one tick (reading the 64 gain reductions, and painting what changed) with every reading still
// (0), every reading moving by 0.3 dB a tick as in a release (1), or every bar jumping by a few
// decibels a tick (2). "cpuAt30Hz" is that as a fraction of one core at the editor's 30 ticks a second.
// Under valgrind the message loop does not run (see vyk::bench::fixedEditorSchedule): the window's
// first paints and each tick's are made and answered at once, and the toolbar's timer stays stopped.
void Zandrel_EditorPoll (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        return;
    }
    const bool fixedSchedule = vyk::bench::fixedEditorSchedule();
    if (fixedSchedule)
        vyk::bench::synchroniseWindowSystem();
    const int mode = (int) state.range (0);
    ZandrelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    auto* messages = juce::MessageManager::getInstance();
    auto* poll = dynamic_cast<juce::Timer*> (editor.get());
    auto* peer = editor->getPeer();
    if (fixedSchedule)
    {
        vyk::bench::takeOverTimers (*editor);
        vyk::bench::paintUntilStill (*peer);
    }
    else
    {
        messages->runDispatchLoopUntil (300);
        poll->stopTimer(); // ticked by hand below
    }

    int tick = 0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
        {
            const float db = mode == 0   ? 6.0f
                             : mode == 1 ? std::fmod (0.3f * (float) (tick + i), 24.0f)
                                         : (float) ((5 * (tick + i)) % 24);
            processor.grDbForUi[(size_t) i].store (db, std::memory_order_relaxed);
        }
        ++tick;
        const double t0 = vyk::bench::threadCpuSeconds();
        poll->timerCallback();
        if (fixedSchedule)
        {
            vyk::bench::paintUntilStill (*peer);
        }
        else
        {
            peer->performAnyPendingRepaintsNow();
            messages->runDispatchLoopUntil (1); // the window system's answers to the paint
        }
        cpu += vyk::bench::threadCpuSeconds() - t0;
    }
    state.counters["usPerTick"] = 1.0e6 * cpu / (double) tick;
    state.counters["cpuAt30Hz"] = 30.0 * cpu / (double) tick;
    processor.editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (Zandrel_Editor)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (Zandrel_EditorPoll)->ArgName ("moving")->Arg (0)->Arg (1)->Arg (2)->Iterations (600)->UseRealTime();
