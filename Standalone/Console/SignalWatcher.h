#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Turns SIGINT, SIGTERM and SIGHUP into an ordinary callback on a thread of its own.

    blockTerminationSignals() must run in main() before any other thread starts, so that
    every thread inherits the blocked mask and the signals stay pending until this thread
    collects them with sigtimedwait. No code runs in signal-handler context at all.
*/
class SignalWatcher : private juce::Thread
{
public:
    /** Blocks the watched signals in the calling thread and so in every thread it starts. */
    static bool blockTerminationSignals();

    explicit SignalWatcher (std::function<void (int signalNumber)> onSignal);
    ~SignalWatcher() override;

    void start();
    void stop();

private:
    void run() override;

    const std::function<void (int)> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalWatcher)
};
