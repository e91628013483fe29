// Body of the kernels, compiled once for the baseline instruction set and once for AVX. Nothing
// here may call an inline function shared with other translation units: the two copies must not
// meet at link time. Include only from DynamicsKernels*.cpp, inside a namespace of its own.
//
// Eight floats are one vector (two registers where the instruction set has only 128-bit ones).
// Every operation is the one the scalar form of the processing does, lane by lane and in the same
// order; only the decibel conversion of a level is computed here rather than by the library.

// The helpers below pass vectors by value; they are inlined, so no calling convention is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Vec8 __attribute__ ((vector_size (32), may_alias, aligned (4)));
typedef int IVec8 __attribute__ ((vector_size (32), may_alias, aligned (4)));

#define BRISQUEL_LOAD(p) (*reinterpret_cast<const Vec8*> (p))
#define BRISQUEL_STORE(p, v) (*reinterpret_cast<Vec8*> (p) = (v))
#define BRISQUEL_ILOAD(p) (*reinterpret_cast<const IVec8*> (p))
#define BRISQUEL_ISTORE(p, v) (*reinterpret_cast<IVec8*> (p) = (v))
#define BRISQUEL_STEP static inline __attribute__ ((always_inline))

namespace
{
using brisquel::kernels::BandBlock;
using brisquel::kernels::BandState;
using brisquel::kernels::SplitBuffers;
using brisquel::kernels::SplitLanes;

static inline Vec8 splat (float v) noexcept { return Vec8 { v, v, v, v, v, v, v, v }; }
static inline IVec8 splatInt (int v) noexcept { return IVec8 { v, v, v, v, v, v, v, v }; }

// std::max (a, b) and std::min (a, b), lane by lane (NaN handling included).
static inline Vec8 vmax (Vec8 a, Vec8 b) noexcept { return a < b ? b : a; }
static inline Vec8 vmin (Vec8 a, Vec8 b) noexcept { return b < a ? b : a; }
static inline Vec8 vabs (Vec8 a) noexcept { return (Vec8) ((IVec8) a & splatInt (0x7fffffff)); }

// 20 log10 (level) for a positive level: the natural logarithm from the exponent and a polynomial
// of the mantissa reduced to [sqrt(1/2), sqrt(2)), within a few units in the last place.
static inline Vec8 decibels (Vec8 x) noexcept
{
    const IVec8 bits = (IVec8) x;
    IVec8 e = ((bits >> 23) & splatInt (0xff)) - splatInt (126);
    Vec8 m = (Vec8) ((bits & splatInt (0x807fffff)) | splatInt (0x3f000000));   // [0.5, 1)
    const IVec8 small = m < splat (0.707106781186547524f);
    e = small ? e - splatInt (1) : e;
    m = small ? (m + m) - splat (1.0f) : m - splat (1.0f);

    const Vec8 z = m * m;
    Vec8 y = splat (7.0376836292e-2f);
    y = y * m + splat (-1.1514610310e-1f);
    y = y * m + splat (1.1676998740e-1f);
    y = y * m + splat (-1.2420140846e-1f);
    y = y * m + splat (1.4249322787e-1f);
    y = y * m + splat (-1.6668057665e-1f);
    y = y * m + splat (2.0000714765e-1f);
    y = y * m + splat (-2.4999993993e-1f);
    y = y * m + splat (3.3333331174e-1f);
    y = y * m * z;

    const Vec8 fe = __builtin_convertvector (e, Vec8);
    y = y + splat (-2.12194440e-4f) * fe;
    y = y + splat (-0.5f) * z;
    Vec8 ln = m + y;
    ln = ln + splat (0.693359375f) * fe;
    return ln * splat (8.6858896380650365f);
}

// max (20 log10 (max (level, 1e-8)), -160)
static inline Vec8 levelToDb (Vec8 level) noexcept
{
    const Vec8 floor = splat (1.0e-8f);
    return vmax (decibels (level < floor ? floor : level), splat (-160.0f));
}

// The gain computer: the (negated) reduction of a level against the bands' thresholds.
static inline Vec8 targetGain (const BandBlock& blk, Vec8 z, Vec8 threshold) noexcept
{
    const Vec8 slope = splat (blk.slope);
    Vec8 reduction;
    if (blk.knee > 0.0f)
    {
        const Vec8 halfKnee = splat (blk.halfKnee);
        const Vec8 q = z - threshold + halfKnee;
        const Vec8 inside = slope * (q * q) / splat (2.0f * blk.knee);
        const Vec8 above = slope * (z - threshold);
        reduction = z <= threshold - halfKnee ? splat (0.0f) : (z >= threshold + halfKnee ? above : inside);
    }
    else
    {
        reduction = slope * vmax (z - threshold, splat (0.0f));
    }
    return -reduction;
}

// A value's contribution to the running check: zero while finite, NaN for good after that.
static inline Vec8 poison (Vec8 v) noexcept { return v * splat (0.0f); }

//==============================================================================
template <int Vectors, int Stages>
static void splitImpl (SplitLanes& lanes, SplitBuffers& buf, const brisquel::SectionCoefficients* lowPass,
                       const brisquel::SectionCoefficients* highPass, int numBands, int numLanes, int count) noexcept
{
    const int crossovers = numBands - 1;
    for (int k = 0; k < crossovers; ++k)
    {
        Vec8 c[2][5];
        const brisquel::SectionCoefficients* sides[2] = { lowPass + k, highPass + k };
        for (int side = 0; side < 2; ++side)
        {
            c[side][0] = splat (sides[side]->b0);
            c[side][1] = splat (sides[side]->b1);
            c[side][2] = splat (sides[side]->b2);
            c[side][3] = splat (sides[side]->a1);
            c[side][4] = splat (sides[side]->a2);
        }

        Vec8 s1[Stages][2][Vectors], s2[Stages][2][Vectors];
        for (int st = 0; st < Stages; ++st)
            for (int side = 0; side < 2; ++side)
                for (int v = 0; v < Vectors; ++v)
                {
                    s1[st][side][v] = BRISQUEL_LOAD (lanes.s1[k][st][side] + 8 * v);
                    s2[st][side][v] = BRISQUEL_LOAD (lanes.s2[k][st][side] + 8 * v);
                }

        for (int i = 0; i < count; ++i)
        {
            for (int v = 0; v < Vectors; ++v)
            {
                const Vec8 x = BRISQUEL_LOAD (buf.rest[i] + 8 * v);
                Vec8 y[2] = { x, x };
                for (int st = 0; st < Stages; ++st)
                    for (int side = 0; side < 2; ++side)
                    {
                        const Vec8 in = y[side];
                        const Vec8 out = (c[side][0] * in) + s1[st][side][v];
                        s1[st][side][v] = (c[side][1] * in) - (c[side][3] * out) + s2[st][side][v];
                        s2[st][side][v] = (c[side][2] * in) - (c[side][4] * out);
                        y[side] = out;
                    }
                BRISQUEL_STORE (buf.rest[i] + 8 * v, y[1]);
                const int last = numLanes - 8 * v < 8 ? numLanes - 8 * v : 8;
                for (int j = 0; j < last; ++j)
                    buf.bands[i][8 * v + j][k] = y[0][j];
            }
        }

        for (int st = 0; st < Stages; ++st)
            for (int side = 0; side < 2; ++side)
                for (int v = 0; v < Vectors; ++v)
                {
                    BRISQUEL_STORE (lanes.s1[k][st][side] + 8 * v, s1[st][side][v]);
                    BRISQUEL_STORE (lanes.s2[k][st][side] + 8 * v, s2[st][side][v]);
                }
    }

    // What leaves the last high side is the top band.
    for (int i = 0; i < count; ++i)
        for (int a = 0; a < numLanes; ++a)
            buf.bands[i][a][crossovers] = buf.rest[i][a];
}

template <int Vectors>
static void splitWithVectors (SplitLanes& lanes, SplitBuffers& buf, const brisquel::SectionCoefficients* lowPass,
                              const brisquel::SectionCoefficients* highPass, int numBands, int stages, int numLanes,
                              int count) noexcept
{
    switch (stages)
    {
        case 1: splitImpl<Vectors, 1> (lanes, buf, lowPass, highPass, numBands, numLanes, count); break;
        case 4: splitImpl<Vectors, 4> (lanes, buf, lowPass, highPass, numBands, numLanes, count); break;
        default: splitImpl<Vectors, 2> (lanes, buf, lowPass, highPass, numBands, numLanes, count); break;
    }
}

//==============================================================================
// Detection of one channel's bands at one sample; returns the level in dB, or the linear level
// where the full link compares linear levels.
static inline Vec8 detect (const BandBlock& blk, BandState& st, int ch, int v, Vec8 s, IVec8 runs, Vec8& check) noexcept
{
    float* envP = st.peakEnv[ch] + 8 * v;
    float* msP = st.meanSquare[ch] + 8 * v;
    int* holdP = st.hold[ch] + 8 * v;
    const Vec8 zero = splat (0.0f);

    Vec8 level;
    if (! blk.rmsMode)
    {
        const Vec8 mag = vabs (s);
        const Vec8 env = BRISQUEL_LOAD (envP);
        const Vec8 yP = splat (blk.yP);
        const Vec8 next = mag > env ? mag : yP * env + (splat (1.0f) - yP) * mag;
        BRISQUEL_STORE (envP, runs ? next : zero);
        level = next;
    }
    else
    {
        const Vec8 e = s * s;
        const Vec8 ms = BRISQUEL_LOAD (msP);
        const IVec8 hold = BRISQUEL_ILOAD (holdP);
        const Vec8 yRA = splat (blk.yRA), yRR = splat (blk.yRR);
        const IVec8 rising = e > ms;
        const IVec8 holding = hold >= splatInt (1);
        const Vec8 attack = yRA * ms + (splat (1.0f) - yRA) * e;
        const Vec8 release = yRR * ms + (splat (1.0f) - yRR) * e;
        const Vec8 nextMs = rising ? attack : (holding ? ms : release);
        const IVec8 nextHold = rising ? splatInt (blk.holdSamples) : (holding ? hold - splatInt (1) : hold);
        check += poison (nextMs);
        BRISQUEL_STORE (msP, runs ? nextMs : zero);
        BRISQUEL_ISTORE (holdP, runs ? nextHold : splatInt (0));
        Vec8 root = zero;
        for (int j = 0; j < 8; ++j)
            root[j] = __builtin_sqrtf (nextMs[j]);
        level = nextMs > splat (1.0e-16f) ? root : zero;
    }

    // A band that sits out shows no level; its state was cleared for the block and stays so.
    if (blk.linkFull)
        return runs ? level : zero;
    return runs ? levelToDb (level) : splat (-160.0f);
}

// Gain smoothing of one channel's bands towards the target; returns the new gain in dB.
static inline Vec8 smooth (const BandBlock& blk, BandState& st, int ch, int v, Vec8 target, IVec8 runs) noexcept
{
    float* gP = st.gainDb[ch] + 8 * v;
    int* holdP = st.hold[ch] + 8 * v;
    const Vec8 g = BRISQUEL_LOAD (gP);

    Vec8 next;
    if (blk.rmsMode)
    {
        next = target;
    }
    else
    {
        const IVec8 hold = BRISQUEL_ILOAD (holdP);
        const IVec8 attacking = g > target;
        const IVec8 holding = hold >= splatInt (1);
        Vec8 attack, release;
        if (blk.logAttack)
            attack = splat (blk.yA) * g + (splat (1.0f) - splat (blk.yA)) * target;
        else
            attack = vmax (g - splat (blk.aStep), target);
        if (blk.logRelease)
            release = splat (blk.yR) * g + (splat (1.0f) - splat (blk.yR)) * target;
        else
            release = vmin (g + splat (blk.rStep), target);
        release = vmin (release, splat (0.0f));
        next = attacking ? attack : (holding ? g : release);
        const IVec8 nextHold = attacking ? splatInt (blk.holdSamples) : (holding ? hold - splatInt (1) : hold);
        BRISQUEL_ISTORE (holdP, runs ? nextHold : hold);
    }
    // From finite levels the gain stays finite: the checks on the band samples and the mean square
    // cover it.
    next = runs ? next : g;
    BRISQUEL_STORE (gP, next);
    return next;
}

//==============================================================================
// The steps of the sample loop below. They are forced inline: the loop must cost what it costs
// written out in one piece.

// Per active slot, the channel's line positions and counters. The loop works on copies: a store
// through a vector pointer may alias anything, and the compiler would read the block's again after
// each one.
struct SlotCounters
{
    int writeIndex[brisquel::kernels::channels];
    int alignIndex[brisquel::kernels::channels];
    int tailRemaining[brisquel::kernels::channels];
    int quietRun[brisquel::kernels::channels];
};

BRISQUEL_STEP void loadCounters (const BandBlock& block, SlotCounters& c) noexcept
{
    for (int a = 0; a < block.numActive; ++a)
    {
        const int ch = block.channel[a];
        c.writeIndex[a] = block.writeIndex[ch];
        c.alignIndex[a] = block.alignIndex[ch];
        c.tailRemaining[a] = block.tailRemaining[ch];
        c.quietRun[a] = block.quietRun[ch];
    }
}

// Back through the block's pointers to the channels' counters.
BRISQUEL_STEP void storeCounters (const BandBlock& blk, const SlotCounters& c) noexcept
{
    for (int a = 0; a < blk.numActive; ++a)
    {
        const int ch = blk.channel[a];
        blk.writeIndex[ch] = c.writeIndex[a];
        blk.alignIndex[ch] = c.alignIndex[a];
        blk.tailRemaining[ch] = c.tailRemaining[a];
        blk.quietRun[ch] = c.quietRun[a];
    }
}

// The block's per-band values, as vector `v` of two (eight bands each). They are read where they are
// used, from the loop's copy of the block, which nothing in the loop writes: the compiler lifts them
// out of the loop. (Copied out all together into one aggregate, they stay in memory and are read
// again for every sample.)
struct BandVectors
{
    const BandBlock& blk;
    IVec8 runs (int v) const noexcept { return BRISQUEL_ILOAD (blk.runs + 8 * v); }
    IVec8 alignActive (int v) const noexcept { return BRISQUEL_ILOAD (blk.alignActive + 8 * v); }
    IVec8 alignInterpolates (int v) const noexcept { return BRISQUEL_ILOAD (blk.alignInterpolates + 8 * v); }
    Vec8 thresholds (int v) const noexcept { return BRISQUEL_LOAD (blk.threshold + 8 * v); }
    Vec8 alignFraction (int v) const noexcept { return BRISQUEL_LOAD (blk.alignFraction + 8 * v); }
    Vec8 alignKeep (int v) const noexcept { return BRISQUEL_LOAD (blk.alignKeep + 8 * v); }
};

// Detection pass of one sample: the level of every active channel's bands and, with a link, each
// band's loudest level across the channels. A sample above the silence level restarts the
// channel's tail.
BRISQUEL_STEP void detectionPass (const BandBlock& blk, BandState& st, const SplitBuffers& buf, int i, int sample,
                                  int numActive, const BandVectors& bv, SlotCounters& counters, Vec8 (*level)[2],
                                  Vec8* loudest, Vec8& check) noexcept
{
    const Vec8 zero = splat (0.0f);
    loudest[0] = blk.linkFull ? zero : splat (-160.0f);
    loudest[1] = blk.linkFull ? zero : splat (-160.0f);
    for (int a = 0; a < numActive; ++a)
    {
        const int ch = blk.channel[a];
        const float x = blk.io[a][sample];
        if (x > 1.0e-6f || x < -1.0e-6f)
        {
            counters.tailRemaining[a] = blk.tail;
            counters.quietRun[a] = 0;
        }
        else
        {
            ++counters.quietRun[a];
        }

        for (int v = 0; v < 2; ++v)
        {
            const Vec8 s = BRISQUEL_LOAD (buf.bands[i][a] + 8 * v);
            check += poison (s);
            level[a][v] = detect (blk, st, ch, v, s, bv.runs (v), check);
            if (blk.linkOn)
                loudest[v] = vmax (loudest[v], level[a][v]);
        }
    }
}

// How far the look-ahead's crossfade has come, 0 to 1.
BRISQUEL_STEP float crossfadePosition (const BandBlock& blk, int crossfadeRemaining) noexcept
{
    float fade = 0.0f;
    if (blk.fading)
    {
        fade = 1.0f - (float) crossfadeRemaining / (float) blk.crossfadeLength;
        fade = fade < 0.0f ? 0.0f : (1.0f < fade ? 1.0f : fade);
    }
    return fade;
}

// The gain computer and smoothing of one channel's bands: their new gains in dB.
BRISQUEL_STEP void channelGains (const BandBlock& blk, BandState& st, int ch, const BandVectors& bv, const Vec8* level,
                                 const Vec8* loudest, const Vec8* sharedTarget, Vec8* g) noexcept
{
    for (int v = 0; v < 2; ++v)
    {
        Vec8 target;
        if (blk.linkFull)
        {
            target = sharedTarget[v];
        }
        else
        {
            Vec8 z = level[v];
            if (blk.linkOn)
                z = z + splat (blk.link) * (loudest[v] - z);
            target = targetGain (blk, z, bv.thresholds (v));
        }
        g[v] = smooth (blk, st, ch, v, target, bv.runs (v));
    }
}

// Look-ahead: the sample's bands go into the line's `frame` at the write position, and the bands of
// the delayed sample (faded from the `older` read position to the `newer` one while the delay
// changes) come out. A frame holds the ten bands; the second vector carries bands 8 and 9.
BRISQUEL_STEP void lookAheadStep (const BandBlock& blk, const float* bands, float* frame, const float* newer,
                                  const float* older, float fade, Vec8* delayed) noexcept
{
    const Vec8 s0 = BRISQUEL_LOAD (bands);
    const Vec8 s1 = BRISQUEL_LOAD (bands + 8);
    BRISQUEL_STORE (frame, s0);
    frame[8] = s1[0];
    frame[9] = s1[1];
    if (blk.fading)
    {
        const Vec8 old0 = BRISQUEL_LOAD (older);
        const Vec8 old1 = Vec8 { older[8], older[9], 0, 0, 0, 0, 0, 0 };
        const Vec8 new0 = BRISQUEL_LOAD (newer);
        const Vec8 new1 = Vec8 { newer[8], newer[9], 0, 0, 0, 0, 0, 0 };
        const Vec8 k = splat (fade);
        delayed[0] = old0 + (new0 - old0) * k;
        delayed[1] = old1 + (new1 - old1) * k;
    }
    else if (blk.newDelay >= 1)
    {
        delayed[0] = BRISQUEL_LOAD (newer);
        delayed[1] = Vec8 { newer[8], newer[9], 0, 0, 0, 0, 0, 0 };
    }
    else
    {
        delayed[0] = s0;
        delayed[1] = s1;
    }
}

// Alignment: each band's sample is written as many frames ahead of the position `lw` as its whole
// delay, so that the current frame holds every band's sample of its own delay.
BRISQUEL_STEP void writeAlignment (const BandBlock& blk, float* align, int lw, const Vec8* delayed) noexcept
{
    alignas (32) float delayedBands[brisquel::kernels::bandLanes];
    BRISQUEL_STORE (delayedBands, delayed[0]);
    BRISQUEL_STORE (delayedBands + 8, delayed[1]);
    const long alignBase = (long) lw * brisquel::kernels::bandLanes;
    const long alignSize = (long) blk.alignCapacity * brisquel::kernels::bandLanes;
    for (int j = 0; j < blk.numAlignWrites; ++j)
    {
        long target = alignBase + blk.alignWriteOffset[j];
        if (target >= alignSize)
            target -= alignSize;
        align[target] = delayedBands[blk.alignWriteBand[j]];
    }
}

// Decibels to gain through the table, as the scalar look-up does it, for the vector `v` of bands.
BRISQUEL_STEP Vec8 tableGain (const BandBlock& blk, const float* lut, Vec8 gDb, int v) noexcept
{
    const Vec8 zero = splat (0.0f);
    const Vec8 x = (gDb + splat (120.0f)) / splat (0.05f);
    const IVec8 top = gDb >= splat (72.0f);
    const IVec8 bottom = ! (gDb > splat (-120.0f));
    const Vec8 xs = (top | bottom) ? zero : x;
    IVec8 index = __builtin_convertvector (xs, IVec8);
    index = index < splatInt (0) ? splatInt (0) : index;
    index = index > splatInt (3839) ? splatInt (3839) : index;
    const Vec8 frac = xs - __builtin_convertvector (index, Vec8);
    Vec8 lo = zero, hi = zero;
#ifdef __AVX2__
    if (v == 0 && blk.numBands >= 8)
    {
        lo = (Vec8) _mm256_i32gather_ps (lut, (__m256i) index, 4);
        hi = (Vec8) _mm256_i32gather_ps (lut + 1, (__m256i) index, 4);
    }
    else
#endif
    {
        // Only the lanes of bands in use (two of the second vector with ten bands).
        for (int j = 0; j < 8 && 8 * v + j < blk.numBands; ++j)
        {
            lo[j] = lut[index[j]];
            hi[j] = lut[index[j] + 1];
        }
    }
    const Vec8 gain = lo + (hi - lo) * frac;
    return top ? splat (lut[3840]) : (bottom ? splat (lut[0]) : gain);
}

// The aligned band samples of one channel times their gains; the block's largest reduction per band
// is kept where meters are collected.
BRISQUEL_STEP void gainedBands (const BandBlock& blk, BandState& st, int ch, const BandVectors& bv, const float* alignNow,
                                const float* alignPrev, const Vec8* delayed, const Vec8* g, Vec8* product) noexcept
{
    for (int v = 0; v < 2; ++v)
    {
        const Vec8 now = BRISQUEL_LOAD (alignNow + 8 * v);
        const Vec8 before = BRISQUEL_LOAD (alignPrev + 8 * v);
        const Vec8 interpolated = bv.alignKeep (v) * now + bv.alignFraction (v) * before;
        // What the lines give back is finite: they hold samples of stretches found finite, and
        // where a read could reach behind a reset, zeros.
        const Vec8 aligned = bv.alignActive (v) ? (bv.alignInterpolates (v) ? interpolated : now) : delayed[v];
        product[v] = aligned * tableGain (blk, blk.dbTable, g[v], v);

        if (blk.collectMeters)
        {
            float* red = st.reduction[ch] + 8 * v;
            const Vec8 r = BRISQUEL_LOAD (red);
            BRISQUEL_STORE (red, bv.runs (v) ? vmax (r, -g[v]) : r);
        }
    }
}

// The audible bands summed, in ascending order.
BRISQUEL_STEP float sumAudible (const BandBlock& blk, const Vec8* product) noexcept
{
    alignas (32) float products[brisquel::kernels::bandLanes];
    BRISQUEL_STORE (products, product[0]);
    BRISQUEL_STORE (products + 8, product[1]);
    float sum = 0.0f;
    for (int j = 0; j < blk.numAudible; ++j)
        sum += products[blk.audible[j]];
    return sum;
}

// Gain and output pass of one sample for the active slot `a`: gains, look-ahead, alignment, the
// gained bands summed with the makeup gain into the channel's data; the slot's lines move on.
BRISQUEL_STEP void outputPass (const BandBlock& blk, BandState& st, const SplitBuffers& buf, int i, int sample, int a,
                               const BandVectors& bv, SlotCounters& counters, const Vec8* level, const Vec8* loudest,
                               const Vec8* sharedTarget, float fade, Vec8& check) noexcept
{
    const int ch = blk.channel[a];
    const int L = blk.lookAheadCapacity;
    const int C = blk.alignCapacity;

    // The look-ahead line's write position and its reads at the new and the old delay.
    const int w = counters.writeIndex[a];
    int rNew = w - blk.newDelay;
    if (rNew < 0)
        rNew += L;
    int rOld = w - blk.oldDelay;
    if (rOld < 0)
        rOld += L;
    float* lookAhead = blk.lookAhead[a];
    float* frame = lookAhead + (long) w * brisquel::kernels::lookAheadStride;
    const float* newer = lookAhead + (long) rNew * brisquel::kernels::lookAheadStride;
    const float* older = lookAhead + (long) rOld * brisquel::kernels::lookAheadStride;

    // The alignment line's current frame and the one before it.
    float* align = blk.align[a];
    const int lw = counters.alignIndex[a];
    const int lwPrev = lw >= 1 ? lw - 1 : C - 1;
    const float* alignNow = align + (long) lw * brisquel::kernels::bandLanes;
    const float* alignPrev = align + (long) lwPrev * brisquel::kernels::bandLanes;

    Vec8 g[2], delayed[2], product[2];
    channelGains (blk, st, ch, bv, level, loudest, sharedTarget, g);
    lookAheadStep (blk, buf.bands[i][a], frame, newer, older, fade, delayed);
    writeAlignment (blk, align, lw, delayed);
    gainedBands (blk, st, ch, bv, alignNow, alignPrev, delayed, g, product);
    const float sum = sumAudible (blk, product);

    counters.writeIndex[a] = w + 1 >= L ? 0 : w + 1;
    counters.alignIndex[a] = lw + 1 >= C ? 0 : lw + 1;
    if (counters.tailRemaining[a] >= 1)
        --counters.tailRemaining[a];
    const float out = blk.makeupGain * sum;
    check[0] += out * 0.0f;
    blk.io[a][sample] = out;
}

static bool runDynamicsImpl (BandBlock& block, BandState& st, const SplitBuffers& buf, int offset, int count) noexcept
{
    // Working copies, as the counters' (see SlotCounters).
    const BandBlock blk = block;
    SlotCounters counters;
    loadCounters (blk, counters);
    int crossfadeRemaining = block.crossfadeRemaining;

    const BandVectors bv { blk };
    const int numActive = blk.numActive;

    const Vec8 zero = splat (0.0f);
    Vec8 check = zero;
    Vec8 level[brisquel::kernels::channels][2];

    for (int i = 0; i < count; ++i)
    {
        const int sample = offset + i;

        Vec8 loudest[2];
        detectionPass (blk, st, buf, i, sample, numActive, bv, counters, level, loudest, check);

        // With a full link every channel of a band meets the same target.
        Vec8 sharedTarget[2] = { zero, zero };
        if (blk.linkFull)
            for (int v = 0; v < 2; ++v)
                sharedTarget[v] = targetGain (blk, levelToDb (loudest[v]), bv.thresholds (v));

        const float fade = crossfadePosition (blk, crossfadeRemaining);
        for (int a = 0; a < numActive; ++a)
            outputPass (blk, st, buf, i, sample, a, bv, counters, level[a], loudest, sharedTarget, fade, check);

        if (crossfadeRemaining >= 1)
            --crossfadeRemaining;
    }

    storeCounters (blk, counters);
    block.crossfadeRemaining = crossfadeRemaining;

    for (int j = 0; j < 8; ++j)
        if (check[j] != 0.0f)
            return false;
    return true;
}
} // namespace

#undef BRISQUEL_LOAD
#undef BRISQUEL_STORE
#undef BRISQUEL_ILOAD
#undef BRISQUEL_ISTORE
#undef BRISQUEL_STEP

void splitBands (brisquel::kernels::SplitLanes& lanes, brisquel::kernels::SplitBuffers& buffers,
                 const brisquel::SectionCoefficients* lowPass, const brisquel::SectionCoefficients* highPass, int numBands,
                 int stages, int numLanes, int count) noexcept
{
    if (numLanes <= 8)
        splitWithVectors<1> (lanes, buffers, lowPass, highPass, numBands, stages, numLanes, count);
    else
        splitWithVectors<2> (lanes, buffers, lowPass, highPass, numBands, stages, numLanes, count);
}

bool runDynamics (brisquel::kernels::BandBlock& block, brisquel::kernels::BandState& state,
                  const brisquel::kernels::SplitBuffers& buffers, int offset, int count) noexcept
{
    return runDynamicsImpl (block, state, buffers, offset, count);
}
