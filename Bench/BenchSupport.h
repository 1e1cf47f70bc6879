#pragma once

#include "Audio/QuorviaRelayAudioProcessor.h"

#include <atomic>

/** A host's play head reduced to the transport state, which a benchmark may switch from
    another thread while the block callback reads it. */
class BenchPlayHead : public juce::AudioPlayHead
{
public:
    explicit BenchPlayHead (bool startPlaying)
        : playing (startPlaying)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load (std::memory_order_relaxed));
        return info;
    }

    std::atomic<bool> playing;
};

namespace BenchSupport
{
/** Ends the processor the in-process benchmarks share, if there is one. The latency
    benchmark needs to be the only instance, and JUCE must still be up when it goes. */
void releaseInProcessRelay();

/** A stereo block of the given length holding a ramp, so that it is not marked clear. */
juce::AudioBuffer<float> makeBlock (int numSamples);
} // namespace BenchSupport
