#pragma once

#include "Shared/SharedAudioRegion.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <vector>

namespace boost::interprocess
{
class mapped_region;
}

/**
    Plays the plug-in's part towards a running quorvia without a host: connects to its pipe
    and sends what a relay sends, and writes audio into the shared region the way the relay's
    block callback does (samples first, then the write position, then the active flag).
*/
class FakeRelay : private juce::InterprocessConnection
{
public:
    FakeRelay();
    ~FakeRelay() override;

    /** Maps the region quorvia has created; false when it does not exist. */
    bool mapRegion();

    /** Connects to quorvia's pipe; false when it cannot. */
    bool connect();

    /** Closes the pipe without a word, as a relay whose host died. */
    void disconnectSilently();
    bool send (const juce::String& text);

    /** Restarts both positions, marks the audio active and stores the samples at index 0 of
        both channel areas. */
    void write (const std::vector<float>& left, const std::vector<float>& right);
    void setActive (bool active);

    SharedAudioRegion& getRegion() { return *region; }

    /** The messages quorvia has sent, in order. */
    juce::StringArray getReceived() const;

private:
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& message) override;

    std::unique_ptr<boost::interprocess::mapped_region> mapping;
    SharedAudioRegion* region = nullptr;

    mutable std::mutex receivedLock;
    juce::StringArray received;
};
