/*
 * Bounded, mutex-guarded hand-off of frames from the reader thread to the message thread; push
 * returns true only for the first frame queued after a take, and takeAll empties the queue, resets
 * the byte and drop counts and re-arms that request.
 */
#include "InboundMessageQueue.h"

#include <utility>

bool InboundMessageQueue::push (int link, juce::MemoryBlock&& bytes)
{
    const std::scoped_lock guard (lock);

    // The byte bound counts the new frame too: with 255 KiB queued, a 2 KiB frame is dropped.
    if (messages.size() >= maxMessages || queuedBytes + bytes.getSize() > maxBytes)
    {
        // A full queue has its drain requested already.
        ++droppedSinceTake;
        return false;
    }

    queuedBytes += bytes.getSize();
    messages.push_back ({ link, std::move (bytes) });

    // A drain is already pending and will take this frame as well.
    if (isDrainRequested)
        return false;

    isDrainRequested = true;
    return true;
}

std::deque<InboundMessageQueue::Message> InboundMessageQueue::takeAll (int& dropped)
{
    const std::scoped_lock guard (lock);
    std::deque<Message> taken;
    taken.swap (messages);
    queuedBytes = 0;
    dropped = std::exchange (droppedSinceTake, 0);
    isDrainRequested = false;
    return taken;
}

void InboundMessageQueue::clear()
{
    const std::scoped_lock guard (lock);
    // The drop count and the pending-drain flag are kept.
    messages.clear();
    queuedBytes = 0;
}

size_t InboundMessageQueue::size() const
{
    const std::scoped_lock guard (lock);
    return messages.size();
}
