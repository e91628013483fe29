#pragma once

// Setting and reading an in-process processor's parameters by ID, as tests and benchmarks do.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace vyk::test
{
// The parameter with this ID; a test or benchmark that names one the processor lacks is broken,
// and stops at once rather than measure or check something else.
inline juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
    {
        std::fprintf (stderr, "no parameter \"%s\"\n", id.toRawUTF8());
        std::abort();
    }
    return *parameter;
}

// Sets a parameter to a plain (unnormalised) value, notifying the host and listeners.
inline void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    auto& parameter = parameterOf (state, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

// The plain value the processing reads (the parameter's raw value).
inline float plainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    parameterOf (state, id);
    return state.getRawParameterValue (id)->load();
}

// The same for a processor, whichever name its parameter tree has.
template <typename Processor, typename = void>
struct TreeIsNamedApvts : std::false_type {};
template <typename Processor>
struct TreeIsNamedApvts<Processor, std::void_t<decltype (std::declval<Processor&>().apvts)>> : std::true_type {};

template <typename Processor>
juce::AudioProcessorValueTreeState& treeOf (Processor& processor)
{
    if constexpr (TreeIsNamedApvts<Processor>::value)
        return processor.apvts;
    else
        return processor.parameters;
}

template <typename Processor, typename = std::enable_if_t<std::is_base_of_v<juce::AudioProcessor, Processor>>>
void setPlain (Processor& processor, const juce::String& id, float plain)
{
    setPlain (treeOf (processor), id, plain);
}

template <typename Processor, typename = std::enable_if_t<std::is_base_of_v<juce::AudioProcessor, Processor>>>
float plainValue (Processor& processor, const juce::String& id)
{
    return plainValue (treeOf (processor), id);
}
} // namespace vyk::test
