#pragma once

#include <juce_core/juce_core.h>

/**
    A pipe a thread waiting in poll() watches beside its real descriptor, so that another
    thread can wake it at once to stop: no time-out needs to be polled for shutdown.

    Both ends are closed on exec, so no started program inherits them. When the pipe cannot
    be made, isValid() is false and wake() does nothing: the waiting side has to poll with a
    time-out then.
*/
class WakePipe
{
public:
    WakePipe();
    ~WakePipe();

    bool isValid() const noexcept { return readEnd >= 0; }

    /** The end to watch for POLLIN, or -1. */
    int getReadDescriptor() const noexcept { return readEnd; }

    /** Makes the read end readable; it stays readable, so every later poll() returns too. */
    void wake() const noexcept;

private:
    int readEnd = -1;
    int writeEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (WakePipe)
};
