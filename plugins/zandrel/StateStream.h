#pragma once

// Reading the saved state: the framework's binary value-tree stream, read with bounds.
// A state block comes from outside (a host's session, a preset file), so every count and size in
// it is checked against the bytes that are really there before anything is allocated, nesting is
// limited, and a stream that ends early or is malformed anywhere is refused as a whole.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace zandrel
{
// Deepest nesting of trees and arrays that a state may hold (the parameter tree needs 2).
constexpr int maxStateDepth = 32;

// The tree the bytes hold, or an invalid tree when they are refused. Bytes after a complete tree
// are ignored, as the framework's own reader does.
juce::ValueTree readValueTreeBounded (const void* data, size_t numBytes);

// Removes every "value" property, anywhere in the tree, that does not hold a finite number, so
// that such a value counts as missing.
void removeNonFiniteValues (juce::ValueTree& tree);
} // namespace zandrel
