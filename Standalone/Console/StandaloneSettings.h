#pragma once

#include "Console/AudioDeviceChoice.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

/**
    quorvia's own settings, kept between runs in a file of the user's settings folder
    (PlatformFolders; ~/.config/Quorvia/quorvia.settings on Linux): the output device chosen
    in the window. Message thread.
*/
class StandaloneSettings
{
public:
    /** The file at getDefaultFile(), or at `file` (tests). */
    explicit StandaloneSettings (const juce::File& file = getDefaultFile());

    static juce::File getDefaultFile();

    /** The device stored last; none when nothing usable is stored (a broken value is logged
        to stderr and ignored). */
    std::optional<AudioDeviceChoice> getAudioDevice() const;

    /** Stores the choice and writes the file at once; false (and a line on stderr) when the
        file cannot be written. */
    bool setAudioDevice (const AudioDeviceChoice& choice);

private:
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettings)
};
