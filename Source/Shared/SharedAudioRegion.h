#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/**
    The byte layout of the shared memory object "RelayMemory" that the plug-in and the
    standalone application both map.

    There is no lock between the two processes: every field has one writer. Flags and
    positions are accessed as atomics of their exact width so that no reader ever sees a
    torn value; the samples are plain memory. The object is written by another process, so
    every value read from it is checked before it is used as an index (see
    clampedWritePosition()).

    A reset of the positions cuts the relay's pass short, and the positions alone cannot say
    where it ended: each reset that cuts off written samples first records that end in
    `reserved`, so that a reader can still take them (see resetWord()).

    This header is shared with the standalone application and depends on nothing but the
    standard library.
*/
struct SharedAudioRegion
{
    static constexpr const char* name = "RelayMemory";
    static constexpr int channelCapacity = 48000;
    static constexpr std::size_t totalSize = 384020;

    /** The relay's record of its resets (see resetWord()); 0 in a new object. Peers that
        predate it leave it alone and ignore it. */
    std::atomic<std::uint32_t> reserved;
    float leftSamples[channelCapacity];
    float rightSamples[channelCapacity];
    std::atomic<std::int32_t> writePosition;
    std::atomic<std::int32_t> readPosition;
    std::atomic<std::uint8_t> isRelayAudioActive;
    std::atomic<std::uint8_t> isRelayEnabled;
    std::atomic<std::uint8_t> isStandaloneOnline;
    std::atomic<std::uint8_t> isRelayPresent;
    std::atomic<std::uint8_t> isRecording;
    std::uint8_t spare[3];

    //==============================================================================
    /** A flag counts as set when its byte is not zero; another process may write any value. */
    static bool isSet (const std::atomic<std::uint8_t>& flag) noexcept
    {
        return flag.load (std::memory_order_relaxed) != 0;
    }

    static void setFlag (std::atomic<std::uint8_t>& flag, bool shouldBeSet) noexcept
    {
        flag.store (shouldBeSet ? 1 : 0, std::memory_order_relaxed);
    }

    /** A position as an index that is safe to use: a value outside 0..capacity, which only
        another process can have written, counts as 0. */
    static std::int32_t clampedPosition (std::int32_t position) noexcept
    {
        return (position < 0 || position > channelCapacity) ? 0 : position;
    }

    std::int32_t clampedWritePosition() const noexcept
    {
        return clampedPosition (writePosition.load (std::memory_order_relaxed));
    }

    //==============================================================================
    /** The word the relay keeps in `reserved`: a sequence in the high half, the write position
        a reset cut off in the low half (0..48000).

        The sequence works as a sequence lock: it is odd while a reset is under way and
        advances by two with each reset that cut off written samples (a reset with nothing
        written since the last one records nothing). The relay stores the odd word, fences,
        resets, fences and stores the even word; a reader that loads an even word (acquire)
        sees the reset it records, and one that sees a reset (acquire) sees at least the odd
        word. */
    static constexpr std::uint32_t resetWord (std::uint16_t sequence, std::int32_t passEnd) noexcept
    {
        return ((std::uint32_t) sequence << 16) | (std::uint16_t) passEnd;
    }

    static constexpr std::uint16_t resetSequence (std::uint32_t word) noexcept { return (std::uint16_t) (word >> 16); }

    static constexpr bool isResetUnderWay (std::uint32_t word) noexcept { return (resetSequence (word) & 1) != 0; }

    /** The pass end a word records, safe as an index: above 48000 (only another process can
        have written that) counts as 0. */
    static std::int32_t resetPassEnd (std::uint32_t word) noexcept { return clampedPosition ((std::int32_t) (word & 0xffffu)); }

    /** Clears writePosition and readPosition with a single 8-byte store, recording in
        `reserved` where the pass it cuts off ended.

        Both resets are fenced: no sample written after a reset becomes visible before it, so
        a reader whose copy saw such a sample sees the reset when it loads the positions after
        the copy. Only the relay resets. */
    void resetPositions() noexcept;

    /** Clears writePosition only (4 bytes), recording the pass end as resetPositions() does;
        readPosition keeps its value. */
    void resetWritePosition() noexcept
    {
        const auto settled = beginReset();
        writePosition.store (0, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        endReset (settled);
    }

private:
    /** Stores the odd word of a reset that cuts off written samples and returns the even word
        that ends it (0: nothing written since the last reset, nothing recorded). */
    std::uint32_t beginReset() noexcept
    {
        const auto passEnd = clampedWritePosition();

        if (passEnd == 0)
            return 0;

        // The next even sequence: one left odd by a relay that stopped mid-reset ends too.
        const auto settled = (std::uint16_t) ((resetSequence (reserved.load (std::memory_order_relaxed)) + 2u) & ~1u);
        reserved.store (resetWord ((std::uint16_t) (settled - 1u), passEnd), std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        return resetWord (settled, passEnd); // never 0: passEnd is not
    }

    /** After the reset's store and its release fence. */
    void endReset (std::uint32_t settled) noexcept
    {
        if (settled != 0)
            reserved.store (settled, std::memory_order_relaxed);
    }
};

static_assert (sizeof (std::atomic<std::int32_t>) == 4 && std::atomic<std::int32_t>::is_always_lock_free);
static_assert (sizeof (std::atomic<std::uint8_t>) == 1 && std::atomic<std::uint8_t>::is_always_lock_free);
static_assert (sizeof (std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);
static_assert (offsetof (SharedAudioRegion, reserved) == 0);
static_assert (offsetof (SharedAudioRegion, leftSamples) == 4);
static_assert (offsetof (SharedAudioRegion, rightSamples) == 192004);
static_assert (offsetof (SharedAudioRegion, writePosition) == 384004);
static_assert (offsetof (SharedAudioRegion, readPosition) == 384008);
static_assert (offsetof (SharedAudioRegion, isRelayAudioActive) == 384012);
static_assert (offsetof (SharedAudioRegion, isRelayEnabled) == 384013);
static_assert (offsetof (SharedAudioRegion, isStandaloneOnline) == 384014);
static_assert (offsetof (SharedAudioRegion, isRelayPresent) == 384015);
static_assert (offsetof (SharedAudioRegion, isRecording) == 384016);
static_assert (offsetof (SharedAudioRegion, spare) == 384017);
static_assert (sizeof (SharedAudioRegion) == SharedAudioRegion::totalSize);

// The two positions sit at offset 384004, which is 4 modulo 64: the 8 bytes lie inside one
// cache line of the page-aligned mapping, where x86-64 guarantees that one 8-byte store is
// single-copy atomic even though it is not 8-byte aligned.
static_assert (offsetof (SharedAudioRegion, writePosition) % 64 + 8 <= 64);

inline void SharedAudioRegion::resetPositions() noexcept
{
    const auto settled = beginReset();
    auto* const positions = reinterpret_cast<unsigned char*> (&writePosition);
#if defined(__x86_64__)
    asm volatile("movq $0, (%0)"
                 :
                 : "r"(positions)
                 : "memory");
#else
    // Other architectures do not promise atomicity for an unaligned 8-byte store; fall back
    // to the compiler's atomic store of an under-aligned 64-bit value.
    using UnalignedWord = std::uint64_t __attribute__ ((aligned (4)));
    __atomic_store_n (reinterpret_cast<UnalignedWord*> (positions), std::uint64_t { 0 }, __ATOMIC_RELAXED);
#endif
    std::atomic_thread_fence (std::memory_order_release);
    endReset (settled);
}
