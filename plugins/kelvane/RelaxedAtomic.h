#pragma once

#include <atomic>

namespace kelvane
{
// A value shared between the audio thread and the editor without a lock: every access is one
// relaxed atomic load or store, so neither side ever sees a torn value. Reads and writes look like
// those of a plain field.
template <typename T>
class RelaxedAtomic
{
public:
    RelaxedAtomic() noexcept : value (T {}) {}
    RelaxedAtomic (T initial) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic&) = delete;

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T v) noexcept { value.store (v, std::memory_order_relaxed); }
    T exchange (T v) noexcept { return value.exchange (v, std::memory_order_relaxed); }

    operator T() const noexcept { return load(); }
    RelaxedAtomic& operator= (T v) noexcept
    {
        store (v);
        return *this;
    }
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

private:
    std::atomic<T> value;
    static_assert (std::atomic<T>::is_always_lock_free, "shared fields must be lock-free");
};
} // namespace kelvane
