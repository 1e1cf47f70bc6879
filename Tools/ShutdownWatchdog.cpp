/*
 * Thread that, once armed, waits for the timeout and ends the process with exit code 3 unless the
 * destructor signals it first.
 */
#include "ShutdownWatchdog.h"

#include <cstdlib>
#include <iostream>

ShutdownWatchdog::ShutdownWatchdog()
    : juce::Thread ("shutdown watchdog")
{
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    disarmed.signal();
    stopThread (2000);
}

void ShutdownWatchdog::arm (int timeoutMilliseconds)
{
    int expected = 0;

    // Only the first call starts the thread, since a timeout of 0 means unarmed; a request of 0 or
    // less becomes 1 ms.
    if (timeout.compare_exchange_strong (expected, juce::jmax (1, timeoutMilliseconds)))
        startThread();
}

void ShutdownWatchdog::run()
{
    if (disarmed.wait (timeout.load()))
        return;

    std::cerr << "relay-host: shutdown took longer than " << timeout.load() << " ms, exiting" << std::endl;
    std::_Exit (3);
}
