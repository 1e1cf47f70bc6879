#include "RelayAudioReader.h"

namespace
{
constexpr int capacity = SharedAudioRegion::channelCapacity;
} // namespace

RelayAudioReader::Span RelayAudioReader::nextSpan (int cursor, int writePosition) noexcept
{
    if (writePosition >= cursor)
        return { cursor, writePosition };

    // The write position went back: the relay restarted at index 0 because its next block
    // did not fit behind the cursor (or it reset the positions). The samples from the old
    // cursor up to the end of the areas are treated as skipped by the writer, left-overs of
    // an earlier pass and not audio; what is new lies from 0 to the write position. (Had the
    // writer stored more blocks behind the cursor before restarting, since the last poll,
    // those are lost: polling often keeps that rare.)
    return { 0, writePosition };
}

RelayAudioReader::RelayAudioReader (SharedAudioRegion& r, Consumer* c, int intervalMs)
    : juce::Thread ("Relay audio reader")
    , region (r)
    , consumer (c)
    , pollIntervalMs (juce::jmax (1, intervalMs))
    , copy (2, capacity)
{
}

RelayAudioReader::~RelayAudioReader()
{
    stop();
}

void RelayAudioReader::start()
{
    startThread();
}

void RelayAudioReader::stop()
{
    stopThread (-1);
}

void RelayAudioReader::run()
{
    while (! threadShouldExit())
    {
        pollOnce();
        wait (pollIntervalMs);
    }
}

void RelayAudioReader::pollOnce()
{
    const auto active = SharedAudioRegion::isSet (region.isRelayAudioActive);
    const auto span = takeNewSamples (region, copy, [] (Step) {});

    if (consumer != nullptr)
        consumer->relayActivity (active);

    if (span.length() > 0 && active && consumer != nullptr)
    {
        consumer->relayAudioRead (copy.getReadPointer (0), copy.getReadPointer (1), span.length());
        samplesRead += span.length();
    }
}
