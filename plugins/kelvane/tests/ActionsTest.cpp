/*
 * Tests the processor's editing actions through its public calls and test access. It covers band
 * and master gain edits routed to the selected output or to every output in group mode, copying
 * and pasting an output's curve across layouts, and resetting one output. It also checks that
 * selection follows "destination" without processing, and the limits and saving of the UI scale
 * choice. runBlocks feeds cleared blocks with optional seeded sidechain noise, and referenceAtBand
 * reads an output's reference curve at a band's centre frequency.
 */
#include "KelvaneTestSupport.h"

#include <cmath>

using namespace kelvane::test;

namespace
{
// Each block starts cleared, and only the channels after the outputs get uniform noise of
// ±sidechainAmplitude, so the default of 0 feeds silence. The fixed seed makes every call feed the
// same sequence.
void runBlocks (Processor& p, int blocks, float sidechainAmplitude = 0.0f)
{
    juce::AudioBuffer<float> buffer (bufferChannels (p), 512);
    juce::Random random (9);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        for (int c = p.getTotalNumOutputChannels(); c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, sidechainAmplitude * (2.0f * random.nextFloat() - 1.0f));
        p.processBlock (buffer, midi);
    }
}

float referenceAtBand (Processor& p, int channel, int band)
{
    // The curve is copied out of its atomics into plain floats, then interpolated on a
    // log-frequency axis over referenceGridHz at the band's centre.
    float curve[Processor::maxBands];
    for (int j = 0; j < Processor::maxBands; ++j)
        curve[j] = eqOf (p).referenceEqCurve[channel][j];
    return kelvane::interpolateLogFrequency (p.referenceGridHz, curve, Processor::maxBands, p.bandCentreFrequencies[band]);
}
} // namespace

TEST (Actions, BandAndMasterEditsGoToTheSelectedOutputOrToEveryOutputInGroupMode)
{
    struct Case
    {
        bool group;
        int first, last; // the outputs written
    };
    // Without group mode only output 3, the destination, changes; in group mode all six outputs, 0
    // to 5, do.
    for (const Case& c : { Case { false, 3, 3 }, Case { true, 0, 5 } })
    {
        auto p = makeProcessor (6, 1);
        setPlain (*p, "destination", 3.0f);
        setPlain (*p, "groupMode", c.group ? 1.0f : 0.0f);
        runBlocks (*p, 1);
        ASSERT_EQ (p->selectedChannel(), 3);

        // Gains of +20 and −20 are asked for; the checks below expect them held at +15 and −15.
        p->setBandGain (10, 20.0f);
        p->setMasterGain (-20.0f);
        p->setBandGain (p->numBands, 5.0f); // beyond the layout: nothing
        p->setBandGain (-1, 5.0f);
        // All 16 slots are checked, so outputs beyond the six that exist must stay at 0 as well.
        for (int ch = 0; ch < 16; ++ch)
        {
            const bool written = ch >= c.first && ch <= c.last;
            EXPECT_EQ (p->eqGainRequested[ch][10].load(), written ? 15.0f : 0.0f) << c.group << " " << ch;
            EXPECT_EQ (p->masterRequested[ch].load(), written ? -15.0f : 0.0f) << c.group << " " << ch;
            EXPECT_EQ (p->eqGainRequested[ch][p->numBands].load(), 0.0f);
            // The edit reached the output's reference curve.
            EXPECT_NEAR (referenceAtBand (*p, ch, 10), written ? 15.0f : 0.0f, 1.0f) << c.group << " " << ch;
        }
        // One block later the audio side's gain for band 10 equals the request.
        runBlocks (*p, 1);
        EXPECT_EQ (eqOf (*p).eqGainAudio[c.last][10], 15.0f);
    }
}

TEST (Actions, CopyAndPasteCarryTheSelectedOutputsCurveToAnother)
{
    auto p = makeProcessor (4, 1);
    p->pasteEq(); // nothing copied: nothing happens
    EXPECT_FALSE (p->clipboard.valid);
    // Every seventh band gets (k mod 11) − 5, a value from −5 to 5.
    for (int k = 0; k < p->numBands; k += 7)
        p->setBandGain (k, (float) (k % 11) - 5.0f);
    p->setMasterGain (-3.5f);
    p->copyEq();
    EXPECT_TRUE (p->clipboard.valid);

    setPlain (*p, "destination", 2.0f);
    // The paste happens after a switch to the 1/48-octave layout, so the copied curve is carried
    // onto finer bands; the stored bands per octave reads 96 afterwards.
    setPlain (*p, "rtaBandwidth", 4.0f);
    runBlocks (*p, 1);
    p->pasteEq();
    EXPECT_EQ (p->masterRequested[2].load(), -3.5f);
    EXPECT_EQ (eqOf (*p).referenceEqBandsPerOctave[2].load(), 96);
    for (int j = 0; j < Processor::maxBands; ++j)
        ASSERT_EQ (eqOf (*p).referenceEqCurve[2][j].load(), eqOf (*p).referenceEqCurve[0][j].load()) << j;
    // Band 14 of 1/12 octave is band 56 of 1/48 octave.
    EXPECT_NEAR (p->eqGainRequested[2][56].load(), (float) (14 % 11) - 5.0f, 1.0e-4f);
    // Output 1, neither source nor target, keeps its master at 0.
    EXPECT_EQ (p->masterRequested[1].load(), 0.0f);
}

TEST (Actions, ResetEqFlattensTheAddressedOutputsAndForgetsTheirMeasurement)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "destination", 1.0f);
    runBlocks (*p, 1);
    for (int ch : { 0, 1 })
    {
        eqOf (*p).eqGainRequested[ch][20] = 4.0f;
        eqOf (*p).masterRequested[ch] = 2.0f;
        // Writes each output's gains into its reference curve, so both outputs hold an edit before
        // the reset.
        kelvane::TestAccess::syncCurrentEqLayoutToReferenceCurve (*p, ch);
    }
    p->requestNoiseFloorMeasurement();
    // 20 blocks of sidechain noise at 0.3 during a noise-floor measurement leave a reading above
    // −100 on output 1 and a measured layout of 12 bands per octave.
    runBlocks (*p, 20, 0.3f);
    ASSERT_GT (p->measuredDb[1][68].load(), -100.0f);
    ASSERT_EQ (analyserOf (*p).referenceMeasuredBandsPerOctave[1].load(), 12);

    // Acts on output 1 alone, the destination, as group mode is off. It stops the measurement,
    // zeroes that output's gains, master and reference curve, sets its levels to −120 and forgets
    // its measured layout, while its reference layout stays at 12.
    p->resetEq();
    EXPECT_FALSE (p->measuringNoiseFloor.load());
    EXPECT_EQ (p->masterRequested[1].load(), 0.0f);
    EXPECT_EQ (eqOf (*p).referenceEqBandsPerOctave[1].load(), 12);
    EXPECT_EQ (analyserOf (*p).referenceMeasuredBandsPerOctave[1].load(), 0);
    for (int k = 0; k < Processor::maxBands; ++k)
    {
        ASSERT_EQ (p->eqGainRequested[1][k].load(), 0.0f);
        ASSERT_EQ (eqOf (*p).referenceEqCurve[1][k].load(), 0.0f);
        ASSERT_EQ (p->measuredDb[1][k].load(), -120.0f);
    }
    EXPECT_EQ (p->eqGainRequested[0][20].load(), 4.0f) << "the other output keeps its curve";
    EXPECT_EQ (p->masterRequested[0].load(), 2.0f);
}

// A host that is not processing runs no block: the editor's edits must still reach the output that
// "destination" names.
TEST (Actions, SelectionFollowsTheDestinationWhileTheHostIsNotProcessing)
{
    auto p = makeProcessor (4, 1);
    setPlain (*p, "destination", 2.0f); // "Out 3"
    EXPECT_EQ (p->selectedChannel(), 2);
    p->setBandGain (10, 6.0f);
    p->setMasterGain (-2.0f);
    EXPECT_EQ (p->eqGainRequested[2][10].load(), 6.0f);
    EXPECT_EQ (p->masterRequested[2].load(), -2.0f);
    EXPECT_EQ (p->eqGainRequested[0][10].load(), 0.0f);
    EXPECT_EQ (p->masterRequested[0].load(), 0.0f);

    // 6 lies past the last of four outputs, and the selection is held at output 3.
    setPlain (*p, "destination", 6.0f); // "Out 7" on four outputs: the last one
    EXPECT_EQ (p->selectedChannel(), 3);
    runBlocks (*p, 1);
    EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 3) << "the blocks select the same output";
}

TEST (Actions, UiScaleChoiceIsLimitedAndSaved)
{
    auto p = makeProcessor (2, 1);
    // Pairs of given and kept values: the choice is held between 1 and 6.
    for (auto [given, kept] : { std::pair { 0, 1 }, { -3, 1 }, { 9, 6 }, { 4, 4 } })
    {
        p->setUiScaleChoiceId (given);
        EXPECT_EQ (p->uiScaleChoiceId.load(), kept) << given;
    }
    juce::MemoryBlock block;
    p->getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The choice is saved as an attribute of the XML state.
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 4);
}
