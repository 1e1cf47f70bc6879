#include "PlatformFolders.h"
#include "PlatformChoice.h"

#include <algorithm>

juce::File PlatformFolders::getLogFolder()
{
#if QUORVIA_PLATFORM_MACOS
    // JUCE's FileLogger::getSystemLogFileFolder() on macOS, written out so that the choice
    // is the same when it is checked from another system.
    return juce::File ("~/Library/Logs");
#else
    // XDG asks to ignore a relative value.
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});

    if (juce::File::isAbsolutePath (stateHome))
        return juce::File (stateHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");
#endif
}

juce::File PlatformFolders::getSettingsFolder()
{
#if QUORVIA_PLATFORM_MACOS
    // JUCE's userApplicationDataDirectory on macOS, written out for the same reason.
    return juce::File ("~/Library").getChildFile ("Quorvia");
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quorvia");
#endif
}

juce::File PlatformFolders::getDeveloperConfigFile()
{
    return getDeveloperConfigFile (juce::File::getSpecialLocation (juce::File::currentApplicationFile));
}

juce::File PlatformFolders::getDeveloperConfigFile (const juce::File& image)
{
    // macOS reports the bundle itself; Linux reports the shared object inside it.
    auto bundle = image;

    for (auto f = image; f.getParentDirectory() != f; f = f.getParentDirectory())
    {
        if (f.hasFileExtension ("vst3"))
        {
            bundle = f;
            break;
        }
    }

    return bundle.getChildFile ("../../../../../../Source/Resources/Config/config.txt");
}

std::unique_ptr<juce::FileLogger> PlatformFolders::createDateStampedLogger (const juce::String& subFolder,
                                                                            const juce::String& root,
                                                                            const juce::String& suffix,
                                                                            const juce::String& welcomeMessage)
{
    const auto file = getLogFolder()
                          .getChildFile (subFolder)
                          .getChildFile (root + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S"))
                          .withFileExtension (suffix)
                          .getNonexistentSibling();

    auto logger = std::make_unique<juce::FileLogger> (file, welcomeMessage, 0);

    // Every instance a host makes, scans and reloads included, opens a file of its own.
    pruneLogFiles (file.getParentDirectory(), root + "*" + suffix, file);
    return logger;
}

void PlatformFolders::pruneLogFiles (const juce::File& folder, const juce::String& pattern, const juce::File& current)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() > b.getLastModificationTime(); });

    const auto liveSince = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (liveLogMinutes);
    int keptFiles = 0;
    juce::int64 keptBytes = 0;

    for (const auto& file : files)
    {
        const auto size = file.getSize();
        const bool isLive = file == current || file.getLastModificationTime() >= liveSince;

        if (isLive || (keptFiles < maxLogFiles && keptBytes + size <= maxLogBytes))
        {
            ++keptFiles;
            keptBytes += size;
        }
        else
        {
            file.deleteFile();
        }
    }
}
