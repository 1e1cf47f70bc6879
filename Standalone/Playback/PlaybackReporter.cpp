/*
 * Polls an AudioPlayback's rates and counters from one thread and writes JSON event lines to the
 * given output. A resampling line goes out whenever a new pair of differing rates appears. An
 * xruns line goes out when overruns, underruns or the lost-sample function's value changed. check
 * tests the rates on every call and reports counts once a second has passed since the last count
 * report; flush reports counts at once.
 */
#include "Playback/PlaybackReporter.h"

namespace
{
constexpr double countReportIntervalMs = 1000.0;
} // namespace

PlaybackReporter::PlaybackReporter (const AudioPlayback& p, std::function<juce::int64()> lost, EventOutput& o)
    : playback (p)
    , samplesLost (std::move (lost))
    , output (o)
{
}

void PlaybackReporter::check()
{
    const auto sourceRate = playback.getSourceSampleRate();
    const auto deviceRate = playback.getDeviceSampleRate();

    // deviceRate is 0 until a device starts, so nothing is reported before that, and equal rates
    // mean no resampling. The pair is remembered only when written, so 44100 against 48000 gives
    // one line however often check runs, and a later 96000 gives another.
    if (deviceRate > 0.0 && sourceRate != deviceRate && (sourceRate != reportedSourceRate || deviceRate != reportedDeviceRate))
    {
        reportedSourceRate = sourceRate;
        reportedDeviceRate = deviceRate;
        output.write (JsonLine ("resampling").addNumber ("relaySampleRate", sourceRate).addNumber ("deviceSampleRate", deviceRate));
    }

    if (juce::Time::getMillisecondCounterHiRes() - lastCountReportMs >= countReportIntervalMs)
        reportCounts();
}

void PlaybackReporter::flush()
{
    reportCounts();
}

void PlaybackReporter::reportCounts()
{
    const auto overruns = playback.getOverruns();
    const auto underruns = playback.getUnderruns();
    const auto lost = samplesLost();

    // Unchanged counts write nothing and leave the timer as it is, so every later check calls here
    // again. droppedSamples is not compared; it appears only alongside a change in the other
    // three.
    if (overruns == reportedOverruns && underruns == reportedUnderruns && lost == reportedLost)
        return;

    reportedOverruns = overruns;
    reportedUnderruns = underruns;
    reportedLost = lost;
    lastCountReportMs = juce::Time::getMillisecondCounterHiRes();

    output.write (JsonLine ("xruns")
                      .addInt ("overruns", overruns)
                      .addInt ("underruns", underruns)
                      .addInt ("droppedSamples", playback.getDroppedSamples())
                      .addInt ("lostSamples", lost));
}
