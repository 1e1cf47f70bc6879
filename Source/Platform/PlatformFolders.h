#pragma once

#include <juce_core/juce_core.h>

/**
    The folders the plug-in writes to, chosen per platform.

    macOS keeps logs in ~/Library/Logs and settings in ~/Library/Quorvia. Linux keeps logs
    under $XDG_STATE_HOME (default ~/.local/state) and settings in ~/.config/Quorvia.
*/
class PlatformFolders
{
public:
    /** The system log folder; the logger adds its own subfolder below it. */
    static juce::File getLogFolder();

    /** The folder that holds the user settings files ("Quorvia" in the user data folder). */
    static juce::File getSettingsFolder();

    /** The developer configuration file of a development build: six folders above the
        plug-in bundle, then Source/Resources/Config/config.txt. With the bundle built in
        <project>/<build>/Source/QuorviaRelay_artefacts/<Config>/VST3/Quorvia.vst3 that is the
        project's own Source/Resources/Config/config.txt; an installed plug-in finds none. */
    static juce::File getDeveloperConfigFile();

    /** The same, for the code image at `image`: a bundle, or a file inside one (on Linux
        the bundle's .so). */
    static juce::File getDeveloperConfigFile (const juce::File& image);

    /** A logger writing to a new date-stamped file
        getLogFolder()/subFolder/root + "%Y-%m-%d_%H-%M-%S" + suffix. Old files of the same
        name pattern are pruned first (pruneLogFiles). */
    static std::unique_ptr<juce::FileLogger> createDateStampedLogger (const juce::String& subFolder,
                                                                      const juce::String& root,
                                                                      const juce::String& suffix,
                                                                      const juce::String& welcomeMessage);

    /** Most log files kept, and most bytes all of them together may take. */
    static constexpr int maxLogFiles = 50;
    static constexpr juce::int64 maxLogBytes = 20 * 1024 * 1024;

    /** A log file written to this recently may be the current file of a live instance. */
    static constexpr int liveLogMinutes = 5;

    /** Deletes the files in folder matching pattern beyond the newest maxLogFiles or beyond
        maxLogBytes, oldest first; never current nor a file modified in the last
        liveLogMinutes, which still count towards both limits. */
    static void pruneLogFiles (const juce::File& folder, const juce::String& pattern, const juce::File& current);

private:
    PlatformFolders() = delete;
};
