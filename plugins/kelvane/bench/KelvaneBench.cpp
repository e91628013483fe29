/*
 * Times the calibrator processor and its parts with Google Benchmark. It covers whole 512-sample
 * blocks of the widest layout with noise and every equaliser band set, the band analyser alone,
 * saving and restoring a shaped state, the equaliser band loop for each kernel build, and the
 * editor during a calibration. Builders set a processor up through test access, untimed blocks let
 * it settle, and only the call under test sits in the timed loop. Block benchmarks report what
 * share of real time 512 samples take, labelled with the instruction set the kernels use.
 */
#include "BenchCommon.h"
#include "EditorBench.h"
#include "../tests/KelvaneTestAccess.h"
#include "ParameterAccess.h"

#include <memory>
#include <vector>

using vyk::test::setPlain;

namespace
{
using Processor = KelvaneCalibratorAudioProcessor;

// 16 outputs and an 8-channel sidechain, at 1/48 octave. The generator plays the same noise in
// every run (it is seeded from the clock otherwise), so that a calibration takes the same course.
std::unique_ptr<Processor> makeWidest()
{
    auto p = std::make_unique<Processor>();
    kelvane::TestAccess::seedGenerator (*p, 1);
    juce::AudioProcessor::BusesLayout layout;
    // A 16-channel main input and an 8-channel second input beside 16 outputs give the 24-channel
    // buffers used below: outputs on channels 0 to 15, measurement inputs on 16 to 23.
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (8));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    p->setBusesLayout (layout);
    // Choice 4 of rtaBandwidth is the 1/48-octave layout, the same choice the analyser benchmark
    // passes to select.
    setPlain (*p, "rtaBandwidth", 4.0f);
    return p;
}

// The widest case with the generator on and every equaliser band of every output active, 48 kHz,
// 512-sample blocks.
std::unique_ptr<Processor> makeWorstCase (bool groupMode)
{
    auto p = makeWidest();
    setPlain (*p, "noiseEnabled", 1.0f);
    setPlain (*p, "groupMode", groupMode ? 1.0f : 0.0f);
    p->prepareToPlay (48000.0, 512);
    // Each of the 961 gain slots of all 16 outputs gets a nonzero value of alternating sign with
    // magnitude 0.5 + 0.01 × ((k + c) mod 50), so from 0.5 to 0.99: output 0, band 1 gets −0.51;
    // output 2, band 3 gets −0.55.
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 961; ++k)
            kelvane::TestAccess::equaliser (*p).eqGainRequested[c][k] = (k % 2 == 0 ? 1.0f : -1.0f) * (0.5f + 0.01f * (float) ((k + c) % 50));
    return p;
}

// Times one block of the worst case; groupMode turns group mode on, and analysing is written to
// the calibration's measuring flag before each block, beside a remaining time too long to run out.
void run (benchmark::State& state, bool groupMode, bool analysing)
{
    auto p = makeWorstCase (groupMode);
    juce::AudioBuffer<float> buffer (24, 512);
    juce::Random random (3);
    juce::MidiBuffer midi;
    for (int c = 0; c < 24; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
    // A copy of the starting noise, since processBlock writes its result into buffer; each timed
    // block restores it so every iteration processes the same input.
    juce::AudioBuffer<float> input (buffer);

    // 200 blocks are 102 400 samples, about 2.1 s at 48 kHz, all before timing starts.
    for (int i = 0; i < 200; ++i)   // settle: first designs, fades
        p->processBlock (buffer, midi);

    auto calibration = kelvane::TestAccess::calibration (*p);
    for (auto _ : state)
    {
        calibration.noiseFloorRemaining = 1.0e9f;
        calibration.measuringNoiseFloor = analysing;
        for (int c = 0; c < 24; ++c)
            buffer.copyFrom (c, 0, input, c, 0, 512);
        p->processBlock (buffer, midi);
        // Keeps the output observable so the processing cannot be dropped as unused.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // 512 is the number of samples each timed iteration processes.
    vyk::bench::reportRealTimeFraction (state, 512.0);
    state.SetLabel (kelvane::kernels::instructionSet());
}

// The three registered variants differ only in group mode and the analysing flag.
void Kelvane_16Out_8Sidechain_48th_NoiseAllBands (benchmark::State& state) { run (state, false, false); }
void Kelvane_16Out_8Sidechain_48th_NoiseAllBands_Group (benchmark::State& state) { run (state, true, false); }
void Kelvane_16Out_8Sidechain_48th_NoiseAllBands_Analysing (benchmark::State& state) { run (state, false, true); }
} // namespace

BENCHMARK (Kelvane_16Out_8Sidechain_48th_NoiseAllBands)->Unit (benchmark::kMicrosecond);
BENCHMARK (Kelvane_16Out_8Sidechain_48th_NoiseAllBands_Group)->Unit (benchmark::kMicrosecond);
BENCHMARK (Kelvane_16Out_8Sidechain_48th_NoiseAllBands_Analysing)->Unit (benchmark::kMicrosecond);

namespace
{
// The band analyser alone: 8 measurement channels at 1/48 octave, each 512-sample block measured
// and integrated over a full 5 s of history.
void Kelvane_Analyser_8Sidechain_48th (benchmark::State& state)
{
    // Choice 4 gives the 481 bands of 1/48 octave; the analyser is prepared, given its Q and
    // designed for that layout before any measurement.
    auto layout = std::make_unique<kelvane::BandLayout>();
    layout->select (4);
    auto analyser = std::make_unique<kelvane::BandAnalyser>();
    analyser->prepare (48000.0);
    analyser->setQ (24.0f);
    analyser->updateAnalyzerCoefficients (*layout, 48000.0);

    std::vector<float> samples (8 * 512);
    juce::Random random (3);
    for (auto& v : samples)
        v = 0.1f * (2.0f * random.nextFloat() - 1.0f);
    // Eight channel pointers into one vector of 4096 samples: channel c starts at 512 × c, so
    // channel 3 starts at 1536.
    const float* inputs[8];
    for (int c = 0; c < 8; ++c)
        inputs[c] = samples.data() + 512 * c;
    std::vector<float> curve (kelvane::maxBands);
    // One block's work: measure the eight channels into the analyser, then integrate 5 s of its
    // history into curve.
    auto block = [&] {
        analyser->measure (inputs, 8, 512, *layout, 48000.0);
        analyser->integrate (0, 5.0f, 48000.0, *layout, curve.data());
    };
    // 600 blocks are 307 200 samples, 6.4 s at 48 kHz, so the 5 s window is full before timing
    // starts.
    for (int i = 0; i < 600; ++i) // more than 5 s of history
        block();

    for (auto _ : state)
    {
        block();
        benchmark::DoNotOptimize (curve.data());
    }
    vyk::bench::reportRealTimeFraction (state, 512.0);
    state.SetLabel (kelvane::kernels::instructionSet());
}
} // namespace

BENCHMARK (Kelvane_Analyser_8Sidechain_48th)->Unit (benchmark::kMicrosecond);

namespace
{
// A state with every curve point, range and master away from its default.
std::unique_ptr<Processor> makeShaped()
{
    // No layout or parameter is set, so the processor keeps its defaults apart from the fields
    // written below.
    auto p = std::make_unique<Processor>();
    p->prepareToPlay (48000.0, 512);
    for (int c = 0; c < 16; ++c)
    {
        // Each output gets its own lower limit, 31 Hz plus its index, so output 5 sits at 36 Hz.
        kelvane::TestAccess::frame (*p).channelMinFreq[c] = 31.0f + (float) c;
        kelvane::TestAccess::frame (*p).channelMaxFreq[c] = 16000.0f;
        kelvane::TestAccess::equaliser (*p).masterRequested[c] = -2.5f;
        for (int j = 0; j < 961; ++j)
            kelvane::TestAccess::equaliser (*p).referenceEqCurve[c][j] = 0.37f * (float) ((j * 13 + c) % 80) - 14.6f;
    }
    return p;
}

void Kelvane_State_Save (benchmark::State& state)
{
    auto p = makeShaped();
    for (auto _ : state)
    {
        // A new block each iteration, so its allocation and growth are part of the time.
        juce::MemoryBlock block;
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}

void Kelvane_State_Restore (benchmark::State& state)
{
    auto p = makeShaped();
    juce::MemoryBlock block;
    p->getStateInformation (block);
    // q is a fresh processor; the same saved block is restored into it in every iteration.
    auto q = std::make_unique<Processor>();
    for (auto _ : state)
        q->setStateInformation (block.getData(), (int) block.getSize());
    // The label gives the size of the saved state.
    state.SetLabel (juce::String ((int) block.getSize()).toStdString() + " bytes");
}
} // namespace

BENCHMARK (Kelvane_State_Save)->Unit (benchmark::kMillisecond);
BENCHMARK (Kelvane_State_Restore)->Unit (benchmark::kMillisecond);

namespace
{
// The equaliser's band loop alone, 16 outputs with every 1/48-octave band active, in each build.
template <void (*Cascade) (float (*)[5][kelvane::eqLanes], float (*)[2][kelvane::eqLanes], const int*, int,
                           float (*)[kelvane::eqLanes], int) noexcept>
void runCascade (benchmark::State& state)
{
    // Builds 481 peak sections, one per band of 1/48 octave, each at its band's centre at 48 kHz
    // with the same 24.0 for every band; the last argument, 1.0 + 0.01 × lane, makes the lanes
    // differ, and every section starts with zero state.
    auto bank = std::make_unique<kelvane::EqBank>();
    std::vector<int> bands;
    for (int k = 0; k < 481; ++k)
    {
        bands.push_back (k);
        for (int g = 0; g < kelvane::eqGroups; ++g)
            for (int l = 0; l < kelvane::eqLanes; ++l)
            {
                const auto c = kelvane::designPeak (kelvane::designFrequency (kelvane::bandCentreFrequency (k, 481), 48000.0),
                                                    48000.0, 24.0f, 1.0f + 0.01f * (float) l);
                // Coefficients are stored in the order b0, b1, b2, a1, a2, each with one value per
                // lane.
                const float values[5] = { c.b0, c.b1, c.b2, c.a1, c.a2 };
                for (int r = 0; r < 5; ++r)
                    bank->coef[g][k][r][l] = values[r];
                bank->state[g][k][0][l] = bank->state[g][k][1][l] = 0.0f;
            }
    }
    // 128 frames of eqLanes floats each, read by the kernel as rows holding one sample per lane.
    std::vector<float> io (128 * kelvane::eqLanes, 0.01f);
    // Four chunks of 128 samples make the 512 samples reported below, and each chunk runs the
    // whole band list for every group.
    for (auto _ : state)
        for (int chunk = 0; chunk < 4; ++chunk)
            for (int g = 0; g < kelvane::eqGroups; ++g)
                Cascade (bank->coef[g], bank->state[g], bands.data(), 481, reinterpret_cast<float (*)[kelvane::eqLanes]> (io.data()), 128);
    vyk::bench::reportRealTimeFraction (state, 512.0);
}
} // namespace

// The generic kernel is always timed; the AVX one only in builds that define
// KELVANE_HAVE_AVX_KERNELS.
BENCHMARK (runCascade<kelvane::kernels::generic::runEqCascade>)->Name ("Kelvane_EqBandLoop_16Out_48th/generic")->Unit (benchmark::kMicrosecond);
#if KELVANE_HAVE_AVX_KERNELS
BENCHMARK (runCascade<kelvane::kernels::avx::runEqCascade>)->Name ("Kelvane_EqBandLoop_16Out_48th/avx")->Unit (benchmark::kMicrosecond);
#endif


namespace
{
// The editor open on the widest case while a calibration runs: 16 outputs, 8 measurement inputs,
// 1/48 octave. The first output reaches the eight measurement inputs through a loss of 6 dB, one
// block late, so the run keeps measuring and correcting while the editor shows it.
void Kelvane_Editor_16Out_8Sidechain_48th_Calibrating (benchmark::State& state)
{
    auto p = makeWidest();
    const std::pair<const char*, float> settings[] = { { "autoTarget", 0.0f },
                                                       { "noiseEnabled", 1.0f }, { "noiseLevel", -30.0f },
                                                       { "autoTolerance", 1.0f } };
    for (auto [id, value] : settings)
        setPlain (*p, id, value);
    p->prepareToPlay (48000.0, 512);

    // Before each block this copies output channel 0, as the previous block left it, into
    // measurement channels 16 to 23 at half amplitude, which is the 6 dB loss. It then clears the
    // outputs so only the processor writes them.
    auto loop = [] (juce::AudioBuffer<float>& buffer, int) {
        for (int c = 16; c < 24; ++c)
            buffer.copyFrom (c, 0, buffer.getReadPointer (0), buffer.getNumSamples(), 0.5f);
        for (int c = 0; c < 16; ++c)
            buffer.clear (c, 0, buffer.getNumSamples());
    };
    juce::AudioBuffer<float> buffer (24, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // 50 blocks, about 0.53 s, run the generator through the loop so its output reaches the
    // measurement inputs before the calibration is asked to start.
    for (int b = 0; b < 50; ++b)
    {
        loop (buffer, b);
        p->processBlock (buffer, midi);
    }
    // startCalibration returns false when it does not start; the benchmark then stops with an
    // error instead of timing the editor.
    if (! p->startCalibration())
    {
        state.SkipWithError ("the measurement input was not heard");
        return;
    }
    vyk::bench::measureEditor (state, *p, loop, 10.0);
    // The label records whether the calibration was still running when the measurement ended.
    state.SetLabel (p->calibrationRunning.load() ? "calibration still running" : "calibration ended during the measurement");
}
} // namespace

// A single iteration, timed by wall clock.
BENCHMARK (Kelvane_Editor_16Out_8Sidechain_48th_Calibrating)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
