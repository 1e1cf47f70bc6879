/*
 * Stands in for the relay side of quorvia's link. It connects to quorvia's pipe through a JUCE
 * InterprocessConnection and sends text messages over it. It maps the shared audio region and
 * fills it with samples. It keeps every message quorvia sends back, in order. mapRegion() must
 * succeed before write() or setActive(), because both dereference the region.
 */
#include "FakeRelay.h"

#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"

#include <boost/interprocess/mapped_region.hpp>

#include <algorithm>
#include <cstring>

// With false, callbacks arrive on the connection's own thread, so the test needs no message loop;
// the magic number has to match the one quorvia's end of the pipe uses.
FakeRelay::FakeRelay()
    : juce::InterprocessConnection (false, 0xf2b49e2c)
{
}

FakeRelay::~FakeRelay()
{
    disconnect (-1, juce::InterprocessConnection::Notify::no);
}

bool FakeRelay::mapRegion()
{
    juce::String errorText;
    mapping = SharedMemoryAccess::openOrCreate (errorText);
    // A failed mapping leaves region null, and that is what the false result reports.
    region = mapping != nullptr ? SharedMemoryAccess::getRegion (*mapping) : nullptr;
    return region != nullptr;
}

bool FakeRelay::connect()
{
    return connectToPipe (PipeEndpoints::getPipePath ("RelayConnection"), -1);
}

void FakeRelay::disconnectSilently()
{
    disconnect (-1, juce::InterprocessConnection::Notify::no);
}

bool FakeRelay::send (const juce::String& text)
{
    return sendMessage (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void FakeRelay::write (const std::vector<float>& left, const std::vector<float>& right)
{
    // The count is the shortest of both channels and the region's capacity, so any extra samples
    // are dropped rather than written past the channel areas.
    const auto count = (int) std::min ({ left.size(), right.size(), (size_t) SharedAudioRegion::channelCapacity });

    // As at a transport command: both positions restart. Then active before the samples: a
    // reader that sees new samples while the flag is clear skips them.
    region->writePosition.store (0);
    region->readPosition.store (0);
    setActive (true);
    std::memcpy (region->leftSamples, left.data(), (size_t) count * sizeof (float));
    std::memcpy (region->rightSamples, right.data(), (size_t) count * sizeof (float));
    // The release store publishes the copied samples to any reader that loads writePosition with
    // acquire ordering.
    region->writePosition.store (count, std::memory_order_release);
}

void FakeRelay::setActive (bool active)
{
    SharedAudioRegion::setFlag (region->isRelayAudioActive, active);
}

juce::StringArray FakeRelay::getReceived() const
{
    const std::lock_guard<std::mutex> guard (receivedLock);
    return received;
}

void FakeRelay::messageReceived (const juce::MemoryBlock& message)
{
    const std::lock_guard<std::mutex> guard (receivedLock);
    // The lock is needed because this runs on the connection's thread while the test reads the
    // list through getReceived().
    received.add (message.toString());
}
