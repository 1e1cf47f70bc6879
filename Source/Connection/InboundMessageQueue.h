#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <mutex>

/**
    Hands the frames the pipe's reader thread reads over to the message thread, with a bound:
    a host whose message thread is busy must not make the plug-in keep whatever the peer
    sends. A frame that finds the queue full is dropped and counted.

    The reader pushes; the message thread takes everything at once. Only the first push after
    a take asks for a drain, so the host's message queue holds one callback per burst, not
    one per frame.
*/
class InboundMessageQueue
{
public:
    static constexpr size_t maxMessages = 1024;
    static constexpr size_t maxBytes = 256 * 1024;

    struct Message
    {
        int link = 0; // the link the frame came on
        juce::MemoryBlock bytes;
    };

    /** Queues a frame, or drops it when the queue is full. True when the caller must arrange
        for takeAll() to run on the message thread. */
    bool push (int link, juce::MemoryBlock&& bytes);

    /** Everything queued, oldest first; dropped is set to the number of frames dropped since
        the last take. */
    std::deque<Message> takeAll (int& dropped);

    /** Forgets what is queued (the frames of a link that has closed). */
    void clear();

    size_t size() const;

private:
    mutable std::mutex lock;
    std::deque<Message> messages;
    size_t queuedBytes = 0;
    int droppedSinceTake = 0;
    bool isDrainRequested = false;
};
