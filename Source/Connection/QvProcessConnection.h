#pragma once

#include "SharedAudioRegion.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace boost::interprocess
{
class mapped_region;
}

class QuorviaRelayAudioProcessor;

/**
    The plug-in's end of the link to the standalone application: a client of its named pipe
    "RelayConnection" and the owner of the mapping of the shared region "RelayMemory".

    JUCE delivers connectionMade(), connectionLost() and messageReceived() on the message
    thread. Sends come from the connect thread, the audio side and the message thread; every
    send first checks that the peer still reads the pipe and has room for the message, because
    JUCE's pipe writes wait without a time-out and a stopped or dead peer would otherwise hold
    the sending thread, and the destructor, forever.
*/
class QvProcessConnection : public juce::InterprocessConnection
{
public:
    static constexpr const char* pipeName = "RelayConnection";
    static constexpr juce::uint32 magicHeader = 0xf2b49e2c;

    QvProcessConnection();
    ~QvProcessConnection() override;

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

    /** Closes the pipe and reports the loss through connectionLost() on the message thread.
        JUCE's own disconnect() discards a loss notification that its reader thread has
        already queued, so a link dropped from another thread would never be reported. */
    void dropLink();

    /** True between connectionMade() and connectionLost(). */
    bool isLinkReported() const noexcept { return linkReported.load(); }

    /** Sends text as one message of its UTF-8 bytes. False when the pipe is closed, the peer
        is gone, or the peer has stopped draining the pipe; never waits for the peer. */
    bool sendText (const juce::String& text);

    //==============================================================================
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    /** The processor that created this connection; set right after construction. */
    std::atomic<QuorviaRelayAudioProcessor*> owner { nullptr };

private:
    void log (const juce::String& line) const;
    void notifyViews (const juce::String& uiMessage) const;

    std::atomic<bool> linkReported { false };

    // Lets a queued loss notification find out on the message thread whether this
    // connection still exists.
    std::shared_ptr<std::atomic<QvProcessConnection*>> self = std::make_shared<std::atomic<QvProcessConnection*>> (this);

    std::unique_ptr<boost::interprocess::mapped_region> region;
    std::atomic<SharedAudioRegion*> regionAddress { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QvProcessConnection)
};
