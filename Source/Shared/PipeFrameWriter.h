#pragma once

#include <juce_core/juce_core.h>

#include <climits>

/**
    Writes frames of JUCE's interprocess wire format (magic number and payload size as
    little-endian uint32, then the payload) to an open, non-blocking write end of a FIFO: the
    writing half of what PipeFrameReader reads.

    It never waits for a peer that does not drain the FIFO: a frame that finds no room at all
    is refused at once, and one that went in only in part gets at most timeoutMs for the rest.
    A frame of up to PIPE_BUF bytes goes in whole or not at all, so a refused short frame
    leaves the stream intact. SIGPIPE from a FIFO whose reader has gone is held back on the
    calling thread; the write just fails.
*/
class PipeFrameWriter
{
public:
    enum class Result
    {
        written,  // the whole frame is in the FIFO
        full,     // nothing was written: the reader does not drain the FIFO; the stream is intact
        noReader, // nothing was written: no process reads the FIFO any more
        broken    // the write failed otherwise, or part of a frame is in the FIFO
    };

    /** How long the rest of a frame that went in only in part may take. */
    static constexpr int timeoutMs = 200;

    /** The largest frame, header included, that goes into a FIFO in one piece: writes of up
        to PIPE_BUF bytes are never split or interleaved with another writer's. */
    static constexpr size_t maxWholeFrameBytes = PIPE_BUF;

    /** Writes one frame of the payload's bytes to descriptor. Allocates only for frames
        larger than a few KiB. */
    static Result write (int descriptor, juce::uint32 magicHeader, const void* payload, size_t numBytes);

    /** Writes one frame of at most maxWholeFrameBytes in a single non-blocking write: it goes
        in whole or not at all (full or noReader), so it never waits, and it never allocates
        nor locks: fit for the audio thread. A larger frame is refused as broken, unwritten. */
    static Result writeWhole (int descriptor, juce::uint32 magicHeader, const void* payload, size_t numBytes) noexcept;

private:
    PipeFrameWriter() = delete;
};
