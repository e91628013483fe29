/*
 * Tests that the processor's saved state round-trips, that setStateInformation leaves every
 * parameter as it was for truncated, malformed, random or hostile blocks, that the bounded
 * value-tree reader refuses those blocks yet reads what the framework writes, and that fixed
 * settings keep saving the same bytes. The helpers build blocks: saved takes a processor's state,
 * treeBlock writes a ValueTree with the framework's own writer, and Stream puts raw streams
 * together field by field. The ZandrelState fixture sets four parameters in SetUp and records
 * every normalised value in before, so a test can apply a block and compare against it.
 */
#include "PluginProcessor.h"
#include "ParameterAccess.h"
#include "StateDigest.h"
#include <processor/VykStateReading.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using vyk::test::setPlain;

namespace
{
// A fresh block each call, so the result holds only the state and nothing left over from an
// earlier save.
juce::MemoryBlock saved (ZandrelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Normalised values in getParameters order, so two vectors compare parameter by parameter.
std::vector<float> values (ZandrelAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// Building blocks of the framework's value-tree stream, for streams no honest writer makes.
struct Stream
{
    juce::MemoryOutputStream out;
    // writeString writes the UTF-8 text and then its terminating zero, which is the form
    // readString expects for types and names.
    Stream& str (const char* s) { out.writeString (s); return *this; }
    // Compressed int: a head byte holding the count of little-endian bytes that follow and the
    // sign in its top bit, so count (0) is one byte and count (1) is two.
    Stream& count (int n) { out.writeCompressedInt (n); return *this; }
    Stream& byte (int b) { out.writeByte ((char) b); return *this; }
    // Copies bytes unchanged, which lets a test splice a complete tree or a name with its own
    // terminator into a stream.
    Stream& raw (const juce::MemoryBlock& b) { out.write (b.getData(), b.getSize()); return *this; }
    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

juce::MemoryBlock treeBlock (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

class ZandrelState : public ::testing::Test
{
protected:
    // Moves several parameters so that a block which wrongly got through would show up as a change
    // in before.
    void SetUp() override
    {
        setPlain (proc, "toleranceDb", 11.5f);
        setPlain (proc, "weight17", -7.3f);
        setPlain (proc, "attackMs", 250.0f);
        setPlain (proc, "detectorMode", 0.0f);
        before = values (proc);
    }

    // Applies the block and then requires every normalised value to still match what SetUp
    // recorded.
    void expectUnchanged (const juce::MemoryBlock& block, const char* what)
    {
        proc.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (values (proc), before) << what;
    }

    ZandrelAudioProcessor proc;
    std::vector<float> before;
};
} // namespace

TEST_F (ZandrelState, RoundTripsEveryParameterIntoAFreshProcessor)
{
    // No message loop between the changes and the save: the save must still hold them.
    const auto block = saved (proc);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    ASSERT_TRUE (tree.hasType ("PARAMETERS"));
    EXPECT_EQ (tree.getNumChildren(), 70);
    // The tree stores the plain value 11.5, not the normalised one that getValue reports.
    EXPECT_DOUBLE_EQ ((double) tree.getChildWithProperty ("id", "toleranceDb").getProperty ("value"), 11.5);

    ZandrelAudioProcessor fresh;
    fresh.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (values (fresh), before);
}

TEST_F (ZandrelState, SaveAppendsToWhatTheBlockHolds)
{
    // The block already holds three bytes, so the save has to land after them rather than replace
    // them.
    juce::MemoryBlock block ("abc", 3);
    proc.getStateInformation (block);
    const auto plain = saved (proc);
    ASSERT_EQ (block.getSize(), plain.getSize() + 3);
    EXPECT_EQ (std::memcmp (block.getData(), "abc", 3), 0);
    EXPECT_EQ (std::memcmp ((const char*) block.getData() + 3, plain.getData(), plain.getSize()), 0);
}

TEST_F (ZandrelState, AnyValidTreeReplacesTheStateWhateverItsType)
{
    // The root type is not PARAMETERS, yet the restore still takes grMaxDb from its PARAM child.
    juce::ValueTree other ("SOMETHING");
    other.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "grMaxDb", nullptr).setProperty ("value", 40.0, nullptr), nullptr);
    const auto block = treeBlock (other);
    proc.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue ("grMaxDb")->load(), 40.0f);
}

TEST_F (ZandrelState, ValuesThatAreNotFiniteCountAsMissing)
{
    auto tree = proc.apvts.copyState();
    tree.getChildWithProperty ("id", "toleranceDb").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.getChildWithProperty ("id", "weight17").setProperty ("value", -std::numeric_limits<double>::infinity(), nullptr);
    // A string that converts to infinity counts as missing, the same as the numeric NaN and
    // infinity above.
    tree.getChildWithProperty ("id", "attackMs").setProperty ("value", "inf", nullptr);
    tree.getChildWithProperty ("id", "holdMs").setProperty ("value", 1.0e300, nullptr); // finite: clamped
    const auto block = treeBlock (tree);
    proc.setStateInformation (block.getData(), (int) block.getSize());

    // Each value that was removed as not finite comes out as the value a missing entry yields, not
    // as NaN.
    EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue ("toleranceDb")->load(), 6.0f);
    EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue ("weight17")->load(), 0.0f);
    EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue ("attackMs")->load(), 30.0f);
    EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue ("holdMs")->load(), 2000.0f);
    // detectorMode was not touched in the tree, so it keeps the 0 that SetUp set.
    EXPECT_FLOAT_EQ (proc.apvts.getRawParameterValue ("detectorMode")->load(), 0.0f);
    for (auto* p : proc.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}

TEST_F (ZandrelState, EveryTruncationIsRefusedWithNoChange)
{
    ZandrelAudioProcessor other;
    // The source state differs from proc's, so a prefix that was wrongly accepted would change
    // proc's values.
    setPlain (other, "toleranceDb", 20.0f);
    const auto good = saved (other);
    // n runs from 0, the empty block, up to one byte short of the whole, so every strict prefix is
    // tried.
    for (size_t n = 0; n < good.getSize(); ++n)
    {
        const juce::MemoryBlock prefix (good.getData(), n);
        EXPECT_FALSE (vyk::ui::readValueTreeBounded (prefix.getData(), n).isValid()) << n;
        proc.setStateInformation (prefix.getData(), (int) n);
    }
    EXPECT_EQ (values (proc), before);
}

TEST_F (ZandrelState, HostileStreamsAreRefusedWithNoChange)
{
    // One complete PARAM tree, used as real child bytes so that only the counts around it are
    // wrong.
    const auto param = treeBlock (juce::ValueTree ("PARAM").setProperty ("id", "toleranceDb", nullptr).setProperty ("value", 1.0, nullptr));

    struct Case { const char* what; juce::MemoryBlock block; };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    // A zero first byte is an empty type string, which readTree refuses.
    cases.push_back ({ "zero first byte", Stream().byte (0).count (0).count (0).block() });
    cases.push_back ({ "type without end", Stream().byte ('P').byte ('A').block() });
    cases.push_back ({ "property count beyond the data", Stream().str ("PARAMETERS").count (0x7fffffff).block() });
    cases.push_back ({ "negative property count", Stream().str ("PARAMETERS").count (-1).count (0).block() });
    cases.push_back ({ "child count beyond the data", Stream().str ("PARAMETERS").count (0).count (0x7fffffff).raw (param).block() });
    cases.push_back ({ "negative child count", Stream().str ("PARAMETERS").count (0).count (-5).block() });
    // Head byte 5 announces five value bytes, more than the four a count may have.
    cases.push_back ({ "count wider than four bytes", Stream().str ("PARAMETERS").byte (5).byte (1).byte (0).byte (0).byte (0).byte (0).count (0).block() });
    // Head 4 with bytes 00 00 00 80 gives a magnitude of 0x80000000, which is above the int
    // maximum and is refused.
    cases.push_back ({ "count of 2^31", Stream().str ("PARAMETERS").byte (4).byte (0).byte (0).byte (0).byte (0x80).count (0).block() });
    cases.push_back ({ "value size beyond the data", Stream().str ("PARAMETERS").count (1).str ("x").count (0x40000000).byte (8).block() });
    cases.push_back ({ "binary value cut short", Stream().str ("PARAMETERS").count (1).str ("x").count (100).byte (8).byte (1).count (0).block() });
    // The payload is 3 bytes: marker 7, then a head byte asking for 3 more bytes when only 1
    // remains.
    cases.push_back ({ "array count beyond its bytes", Stream().str ("PARAMETERS").count (1).str ("x").count (3).byte (7).count (0x7fffff).count (0).block() });
    cases.push_back ({ "string value without its end", Stream().str ("PARAMETERS").count (1).str ("x").count (4).byte (5).byte ('a').byte ('b').byte ('c').count (0).block() });
    // A double's payload must be exactly 8 bytes; this one has 2.
    cases.push_back ({ "double of the wrong size", Stream().str ("PARAMETERS").count (1).str ("x").count (3).byte (4).byte (0).byte (0).count (0).block() });
    cases.push_back ({ "empty property name", Stream().str ("PARAMETERS").count (1).byte (0).count (0).count (0).block() });
    cases.push_back ({ "child with empty type", Stream().str ("PARAMETERS").count (0).count (1).byte (0).count (0).count (0).block() });
    // The count promises two children, but only one follows, so reading the second finds no data.
    cases.push_back ({ "second child missing", Stream().str ("PARAMETERS").count (0).count (2).raw (param).block() });

    {
        // Nesting far deeper than any state of ours, each level one byte-cheap child.
        Stream deep;
        // Each level is type "A" with its zero, zero properties and one child, 5 bytes in all, so
        // 100000 levels cost only about half a megabyte.
        for (int i = 0; i < 100000; ++i)
            deep.str ("A").count (0).count (1);
        // The innermost tree closes properly, so depth is the only thing wrong with the stream.
        deep.str ("A").count (0).count (0);
        cases.push_back ({ "deep trees", deep.block() });

        Stream arrays;
        arrays.str ("PARAMETERS").count (1).str ("x");
        juce::MemoryOutputStream nested;
        nested.writeCompressedInt (0); // innermost: void
        // Each pass wraps the previous var as the single element of a new array: marker 7, count
        // 1, the inner var, all behind a size prefix.
        for (int i = 0; i < 2000; ++i)
        {
            juce::MemoryOutputStream payload, level;
            payload.writeByte (7);
            payload.writeCompressedInt (1);
            payload << nested.getMemoryBlock();
            level.writeCompressedInt ((int) payload.getDataSize());
            level << payload.getMemoryBlock();
            nested.reset();
            nested << level.getMemoryBlock();
        }
        // Zero children end the root properly, leaving the array nesting as the only fault.
        arrays.raw (nested.getMemoryBlock()).count (0);
        cases.push_back ({ "deep arrays", arrays.block() });
    }

    for (auto& c : cases)
    {
        // Both the bounded reader and the processor's restore are checked on the same block.
        EXPECT_FALSE (vyk::ui::readValueTreeBounded (c.block.getData(), c.block.getSize()).isValid()) << c.what;
        expectUnchanged (c.block, c.what);
    }
}

TEST (ZandrelStateStream, ReadsWhatTheFrameworkWrites)
{
    juce::ValueTree tree ("ROOT");
    // Covers int, 64-bit int, double, bool, string, binary and array values, and nested children,
    // so the reader's handling of each kind is compared with the framework's writer.
    tree.setProperty ("i", 42, nullptr)
        .setProperty ("big", (juce::int64) 1 << 40, nullptr)
        .setProperty ("d", -3.25, nullptr)
        .setProperty ("b", true, nullptr)
        .setProperty ("s", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f")), nullptr)
        .setProperty ("bin", juce::MemoryBlock ("xyz", 3), nullptr);
    juce::Array<juce::var> list { 1, "two", 3.0 };
    tree.setProperty ("list", list, nullptr);
    juce::ValueTree child ("CHILD");
    child.appendChild (juce::ValueTree ("GRANDCHILD").setProperty ("v", 1, nullptr), nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree ("EMPTY"), nullptr);

    auto block = treeBlock (tree);
    block.append ("trailing", 8); // ignored after a complete tree
    const auto read = vyk::ui::readValueTreeBounded (block.getData(), block.getSize());
    ASSERT_TRUE (read.isValid());
    // isEquivalentTo compares type, properties and children, so any kind of value read differently
    // fails here.
    EXPECT_TRUE (read.isEquivalentTo (tree));
}

TEST (ZandrelStateStream, RandomAndMutatedBlocksNeverHurt)
{
    ZandrelAudioProcessor proc;
    juce::MemoryBlock good;
    proc.getStateInformation (good);
    juce::Random random (99);

    // The fixed seed makes the 3000 blocks the same on every run, so a failure can be reproduced.
    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock block;
        if (i % 2 == 0)
        {
            // Even passes use fully random blocks of 0 to 599 bytes.
            block.setSize ((size_t) random.nextInt (600));
            random.fillBitsRandomly (block.getData(), block.getSize());
        }
        else
        {
            // Odd passes take a valid save and overwrite 1 to 4 random bytes, so many of them
            // still parse and may really change values.
            block = good;
            for (int flips = 1 + random.nextInt (4); --flips >= 0;)
                block[(size_t) random.nextInt ((int) block.getSize())] = (char) random.nextInt (256);
        }
        proc.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Since mutated blocks can be accepted, only the range is required: every normalised value
    // finite and within 0 to 1.
    for (auto* p : proc.getParameters())
    {
        EXPECT_TRUE (std::isfinite (p->getValue()));
        EXPECT_GE (p->getValue(), 0.0f);
        EXPECT_LE (p->getValue(), 1.0f);
    }
}

// Sessions and presets hold these bytes: the same settings must keep giving them, to the byte. The
// digests were taken from blocks saved when the format was settled.
TEST (ZandrelStateBytes, SameSettingsSaveTheSameBytes)
{
    // The digest is compared against fixed strings; any change to how the same settings are saved
    // shows up as a mismatch.
    const auto digestOf = vyk::test::hexDigestOf;

    ZandrelAudioProcessor defaults;
    const auto fresh = saved (defaults);
    EXPECT_EQ (fresh.getSize(), 2889u);
    EXPECT_EQ (digestOf (fresh), "d09ed9e3af0fb4b6");

    // Every parameter away from its default, with blocks processed in between.
    ZandrelAudioProcessor edited;
    // Weights step by 0.37 from -11.9: k = 0 gives -11.9 and k = 63 gives 11.41.
    for (int k = 0; k < 64; ++k)
        setPlain (edited, ZandrelAudioProcessor::makeWeightParamId (k), -11.9f + 0.37f * (float) k);
    setPlain (edited, "toleranceDb", 13.3f);
    setPlain (edited, "grMaxDb", 41.7f);
    setPlain (edited, "detectorMode", 0.0f);
    setPlain (edited, "attackMs", 5.0f);
    setPlain (edited, "holdMs", 1500.0f);
    setPlain (edited, "releaseMs", 77.0f);
    // Four silent blocks of 8 channels by 256 samples run before the save, and its bytes must
    // still match the fixed digest.
    edited.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (8, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    for (int b = 0; b < 4; ++b)
        edited.processBlock (buffer, midi);
    const auto all = saved (edited);
    EXPECT_EQ (all.getSize(), 2889u);
    EXPECT_EQ (digestOf (all), "b5cac1bc93c14762");

    // Restored from a tree the processor had to put right: a value that is not a number, one
    // between steps, one out of range.
    ZandrelAudioProcessor restored;
    auto tree = juce::ValueTree::readFromData (all.getData(), all.getSize());
    tree.getChildWithProperty ("id", "toleranceDb").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.getChildWithProperty ("id", "weight05").setProperty ("value", 3.14159, nullptr);
    tree.getChildWithProperty ("id", "releaseMs").setProperty ("value", 1.0e6, nullptr);
    const auto block = treeBlock (tree);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    const auto putRight = saved (restored);
    // The restored block, put right by the processor, must also keep its own fixed size and
    // digest.
    EXPECT_EQ (putRight.getSize(), 2872u);
    EXPECT_EQ (digestOf (putRight), "a22501537d2f0e0f");
}

// A name that is not plain UTF-8 would become a shared identifier that the framework also finds for
// the plain name: every later save in the process would write its stray bytes.
TEST (ZandrelStateStream, NamesThatAreNotPlainUtf8AreRefused)
{
    // A name's bytes as they stand, with the terminating zero.
    auto bytes = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text) + 1); };
    // Each name is "zq" followed by bytes that are not plain UTF-8 text.
    const char* names[] = { "zq\xf0", "zq\xc0\x80", "zq\xc3" "A", "zq\xc1\xbf", "zq\x80" };
    for (const char* name : names)
    {
        // The name used as a tree type, with no properties and no children.
        const auto asType = Stream().raw (bytes (name)).count (0).count (0).block();
        // The name used as a property name under type "T", with a void value and no children.
        const auto asProperty = Stream().str ("T").count (1).raw (bytes (name)).count (0).count (0).block();
        EXPECT_FALSE (vyk::ui::readValueTreeBounded (asType.getData(), asType.getSize()).isValid()) << name;
        EXPECT_FALSE (vyk::ui::readValueTreeBounded (asProperty.getData(), asProperty.getSize()).isValid()) << name;
    }
    // After the refusals, the identifier for plain "zq" still reads back as just "zq", so no
    // refused name has become shared.
    EXPECT_STREQ (juce::Identifier ("zq").toString().toRawUTF8(), "zq");

    // Plain UTF-8 beyond ASCII stays welcome.
    const auto plain = Stream().raw (bytes ("Gr\xc3\xbc\xc3\x9f")).count (1).raw (bytes ("\xe2\x82\xac")).count (0).count (0).block();
    const auto tree = vyk::ui::readValueTreeBounded (plain.getData(), plain.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (tree.hasProperty (juce::Identifier (juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")))));
}
