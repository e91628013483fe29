// The parameter state every product builds from its layout (the framework's
// AudioProcessorValueTreeState), created as a host may create a plug-in: on the message thread, or
// on a thread of the host's own while the plug-in's message loop runs (the VST3 client on Linux
// without an editor). Its timer copies the parameters' values into its tree; should it run while
// the state is still being built, it walks the parameters while they are added, and it marks the
// values of those already there as copied while there is no tree to copy them into, so that a save
// afterwards lacks them.

#include "PlainProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr int numParameters = 8;
constexpr int slowParameter = 4; // the fifth: four are in the state by then

juce::String parameterId (int index) { return "p" + juce::String (index + 1); }
float defaultOf (int index) { return (float) index + 1.0f; }

// A parameter whose default value, the first time it is asked for (as the state adds the
// parameter), takes 250 ms to arrive: longer than the 100 ms the state's timer waits, as on a slow
// or loaded machine.
class SlowDefaultParameter : public juce::AudioParameterFloat
{
public:
    SlowDefaultParameter (const juce::ParameterID& id, float defaultValue)
        : juce::AudioParameterFloat (id, id.getParamID(), { 0.0f, 10.0f }, defaultValue),
          normalisedDefault (convertTo0to1 (defaultValue))
    {
    }

private:
    float getDefaultValue() const override
    {
        if (! asked.exchange (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        return normalisedDefault;
    }

    const float normalisedDefault;
    mutable std::atomic<bool> asked { false };
};

class StateProcessor : public vyk::test::PlainProcessor
{
public:
    StateProcessor() : parameters (*this, nullptr, "PARAMETERS", createLayout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (int i = 0; i < numParameters; ++i)
        {
            const juce::ParameterID id { parameterId (i), 1 };
            if (i == slowParameter)
                layout.add (std::make_unique<SlowDefaultParameter> (id, defaultOf (i)));
            else
                layout.add (std::make_unique<juce::AudioParameterFloat> (id, id.getParamID(),
                                                                         juce::NormalisableRange<float> (0.0f, 10.0f),
                                                                         defaultOf (i)));
        }
        return layout;
    }

    juce::AudioProcessorValueTreeState parameters;
};

// The test's main thread is the message thread. Off it, the processor is created on a thread of
// its own while this thread runs the message loop until the processor is there.
std::unique_ptr<StateProcessor> createProcessor (bool onMessageThread)
{
    if (onMessageThread)
        return std::make_unique<StateProcessor>();

    std::unique_ptr<StateProcessor> processor;
    std::atomic<bool> created { false };
    std::thread creator ([&] {
        processor = std::make_unique<StateProcessor>();
        created = true;
    });
    while (! created)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    creator.join();
    return processor;
}

// The saved value of each parameter in a copy of the state, or nothing where it holds none.
std::vector<std::optional<double>> savedValues (const juce::ValueTree& state)
{
    std::vector<std::optional<double>> values;
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* value = state.getChildWithProperty ("id", parameterId (i)).getPropertyPointer ("value");
        values.push_back (value != nullptr ? std::optional<double> ((double) *value) : std::nullopt);
    }
    return values;
}

TEST (ParameterState, HoldsEveryParameterOnceCreatedWhateverThreadCreatesIt)
{
    for (const bool onMessageThread : { true, false })
    {
        SCOPED_TRACE (onMessageThread ? "created on the message thread"
                                      : "created on another thread while the message loop runs");
        auto processor = createProcessor (onMessageThread);

        // A save right after creation holds every default: a timer that ran before the state had
        // its tree would have marked the values of the first parameters as copied already.
        const auto values = savedValues (processor->parameters.copyState());
        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ (values[(size_t) i], std::optional<double> (defaultOf (i))) << parameterId (i);

        // The timer does run once the state is created: a change reaches the tree without a save.
        processor->parameters.getParameter (parameterId (0))->setValueNotifyingHost (0.75f);
        const auto tree = processor->parameters.state.getChildWithProperty ("id", parameterId (0));
        for (int waitedMs = 0; waitedMs < 5000 && (float) tree.getProperty ("value") != 7.5f; waitedMs += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (tree.getProperty ("value"), juce::var (7.5f)) << "the state's timer never copied the change";
    }
}
} // namespace
