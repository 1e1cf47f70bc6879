#include "StandaloneServer.h"

#include "Platform/PipeEndpoints.h"
#include "Shared/RelayProtocol.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// No read time-out: on a pipe a time-out counts as a lost connection, which would drop an
// idle but healthy relay.
constexpr int noTimeOut = -1;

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
    : juce::InterprocessConnection (false, RelayProtocol::magicHeader)
    , pipeName (name)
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
    // JUCE would make the FIFOs with mode 0666 less the umask: another user who opened one
    // before it could be narrowed would keep it for the life of the pipe. They are made
    // owner-only here, and JUCE is told to use the ones that exist. In the user's private
    // folder (and in sticky /tmp on macOS) nobody else can swap them before JUCE opens them.
    for (const auto& path : { serverReadPath, clientReadPath })
    {
        if (const auto problem = PipeEndpoints::createOwnerOnlyFifo (path); problem.isNotEmpty())
        {
            errorText = "cannot create the pipe " + pipeName + ": " + problem;
            removeOwnFifos();
            return false;
        }
    }

    if (! createPipe (PipeEndpoints::getPipePath (pipeName), noTimeOut, false))
    {
        errorText = "cannot create the pipe " + pipeName + " (" + serverReadPath + ", " + clientReadPath + ")";
        removeOwnFifos();
        return false;
    }

    return true;
}

bool StandaloneServer::recreate (juce::String& errorText)
{
    // Closing unlinks the FIFOs (JUCE created them); a relay that still holds the old ones
    // keeps talking into FIFOs nobody will read, and must connect again.
    disconnect (noTimeOut, Notify::no);
    removeOwnFifos();
    return create (errorText);
}

void StandaloneServer::stop()
{
    disconnect (noTimeOut, Notify::no);
    removeOwnFifos();
}

bool StandaloneServer::isServing() const
{
    return isConnected();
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

    // JUCE would open the write end lazily and wait forever for a reader: only write when a
    // relay reads and the FIFO has room, so the write cannot block.
    if (PipeEndpoints::probeWriter (clientReadPath, numBytes + RelayProtocol::frameHeaderSize) != PipeEndpoints::WriteState::ready)
        return false;

    return sendMessage (juce::MemoryBlock (data, numBytes));
}

void StandaloneServer::connectionMade()
{
    // For the server this only means the pipe now exists; relays announce themselves with
    // a message.
}

void StandaloneServer::connectionLost()
{
    // Only reported when the read loop fails or the pipe is closed; the owner notices
    // through isServing().
}

void StandaloneServer::messageReceived (const juce::MemoryBlock& message)
{
    listener.pipeMessageReceived (message, juce::Time::getMillisecondCounterHiRes());
}

void StandaloneServer::removeOwnFifos() const
{
    // JUCE unlinks the FIFOs it created when the pipe closes; this covers the case where it
    // did not. A reader on _in means another server owns them by now: leave both alone.
    if (exists (serverReadPath) && (describeUntrusted (serverReadPath).isNotEmpty() || ! PipeEndpoints::removeStaleFifo (serverReadPath)))
        return;

    if (exists (clientReadPath) && describeUntrusted (clientReadPath).isEmpty())
        ::unlink (clientReadPath.toRawUTF8());
}
