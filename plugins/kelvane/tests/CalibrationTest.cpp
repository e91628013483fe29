#include "KelvaneTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace kelvane::test;

namespace
{
float plain (Processor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// The message thread's turn: what the audio thread handed over reaches the host parameters, as it
// does on the processor's timer.
void runMessages (Processor& p)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    p.handOverPendingValues();
}

// `seconds` of blocks of 512 samples with silence on the main input and white noise on the
// sidechain's first channel (buffer channel 2 of a stereo processor): a measurement input that
// Start accepts and that no run's generator is heard in.
void playNoiseIntoSidechain (Processor& p, juce::Random& random, double seconds)
{
    juce::AudioBuffer<float> buffer (bufferChannels (p), 512);
    for (int b = 0; b < (int) (seconds * 48000.0 / 512); ++b)
    {
        buffer.clear();
        for (int i = 0; i < 512; ++i)
            buffer.setSample (2, i, 0.2f * (random.nextFloat() - 0.5f));
        processInBlocks (p, buffer, 512);
    }
}

// A response as a band of the analyser hears it in pink noise: the power response averaged over the
// band's own response, per unit of log frequency.
float heardDb (float centreHz, float q, const std::function<double (double)>& gainDbAt)
{
    const auto band = kelvane::designBandPass (centreHz, 48000.0, q);
    double heard = 0.0, total = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / 999.0);
        const double w = std::pow (kelvane::magnitudeAt (band, f, 48000.0), 2.0);
        heard += w * std::pow (10.0, gainDbAt (f) / 10.0);
        total += w;
    }
    return (float) (10.0 * std::log10 (heard / total));
}

// A listening room: a few peaks and a shelf, and a floor of white noise.
struct Room
{
    explicit Room (float floorDb)
        : floorAmplitude (std::sqrt (3.0f) * std::pow (10.0f, floorDb / 20.0f))
    {
        using C = juce::dsp::IIR::Coefficients<float>;
        filters.emplace_back (C::makePeakFilter (48000.0, 250.0, 1.4, juce::Decibels::decibelsToGain (6.0f)));
        filters.emplace_back (C::makePeakFilter (48000.0, 2000.0, 2.0, juce::Decibels::decibelsToGain (-5.0f)));
        filters.emplace_back (C::makeHighShelf (48000.0, 8000.0, 0.7, juce::Decibels::decibelsToGain (-4.0f)));
    }

    float gainDbAt (double hz) const
    {
        double g = 1.0;
        for (auto& f : filters)
            g *= f.coefficients->getMagnitudeForFrequency (hz, 48000.0);
        return (float) juce::Decibels::gainToDecibels (g);
    }

    float process (float x)
    {
        for (auto& f : filters)
            x = f.processSample (x);
        return x + floorAmplitude * (2.0f * noise.nextFloat() - 1.0f);
    }

    std::vector<juce::dsp::IIR::Filter<float>> filters;
    float floorAmplitude;
    juce::Random noise { 7 };
    bool connected = true;
};

// The processor's output 1 played into the room, and the room heard on the sidechain one block later.
class ClosedLoop
{
public:
    explicit ClosedLoop (float floorDb = -70.0f) : room (floorDb)
    {
        p = makeProcessor (2, 1);
        buffer.setSize (bufferChannels (*p), block);
        returned.assign ((size_t) block, 0.0f);
    }

    void run (double seconds, const std::function<void()>& everyBlock = {})
    {
        for (int b = 0; b < (int) (seconds * 48000.0 / block); ++b)
        {
            buffer.clear();
            for (int i = 0; i < block; ++i)
                buffer.setSample (2, i, room.connected ? returned[(size_t) i] : 0.0f);
            p->processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
                returned[(size_t) i] = room.process (buffer.getSample (0, i));
            if (++blocks % 20 == 0)
                runMessages (*p);
            if (everyBlock)
                everyBlock();
        }
    }

    static constexpr int block = 512;
    std::unique_ptr<Processor> p;
    Room room;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<float> returned;
    int blocks = 0;
};
} // namespace

TEST (Calibration, ClosedLoopRunMirrorsTheRoomAndHandsItsFindingsToTheHost)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "integrationMs", 2.0f);
    setPlain (p, "rtaBandwidth", 0.0f);
    setPlain (p, "targetTilt", 0.0f);
    setPlain (p, "minCorrectionFreq", 100.0f);
    setPlain (p, "maxCorrectionFreq", 16000.0f);
    setPlain (p, "autoTolerance", 1.5f);
    loop.run (0.5);
    ASSERT_GT (p.sidechainLevelDb.load(), -90.0f);

    ASSERT_TRUE (p.startCalibration());
    EXPECT_EQ (plain (p, "autoCalibrate"), 1.0f);

    std::vector<int> statuses;
    bool filtersFollow = true;
    loop.run (90.0, [&] {
        if (statuses.empty() || statuses.back() != p.statusCode.load())
            statuses.push_back (p.statusCode.load());
        for (int k = 0; k < p.numBands; ++k)
            filtersFollow = filtersFollow && eqOf (p).eqGainDesigned[0][k] == eqOf (p).eqGainAudio[0][k];
    });
    runMessages (p);

    ASSERT_FALSE (p.calibrationRunning.load()) << "the run did not end";
    EXPECT_TRUE (filtersFollow);
    // Noise floor, ramp, correction, the countdown, then idle.
    std::vector<int> phases;
    for (int s : statuses)
        if (s != 3 && (phases.empty() || phases.back() != s))
            phases.push_back (s);
    EXPECT_EQ (phases, (std::vector<int> { 1, 2, 4, 0 }));
    EXPECT_NE (std::find (statuses.begin(), statuses.end(), 3), statuses.end());

    // The measured curve lies within the tolerance of the target.
    const int N = p.numBands;
    ASSERT_EQ (N, 31);
    int inRange = 0;
    for (int k = 0; k < N; ++k)
    {
        const float fk = p.bandCentreFrequencies[k];
        if (fk < 100.0f || fk > 16000.0f)
        {
            EXPECT_EQ (eqOf (p).eqGainAudio[0][k], 0.0f) << k;
            continue;
        }
        ++inRange;
        EXPECT_NEAR (p.measuredDb[0][k].load(), calibrationOf (p).autoTargetOffset, 1.51f) << fk << " Hz";
    }
    EXPECT_GT (inRange, 20);

    // The equaliser mirrors the room: in every band, what the equaliser does is what the room does,
    // turned over (both as the analyser's bands hear them, relative to the 630 Hz band).
    std::vector<kelvane::Biquad> peaks;
    for (int k = 0; k < N; ++k)
        if (std::abs (eqOf (p).eqGainAudio[0][k]) > 0.001f)
            peaks.push_back (kelvane::designPeak (kelvane::designFrequency (p.bandCentreFrequencies[k], 48000.0), 48000.0,
                                                  eqOf (p).eqQ, eqOf (p).eqGainAudio[0][k]));
    auto eqDb = [&] (double f) {
        double g = 1.0;
        for (auto& c : peaks)
            g *= kelvane::magnitudeAt (c, f, 48000.0);
        return 20.0 * std::log10 (g);
    };
    auto roomDb = [&] (double f) { return (double) loop.room.gainDbAt (f); };
    const float q = analyserOf (p).analyserQ;
    const float eqRef = heardDb (p.bandCentreFrequencies[15], q, eqDb), roomRef = heardDb (p.bandCentreFrequencies[15], q, roomDb);
    for (int k = 0; k < N; ++k)
    {
        const float fk = p.bandCentreFrequencies[k];
        if (fk < 125.0f || fk > 12500.0f)
            continue;
        EXPECT_NEAR (heardDb (fk, q, eqDb) - eqRef, -(heardDb (fk, q, roomDb) - roomRef), 2.0f) << fk << " Hz";
    }
    // The room is heard about 3 dB up at 250 Hz and 3 dB down at 2 kHz; the run stops anywhere within
    // its 1.5 dB tolerance, so only the direction of each correction is certain.
    EXPECT_LT (heardDb (p.bandCentreFrequencies[11], q, eqDb) - eqRef, -1.0f); // the 250 Hz peak is cut
    EXPECT_GT (heardDb (p.bandCentreFrequencies[20], q, eqDb) - eqRef, 1.0f);  // the 2 kHz dip is lifted
    EXPECT_EQ (p.masterRequested[0].load(), eqOf (p).masterAudio[0]);

    // What the run found reached the host's parameters through the message thread.
    EXPECT_NEAR (plain (p, "targetOffset"), calibrationOf (p).autoTargetOffset, 0.051f);
    EXPECT_NEAR (plain (p, "noiseLevel"), calibrationOf (p).rampLevelDb, 0.051f);
    EXPECT_GT (plain (p, "noiseLevel"), -89.0f);
    EXPECT_EQ (plain (p, "autoTarget"), 0.0f);
    EXPECT_EQ (plain (p, "noiseEnabled"), 0.0f);
    EXPECT_EQ (p.statusCode.load(), 0);
}

TEST (Calibration, StartIsRefusedWhileTheMeasurementInputIsSilent)
{
    ClosedLoop loop;
    loop.room.connected = false;
    loop.run (0.2);
    EXPECT_LT (loop.p->sidechainLevelDb.load(), -90.0f);
    EXPECT_FALSE (loop.p->startCalibration());
    EXPECT_FALSE (loop.p->calibrationRunning.load());
    EXPECT_FALSE (calibrationOf (*loop.p).startRequested.load());
    EXPECT_EQ (plain (*loop.p, "autoCalibrate"), 0.0f);
}

TEST (Calibration, StopDuringTheNoiseFloorCaptureLeavesTargetLevelAndAutoTarget)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "targetOffset", -50.0f);
    setPlain (p, "noiseLevel", -33.0f);
    loop.run (0.3);
    ASSERT_TRUE (p.startCalibration());
    loop.run (0.5);
    EXPECT_EQ (p.statusCode.load(), 1);
    p.stopCalibration();
    loop.run (0.2);
    runMessages (p);
    EXPECT_FALSE (p.calibrationRunning.load());
    EXPECT_FLOAT_EQ (plain (p, "targetOffset"), -50.0f);
    EXPECT_FLOAT_EQ (plain (p, "noiseLevel"), -33.0f);
    EXPECT_EQ (plain (p, "autoTarget"), 1.0f);
    EXPECT_EQ (plain (p, "noiseEnabled"), 0.0f);

    // Stop while nothing runs asks the audio thread for nothing.
    p.stopCalibration();
    EXPECT_FALSE (calibrationOf (p).stopRequested.load());
}

TEST (Calibration, DeadMeasurementInputHoldsTheRunInTheNoiseFloorCapture)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "integrationMs", 0.5f);
    loop.run (0.3);
    ASSERT_TRUE (p.startCalibration());
    loop.room.connected = false; // the microphone dies
    loop.run (3.0);
    runMessages (p);
    EXPECT_TRUE (p.calibrationRunning.load());
    EXPECT_EQ (calibrationOf (p).calibrationPhase, 1);
    EXPECT_EQ (p.statusCode.load(), 1);
    EXPECT_FALSE (calibrationOf (p).rampGeneratorOn);
    EXPECT_EQ (loop.buffer.getMagnitude (0, 0, ClosedLoop::block), 0.0f) << "no pink noise ramped up";
    EXPECT_FLOAT_EQ (plain (p, "noiseLevel"), -24.0f);
}

TEST (Calibration, NoiseFloorIsCapturedAfterTheGeneratorHasFadedOut)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "integrationMs", 0.5f);
    setPlain (p, "noiseEnabled", 1.0f);
    setPlain (p, "noiseLevel", -20.0f);
    loop.run (1.5);
    const float withNoise = p.sidechainLevelDb;
    ASSERT_TRUE (p.startCalibration());

    loop.run (0.9); // the fade-out takes one second
    EXPECT_EQ (calibrationOf (p).calibrationPhase, 1);
    EXPECT_EQ (p.noiseFloorValid[0].load(), 0);
    loop.run (1.2);
    ASSERT_EQ (p.noiseFloorValid[0].load(), 1);
    EXPECT_EQ (calibrationOf (p).calibrationPhase, 2);

    // The floor is the room's own: far below what the noise gave, and close to the level of the
    // room's floor alone in the 1 kHz band.
    const float floorAt1k = p.noiseFloorDb[0][68];
    EXPECT_LT (floorAt1k, withNoise - 30.0f);
    EXPECT_NEAR (floorAt1k, -70.0f + 10.0f * std::log10 (0.1f), 10.0f);
}

// Measure Noise Floor, taken by the audio thread, then Start before the editor could disable it: the
// run must not let the measurement go on, or it would capture the noise floor with the noise on.
TEST (Calibration, StartEndsAStandAloneNoiseFloorMeasurement)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "autoTarget", 0.0f);  // the run plays the noise from its start
    setPlain (p, "integrationMs", 0.5f);
    loop.run (0.3);
    p.requestNoiseFloorMeasurement();
    loop.run (ClosedLoop::block / 48000.0);
    ASSERT_TRUE (p.measuringNoiseFloor.load());

    ASSERT_TRUE (p.startCalibration());
    EXPECT_FALSE (p.measuringNoiseFloor.load());
    EXPECT_EQ (p.statusCode.load(), 3);
    // As if the audio thread had taken the request in the very moment Start ended the measurement.
    calibrationOf (p).measuringNoiseFloor = true;
    calibrationOf (p).noiseFloorRemaining = 0.5f;
    loop.run (1.0);
    EXPECT_TRUE (p.calibrationRunning.load());
    EXPECT_FALSE (p.measuringNoiseFloor.load());
    EXPECT_EQ (p.noiseFloorValid[0].load(), 0) << "a noise floor was captured during the run";
}

// Start carries the gains of the layout in force over to the reference curve at that layout's
// resolution: finer detail from another layout does not outlive the run's corrections.
TEST (Calibration, StartSyncsTheReferenceCurveAtTheLayoutsResolution)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "rtaBandwidth", 4.0f);
    loop.run (0.1);
    for (int k = 0; k < 481; ++k)
        p.setBandGain (k, k % 2 == 0 ? 3.0f : -3.0f);
    ASSERT_EQ (eqOf (p).referenceEqBandsPerOctave[0].load(), 48);
    setPlain (p, "rtaBandwidth", 0.0f);
    loop.run (0.3);
    ASSERT_EQ (p.numBands.load(), 31);

    ASSERT_TRUE (p.startCalibration());
    EXPECT_EQ (eqOf (p).referenceEqBandsPerOctave[0].load(), 3);
    float centres[31], gains[31];
    for (int k = 0; k < 31; ++k)
    {
        centres[k] = p.bandCentreFrequencies[k];
        gains[k] = p.eqGainRequested[0][k];
    }
    for (int j = 0; j < Processor::maxBands; ++j)
        ASSERT_EQ (eqOf (p).referenceEqCurve[0][j].load(),
                   juce::jlimit (-15.0f, 15.0f, kelvane::interpolateLogFrequency (centres, gains, 31, p.referenceGridHz[j])))
            << j;
}

// A run that ends in the same block as a master step keeps that step's band compensation.
TEST (Calibration, RunEndingWithAMasterStepKeepsItsCompensation)
{
    ClosedLoop loop (-60.0f);
    auto& p = *loop.p;
    const std::pair<const char*, float> settings[] = { { "autoTarget", 0.0f },         { "integrationMs", 0.1f },
                                                       { "devCorrectionCoeff", 10.0f }, { "autoTolerance", 15.0f },
                                                       { "minCorrectionFreq", 900.0f }, // bands 67 to 69 at 1/12 octave
                                                       { "maxCorrectionFreq", 1070.0f } };
    for (auto [id, value] : settings)
        setPlain (p, id, value);
    eqOf (p).eqGainRequested[0][67] = 2.0f;
    eqOf (p).eqGainRequested[0][68] = 14.5f;
    eqOf (p).eqGainRequested[0][69] = 2.0f;
    loop.room.connected = false;
    loop.room.floorAmplitude = 0.0f;
    loop.run (0.1);

    // The measurement hears a steady noise near the target instead of the loop.
    juce::Random random (5);
    auto feed = [&] {
        for (int i = 0; i < ClosedLoop::block; ++i)
            loop.returned[(size_t) i] = 0.02f * (2.0f * random.nextFloat() - 1.0f);
    };
    loop.room.connected = true;
    loop.room.floorAmplitude = 0.0f;
    feed();
    frameOf (p).sidechainLevelDb = -40.0f;
    ASSERT_TRUE (p.startCalibration());
    for (int b = 0; b < 4; ++b)
    {
        loop.run (ClosedLoop::block / 48000.0);
        feed();
    }
    ASSERT_TRUE (p.calibrationRunning.load());
    ASSERT_EQ (calibrationOf (p).calibrationPhase, 3);

    const float before67 = eqOf (p).eqGainAudio[0][67], before69 = eqOf (p).eqGainAudio[0][69], masterBefore = eqOf (p).masterAudio[0];
    auto timers = calibrationOf (p);
    std::fill (std::begin (timers.bandStepTimers), std::end (timers.bandStepTimers), 0.0f);
    timers.masterStepTimer = 1.0f;                   // a master step is due
    timers.withinToleranceTime = 0.1f - 0.001f;      // and the tolerance is held with this block
    loop.run (ClosedLoop::block / 48000.0);

    EXPECT_FALSE (p.calibrationRunning.load());
    EXPECT_FLOAT_EQ (p.masterRequested[0].load(), masterBefore + 0.5f);
    EXPECT_FLOAT_EQ (p.eqGainRequested[0][67].load(), before67 - 0.5f);
    EXPECT_FLOAT_EQ (p.eqGainRequested[0][69].load(), before69 - 0.5f);
    EXPECT_FLOAT_EQ (eqOf (p).eqGainAudio[0][67], before67 - 0.5f);
    EXPECT_EQ (eqOf (p).eqGainDesigned[0][67], eqOf (p).eqGainAudio[0][67]);
}

TEST (Calibration, RequestsOfTheSameBlockAndDuringARun)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    setPlain (p, "integrationMs", 0.2f);
    loop.run (0.3);

    // Start and Stop before the audio thread saw either: the processor ends stopped.
    ASSERT_TRUE (p.startCalibration());
    p.stopCalibration();
    loop.run (0.1);
    EXPECT_FALSE (p.calibrationRunning.load());
    EXPECT_EQ (calibrationOf (p).calibrationPhase, 0);
    EXPECT_EQ (p.statusCode.load(), 0);

    // A noise-floor measurement asked for during a run is dropped.
    ASSERT_TRUE (p.startCalibration());
    loop.run (0.05);
    calibrationOf (p).noiseFloorRequested = true;
    loop.run (0.05);
    EXPECT_FALSE (p.measuringNoiseFloor.load());
    p.stopCalibration();
    loop.run (0.05);

    // Outside a run it measures for the integration time and keeps the floor for every output.
    p.requestNoiseFloorMeasurement();
    EXPECT_EQ (p.statusCode.load(), 1);
    loop.run (0.1);
    EXPECT_TRUE (p.measuringNoiseFloor.load());
    EXPECT_EQ (p.statusCode.load(), 1);
    EXPECT_GT (p.statusSeconds.load(), 0.0f);
    loop.run (0.2);
    EXPECT_FALSE (p.measuringNoiseFloor.load());
    EXPECT_EQ (p.statusCode.load(), 0);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ (p.noiseFloorValid[c].load(), 1);
    EXPECT_GT (p.noiseFloorDb[5][68].load(), -110.0f);
}

TEST (Calibration, GroupModeGivesEveryOutputTheSelectedOutputsCorrection)
{
    ClosedLoop loop;
    auto& p = *loop.p;
    const std::pair<const char*, float> settings[] = { { "groupMode", 1.0f }, { "autoTarget", 0.0f },
                                                       { "integrationMs", 0.3f }, { "rtaBandwidth", 0.0f },
                                                       { "noiseLevel", -30.0f }, { "targetOffset", -35.0f } };
    for (auto [id, value] : settings)
        setPlain (p, id, value);
    loop.run (0.3);
    ASSERT_TRUE (p.startCalibration());
    EXPECT_EQ (plain (p, "noiseEnabled"), 1.0f); // without the automatic target Start plays the noise
    std::vector<float> masters;
    loop.run (2.0, [&] {
        if (masters.empty() || masters.back() != eqOf (p).masterAudio[0])
            masters.push_back (eqOf (p).masterAudio[0]);
        ASSERT_EQ (eqOf (p).masterAudio[1], eqOf (p).masterAudio[0]);
    });

    bool moved = false;
    for (int k = 0; k < p.numBands; ++k)
    {
        ASSERT_EQ (eqOf (p).eqGainAudio[1][k], eqOf (p).eqGainAudio[0][k]) << k;
        ASSERT_EQ (eqOf (p).eqGainDesigned[1][k], eqOf (p).eqGainAudio[1][k]) << k;
        moved = moved || eqOf (p).eqGainAudio[0][k] != 0.0f;
    }
    EXPECT_TRUE (moved);
    EXPECT_GT (masters.size(), 1u) << "the master moved too";
    EXPECT_EQ (p.masterRequested[1].load(), eqOf (p).masterAudio[0]);
}

// A Reset EQ that raced the end of a run could leave its stop behind; the next run that ends by
// itself must still end as a run does, and switch the automatic target off.
TEST (Calibration, RunThatEndsByItselfAfterAStrayResetEqSwitchesTheAutomaticTargetOff)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "integrationMs", 0.1f);
    setPlain (*p, "autoTargetMargin", 15.0f); // a target the unheard generator never reaches
    juce::Random random (4);
    auto measure = [&] (double seconds) { playNoiseIntoSidechain (*p, random, seconds); };
    measure (0.2);

    calibrationOf (*p).userStopRequested = true;
    ASSERT_TRUE (p->startCalibration());
    measure (2.0);
    runMessages (*p);
    ASSERT_FALSE (p->calibrationRunning.load()) << "the ramp ends the run";
    EXPECT_EQ (plain (*p, "autoTarget"), 0.0f);
    EXPECT_EQ (plain (*p, "noiseLevel"), 0.0f);
}

// Stopped during its ramp, a run hands over what it found; stopped by Reset EQ, it keeps the
// automatic target on.
TEST (Calibration, StopDuringTheRampHandsOverTheTargetAndLevelFound)
{
    for (bool resetEq : { false, true })
    {
        ClosedLoop loop;
        auto& p = *loop.p;
        setPlain (p, "integrationMs", 0.3f);
        loop.run (0.3);
        ASSERT_TRUE (p.startCalibration());
        loop.run (0.5, [&] {
            if (calibrationOf (p).calibrationPhase == 2 && calibrationOf (p).rampLevelDb > -80.0f && p.calibrationRunning)
            {
                if (resetEq)
                    p.resetEq();
                else
                    p.stopCalibration();
            }
        });
        runMessages (p);
        ASSERT_FALSE (p.calibrationRunning.load());
        EXPECT_NEAR (plain (p, "targetOffset"), calibrationOf (p).autoTargetOffset, 0.051f) << resetEq;
        EXPECT_NEAR (plain (p, "noiseLevel"), calibrationOf (p).rampLevelDb, 0.051f) << resetEq;
        EXPECT_GT (plain (p, "noiseLevel"), -80.5f);
        EXPECT_EQ (plain (p, "autoTarget"), resetEq ? 1.0f : 0.0f);
        EXPECT_EQ (plain (p, "noiseEnabled"), 0.0f);
    }
}

namespace
{
// Counts the notices a host gets that the state outside the parameters has changed.
struct StateChangeNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.nonParameterStateChanged ? 1 : 0;
    }
    int count = 0;
};

// Runs the message loop, and with it the processor's timer, for `ms` milliseconds.
void dispatchMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

// A run leaves new equaliser curves behind, which the host saves only if told. With no editor open,
// the processor tells it itself, once at the end of every run, from the message thread: nothing is
// told before the message loop has run.
TEST (Calibration, EveryRunEndTellsTheHostOfTheNewCurvesWithoutAnEditor)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "integrationMs", 0.1f);
    setPlain (*p, "autoTargetMargin", 15.0f); // a target the unheard generator never reaches
    StateChangeNotices host;
    p->addListener (&host);
    juce::Random random (4);
    auto measure = [&] (double seconds) { playNoiseIntoSidechain (*p, random, seconds); };
    measure (0.2);
    ASSERT_EQ (p->getActiveEditor(), nullptr);

    // A run that ends by itself: its ramp never reaches the target.
    ASSERT_TRUE (p->startCalibration());
    measure (0.05);
    dispatchMessages (50);
    EXPECT_EQ (host.count, 0) << "told while the run goes on";
    measure (2.0);
    ASSERT_FALSE (p->calibrationRunning.load());
    EXPECT_EQ (host.count, 0) << "told from the audio thread";
    dispatchMessages (100);
    EXPECT_EQ (host.count, 1);

    // A run the user stops; then blocks with no run tell nothing more.
    ASSERT_TRUE (p->startCalibration());
    measure (0.05);
    p->stopCalibration();
    measure (0.05);
    dispatchMessages (100);
    EXPECT_EQ (host.count, 2);
    measure (0.5);
    dispatchMessages (100);
    EXPECT_EQ (host.count, 2);

    p->removeListener (&host);
}

// The notice is for a run that ran: a Stop that comes before any block took the Start ends no run,
// and a restore replaces whatever a run left, so it leaves no notice behind, whether it stops the run
// or comes after a run's end that the host has not yet heard of.
TEST (Calibration, NoRunEndNoticeForARunThatNeverRanOrThatARestoreReplaced)
{
    enum class Case
    {
        stopBeforeAnyBlock,
        restoreDuringTheRun,
        restoreAfterTheRunEnded
    };
    for (auto which : { Case::stopBeforeAnyBlock, Case::restoreDuringTheRun, Case::restoreAfterTheRunEnded })
    {
        auto p = makeProcessor (2, 1);
        setPlain (*p, "integrationMs", 0.1f);
        setPlain (*p, "autoTargetMargin", 15.0f); // a target the unheard generator never reaches
        juce::Random random (4);
        auto measure = [&] (double seconds) { playNoiseIntoSidechain (*p, random, seconds); };
        measure (0.2);
        juce::MemoryBlock session;
        p->getStateInformation (session);
        StateChangeNotices host;
        p->addListener (&host);

        ASSERT_TRUE (p->startCalibration());
        switch (which)
        {
            case Case::stopBeforeAnyBlock:
                p->stopCalibration();
                break;
            case Case::restoreDuringTheRun:
                measure (0.05);
                ASSERT_TRUE (p->calibrationRunning.load());
                p->setStateInformation (session.getData(), (int) session.getSize());
                break;
            case Case::restoreAfterTheRunEnded:
                measure (2.0);
                ASSERT_FALSE (p->calibrationRunning.load()) << "the ramp ends the run";
                p->setStateInformation (session.getData(), (int) session.getSize());
                break;
        }
        measure (0.1);
        dispatchMessages (100);
        EXPECT_FALSE (p->calibrationRunning.load());
        EXPECT_EQ (host.count, 0) << (int) which;
        p->removeListener (&host);
    }
}
