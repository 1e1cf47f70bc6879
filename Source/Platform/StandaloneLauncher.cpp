#include "StandaloneLauncher.h"
#include "PlatformChoice.h"
#include "ProgramCheck.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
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

// The path with every symlink, "." and ".." resolved; as given when it names nothing.
juce::String resolvePath (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return path;

    char resolved[PATH_MAX];

    if (realpath (path.toRawUTF8(), resolved) == nullptr)
        return path;

    return juce::String::fromUTF8 (resolved);
}

struct Layout
{
    juce::String program;        // where that installation put quorvia; empty: no layout of ours
    bool isSystemPrefix = false; // <prefix>/lib/..., not the user's own folders
};

Layout findLayout (const juce::String& modulePath)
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
        return { formatParent.getParentDirectory().getChildFile ("bin/quorvia").getFullPathName(), true };

    if (formatName == ".vst3" || formatName == ".lv2")
        return { formatParent.getChildFile (".local/bin/quorvia").getFullPathName(), false };

    return {};
}

} // namespace

juce::String StandaloneLauncher::getAppPath()
{
#if QUORVIA_PLATFORM_MACOS
    return juce::String ("/Applications") + "/Quorvia.app";
#else
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (pathVariable, {});

    if (fromEnvironment.isNotEmpty())
        return fromEnvironment;

    return getAppPathForModule (getModulePath());
#endif
}

juce::String StandaloneLauncher::getAppPathForModule (const juce::String& modulePath)
{
    const auto layout = findLayout (resolvePath (modulePath));

    // A system installation's module starts its own application or none: the configured
    // prefix may be another installation's (a package installs to /usr whatever the build
    // was configured with).
    if (layout.isSystemPrefix)
        return layout.program;

    if (layout.program.isNotEmpty() && access (layout.program.toRawUTF8(), X_OK) == 0 && juce::File (layout.program).existsAsFile())
        return layout.program;

    return QUORVIA_STANDALONE_INSTALL_PATH;
}

juce::String StandaloneLauncher::getPathNextToModule (const juce::String& modulePath)
{
    return findLayout (modulePath).program;
}

juce::String StandaloneLauncher::getModulePath()
{
    // This function's own address lies in the module that was loaded: the plug-in's .so in a
    // host, whatever the host's executable is.
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&StandaloneLauncher::getModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};

    auto path = juce::String::fromUTF8 (info.dli_fname);

    // A module loaded by a relative path is named as it was loaded.
    if (! path.startsWithChar ('/'))
        path = juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();

    return resolvePath (path);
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

juce::Result StandaloneLauncher::checkProgram (const juce::String& path)
{
    // Launch Services decides what "open" starts.
    if (getLaunchArguments (path).isEmpty())
        return juce::Result::fail ("not starting " + path + ": not an absolute path");

    return juce::Result::ok();
}

juce::Result StandaloneLauncher::launch (const juce::String& path)
{
    NativeArguments arguments (getLaunchArguments (path));

    if (arguments.isEmpty())
        return juce::Result::fail ("not starting " + path + ": not an absolute path");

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
        return juce::Result::fail ("could not start /usr/bin/open: " + juce::String (strerror (spawnError)));

    // "open" returns as soon as Launch Services has the application; wait for it, not for the app.
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return juce::Result::ok();

    return juce::Result::fail ("\"open " + path + "\" failed");
}
#else
juce::Result StandaloneLauncher::checkProgram (const juce::String& path)
{
    return ProgramCheck::check (path);
}

namespace
{
// Programs started without the setsid helper are our children: they are reaped here, at the
// next launch, so that none stays a zombie for longer than that.
std::mutex unreapedLock;
std::vector<pid_t> unreaped;

void reapFinishedChildren()
{
    const std::lock_guard<std::mutex> guard (unreapedLock);
    unreaped.erase (std::remove_if (unreaped.begin(), unreaped.end(), [] (pid_t pid)
                                    { int status = 0; return waitpid (pid, &status, WNOHANG) != 0; }),
                    unreaped.end());
}
} // namespace

juce::Result StandaloneLauncher::launch (const juce::String& path)
{
    // Resolved once: the path checked is the path started, and nobody but the user and root
    // can change what it names in between.
    juce::String resolved;

    if (const auto check = ProgramCheck::check (path, resolved); check.failed())
        return check;

    reapFinishedChildren();

    // "setsid --fork" starts the program in a session of its own and exits at once, so the
    // program is re-parented to init and never becomes the host's zombie. posix_spawn copies
    // nothing of the host's memory, unlike fork() from a plug-in thread.
    constexpr const char* setsidProgram = "/usr/bin/setsid";
    const bool viaSetsid = checkProgram (setsidProgram).wasOk();
    auto arguments = viaSetsid ? juce::StringArray { setsidProgram, "--fork", "--", resolved }
                               : juce::StringArray { resolved };
    NativeArguments native (arguments);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    // Standard input and output on /dev/null, and none of the host's other descriptors (its
    // pipes, sockets, our FIFOs) reaches the program.
    for (const int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_RDWR, 0);

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
#else
    for (int fd = STDERR_FILENO + 1; fd < std::min (4096L, sysconf (_SC_OPEN_MAX)); ++fd)
        if (fcntl (fd, F_GETFD) != -1)
            posix_spawn_file_actions_addclose (&actions, fd);
#endif

    // Signals the host blocks or ignores stay with the host.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (viaSetsid ? 0 : POSIX_SPAWN_SETSID));

    pid_t pid = 0;
    const int spawnError = posix_spawn (&pid, native.program(), &actions, &attributes, native.argv(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (spawnError != 0)
        return juce::Result::fail ("could not start " + arguments[0] + ": " + juce::String (strerror (spawnError)));

    if (! viaSetsid)
    {
        const std::lock_guard<std::mutex> guard (unreapedLock);
        unreaped.push_back (pid);
        return juce::Result::ok();
    }

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return juce::Result::ok();

    return juce::Result::fail ("could not start " + resolved + " through " + setsidProgram);
}
#endif
