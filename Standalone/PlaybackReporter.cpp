/*
 * Turns the playback's state into JSON events on the output. A "resampling" line goes out whenever
 * the source and device rates differ in a new way. An "xruns" line goes out when the overrun or
 * underrun counts change, at most once per second from check(); flush() reports right away.
 */
#include "PlaybackReporter.h"

namespace
{
constexpr double countReportIntervalMs = 1000.0;
} // namespace

PlaybackReporter::PlaybackReporter (const AudioPlayback& p, EventOutput& o)
    : playback (p)
    , output (o)
{
}

void PlaybackReporter::check()
{
    const auto sourceRate = playback.getSourceSampleRate();
    const auto deviceRate = playback.getDeviceSampleRate();

    // A zero device rate means none is known yet. The pair is remembered so that, say, 44100
    // against 48000 is reported once and not at every check.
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

    // Unchanged counts write nothing and leave the timestamp as it is, so a change after a quiet
    // spell is reported at the very next check.
    if (overruns == reportedOverruns && underruns == reportedUnderruns)
        return;

    reportedOverruns = overruns;
    reportedUnderruns = underruns;
    lastCountReportMs = juce::Time::getMillisecondCounterHiRes();

    output.write (JsonLine ("xruns")
                      .addInt ("overruns", overruns)
                      .addInt ("underruns", underruns)
                      .addInt ("droppedSamples", playback.getDroppedSamples()));
}
