#pragma once

#include <juce_core/juce_core.h>

/**
    Finds and starts the standalone application.

    macOS: the bundle /Applications/Quorvia.app, started with the "open" command.
    Linux: the path in the environment variable QUORVIA_STANDALONE_PATH when set; else the
    executable installed next to the loaded plug-in module (getPathNextToModule), when it is
    there and executable; else the one of the prefix configured at build time. It is started
    directly, detached in a session of its own.

    No shell is involved anywhere, so the path can never change which command runs.
*/
class StandaloneLauncher
{
public:
    static constexpr const char* pathVariable = "QUORVIA_STANDALONE_PATH";

    /** The standalone application's path. */
    static juce::String getAppPath();

    /** Where an installation that put the plug-in's module at modulePath put the standalone
        application, or an empty string when modulePath lies in no layout we install:
            <prefix>/lib/vst3/Quorvia.vst3/Contents/<arch>/Quorvia.so  ->  <prefix>/bin/quorvia
            <prefix>/lib/lv2/Quorvia.lv2/libQuorvia.so                 ->  <prefix>/bin/quorvia
            <home>/.vst3/... and <home>/.lv2/... (the same bundles)      ->  <home>/.local/bin/quorvia
        Only the text is read: nothing needs to exist. */
    static juce::String getPathNextToModule (const juce::String& modulePath);

    /** The file of the loaded module (the plug-in's .so, or a program) holding this code. */
    static juce::String getModulePath();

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
