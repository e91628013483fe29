#pragma once

#include "KelvaneTestAccess.h"
#include "ParameterAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::test
{
using Processor = KelvaneCalibratorAudioProcessor;
using vyk::test::setPlain;

inline juce::AudioChannelSet setOf (int channels)
{
    if (channels <= 0)
        return juce::AudioChannelSet::disabled();
    if (channels == 1)
        return juce::AudioChannelSet::mono();
    if (channels == 2)
        return juce::AudioChannelSet::stereo();
    return juce::AudioChannelSet::discreteChannels (channels);
}

inline juce::AudioProcessor::BusesLayout layoutOf (int mainChannels, int sidechainChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setOf (mainChannels));
    layout.inputBuses.add (setOf (sidechainChannels));
    layout.outputBuses.add (setOf (mainChannels));
    return layout;
}

// The processor is far too large for the stack.
inline std::unique_ptr<Processor> makeProcessor (int mainChannels = 2, int sidechainChannels = 1, double rate = 48000.0,
                                                 int block = 512)
{
    auto p = std::make_unique<Processor>();
    kelvane::TestAccess::seedGenerator (*p, 1);
    EXPECT_TRUE (p->setBusesLayout (layoutOf (mainChannels, sidechainChannels)));
    p->prepareToPlay (rate, block);
    return p;
}

// The plain value a saved state holds for the parameter `id`.
inline float savedPlain (const juce::MemoryBlock& state, const char* id)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        for (auto* entry : xml->getChildIterator())
            if (entry->getStringAttribute ("id") == id)
                return (float) entry->getDoubleAttribute ("value");
    return std::numeric_limits<float>::quiet_NaN();
}

inline float savedPlain (Processor& p, const char* id)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return savedPlain (state, id);
}

// Sets a parameter to a plain value as the editor's controls and the toolbar do: inside a change
// gesture of its own.
inline void setInTheWindow (Processor& p, const char* id, float plain)
{
    auto& parameter = vyk::test::parameterOf (p.parameters, id);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    parameter.endChangeGesture();
}

// The equaliser's gains, masters and reference curves, to read and to write.
inline kelvane::TestAccess::EqualiserView eqOf (Processor& p) { return kelvane::TestAccess::equaliser (p); }

// The analyser's filters, history and offsets.
inline kelvane::TestAccess::AnalyserView analyserOf (Processor& p) { return kelvane::TestAccess::analyser (p); }

// The calibration's requests, phase and timers.
inline kelvane::TestAccess::CalibrationView calibrationOf (Processor& p) { return kelvane::TestAccess::calibration (p); }

// The processor's working settings, stored ranges, pending hand-over and steps.
inline kelvane::TestAccess::FrameView frameOf (Processor& p) { return kelvane::TestAccess::frame (p); }
inline void updateParameters (Processor& p) { kelvane::TestAccess::updateParametersFromState (p); }

inline int bufferChannels (const Processor& p)
{
    return juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

// Runs `buffer` through the processor in blocks of `block` samples.
inline void processInBlocks (Processor& p, juce::AudioBuffer<float>& buffer, int block)
{
    juce::MidiBuffer midi;
    for (int pos = 0; pos < buffer.getNumSamples(); pos += block)
    {
        const int n = juce::jmin (block, buffer.getNumSamples() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
        p.processBlock (view, midi);
    }
}
// What a host hears from the processor: parameter values, change gestures and notices that the state
// outside the parameters changed.
struct EditsHeard : juce::AudioProcessorListener
{
    explicit EditsHeard (Processor& processor) : p (processor) { p.addListener (this); }
    ~EditsHeard() override { p.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values.add (index);
        lastValues[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures.add (index); }
    // The IDs of the parameters that gestures opened on and values were written to, each once.
    static std::string idsOf (Processor& p, const juce::Array<int>& indices)
    {
        juce::StringArray ids;
        for (int index : indices)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[index]))
                ids.addIfNotAlreadyThere (withId->paramID);
        return ids.joinIntoString (" ").toStdString();
    }
    std::string gestureIds() const { return idsOf (p, gestures); }
    std::string valueIds() const { return idsOf (p, values); }
    // Whether the last value the host heard of `id` is the processor's plain value `plain`: where it
    // heard none, whether the parameter holds that value.
    bool hostHolds (const char* id, float plain) const
    {
        const auto* parameter = p.parameters.getParameter (id);
        const auto heard = lastValues.find (parameter->getParameterIndex());
        const float normalised = heard != lastValues.end() ? heard->second : parameter->getValue();
        return std::abs (normalised - parameter->convertTo0to1 (plain)) < 1.0e-6f;
    }

    Processor& p;
    juce::Array<int> gestures, values;
    std::map<int, float> lastValues;
    int stateChanges = 0;
};

// A block of the host's that sets parameters (plain values) while a restore is under way, once the
// restore has replaced the parameters: as it replaces Target Tilt, the last of them by ID. The state
// restored must change Target Tilt. Listens only where `during` is true.
struct BlockDuringTheRestore : juce::AudioProcessorParameter::Listener
{
    BlockDuringTheRestore (Processor& processor, std::vector<std::pair<const char*, float>> plainValues, bool during)
        : p (processor), values (std::move (plainValues)),
          targetTilt (*processor.parameters.getParameter ("targetTilt")), pending (during)
    {
        if (pending)
            targetTilt.addListener (this);
    }
    ~BlockDuringTheRestore() override { targetTilt.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (std::exchange (pending, false))
            for (const auto& [id, plain] : values)
                setPlain (p, id, plain);
    }
    void parameterGestureChanged (int, bool) override {}

    Processor& p;
    std::vector<std::pair<const char*, float>> values;
    juce::RangedAudioParameter& targetTilt;
    bool pending;
};

// A host that restores `state` on a thread of its own just as the processor's timer begins its write
// of the parameter `id` (at the write's gesture), and lets the write go on once the restore has
// returned: the write lands over the restored parameters. The restore must leave `id` as it is,
// since the write holds that parameter's listeners while it waits.
struct RestoreAsTheWriteBegins : juce::AudioProcessorParameter::Listener
{
    RestoreAsTheWriteBegins (Processor& processor, const char* id, juce::MemoryBlock restoredState)
        : p (processor), parameter (*processor.parameters.getParameter (id)), state (std::move (restoredState))
    {
        parameter.addListener (this);
    }
    ~RestoreAsTheWriteBegins() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        if (! starting || ! std::exchange (armed, false))
            return;
        if (! leavesTheParameter())
        {
            ADD_FAILURE() << "the restore would change " << parameter.paramID << " while its write waits";
            return;
        }
        std::thread host ([this] { p.setStateInformation (state.getData(), (int) state.getSize()); });
        host.join();
    }

    bool leavesTheParameter() const
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr)
            return false;
        for (auto* entry : xml->getChildIterator())
            if (entry->getStringAttribute ("id") == parameter.paramID)
                return std::abs (parameter.convertTo0to1 ((float) entry->getDoubleAttribute ("value")) - parameter.getValue()) < 1.0e-6f;
        return true;
    }

    Processor& p;
    juce::RangedAudioParameter& parameter;
    juce::MemoryBlock state;
    bool armed = true;
};
} // namespace kelvane::test
