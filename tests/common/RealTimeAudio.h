#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BufferChecks.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vyk::test
{
// Runs a prepared processor on a thread of its own at the pace of real time, as a host's audio
// thread does, from construction until destruction; `fill` writes each block's input. With
// `bypassed`, the blocks go to the processor as a host's bypass sends them.
class RealTimeAudio
{
public:
    using Fill = std::function<void (juce::AudioBuffer<float>&, int blockIndex)>;

    RealTimeAudio (juce::AudioProcessor& processor, Fill fill, int blockSize = 512, double sampleRate = 48000.0,
                   bool bypassed = false)
    {
        thread = std::thread ([this, &processor, fill = std::move (fill), blockSize, sampleRate, bypassed] {
            const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            buffer.clear(); // `fill` may read a channel before it writes it
            juce::MidiBuffer midi;
            const double blockMs = 1000.0 * blockSize / sampleRate;
            auto next = juce::Time::getMillisecondCounterHiRes();
            while (running.load())
            {
                fill (buffer, blocks.load());
                if (bypassed)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
                midi.clear();
                if (! allFinite (buffer))
                    finite = false;
                ++blocks;
                next += blockMs;
                const auto wait = next - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0.0)
                    std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (wait * 1000.0)));
            }
        });
    }

    ~RealTimeAudio()
    {
        running = false;
        thread.join();
    }

    int blocksProcessed() const noexcept { return blocks.load(); }
    // Whether every block so far came out finite.
    bool allOutputFinite() const noexcept { return finite.load(); }

private:
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (RealTimeAudio)
};
} // namespace vyk::test
