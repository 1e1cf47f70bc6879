#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** A minimal transport for a hosted instance: 120 bpm, 4/4, a playing flag set from the message thread and a
    position that the audio thread advances, only while playing, after each block.

    It reports a position in every block, or, when asked to report only changes, only in blocks whose playing
    flag differs from the one it last reported (and in the first block after the mode is chosen): LV2 hosts
    send a time:Position only then, and JUCE's LV2 hosting sends one exactly when the play head reports one.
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

    /** Positions only on a change of the playing flag (true) or in every block (false). */
    void setReportsOnlyChanges (bool onlyChanges) noexcept;

    /** Called by the audio thread before each block: decides whether this block reports a position. */
    void beginBlock() noexcept;

    /** Called by the audio thread once a block has been processed. */
    void advance (int numSamples) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::atomic<bool> playing { false };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<juce::int64> position { 0 };
    std::atomic<bool> reportsOnlyChanges { false };
    std::atomic<bool> hasReported { false };
    std::atomic<bool> lastReportedPlaying { false };
    std::atomic<bool> reportsThisBlock { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestSignalPlayHead)
};
