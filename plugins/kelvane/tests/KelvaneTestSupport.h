#pragma once

#include "KelvaneTestAccess.h"
#include "ParameterAccess.h"

#include <gtest/gtest.h>

#include <memory>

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
} // namespace kelvane::test
