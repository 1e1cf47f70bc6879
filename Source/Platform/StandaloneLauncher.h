#pragma once

#include <juce_core/juce_core.h>

/**
    Finds and starts the standalone application.

    macOS: the bundle /Applications/Quorvia.app, started with the "open" command.
    Linux: the path in the environment variable QUORVIA_STANDALONE_PATH when set; else the one
    of the installation that holds the loaded plug-in module (getAppPathForModule). It is
    started with posix_spawn, detached in a session of its own, with none of the host's
    descriptors, and only when checkProgram() finds that nobody but the user and root can
    have put it there.

    No shell is involved anywhere, so the path can never change which command runs.
*/
class StandaloneLauncher
{
public:
    static constexpr const char* pathVariable = "QUORVIA_STANDALONE_PATH";

    /** The standalone application's path. */
    static juce::String getAppPath();

    /** Which application the plug-in module at modulePath starts when the environment names
        none. The path is resolved through symlinks first, so a bundle linked into ~/.vst3 or
        ~/.lv2 belongs to the installation it links to. A module of a system installation
        (<prefix>/lib/...) starts <prefix>/bin/quorvia, present or not: never another
        installation's. A module in the user's folders starts ~/.local/bin/quorvia when that is
        there and executable; that module, and one that lies in no installation (a build
        tree), start the application of the prefix configured at build time. */
    static juce::String getAppPathForModule (const juce::String& modulePath);

    /** Where an installation that put the plug-in's module at modulePath put the standalone
        application, or an empty string when modulePath lies in no layout we install:
            <prefix>/lib/vst3/Quorvia.vst3/Contents/<arch>/Quorvia.so  ->  <prefix>/bin/quorvia
            <prefix>/lib/lv2/Quorvia.lv2/libQuorvia.so                 ->  <prefix>/bin/quorvia
            <home>/.vst3/... and <home>/.lv2/... (the same bundles)      ->  <home>/.local/bin/quorvia
        Only the text is read: nothing needs to exist. */
    static juce::String getPathNextToModule (const juce::String& modulePath);

    /** The file of the loaded module (the plug-in's .so, or a program) holding this code,
        resolved through symlinks. */
    static juce::String getModulePath();

    /** The program and its arguments that launch() runs for path, the program first:
        macOS {"/usr/bin/open", path}, Linux {path}. Empty when path is not absolute, so it
        can neither be looked up in PATH nor be read by "open" as one of its options. */
    static juce::StringArray getLaunchArguments (const juce::String& path);

    /** Whether the program at path may be started on the user's behalf: on Linux what
        ProgramCheck says, on macOS whether "open" can take the path. */
    static juce::Result checkProgram (const juce::String& path);

    /** Starts the program at path without waiting for it and without leaving a zombie, once
        checkProgram() accepts it. Fails, with the reason, when it was refused or could not
        be started. */
    static juce::Result launch (const juce::String& path);

private:
    StandaloneLauncher() = delete;
};
