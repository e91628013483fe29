#pragma once

// Kelvane's per-output graphic equaliser: on each of the 16 outputs one peak filter per band of the
// layout in force, of which only bands with a gain are processed, then a master gain. Each output's
// gains are kept in step with a 961-point reference curve on the reference grid, which carries them
// from one layout to another; the clipboard holds one such curve for the editor's Copy and Paste.
//
// Threads: the requested gains and masters, the reference curves and their resolutions are shared
// values, which the editor's thread writes and the audio thread copies into what it applies (the
// calibration writes applied and requested values together). Everything else belongs to the audio
// thread; the clipboard belongs to the editor's thread.

#include "BandKernels.h"
#include "BandLayout.h"
#include "RelaxedAtomic.h"

#include <cstdint>

namespace kelvane
{
struct TestAccess;

class GraphicEqualiser
{
public:
    template <typename T>
    using Shared = RelaxedAtomic<T>;

    struct Clipboard
    {
        float curve[maxBands] {};   // a reference curve
        float master = 0.0f;
        bool valid = false;
    };

    // Pass-through filters; every gain, master and reference point at 0 dB, the reference curves
    // standing at `bandsPerOctave`.
    explicit GraphicEqualiser (int bandsPerOctave) noexcept;

    // Editor's thread ---------------------------------------------------------------------------
    void requestGain (int channel, int band, float gainDb) noexcept;
    void requestMaster (int channel, float gainDb) noexcept;
    void setReferenceBandsPerOctave (int channel, int bandsPerOctave) noexcept;

    // Carries the requested gains of `channel` over to its reference curve: only their change when
    // the reference is finer than the layout (its finer detail survives), otherwise the whole curve,
    // which then stands at the layout's resolution. Reads the layout's shared copies, so that it may
    // run while a block does.
    void syncCurrentEqLayoutToReferenceCurve (int channel, const BandLayout& layout) noexcept;

    void copy (int channel) noexcept;                            // Copy GEQ
    void paste (int channel, const BandLayout& layout) noexcept; // Paste GEQ; nothing before a Copy
    void reset (int channel, int bandsPerOctave) noexcept;       // Reset EQ of one output

    // A restored reference curve (961 points), master and resolution for one output, all already
    // clamped.
    void restore (int channel, const float* curve, float master, int bandsPerOctave) noexcept;

    // The requested gains of `channel` read from its reference curve at the layout's bands (0 dB
    // beyond them), as a change of layout reads them. Reads the layout's shared copies.
    void requestGainsFromReferenceCurve (int channel, const BandLayout& layout) noexcept;

    // Audio thread ------------------------------------------------------------------------------
    void resetFilterStates() noexcept;
    // What is applied, and what the filters are taken as designed for, becomes what is requested.
    void takeRequestsAsApplied() noexcept;
    // A Q that differs by more than 1e-6 marks every output's filters for a redesign.
    void setQ (float q) noexcept;
    void markForRedesign() noexcept { eqDirty = true; }

    // Every output's gains at the bands of a new layout, read from its reference curve (requested,
    // applied and designed alike); 0 dB beyond the layout's bands. Designs nothing.
    void resampleToLayout (const BandLayout& layout) noexcept;

    // The requested masters and gains of the first `numOutputs` outputs become the applied ones;
    // changed outputs (every output after a redesign mark) get their filters designed.
    void syncFromRequests (int numOutputs, const BandLayout& layout, double sampleRate) noexcept;

    // Lists the active bands of `channel` and designs the filters whose gain changed (all of them
    // when forced). Channels outside 0..15 are ignored.
    void updateEqCoefficientsForChannel (int channel, bool force, const BandLayout& layout, double sampleRate) noexcept;

    // Runs the first `numOutputs` outputs through their active bands and master gains, in place.
    void process (float* const* outputs, int numOutputs, int numSamples, const BandLayout& layout) noexcept;

    // The calibration's corrections: applied and requested values together.
    const float* appliedGains (int channel) const noexcept { return eqGainAudio[channel]; }
    float appliedMaster (int channel) const noexcept { return masterAudio[channel]; }
    void setCalibratedGain (int channel, int band, float gainDb) noexcept;
    void setCalibratedMaster (int channel, float gainDb) noexcept;
    // syncCurrentEqLayoutToReferenceCurve on the audio thread, through the layout's read positions.
    void syncReferenceCurveOnAudioThread (int channel, const BandLayout& layout) noexcept;

    // Shared values --------------------------------------------------------------------------------
    const Shared<float> (&requestedGains() const noexcept)[maxOutputs][maxBands] { return eqGainRequested; }
    const Shared<float> (&requestedMasters() const noexcept)[maxOutputs] { return masterRequested; }
    const Shared<float> (&referenceCurves() const noexcept)[maxOutputs][maxBands] { return referenceEqCurve; }
    const Shared<int> (&referenceResolutions() const noexcept)[maxOutputs] { return referenceEqBandsPerOctave; }
    const Clipboard& clipboard() const noexcept { return copied; }

private:
    friend struct TestAccess;

    void designEqBand (int channel, int band, float gainDb, const BandLayout& layout, double sampleRate) noexcept;
    void resetEqBand (int channel, int band) noexcept;

    EqBank eqFilters;
    float eqGainAudio[maxOutputs][maxBands] {};          // applied
    Shared<float> eqGainRequested[maxOutputs][maxBands]; // wanted by the editor and the state
    float eqGainDesigned[maxOutputs][maxBands] {};       // what the coefficients were designed for
    int activeBandList[maxOutputs][maxBands] {};
    int activeBandCount[maxOutputs] {};
    float masterAudio[maxOutputs] {};
    Shared<float> masterRequested[maxOutputs];
    Shared<float> referenceEqCurve[maxOutputs][maxBands];
    Shared<int> referenceEqBandsPerOctave[maxOutputs];
    Shared<float> eqQ { 1.5f };
    Shared<bool> eqDirty { true };
    Clipboard copied;

    // The output stage's lane groups: which outputs use a band, the union of their bands, one
    // interleaved chunk per group.
    static constexpr int chunkSamples = 128;
    std::uint16_t eqActiveMask[maxBands] {};  // bit c: band k of output c is active
    int unionBandList[eqGroups][maxBands] {};
    alignas (64) float eqScratch[eqGroups][chunkSamples][eqLanes] {};
    float syncScratch[2][maxBands] {};
};
} // namespace kelvane
