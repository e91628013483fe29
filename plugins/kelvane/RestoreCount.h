#pragma once

// Kelvane's count of state restores, the values handed to the message thread that carry it, and the
// processor's own writes to the host's parameters that a restore watches for.
//
// A host may restore a state on a thread of its own while blocks hand over what a run finds and the
// processor's timer, on yet another thread, writes it to the host's parameters. One rule settles
// every such crossing: a restore raises the count as it begins (odd: a restore is under way) and
// again as it ends; whatever is handed over carries the count read where it was made, and reaches
// the parameters only while that count is still the current one. What the timer wrote under an
// earlier count, and what it wrote shortly before the restore, belongs to the state replaced: for a
// while after the restore, wherever a parameter shows such a value and not what the restore brought,
// the restore's value goes back (OwnWrites).

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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
// What the processor's timer wrote to the host's parameters, and the echoes of it that a restore
// watches for.
//
// A host passes a plug-in's edits on through queues of its own: to the plug-in's controller at its
// message thread's next turn, and to the plug-in's next blocks. An edit it heard just before it loads
// a session may come back once the load has returned, or with a block during the load, and set the
// parameter again without the host being told; so may a write that crossed the load. A write may
// still come back while it is recent: it landed within echoMs, or fewer than queuedBlocks blocks have
// begun since (a host that does not process keeps it for its next block). So, as a restore ends, the
// values the timer wrote to each parameter that were recent as the restore began (the last
// `remembered` of them: a host stops listening some while before the restore begins, as it reads
// the state it loads, and what it heard last may be several writes old by then), and the last it
// wrote since or still writes, are echoes to watch for. Until echoMs have passed since the restore, a
// parameter that shows one of them, and not what the restore brought, has had an echo: the restore's
// value goes back, and a save keeps it in the meantime (a host empties its queue into the controller
// before it asks for a save). Once the load has returned, only the host's controller queue brings a
// write back, at its message thread's next turns, so the watch waits for no block. Once a write of
// the timer's own under the count the restore ended with has landed on a parameter, the host heard it
// after anything that could come back, and that parameter's watch ends. So does it once the window
// (the editor, the toolbar) begins or ends a change gesture on the parameter: what the window sets is
// the user's, never an echo, and a parameter the window holds a gesture on as the restore ends is not
// watched at all.
//
// Values are the parameters' normalised ones, as the host hears them. Only the holder of the turn at
// the correction ranges calls it, but for watching() and windowGesture(), which any thread may call
// without the turn.
template <int numParameters>
class OwnWrites
{
public:
    // A host sends its controller queue at its message thread's next turn, which a host that loads
    // several plug-ins in one go, or is busy otherwise, may come to only well after the load.
    static constexpr double echoMs = 3000.0;
    static constexpr std::uint32_t queuedBlocks = 2;
    // The timer's writes to a parameter kept for a restore to watch: at its pace, a third of a second.
    static constexpr int remembered = 32;

    // A moment: the time (ms) and the count of blocks begun so far.
    struct Moment
    {
        double ms = 0.0;
        std::uint32_t blocks = 0;
    };

    // What the timer last wrote to each parameter that was recent at `at` (NaN: nothing).
    struct Recent
    {
        float values[numParameters][remembered];
        Moment at;
    };

    OwnWrites() noexcept
    {
        for (auto& e : echoes)
            clear (e);
    }

    // The window begins (`starting`) or ends a change gesture on `parameter`. Any thread.
    void windowGesture (int parameter, bool starting) noexcept
    {
        auto& mark = windowMarks[parameter];
        auto was = mark.load (std::memory_order_relaxed);
        while (! mark.compare_exchange_weak (was, nextWindowMark (was, starting), std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
        {
        }
    }

    // The timer has taken `value` to write to `parameter`: it lands once landed() says so.
    void wrote (int parameter, float value) noexcept
    {
        auto& w = writes[parameter];
        w.newest = (w.newest + 1) % remembered;
        w.entries[w.newest] = { value, true, {} };
    }

    // The timer's last write to `parameter`, taken under `count`, has landed `now`. Where no restore
    // has come since it was taken, that parameter's watch ends.
    void landed (int parameter, RestoreCount::Value count, RestoreCount::Value current, Moment now) noexcept
    {
        auto& w = writes[parameter].newestWrite();
        w.inFlight = false;
        w.landed = now;
        if (count == current)
            clear (echoes[parameter]);
    }

    Recent recent (Moment now) const noexcept
    {
        Recent r;
        r.at = now;
        for (int k = 0; k < numParameters; ++k)
            for (int back = 0; back < remembered; ++back)
                r.values[k][back] = writes[k].entries[(writes[k].newest + remembered - back) % remembered].recentAt (now);
        return r;
    }

    // A restore ends `now`, having brought `restored` (NaN: it left that parameter as it was, and
    // nothing is watched there). `beforeIt` is what recent() gave as the restore began.
    void watch (const Recent& beforeIt, const float (&restored)[numParameters], Moment now) noexcept
    {
        for (int k = 0; k < numParameters; ++k)
        {
            auto& e = echoes[k];
            clear (e);
            e.restored = restored[k];
            e.windowMark = windowMarks[k].load (std::memory_order_acquire);
            if (! std::isfinite (restored[k]) || windowGestureOpen (e.windowMark))
                continue;
            int n = 0;
            auto watchFor = [&] (float v) {
                if (std::isfinite (v) && ! same (v, restored[k]) && ! isAmong (e, n, v))
                    e.values[n++] = v;
            };
            for (const float v : beforeIt.values[k])
                watchFor (v);
            watchFor (writes[k].newestWrite().landedSince (beforeIt.at.ms));
        }
        watchedSince = now;
        watchingAny.store (true, std::memory_order_relaxed);
    }

    // False once every watch has ended: then nothing needs the turn.
    bool watching() const noexcept { return watchingAny.load (std::memory_order_relaxed); }

    // Whether `shown`, on `parameter`, is an echo watched for.
    bool showsAnEcho (int parameter, float shown) const noexcept
    {
        return watches (parameter) && isAmong (echoes[parameter], maxEchoes, shown);
    }

    // What the restore brought for `parameter`, normalised.
    float restored (int parameter) const noexcept { return echoes[parameter].restored; }

    // Ends every watch once echoMs have passed since the restore, whether or not the host processes.
    void endIfOver (Moment now) noexcept
    {
        if (now.ms - watchedSince.ms < echoMs)
            return;
        for (auto& e : echoes)
            clear (e);
        watchingAny.store (false, std::memory_order_relaxed);
    }

    bool watches (int parameter) const noexcept
    {
        const auto& e = echoes[parameter];
        return std::isfinite (e.values[0]) && windowMarks[parameter].load (std::memory_order_acquire) == e.windowMark;
    }

private:
    static constexpr int maxEchoes = remembered + 1;
    static constexpr float none = std::numeric_limits<float>::quiet_NaN();

    struct Write
    {
        float value = none;
        bool inFlight = false;
        Moment landed;

        float recentAt (Moment now) const noexcept
        {
            const bool recent = inFlight || landed.ms >= now.ms - echoMs || now.blocks - landed.blocks < queuedBlocks;
            return recent ? value : none;
        }
        float landedSince (double ms) const noexcept { return inFlight || landed.ms >= ms ? value : none; }
    };
    // The last `remembered` writes, newest at `newest`.
    struct Writes
    {
        Write entries[remembered];
        int newest = 0;
        Write& newestWrite() noexcept { return entries[newest]; }
        const Write& newestWrite() const noexcept { return entries[newest]; }
    };
    struct Echoes
    {
        float values[maxEchoes];
        float restored;
        std::uint32_t windowMark; // the parameter's window mark as the watch began
    };

    // A parameter's window mark changes with every gesture the window begins or ends on it, and is odd
    // while one is open.
    static constexpr std::uint32_t nextWindowMark (std::uint32_t mark, bool starting) noexcept
    {
        return starting ? (mark + 1u) | 1u : (mark + 2u) & ~1u;
    }
    static constexpr bool windowGestureOpen (std::uint32_t mark) noexcept { return (mark & 1u) != 0; }

    // Normalised values of one step apart differ by far more.
    static bool same (float a, float b) noexcept { return std::abs (a - b) < 1.0e-6f; }
    static bool isAmong (const Echoes& e, int n, float v) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (std::isfinite (e.values[i]) && same (e.values[i], v))
                return true;
        return false;
    }
    static void clear (Echoes& e) noexcept
    {
        for (auto& v : e.values)
            v = none;
        e.restored = none;
        e.windowMark = 0;
    }

    Writes writes[numParameters];
    Echoes echoes[numParameters];
    std::atomic<std::uint32_t> windowMarks[numParameters] {};
    Moment watchedSince;
    std::atomic<bool> watchingAny { false };
};
} // namespace kelvane
