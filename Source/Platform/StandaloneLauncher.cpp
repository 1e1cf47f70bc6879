#include "StandaloneLauncher.h"
#include "PlatformChoice.h"

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__APPLE__)
#include <crt_externs.h>
#endif

#ifndef QUORVIA_STANDALONE_INSTALL_PATH
#define QUORVIA_STANDALONE_INSTALL_PATH "/usr/local/bin/quorvia"
#endif

namespace
{
// An argv for exec or posix_spawn, made before any fork: the strings live as long as this.
struct NativeArguments
{
    explicit NativeArguments (const juce::StringArray& arguments)
    {
        for (const auto& argument : arguments)
            strings.push_back (argument.toStdString());

        for (auto& text : strings)
            pointers.push_back (text.data());

        pointers.push_back (nullptr);
    }

    bool isEmpty() const noexcept { return strings.empty(); }
    const char* program() const noexcept { return strings.front().c_str(); }
    char* const* argv() noexcept { return pointers.data(); }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
};
} // namespace

juce::String StandaloneLauncher::getAppPath()
{
#if QUORVIA_PLATFORM_MACOS
    return juce::String ("/Applications") + "/Quorvia.app";
#else
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (pathVariable, {});

    if (fromEnvironment.isNotEmpty())
        return fromEnvironment;

    // An installation moved to another prefix, or made with "cmake --install --prefix", keeps
    // the plug-in and the application side by side; the configured prefix may hold nothing.
    const auto nextToModule = getPathNextToModule (getModulePath());

    if (nextToModule.isNotEmpty() && access (nextToModule.toRawUTF8(), X_OK) == 0 && juce::File (nextToModule).existsAsFile())
        return nextToModule;

    return QUORVIA_STANDALONE_INSTALL_PATH;
#endif
}

juce::String StandaloneLauncher::getPathNextToModule (const juce::String& modulePath)
{
    if (! modulePath.startsWithChar ('/'))
        return {};

    const juce::File module (modulePath);
    const auto moduleFolder = module.getParentDirectory();
    juce::File formatFolder;

    if (module.getFileName() == "Quorvia.so" && moduleFolder.getParentDirectory().getFileName() == "Contents" && moduleFolder.getParentDirectory().getParentDirectory().getFileName() == "Quorvia.vst3")
        formatFolder = moduleFolder.getParentDirectory().getParentDirectory().getParentDirectory();
    else if (module.getFileName() == "libQuorvia.so" && moduleFolder.getFileName() == "Quorvia.lv2")
        formatFolder = moduleFolder.getParentDirectory();
    else
        return {};

    const auto formatName = formatFolder.getFileName();
    const auto formatParent = formatFolder.getParentDirectory();

    if ((formatName == "vst3" || formatName == "lv2") && formatParent.getFileName() == "lib")
        return formatParent.getParentDirectory().getChildFile ("bin/quorvia").getFullPathName();

    if (formatName == ".vst3" || formatName == ".lv2")
        return formatParent.getChildFile (".local/bin/quorvia").getFullPathName();

    return {};
}

juce::String StandaloneLauncher::getModulePath()
{
    // This function's own address lies in the module that was loaded: the plug-in's .so in a
    // host, whatever the host's executable is.
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&StandaloneLauncher::getModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};

    const auto path = juce::String::fromUTF8 (info.dli_fname);

    if (path.startsWithChar ('/'))
        return path;

    // A module loaded by a relative path is named as it was loaded.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
}

#if ! QUORVIA_PLATFORM_MACOS
// Lets an installation be asked, without a host or a display, which application its plug-in
// module would start: the installation checks load the module and call this. It writes the
// path, truncated to size - 1 bytes and terminated, and returns its full length in bytes.
extern "C" __attribute__ ((visibility ("default"))) int QuorviaStandalonePath (char* buffer, int size)
{
    const auto path = StandaloneLauncher::getAppPath().toStdString();

    if (buffer != nullptr && size > 0)
    {
        const auto count = std::min (path.size(), (size_t) size - 1);
        std::copy_n (path.data(), count, buffer);
        buffer[count] = 0;
    }

    return (int) path.size();
}
#endif

juce::StringArray StandaloneLauncher::getLaunchArguments (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return {};

#if QUORVIA_PLATFORM_MACOS
    // A bundle is not an executable: Launch Services starts it, or brings it to the front.
    return { "/usr/bin/open", path };
#else
    return { path };
#endif
}

#if QUORVIA_PLATFORM_MACOS
namespace
{
char** hostEnvironment()
{
#if defined(__APPLE__)
    // A plug-in bundle cannot refer to environ on macOS; this is the way Apple gives it.
    return *_NSGetEnviron();
#else
    return environ;
#endif
}
} // namespace

bool StandaloneLauncher::launch (const juce::String& path)
{
    NativeArguments arguments (getLaunchArguments (path));

    if (arguments.isEmpty())
        return false;

    // "open" needs none of the host's descriptors (its pipes, sockets and our FIFOs).
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_RDWR, 0);

#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#endif

    pid_t pid = 0;
    const int spawnError = posix_spawn (&pid, arguments.program(), &actions, &attributes, arguments.argv(), hostEnvironment());

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (spawnError != 0)
        return false;

    // "open" returns as soon as Launch Services has the application; wait for it, not for the app.
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
#else
bool StandaloneLauncher::launch (const juce::String& path)
{
    // Everything the children use is prepared before fork(): between fork() and exec only
    // async-signal-safe calls are allowed in a multi-threaded host.
    NativeArguments arguments (getLaunchArguments (path));

    if (arguments.isEmpty())
        return false;

    int reportPipe[2];
    if (pipe2 (reportPipe, O_CLOEXEC) != 0)
        return false;

    const pid_t intermediate = fork();

    if (intermediate < 0)
    {
        close (reportPipe[0]);
        close (reportPipe[1]);
        return false;
    }

    if (intermediate == 0)
    {
        // The intermediate child starts a new session and forks the program, then exits at
        // once, so the program is re-parented to init and never becomes our zombie.
        setsid();

        const pid_t grandChild = fork();

        if (grandChild == 0)
        {
            const int devNull = open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2 (devNull, STDIN_FILENO);
                dup2 (devNull, STDOUT_FILENO);
                dup2 (devNull, STDERR_FILENO);
            }

            // Keep the host's descriptors (its pipes, sockets and our FIFOs) out of the program.
            const int keep = reportPipe[1];
            for (int fd = 3; fd < keep; ++fd)
                close (fd);
            closefrom (keep + 1);

            execv (arguments.program(), arguments.argv());

            const int error = errno;
            [[maybe_unused]] const auto written = write (reportPipe[1], &error, sizeof (error));
            _exit (127);
        }

        _exit (grandChild < 0 ? 1 : 0);
    }

    close (reportPipe[1]);

    int status = 0;
    while (waitpid (intermediate, &status, 0) < 0 && errno == EINTR)
    {
    }

    // The write end closes on a successful exec (O_CLOEXEC); an errno arrives when exec failed.
    int execError = 0;
    ssize_t got = 0;
    do
    {
        got = read (reportPipe[0], &execError, sizeof (execError));
    } while (got < 0 && errno == EINTR);
    close (reportPipe[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}
#endif
