#pragma once

// Kelvane's count of state restores, and the values handed to the message thread that carry it.
//
// A host may restore a state on a thread of its own while blocks hand over what a run finds and the
// processor's timer, on yet another thread, writes it to the host's parameters. One rule settles
// every such crossing: a restore raises the count as it begins (odd: a restore is under way) and
// again as it ends; whatever is handed over carries the count read where it was made, and reaches
// the parameters only while that count is still the current one. What the timer writes it takes
// under the current count, and reads the count again once the writes have ended: a restore that
// began meanwhile wins, and the timer writes what that restore brought back over what it wrote.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace kelvane
{
class RestoreCount
{
public:
    using Value = std::uint32_t;

    static constexpr bool underway (Value count) noexcept { return (count & 1u) != 0; }

    // Read with the strongest ordering: a reader that has just written a parameter sees a restore
    // that replaced the parameters before that write landed.
    Value current() const noexcept { return count.load (std::memory_order_seq_cst); }
    void begin() noexcept { count.fetch_add (1, std::memory_order_seq_cst); }
    void end() noexcept { count.fetch_add (1, std::memory_order_seq_cst); }

private:
    std::atomic<Value> count { 0 };
};

// One value for the message thread, with the restore count it belongs to; a newer one replaces it.
// Publishing is one release store, taking one exchange: lock-free, for the audio thread.
template <typename T>
class CountedSlot
{
    static_assert (sizeof (T) == sizeof (std::uint32_t), "a slot packs a 32-bit value with its count");

public:
    void publish (T value, RestoreCount::Value count) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        word.store ((std::uint64_t (count) << 32) | bits, std::memory_order_release);
    }

    // Empties the slot; true, with the value, where it held one published under `current`.
    bool take (RestoreCount::Value current, T& value) noexcept
    {
        const auto taken = word.exchange (empty, std::memory_order_acq_rel);
        if (taken == empty || RestoreCount::Value (taken >> 32) != current)
            return false;
        const auto bits = std::uint32_t (taken);
        std::memcpy (&value, &bits, sizeof (value));
        return true;
    }

    void clear() noexcept { word.store (empty, std::memory_order_release); }
    bool isEmpty() const noexcept { return word.load (std::memory_order_relaxed) == empty; }

private:
    // An odd count, which is never current when the message thread takes.
    static constexpr std::uint64_t empty = ~std::uint64_t (0);
    std::atomic<std::uint64_t> word { empty };
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "slots must be lock-free");
};
} // namespace kelvane
