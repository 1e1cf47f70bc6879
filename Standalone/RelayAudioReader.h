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
