#pragma once

#include "WakePipe.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

/**
    Reads the frames of JUCE's interprocess wire format (magic number and payload size as
    little-endian uint32, then the payload) from the read end of a FIFO, on a thread of its own.

    Any process of the user can write to the FIFO, so nothing a header declares is trusted: a
    wrong magic or a size above maxPayloadBytes ends the reading before a buffer of that size
    exists, and so does a frame whose rest does not follow within frameTimeoutMs (a writer that
    went away mid-frame; the read end is opened read-write and never sees end-of-file).
*/
class PipeFrameReader
{
public:
    /** Far above anything either side sends (short command texts). */
    static constexpr juce::uint32 maxPayloadBytes = 64 * 1024;

    /** A writer puts a whole frame into the FIFO at once; a pause this long inside one means
        it is broken. */
    static constexpr int frameTimeoutMs = 1000;

    /** Called on the reader thread with each complete payload. */
    using MessageCallback = std::function<void (juce::MemoryBlock&&)>;

    /** Called on the reader thread, once, when reading ends on its own: why it ended, for
        instance "pipe frame declares 2147483647 bytes, more than the 65536 allowed". */
    using EndCallback = std::function<void (const juce::String& reason)>;

    /** Takes over descriptor (a non-blocking read end) and starts reading it. */
    PipeFrameReader (int descriptor, juce::uint32 magicHeader, MessageCallback onMessage, EndCallback onEnd);

    /** Stops the thread without waiting for the writer and closes the descriptor. */
    ~PipeFrameReader();

    /** False once reading has ended on a bad frame or a failed read. */
    bool isReading() const noexcept { return reading.load(); }

private:
    enum class Fill
    {
        complete,
        stopped,
        timedOut,
        failed
    };

    void run();
    /** Reads into destination until numRead reaches minBytes (all of numBytes by default),
        taking up to numBytes when they are there. */
    Fill fill (char* destination, size_t numBytes, size_t& numRead, int timeoutMs, size_t minBytes = 0);

    const int fd;
    const juce::uint32 magic;
    const MessageCallback messageCallback;
    const EndCallback endCallback;

    // Woken by the destructor so a reader waiting in poll() returns at once.
    const WakePipe wakePipe;

    std::atomic<bool> reading { true };
    std::atomic<bool> stopRequested { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeFrameReader)
};
