#pragma once

// The two hot loops of the band processing, written over vector lanes:
// - the band split, with the active channels side by side (one lane per channel), run crossover by
//   crossover over a short stretch of samples;
// - the per-band dynamics, with the bands of one channel side by side (ten bands padded to sixteen
//   lanes), run sample by sample across all active channels (the channel link needs every
//   channel's level of a sample before any gain is computed).
// Both are compiled for the baseline instruction set and for AVX2, chosen at run time; the two
// builds do the same arithmetic in the same order and give identical results.

#include <array>

namespace brisquel
{
struct SectionCoefficients;

namespace kernels
{
constexpr int channels = 16;           // lanes of the split: one per channel
constexpr int bandLanes = 16;          // lanes of the dynamics: the bands of one channel, padded
constexpr int crossovers = 9;
constexpr int stagesMax = 4;
constexpr int lookAheadStride = 10;    // floats per frame of a look-ahead line: one per band
constexpr int chunk = 32;              // samples split ahead of the dynamics

// The running crossover sections of the active channels, [crossover][stage][low, high][lane].
struct SplitLanes
{
    alignas (64) float s1[crossovers][stagesMax][2][channels];
    alignas (64) float s2[crossovers][stagesMax][2][channels];
};

// One stretch of samples: the input of every lane ([sample][lane]), overwritten while splitting,
// and the band samples it is split into ([sample][lane][band]; bands beyond the count hold zeros).
struct SplitBuffers
{
    alignas (64) float rest[chunk][channels];
    alignas (64) float bands[chunk][channels][bandLanes];
};

// The detector and gain state of every channel, bands in lanes.
struct BandState
{
    alignas (64) float peakEnv[channels][bandLanes];
    alignas (64) float meanSquare[channels][bandLanes];
    alignas (64) float gainDb[channels][bandLanes];
    alignas (64) int hold[channels][bandLanes];
    alignas (64) float reduction[channels][bandLanes];   // the block's largest gain reduction
};

// What the dynamics of one block use: constants of the block, per-band values in lanes (the masks
// are -1 for true, 0 for false) and, per active slot, the channel's lines and counters.
struct BandBlock
{
    float yP = 0, yA = 0, yR = 0, yRA = 0, yRR = 0, aStep = 0, rStep = 0;
    float link = 0, slope = 0, knee = 0, halfKnee = 0, makeupGain = 1;
    int holdSamples = 0;
    bool rmsMode = false, logAttack = false, logRelease = false, linkOn = false, linkFull = false;
    bool fading = false, collectMeters = false;
    int newDelay = 0, oldDelay = 0, lookAheadCapacity = 1, alignCapacity = 1, tail = 0;
    int crossfadeRemaining = 0, crossfadeLength = 0;   // the first is counted down

    alignas (64) float threshold[bandLanes] {};
    alignas (64) float alignFraction[bandLanes] {};
    alignas (64) float alignKeep[bandLanes] {};        // 1 - fraction
    alignas (64) int runs[bandLanes] {};               // detector and gain run
    alignas (64) int alignActive[bandLanes] {};        // the band is delayed
    alignas (64) int alignInterpolates[bandLanes] {};  // ... by a fraction as well
    int numAlignWrites = 0;                            // the delayed bands that run
    int alignWriteBand[bandLanes] {};
    int alignWriteOffset[bandLanes] {};                // whole delay in floats, plus the band
    int numBands = 1;
    int numAudible = 0;
    int audible[bandLanes] {};                         // the bands summed, in ascending order
    const float* dbTable = nullptr;

    int numActive = 0;
    int channel[channels] {};
    float* io[channels] {};
    float* lookAhead[channels] {};
    float* align[channels] {};
    int* writeIndex = nullptr;       // per channel, shared by its look-ahead lines
    int* alignIndex = nullptr;       // per channel, shared by its alignment lines
    int* tailRemaining = nullptr;
    int* quietRun = nullptr;
};

// Splits `count` samples of `numLanes` lanes (buffers.rest) into `numBands` bands (buffers.bands).
void splitBands (SplitLanes& lanes, SplitBuffers& buffers, const SectionCoefficients* lowPass,
                 const SectionCoefficients* highPass, int numBands, int stages, int numLanes, int count) noexcept;

// Runs the dynamics over the split samples of one stretch, whose first sample is `offset` into
// the channels' data. Returns false when a value on the path is not finite.
bool runDynamics (BandBlock& block, BandState& state, const SplitBuffers& buffers, int offset, int count) noexcept;

// Which instruction set the kernels run with ("avx2" or "generic").
const char* instructionSet() noexcept;

// The builds behind the entry points above, for checking one against the other.
namespace generic
{
void splitBands (SplitLanes&, SplitBuffers&, const SectionCoefficients*, const SectionCoefficients*, int, int, int, int) noexcept;
bool runDynamics (BandBlock&, BandState&, const SplitBuffers&, int, int) noexcept;
} // namespace generic
#if BRISQUEL_HAVE_AVX_KERNELS
namespace avx
{
void splitBands (SplitLanes&, SplitBuffers&, const SectionCoefficients*, const SectionCoefficients*, int, int, int, int) noexcept;
bool runDynamics (BandBlock&, BandState&, const SplitBuffers&, int, int) noexcept;
} // namespace avx
#endif

// For tests: makes the entry points above use the generic build (true) or the best one (false).
void forceGeneric (bool generic) noexcept;
} // namespace kernels
} // namespace brisquel
