// Loads of a session while calibration runs ramp their generators, through the host, with the editors
// closed, in several instances side by side: the host restores on its own thread (here, the
// program's) while the plug-in's timer writes each ramp's Level to the host on the plug-in's own
// message thread, which all the instances share, and each instance's audio runs on a thread of its
// own with the transport stopped. Run by hand, not by ctest: it takes a long while, and the crossings
// it looks for come in few loads. KELVANE_STRESS_LOADS sets the number of loads (2000, spread over
// the instances), KELVANE_STRESS_INSTANCES the number of instances (8), and KELVANE_STRESS_SEED the
// random moments of the loads (1).
//
// Each round presses Start in every instance's editor, one after the other, then loads the session
// saved before the runs into each instance at a random moment of its ramp. 700 ms after a load, and
// again 3.5 s after it, once Kelvane no longer watches for echoes, every parameter a run writes must
// hold the session's value in the host's view and in the plug-in's saved state, and the host must have
// heard nothing since the load returned but the session's own values written back, each inside a
// change gesture of its own, on parameters where an echo came.

#include "KelvaneHostSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvane_host;

namespace
{
int environmentValue (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::atoi (text) : fallback;
}

const char* const runWrites[] = { "targetOffset", "noiseLevel", "noiseEnabled", "autoTarget" };

// The plain values a plug-in state holds for the parameters a run writes.
std::map<std::string, double> savedRunParameters (const juce::MemoryBlock& pluginState)
{
    std::map<std::string, double> values;
    if (auto xml = xmlOfState (pluginState))
        for (auto* entry : xml->getChildIterator())
            for (const char* id : runWrites)
                if (entry->getStringAttribute ("id") == id)
                    values[id] = entry->getDoubleAttribute ("value");
    return values;
}

// One instance, its audio, what its host heard, and where its round stands.
struct StressedInstance
{
    enum class Stage
    {
        capturing, // Start pressed: its run measures the noise floor
        ramping,   // the ramp has begun: the load comes at `loadAtMs`
        loaded,    // loaded at `loadedAtMs`: checked 700 ms later
        checked,   // and checked again once the watch for echoes is over
        done,
    };

    explicit StressedInstance (vyk::host::Instance p) : plugin (std::move (p)), notices (*plugin) {}

    vyk::host::Instance plugin;
    HostNotices notices;
    std::unique_ptr<QuietAudio> audio;
    juce::MemoryBlock session;
    std::map<std::string, std::string> names;   // by ID, taken while the plug-in is quiet
    std::map<std::string, float> sessionView;   // by parameter name, normalised, as the host shows them
    std::map<std::string, double> sessionSaved; // by ID, plain, as the plug-in saves them
    Stage stage = Stage::done;
    double startedAtMs = 0.0, loadAtMs = 0.0, loadedAtMs = 0.0;
    double loopAfterTheLoadMs = -1.0; // when the host's message loop next ran, after the load
};

// When a load is checked: while Kelvane watches for echoes, and once it no longer does.
constexpr double checkedAtMs[] = { 700.0, 3500.0 };

// What the checks at one of those moments found.
struct Findings
{
    int keptInTheSaveOnly = 0, keptInTheViewOnly = 0, keptInBoth = 0, wroteBack = 0, heardOther = 0;
};

struct Figures
{
    int loads = 0, duringARamp = 0, writtenDuringTheLoad = 0;
    Findings at[2];
    double longestWaitForTheLoopMs = 0.0; // from a load's return to the host's next message loop
};
} // namespace

TEST (KelvaneLoadStress, LoadsDuringRampsKeepTheSessionInTheHostAndInTheSave)
{
    const int loads = environmentValue ("KELVANE_STRESS_LOADS", 2000);
    const int instanceCount = juce::jmax (1, environmentValue ("KELVANE_STRESS_INSTANCES", 8));
    juce::Random random (environmentValue ("KELVANE_STRESS_SEED", 1));

    std::vector<std::unique_ptr<StressedInstance>> instances;
    for (int i = 0; i < instanceCount; ++i)
    {
        auto plugin = loadPlugin (VYK_BUNDLE_PATH, rate, 512);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (tryLayout (*plugin, layoutOf (2, 2)));
        plugin->prepareToPlay (rate, 512);
        // Auto on, two seconds of integration: two seconds of noise-floor capture, then a ramp that
        // hands its Level to the host block after block for four seconds, finds no target in the
        // quiet input, and ends the run.
        setParameter (*plugin, "integrationMs", integrationNormalised (2.0f));
        setParameter (*plugin, "autoTargetMargin", 1.0f);
        instances.push_back (std::make_unique<StressedInstance> (std::move (plugin)));
    }
    runMessageLoop (100);
    for (auto& instance : instances)
    {
        auto& plugin = *instance->plugin;
        instance->session = saveState (plugin);
        instance->sessionSaved = savedRunParameters (pluginStateOf (instance->session));
        for (const char* id : runWrites)
        {
            instance->names[id] = findParameter (plugin, id)->getName (64).toStdString();
            instance->sessionView[instance->names[id]] = getNormalised (plugin, id);
        }
        ASSERT_EQ (getNormalised (plugin, "noiseLevel"), noiseLevelNormalised (-24.0f));
        // After the notices: the host's listeners are added while the plug-in is quiet.
        instance->audio = std::make_unique<QuietAudio> (plugin);
    }
    runMessageLoop (300);

    Figures f;
    auto check = [&] (StressedInstance& instance, int load, int moment) {
        auto& found = f.at[moment];
        auto& plugin = *instance.plugin;
        bool inTheView = false;
        std::ostringstream kept;
        for (const char* id : runWrites)
        {
            if (getNormalised (plugin, id) != instance.sessionView[instance.names[id]])
            {
                inTheView = true;
                kept << " " << id << " " << getNormalised (plugin, id) << " in the host's view;";
            }
        }
        const auto saved = savedRunParameters (pluginStateOf (saveState (plugin)));
        const bool inTheSave = saved != instance.sessionSaved;
        for (const auto& [id, value] : saved)
            if (value != instance.sessionSaved[id])
                kept << " " << id << " " << value << " in the saved state;";
        if (inTheView || inTheSave)
        {
            (inTheView && inTheSave ? found.keptInBoth : inTheView ? found.keptInTheViewOnly : found.keptInTheSaveOnly)++;
            ADD_FAILURE() << "load " << load << " kept" << kept.str() << " " << checkedAtMs[moment]
                          << " ms after it (the host's message loop ran again "
                          << instance.loopAfterTheLoadMs - instance.loadedAtMs << " ms after the load)";
        }
        bool wroteBack = false;
        std::string other;
        if (! heardOnly (instance.notices.describe(), instance.sessionView, wroteBack, other))
        {
            ++found.heardOther;
            ADD_FAILURE() << "load " << load << ": the host heard \"" << other << "\" once the load had returned ("
                          << checkedAtMs[moment] << " ms after it)";
        }
        else if (wroteBack)
        {
            ++found.wroteBack;
        }
    };

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    while (f.loads < loads)
    {
        // A round: Start in every instance's editor, then each loads during its ramp, with every editor
        // closed.
        const int inThisRound = juce::jmin (instanceCount, loads - f.loads);
        for (int i = 0; i < inThisRound; ++i)
        {
            auto& instance = *instances[(size_t) i];
            pressStartInTheEditor (*instance.plugin);
            instance.stage = StressedInstance::Stage::capturing;
            instance.startedAtMs = now();
        }
        for (bool roundRuns = true; roundRuns;)
        {
            const auto loopAt = now();
            for (int i = 0; i < inThisRound; ++i)
            {
                auto& instance = *instances[(size_t) i];
                if (instance.stage == StressedInstance::Stage::loaded && instance.loopAfterTheLoadMs < 0.0)
                {
                    instance.loopAfterTheLoadMs = loopAt;
                    f.longestWaitForTheLoopMs = juce::jmax (f.longestWaitForTheLoopMs, loopAt - instance.loadedAtMs);
                }
            }
            runMessageLoop (2);
            roundRuns = false;
            for (int i = 0; i < inThisRound; ++i)
            {
                auto& instance = *instances[(size_t) i];
                auto& plugin = *instance.plugin;
                switch (instance.stage)
                {
                    case StressedInstance::Stage::capturing:
                        if (getNormalised (plugin, "noiseLevel") != noiseLevelNormalised (-24.0f))
                        {
                            instance.stage = StressedInstance::Stage::ramping;
                            instance.loadAtMs = now() + random.nextInt (2500);
                        }
                        else if (now() - instance.startedAtMs > 20000.0)
                        {
                            ADD_FAILURE() << "instance " << i << ": the run did not ramp";
                            instance.stage = StressedInstance::Stage::done;
                        }
                        break;
                    case StressedInstance::Stage::ramping:
                        if (now() >= instance.loadAtMs)
                        {
                            if (getNormalised (plugin, "autoTarget") == 1.0f
                                && getNormalised (plugin, "noiseLevel") != noiseLevelNormalised (-24.0f))
                                ++f.duringARamp;
                            instance.notices.clear();
                            restoreState (plugin, instance.session);
                            if (instance.notices.describe().find ("gesture begin on Noise Level") != std::string::npos)
                                ++f.writtenDuringTheLoad;
                            instance.notices.clear();
                            instance.loadedAtMs = now();
                            instance.loopAfterTheLoadMs = -1.0;
                            instance.stage = StressedInstance::Stage::loaded;
                        }
                        break;
                    case StressedInstance::Stage::loaded:
                        if (now() - instance.loadedAtMs >= checkedAtMs[0])
                        {
                            check (instance, f.loads, 0);
                            instance.stage = StressedInstance::Stage::checked;
                        }
                        break;
                    case StressedInstance::Stage::checked:
                        if (now() - instance.loadedAtMs >= checkedAtMs[1])
                        {
                            check (instance, f.loads++, 1);
                            instance.stage = StressedInstance::Stage::done;
                        }
                        break;
                    case StressedInstance::Stage::done: break;
                }
                roundRuns = roundRuns || instance.stage != StressedInstance::Stage::done;
            }
        }
        if (f.loads % 200 < instanceCount)
            std::printf ("%d loads\n", f.loads);
        std::fflush (stdout);
    }

    std::printf ("%d loads in %d instances, %d during a ramp, %d with a Level written while the host loaded; "
                 "the host's message loop ran again at most %.0f ms after a load\n",
                 f.loads, instanceCount, f.duringARamp, f.writtenDuringTheLoad, f.longestWaitForTheLoopMs);
    for (int moment = 0; moment < 2; ++moment)
    {
        const auto& found = f.at[moment];
        std::printf ("%.0f ms after the loads: %d kept a run value in the saved state only, %d in the host's view "
                     "only, %d in both; %d had the session's value written back; %d had told the host anything "
                     "else since the load returned\n",
                     checkedAtMs[moment], found.keptInTheSaveOnly, found.keptInTheViewOnly, found.keptInBoth,
                     found.wroteBack, found.heardOther);
    }
    for (auto& instance : instances)
    {
        EXPECT_TRUE (instance->audio->allOutputFinite());
        instance->audio.reset();
    }
}
