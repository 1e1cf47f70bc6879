#pragma once

#include "Connection/SharedAudioRegion.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/**
    Follows the audio a relay writes into the shared region and hands it on.

    The relay stores each block whole at writePosition, or restarts at index 0 when the
    block would not fit, and resets both positions at each transport command. This thread
    polls every few milliseconds, takes what lies between its cursor (kept in readPosition,
    so the relay's editor can show it) and writePosition, and passes a private copy of it to
    the consumer. Audio counts only while the relay marks it active.
*/
class RelayAudioReader : private juce::Thread
{
public:
    struct Consumer
    {
        virtual ~Consumer() = default;

        /** Called on the reader thread with up to one region's worth of samples. */
        virtual void relayAudioRead (const float* left, const float* right, int numSamples) = 0;

        /** Called on the reader thread at every poll with the relay's isRelayAudioActive. */
        virtual void relayActivity (bool /*active*/) {}
    };

    /** The samples to take next: indices [start, end) of both channel areas. */
    struct Span
    {
        int start = 0, end = 0;

        int length() const noexcept { return end - start; }
        bool operator== (const Span&) const = default;
    };

    /** Where the samples between cursor and writePosition lie; both are already clamped to
        0..capacity. */
    static Span nextSpan (int cursor, int writePosition) noexcept;

    /** The points between the steps of takeNewSamples(). */
    enum class Step
    {
        loadedCursor,
        loadedWritePosition,
        claimed,
        copied
    };

    /** One poll's work on the region: moves the cursor past the samples stored since the last
        poll and copies them into the first two channels of copy (at least capacity long).
        Returns their span, or an empty one when there are none or a reset of the positions
        overlapped the poll, so that nothing is handed on twice or out of order.
        betweenSteps (Step) is called at each point, for tests that act on the region there. */
    template <typename BetweenSteps>
    static Span takeNewSamples (SharedAudioRegion& region, juce::AudioBuffer<float>& copy, BetweenSteps&& betweenSteps);

    RelayAudioReader (SharedAudioRegion& region, Consumer* consumer, int pollIntervalMs = 1);
    ~RelayAudioReader() override;

    void start();
    void stop();

    /** Samples per channel passed to the consumer so far. */
    juce::int64 getSamplesRead() const noexcept { return samplesRead.load(); }

private:
    void run() override;
    void pollOnce();

    SharedAudioRegion& region;
    Consumer* const consumer;
    const int pollIntervalMs;
    juce::AudioBuffer<float> copy;
    std::atomic<juce::int64> samplesRead { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayAudioReader)
};

template <typename BetweenSteps>
RelayAudioReader::Span RelayAudioReader::takeNewSamples (SharedAudioRegion& region, juce::AudioBuffer<float>& copy, BetweenSteps&& betweenSteps)
{
    const auto cursor = region.readPosition.load (std::memory_order_relaxed);
    betweenSteps (Step::loadedCursor);

    // Acquire: the relay stores the samples before it advances the write position.
    const auto written = SharedAudioRegion::clampedPosition (region.writePosition.load (std::memory_order_acquire));
    const auto span = nextSpan (SharedAudioRegion::clampedPosition (cursor), written);
    betweenSteps (Step::loadedWritePosition);

    // The span is claimed before it is copied. A reset clears readPosition together with
    // writePosition, so a failed claim means one landed since the cursor was read (the next
    // poll starts from it), and once readPosition holds span.end, which is never 0, any later
    // reset shows there.
    if (span.end != cursor)
    {
        auto expected = cursor;

        if (! region.readPosition.compare_exchange_strong (expected, (std::int32_t) span.end, std::memory_order_relaxed))
            return {};
    }

    if (span.length() == 0)
        return {};

    betweenSteps (Step::claimed);

    // A cursor that was already 0 shows no reset between its load and the claim; the write
    // position does, by going back. Then the span may be rewritten under the copy: it is
    // given up and the next poll starts at 0, as after any restart. Had blocks already
    // refilled the areas past span.end, the span holds their samples, complete by now.
    const auto confirmed = SharedAudioRegion::clampedPosition (region.writePosition.load (std::memory_order_acquire));

    if (confirmed < span.end)
    {
        auto expected = (std::int32_t) span.end;
        region.readPosition.compare_exchange_strong (expected, 0, std::memory_order_relaxed);
        return {};
    }

    copy.copyFrom (0, 0, region.leftSamples + span.start, span.length());
    copy.copyFrom (1, 0, region.rightSamples + span.start, span.length());
    betweenSteps (Step::copied);

    // The copy's loads come before the checks. The relay fences its resets, so a reset that
    // reached the copied samples shows in readPosition; a restart at 0 without a reset shows
    // as the write position going back. Either way the copy may be torn and is dropped.
    std::atomic_thread_fence (std::memory_order_acquire);
    const bool wasReset = region.readPosition.load (std::memory_order_relaxed) != span.end;
    const bool wentBack = SharedAudioRegion::clampedPosition (region.writePosition.load (std::memory_order_relaxed)) < confirmed;

    if (wasReset || wentBack)
        return {};

    return span;
}
