#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/**
    The server end of the pipe that relays connect to.

    JUCE's pipe is a pair of FIFOs: the server reads <name>_in and writes <name>_out. Its
    write end is opened lazily and, without a time-out, waits forever for a reader, so every
    send first checks that a relay holds <name>_out open and has room for the message. Its
    read loop ends silently on a frame with the wrong magic number, so the owner watches
    isServing() and recreates the pipe when it stops.

    Callbacks run on JUCE's connection thread, not on a message thread: the program needs no
    message loop. Creating, recreating and stopping the pipe belong to one thread (the main
    thread); sendBytes() may be called from any thread.
*/
class StandaloneServer : private juce::InterprocessConnection
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** Called on the connection thread for every complete frame. The block may be empty
            of data when JUCE could not allocate the size a frame announced. */
        virtual void pipeMessageReceived (const juce::MemoryBlock& message, double receivedMs) = 0;
    };

    enum class PrepareResult
    {
        ready,              // no server is running; stale FIFOs, if any, are gone
        otherServerRunning, // a live server reads the pipe
        untrustedEndpoint   // a file in the way is not a FIFO of ours
    };

    StandaloneServer (const juce::String& pipeName, Listener& listener);
    ~StandaloneServer() override;

    /** Checks that no other server is alive and removes the FIFOs a dead one left behind. */
    PrepareResult prepare (juce::String& errorText);

    /** Creates fresh FIFOs, readable and writable by this user only from the start, and
        starts reading them. */
    bool create (juce::String& errorText);

    /** Closes the pipe and creates it again, so nothing left in the old FIFOs (such as the
        byte JUCE's client writes when it closes) reaches the next relay. */
    bool recreate (juce::String& errorText);

    /** Closes the pipe and removes its FIFOs. */
    void stop();

    /** True while the pipe exists and its read loop runs. */
    bool isServing() const;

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
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    void removeOwnFifos() const;

    const juce::String pipeName;
    const juce::String serverReadPath, clientReadPath;
    Listener& listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneServer)
};
