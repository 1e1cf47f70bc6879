#include "RelayAudioReader.h"

#include <chrono>
#include <thread>

RelayAudioReader::RelayAudioReader (SharedAudioRegion& r, Consumer* c)
    : juce::Thread ("Relay audio reader")
    , follower (r)
    , region (r)
    , consumer (c)
    , copy (2, SharedAudioRegion::channelCapacity)
{
}

RelayAudioReader::~RelayAudioReader()
{
    stop();
}

void RelayAudioReader::setSource (double sampleRate, int blockSize) noexcept
{
    if (sampleRate > 0.0)
        sourceRate.store (sampleRate, std::memory_order_relaxed);

    if (blockSize > 0)
        follower.setBlockSize (blockSize);
}

void RelayAudioReader::start()
{
    startThread();
}

void RelayAudioReader::stop()
{
    stopThread (-1);
}

void RelayAudioReader::finish()
{
    stop();

    // The thread has ended, so its state is this thread's now.
    pollOnce();
}

double RelayAudioReader::pollPeriodMs (double sampleRate, int blockSize, bool active) noexcept
{
    if (! active)
        return idlePeriodMs;

    if (sampleRate <= 0.0 || blockSize <= 0)
        return 2.0;

    // The follower recovers several unread blocks of the announced size, so small blocks
    // need no poll per block; a wake costs more than the copy it finds.
    const auto blockMs = 1000.0 * blockSize / sampleRate;

    if (blockSize > SharedAudioRegion::channelCapacity / 2)
        return juce::jlimit (1.5, 20.0, blockMs / 8.0);

    return juce::jlimit (1.5, 5.0, blockMs / 2.0);
}

void RelayAudioReader::wake()
{
    wokenAtMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    notify();
}

void RelayAudioReader::run()
{
    while (! threadShouldExit())
    {
        pollOnce();

        const auto active = lastActive.load (std::memory_order_relaxed);
        const auto expecting = juce::Time::getMillisecondCounterHiRes() - wokenAtMs.load (std::memory_order_relaxed) < wakeWindowMs;
        const auto periodMs = pollPeriodMs (sourceRate.load (std::memory_order_relaxed), follower.getPeriod(), active || expecting);

        // Idle, a wait that wake() and stop() end early; active, a plain sleep, whose periods
        // need not be whole milliseconds (stopping within 20 ms is soon enough).
        if (active)
            std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (periodMs));
        else
            wait ((int) periodMs);
    }
}

void RelayAudioReader::pollOnce()
{
    // The relay sets its flag before it stores a block, and the take's acquire load of the
    // write position orders the second look after that store: a block taken in the same poll
    // that the flag rose counts. The first look keeps the last blocks before it fell.
    const auto activeBefore = SharedAudioRegion::isSet (region.isRelayAudioActive);
    const auto taken = follower.take (copy);
    const auto active = activeBefore || SharedAudioRegion::isSet (region.isRelayAudioActive);
    const auto wasActive = lastActive.load (std::memory_order_relaxed);

    // Playback sizes its delay from the period, so it hears of it before the audio it found.
    if (const auto period = follower.getPeriod(); period != periodTold && consumer != nullptr)
    {
        periodTold = period;
        consumer->relayPeriod (period);
    }
    lastActive.store (active, std::memory_order_relaxed);

    if (consumer != nullptr)
        consumer->relayActivity (active);

    // The first poll after the flag fell still hands on what it found: the relay raises the
    // flag before it stores a block, so those samples were stored while the flag stood (the
    // relay's last blocks before its host stopped calling it or removed it).
    if (! active && ! wasActive)
        return;

    if (taken.lost > 0)
        samplesLost += taken.lost;

    if (taken.length > 0 && consumer != nullptr)
    {
        consumer->relayAudioRead (copy.getReadPointer (0, taken.offset), copy.getReadPointer (1, taken.offset), taken.length);
        samplesRead += taken.length;
    }
}
