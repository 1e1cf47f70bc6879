/*
 * Names, guards and applies the events of one plug-in instance's world, and prints that world in
 * one line. apply checks nothing itself and only updates the world's fields, so callers ask
 * canHappen first to stay in reachable states. The link goes from connecting to linked by linkUp,
 * to broken by pipeFails, and back to connecting by loopNotices. Once destroy is applied,
 * canHappen refuses every event.
 */
#include "RelayWorld.h"

// The two message events keep the text sent over the link; the others read as phrases in a printed
// sequence.
const char* RelayWorld::getName (Event event) noexcept
{
    switch (event)
    {
        case Event::relayOn:
            return "relay on";
        case Event::relayOff:
            return "relay off";
        case Event::standaloneOnline:
            return "standalone online";
        case Event::standaloneOffline:
            return "standalone offline";
        case Event::hostPlays:
            return "host plays";
        case Event::hostStops:
            return "host stops";
        case Event::recordStart:
            return "record_start";
        case Event::recordEnd:
            return "record_end";
        case Event::pipeFails:
            return "pipe fails";
        case Event::loopNotices:
            return "loop notices";
        case Event::linkUp:
            return "link up";
        case Event::block:
            return "block";
        case Event::blockWithoutPosition:
            return "block without a position";
        case Event::bypassedBlock:
            return "bypassed block";
        case Event::offlineBlock:
            return "offline block";
        case Event::prepare:
            return "prepare";
        case Event::destroy:
            return "destroy";
    }

    return "";
}

bool RelayWorld::canHappen (Event event) const noexcept
{
    // After destroy no event can happen, another destroy included, so a generated sequence ends
    // there.
    if (isDestroyed)
        return false;

    switch (event)
    {
        case Event::relayOn:
            return ! isRelayEnabled;
        case Event::relayOff:
            return isRelayEnabled;
        case Event::standaloneOnline:
            return ! isStandaloneOnline;
        case Event::standaloneOffline:
            return isStandaloneOnline;
        case Event::hostPlays:
            return ! isHostPlaying;
        case Event::hostStops:
            return isHostPlaying;
        // Messages and pipe failures need an open link, so a recording can be asked for only over
        // a linked pipe.
        case Event::recordStart:
        case Event::recordEnd:
        case Event::pipeFails:
            return link == Link::linked;
        // The loop notices only a pipe that has failed, which keeps pipeFails ahead of
        // loopNotices.
        case Event::loopNotices:
            return link == Link::broken;
        // Going offline while connecting leaves the link connecting until the standalone
        // application is back online.
        case Event::linkUp:
            return link == Link::connecting && isStandaloneOnline;
        case Event::block:
        case Event::blockWithoutPosition:
        case Event::bypassedBlock:
        case Event::offlineBlock:
        case Event::prepare:
        case Event::destroy:
            return true;
    }

    return false;
}

void RelayWorld::apply (Event event) noexcept
{
    switch (event)
    {
        case Event::relayOn:
        case Event::relayOff:
            isRelayEnabled = event == Event::relayOn;
            break;
        case Event::standaloneOnline:
        case Event::standaloneOffline:
            isStandaloneOnline = event == Event::standaloneOnline;
            break;
        case Event::hostPlays:
        case Event::hostStops:
            isHostPlaying = event == Event::hostPlays;
            break;
        case Event::recordStart:
        case Event::recordEnd:
            isRecordingAsked = event == Event::recordStart;
            break;
        // The asked recording belongs to the link it arrived over, so a failed pipe drops it; the
        // relay switch and presence are left as they were.
        case Event::pipeFails:
            link = Link::broken;
            isRecordingAsked = false;
            break;
        case Event::loopNotices:
            link = Link::connecting;
            break;
        case Event::linkUp:
            link = Link::linked;
            break;
        // Bypassed and offline blocks still carry a position, so like a normal block they store
        // the host's transport as it is now.
        case Event::block:
        case Event::bypassedBlock:
        case Event::offlineBlock:
            reportedPlaying = isHostPlaying;
            break;
        // The last report holds; after a prepare with no block since, it stays empty.
        case Event::blockWithoutPosition:
            break;
        // Forgets the report: describe shows reported=none until a block with a position runs.
        case Event::prepare:
            reportedPlaying.reset();
            break;
        case Event::destroy:
            isDestroyed = true;
            break;
    }
}

juce::String RelayWorld::describe() const
{
    // Indexed by the Link value, so this order must follow the enumerators'. Example output: "E=1
    // O=1 P=0 reported=none linked recording".
    static const char* const links[] = { "connecting", "linked", "broken" };
    const auto flag = [] (bool b)
    { return b ? "1" : "0"; };

    return juce::String ("E=") + flag (isRelayEnabled) + " O=" + flag (isStandaloneOnline) + " P=" + flag (isHostPlaying) + " reported=" + (reportedPlaying.has_value() ? flag (*reportedPlaying) : "none") + " " + links[(int) link] + (isRecordingAsked ? " recording" : "") + (isDestroyed ? " destroyed" : "");
}
