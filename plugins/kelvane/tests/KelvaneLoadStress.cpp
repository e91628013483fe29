// Loads of a session while a calibration run ramps its generator, through the host, with the editor
// closed: the host restores on its own thread (here, the program's) while the plug-in's timer writes
// the ramp's level to the host on the plug-in's own message thread. Run by hand, not by ctest: it
// takes minutes, and the crossings it looks for come in few loads. KELVANE_STRESS_LOADS sets the
// number of loads (1000) and KELVANE_STRESS_SEED the random delays (1).
//
// After each load, once the plug-in's timer has had a few hundred milliseconds, every parameter a run
// writes must hold the session's value, and the host must have heard nothing but, where the load
// crossed a write, the session's own value written back.

#include "KelvaneHostSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>

using namespace kelvane_host;

namespace
{
int environmentValue (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::atoi (text) : fallback;
}
} // namespace

TEST (KelvaneLoadStress, LoadsDuringARampKeepTheSession)
{
    const int loads = environmentValue ("KELVANE_STRESS_LOADS", 1000);
    juce::Random random (environmentValue ("KELVANE_STRESS_SEED", 1));

    auto plugin = loadPlugin (VYK_BUNDLE_PATH, rate, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (tryLayout (*plugin, layoutOf (2, 2)));
    plugin->prepareToPlay (rate, 512);
    // Auto on, a second of integration: a second of noise-floor capture, then the ramp, which hands its
    // level to the host block after block for two seconds and finds no target (the margin is at its
    // top), and ends the run.
    setParameter (*plugin, "integrationMs", integrationNormalised (1.0f));
    setParameter (*plugin, "autoTargetMargin", 1.0f);
    runMessageLoop (100);
    const auto session = saveState (*plugin);
    std::map<std::string, float> sessionValues;
    const char* const runWrites[] = { "targetOffset", "noiseLevel", "noiseEnabled", "autoTarget" };
    for (const char* id : runWrites)
        sessionValues[findParameter (*plugin, id)->getName (64).toStdString()] = getNormalised (*plugin, id);
    ASSERT_EQ (getNormalised (*plugin, "noiseLevel"), noiseLevelNormalised (-24.0f));

    HostNotices heard (*plugin);
    BackgroundAudio audio (*plugin);
    runMessageLoop (300);
    int duringARamp = 0, keptARunValue = 0, wroteBack = 0, heardOther = 0;
    for (int load = 0; load < loads; ++load)
    {
        pressStartInTheEditor (*plugin);
        const bool ramping = runMessageLoopUntil ([&] { return getNormalised (*plugin, "noiseLevel") < noiseLevelNormalised (-60.0f); }, 10000);
        ASSERT_TRUE (ramping) << "load " << load << ": the run did not ramp";
        std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (1800)));
        if (getNormalised (*plugin, "autoTarget") == 1.0f && getNormalised (*plugin, "noiseLevel") != noiseLevelNormalised (-24.0f))
            ++duringARamp;

        restoreState (*plugin, session);
        heard.clear();
        runMessageLoop (300);

        std::ostringstream kept;
        for (const char* id : runWrites)
            if (getNormalised (*plugin, id) != sessionValues[findParameter (*plugin, id)->getName (64).toStdString()])
                kept << " " << id << " " << getNormalised (*plugin, id);
        if (! kept.str().empty())
        {
            ++keptARunValue;
            ADD_FAILURE() << "load " << load << " kept" << kept.str();
        }
        bool gestures = false;
        std::string other;
        if (! heardOnly (heard.describe(), sessionValues, gestures, other))
        {
            ++heardOther;
            ADD_FAILURE() << "load " << load << ": the host heard \"" << other << "\" once the load had returned";
        }
        else if (gestures)
        {
            ++wroteBack;
        }
    }
    std::printf ("%d loads, %d during a ramp; %d kept a run value; %d wrote the session's value back; %d told the host "
                 "anything else once the load had returned\n",
                 loads, duringARamp, keptARunValue, wroteBack, heardOther);
    EXPECT_TRUE (audio.allOutputFinite());
}
