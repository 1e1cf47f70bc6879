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

    This header is shared with the standalone application and depends on nothing but the
    standard library.
*/
struct SharedAudioRegion
{
    static constexpr const char* name = "RelayMemory";
    static constexpr int channelCapacity = 48000;
    static constexpr std::size_t totalSize = 384020;

    std::uint8_t reserved[4];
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

    /** Clears writePosition and readPosition with a single 8-byte store.

        Both resets are fenced: no sample written after a reset becomes visible before it, so
        a reader whose copy saw such a sample sees the reset when it loads the positions after
        the copy. */
    void resetPositions() noexcept;

    /** Clears writePosition only (4 bytes); readPosition keeps its value. */
    void resetWritePosition() noexcept
    {
        writePosition.store (0, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
    }
};

static_assert (sizeof (std::atomic<std::int32_t>) == 4 && std::atomic<std::int32_t>::is_always_lock_free);
static_assert (sizeof (std::atomic<std::uint8_t>) == 1 && std::atomic<std::uint8_t>::is_always_lock_free);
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
}
