#include "RelayLock.h"
#include "PlatformChoice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

RelayLock::~RelayLock()
{
    if (descriptor >= 0)
        ::close (descriptor); // closing the descriptor releases the lock
}

juce::File RelayLock::getLockFile()
{
#if QUORVIA_PLATFORM_MACOS
    return juce::File ("~/Library/Application Support/Quorvia/relay.lock");
#else
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime).getChildFile ("quorvia-relay.lock");

    return juce::File ("/tmp/quorvia-relay-" + juce::String ((int) ::geteuid()) + ".lock");
#endif
}

RelayLock::Result RelayLock::tryAcquire (juce::String& failure)
{
    if (descriptor >= 0)
        return Result::acquired;

    const auto file = getLockFile();
    file.getParentDirectory().createDirectory();

    // O_NOFOLLOW: in a shared folder such as /tmp the name could be a link someone else made.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
    {
        failure = "cannot open " + file.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return Result::failed;
    }

    struct stat info = {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (fd);
        failure = file.getFullPathName() + " is not a file of this user";
        return Result::failed;
    }

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        failure = file.getFullPathName() + " is locked";
        return Result::heldElsewhere;
    }

    descriptor = fd;
    return Result::acquired;
}
