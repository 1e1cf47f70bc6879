#include "TestSupport.h"

#include "Platform/PlatformFolders.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace juce
{
// JUCE's own dispatcher of one message on Linux; the public loop that wraps it exists only
// when modal loops are permitted, which the plug-in does not need.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace TestSupport
{
juce::File getBundle()
{
    return juce::File (QUORVIA_TEST_BUNDLE);
}
juce::String getStandalone()
{
    return QUORVIA_TEST_STANDALONE;
}
juce::String getRelayHost()
{
    return QUORVIA_TEST_RELAY_HOST;
}

bool pumpMessagesUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (predicate())
            return true;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return predicate();

        juce::Thread::sleep (2);
    }
}

void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([]
                       { return false; },
                       milliseconds);
}

juce::Array<juce::File> getLogFiles()
{
    auto files = PlatformFolders::getLogFolder().getChildFile ("QuorviaRelay/logs").findChildFiles (juce::File::findFiles, false, "quorvia-*.txt");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getCreationTime() < b.getCreationTime() || (a.getCreationTime() == b.getCreationTime() && a.getFileName() < b.getFileName()); });
    return files;
}

juce::String readAllLogs()
{
    juce::String all;

    for (const auto& file : getLogFiles())
        all << file.loadFileAsString();

    return all;
}

int countLogLines (const juce::String& containing)
{
    juce::StringArray lines;
    lines.addLines (readAllLogs());

    int count = 0;
    for (const auto& line : lines)
        if (line.contains (containing))
            ++count;

    return count;
}

int countExactLogLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (readAllLogs());
    return lines.indexOf (text) < 0 ? 0 : (int) std::count (lines.begin(), lines.end(), text);
}

bool isIsolatedRoot()
{
    return geteuid() == 0 && juce::SystemStats::getEnvironmentVariable ("HOME", {}) == "/tmp/home";
}
} // namespace TestSupport
