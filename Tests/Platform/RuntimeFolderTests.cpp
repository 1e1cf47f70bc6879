/*
 * Tests where the relay keeps its runtime files. XDG_RUNTIME_DIR is used only when it is absolute
 * and names an existing real folder, not a link, that the user owns with mode 0700. Otherwise
 * /tmp/quorvia-<euid> is used. The pipe, shared-memory and lock paths all hang off the chosen
 * folder. prepare creates the quorvia subfolder with mode 0700 whatever the umask, and returns its
 * path. RuntimeEnvironment puts the variable back after each test.
 */
#include "Platform/PipeEndpoints.h"
#include "Platform/RelayLock.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/SharedMemoryAccess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace runtime_folder_tests
{

namespace
{
/** Sets XDG_RUNTIME_DIR for a test and gives the isolated one back afterwards. */
struct RuntimeEnvironment
{
    // The value is captured at construction and set again on destruction, so later tests see the
    // isolated folder again.
    RuntimeEnvironment()
        : original (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))
    {
    }
    ~RuntimeEnvironment() { setenv ("XDG_RUNTIME_DIR", original.toRawUTF8(), 1); }

    const juce::String original;
};
} // namespace

TEST (RuntimeFolder, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnAndPrivate)
{
    const RuntimeEnvironment environment;
    // The fallback ends in the effective uid; for example, euid 1000 gives /tmp/quorvia-1000.
    const auto fallback = "/tmp/quorvia-" + juce::String ((juce::int64) geteuid());
    EXPECT_EQ (RuntimeFolder::getFallbackPath(), fallback);

    const juce::File scratch ("/tmp/runtime-candidates");
    scratch.deleteRecursively();
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    const auto candidate = [&] (const char* name)
    { return scratch.getChildFile (name).getFullPathName(); };

    struct Case
    {
        const char* name;
        std::function<juce::String()> value; // what XDG_RUNTIME_DIR holds; null: unset
        bool isUsed;
        bool needsRoot = false;
    };

    // chmod after mkdir is needed because mkdir's mode is reduced by the umask.
    const auto folder = [&] (const char* name, mode_t mode)
    {
        const auto path = candidate (name);
        ::mkdir (path.toRawUTF8(), mode);
        ::chmod (path.toRawUTF8(), mode);
        return path;
    };

    const Case cases[] = {
        { "unset", nullptr, false },
        { "empty", []
          { return juce::String(); },
          false },
        { "relative", []
          { return juce::String ("run/user"); },
          false },
        { "missing", [&]
          { return candidate ("missing"); },
          false },
        { "a private folder of the user's", [&]
          { return folder ("private", 0700); },
          true },
        { "the same with a slash at the end", [&]
          { return folder ("slash", 0700) + "/"; },
          true },
        { "a folder others may enter", [&]
          { return folder ("open", 0755); },
          false },
        { "a file", [&]
          {
              const auto path = candidate ("file");
              juce::File (path).create();
              return path;
          },
          false },
        { "a link to a private folder", [&]
          {
              const auto path = candidate ("link");
              ::symlink (folder ("target", 0700).toRawUTF8(), path.toRawUTF8());
              return path;
          },
          false },
        { "another user's private folder", [&]
          {
              const auto path = folder ("others", 0700);
              // The chown result is ignored, since this row only runs as the isolated root.
              [[maybe_unused]] const auto owned = ::chown (path.toRawUTF8(), 65534, 65534);
              return path;
          },
          false, true },
    };

    for (const auto& c : cases)
    {
        if (c.needsRoot && ! TestSupport::isIsolatedRoot())
            continue;

        SCOPED_TRACE (c.name);
        juce::String value;

        if (c.value == nullptr)
            unsetenv ("XDG_RUNTIME_DIR");
        else
            setenv ("XDG_RUNTIME_DIR", (value = c.value()).toRawUTF8(), 1);

        // A trailing slash is trimmed, so ".../slash/" is expected as ".../slash/quorvia".
        const auto expected = c.isUsed ? value.trimCharactersAtEnd ("/") + "/quorvia" : fallback;
        EXPECT_EQ (RuntimeFolder::getPath(), expected);

        // Every name of the relay follows the folder.
        EXPECT_EQ (PipeEndpoints::getFifoPath ("RelayConnection", true), expected + "/RelayConnection_in");
        EXPECT_EQ (PipeEndpoints::getFifoPath ("RelayConnection", false), expected + "/RelayConnection_out");
        EXPECT_EQ (SharedMemoryAccess::getObjectPath(), expected + "/RelayMemory");
        EXPECT_EQ (RelayLock::getLockFile().getFullPathName(), expected + "/relay.lock");

        juce::String failure;
        // prepare must create the chosen folder and answer the same path as getPath.
        EXPECT_EQ (RuntimeFolder::prepare (failure), expected) << failure;

        struct stat info = {};
        ASSERT_EQ (::lstat (expected.toRawUTF8(), &info), 0);
        // lstat proves the result is a real folder, not a link, and that the user owns it with
        // mode 0700.
        EXPECT_TRUE (S_ISDIR (info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700);
    }

    scratch.deleteRecursively();
}

TEST (RuntimeFolder, TheFallbackFolderIsPrivateFromItsFirstMomentWhateverTheUmask)
{
    const RuntimeEnvironment environment;
    unsetenv ("XDG_RUNTIME_DIR");
    const auto path = RuntimeFolder::getFallbackPath();

    // Under umask 0277 a plain mkdir with 0700 would give 0500, yet the prepared folder must still
    // be 0700.
    for (const mode_t mask : { 0000, 0022, 0077, 0277 })
    {
        SCOPED_TRACE (mask);
        juce::File (path).deleteRecursively();
        const auto previous = ::umask (mask);

        juce::String failure;
        const auto prepared = RuntimeFolder::prepare (failure);
        ::umask (previous);

        EXPECT_EQ (prepared, path) << failure;
        struct stat info = {};
        ASSERT_EQ (::lstat (path.toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, 0700u);
    }
}

} // namespace runtime_folder_tests
} // namespace
