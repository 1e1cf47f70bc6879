/*
 * Reads framed messages from a pipe descriptor on a thread of its own: each frame is an 8-byte
 * header (magic, then payload size, both little endian) followed by the payload, which goes to the
 * message callback. A wrong magic, an oversized or truncated frame or a failed read stops the loop
 * and reports why through the end callback. The destructor sets stopRequested and wakes the poll
 * through wakePipe, joins the thread, and only then closes the descriptor.
 */
#include "PipeFrameReader.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr size_t headerSize = 8;

juce::String hex (juce::uint32 value)
{
    return "0x" + juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 8);
}
} // namespace

PipeFrameReader::PipeFrameReader (int descriptor, juce::uint32 magicHeader, MessageCallback onMessage, EndCallback onEnd)
    : fd (descriptor)
    , magic (magicHeader)
    , messageCallback (std::move (onMessage))
    , endCallback (std::move (onEnd))
{
    // Started in the body, after every member is initialised, because run() uses them all.
    thread = std::thread ([this]
                          { run(); });
}

PipeFrameReader::~PipeFrameReader()
{
    stopRequested = true;
    // The flag is set before the wake, so fill() sees it when poll returns and loops back.
    wakePipe.wake();

    if (thread.joinable())
        thread.join();

    // Closed only after the join, so the thread never reads a descriptor that is closed or reused.
    if (fd >= 0)
        ::close (fd);
}

void PipeFrameReader::run()
{
    const auto end = [this] (const juce::String& reason)
    {
        // Cleared before the callback runs, so the reader already counts as ended inside it.
        reading = false;
        endCallback (reason);
    };

    if (fd < 0 || ! wakePipe.isValid())
        return end ("pipe cannot be read");

    const auto tooShort = [] (const char* part, size_t got, size_t expected)
    {
        return juce::String ("pipe frame ") + part + " stopped after " + juce::String ((juce::int64) got) + " of " + juce::String ((juce::int64) expected) + " bytes";
    };

    for (;;)
    {
        // Waits as long as it takes for a frame to begin, then no longer than frameTimeoutMs
        // for the rest of it.
        char header[headerSize];
        size_t numRead = 0;
        // Waits without limit for at least one byte but takes up to all 8; if 3 arrive, the next
        // fill gives the other 5 frameTimeoutMs.
        auto result = fill (header, headerSize, numRead, -1, 1);

        if (result == Fill::complete && numRead < headerSize)
            result = fill (header, headerSize, numRead, frameTimeoutMs);

        // Stopping through the destructor is not reported as an end.
        if (result == Fill::stopped)
            return;

        if (result == Fill::timedOut)
            return end (tooShort ("header", numRead, headerSize));

        if (result == Fill::failed)
            return end ("pipe read failed (" + juce::String (std::strerror (errno)) + ")");

        const auto frameMagic = juce::ByteOrder::littleEndianInt (header);
        const auto payloadSize = juce::ByteOrder::littleEndianInt (header + 4);

        if (frameMagic != magic)
            return end ("pipe frame with magic " + hex (frameMagic) + " instead of " + hex (magic));

        // Checked before anything is allocated, so a bad size never reserves memory.
        if (payloadSize > maxPayloadBytes)
            return end ("pipe frame declares " + juce::String ((juce::int64) payloadSize) + " bytes, more than the " + juce::String ((juce::int64) maxPayloadBytes) + " allowed");

        // Like JUCE's own reader, an empty frame delivers nothing.
        if (payloadSize == 0)
            continue;

        juce::MemoryBlock payload ((size_t) payloadSize);
        size_t payloadRead = 0;
        result = fill (static_cast<char*> (payload.getData()), payloadSize, payloadRead, frameTimeoutMs);

        if (result == Fill::stopped)
            return;

        if (result == Fill::timedOut)
            return end (tooShort ("payload", payloadRead, payloadSize));

        if (result == Fill::failed)
            return end ("pipe read failed (" + juce::String (std::strerror (errno)) + ")");

        messageCallback (std::move (payload));
    }
}

PipeFrameReader::Fill PipeFrameReader::fill (char* destination, size_t numBytes, size_t& numRead, int timeoutMs, size_t minBytes)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    // minBytes 0 means all of numBytes; 1 with numBytes 8 gives 1, though each read still asks for
    // everything left.
    const auto enough = minBytes > 0 ? juce::jmin (minBytes, numBytes) : numBytes;

    while (numRead < enough)
    {
        if (stopRequested)
            return Fill::stopped;

        const auto got = ::read (fd, destination + numRead, numBytes - numRead);

        if (got > 0)
        {
            numRead += (size_t) got;
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        // Only possible on a read-only end whose last writer has gone.
        if (got == 0)
        {
            // Lets run() report the closed pipe through strerror.
            errno = EPIPE;
            return Fill::failed;
        }

        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fill::failed;

        // -1 makes poll wait indefinitely; the past deadline from timeoutMs -1 is then never used.
        int waitMs = -1;

        if (timeoutMs >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            // Checked only after read finds nothing, so bytes already waiting are taken even past
            // the deadline.
            if (left <= 0)
                return Fill::timedOut;

            waitMs = (int) left;
        }

        // The wake pipe becoming readable ends the wait; the loop then sees stopRequested.
        pollfd descriptors[] = { { fd, POLLIN, 0 }, { wakePipe.getReadDescriptor(), POLLIN, 0 } };

        if (::poll (descriptors, 2, waitMs) < 0 && errno != EINTR)
            return Fill::failed;
    }

    return Fill::complete;
}
