#pragma once

#include "Console/EventOutput.h"
#include "Playback/AudioPipeline.h"

#include <atomic>
#include <functional>
#include <mutex>

/**
    quorvia's ask to the relay to record.

    The window's record button asks for a take, a file of its own in the music folder; the
    console's "record start" asks for the relay's recording alone (what --record FILE, if
    given, writes down with everything else). Either way the relay is told "record_start" only
    once it has announced itself: until then, or while the send fails, the start waits, and
    goes out when a relay announces itself or at the next check that finds one linked. A start
    given up before that never happened: the relay hears nothing, and no take file exists. A
    recording that started lasts until quorvia ends it or the link drops, which ends the
    relay's recording too.

    Everything but getState() and getNote() belongs to the core's thread.
*/
class RecordingRequest
{
public:
    enum class Asker
    {
        window, // a take goes with it
        console
    };

    enum class State
    {
        idle,
        pending, // asked for, the relay not told yet
        running
    };

    /** Sends a text to the relay and reports it (a failure only when told to); false when the
        relay did not get it. */
    using Sender = std::function<bool (const char* text, bool reportFailure)>;

    RecordingRequest (AudioPipeline& audio, EventOutput& output, Sender send);

    /** Asks for a recording; relayLinked: a relay has announced itself and can be told now. */
    void start (Asker asker, bool relayLinked, double sampleRate);

    /** Ends the recording, or gives up a start still waiting, which then did not start for
        that reason. False when nothing was asked for. */
    bool end (const juce::String& reasonIfPending);

    /** A relay is linked: a waiting start goes out now. */
    void relayAvailable (double sampleRate);

    /** The link dropped, and the relay's recording with it: a running recording ends for that
        reason. A start still waiting keeps waiting for the next relay. */
    void linkDropped (const juce::String& reason);

    /** Any thread. */
    State getState() const noexcept { return state.load(); }

    /** Why the last recording did not start or ended on its own; empty once a new one is asked
        for. Any thread. */
    juce::String getNote() const;

private:
    bool deliver (double sampleRate, bool reportFailure);
    void didNotStart (const juce::String& reason);
    void setNote (const juce::String& text);
    JsonLine line (const char* action) const;

    AudioPipeline& audio;
    EventOutput& output;
    const Sender send;

    std::atomic<State> state { State::idle };
    bool withTake = false;

    mutable std::mutex noteLock;
    juce::String note;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingRequest)
};
