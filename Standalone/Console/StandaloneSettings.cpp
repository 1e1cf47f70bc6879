/*
 * Keeps one value in a properties file: the chosen audio device, stored as text. Reading parses
 * that text back through AudioDeviceChoice and drops a value that no longer parses. Writing stores
 * choice.toString(), creates the folder and saves straight away.
 */
#include "Console/StandaloneSettings.h"

#include "Platform/PlatformFolders.h"

#include <cstdio>

namespace
{
constexpr const char* audioDeviceKey = "audioDevice";

juce::PropertiesFile::Options makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "quorvia";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Each change is saved at once: the program may end by a signal at any time.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

StandaloneSettings::StandaloneSettings (const juce::File& file)
    : properties (file, makeOptions())
{
}

juce::File StandaloneSettings::getDefaultFile()
{
    return PlatformFolders::getSettingsFolder().getChildFile ("quorvia.settings");
}

std::optional<AudioDeviceChoice> StandaloneSettings::getAudioDevice() const
{
    // A missing key and a broken value both give nullopt, but only a broken value prints a line.
    if (! properties.containsKey (audioDeviceKey))
        return std::nullopt;

    const auto text = properties.getValue (audioDeviceKey);
    AudioDeviceChoice choice;
    juce::String errorText;

    if (! AudioDeviceChoice::parse (text, choice, errorText))
    {
        std::fprintf (stderr, "quorvia: ignoring the audio device stored in %s: %s\n",
                      properties.getFile().getFullPathName().toRawUTF8(), errorText.toRawUTF8());
        return std::nullopt;
    }

    return choice;
}

bool StandaloneSettings::setAudioDevice (const AudioDeviceChoice& choice)
{
    properties.setValue (audioDeviceKey, choice.toString());

    // The folder may not exist yet on a first run, so it is created before saving; if either step
    // fails, the value stays only in memory.
    if (properties.getFile().getParentDirectory().createDirectory() && properties.saveIfNeeded())
        return true;

    std::fprintf (stderr, "quorvia: cannot write the settings file %s\n", properties.getFile().getFullPathName().toRawUTF8());
    return false;
}
