#pragma once

#include "Shared/SharedAudioRegion.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>

/**
    Follows the blocks a relay stores in the shared region, losing none that the region's
    format lets a reader recover.

    The relay stores each block whole at writePosition, or restarts at index 0 when the
    block would not fit behind it, and resets both positions at each transport command. The
    region tells a reader where writing stands, never where a pass ended, so a reader that
    finds the write position behind its cursor has to work out how far the pass went:

    - blocks of the announced size B, counted from a restart at 0, end every pass at the last
      multiple of B that fits: that tail is taken before what follows the restart;
    - B may be only the largest block the host uses (an LV2 host announces its bound and runs
      shorter periods): blocks of one shorter size P advance the write position by multiples
      of P, so the greatest common divisor of the advances seen in this pass and the one
      before, when at least minimumPeriod, is reported as the period (getPeriod()), which the
      reader polls at and playback sizes its delay from. The first position after a reset is
      no advance: a host may split the block a transport change falls in (Ardour does). The
      pass end is still found only from B: a period learned from what a reader happened to
      see may be a multiple or a divisor of the real one;
    - blocks of other sizes leave the end unknown: the tail is never played, since it may
      hold samples of an earlier pass, and what it surely held is counted as lost;
    - blocks longer than half the areas each restart at 0, often leaving writePosition where
      it was: a change of the stored samples (a sparse fingerprint) tells a new block, and a
      copy that the relay was still overwriting is dropped and taken again.

    A relay a whole pass ahead (a reader held off for about a second) cannot be told from one
    that is not, except while a take is under way: a tail the new pass has reached by then is
    dropped and counted.

    A reset of the positions (every transport command) starts a new pass at 0 wherever the
    last one stood. The relay records that end in the region's reset word (see
    SharedAudioRegion::resetWord()) before it resets, so when exactly one reset went by since
    this follower's last take, what it had not taken of the pass the reset cut off is handed
    over before the new pass, unless the new pass has reached it by the end of the copy. What
    cannot be recovered (several resets, a tail overrun, a restart at 0 and a reset both
    unseen) is counted as lost. A take that a reset overlapped hands over nothing and keeps
    its old place, so the next take recovers the tail. A relay that records nothing (the word
    never changes) is followed by its positions alone.

    The cursor lives in readPosition, so the relay's editor can show it. Everything here runs
    on the reader's thread except setSource().
*/
class RegionFollower
{
public:
    /** The points between the steps of take(), where tests can act on the region. */
    enum class Step
    {
        loadedCursor,
        loadedWritePosition,
        claimed,
        copied
    };

    /** Indices [start, end) of both channel areas. */
    struct Span
    {
        int start = 0, end = 0;

        int length() const noexcept { return end - start; }
        bool operator== (const Span&) const = default;
    };

    /** What one take() handed over: `length` samples from index `offset` of the copy, in
        order, and `lost` samples the relay stored that were skipped and will never be handed
        over. */
    struct Take
    {
        int offset = 0;
        int length = 0;
        int lost = 0;
    };

    explicit RegionFollower (SharedAudioRegion& region);

    /** The largest block the relay's host announced (0: unknown). Any thread. */
    void setBlockSize (int blockSize) noexcept;
    int getBlockSize() const noexcept { return announcedBlockSize.load (std::memory_order_relaxed); }

    /** The host's period as the write positions show it: the announced size, or the shorter
        block every advance seen in this pass and the one before is a multiple of (0:
        unknown). Any thread. */
    int getPeriod() const noexcept { return period.load (std::memory_order_relaxed); }

    /** The shortest period the positions are trusted to show: below it, a common divisor of
        the positions more likely comes from blocks of varying sizes. */
    static constexpr int minimumPeriod = 64;

    /** Takes in a row that may find the same reset under way before the word is taken for
        one a relay left unfinished (it stopped mid-reset, or another process wrote it). */
    static constexpr int maximumUnsettledTakes = 32;

    /** Moves the cursor past what the relay stored since the last call and copies it into the
        first two channels of copy (at least capacity long). Nothing is handed over twice or
        out of order: a take that a reset of the positions overlapped hands over nothing (and
        the next one takes what the reset cut off). */
    Take take (juce::AudioBuffer<float>& copy);

    /** Called at each Step of every take(), for tests; empty by default. */
    std::function<void (Step)> betweenSteps;

private:
    struct Plan
    {
        Span tail, head; // handed over in this order
        int newCursor = 0;
        int lost = 0;
        bool restarted = false; // the relay began writing at 0 again
    };

    Plan plan (int cursor, int written, int blockSize);
    Plan planAfterResets (int resets, std::uint32_t word, int written, int blockSize);
    void commit (int handedUpTo, std::uint32_t word) noexcept;
    int inferPassEnd (int cursor, int written, int blockSize, int& lost) const noexcept;
    void forgetPeriodOnAnnouncement() noexcept;
    void observeAdvance (int samples, int blockSize) noexcept;
    void turnPassDivisor() noexcept;
    void startPass() noexcept;
    void step (Step s) const;

    static bool isLongBlock (int blockSize) noexcept { return blockSize > SharedAudioRegion::channelCapacity / 2; }

    /** A cheap fingerprint of [0, length) of both areas: a few hundred samples spread over it. */
    static std::uint64_t fingerprint (const float* left, const float* right, int length) noexcept;

    SharedAudioRegion& region;
    std::atomic<int> announcedBlockSize { 0 };
    std::atomic<unsigned> announcements { 0 }; // counts setBlockSize() calls
    std::atomic<int> period { 0 };

    unsigned announcementsSeen = 0;
    int passDivisor = 0;    // the gcd of the advances of the write position seen in this pass
    int earlierDivisor = 0; // ... and in the pass before

    std::int32_t lastCursor = 0;   // the readPosition this follower last stored
    std::uint32_t settledWord = 0; // the reset word as of the last take that counted (its sequence even)
    int handedUpTo = 0;            // where that take left its pass: what lies behind is handed over or counted
    int unsettledTakes = 0;        // takes in a row that found the same reset under way
    bool onGrid = true;            // every write position seen in this pass is a multiple of the block size
    std::uint64_t storedPrint = 0; // long blocks: the fingerprint of [0, printedLength) when last taken
    int printedLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegionFollower)
};
