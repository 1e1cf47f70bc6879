#include "PipeFrameWriter.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t headerSize = 8;

/** A write that raises no SIGPIPE, which would end the process (a host, for the plug-in):
    the signal is held back on this thread for the write, and one it raised is taken back. */
ssize_t writeWithoutSigpipe (int fd, const char* data, size_t numBytes) noexcept
{
    sigset_t pipeSignal, previous;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

    const auto written = ::write (fd, data, numBytes);
    const auto error = errno;

    if (written < 0 && error == EPIPE)
    {
        const timespec noWait {};
        while (sigtimedwait (&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }

    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

PipeFrameWriter::Result writeAll (int fd, const char* data, size_t numBytes)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (PipeFrameWriter::timeoutMs);
    size_t done = 0;

    while (done < numBytes)
    {
        const auto written = writeWithoutSigpipe (fd, data + done, numBytes - done);

        if (written > 0)
        {
            done += (size_t) written;
            continue;
        }

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0 && errno == EPIPE && done == 0)
            return PipeFrameWriter::Result::noReader;

        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return PipeFrameWriter::Result::broken;

        // A full FIFO before the first byte: the reader is behind or stopped. Waiting would
        // only hold the sender; the caller decides what a refused frame means.
        if (done == 0)
            return PipeFrameWriter::Result::full;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

        if (left <= 0)
            return PipeFrameWriter::Result::broken;

        pollfd descriptor { fd, POLLOUT, 0 };
        ::poll (&descriptor, 1, (int) left);
    }

    return PipeFrameWriter::Result::written;
}

void fillFrame (char* frame, juce::uint32 magicHeader, const void* payload, size_t numBytes) noexcept
{
    const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian (magicHeader),
                                    juce::ByteOrder::swapIfBigEndian ((juce::uint32) numBytes) };
    std::memcpy (frame, header, headerSize);

    if (numBytes > 0)
        std::memcpy (frame + headerSize, payload, numBytes);
}
} // namespace

PipeFrameWriter::Result PipeFrameWriter::write (int descriptor, juce::uint32 magicHeader, const void* payload, size_t numBytes)
{
    if (descriptor < 0 || numBytes > (size_t) std::numeric_limits<juce::int32>::max() - headerSize)
        return Result::broken;

    if (headerSize + numBytes <= maxWholeFrameBytes)
        return writeWhole (descriptor, magicHeader, payload, numBytes);

    std::vector<char> frame (headerSize + numBytes);
    fillFrame (frame.data(), magicHeader, payload, numBytes);
    return writeAll (descriptor, frame.data(), frame.size());
}

PipeFrameWriter::Result PipeFrameWriter::writeWhole (int descriptor, juce::uint32 magicHeader, const void* payload, size_t numBytes) noexcept
{
    const auto frameSize = headerSize + numBytes;

    if (descriptor < 0 || frameSize > maxWholeFrameBytes)
        return Result::broken;

    std::array<char, maxWholeFrameBytes> frame;
    fillFrame (frame.data(), magicHeader, payload, numBytes);

    for (;;)
    {
        const auto written = writeWithoutSigpipe (descriptor, frame.data(), frameSize);

        if (written == (ssize_t) frameSize)
            return Result::written;

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Result::full;

        if (written < 0 && errno == EPIPE)
            return Result::noReader;

        // A short count cannot happen for a write this small; a FIFO that took part of it
        // no longer carries whole frames.
        return Result::broken;
    }
}
