#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** A minimal transport for a hosted instance: 120 bpm, 4/4, a playing flag set from the message thread and a
    position that the audio thread advances, only while playing, after each block.
*/
class TestSignalPlayHead : public juce::AudioPlayHead
{
public:
    TestSignalPlayHead() = default;

    static constexpr double bpm = 120.0;

    void setPlaying (bool shouldPlay) noexcept { playing.store (shouldPlay); }
    bool isPlaying() const noexcept { return playing.load(); }

    void setSampleRate (double newRate) noexcept { sampleRate.store (newRate); }

    juce::int64 getPositionInSamples() const noexcept { return position.load(); }

    /** Called by the audio thread once a block has been processed. */
    void advance (int numSamples) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::atomic<bool> playing { false };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<juce::int64> position { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestSignalPlayHead)
};
