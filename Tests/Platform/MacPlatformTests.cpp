// The macOS choices of the platform layer, compiled here with QUORVIA_PLATFORM_MACOS=1 and
// checked without a Mac: nothing in this program runs "open" or maps the region.

#include "Platform/PlatformChoice.h"
#include "Platform/PlatformFolders.h"
#include "Platform/RelayLock.h"
#include "Platform/SharedMemoryAccess.h"
#include "Platform/StandaloneLauncher.h"
#include "Shared/SharedAudioRegion.h"

#include <boost/interprocess/detail/shared_dir_helpers.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace mac_platform_tests
{

static_assert (QUORVIA_PLATFORM_MACOS == 1, "this program checks the macOS branches");

namespace
{
// A fresh folder to stand for the user's home, set as HOME for as long as it lives.
class TemporaryHome
{
public:
    TemporaryHome()
        : previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "")
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.c_str(), 1);
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::createTempFile ("home");

private:
    const std::string previous;
};
} // namespace

TEST (MacPlatform, StandaloneIsTheApplicationsBundleOpenedWithOpenAsOneArgument)
{
    // Only a Linux build reads the override.
    setenv (StandaloneLauncher::pathVariable, "/opt/elsewhere/quorvia", 1);
    EXPECT_EQ (StandaloneLauncher::getAppPath(), "/Applications/Quorvia.app");
    unsetenv (StandaloneLauncher::pathVariable);

    struct Case
    {
        const char* path;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { "/Applications/Quorvia.app", { "/usr/bin/open", "/Applications/Quorvia.app" } },
        { "/Applications/My Apps/Q; rm -rf ~ & x.app", { "/usr/bin/open", "/Applications/My Apps/Q; rm -rf ~ & x.app" } },
        { "-a Calculator", {} }, // would be read as an option of "open"
        { "Quorvia.app", {} },
        { "~/Applications/Quorvia.app", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        const auto arguments = StandaloneLauncher::getLaunchArguments (c.path);
        EXPECT_EQ (arguments, c.expected) << c.path << " -> [" << arguments.joinIntoString ("] [") << "]";
    }
}

TEST (MacPlatform, FoldersAreUnderTheUsersLibrary)
{
    const TemporaryHome home;
    setenv ("XDG_STATE_HOME", "/tmp/state", 1); // a Linux choice, ignored here

    struct Case
    {
        const char* what;
        std::function<juce::File()> folder;
        const char* underHome;
    };

    const Case cases[] = {
        { "logs", PlatformFolders::getLogFolder, "Library/Logs" },
        { "settings", PlatformFolders::getSettingsFolder, "Library/Quorvia" },
        { "relay lock", RelayLock::getLockFile, "Library/Application Support/Quorvia/relay.lock" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.folder(), home.folder.getChildFile (c.underHome)) << c.what;

    unsetenv ("XDG_STATE_HOME");

    // What the processor and its settings make of them, end to end.
    {
        const auto logger = PlatformFolders::createDateStampedLogger ("QuorviaRelay/logs", "quorvia-", ".txt", "Relay Tests");
        const auto logs = home.folder.getChildFile ("Library/Logs/QuorviaRelay/logs").findChildFiles (juce::File::findFiles, false, "quorvia-*.txt");
        ASSERT_EQ (logs.size(), 1);
        EXPECT_EQ (logs[0], logger->getLogFile());
    }

    EXPECT_EQ (PlatformFolders::getSettingsFolder().getChildFile ("QuorviaRelay.settings").getFullPathName(),
               home.folder.getFullPathName() + "/Library/Quorvia/QuorviaRelay.settings");

    juce::String failure;
    RelayLock lock;
    ASSERT_EQ (lock.tryAcquire (failure), RelayLock::Result::acquired) << failure;
    struct stat info = {};
    ASSERT_EQ (stat (RelayLock::getLockFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600);
}

TEST (MacPlatform, SharedMemoryObjectIsBoostsFileUnderTmp)
{
    EXPECT_EQ (SharedMemoryAccess::getObjectPath(), "/tmp/boost_interprocess/RelayMemory");

    // Where Boost itself keeps objects when the system has no POSIX shared memory, as on macOS.
    std::string boostFolder;
    boost::interprocess::ipcdetail::get_shared_dir (boostFolder);
    EXPECT_EQ (SharedMemoryAccess::getObjectPath(), juce::String (boostFolder) + "/" + SharedAudioRegion::name);
}

TEST (MacPlatform, OnlyTheUsersOwnSingleNamedObjectFileIsTrusted)
{
    const auto folder = juce::File::createTempFile ("object");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto object = folder.getChildFile ("RelayMemory");
    const auto mine = folder.getChildFile ("my-file");
    ASSERT_TRUE (mine.replaceWithText ("keep me"));

    const auto path = [] (const juce::File& f)
    { return f.getFullPathName().toStdString(); };

    struct Case
    {
        const char* what;
        std::function<void()> beforeOpen; // puts something at the object's name
        std::function<void()> afterOpen;
        const char* problem; // empty: trusted
    };

    const auto nothing = [] {};
    const auto swap = [&]
    {
        const auto other = folder.getChildFile ("other");
        other.replaceWithText ({});
        ::rename (path (other).c_str(), path (object).c_str());
    };

    const Case cases[] = {
        { "a file of its own", [&]
          { object.replaceWithText ({}); },
          nothing, "" },
        { "a new file", nothing, nothing, "" },
        { "a symbolic link to another file", [&]
          { ::symlink (path (mine).c_str(), path (object).c_str()); },
          nothing, "is a symbolic link" },
        { "a hard link to another file", [&]
          { ::link (path (mine).c_str(), path (object).c_str()); },
          nothing, "has other names" },
        { "a name given to another file after the open", nothing, swap, "was replaced" },
    };

    for (const auto& c : cases)
    {
        object.deleteFile();
        c.beforeOpen();

        // Opened as Boost opens it: created if missing, following links.
        const int fd = ::open (path (object).c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE (fd, 0) << c.what;
        c.afterOpen();
        const auto problem = SharedMemoryAccess::checkObjectFile (fd, object.getFullPathName());
        ::close (fd);

        if (*c.problem == 0)
            EXPECT_TRUE (problem.isEmpty()) << c.what << ": " << problem;
        else
            EXPECT_TRUE (problem.contains (c.problem)) << c.what << ": " << problem;
    }

    EXPECT_EQ (mine.loadFileAsString(), "keep me");
    folder.deleteRecursively();
}

} // namespace mac_platform_tests
} // namespace
