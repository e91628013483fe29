/*
 * Checks a built plug-in bundle from the host side: the descriptor feeds the shared host tests,
 * and the tests below cover parameters, layouts, stereo detection timing, the routing of each
 * output format, the up-mix identities, the LFE low-pass, recovery from non-finite input and the
 * saved-state envelope. `prepared` loads an instance, asks for a main layout and prepares it.
 * `BlockRun` then feeds it one block at a time and keeps each block's input beside its output.
 * Whether a block was up-mixed is read only from the output: an exact copy of the input means
 * pass-through. Parameters are set after preparation and before the blocks that should hear them,
 * so each test starts from a fresh instance.
 */
#include "CommonHostTests.h"

#include <cmath>
#include <limits>

using namespace vyk::host;

namespace
{
ProductDescriptor pellimar()
{
    ProductDescriptor d;
    d.name = "Pellimar";
    d.version = "0.1.6";
    d.pluginCode = "Pelm";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = makeLayout (2, 6);
    d.defaultInputs = d.defaultOutputs = 8;
    // Builds the accepted list over one to eight channels each way, keeping a pair when either
    // side has at most two channels, both sides match, or they sum to nine. For example, (4, 5) is
    // kept by the sum rule, while (3, 5) meets no rule and is simply left off the list; it is not
    // added to the refused list.
    for (int in = 1; in <= 8; ++in)
        for (int out = 1; out <= 8; ++out)
            if (in <= 2 || out <= 2 || in == out || in + out == 9)
                d.accepted.push_back (makeLayout (in, out));
    // No second input bus exists to be given channels.
    d.refused = { makeLayout (9, 2), makeLayout (2, 9), makeLayout (9, 9), makeLayout (2, 2, 3), makeLayout (2, 2, 2) };
    d.latencyAt48k = 0;
    // The same eleven ids, in the same order, whose parameter indices ParametersAsDeclared expects
    // to rise.
    d.parameterIds = { "outputFormat",     "autoUpmix",         "detectThresholdDb", "centerGainDb",
                       "surroundGainDb",   "lfeGainDb",         "widthPercent",      "centerDivergence",
                       "surroundSteering", "lfeCrossoverHz",    "steeringCurve" };
    // Six sizes, from 1040 × 722 down to half of it in tenth steps with rounding (722 × 0.9 =
    // 649.8 → 650). Six entries match the 1–6 range that the uiScaleChoice tests clamp to.
    d.editorSizes = { { 1040, 722 }, { 936, 650 }, { 832, 578 }, { 728, 505 }, { 624, 433 }, { 520, 361 } };
    d.uiScaleAttribute = "uiScaleChoice";
    return d;
}

// Output roles, as the signal a channel carries.
enum Role
{
    // The values index both `roleName` and the ten columns of the expected rows in
    // EachFormatPutsEachRoleOnItsOutput, so their order must stay as it is.
    silent = 0, L, R, C, Lfe, Ls, Rs, Lm, Rm, Cs
};

// Takes a Role value from 0 to 9; the table follows the enum order.
const char* roleName (int role)
{
    static const char* names[] = { "-", "L", "R", "C", "Lfe", "Ls", "Rs", "Lm", "Rm", "Cs" };
    return names[role];
}

// One output format: its display name and the role carried by each output channel, in channel
// order.
struct Format
{
    const char* name;
    std::vector<int> roles;
};

// Indexed by the same number that `setFormat` sends as the outputFormat choice. Entry 3 must
// therefore be "5.1", matching the text the plug-in gives for the default 0.3.
const std::vector<Format>& formats()
{
    static const std::vector<Format> table = {
        { "Mono", { C } },
        { "Stereo", { L, R } },
        { "2.1", { L, R, Lfe } },
        { "5.1", { L, R, C, Lfe, Ls, Rs } },
        { "7.1", { L, R, C, Lfe, Lm, Rm, Ls, Rs } },
        { "LCR", { L, C, R } },
        { "LCRS", { L, C, R, Cs } },
        { "LCRSS", { L, C, R, Ls, Rs } },
        { "5.1 Film", { L, C, R, Ls, Rs, Lfe } },
        { "6.1", { L, C, R, Ls, Cs, Rs, Lfe } },
        { "7.1 Film", { L, C, R, Lm, Rm, Ls, Rs, Lfe } },
    };
    return table;
}

// Sets a parameter from its plain value, given its range.
void setPlain (juce::AudioPluginInstance& plugin, const char* id, float value, float start, float end)
{
    // Linear mapping onto 0–1. For example, a width of 150 on 0–200 gives 0.75, and a crossover of
    // 120 Hz on 40–200 gives 0.5.
    setParameter (plugin, id, (value - start) / (end - start));
}

void setFormat (juce::AudioPluginInstance& plugin, int index)
{
    // Eleven choices span 0–1 in ten steps, so choice 3 is sent as 0.3.
    setParameter (plugin, "outputFormat", (float) index / 10.0f);
}

// A plug-in with the given main layout, prepared at the given rate.
Instance prepared (int inputs, int outputs, double rate = 48000.0, int block = 512)
{
    // A failed load returns the null instance unchanged, and the caller's ASSERT_NE stops the
    // test.
    auto plugin = loadPlugin (VYK_BUNDLE_PATH, rate, block);
    if (plugin == nullptr)
        return plugin;
    // Uses EXPECT rather than ASSERT, so a refused layout is reported while the instance is still
    // prepared and returned. The layout is requested before prepareToPlay so that preparation sees
    // it.
    EXPECT_TRUE (tryLayout (*plugin, makeLayout (inputs, outputs))) << inputs << " in, " << outputs << " out";
    plugin->prepareToPlay (rate, block);
    return plugin;
}

// Drives a plug-in one block at a time and keeps each block's input and output.
struct BlockRun
{
    // Not owned; the instance must outlive the run.
    juce::AudioPluginInstance& plugin;
    // Only the first `inputs` channels are fed from the source; every other channel of `in` stays
    // zero.
    int inputs;
    int blockSize = 512;
    // Advanced by each noiseBlock, so successive blocks get different noise while a whole run
    // repeats exactly.
    juce::int64 seed = 1;
    juce::AudioBuffer<float> in, out;

    // Fills `in` through `source` (channel, sample index within the run) and processes it.
    template <typename Source>
    void block (Source&& source)
    {
        // Sizes the buffer to the plug-in's total channel count, so it can hold every output even
        // when there are fewer inputs.
        const int channels = totalChannels (plugin);
        in.setSize (channels, blockSize);
        // Clearing leaves the unfed channels at exactly zero, which passedThrough relies on.
        in.clear();
        for (int ch = 0; ch < inputs; ++ch)
            for (int i = 0; i < blockSize; ++i)
                in.setSample (ch, i, source (ch, i));
        // processBlock works in place on `out`, so `in` stays behind as an untouched reference for
        // the checks.
        out.makeCopyOf (in);
        juce::MidiBuffer midi;
        plugin.processBlock (out, midi);
    }

    // Independent noise on each input (amplitude per channel).
    void noiseBlock (std::vector<float> amplitudes)
    {
        // The lambda draws samples channel by channel from one generator, so the inputs get
        // different noise. `amplitudes` needs at least `inputs` entries.
        juce::Random random (seed++);
        block ([&] (int ch, int) { return amplitudes[(size_t) ch] * (2.0f * random.nextFloat() - 1.0f); });
    }

    // Inputs unchanged on the outputs they share, every other output silent.
    bool passedThrough() const
    {
        // Compares samples exactly. An output below `inputs` must equal its input bit for bit, and
        // any higher output must be exactly zero, so any up-mixed content fails the check.
        for (int ch = 0; ch < plugin.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (out.getSample (ch, i) != (ch < inputs ? in.getSample (ch, i) : 0.0f))
                    return false;
        return true;
    }

    // Outside pass-through the centre or any derived channel carries sound; checked where the
    // format and the signal make the output differ from the input.
    bool upmixed() const { return ! passedThrough(); }
};

// Peak absolute sample of one channel over the whole buffer.
float maxAbs (const juce::AudioBuffer<float>& b, int ch)
{
    return b.getMagnitude (ch, 0, b.getNumSamples());
}
} // namespace

// Runs the shared host test suite against the descriptor above.
VYK_COMMON_HOST_TESTS (Pellimar, pellimar());

TEST (PellimarHost, ParametersAsDeclared)
{
    auto plugin = prepared (2, 6);
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* id;
        const char* name;
        const char* label;
        float defaultNormalised;
        const char* lowText;
        const char* highText;
    };
    // The normalised defaults correspond to these plain values: the 0.3 threshold is −120 + 0.3 ×
    // 100 = −90 dB, and 21/36 on the 36 dB span is −3 dB. Likewise, 14/36 is −10 dB, width 0.5 is
    // 100 %, steering 0.7 is 70 %, and crossover 0.5 is 120 Hz.
    const Expected expected[] = {
        { "outputFormat", "Output Format", "", 0.3f, "Mono", "7.1 Film" },
        { "autoUpmix", "Auto UpMix", "", 1.0f, "Off", "On" },
        { "detectThresholdDb", "Stereo Detect Threshold", "dB", 0.3f, "-120.0", "-20.0" },
        { "centerGainDb", "Center Gain", "dB", 21.0f / 36.0f, "-24.0", "12.0" },
        { "surroundGainDb", "Surround Gain", "dB", 21.0f / 36.0f, "-24.0", "12.0" },
        { "lfeGainDb", "LFE Gain", "dB", 14.0f / 36.0f, "-24.0", "12.0" },
        { "widthPercent", "Width", "%", 0.5f, "0.0", "200.0" },
        { "centerDivergence", "Center Divergence", "%", 0.5f, "0.0", "100.0" },
        { "surroundSteering", "Surround Steering", "%", 0.7f, "0.0", "100.0" },
        { "lfeCrossoverHz", "LFE Crossover", "Hz", 0.5f, "40", "200" },
        { "steeringCurve", "Steering Curve", "", 0.5f, "Soft", "Hard" },
    };

    // `lastIndex` requires the parameters to appear in the plug-in in the same order as this
    // table.
    int found = 0, lastIndex = -1;
    for (const auto& e : expected)
    {
        auto* p = findParameter (*plugin, e.id);
        ASSERT_NE (p, nullptr) << e.id;
        ++found;
        EXPECT_GT (p->getParameterIndex(), lastIndex) << e.id;
        lastIndex = p->getParameterIndex();
        // The argument 100 is the maximum length of the returned text, which is well above every
        // name here.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label) << e.id;
        EXPECT_NEAR (p->getDefaultValue(), e.defaultNormalised, 1.0e-5f) << e.id;
        // The instance is fresh, so its current value must still equal the default.
        EXPECT_NEAR (p->getValue(), e.defaultNormalised, 1.0e-5f) << e.id;
        EXPECT_EQ (p->getText (0.0f, 100), e.lowText) << e.id;
        EXPECT_EQ (p->getText (1.0f, 100), e.highText) << e.id;
    }
    EXPECT_EQ (found, 11);
    // Checks the middle values as well: 0.3 selects choice 3, and 0.5 is the middle of the three
    // curve choices.
    EXPECT_EQ (findParameter (*plugin, "outputFormat")->getText (0.3f, 100), "5.1");
    EXPECT_EQ (findParameter (*plugin, "steeringCurve")->getText (0.5f, 100), "Medium");
    // Only the framework's own bypass comes on top of the eleven.
    EXPECT_LE (plugin->getParameters().size(), 12);
}

TEST (PellimarHost, WidestLayoutsProcess)
{
    // Covers the extreme accepted layouts: eight each way, two in eight out, eight in one out, and
    // one in eight out.
    for (auto [inputs, outputs] : { std::pair { 8, 8 }, std::pair { 2, 8 }, std::pair { 8, 1 }, std::pair { 1, 8 } })
    {
        auto plugin = prepared (inputs, outputs);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), inputs);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), outputs);
        BlockRun run { *plugin, inputs };
        // Six blocks run past the four that detection takes at 48 kHz with 512-sample blocks.
        for (int b = 0; b < 6; ++b)
            run.noiseBlock (std::vector<float> ((size_t) inputs, 0.3f));
        EXPECT_TRUE (allFinite (run.out));
        // Eight live inputs or a single one are never up-mixed.
        if (inputs != 2)
            EXPECT_TRUE (run.passedThrough()) << inputs << " in, " << outputs << " out";
        else
            EXPECT_TRUE (run.upmixed());
    }
}

// As loaded, before a host asks for any layout: eight channels each way.
TEST (PellimarHost, DefaultLayoutProcesses)
{
    auto plugin = loadPlugin (VYK_BUNDLE_PATH);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 8);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 8);
    plugin->prepareToPlay (48000.0, 512);
    BlockRun run { *plugin, 8 };
    for (int b = 0; b < 6; ++b)
        run.noiseBlock ({ 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_TRUE (allFinite (run.out));
    EXPECT_TRUE (run.upmixed()); // six silent further inputs: the pair is up-mixed
}

// A VST3 host may switch a main bus off whatever the layout rule says: the plug-in then has nothing
// to pass or nowhere to put it, and stays quiet.
TEST (PellimarHost, DisabledMainBusesStaySafe)
{
    for (auto [inputs, outputs] : { std::pair { 0, 2 }, std::pair { 2, 0 }, std::pair { 0, 8 } })
    {
        auto plugin = loadPlugin (VYK_BUNDLE_PATH);
        ASSERT_NE (plugin, nullptr);
        // The result is not checked, because some of these layouts are refused (LayoutRule rejects
        // 0 in, 2 out). The test still needs the plug-in to stay quiet whatever layout it ends up
        // with.
        tryLayout (*plugin, makeLayout (inputs, outputs));
        plugin->prepareToPlay (48000.0, 512);
        // At least two channels, so the buffer is still valid when the plug-in reports no channels
        // at all.
        juce::AudioBuffer<float> buffer (juce::jmax (2, totalChannels (*plugin)), 4096);
        // Noise is written to every channel. The outputs must then be cleared by the plug-in
        // itself to pass the check below.
        fillNoise (buffer, 0.3f);
        process (*plugin, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
        // With no output channels, as in the 2-in, 0-out case, this loop checks nothing and only
        // the finiteness check applies.
        for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
            EXPECT_EQ (buffer.getMagnitude (ch, 0, buffer.getNumSamples()), 0.0f) << inputs << " in, " << outputs << " out";
    }
}

// The detector needs 40 ms of stereo-only blocks to reach its verdict and 125 ms of other blocks to
// drop it, counted in whole blocks.
TEST (PellimarHost, DetectionTiming)
{
    // The first up-mixed block is the first whole block that reaches 40 ms. At 48 kHz that is 1920
    // samples, and 1920 / 512 = 3.75 gives block 4. At 96 kHz it is 3840 / 512 = 7.5, giving block
    // 8; at 1024 samples 1.875 gives block 2; and at 4096 samples the first block already
    // suffices.
    const struct { double rate; int block; int firstUpmixedBlock; } cases[] = {
        { 48000.0, 512, 4 }, { 44100.0, 512, 4 }, { 96000.0, 512, 8 }, { 48000.0, 256, 8 }, { 48000.0, 1024, 2 },
        { 48000.0, 4096, 1 },
    };
    for (auto c : cases)
    {
        auto plugin = prepared (2, 6, c.rate, c.block);
        ASSERT_NE (plugin, nullptr);
        BlockRun run { *plugin, 2, c.block };
        // Two blocks past the expected one, to show the verdict holds once it is reached.
        for (int b = 1; b <= c.firstUpmixedBlock + 2; ++b)
        {
            run.noiseBlock ({ 0.3f, 0.3f });
            EXPECT_EQ (run.upmixed(), b >= c.firstUpmixedBlock) << c.rate << " Hz, " << c.block << ", block " << b;
        }
    }

    // "autoUpmix" is kept with the session but does not change the processing.
    {
        auto plugin = prepared (2, 6);
        ASSERT_NE (plugin, nullptr);
        // Switched off before any block, yet the same four-block timing follows.
        setParameter (*plugin, "autoUpmix", 0.0f);
        BlockRun run { *plugin, 2 };
        for (int b = 1; b <= 5; ++b)
        {
            run.noiseBlock ({ 0.3f, 0.3f });
            EXPECT_EQ (run.upmixed(), b >= 4) << "auto up-mix off, block " << b;
        }
    }

    // After a detected stretch, a signal below the threshold keeps the up-mix for eleven blocks.
    auto plugin = prepared (2, 6);
    ASSERT_NE (plugin, nullptr);
    BlockRun run { *plugin, 2 };
    // Ten blocks keep the verdict well established before the level drops.
    for (int b = 0; b < 10; ++b)
        run.noiseBlock ({ 0.3f, 0.3f });
    ASSERT_TRUE (run.upmixed());
    // Raising the threshold to its top (−20 dB) puts the 0.01-amplitude noise below it, at a peak
    // of −40 dB.
    setPlain (*plugin, "detectThresholdDb", -20.0f, -120.0f, -20.0f);
    for (int b = 1; b <= 13; ++b)
    {
        run.noiseBlock ({ 0.01f, 0.01f });
        // 125 ms at 48 kHz is 6000 samples; 11 × 512 = 5632 falls short and 12 × 512 = 6144
        // reaches it, so block 12 is the first passed through.
        EXPECT_EQ (run.upmixed(), b < 12) << "falling block " << b;
    }
}

TEST (PellimarHost, SilenceMonoAndLiveFurtherInputsPassThrough)
{
    {
        // Silence never raises the confidence: a signal that follows needs the full four blocks.
        auto plugin = prepared (2, 6);
        ASSERT_NE (plugin, nullptr);
        BlockRun run { *plugin, 2 };
        for (int b = 0; b < 20; ++b)
        {
            run.noiseBlock ({ 0.0f, 0.0f });
            // Output 2 carries no input, so any sound there would come from an up-mix of silence.
            EXPECT_EQ (maxAbs (run.out, 2), 0.0f);
        }
        for (int b = 1; b <= 4; ++b)
        {
            run.noiseBlock ({ 0.3f, 0.3f });
            // Blocks 1–3 pass through and block 4 is up-mixed, exactly as from a fresh start, so
            // the twenty silent blocks counted for nothing.
            EXPECT_EQ (run.passedThrough(), b < 4) << b;
        }
    }
    {
        // A single input never reaches the verdict, however long it runs.
        auto plugin = prepared (1, 6);
        ASSERT_NE (plugin, nullptr);
        BlockRun run { *plugin, 1 };
        for (int b = 0; b < 20; ++b)
        {
            run.noiseBlock ({ 0.3f });
            EXPECT_TRUE (run.passedThrough()) << b;
        }
    }
    {
        // A live third input passes everything through; a quiet one (well below the threshold) is
        // ignored, and the pair is up-mixed.
        for (float third : { 0.3f, 0.0f })
        {
            auto plugin = prepared (3, 6);
            ASSERT_NE (plugin, nullptr);
            BlockRun run { *plugin, 3 };
            for (int b = 1; b <= 12; ++b)
            {
                run.noiseBlock ({ 0.3f, 0.3f, third });
                // With a live third input, every block passes through. With a silent one, the pair
                // is up-mixed from block 4, as with two inputs.
                EXPECT_EQ (run.passedThrough(), third > 0.0f || b < 4) << "third " << third << ", block " << b;
            }
        }
    }
}

// With the steering off, no divergence and unity gains, every role has a fixed signal: the test
// identifies each output by it.
TEST (PellimarHost, EachFormatPutsEachRoleOnItsOutput)
{
    struct Case
    {
        int format;
        int outputs;
    };
    std::vector<Case> cases;
    // Every format on eight outputs; the added cases below try narrower outputs.
    for (int f = 0; f < 11; ++f)
        cases.push_back ({ f, 8 });
    cases.push_back ({ 0, 6 });  // Mono: the centre, then silence
    cases.push_back ({ 4, 6 });  // 7.1: its surrounds dropped
    cases.push_back ({ 10, 2 }); // 7.1 Film: only L and C
    cases.push_back ({ 3, 3 });  // 5.1: L, R, C
    cases.push_back ({ 9, 5 });  // 6.1

    for (const auto& c : cases)
    {
        // The same index selects the plug-in's format and this table's row.
        const auto& format = formats()[(size_t) c.format];
        SCOPED_TRACE (std::string (format.name) + " on " + std::to_string (c.outputs) + " outputs");
        auto plugin = prepared (2, c.outputs);
        ASSERT_NE (plugin, nullptr);
        setFormat (*plugin, c.format);
        // These settings make each role a fixed mix of mid, side and the filtered mid, as computed
        // below.
        setPlain (*plugin, "surroundSteering", 0.0f, 0.0f, 100.0f);
        setPlain (*plugin, "centerDivergence", 0.0f, 0.0f, 100.0f);
        setPlain (*plugin, "centerGainDb", 0.0f, -24.0f, 12.0f);
        setPlain (*plugin, "surroundGainDb", 0.0f, -24.0f, 12.0f);
        setPlain (*plugin, "lfeGainDb", 0.0f, -24.0f, 12.0f);
        setPlain (*plugin, "lfeCrossoverHz", 120.0f, 40.0f, 200.0f);

        // The fourth block is the first up-mixed one, so the LFE filter starts from rest there.
        BlockRun run { *plugin, 2 };
        for (int b = 0; b < 4; ++b)
            run.noiseBlock ({ 0.4f, 0.25f });

        // Coefficient of a one-pole low-pass at 120 Hz and 48 kHz, exp(−2π × 120 / 48000) ≈ 0.984.
        // `lfe` starts at zero to match a filter that starts from rest.
        const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 120.0 / 48000.0);
        double lfe = 0.0;
        // One row per sample, with ten columns in Role order, so a column index is also a role
        // value.
        std::vector<std::array<double, 10>> expected ((size_t) run.blockSize);
        for (int i = 0; i < run.blockSize; ++i)
        {
            const double l = run.in.getSample (0, i), r = run.in.getSample (1, i);
            // Mid and side of the input pair; for example l = 0.3 and r = 0.1 give m = 0.2 and s =
            // 0.1.
            const double m = 0.5 * (l + r), s = 0.5 * (l - r);
            lfe = a * lfe + (1.0 - a) * m;
            // cf = 1, front = 0.5, w = 1, sf = 1.
            expected[(size_t) i] = { 0.0, 0.5 * m + s, 0.5 * m - s, m, lfe, s, -s, 0.1 * m + 0.68 * s,
                                     0.1 * m - 0.68 * s, 0.66 * m };
        }

        // Covers every channel in the buffer, including those past the layout's outputs or past
        // the format's roles; those must match the silent column.
        for (int k = 0; k < run.out.getNumChannels(); ++k)
        {
            const int want = (k < c.outputs && k < (int) format.roles.size()) ? format.roles[(size_t) k] : silent;
            int matched = -1;
            // Roles are tried from 0 upward and the first match within 1e−5 wins. A silent channel
            // is therefore named silent even where another column happens to match.
            for (int role = 0; role < 10 && matched < 0; ++role)
            {
                double worst = 0.0;
                for (int i = 0; i < run.blockSize; ++i)
                    worst = std::max (worst, std::abs (run.out.getSample (k, i) - expected[(size_t) i][(size_t) role]));
                if (worst < 1.0e-5)
                    matched = role;
            }
            EXPECT_EQ (matched, want) << "output " << k << " carries " << (matched < 0 ? "?" : roleName (matched))
                                      << ", wanted " << roleName (want);
        }
    }
}

TEST (PellimarHost, UpmixIdentities)
{
    // L - R is the width times the input difference; the surrounds are opposite in sign.
    for (float width : { 0.0f, 37.5f, 100.0f, 200.0f })
    {
        auto plugin = prepared (2, 8);
        ASSERT_NE (plugin, nullptr);
        setFormat (*plugin, 4); // 7.1: L, R, C, Lfe, Lm, Rm, Ls, Rs
        setPlain (*plugin, "widthPercent", width, 0.0f, 200.0f);
        BlockRun run { *plugin, 2 };
        for (int b = 1; b <= 12; ++b)
        {
            run.noiseBlock ({ 0.5f, 0.2f });
            // The first three blocks come before the verdict and are still passed through.
            if (b < 4)
                continue;
            ASSERT_TRUE (run.upmixed());
            for (int i = 0; i < run.blockSize; ++i)
            {
                const float diff = run.in.getSample (0, i) - run.in.getSample (1, i);
                // Output 0 minus output 1 must be the width fraction of the input difference. For
                // example, at 37.5 % an input difference of 0.3 gives 0.1125.
                ASSERT_NEAR (run.out.getSample (0, i) - run.out.getSample (1, i), width * 0.01f * diff, 2.0e-6f)
                    << "width " << width << ", block " << b << ", sample " << i;
                // Outputs 6 and 7 hold the pair that 7.1 lists last, and they must be exact
                // negatives of each other.
                ASSERT_EQ (run.out.getSample (6, i), -run.out.getSample (7, i));
            }
            EXPECT_GT (maxAbs (run.out, 6), 0.01f);
        }
    }

    // Identical inputs: no side signal, silent surrounds. Opposite inputs: no mid signal, silent
    // centre and LFE.
    for (bool opposite : { false, true })
    {
        for (int curve : { 0, 1, 2 })
        {
            auto plugin = prepared (2, 8);
            ASSERT_NE (plugin, nullptr);
            setFormat (*plugin, 4);
            // Normalised 0, 0.5 and 1 select the three curve choices, from Soft to Hard.
            setParameter (*plugin, "steeringCurve", (float) curve / 2.0f);
            BlockRun run { *plugin, 2 };
            for (int b = 1; b <= 10; ++b)
            {
                // Seeded by the block number, so each block's left signal is reproducible; the
                // right input equals it or is its negation.
                juce::Random random (b);
                std::vector<float> left ((size_t) run.blockSize);
                for (auto& x : left)
                    x = 0.4f * (2.0f * random.nextFloat() - 1.0f);
                run.block ([&] (int ch, int i) { return ch == 1 && opposite ? -left[(size_t) i] : left[(size_t) i]; });
                if (b < 4)
                    continue;
                ASSERT_TRUE (run.upmixed());
                if (opposite)
                {
                    // With opposite inputs the mid is zero, so output 2 (C in 7.1) and output 3
                    // (Lfe) must be exactly silent.
                    EXPECT_EQ (maxAbs (run.out, 2), 0.0f) << "curve " << curve;
                    EXPECT_EQ (maxAbs (run.out, 3), 0.0f) << "curve " << curve;
                    EXPECT_GT (maxAbs (run.out, 6), 0.01f);
                }
                else
                {
                    // With identical inputs the side is zero, so outputs 6 and 7 must be exactly
                    // silent.
                    EXPECT_EQ (maxAbs (run.out, 6), 0.0f) << "curve " << curve;
                    EXPECT_EQ (maxAbs (run.out, 7), 0.0f) << "curve " << curve;
                    EXPECT_GT (maxAbs (run.out, 2), 0.01f);
                    // With no ambience the centre takes (1 - divergence) of the steered mid: here
                    // 0.5 x the centre gain (-3 dB).
                    EXPECT_NEAR (run.out.getSample (2, 100), 0.5f * 0.70765f * left[100], 1.0e-4f);
                }
            }
        }
    }
}

TEST (PellimarHost, LfeLowPassIsThreeDecibelsDownAtItsCutOff)
{
    for (float cutoff : { 40.0f, 120.0f, 200.0f })
    {
        // Each frequency gets a fresh instance, so no filter state carries over between
        // measurements.
        auto measure = [&] (double frequency) {
            auto plugin = prepared (2, 6);
            // EXPECT rather than ASSERT, because an ASSERT cannot be used inside a lambda that
            // returns a value. A missing instance yields 0 dB, which then fails the checks below.
            EXPECT_NE (plugin, nullptr);
            if (plugin == nullptr)
                return 0.0;
            setFormat (*plugin, 3); // 5.1: the LFE is output 3
            setPlain (*plugin, "lfeGainDb", 0.0f, -24.0f, 12.0f);
            setPlain (*plugin, "lfeCrossoverHz", cutoff, 40.0f, 200.0f);
            // Two seconds at the 48 kHz rate that `prepared` uses by default.
            const int length = 96000;
            juce::AudioBuffer<float> buffer (6, length);
            buffer.clear();
            for (int i = 0; i < length; ++i)
            {
                // The same sine on both inputs makes the side zero and the mid equal to the sine.
                const auto x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            process (*plugin, buffer, 512);
            // The last second, a whole number of periods.
            const double rms = buffer.getRMSLevel (3, length - 48000, 48000);
            // A 0.5-amplitude sine has an RMS of 0.5 / √2 ≈ 0.354, so the result is the gain in dB
            // relative to the input.
            return 20.0 * std::log10 (rms / (0.5 / std::sqrt (2.0)));
        };
        // A one-pole low-pass is at −3.01 dB at its cut-off. A tenth of the cut-off gives 1/√1.01,
        // about −0.04 dB, and ten times the cut-off gives 1/√101, about −20.04 dB.
        EXPECT_NEAR (measure (cutoff), -3.01, 0.05) << cutoff << " Hz";
        EXPECT_NEAR (measure (cutoff / 10.0f), -0.04, 0.05) << cutoff << " Hz";
        EXPECT_NEAR (measure (cutoff * 10.0f), -20.0, 0.5) << cutoff << " Hz";
    }
}

TEST (PellimarHost, NonFiniteSampleRecoversWithinTheBlock)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto plugin = prepared (2, 8);
        ASSERT_NE (plugin, nullptr);
        setFormat (*plugin, 4);
        BlockRun run { *plugin, 2 };
        // Six blocks, so the verdict is reached before the bad sample arrives.
        for (int b = 0; b < 6; ++b)
            run.noiseBlock ({ 0.4f, 0.2f });
        ASSERT_TRUE (run.upmixed());

        juce::Random random (99);
        // Only left input sample 100 is non-finite; every other sample is ordinary noise.
        run.block ([&] (int ch, int i) { return ch == 0 && i == 100 ? bad : 0.3f * (2.0f * random.nextFloat() - 1.0f); });
        // Every output must be finite again from the sample after the bad one to the end of the
        // same block; samples up to 100 are not checked.
        for (int ch = 0; ch < 8; ++ch)
            for (int i = 101; i < run.blockSize; ++i)
                ASSERT_TRUE (std::isfinite (run.out.getSample (ch, i))) << "channel " << ch << ", sample " << i;

        // The following blocks must stay up-mixed and finite, so the detector and filters did not
        // keep the bad value.
        for (int b = 0; b < 4; ++b)
        {
            run.noiseBlock ({ 0.4f, 0.2f });
            EXPECT_TRUE (run.upmixed());
            EXPECT_TRUE (allFinite (run.out));
            EXPECT_GT (maxAbs (run.out, 3), 1.0e-4f); // the LFE still follows the mid signal
        }
    }
}

namespace
{
juce::MemoryBlock envelopeOf (const juce::String& xmlText)
{
    // The text must be well-formed XML, since the parse result is dereferenced before the envelope
    // is built.
    return stateOfXml (*juce::parseXML (xmlText));
}

juce::String uiScaleChoiceOf (juce::AudioPluginInstance& plugin)
{
    // Returns "(none)" for a missing attribute and "(no state)" for unreadable state, so a
    // mismatch shows up plainly in the failure message.
    const auto bytes = pluginStateOf (saveState (plugin));
    if (auto xml = xmlOfState (bytes))
        return xml->getStringAttribute ("uiScaleChoice", "(none)");
    return "(no state)";
}
} // namespace

TEST (PellimarHost, StateEnvelope)
{
    auto plugin = prepared (2, 6);
    ASSERT_NE (plugin, nullptr);
    const auto bytes = pluginStateOf (saveState (*plugin));
    // More than the 8-byte header and the terminating zero, so the text is not empty.
    ASSERT_GT (bytes.getSize(), 9u);
    const auto* raw = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) raw, 4), "VC2!");
    // Bytes 4–7 are the text length, least significant byte first.
    const size_t length = raw[4] | ((size_t) raw[5] << 8) | ((size_t) raw[6] << 16) | ((size_t) raw[7] << 24);
    // Header, text and one terminating zero, with nothing after them.
    ASSERT_EQ (bytes.getSize(), 8 + length + 1);
    EXPECT_EQ (raw[8 + length], 0);
    const auto text = juce::String::fromUTF8 ((const char*) raw + 8, (int) length);
    // The declaration and the root element sit on one line, separated by a single space.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // A fresh instance saves choice 1.
    EXPECT_EQ (xml->getStringAttribute ("uiScaleChoice"), "1");
    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
        ++params;
    }
    // One PARAM element, each with an id and a value, for each of the eleven parameters.
    EXPECT_EQ (params, 11);
}

TEST (PellimarHost, UiScaleChoiceIsClampedAndRecalled)
{
    // Stored choices are clamped to 1–6: 9 becomes 6, and 0 or −3 become 1. Text that does not
    // start with a digit, or a missing attribute, also gives 1.
    const struct { const char* stored; const char* saved; } cases[] = {
        { "4", "4" }, { "6", "6" }, { "9", "6" }, { "0", "1" }, { "-3", "1" }, { "x2", "1" }, { nullptr, "1" },
    };
    for (auto c : cases)
    {
        auto plugin = prepared (2, 6);
        ASSERT_NE (plugin, nullptr);
        const juce::String attribute = c.stored != nullptr ? juce::String (" uiScaleChoice=\"") + c.stored + "\"" : "";
        restorePluginState (*plugin, envelopeOf ("<PARAMETERS" + attribute
                                                 + "><PARAM id=\"widthPercent\" value=\"150\"/></PARAMETERS>"));
        EXPECT_EQ (uiScaleChoiceOf (*plugin), c.saved) << (c.stored != nullptr ? c.stored : "(missing)");
        // Width 150 on 0–200 is 0.75 normalised, so the parameter is restored alongside the
        // clamped choice.
        EXPECT_NEAR (getNormalised (*plugin, "widthPercent"), 0.75f, 1.0e-6f);

        // And into a fresh instance.
        auto fresh = prepared (2, 6);
        ASSERT_NE (fresh, nullptr);
        // Saving and restoring into a second instance must carry the clamped choice and the
        // parameter across.
        restoreState (*fresh, saveState (*plugin));
        EXPECT_EQ (uiScaleChoiceOf (*fresh), c.saved);
        EXPECT_NEAR (getNormalised (*fresh, "widthPercent"), 0.75f, 1.0e-6f);
    }
}

TEST (PellimarHost, UnreadableStatesChangeNothing)
{
    auto plugin = prepared (2, 6);
    ASSERT_NE (plugin, nullptr);
    // Sets a known state that differs from the defaults, to show that the bad blocks below leave
    // it in place.
    restorePluginState (*plugin, envelopeOf ("<PARAMETERS uiScaleChoice=\"3\"><PARAM id=\"lfeGainDb\" value=\"2\"/>"
                                             "<PARAM id=\"outputFormat\" value=\"9\"/></PARAMETERS>"));
    const auto before = pluginStateOf (saveState (*plugin));
    ASSERT_GT (before.getSize(), 0u);

    // 777 bytes of seeded random data.
    juce::MemoryBlock garbage (777);
    juce::Random random (5);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    juce::MemoryBlock badLength;
    // A valid header whose length field is far larger than the 13 text bytes that follow; 21 is 4
    // + 4 + 13.
    badLength.append ("VC2!\xff\xff\xff\x0f<PARAMETERS/>", 21);
    juce::MemoryBlock notXml;
    // Declares nine text bytes, a cut-off tag ending in a zero byte. The 18 bytes include the
    // literal's own terminator.
    notXml.append ("VC2!\x09\x00\x00\x00<PARAMET\x00", 18);

    // Also tries half of a good state and a block of 6 bytes, shorter than the 8-byte header.
    for (const auto& block : { garbage, juce::MemoryBlock (before.getData(), before.getSize() / 2),
                               juce::MemoryBlock (before.getData(), 6), juce::MemoryBlock ("x", 1), badLength, notXml })
    {
        restorePluginState (*plugin, block);
        // Each rejected block must leave the saved bytes identical to the snapshot.
        EXPECT_EQ (pluginStateOf (saveState (*plugin)), before) << block.getSize() << " bytes";
    }

    // An empty block as well.
    restorePluginState (*plugin, {});
    EXPECT_EQ (pluginStateOf (saveState (*plugin)), before);
    EXPECT_EQ (uiScaleChoiceOf (*plugin), "3");

    juce::AudioBuffer<float> buffer (6, 2048);
    fillNoise (buffer, 0.3f);
    // The instance still processes normally after the rejected restores.
    process (*plugin, buffer, 512);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (PellimarHost, NonFiniteStoredValuesCountAsMissing)
{
    auto plugin = prepared (2, 8);
    ASSERT_NE (plugin, nullptr);
    // Values away from the defaults, so a fallback to the default can be told apart from keeping
    // the earlier value.
    setPlain (*plugin, "widthPercent", 180.0f, 0.0f, 200.0f);
    setPlain (*plugin, "lfeCrossoverHz", 60.0f, 40.0f, 200.0f);
    restorePluginState (*plugin, envelopeOf ("<PARAMETERS><PARAM id=\"widthPercent\" value=\"nan\"/>"
                                             "<PARAM id=\"lfeCrossoverHz\" value=\"-inf\"/>"
                                             "<PARAM id=\"outputFormat\" value=\"inf\"/>"
                                             "<PARAM id=\"centerGainDb\" value=\"6\"/></PARAMETERS>"));
    // NaN width and −inf crossover return to their defaults (100 % and 120 Hz) rather than keeping
    // 180 and 60.
    EXPECT_NEAR (getNormalised (*plugin, "widthPercent"), 0.5f, 1.0e-6f);
    EXPECT_NEAR (getNormalised (*plugin, "lfeCrossoverHz"), 0.5f, 1.0e-6f);
    // An infinite format choice falls back to the default 0.3, not to a clamped 1.0.
    EXPECT_NEAR (getNormalised (*plugin, "outputFormat"), 0.3f, 1.0e-6f);
    // The finite 6 dB is kept: (6 + 24) / 36 = 30/36.
    EXPECT_NEAR (getNormalised (*plugin, "centerGainDb"), 30.0f / 36.0f, 1.0e-6f);

    BlockRun run { *plugin, 2 };
    for (int b = 0; b < 6; ++b)
        run.noiseBlock ({ 0.4f, 0.2f });
    EXPECT_TRUE (run.upmixed());
    EXPECT_TRUE (allFinite (run.out));
}
