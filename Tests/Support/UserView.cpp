/*
 * Judges each event of a generated sequence against what a relay user should see, and keeps state
 * across calls: which play and listen commands are open, whether the latest block wrote audio, and
 * how many blocks in a row shared one situation. check runs the command check, then the block
 * output, then the region flags, then checkSettled, and returns the first failure text. Events
 * therefore have to be passed in the order they happened, each with the world as it is after that
 * event.
 */
#include "UserView.h"

#include <utility>

using Event = RelayWorld::Event;

juce::String UserView::check (Event event, const RelayWorld& world, const Observation& seen)
{
    // checkCommands runs first on every event because it also resets the open commands on linkUp.
    // A failure returns at once, so the later state updates are skipped for that event.
    if (auto failure = checkCommands (event, world, seen.commands); failure.isNotEmpty())
        return failure;

    if (RelayWorld::isBlock (event))
    {
        if (auto failure = checkBlock (event, world, seen.output); failure.isNotEmpty())
            return failure;

        // Only a muted host track counts as the block having written relay audio; checkBlock has
        // just confirmed that muted output was expected.
        didLastBlockWriteAudio = seen.output == Output::muted;
    }

    // The instance's end stops any writing, so the expectation is cleared before the flag
    // comparison below.
    if (event == Event::destroy)
    {
        didLastBlockWriteAudio = false;

        if (seen.isRelayPresent)
            return "isRelayPresent still set after the instance went";
    }

    // The flag is compared after every event, not only blocks, so it must keep the latest block's
    // answer until another block or the instance's end changes it.
    if (seen.isRelayAudioActive != didLastBlockWriteAudio)
        return didLastBlockWriteAudio ? "isRelayAudioActive clear although the latest block wrote audio"
                                      : "isRelayAudioActive set although no audio is being written";

    // A destroyed instance is expected to show no recording even if one was asked for.
    const bool recording = world.isRecordingAsked && ! world.isDestroyed;

    if (seen.isRecording != recording)
        return recording ? "isRecording clear during a recording" : "isRecording set with no recording asked for";

    // After the instance's end the audio state is not compared at all, while isRecording above
    // must still read clear.
    if (! world.isDestroyed && seen.isStateRecording != recording)
        return recording ? "the audio state left Recording during a recording" : "the audio state is Recording with no recording asked for";

    return checkSettled (event, world);
}

// std::exchange stores the new state and returns the old one, so "play" fails when play was
// already open and "stop" fails when it was not. For example, play, stop, play passes, while play,
// play fails at the second. Commands are checked in the order sent, and the first bad one ends the
// check.
juce::String UserView::checkCommands (Event event, const RelayWorld& world, const juce::StringArray& commands)
{
    // A new link's standalone application is told everything afresh.
    if (event == Event::linkUp)
        isPlayOpen = isListenOpen = false;

    if (commands.isEmpty())
        return {};

    if (! RelayWorld::isBlock (event))
        return "\"" + commands.joinIntoString (" ") + "\" sent outside a block";

    // Commands need a linked, online standalone application and a block rendered in real time; an
    // offline block counts as nobody listening.
    if (world.link != RelayWorld::Link::linked || ! world.isStandaloneOnline || event == Event::offlineBlock)
        return "\"" + commands.joinIntoString (" ") + "\" sent while no standalone application could hear it";

    for (const auto& command : commands)
    {
        if (command == "play" && std::exchange (isPlayOpen, true))
            return "two \"play\" without a \"stop\" between them";
        if (command == "stop" && ! std::exchange (isPlayOpen, false))
            return "\"stop\" without a \"play\" before it";
        if (command == "start_listen" && std::exchange (isListenOpen, true))
            return "two \"start_listen\" without a \"stop_listen\" between them";
        if (command == "stop_listen" && ! std::exchange (isListenOpen, false))
            return "\"stop_listen\" without a \"start_listen\" before it";
        // This check comes after the pair checks, so any of the four known commands reaches it
        // only if it was accepted.
        if (command != "play" && command != "stop" && command != "start_listen" && command != "stop_listen")
            return "an unknown command \"" + command + "\"";
    }

    return {};
}

juce::String UserView::checkBlock (Event event, const RelayWorld& world, Output output)
{
    // A block whose output is neither the track nor silence fails before any rule is applied.
    if (output == Output::other)
        return "the block's output is neither the track nor silence";

    const bool linkedAndLive = world.link == RelayWorld::Link::linked && event != Event::offlineBlock && event != Event::bypassedBlock;
    // A bypassed or offline block never relays. A recording request overrides both the relay
    // switch and the standalone's online flag, but it still needs the link.
    const bool heardThroughStandalone = linkedAndLive && (world.isRecordingAsked || (world.isRelayEnabled && world.isStandaloneOnline));

    if (heardThroughStandalone && output != Output::muted)
        return "the host played the track although the standalone application has it";

    // Every block the standalone application does not take must pass the track through unchanged.
    if (! heardThroughStandalone && output != Output::passed)
        return "the track is silent although nobody else plays it";

    return {};
}

juce::String UserView::checkSettled (Event event, const RelayWorld& world)
{
    // Only a standalone application online over a link that is up can be told anything.
    if (world.link != RelayWorld::Link::linked || ! world.isStandaloneOnline)
    {
        // Clearing the history makes counting start again from one once the link and the
        // standalone application are back.
        lastSituation.reset();
        return {};
    }

    // Blocks rendered offline move nothing, and other events move nothing by themselves.
    if (event != Event::block && event != Event::blockWithoutPosition && event != Event::bypassedBlock)
        return {};

    // A bypassed block counts as the relay being off here, even when the relay switch is on.
    const Situation now { world.isRelayEnabled && event != Event::bypassedBlock, world.reportedPlaying };
    // Consecutive blocks with an equal situation raise the count, and any change resets it to 1.
    // For example, the relay turns on at block n (count 1) and block n+1 sees the same (count 2).
    blocksInSituation = (lastSituation == now) ? blocksInSituation + 1 : 1;
    lastSituation = now;

    // The first block of a new situation is not judged, which gives the processor one block to
    // react.
    if (blocksInSituation < 2)
        return {};

    // Without a reported transport state, play cannot be judged; only the listen rule below still
    // applies.
    if (now.reportedPlaying.has_value())
    {
        const bool shouldPlay = now.isRelayOnHere && *now.reportedPlaying;

        if (isPlayOpen != shouldPlay)
            return shouldPlay ? "the host plays with the relay on, but \"play\" was not sent"
                              : "\"play\" is still open although the host stopped or the relay is off";

        // With the relay on and the host reported stopped, listening has to be open.
        if (now.isRelayOnHere && ! *now.reportedPlaying && ! isListenOpen)
            return "the relay is on and the host stopped, but the standalone application is not listening";
    }

    if (! now.isRelayOnHere && isListenOpen)
        return "the relay is off, but the standalone application is still listening";

    return {};
}
