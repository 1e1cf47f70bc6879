/*
 * Derives the play head's position from an atomic sample count, while beginBlock decides once per
 * block whether getPosition returns anything, so change-only mode yields positions just when the
 * playing flag moves.
 */
#include "TestSignalPlayHead.h"

void TestSignalPlayHead::advance (int numSamples) noexcept
{
    if (playing.load())
        position.fetch_add (numSamples);
}

void TestSignalPlayHead::setReportsOnlyChanges (bool onlyChanges) noexcept
{
    // Clearing hasReported before switching modes makes the next beginBlock report regardless of
    // the playing flag.
    hasReported.store (false);
    reportsOnlyChanges.store (onlyChanges);
}

void TestSignalPlayHead::beginBlock() noexcept
{
    const auto isPlayingNow = playing.load();
    const auto report = ! reportsOnlyChanges.load() || ! hasReported.load() || isPlayingNow != lastReportedPlaying.load();

    if (report)
    {
        lastReportedPlaying.store (isPlayingNow);
        hasReported.store (true);
    }

    reportsThisBlock.store (report);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TestSignalPlayHead::getPosition() const
{
    if (! reportsThisBlock.load())
        return {};

    const auto samples = position.load();
    const auto rate = sampleRate.load();
    // A non-positive rate gives position zero; e.g. 88200 samples at 44100 Hz is 2 s, 4 quarter
    // notes at 120 bpm, so bar 1 starting at ppq 4.
    const auto seconds = rate > 0.0 ? (double) samples / rate : 0.0;
    const auto quarterNotes = seconds * bpm / 60.0;
    const auto bar = std::floor (quarterNotes / 4.0);

    PositionInfo info;
    info.setIsPlaying (playing.load());
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (seconds);
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setPpqPosition (quarterNotes);
    info.setPpqPositionOfLastBarStart (bar * 4.0);
    info.setBarCount ((juce::int64) bar);
    return info;
}
