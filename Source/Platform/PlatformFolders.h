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

    /** A logger writing to a new date-stamped file
        getLogFolder()/subFolder/root + "%Y-%m-%d_%H-%M-%S" + suffix. */
    static std::unique_ptr<juce::FileLogger> createDateStampedLogger (const juce::String& subFolder,
                                                                      const juce::String& root,
                                                                      const juce::String& suffix,
                                                                      const juce::String& welcomeMessage);

private:
    PlatformFolders() = delete;
};
