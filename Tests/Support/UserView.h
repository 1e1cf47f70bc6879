#pragma once

#include "RelayWorld.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    What a user of the relay sees, checked after every event of a generated sequence. It is
    written from the user's side, not from the processor's rules: where the track is heard,
    what the standalone application has been told, and whether the region's flags tell the
    truth.

    - A recording asked for over a link that is up: the track is muted and relayed.
    - Relay on, standalone online, link up, no recording: muted and relayed, whatever the
      transport did and in whatever order things happened.
    - Otherwise (relay off, standalone offline, no link, a bypassed or offline block): the
      host hears the dry track.
    - With the standalone online and the link up, "play" is open exactly while the host
      reports playing with the relay on, listening is open while the relay is on and the host
      reports stopped, and nothing is open with the relay off (a bypassed block counts as the
      relay off): each within two blocks.
    - Commands come in pairs, only in blocks, and only when someone can hear them.
    - isRelayAudioActive is set exactly when the latest block wrote audio; isRecording and the
      audio state say "recording" exactly while one is asked for; the instance's end clears
      every flag it owns.
*/
class UserView
{
public:
    enum class Output
    {
        none, // the event ran no block
        passed,
        muted,
        other
    };

    /** What the relay showed after an event. */
    struct Observation
    {
        juce::StringArray commands; // sent during the event, in order
        Output output = Output::none;
        bool isRelayAudioActive = false;
        bool isRecording = false;      // the region's flag
        bool isRelayPresent = false;   // the region's flag
        bool isStateRecording = false; // the processor's audio state
    };

    /** Checks one event: `world` is the world after it. Returns what went wrong, if anything. */
    juce::String check (RelayWorld::Event event, const RelayWorld& world, const Observation& seen);

private:
    juce::String checkCommands (RelayWorld::Event event, const RelayWorld& world, const juce::StringArray& commands);
    juce::String checkBlock (RelayWorld::Event event, const RelayWorld& world, Output output);
    juce::String checkSettled (RelayWorld::Event event, const RelayWorld& world);

    bool isPlayOpen = false, isListenOpen = false;
    bool didLastBlockWriteAudio = false;

    // What the latest blocks that could move the transport saw, and how many in a row saw it.
    struct Situation
    {
        bool isRelayOnHere = false;
        std::optional<bool> reportedPlaying;
        bool operator== (const Situation&) const = default;
    };

    std::optional<Situation> lastSituation;
    int blocksInSituation = 0;
};
