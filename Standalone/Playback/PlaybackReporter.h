#pragma once

#include "Console/EventOutput.h"
#include "Playback/AudioPlayback.h"

#include <functional>

/**
    Says in the event log what playback does that the user may want to know: that it
    resamples (once for each pair of rates), and how its overrun and underrun counts and the
    reader's lost samples grow, at most once a second so that a struggling machine is not
    flooded with lines.
*/
class PlaybackReporter
{
public:
    PlaybackReporter (const AudioPlayback& playback, std::function<juce::int64()> samplesLost, EventOutput& output);

    /** Call regularly from one thread. */
    void check();

    /** Reports counts not yet reported; call when playback ends. */
    void flush();

private:
    void reportCounts();

    const AudioPlayback& playback;
    const std::function<juce::int64()> samplesLost;
    EventOutput& output;
    double reportedSourceRate = 0.0, reportedDeviceRate = 0.0;
    juce::int64 reportedOverruns = 0, reportedUnderruns = 0, reportedLost = 0;
    double lastCountReportMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackReporter)
};
