#include "Link/StandaloneServer.h"

#include "Platform/PipeEndpoints.h"
#include "Shared/PipeFrameWriter.h"
#include "Shared/RelayProtocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Empty when path is missing or is a FIFO of ours; otherwise why it must not be touched. */
juce::String describeUntrusted (const juce::String& path)
{
    struct stat info = {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT ? juce::String() : path + " cannot be inspected";

    return PipeEndpoints::checkOwnedFifo (path);
}

bool exists (const juce::String& path)
{
    struct stat info = {};
    return ::lstat (path.toRawUTF8(), &info) == 0;
}

} // namespace

StandaloneServer::StandaloneServer (const juce::String& name, Listener& l)
    : pipeName (name)
    , serverReadPath (PipeEndpoints::getFifoPath (name, true))
    , clientReadPath (PipeEndpoints::getFifoPath (name, false))
    , listener (l)
{
}

StandaloneServer::~StandaloneServer()
{
    stop();
}

StandaloneServer::PrepareResult StandaloneServer::prepare (juce::String& errorText)
{
    if (PipeEndpoints::preparePipeFolder (errorText).isEmpty())
        return PrepareResult::untrustedEndpoint;

    // probeWriter counts only a FIFO with a reader, never a file that merely opens.
    if (PipeEndpoints::probeWriter (serverReadPath, 0) != PipeEndpoints::WriteState::noReader)
    {
        errorText = "another server already serves the pipe " + pipeName + " (" + serverReadPath + " has a reader)";
        return PrepareResult::otherServerRunning;
    }

    for (const auto& path : { serverReadPath, clientReadPath })
    {
        if (const auto problem = describeUntrusted (path); problem.isNotEmpty())
        {
            errorText = "refusing to replace " + problem + " (remove it, as its owner or as root, and start again)";
            return PrepareResult::untrustedEndpoint;
        }
    }

    // Whatever is left belongs to a dead server. Its client end may still be held by an
    // orphaned relay, which is why the client's FIFO is unlinked without asking for no reader.
    if (exists (serverReadPath) && ! PipeEndpoints::removeStaleFifo (serverReadPath))
    {
        errorText = "cannot remove the stale FIFO " + serverReadPath;
        return PrepareResult::untrustedEndpoint;
    }

    if (exists (clientReadPath) && ::unlink (clientReadPath.toRawUTF8()) != 0 && errno != ENOENT)
    {
        errorText = "cannot remove the stale FIFO " + clientReadPath;
        return PrepareResult::untrustedEndpoint;
    }

    return PrepareResult::ready;
}

bool StandaloneServer::create (juce::String& errorText)
{
    // Made owner-only from the first moment: another user who opened a FIFO before it could
    // be narrowed would keep it for the life of the pipe. In the user's private folder (and
    // in sticky /tmp on macOS) nobody else can swap them afterwards either.
    for (const auto& path : { serverReadPath, clientReadPath })
    {
        if (const auto problem = PipeEndpoints::createOwnerOnlyFifo (path); problem.isNotEmpty())
        {
            errorText = "cannot create the pipe " + pipeName + ": " + problem;
            removeOwnFifos();
            return false;
        }
    }

    // Read-write, as JUCE's pipe opens its read ends: the open does not wait for a writer,
    // and a relay that closes its end is no end-of-file that would end the reading.
    const int readEnd = ::open (serverReadPath.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    auto problem = readEnd < 0 ? serverReadPath + " cannot be opened: " + juce::String (std::strerror (errno))
                               : PipeEndpoints::checkOpenedFifo (readEnd, serverReadPath);

    if (problem.isNotEmpty())
    {
        if (readEnd >= 0)
            ::close (readEnd);

        errorText = "cannot create the pipe " + pipeName + " (" + problem + ")";
        removeOwnFifos();
        return false;
    }

    serving = true;
    reader = std::make_unique<PipeFrameReader> (
        readEnd, RelayProtocol::magicHeader,
        [this] (juce::MemoryBlock&& message)
        { listener.pipeMessageReceived (message, juce::Time::getMillisecondCounterHiRes()); },
        [this] (const juce::String& reason)
        {
            serving = false;
            listener.pipeReadingEnded (reason);
        });

    return true;
}

bool StandaloneServer::recreate (juce::String& errorText)
{
    // A relay that still holds the old FIFOs keeps talking into FIFOs nobody reads, and must
    // connect again.
    stop();
    return create (errorText);
}

void StandaloneServer::stop()
{
    closeReader();
    removeOwnFifos();
}

void StandaloneServer::closeReader()
{
    // Waits for the reader's thread, which never waits for this one.
    reader.reset();
    serving = false;
}

bool StandaloneServer::hasRelayReader() const
{
    return PipeEndpoints::probeWriter (clientReadPath, 0) != PipeEndpoints::WriteState::noReader;
}

size_t StandaloneServer::discardUnreadOutput() const
{
    const auto fd = ::open (clientReadPath.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
        return 0;

    size_t discarded = 0;
    char buffer[4096];

    for (;;)
    {
        const auto numRead = ::read (fd, buffer, sizeof (buffer));

        if (numRead <= 0)
            break;

        discarded += (size_t) numRead;
    }

    ::close (fd);
    return discarded;
}

bool StandaloneServer::sendBytes (const void* data, size_t numBytes)
{
    if (numBytes == 0 || numBytes > (size_t) std::numeric_limits<juce::int32>::max() - RelayProtocol::frameHeaderSize)
        return false;

    // Opening without blocking fails when no relay holds the FIFO open for reading, so a send
    // never waits for one; what was opened is checked, not the path looked at before.
    const int writeEnd = ::open (clientReadPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

    if (writeEnd < 0)
        return false;

    const auto ok = PipeEndpoints::checkOpenedFifo (writeEnd, clientReadPath).isEmpty() && PipeFrameWriter::write (writeEnd, RelayProtocol::magicHeader, data, numBytes) == PipeFrameWriter::Result::written;

    ::close (writeEnd);
    return ok;
}

void StandaloneServer::removeOwnFifos() const
{
    // A reader on _in means another server owns them by now: leave both alone.
    if (exists (serverReadPath) && (describeUntrusted (serverReadPath).isNotEmpty() || ! PipeEndpoints::removeStaleFifo (serverReadPath)))
        return;

    if (exists (clientReadPath) && describeUntrusted (clientReadPath).isEmpty())
        ::unlink (clientReadPath.toRawUTF8());
}
