/*
 * Checks that the baseline and AVX builds of the EQ cascade and of the band-pass analyser give
 * bit-identical results. Two banks get the same coefficients and zeroed state, each build runs on
 * its own copy of the same random input, and outputs are compared exactly: first the filtered
 * samples, then the analyser's per-band accumulators.
 */
#include "BandKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace kelvane;

#if KELVANE_HAVE_AVX_KERNELS
// The instruction-set builds of the band loops give the same results, to the bit.
TEST (Kernels, BaselineAndAvxBuildsAgree)
{
    // The AVX build cannot run on a CPU without AVX, so the test is skipped there rather than
    // failed.
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "no AVX here";

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);

    auto bankA = std::make_unique<EqBank>(), bankB = std::make_unique<EqBank>();
    const int N = 481;
    std::vector<int> bands;
    for (int k = 0; k < N; ++k)
    {
        // Every seventh band from 3 on (3, 10, 17, …) is left out, so the cascade walks a band
        // list with gaps.
        if (k % 7 != 3)
            bands.push_back (k);
        for (int l = 0; l < eqLanes; ++l)
        {
            const auto c = designPeak (designFrequency (bandCentreFrequency (k, N), 48000.0), 48000.0, 24.0f,
                                       (float) ((k + l) % 13) - 6.0f);
            const float values[5] = { c.b0, c.b1, c.b2, c.a1, c.a2 };
            for (int r = 0; r < 5; ++r)
                bankA->coef[0][k][r][l] = bankB->coef[0][k][r][l] = values[r];
            bankA->state[0][k][0][l] = bankB->state[0][k][0][l] = 0.0f;
            bankA->state[0][k][1][l] = bankB->state[0][k][1][l] = 0.0f;
        }
    }
    std::vector<float> a (300 * eqLanes), b;
    for (auto& v : a)
        v = u (rng);
    b = a;
    kernels::generic::runEqCascade (bankA->coef[0], bankA->state[0], bands.data(), (int) bands.size(),
                                    reinterpret_cast<float (*)[eqLanes]> (a.data()), 300);
    kernels::avx::runEqCascade (bankB->coef[0], bankB->state[0], bands.data(), (int) bands.size(),
                                 reinterpret_cast<float (*)[eqLanes]> (b.data()), 300);
    // Exact equality, not a tolerance: the builds must agree to the bit.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;

    auto anA = std::make_unique<AnalyserBank>(), anB = std::make_unique<AnalyserBank>();
    for (int k = 0; k < N; ++k)
    {
        const auto c = designBandPass (bandCentreFrequency (k, N), 48000.0, 24.0f);
        anA->b0[k] = anB->b0[k] = c.b0;
        anA->b2[k] = anB->b2[k] = c.b2;
        anA->a1[k] = anB->a1[k] = c.a1;
        anA->a2[k] = anB->a2[k] = c.a2;
    }
    std::vector<float> inputs[3];
    const float* pointers[3];
    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < 700; ++i)
            inputs[c].push_back (u (rng));
        pointers[c] = inputs[c].data();
    }
    std::vector<double> accA (maxBands, 0.0), accB (maxBands, 0.0);
    // Three 700-sample channels are analysed, each weighted by 1/3.
    kernels::generic::runAnalyser (*anA, pointers, 3, 700, N, accA.data(), 1.0 / 3.0);
    kernels::avx::runAnalyser (*anB, pointers, 3, 700, N, accB.data(), 1.0 / 3.0);
    for (int k = 0; k < N; ++k)
        ASSERT_EQ (accA[(size_t) k], accB[(size_t) k]) << k;
}
#endif
