#pragma once

// Reading state blocks and preset files, which come from outside (a host's session, a file on
// disk): nothing in them may make a restore allocate or recurse without bound, or read past the
// end of the bytes.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace vyk::ui
{
// Deepest nesting of trees and arrays in a value-tree stream (a parameter tree needs 2), and the
// most properties one tree may carry.
constexpr int maxTreeDepth = 32;
constexpr int maxPropertiesPerTree = 4096;

// Most tag and attribute (or tree type and property) names one state block may carry: each becomes
// a shared identifier, and the framework's table of those grows ever slower with its size.
constexpr int maxNamesPerState = 1 << 18;

// The XML inside the framework's binary XML envelope ("VC2!", the text's length as 32 bits
// little-endian, the text), or nullptr when the bytes are not such an envelope, when the text is
// cut short or does not parse completely, when it declares a document type (whose entities the
// parser would expand), or when it nests deeper than the recursive parser can safely take.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, size_t numBytes);

// The tree a framework binary value-tree stream holds, or an invalid tree when the bytes are
// refused: every count and size is checked against the bytes really there before anything is
// allocated, nesting is limited, and a stream that ends early or is malformed anywhere is refused
// as a whole. Bytes after a complete tree are ignored, as the framework's own reader does.
juce::ValueTree readValueTreeBounded (const void* data, size_t numBytes);

// Removes every "value" property, anywhere in the tree, that does not hold a finite number, so
// that such a value counts as missing.
void removeNonFiniteValues (juce::ValueTree& tree);
} // namespace vyk::ui
