#pragma once

#include <juce_core/juce_core.h>

/** Ends the process if shutting down takes too long, so that a plug-in stuck in its destructor cannot leave
    a test waiting forever. Armed once shutdown starts; disarmed by deleting it.
*/
class ShutdownWatchdog : private juce::Thread
{
public:
    ShutdownWatchdog();
    ~ShutdownWatchdog() override;

    /** Starts counting; callable from any thread, only the first call counts. */
    void arm (int timeoutMilliseconds);

private:
    void run() override;

    juce::WaitableEvent disarmed;
    std::atomic<int> timeout { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShutdownWatchdog)
};
