#pragma once

#include <juce_core/juce_core.h>

/**
    Whether a program may be started on the user's behalf (Linux).

    What runs is what the path's symlinks lead to, so that is what is checked: an executable
    regular file owned by the user or root that neither group nor others may write; its
    folder likewise, even when sticky (a program there is named by whoever made it first);
    every folder above it owned by the user or root and writable by no one else unless it
    is sticky, as /tmp is. Anyone else who could write one of them could choose what the
    host runs.
*/
class ProgramCheck
{
public:
    /** Ok, or why not: what is in the way, whose it is and what to do. */
    static juce::Result check (const juce::String& path);

    /** The same, and fills resolved with the symlink-free path that was checked: the one
        to start, so that what is started is what was checked. */
    static juce::Result check (const juce::String& path, juce::String& resolved);

private:
    ProgramCheck() = delete;
};
