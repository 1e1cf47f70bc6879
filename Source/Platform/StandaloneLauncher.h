#pragma once

#include <juce_core/juce_core.h>

/**
    Finds and starts the standalone application.

    macOS: the bundle /Applications/Quorvia.app, started with the "open" command.
    Linux: the installed executable (fixed at build time from the install prefix), or the
    path in the environment variable QUORVIA_STANDALONE_PATH; it is started directly,
    detached in a session of its own.

    No shell is involved anywhere, so the path can never change which command runs.
*/
class StandaloneLauncher
{
public:
    static constexpr const char* pathVariable = "QUORVIA_STANDALONE_PATH";

    /** The standalone application's path. */
    static juce::String getAppPath();

    /** Starts the program at path without waiting for it and without leaving a zombie.
        Returns false when it could not be started. */
    static bool launch (const juce::String& path);

private:
    StandaloneLauncher() = delete;
};
