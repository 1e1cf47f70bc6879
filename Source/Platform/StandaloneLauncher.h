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

    /** The program and its arguments that launch() runs for path, the program first:
        macOS {"/usr/bin/open", path}, Linux {path}. Empty when path is not absolute, so it
        can neither be looked up in PATH nor be read by "open" as one of its options. */
    static juce::StringArray getLaunchArguments (const juce::String& path);

    /** Starts the program at path without waiting for it and without leaving a zombie.
        Returns false when it could not be started. */
    static bool launch (const juce::String& path);

private:
    StandaloneLauncher() = delete;
};
