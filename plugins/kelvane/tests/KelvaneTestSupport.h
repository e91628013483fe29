#pragma once

#include "KelvaneTestAccess.h"
#include "ParameterAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
// What a host hears from the processor: parameter values and change gestures.
struct EditsHeard : juce::AudioProcessorListener
{
    explicit EditsHeard (Processor& processor) : p (processor) { p.addListener (this); }
    ~EditsHeard() override { p.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { values.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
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

    Processor& p;
    juce::Array<int> gestures, values;
};
} // namespace kelvane::test
