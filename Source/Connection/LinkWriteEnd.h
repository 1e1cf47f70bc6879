#pragma once

#include "Shared/PipeFrameWriter.h"

#include <atomic>

/**
    The write end of the link's FIFO, shared by every thread that sends and closed by the one
    that ends the link.

    The audio thread writes its commands itself, so a command costs one FIFO wake and no hop
    through another thread. It must neither lock nor find the descriptor closed (or, worse,
    reused for another file) under its write: each write counts itself in while it uses the
    descriptor, and close() detaches the descriptor first and waits for the writers inside,
    which only ever take one non-blocking write, before it closes it.
*/
class LinkWriteEnd
{
public:
    LinkWriteEnd() = default;
    ~LinkWriteEnd();

    /** Takes ownership of an open, non-blocking write end; closes the one before. */
    void open (int descriptor);

    /** Detaches the write end, waits for the writes in progress, then closes it. */
    void close();

    bool isOpen() const noexcept { return descriptor.load() >= 0; }

    /** One whole frame in one non-blocking write, from any thread: never waits, allocates
        or locks. noReader while no write end is open (the link is closed), broken for a frame
        larger than PipeFrameWriter::maxWholeFrameBytes. */
    PipeFrameWriter::Result writeWhole (juce::uint32 magicHeader, const void* payload, size_t numBytes) noexcept;

private:
    std::atomic<int> descriptor { -1 };
    std::atomic<int> writersInside { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkWriteEnd)
};
