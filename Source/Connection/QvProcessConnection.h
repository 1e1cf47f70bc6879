#pragma once

#include "InboundMessageQueue.h"
#include "LinkWriteEnd.h"
#include "Shared/PipeFrameReader.h"
#include "Shared/RelayMessageCodec.h"
#include "Shared/RelayProtocol.h"
#include "Shared/SharedAudioRegion.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace boost::interprocess
{
class mapped_region;
}

class QuorviaRelayAudioProcessor;

/**
    The plug-in's end of the link to the standalone application: a client of its named pipe
    "RelayConnection" and the owner of the mapping of the shared region "RelayMemory".

    The pipe speaks the wire format of JUCE's InterprocessConnection, which the standalone
    application uses as the server, but the plug-in reads it with its own PipeFrameReader:
    JUCE's reader allocates whatever size a frame declares and waits for all of it, and the
    FIFO can be written by any process of the user.

    connectionMade(), connectionLost() and messageReceived() are called on the message
    thread. Sends come from the connect thread, the audio thread and the message thread over
    the write end opened with the link, without opening or probing the FIFO again: every frame
    is one non-blocking write that goes in whole or not at all, so a full FIFO refuses a
    message at once and a stopped or dead peer cannot hold a sending thread (the audio thread
    among them) or the destructor. That the peer is alive is the reader's and the connection
    loop's business.
*/
class QvProcessConnection
{
public:
    static constexpr const char* pipeName = RelayProtocol::pipeName;
    static constexpr juce::uint32 magicHeader = RelayProtocol::magicHeader;

    QvProcessConnection();
    ~QvProcessConnection();

    /** Maps the shared region; does nothing when it is already mapped. */
    void createSharedMemory();

    /** The mapped region, or null while there is none. */
    SharedAudioRegion* getRegion() const noexcept { return regionAddress.load (std::memory_order_acquire); }

    /** True when a region is mapped and the given flag of it is set. */
    bool isRegionFlagSet (std::atomic<std::uint8_t> SharedAudioRegion::*flag) const noexcept
    {
        auto* r = getRegion();
        return r != nullptr && SharedAudioRegion::isSet (r->*flag);
    }

    /** Opens the pipe to a live standalone application. Checks first that both FIFOs are
        ours and that a server reads them, so neither a foreign pipe nor the FIFOs of a dead
        server can pass for a link. Fills failure with the reason when it returns false. */
    bool connectToStandalonePipe (juce::String& failure);

    /** Whether the process at the other end still holds the pipe open for reading. */
    bool isPeerReading() const;

    /** True while the pipe is open and its frames are readable. */
    bool isConnected() const noexcept { return linkOpen.load(); }

    /** Closes the pipe and reports the loss through connectionLost() on the message thread.
        Messages of the dropped link that are still queued are not delivered. */
    void dropLink();

    /** True between connectionMade() and connectionLost(). */
    bool isLinkReported() const noexcept { return linkReported.load(); }

    /** Sends text as one message of its UTF-8 bytes. False when the pipe is closed, the peer
        is gone, or the peer has stopped draining the pipe; never waits for the peer. */
    bool sendText (const juce::String& text);

    /** Sends one of the relay's messages; same results as sendText(). */
    bool sendMessage (const RelayMessageCodec::Message& message);

    /** Sends bytes as one message from any thread, the audio thread included: one
        non-blocking write of the whole frame, without a lock, an allocation or a log line.
        Same results as sendText(). */
    bool sendBytes (const char* payload, size_t numBytes) noexcept;

    /** The longest message the pipe carries: every frame goes in with one write, whole, so
        the audio thread's commands and the other threads' messages never cut into each other. */
    static constexpr size_t maxMessageBytes = PipeFrameWriter::maxWholeFrameBytes - RelayProtocol::frameHeaderSize;

    //==============================================================================
    void connectionMade();
    void connectionLost();
    void messageReceived (const juce::MemoryBlock& message);

    /** How many received frames wait for the message thread; never more than
        InboundMessageQueue::maxMessages. */
    size_t getQueuedMessageCount() const { return inbound->size(); }

    /** The processor that created this connection; set right after construction. */
    std::atomic<QuorviaRelayAudioProcessor*> owner { nullptr };

private:
    void closeLink();
    void log (const juce::String& line) const;
    void notifyViews (const juce::String& uiMessage) const;

    /** Delivers the queued frames of the current link; message thread only. */
    static void deliverQueued (const std::shared_ptr<std::atomic<QvProcessConnection*>>& token, InboundMessageQueue& queue);

    std::atomic<bool> linkReported { false };
    std::atomic<bool> linkOpen { false };

    // Counts the links made so far: a queued callback of an earlier link is not delivered.
    std::atomic<int> linkNumber { 0 };

    // Guards the reader and the opening and closing of the write end; writes take no lock.
    std::mutex linkLock;
    std::unique_ptr<PipeFrameReader> reader;

    // Frames on their way from the reader thread to messageReceived(); shared with the
    // reader's callback and the queued drains.
    const std::shared_ptr<InboundMessageQueue> inbound = std::make_shared<InboundMessageQueue>();
    LinkWriteEnd writeEnd;

    // Lets a queued loss notification find out on the message thread whether this
    // connection still exists.
    std::shared_ptr<std::atomic<QvProcessConnection*>> self = std::make_shared<std::atomic<QvProcessConnection*>> (this);

    std::unique_ptr<boost::interprocess::mapped_region> region;
    std::atomic<SharedAudioRegion*> regionAddress { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QvProcessConnection)
};
