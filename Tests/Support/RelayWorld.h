#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The world around one plug-in instance, as the tests that generate event sequences see it:
    the standalone application's switch and presence, the host's transport and what it last
    told the plug-in, the link and a recording asked for. It holds no rule of the relay: what
    the relay must do in such a world is UserView's, and what it does is the real processor's.

    Events change the world: the standalone application switches the relay on or off (E) and
    goes online or offline (O); the host plays or stops (P), re-prepares the plug-in, runs a
    block (with a position, without one as an LV2 host may between two changes, bypassed, or
    rendering offline) or destroys the instance; the standalone application sends
    "record_start" or "record_end"; the link's pipe fails, the connection loop notices it (up
    to 100 ms later), and a connect pass makes a new link.
*/
class RelayWorld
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
        pipeFails,
        loopNotices,
        linkUp,
        block,
        blockWithoutPosition,
        bypassedBlock,
        offlineBlock,
        prepare,
        destroy
    };

    static constexpr Event allEvents[] = { Event::relayOn, Event::relayOff, Event::standaloneOnline, Event::standaloneOffline,
                                           Event::hostPlays, Event::hostStops, Event::recordStart, Event::recordEnd,
                                           Event::pipeFails, Event::loopNotices, Event::linkUp, Event::block,
                                           Event::blockWithoutPosition, Event::bypassedBlock, Event::offlineBlock,
                                           Event::prepare, Event::destroy };

    static const char* getName (Event event) noexcept;

    static bool isBlock (Event event) noexcept
    {
        return event == Event::block || event == Event::blockWithoutPosition || event == Event::bypassedBlock || event == Event::offlineBlock;
    }

    enum class Link
    {
        connecting, // a connect pass runs
        linked,     // the pipe is open and the pass has finished
        broken      // the pipe has failed; the connection loop has not noticed yet
    };

    /** Whether the event can happen now: the others would change nothing, or cannot occur.
        Messages arrive only over a link, only a link can fail, a link is made only to a
        standalone application that is online, and nothing follows the instance's end. */
    bool canHappen (Event event) const noexcept;

    void apply (Event event) noexcept;

    juce::String describe() const;

    bool isRelayEnabled = false;
    bool isStandaloneOnline = false;
    bool isHostPlaying = false;

    /** What the host last told the plug-in of its transport: nothing since the last prepare,
        or whether it played at the latest block that carried a position. */
    std::optional<bool> reportedPlaying;

    Link link = Link::connecting;
    bool isRecordingAsked = false; // "record_start" arrived over the link that is up now
    bool isDestroyed = false;
};
