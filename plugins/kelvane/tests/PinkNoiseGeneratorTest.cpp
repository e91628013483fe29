#include "PinkNoiseGenerator.h"
#include "KelvaneTestAccess.h"

#include <gtest/gtest.h>

#include <vector>

using kelvane::PinkNoiseGenerator;

namespace
{
// The fade of `fading` sample by sample, read against a generator of the same sequence at full level.
std::vector<double> fadeOf (PinkNoiseGenerator& fading, PinkNoiseGenerator& full, int numSamples)
{
    std::vector<float> a ((size_t) numSamples, 0.0f), b ((size_t) numSamples, 0.0f);
    fading.addTo (a.data(), numSamples, 1.0f);
    full.addTo (b.data(), numSamples, 1.0f);
    fading.advanceFade (numSamples);
    full.advanceFade (numSamples);
    std::vector<double> fade;
    for (size_t i = 0; i < a.size(); ++i)
        fade.push_back (b[i] != 0.0f ? (double) a[i] / b[i] : 0.0);
    return fade;
}
} // namespace

// At a rate of 1 kHz and an integration time of 5 s a fade in takes 500 samples, a fade out 1000.
TEST (PinkNoiseGenerator, FadesLinearlyFromWhereItStandsAndKeepsItsLevelAcrossPreparations)
{
    constexpr double rate = 1000.0;
    PinkNoiseGenerator fading, full;
    kelvane::TestAccess::seed (fading, 3);
    kelvane::TestAccess::seed (full, 3);
    full.holdFullLevel();
    EXPECT_TRUE (fading.isSilent());
    EXPECT_FALSE (fading.isActive (1.0f));

    fading.prepare (true, 5.0f, rate); // the first preparation starts from silence
    EXPECT_TRUE (fading.isActive (1.0f));
    EXPECT_FALSE (fading.isActive (PinkNoiseGenerator::gainForLevel (-90.0f)));
    auto fade = fadeOf (fading, full, 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_NEAR (fade[(size_t) i], (i + 1) / 500.0, 1.0e-5) << i;

    // Turned round halfway: out from 0.4 at the rate of a whole fade out.
    fading.aimFade (0.0, 5.0f, rate);
    fading.aimFade (0.0, 5.0f, rate); // already aimed there: nothing changes
    fade = fadeOf (fading, full, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (fade[(size_t) i], 0.4 - 0.4 * (i + 1) / 1000.0, 1.0e-5) << i;

    // A second preparation keeps the level reached (0.36) and fades in from there.
    fading.prepare (true, 5.0f, rate);
    fade = fadeOf (fading, full, 500);
    for (int i = 0; i < 500; ++i)
        ASSERT_NEAR (fade[(size_t) i], 0.36 + 0.64 * (i + 1) / 500.0, 1.0e-5) << i;
    fade = fadeOf (fading, full, 10);
    EXPECT_NEAR (fade[9], 1.0, 1.0e-6);

    fading.aimFade (0.0, 5.0f, rate);
    fadeOf (fading, full, 999);
    EXPECT_FALSE (fading.isSilent());
    fadeOf (fading, full, 1);
    EXPECT_TRUE (fading.isSilent());
    EXPECT_FALSE (fading.isActive (1.0f));
}
