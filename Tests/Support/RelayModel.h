#pragma once

#include "Logic/Context/AudioState.h"

#include <juce_core/juce_core.h>

/**
    How the relay behaves, on one page: the plug-in's transport transitions and audio state
    as a small pure machine, with no threads, pipes or shared memory.

    The world changes through events: the standalone application switches the relay on or off
    (isRelayEnabled, E) and goes online or offline (isStandaloneOnline, O); the host plays or
    stops (P); the standalone application sends "record_start" or "record_end" over the link;
    the link drops or is made; and the host's audio thread runs a block, which reports the
    host's transport or, as an LV2 host's may between two changes, reports nothing. Only a
    block sends commands and moves the transport; everything else changes flags or the audio
    state.

    The real processor is checked against this model after every event of every short
    sequence (RelayModelTests.cpp), so this is also where to read what the relay does.
*/
class RelayModel
{
public:
    enum class Event
    {
        relayOn,
        relayOff,
        standaloneOnline,
        standaloneOffline,
        hostPlays,
        hostStops,
        recordStart,
        recordEnd,
        linkDown,
        linkUp,
        block,
        blockWithoutPosition // the play head reports no position: the last report holds
    };

    static constexpr Event allEvents[] = { Event::relayOn, Event::relayOff, Event::standaloneOnline, Event::standaloneOffline,
                                           Event::hostPlays, Event::hostStops, Event::recordStart, Event::recordEnd,
                                           Event::linkDown, Event::linkUp, Event::block, Event::blockWithoutPosition };

    static const char* getName (Event event) noexcept;

    enum class Link
    {
        connecting, // a connect thread runs: blocks pass the track through and do nothing else
        linked      // the pipe is open and the connect thread has finished: blocks are active
    };

    /** Whether the event can happen now. The others would change nothing, or cannot occur:
        messages arrive only over a link, a link is made only to a standalone application that
        is online, and only an open link can drop. */
    bool canHappen (Event event) const noexcept;

    /** Applies the event and returns the command it sends ("play", "stop", "start_listen",
        "stop_listen"), or an empty string. */
    juce::String apply (Event event);

    /** What the relay's flags call for when no transport command says otherwise. */
    AudioState restingAudioState() const noexcept { return isRelayEnabled ? AudioState::Relaying : AudioState::Idle; }

    juce::String describe() const;

    // The world.
    bool isRelayEnabled = false;
    bool isStandaloneOnline = false;
    bool isHostPlaying = false;

    // The plug-in. What the host's latest position said (P as the blocks see it); read on
    // every block that carries a position, inert ones included.
    bool isLastReportedHostPlaying = false;

    // The plug-in, continued. A fresh instance whose editor was opened: its first connect thread runs.
    Link link = Link::connecting;
    bool isRelayPlaying = false;   // "play" sent, "stop" not since
    bool isRelayListening = false; // "start_listen" sent, "stop_listen" not since
    AudioState audioState = AudioState::Idle;

    // The region's flags the plug-in writes, and the latest block's output.
    bool isRecording = false;
    bool isRelayAudioActive = false;
    bool wasLastBlockMuted = false;

private:
    juce::String runBlock (bool hasPosition);
};
