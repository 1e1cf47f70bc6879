/*
 * Gives the test programs the paths of the built programs, taken from compile-time definitions,
 * plus a pump for the calling thread's JUCE message queue, readers of the plug-in's log files,
 * process isolation, and a setup that leaves what a killed standalone application leaves behind.
 * The log helpers build on each other: getLogFiles orders the files, readAllLogs joins their text
 * in that order, and both line counters split that text into lines. isolateProcess has to run
 * first in main, before anything reads HOME, because it may re-execute the whole process or change
 * HOME.
 */
#include "TestSupport.h"

#include "Platform/PipeEndpoints.h"
#include "Platform/PlatformFolders.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/RelayProtocol.h"

#include <boost/interprocess/mapped_region.hpp>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
// An empty File stands for a build without an LV2 bundle, so callers can tell the two cases apart
// by comparing with File().
juce::File getLv2Bundle()
{
#ifdef QUORVIA_TEST_LV2_BUNDLE
    return juce::File (QUORVIA_TEST_LV2_BUNDLE);
#else
    return {};
#endif
}
juce::String getStandalone()
{
    return QUORVIA_TEST_STANDALONE;
}
juce::String getRelayHost()
{
    return QUORVIA_TEST_RELAY_HOST;
}

std::vector<std::string> getRelayHostEnvironment()
{
    const juce::String preload (QUORVIA_TEST_HOST_PRELOAD);

    // An empty preload path means relay-host needs nothing beyond the test's own environment.
    if (preload.isEmpty())
        return {};

    // Leaks of JUCE's hosting code in the uninstrumented host are not the bundle's; the bundle's
    // own code is leak-checked in-process by the test programs.
    return { "LD_PRELOAD=" + preload.toStdString(), "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" };
}

bool pumpMessagesUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    // The deadline is taken from the 32-bit millisecond counter. With timeoutMs 0 the queue is
    // still drained once and the predicate is checked before giving up.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        // Passing true makes the dispatcher return false instead of blocking when the queue is
        // empty, which is what ends this inner loop.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (predicate())
            return true;

        // After the deadline the predicate gets one more call, so a condition that became true
        // during the last drain still counts as met.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return predicate();

        juce::Thread::sleep (2);
    }
}

void pumpMessagesFor (int milliseconds)
{
    // A predicate that never holds keeps the pump running for the whole time.
    pumpMessagesUntil ([]
                       { return false; },
                       milliseconds);
}

juce::Array<juce::File> getLogFiles()
{
    auto files = PlatformFolders::getLogFolder().getChildFile ("QuorviaRelay/logs").findChildFiles (juce::File::findFiles, false, "quorvia-*.txt");
    // Files are ordered by creation time, oldest first. Equal times fall back to the file name, so
    // the order does not change between calls.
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
    // addLines splits the joined text at line breaks. A line counts when it contains the text
    // anywhere, so a line holding the text twice still counts once.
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
    // A line counts only when it equals the text as a whole. Lines that merely contain it are left
    // to countLogLines.
    return lines.indexOf (text) < 0 ? 0 : (int) std::count (lines.begin(), lines.end(), text);
}

void isolateProcess (int argc, char** argv)
{
    // The variable's presence, with any value, marks the process as already isolated, and nothing
    // else is done.
    if (std::getenv ("QUORVIA_ISOLATED") != nullptr)
        return;

    // A zero status from the script's --check run leads to re-executing through the script. The
    // script becomes the program, and the original argv, argv[0] included, follows as its
    // arguments.
    if (std::system (QUORVIA_TEST_ISOLATE_SCRIPT " --check >/dev/null 2>&1") == 0)
    {
        std::vector<char*> arguments { const_cast<char*> (QUORVIA_TEST_ISOLATE_SCRIPT) };
        arguments.insert (arguments.end(), argv, argv + argc);
        arguments.push_back (nullptr);
        // execv returns only on failure; in that case the code falls through to the private HOME
        // below.
        execv (arguments[0], arguments.data());
    }

    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array. The new
    // folder becomes HOME, and both XDG variables are removed so that neither of them points
    // outside it.
    char home[] = "/tmp/quorvia-tests-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_STATE_HOME");
        unsetenv ("XDG_CONFIG_HOME");
    }
}

bool isIsolatedRoot()
{
    // Both conditions are required: root with any other HOME, or /tmp/home without root, does not
    // count.
    return geteuid() == 0 && juce::SystemStats::getEnvironmentVariable ("HOME", {}) == "/tmp/home";
}

std::vector<std::string> asUser (uid_t uid, std::vector<std::string> arguments)
{
    const auto id = std::to_string (uid);
    // The same number is given as user and group. For example, uid 1000 gives --reuid=1000 and
    // --regid=1000. --clear-groups drops supplementary groups, and -- ends setpriv's options so
    // the arguments pass through unparsed.
    std::vector<std::string> command { "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--" };
    command.insert (command.end(), arguments.begin(), arguments.end());
    return command;
}
juce::String leaveDeadStandalonesObjects (const std::function<void (SharedAudioRegion&)>& alsoSet)
{
    juce::String error;

    // The steps run in order and stop at the first failure, returning its message.
    // preparePipeFolder reports failure with an empty path and fills error.
    if (PipeEndpoints::preparePipeFolder (error).isEmpty())
        return error;

    // Both ends' FIFOs are made with owner-only permissions. mkfifo fails on a path that already
    // exists, so calling this twice in one pipe folder returns an error.
    for (const auto serverReadEnd : { true, false })
        if (const auto fifo = PipeEndpoints::getFifoPath (RelayProtocol::pipeName, serverReadEnd); mkfifo (fifo.toRawUTF8(), 0600) != 0)
            return "cannot make " + fifo;

    const auto mapping = SharedMemoryAccess::openOrCreate (error);

    if (mapping == nullptr)
        return error;

    // The online flag is set before alsoSet runs, so alsoSet finds it set and may change it.
    auto& region = *SharedMemoryAccess::getRegion (*mapping);
    SharedAudioRegion::setFlag (region.isStandaloneOnline, true);

    if (alsoSet)
        alsoSet (region);

    return {};
}
} // namespace TestSupport
