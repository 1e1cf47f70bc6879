#pragma once

#include "Shared/PipeFrameReader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    The server end of the pipe that relays connect to.

    The pipe is a pair of FIFOs in the layout of JUCE's NamedPipe, which relays expect: the
    server reads <name>_in and writes <name>_out, in the frames of JUCE's
    InterprocessConnection. It is read with the project's own PipeFrameReader, which trusts
    nothing a frame declares: a wrong magic number, a size above its limit or a frame whose
    rest does not come end the reading at once, the listener hears why, and the owner
    recreates the pipe so an attached relay links again to a fresh one. While nothing
    arrives, the reader sleeps in poll() without a time-out.

    Callbacks run on the reader's thread: the program needs no message loop. Creating,
    recreating and stopping the pipe belong to one thread (the main thread); sendBytes() may
    be called from any thread.
*/
class StandaloneServer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** Called on the reader thread for every complete frame that has a payload. */
        virtual void pipeMessageReceived (const juce::MemoryBlock& message, double receivedMs) = 0;

        /** Called on the reader thread, once per pipe, when reading ended on a bad frame or a
            failed read; isServing() is false from then on. Must not recreate the pipe itself:
            that waits for this very thread. */
        virtual void pipeReadingEnded (const juce::String& reason) = 0;
    };

    enum class PrepareResult
    {
        ready,              // no server is running; stale FIFOs, if any, are gone
        otherServerRunning, // a live server reads the pipe
        untrustedEndpoint   // a file in the way is not a FIFO of ours
    };

    StandaloneServer (const juce::String& pipeName, Listener& listener);
    ~StandaloneServer();

    /** Checks that no other server is alive and removes the FIFOs a dead one left behind. */
    PrepareResult prepare (juce::String& errorText);

    /** Creates fresh FIFOs, readable and writable by this user only from the start, and
        starts reading them. */
    bool create (juce::String& errorText);

    /** Closes the pipe and creates it again, so nothing left in the old FIFOs reaches the
        next relay. */
    bool recreate (juce::String& errorText);

    /** Closes the pipe and removes its FIFOs. */
    void stop();

    /** True while the pipe exists and its reader reads. */
    bool isServing() const noexcept { return serving.load(); }

    /** True when some process holds the client's read end (<name>_out) open. */
    bool hasRelayReader() const;

    /** Throws away whatever waits in the client's read end; used after a relay left without
        a goodbye, so the next relay does not start with its predecessor's leftovers. Returns
        the number of bytes thrown away. */
    size_t discardUnreadOutput() const;

    /** Sends one frame. False when no relay reads the pipe, or it does not drain it, or the
        write fails; never blocks waiting for a relay. */
    bool sendBytes (const void* data, size_t numBytes);

    const juce::String& getPipeName() const noexcept { return pipeName; }

private:
    void closeReader();
    void removeOwnFifos() const;

    const juce::String pipeName;
    const juce::String serverReadPath, clientReadPath;
    Listener& listener;

    std::unique_ptr<PipeFrameReader> reader;
    std::atomic<bool> serving { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneServer)
};
