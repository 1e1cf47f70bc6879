#pragma once

#include "RegionFollower.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/**
    The thread that follows the audio a relay writes into the shared region (through a
    RegionFollower) and hands it on.

    It polls at a period tied to the relay's announced block period while the relay marks
    its audio active, and every idlePeriodMs while it does not (or sooner when woken, as at a
    pipe message or a recording request), so an idle program costs next to nothing. The
    region holds a second of audio, so even a missed wake loses nothing. Audio counts while the relay marks it active, and in the first poll after
    the mark fell; samples the follower knows
    it skipped are counted as lost.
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

        /** Called on the reader thread, before the audio of the poll that finds it, when the
            host's period as the region shows it changes (RegionFollower::getPeriod()). */
        virtual void relayPeriod (int /*samples*/) {}
    };

    RelayAudioReader (SharedAudioRegion& region, Consumer* consumer);
    ~RelayAudioReader() override;

    /** The relay's announced rate and largest block. Any thread. */
    void setSource (double sampleRate, int blockSize) noexcept;

    void start();
    void stop();

    /** Stops the thread, then takes and hands on what the relay stored since the last poll:
        a program that ends right after the relay's last block loses none of it. Call it
        while the consumer still takes audio. */
    void finish();

    /** Ends an idle wait at once: audio may be on its way, so the reader also polls at the
        active pace for the next wakeWindowMs. Any thread. */
    void wake();

    /** One poll, for tests that drive the reader without its thread. */
    void pollOnce();

    /** Samples per channel passed to the consumer so far. */
    juce::int64 getSamplesRead() const noexcept { return samplesRead.load(); }

    /** Samples per channel the relay stored that were skipped, never handed on. */
    juce::int64 getSamplesLost() const noexcept { return samplesLost.load(); }

    /** Milliseconds between polls: half a block (the host's period, which may be shorter
        than the block it announced) while the relay is active (an eighth of a
        long block, which restarts the areas each time), clamped to 1.5..5 ms (1.5..20 ms for
        long blocks) so small blocks stay cheap and long ones prompt; idlePeriodMs while idle. */
    static double pollPeriodMs (double sampleRate, int blockSize, bool active) noexcept;

    static constexpr double idlePeriodMs = 250.0;

    /** How long after a wake the reader polls as if the relay were active: the relay marks
        its audio active with its first block, which may come just after the message that
        woke the reader. */
    static constexpr double wakeWindowMs = 250.0;

private:
    void run() override;

    RegionFollower follower;
    SharedAudioRegion& region;
    Consumer* const consumer;
    juce::AudioBuffer<float> copy;
    std::atomic<double> sourceRate { 0.0 };
    std::atomic<bool> lastActive { false };
    std::atomic<double> wokenAtMs { -1.0e9 };
    int periodTold = 0; // reader thread only
    std::atomic<juce::int64> samplesRead { 0 }, samplesLost { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayAudioReader)
};
