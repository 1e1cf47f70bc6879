#include "PipeEndpoints.h"
#include "PlatformChoice.h"
#include "RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A FIFO holds at least 4 KiB everywhere and 64 KiB by default on Linux. Writers keep
// to half of what they can see, so a stalled reader is noticed long before a write of
// JUCE's (which waits without a time-out) could block.
constexpr int fallbackCapacity = 4096;

struct ScopedDescriptor
{
    explicit ScopedDescriptor (int fdToOwn)
        : fd (fdToOwn)
    {
    }
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    const int fd;
};

} // namespace

juce::String PipeEndpoints::checkOwnedFifo (const juce::String& path)
{
    struct stat info = {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return path + " is missing";

    if (S_ISLNK (info.st_mode))
        return path + " is a symbolic link";

    if (! S_ISFIFO (info.st_mode))
        return path + " is not a FIFO";

    if (info.st_uid != ::geteuid())
        return path + " belongs to " + RuntimeFolder::describeUser (info.st_uid);

    return {};
}

juce::String PipeEndpoints::checkOpenedFifo (int descriptor, const juce::String& path)
{
    struct stat info = {};

    if (::fstat (descriptor, &info) != 0)
        return path + " cannot be inspected once opened";

    if (! S_ISFIFO (info.st_mode))
        return path + " is not a FIFO once opened";

    if (info.st_uid != ::geteuid())
        return path + " belongs to " + RuntimeFolder::describeUser (info.st_uid) + " once opened";

    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return path + " is open to other users (mode " + juce::String::formatted ("%04o", (unsigned int) (info.st_mode & 07777)) + ")";

    return {};
}

juce::String PipeEndpoints::createOwnerOnlyFifo (const juce::String& path)
{
    // The umask can only take bits away from 0600, so no other user can open the FIFO at any
    // moment; chmod then gives back what a strict umask took from the owner.
    if (::mkfifo (path.toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
        return "cannot make the FIFO " + path + ": " + juce::String (std::strerror (errno));

    if (::chmod (path.toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
        return "cannot set the mode of " + path + ": " + juce::String (std::strerror (errno));

    return {};
}

juce::String PipeEndpoints::getPipePath (const juce::String& pipeName)
{
#if QUORVIA_PLATFORM_MACOS
    // JUCE's own choice for a plain name, which the platform's peers use.
    const juce::String folder ("/tmp");
#else
    const auto folder = RuntimeFolder::getPath();
#endif
    return folder + "/" + juce::File::createLegalFileName (pipeName);
}

juce::String PipeEndpoints::preparePipeFolder (juce::String& failure)
{
#if QUORVIA_PLATFORM_MACOS
    juce::ignoreUnused (failure);
    return "/tmp";
#else
    return RuntimeFolder::prepare (failure);
#endif
}

juce::String PipeEndpoints::getFifoPath (const juce::String& pipeName, bool serverReadEnd)
{
    return getPipePath (pipeName) + (serverReadEnd ? "_in" : "_out");
}

juce::String PipeEndpoints::checkOwnedFifos (const juce::String& pipeName)
{
#if ! QUORVIA_PLATFORM_MACOS
    // A FIFO of ours is only as private as the folder that holds it.
    if (const auto problem = RuntimeFolder::checkPrivateFolder (RuntimeFolder::getPath()); problem.isNotEmpty())
        return problem;
#endif

    for (const auto serverReadEnd : { true, false })
    {
        const auto problem = checkOwnedFifo (getFifoPath (pipeName, serverReadEnd));

        if (problem.isNotEmpty())
            return problem;
    }

    return {};
}

PipeEndpoints::WriteState PipeEndpoints::probeWriter (const juce::String& fifoPath, size_t bytesToWrite)
{
    // O_NONBLOCK on a write-only open fails with ENXIO when no process has the FIFO open
    // for reading, which is how a dead peer shows (its read-write descriptor is gone).
    const ScopedDescriptor descriptor (::open (fifoPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));

    if (descriptor.fd < 0)
        return WriteState::noReader;

    // Opening a regular file for writing always succeeds; only a FIFO says who reads it.
    struct stat info = {};
    if (::fstat (descriptor.fd, &info) != 0 || ! S_ISFIFO (info.st_mode))
        return WriteState::noReader;

    int capacity = fallbackCapacity;
#if defined(F_GETPIPE_SZ)
    if (const auto size = ::fcntl (descriptor.fd, F_GETPIPE_SZ); size > 0)
        capacity = size;
#endif

    int queued = 0;
    if (::ioctl (descriptor.fd, FIONREAD, &queued) != 0)
        queued = 0;

    return (size_t) queued + bytesToWrite > (size_t) capacity / 2 ? WriteState::full
                                                                  : WriteState::ready;
}

bool PipeEndpoints::removeStaleFifo (const juce::String& fifoPath)
{
    if (checkOwnedFifo (fifoPath).isNotEmpty())
        return false;

    if (probeWriter (fifoPath, 0) != WriteState::noReader)
        return false;

    return ::unlink (fifoPath.toRawUTF8()) == 0;
}
