// Body of the kernels, compiled once for the baseline instruction set and once for AVX. Nothing
// here may call an inline function shared with other translation units: the two copies must not
// meet at link time. Include only from BandKernels*.cpp, inside a namespace of its own.
//
// Eight floats are one vector (two registers where the instruction set has only 128-bit ones).

typedef float Vec8 __attribute__ ((vector_size (32), may_alias, aligned (4)));
typedef double Vec4d __attribute__ ((vector_size (32), may_alias, aligned (8)));

#define KELVANE_LOAD(p) (*reinterpret_cast<const Vec8*> (p))
#define KELVANE_STORE(p, v) (*reinterpret_cast<Vec8*> (p) = (v))

static void runAnalyserImpl (kelvane::AnalyserBank& bank, const float* const* inputs, int numInputs, int numSamples,
                             int numBands, double* accumulator, double scale) noexcept
{
    const int numVectors = (numBands + 7) / 8;
    const int wholeVectors = numBands / 8;

    for (int i = 0; i < numSamples; ++i)
    {
        Vec8 x[kelvane::maxSidechain];
        for (int c = 0; c < numInputs; ++c)
        {
            const float v = inputs[c] != nullptr ? inputs[c][i] : 0.0f;
            x[c] = Vec8 { v, v, v, v, v, v, v, v };
        }

        for (int v = 0; v < numVectors; ++v)
        {
            const int k = v * 8;
            const Vec8 b0 = KELVANE_LOAD (bank.b0 + k);
            const Vec8 b2 = KELVANE_LOAD (bank.b2 + k);
            const Vec8 a1 = KELVANE_LOAD (bank.a1 + k);
            const Vec8 a2 = KELVANE_LOAD (bank.a2 + k);
            Vec8 squares = {};
            for (int c = 0; c < numInputs; ++c)
            {
                float* s1p = bank.s1[c] + k;
                float* s2p = bank.s2[c] + k;
                const Vec8 s1 = KELVANE_LOAD (s1p);
                const Vec8 s2 = KELVANE_LOAD (s2p);
                const Vec8 y = b0 * x[c] + s1;
                KELVANE_STORE (s1p, s2 - a1 * y);
                KELVANE_STORE (s2p, b2 * x[c] - a2 * y);
                squares += y * y;
            }

            // The sum over the inputs goes into the double-precision accumulators.
            const Vec4d lo = { squares[0], squares[1], squares[2], squares[3] };
            const Vec4d hi = { squares[4], squares[5], squares[6], squares[7] };
            if (v < wholeVectors)
            {
                *reinterpret_cast<Vec4d*> (accumulator + k) += lo * scale;
                *reinterpret_cast<Vec4d*> (accumulator + k + 4) += hi * scale;
            }
            else
            {
                for (int j = 0; j < 4 && k + j < numBands; ++j)
                    accumulator[k + j] += lo[j] * scale;
                for (int j = 0; j < 4 && k + 4 + j < numBands; ++j)
                    accumulator[k + 4 + j] += hi[j] * scale;
            }
        }
    }
}

// Several cascaded bands per pass over the block: the out-of-order core overlaps their recursions,
// which a single band's sample-to-sample dependency would not allow.
template <int Bands>
static void runEqPass (float (*coef)[5][kelvane::eqLanes], float (*state)[2][kelvane::eqLanes], const int* bands,
                       float (*io)[kelvane::eqLanes], int numSamples) noexcept
{
    Vec8 b0[Bands], b1[Bands], b2[Bands], a1[Bands], a2[Bands], s1[Bands], s2[Bands];
    for (int q = 0; q < Bands; ++q)
    {
        const int k = bands[q];
        b0[q] = KELVANE_LOAD (coef[k][0]);
        b1[q] = KELVANE_LOAD (coef[k][1]);
        b2[q] = KELVANE_LOAD (coef[k][2]);
        a1[q] = KELVANE_LOAD (coef[k][3]);
        a2[q] = KELVANE_LOAD (coef[k][4]);
        s1[q] = KELVANE_LOAD (state[k][0]);
        s2[q] = KELVANE_LOAD (state[k][1]);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        Vec8 x = KELVANE_LOAD (io[i]);
        for (int q = 0; q < Bands; ++q)
        {
            const Vec8 y = b0[q] * x + s1[q];
            s1[q] = (b1[q] * x - a1[q] * y) + s2[q];
            s2[q] = b2[q] * x - a2[q] * y;
            x = y;
        }
        KELVANE_STORE (io[i], x);
    }

    for (int q = 0; q < Bands; ++q)
    {
        KELVANE_STORE (state[bands[q]][0], s1[q]);
        KELVANE_STORE (state[bands[q]][1], s2[q]);
    }
}

static void runEqCascadeImpl (float (*coef)[5][kelvane::eqLanes], float (*state)[2][kelvane::eqLanes],
                              const int* bands, int numListed, float (*io)[kelvane::eqLanes], int numSamples) noexcept
{
    constexpr int width = KELVANE_EQ_BANDS_PER_PASS;
    int p = 0;
    for (; p + width <= numListed; p += width)
        runEqPass<width> (coef, state, bands + p, io, numSamples);
    for (; p < numListed; ++p)
        runEqPass<1> (coef, state, bands + p, io, numSamples);
}

#undef KELVANE_LOAD
#undef KELVANE_STORE

void runAnalyser (kelvane::AnalyserBank& bank, const float* const* inputs, int numInputs, int numSamples, int numBands,
                  double* accumulator, double scale) noexcept
{
    runAnalyserImpl (bank, inputs, numInputs, numSamples, numBands, accumulator, scale);
}

void runEqCascade (float (*coef)[5][kelvane::eqLanes], float (*state)[2][kelvane::eqLanes], const int* bands,
                   int numListed, float (*io)[kelvane::eqLanes], int numSamples) noexcept
{
    runEqCascadeImpl (coef, state, bands, numListed, io, numSamples);
}
