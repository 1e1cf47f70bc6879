#pragma once

#include "SharedAudioRegion.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

/**
    The writing end of the region's ring: what the relay's block callback stores, read by
    RegionFollower (this folder) in the standalone application.

    Inline, as the audio thread calls it on every block: no allocation, lock or system call.
*/
class RegionWriter
{
public:
    /** Clears the isRelayAudioActive flag, if there is a region: this block relays nothing. */
    static void markInactive (SharedAudioRegion* region) noexcept
    {
        // Written only when it changes: the standalone application reads this cache line.
        if (region != nullptr && SharedAudioRegion::isSet (region->isRelayAudioActive))
            SharedAudioRegion::setFlag (region->isRelayAudioActive, false);
    }

    /** Stores a block's two channels at the write position and publishes the new one. A mono
        block feeds both channel areas; a block without channels stores silence. */
    static void write (SharedAudioRegion& region, const juce::AudioBuffer<float>& buffer) noexcept
    {
        if (! SharedAudioRegion::isSet (region.isRelayAudioActive))
            SharedAudioRegion::setFlag (region.isRelayAudioActive, true);

        constexpr int capacity = SharedAudioRegion::channelCapacity;
        const int numChannels = buffer.getNumChannels();
        const int numSamples = buffer.getNumSamples();
        const float* left = numChannels > 0 ? buffer.getReadPointer (0) : nullptr;
        const float* right = numChannels > 1 ? buffer.getReadPointer (1) : left;

        // A block longer than the areas cannot be stored whole: its most recent second is
        // kept, which is what the standalone application plays next.
        const int skipped = std::max (0, numSamples - capacity);
        const int n = numSamples - skipped;
        const int w = region.clampedWritePosition();
        const int start = (w + n > capacity) ? 0 : w;
        const auto numBytes = (std::size_t) n * sizeof (float);

        const auto copy = [&] (float* destination, const float* source)
        {
            if (source != nullptr)
                std::memcpy (destination + start, source + skipped, numBytes);
            else
                std::memset (destination + start, 0, numBytes);
        };

        copy (region.leftSamples, left);
        copy (region.rightSamples, right);
        region.writePosition.store (start + n, std::memory_order_release);
    }

private:
    RegionWriter() = delete;
};
