#pragma once

// What the saved-bytes tests hold a product's state blocks to: the 64-bit FNV-1a digest of the
// bytes, as a number or as hexadecimal text.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace vyk::test
{
inline std::uint64_t digestOf (const juce::MemoryBlock& block)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < block.getSize(); ++i)
        h = (h ^ (std::uint8_t) block[i]) * 0x100000001b3ull;
    return h;
}

inline std::string hexDigestOf (const juce::MemoryBlock& block)
{
    return juce::String::toHexString ((juce::int64) digestOf (block)).toStdString();
}
} // namespace vyk::test
