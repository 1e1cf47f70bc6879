#include "RelayModel.h"

const char* RelayModel::getName (Event event) noexcept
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
        case Event::linkDown:
            return "link down";
        case Event::linkUp:
            return "link up";
        case Event::block:
            return "block";
        case Event::blockWithoutPosition:
            return "block without a position";
    }

    return "";
}

bool RelayModel::canHappen (Event event) const noexcept
{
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
        case Event::recordStart:
        case Event::recordEnd:
        case Event::linkDown:
            return link == Link::linked;
        case Event::linkUp:
            return link == Link::connecting && isStandaloneOnline;
        case Event::block:
        case Event::blockWithoutPosition:
            return true;
    }

    return false;
}

juce::String RelayModel::apply (Event event)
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
            // The standalone application asked for the track: it is relayed whatever the
            // relay switch says, until the recording ends or the link drops.
            audioState = AudioState::Recording;
            isRecording = true;
            break;

        case Event::recordEnd:
            // Back to what the flags call for now; the next block's transitions do the rest.
            audioState = restingAudioState();
            isRecording = false;
            break;

        case Event::linkDown:
            // The loss on the message thread (which ends a recording), then, within one cycle
            // of the connection loop, the next connect thread's start. The next standalone
            // application is told the transport afresh, so neither playing nor listening
            // survives.
            isRecording = false;
            link = Link::connecting;
            audioState = restingAudioState();
            isRelayPlaying = false;
            isRelayListening = false;
            break;

        case Event::linkUp:
            link = Link::linked;
            break;

        case Event::block:
        case Event::blockWithoutPosition:
            return runBlock (event == Event::block);
    }

    return {};
}

juce::String RelayModel::runBlock (bool hasPosition)
{
    wasLastBlockMuted = false;

    // A host may report its transport only when it changes; a block without a report keeps
    // the last one, so a roll reported once stays a roll until a report says stopped.
    if (hasPosition)
        isLastReportedHostPlaying = isHostPlaying;

    // Inert while a connect thread runs: the track passes and no audio is relayed.
    if (link == Link::connecting)
    {
        isRelayAudioActive = false;
        return {};
    }

    const bool e = isRelayEnabled, o = isStandaloneOnline, p = isLastReportedHostPlaying;
    juce::String command;

    // At most one transition per block, the first that applies. Nothing moves while the
    // standalone application is offline.
    if (e && o && ! isRelayPlaying && p)
    {
        command = "play";
        audioState = AudioState::Relaying;
        isRelayPlaying = true;
    }
    else if (o && isRelayPlaying && (! p || ! e))
    {
        // Also when the relay is switched off while the host plays: the play is closed.
        command = "stop";
        audioState = restingAudioState();
        isRelayPlaying = false;
    }
    else if (o && e && ! isRelayListening && ! p && ! isRelayPlaying)
    {
        command = "start_listen";
        audioState = AudioState::Relaying;
        isRelayListening = true;
    }
    else if (o && ! e && isRelayListening && ! isRelayPlaying)
    {
        // Whether the host plays or not: listening is closed once the relay is off.
        command = "stop_listen";
        audioState = restingAudioState();
        isRelayListening = false;
    }

    // With the relay off the host hears the track, however the state got to Relaying; only
    // a recording the standalone application asked for goes on.
    if (! e && audioState == AudioState::Relaying)
        audioState = AudioState::Idle;

    const bool relays = audioState == AudioState::Relaying || audioState == AudioState::Recording;
    isRelayAudioActive = relays;
    wasLastBlockMuted = relays;
    return command;
}

juce::String RelayModel::describe() const
{
    static const char* const states[] = { "?", "Idle", "Relaying", "Recording" };

    return juce::String ("E=") + (isRelayEnabled ? "1" : "0") + " O=" + (isStandaloneOnline ? "1" : "0") + " P=" + (isHostPlaying ? "1" : "0") + " reported P=" + (isLastReportedHostPlaying ? "1" : "0") + (link == Link::linked ? " linked" : " connecting") + " playing=" + (isRelayPlaying ? "1" : "0") + " listening=" + (isRelayListening ? "1" : "0") + " " + states[juce::jlimit (0, 3, (int) audioState)];
}
