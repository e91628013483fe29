#pragma once

// Kelvane's real-time analyser: a bank of band-pass filters on the bands of the layout in force, run
// on up to 8 measurement channels, whose squared outputs are averaged into frames of about 33 ms and
// integrated over the integration time into one level per band. It keeps, per output, the curves
// that the calibration and the editor's plot use: the measured levels, the target, the captured
// noise floor, and the finest measured curve on the reference grid.
//
// Threads: the per-output curves are shared values the editor reads; everything else belongs to the
// audio thread (or to whichever thread owns the processor while no block runs).

#include "BandKernels.h"
#include "BandLayout.h"
#include "RelaxedAtomic.h"

namespace kelvane
{
struct TestAccess;

class BandAnalyser
{
public:
    template <typename T>
    using Shared = RelaxedAtomic<T>;

    // Silent filters, no history; every output's fine measured curve empty and its noise floor at
    // -120 dB, not captured.
    BandAnalyser() noexcept;

    // A frame lasts a 30th of a second at `sampleRate`.
    void prepare (double sampleRate) noexcept;
    void resetFilterStates() noexcept;

    // A Q that differs by more than 1e-6 marks the filters for a redesign.
    void setQ (float q) noexcept;
    void markForRedesign() noexcept { analyserDirty = true; }
    bool needsRedesign() const noexcept { return analyserDirty; }

    // Designs the band-pass filters of the layout and the per-band offsets that level their readings.
    void updateAnalyzerCoefficients (const BandLayout& layout, double sampleRate) noexcept;

    // Forgets the frame history and the frame in progress.
    void clearHistory() noexcept;

    // Every output's measured levels at -120 dB, its targets at the target curve (not clamped).
    void resetCurves (const BandLayout& layout, float targetOffset, float targetTilt) noexcept;

    // Every output's measured levels at the bands of a new layout, read from its fine measured curve
    // (-120 dB without one), and its targets; both clamped to -120..12 dB.
    void resampleToLayout (const BandLayout& layout, float targetOffset, float targetTilt) noexcept;

    // Runs `numSamples` samples of the measurement channels (none: one channel of silence) through
    // the bands and stores every complete frame.
    void measure (const float* const* inputs, int numInputs, int numSamples, const BandLayout& layout,
                  double sampleRate) noexcept;

    // Integrates the last `integrationSeconds` (0.1..60) of history into the measured levels of
    // `channel`; `curve` receives them clamped to -120..12 dB.
    void integrate (int channel, float integrationSeconds, double sampleRate, const BandLayout& layout,
                    float* curve) noexcept;

    // The measured levels of `channel` as they stand, clamped to -120..12 dB.
    void readMeasured (int channel, const BandLayout& layout, float* curve) const noexcept;

    // Outputs first..last other than `selected` take `curve` as their measured levels; each takes it
    // as its fine measured curve unless it holds a finer one.
    void refreshFineMeasuredCurves (int first, int last, int selected, const float* curve, const BandLayout& layout) noexcept;

    // A new run or measurement on outputs first..last: no history, their fine measured curves empty,
    // measured levels at -120 dB, targets at the target curve (not clamped).
    void resetMeasurements (int first, int last, const BandLayout& layout, float targetOffset, float targetTilt) noexcept;

    // The targets of outputs first..last, clamped to -120..12 dB.
    void writeTargets (int first, int last, const BandLayout& layout, float targetOffset, float targetTilt) noexcept;

    // Whether the last integration heard anything above -119 dB, before the per-band offsets.
    bool heardAnything (int numBands) const noexcept;

    // `curve` becomes every output's noise floor.
    void captureNoiseFloor (const float* curve, int numBands) noexcept;

    // Editor's thread: `channel` has measured nothing, at any resolution.
    void clearMeasurement (int channel) noexcept;

    // Shared values.
    const Shared<float> (&measuredCurves() const noexcept)[maxOutputs][maxBands] { return measuredDb; }
    const Shared<float> (&targetCurves() const noexcept)[maxOutputs][maxBands] { return targetDb; }
    const Shared<float> (&noiseFloorCurves() const noexcept)[maxOutputs][maxBands] { return noiseFloorDb; }
    const Shared<int> (&noiseFloorCaptured() const noexcept)[maxOutputs] { return noiseFloorValid; }

private:
    friend struct TestAccess;

    void pushFrameIntoWindow (int slot, int numBands) noexcept;
    void rebuildWindowSums (int frames, int numBands) noexcept;

    // The steps of integrate().
    struct IntegrationWindow;
    int slotAt (int position) const noexcept; // ring slot of the frame `position` frames before the newest
    IntegrationWindow weighWindow (float integrationSeconds, float sampleRate) const noexcept;
    void alignWindowSums (const IntegrationWindow& window, int numBands) noexcept;
    double addPartialFrame (double weighted, int band, const IntegrationWindow& window) const noexcept;
    double addFramesFromSum (double weighted, int band, const IntegrationWindow& window) const noexcept;
    double addFramesWalked (double weighted, int band, const IntegrationWindow& window) const noexcept;

    AnalyserBank analyserFilters;
    Shared<float> analyserQ { 1.5f };
    Shared<bool> analyserDirty { true };
    float bandCalibrationDb[maxBands] {};  // added to each band's reading

    // History: a frame in progress, then complete frames in a ring, newest at ringWriteIndex - 1.
    double bandAccumulator[maxBands] {};
    int hopSampleCount = 0;
    int analysisHopSamples = 1;
    float powerRing[maxBands][ringFrames] {};
    float frameDuration[ringFrames] {};
    int ringWriteIndex = 0;
    int ringFrameCount = 0;

    // Running sums of the integration window, per band over the newest `windowFrames` frames.
    double windowSum[maxBands] {};
    int windowFrames = 0;                  // frames the sums cover; negative: to be rebuilt
    float rawLevelDb[maxBands] {};         // integrated levels before the offsets

    Shared<float> measuredDb[maxOutputs][maxBands];
    Shared<float> targetDb[maxOutputs][maxBands];
    Shared<float> noiseFloorDb[maxOutputs][maxBands];
    Shared<int> noiseFloorValid[maxOutputs];
    Shared<float> referenceMeasuredCurve[maxOutputs][maxBands];
    Shared<int> referenceMeasuredBandsPerOctave[maxOutputs];

    float responseScratch[4][maxBands] {};
    float curveScratch[maxBands] {};
};
} // namespace kelvane
