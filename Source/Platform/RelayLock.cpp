/*
 * Holds an exclusive flock on a per-user lock file. tryAcquire prepares the folder, opens the file
 * without following a link, checks that the opened descriptor is this user's regular file, then
 * locks it without waiting. Only a locked descriptor is kept, and the destructor closes it. Each
 * failure closes its own descriptor and leaves the object unheld, so a later call can retry.
 */
#include "RelayLock.h"
#include "PlatformChoice.h"
#include "RuntimeFolder.h"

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
    return juce::File (RuntimeFolder::getPath()).getChildFile ("relay.lock");
#endif
}

RelayLock::Result RelayLock::tryAcquire (juce::String& failure)
{
    // A holder returns at once instead of reopening, because flock on a second descriptor for the
    // same file would be refused even within this process.
    if (descriptor >= 0)
        return Result::acquired;

    const auto file = getLockFile();

#if QUORVIA_PLATFORM_MACOS
    file.getParentDirectory().createDirectory();
#else
    if (RuntimeFolder::prepare (failure).isEmpty())
        return Result::failed;
#endif

    // O_NOFOLLOW: nothing but a file of ours is ever locked.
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
        // When fstat itself fails, info stays zeroed, so S_ISREG is false and the message reports
        // the file as not a file.
        failure = file.getFullPathName() + (! S_ISREG (info.st_mode) ? juce::String (" is not a file") : " belongs to " + RuntimeFolder::describeUser (info.st_uid)) + "; remove it";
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
