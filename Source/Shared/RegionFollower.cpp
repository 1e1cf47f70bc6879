#include "RegionFollower.h"

#include <numeric>

namespace
{
constexpr int capacity = SharedAudioRegion::channelCapacity;
} // namespace

RegionFollower::RegionFollower (SharedAudioRegion& r)
    : region (r)
{
    lastCursor = region.readPosition.load (std::memory_order_relaxed);
    handedUpTo = SharedAudioRegion::clampedPosition (lastCursor);

    // A reset under way counts as done: what the positions show next belongs to the pass after it.
    const auto word = region.reserved.load (std::memory_order_acquire);
    settledWord = SharedAudioRegion::isResetUnderWay (word) ? word + (1u << 16) : word;
}

void RegionFollower::commit (int handed, std::uint32_t word) noexcept
{
    handedUpTo = handed;
    settledWord = word;
}

void RegionFollower::setBlockSize (int blockSize) noexcept
{
    announcedBlockSize.store (juce::jmax (0, blockSize), std::memory_order_relaxed);
    period.store (juce::jmax (0, blockSize), std::memory_order_relaxed);
    // The reader's thread starts learning the period afresh at its next take.
    announcements.fetch_add (1, std::memory_order_release);
}

void RegionFollower::forgetPeriodOnAnnouncement() noexcept
{
    if (const auto count = announcements.load (std::memory_order_acquire); count != announcementsSeen)
    {
        announcementsSeen = count;
        passDivisor = earlierDivisor = 0;
    }
}

void RegionFollower::observeAdvance (int samples, int blockSize) noexcept
{
    // Long blocks restart at 0 one by one: their positions tell no period.
    if (samples <= 0 || blockSize <= 0 || isLongBlock (blockSize))
        return;

    passDivisor = std::gcd (passDivisor, samples);
    const auto divisor = std::gcd (earlierDivisor, passDivisor);
    period.store (divisor < blockSize && divisor >= minimumPeriod ? divisor : blockSize, std::memory_order_relaxed);
}

void RegionFollower::turnPassDivisor() noexcept
{
    earlierDivisor = passDivisor;
    passDivisor = 0;
}

void RegionFollower::step (Step s) const
{
    if (betweenSteps)
        betweenSteps (s);
}

void RegionFollower::startPass() noexcept
{
    onGrid = true;
    printedLength = 0;
    turnPassDivisor();
}

std::uint64_t RegionFollower::fingerprint (const float* left, const float* right, int length) noexcept
{
    // FNV-1a over the bits of a few hundred samples: any change a relay makes to a block
    // of real audio shows, and the cost stays fixed however long the block is.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash] (const float* samples, int index)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + index, sizeof (bits));
        hash = (hash ^ bits) * 0x100000001b3ull;
    };

    if (length <= 0)
        return hash;

    const auto stride = juce::jmax (1, length / 256);

    for (int i = 0; i < length; i += stride)
    {
        mix (left, i);
        mix (right, i);
    }

    mix (left, length - 1);
    mix (right, length - 1);
    return hash;
}

int RegionFollower::inferPassEnd (int cursor, int written, int blockSize, int& lost) const noexcept
{
    // Blocks of one size from a restart at 0 end the pass at the last multiple that fits.
    if (blockSize > 0 && onGrid && cursor % blockSize == 0 && written % blockSize == 0)
        return juce::jmax (cursor, capacity / blockSize * blockSize);

    // A period learned from the advances is not used here: a reader that only ever sees
    // several periods at once learns a multiple of it, and a host that splits a block learns a
    // divisor, so a tail found from it could skip samples unseen or hand over an earlier
    // pass's. Polling at the learned period keeps the cursor at the pass's end instead.

    // Otherwise the pass ended after capacity - n, where n, the first block behind the
    // restart, is no longer than `written` or the announced size; but where exactly is
    // unknown, and what lies behind the cursor may be an earlier pass's samples. Nothing of
    // it is handed over; what was surely stored there counts as lost.
    const auto firstBlock = blockSize > 0 ? juce::jmin (written, blockSize) : written;
    lost = juce::jmax (0, capacity - firstBlock + 1 - cursor);
    return cursor;
}

RegionFollower::Plan RegionFollower::plan (int cursor, int written, int blockSize)
{
    Plan p;
    p.newCursor = written;

    // Only a relay going away clears the write position alone; its successor resets both.
    if (written == 0)
    {
        if (cursor > 0)
        {
            p.restarted = true;
            startPass();
        }

        return p;
    }

    auto restarted = written < cursor;

    // A long block restarts at 0 and may end where the last one did: only its samples show it.
    if (! restarted && isLongBlock (blockSize) && cursor > 0 && printedLength == cursor)
        restarted = fingerprint (region.leftSamples, region.rightSamples, cursor) != storedPrint;

    if (! restarted)
    {
        p.head = { cursor, written };

        if (cursor > 0)
            observeAdvance (written - cursor, blockSize);

        if (blockSize > 0 && written % blockSize != 0)
            onGrid = false;

        return p;
    }

    p.restarted = true;
    p.tail = { cursor, inferPassEnd (cursor, written, blockSize, p.lost) };
    p.head = { 0, written };
    // After a restart at 0 the relay stores whole blocks from 0: the head is an advance too.
    // (After a reset it is not: a host may split the block a transport change falls in.)
    turnPassDivisor();
    observeAdvance (written, blockSize);
    onGrid = blockSize > 0 && written % blockSize == 0;
    return p;
}

RegionFollower::Plan RegionFollower::planAfterResets (int resets, std::uint32_t word, int written, int blockSize)
{
    Plan p;
    const auto passEnd = SharedAudioRegion::resetPassEnd (word);

    // A relay records only a reset that cut off samples, so a pass end of 0 is no relay's.
    if (resets == 1 && passEnd > 0)
    {
        if (passEnd >= handedUpTo)
        {
            p.tail = { handedUpTo, passEnd };
        }
        else
        {
            // The pass restarted at 0 before the reset, unseen: its end before the restart is
            // found as for any restart, and what followed the restart lies under the new pass.
            const auto end = inferPassEnd (handedUpTo, passEnd, blockSize, p.lost);
            p.tail = { handedUpTo, end };
            p.lost += passEnd;
        }
    }
    else if (resets > 1)
    {
        // The passes between are overwritten. Each reset recorded cut off at least one
        // sample, the last one passEnd of them; the first pass's tail is unknown.
        p.lost = juce::jmin (capacity, passEnd + resets - 2);
    }

    // A tail the new pass has come up to (less the block that may be under way) is gone; it is
    // not copied, so tail and head never hold more than the areas.
    if (p.tail.length() > 0 && written + (blockSize > 0 ? blockSize : capacity) > p.tail.start)
    {
        p.lost += p.tail.length();
        p.tail = {};
    }

    startPass();
    p.restarted = true;
    p.head = { 0, written };
    p.newCursor = written;
    onGrid = blockSize > 0 && written % blockSize == 0;
    return p;
}

RegionFollower::Take RegionFollower::take (juce::AudioBuffer<float>& copy)
{
    // Acquire: a settled reset word makes the reset it records, and every sample stored before
    // it, visible to the loads below.
    const auto word = region.reserved.load (std::memory_order_acquire);
    const auto cursorValue = region.readPosition.load (std::memory_order_relaxed);
    step (Step::loadedCursor);

    // Acquire: the relay stores the samples before it advances the write position.
    const auto written = SharedAudioRegion::clampedPosition (region.writePosition.load (std::memory_order_acquire));

    // A reset the positions showed has stored its odd word before it: the word loaded after
    // them differs from the first.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto wordAfter = region.reserved.load (std::memory_order_relaxed);
    const auto wordMoved = [this, word]
    {
        std::atomic_thread_fence (std::memory_order_acquire);
        return region.reserved.load (std::memory_order_relaxed) != word;
    };

    auto wordToSettle = word;
    auto resets = 0;

    if (wordAfter != word)
    {
        // The positions may lie on either side of a reset: the next take sees which.
        unsettledTakes = 0;
        return {};
    }

    if (SharedAudioRegion::isResetUnderWay (word))
    {
        if (++unsettledTakes <= maximumUnsettledTakes)
            return {};

        // Left odd by a relay that stopped mid-reset, or written by another process: the reset
        // counts as done, and the positions alone are followed until the word moves on.
        wordToSettle = word + (1u << 16);
    }
    else
    {
        unsettledTakes = 0;
        // Both sequences are even; each reset advanced it by two.
        resets = (std::uint16_t) (SharedAudioRegion::resetSequence (word) - SharedAudioRegion::resetSequence (settledWord)) / 2;
    }

    const auto blockSize = announcedBlockSize.load (std::memory_order_relaxed);
    forgetPeriodOnAnnouncement();

    // Only a reset moves the cursor behind this follower's back.
    if (resets == 0 && cursorValue != lastCursor)
        startPass();

    const auto p = resets == 0 ? plan (SharedAudioRegion::clampedPosition (cursorValue), written, blockSize)
                               : planAfterResets (resets, word, written, blockSize);
    step (Step::loadedWritePosition);

    // The take is claimed before it is copied. A reset clears readPosition together with
    // writePosition, so a failed claim means one landed since the cursor was read (the next
    // take starts from it), and once readPosition holds the new cursor any later reset
    // shows there, unless the cursor was 0 before and after (see below).
    // (A cursor that stays put needs no claim: a locked write to the line the relay stores
    // its positions in, at every poll, would only slow the relay's blocks down.)
    if (p.newCursor != cursorValue)
    {
        auto expected = cursorValue;

        if (! region.readPosition.compare_exchange_strong (expected, (std::int32_t) p.newCursor, std::memory_order_relaxed))
            return {};
    }

    lastCursor = (std::int32_t) p.newCursor;
    const auto length = p.tail.length() + p.head.length();

    if (length == 0)
    {
        commit (p.newCursor, wordToSettle);
        return { 0, 0, p.lost };
    }

    step (Step::claimed);

    // A cursor above 0 cannot have been reset under the claim, or the claim would have
    // failed. A cursor of 0 can: then a write position that went back since it was loaded
    // shows the reset (or a restart at 0 after a whole pass), and the head, from 0, may be
    // rewritten under the copy: it is given up and the next take starts at 0. Had blocks
    // already refilled the areas past the new cursor, the head holds their samples, complete
    // by now.
    const auto confirmed = SharedAudioRegion::clampedPosition (region.writePosition.load (std::memory_order_acquire));

    if (cursorValue == 0 && confirmed < p.newCursor)
    {
        auto claimed = (std::int32_t) p.newCursor;

        if (region.readPosition.compare_exchange_strong (claimed, 0, std::memory_order_relaxed))
            lastCursor = 0;

        startPass();

        // A recorded reset: the next take starts from this one's place and takes its tail. A
        // pass after a reset that went back unrecorded can only have restarted; that take
        // plans afresh too.
        if (resets > 0 || wordMoved())
            return {};

        commit (0, wordToSettle);
        return { 0, 0, p.lost };
    }

    // Long blocks: what the head held before the copy, to tell a copy the relay overtook.
    const auto before = isLongBlock (blockSize) ? fingerprint (region.leftSamples, region.rightSamples, p.newCursor) : 0;
    int at = 0;

    for (const auto& span : { p.tail, p.head })
    {
        copy.copyFrom (0, at, region.leftSamples + span.start, span.length());
        copy.copyFrom (1, at, region.rightSamples + span.start, span.length());
        at += span.length();
    }

    step (Step::copied);

    // The copy's loads come before the checks. The relay fences its resets, so a reset that
    // reached the copied samples shows in readPosition (or, where the cursor stayed at 0, in
    // the reset word), and the copy is dropped: a recorded reset leaves this take uncommitted,
    // so the next one hands over what it cut off. A restart at 0 shows as the write position
    // going back: the relay has since stored [0, now) and may be storing one more block behind
    // it; only a copy reaching down there may be torn.
    std::atomic_thread_fence (std::memory_order_acquire);

    const auto cursorMoved = region.readPosition.load (std::memory_order_relaxed) != p.newCursor;

    if (const auto moved = wordMoved(); cursorMoved || moved)
    {
        if (moved)
            return {};

        commit (p.newCursor, wordToSettle);
        return { 0, 0, p.lost };
    }

    if (const auto now = SharedAudioRegion::clampedPosition (region.writePosition.load (std::memory_order_relaxed)); now < confirmed)
    {
        const auto lowestCopied = p.tail.length() > 0 && p.head.length() == 0 ? p.tail.start : p.head.start;
        const auto reach = now + (blockSize > 0 ? blockSize : capacity);

        if (reach > lowestCopied)
        {
            commit (p.newCursor, wordToSettle);
            return { 0, 0, juce::jmin (capacity, p.lost + length) };
        }
    }
    else if (p.tail.length() > 0 && now + (blockSize > 0 ? blockSize : capacity) > p.tail.start)
    {
        // The pass after the restart or reset has come up to the tail, which still belonged to
        // the pass before: the relay was that far ahead, and the tail may hold either. Only
        // the head is handed over.
        commit (p.newCursor, wordToSettle);
        return { p.tail.length(), p.head.length(), p.lost + p.tail.length() };
    }

    if (isLongBlock (blockSize))
    {
        printedLength = p.newCursor;
        storedPrint = before;

        // The relay stores a block from index 0 on, as the copy reads it: a copy that differs
        // from what was there before it was overtaken and holds parts of two blocks. Nothing
        // is handed over; the next take sees the stored samples differ from this copy and
        // takes the block again, whole.
        if (p.restarted)
        {
            storedPrint = fingerprint (copy.getReadPointer (0, p.tail.length()), copy.getReadPointer (1, p.tail.length()), p.head.length());

            if (storedPrint != before)
            {
                // Nothing of this pass is handed over yet.
                commit (0, wordToSettle);
                return { 0, 0, p.lost };
            }
        }
    }

    commit (p.newCursor, wordToSettle);
    return { 0, length, p.lost };
}
