#pragma once

#include <juce_core/juce_core.h>

/**
    The per-user lock that keeps the relay to one linked instance across host processes.

    The pipe and the shared region are one per user, but hosts may run plug-ins in processes
    of their own and a user may run two hosts. The instance that links holds this lock until
    it is destroyed; the operating system releases it when the holding process dies.

    It is an advisory lock (flock) on an owner-only file:
    Linux: relay.lock in the user's private runtime folder (RuntimeFolder), next to the pipe
    and the region. macOS: ~/Library/Application Support/Quorvia/relay.lock.
*/
class RelayLock
{
public:
    RelayLock() = default;
    ~RelayLock();

    enum class Result
    {
        acquired,      // this object holds the lock (also when it already did)
        heldElsewhere, // another instance, here or in another process, holds it
        failed         // the lock file cannot be used; failure says why
    };

    /** Takes the lock if nobody holds it. Never waits. */
    Result tryAcquire (juce::String& failure);

    bool isHeld() const noexcept { return descriptor >= 0; }

    static juce::File getLockFile();

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayLock)
};
