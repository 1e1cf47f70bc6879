#include "RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
constexpr mode_t privateMode = S_IRWXU;

juce::String modeText (mode_t mode)
{
    return juce::String::formatted ("%04o", (unsigned int) (mode & 07777));
}

/** The runtime folder from the environment when it can be trusted, else empty. */
juce::String usableXdgRuntimeDir()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (! juce::File::isAbsolutePath (runtime))
        return {};

    struct stat info = {};

    if (::lstat (runtime.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};

    return runtime;
}

juce::String whatToDo (const juce::String& path)
{
    return "remove it (as its owner or as root), or set XDG_RUNTIME_DIR to a folder of your own with mode 0700 (" + path + " is used when it is not set)";
}
} // namespace

juce::String RuntimeFolder::getFallbackPath()
{
    return "/tmp/quorvia-" + juce::String ((juce::int64)::geteuid());
}

juce::String RuntimeFolder::getPath()
{
    if (const auto runtime = usableXdgRuntimeDir(); runtime.isNotEmpty())
        return runtime.trimCharactersAtEnd ("/") + "/quorvia";

    return getFallbackPath();
}

juce::String RuntimeFolder::describeUser (uid_t uid)
{
    struct passwd entry = {};
    struct passwd* found = nullptr;
    std::vector<char> buffer (16384);

    if (::getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return juce::String (found->pw_name) + " (uid " + juce::String ((juce::int64) uid) + ")";

    return "uid " + juce::String ((juce::int64) uid);
}

juce::String RuntimeFolder::checkPrivateFolder (const juce::String& path)
{
    struct stat info = {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT ? path + " is missing" : "cannot inspect " + path + ": " + juce::String (std::strerror (errno));

    return describeProblem (path, info);
}

juce::String RuntimeFolder::describeProblem (const juce::String& path, const struct stat& info)
{
    if (S_ISLNK (info.st_mode))
        return path + " is a symbolic link of " + describeUser (info.st_uid) + ", not a folder: " + whatToDo (path);

    if (! S_ISDIR (info.st_mode))
        return path + " is a file of " + describeUser (info.st_uid) + ", not a folder: " + whatToDo (path);

    if (info.st_uid != ::geteuid())
        return path + " belongs to " + describeUser (info.st_uid) + ", not to " + describeUser (::geteuid()) + ": " + whatToDo (path);

    if ((info.st_mode & 07777) != privateMode)
        return path + " has mode " + modeText (info.st_mode) + ", not 0700: other users could reach the relay's names; run chmod 700 " + path;

    return {};
}

juce::String RuntimeFolder::prepare (juce::String& failure)
{
    const auto path = getPath();

    // mkdir never follows a link at the last component, and the mode it is given can only
    // lose bits to the umask: the folder is private from the first moment. Its parent is
    // either the user's own runtime folder or sticky /tmp, where nobody else can rename or
    // remove it once it is ours.
    if (::mkdir (path.toRawUTF8(), privateMode) != 0 && errno != EEXIST)
    {
        failure = "cannot make the folder " + path + ": " + juce::String (std::strerror (errno));
        return {};
    }

    // Checked as opened, without following a link: what is used is what was checked.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        const auto openError = errno;
        failure = checkPrivateFolder (path);

        if (failure.isEmpty())
            failure = "cannot open the folder " + path + ": " + juce::String (std::strerror (openError));

        return {};
    }

    struct stat info = {};
    auto inspected = ::fstat (fd, &info) == 0;

    // A strict umask may have taken the owner's own bits: they come back.
    if (inspected && info.st_uid == ::geteuid() && (info.st_mode & 07777) != privateMode && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 && ::fchmod (fd, privateMode) == 0)
        inspected = ::fstat (fd, &info) == 0;

    ::close (fd);

    failure = inspected ? describeProblem (path, info) : "cannot inspect " + path;
    return failure.isEmpty() ? path : juce::String();
}
