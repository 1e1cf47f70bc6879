#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Support/RelayModel.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <utility>

/**
    The real processor, in process, against RelayModel: the same events drive both, and after
    every event the commands sent, the audio state, the block's output and the region's flags
    must agree. A few rules are also checked on the real processor alone, whatever the model
    says, so that a model and a processor wrong in the same way still fail.
*/
namespace
{
using Event = RelayModel::Event;

/** Reports what JUCE's plug-in wrappers report: a position with the playing flag (VST3 in
    every block, LV2 in a block with a time:Position event), or no position at all (LV2 in a
    block without one). */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reportsPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (isPlaying);
        return info;
    }

    bool isPlaying = false;
    bool reportsPosition = true;
};

/** A processor with a mapped region, driven the way its threads drive it: the link comes and
    goes through the connection's own callbacks and the connect thread's first and last steps,
    without a pipe, so every command is sent to a closed pipe and logged as a failed send. */
class RelayUnderTest
{
public:
    RelayUnderTest()
    {
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        const auto logsBefore = TestSupport::getLogFiles();

        processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->prepareToPlay (48000.0, 16);
        processor->setPlayHead (&playHead);
        processor->getConnection()->createSharedMemory();
        region = processor->getConnection()->getRegion();

        for (const auto& file : TestSupport::getLogFiles())
            if (! logsBefore.contains (file))
                log.open (file.getFullPathName().toStdString());
    }

    bool isReady() const { return region != nullptr && log.is_open(); }

    /** Back to a fresh instance whose first connect thread has just started. */
    void reset()
    {
        auto& connection = *processor->getConnection();

        if (connection.isLinkReported())
            connection.connectionLost();

        SharedAudioRegion::setFlag (region->isRelayEnabled, false);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, false);
        SharedAudioRegion::setFlag (region->isRelayAudioActive, false);
        SharedAudioRegion::setFlag (region->isRecording, false);
        playHead.isPlaying = false;
        lastOutput = Output::passed;
        processor->previousAudioState = AudioState::Idle;
        processor->beginConnecting();

        // A fresh instance has heard of no roll: one inert block reports the host stopped.
        runBlock();
        lastOutput = Output::passed;

        processor->flushCommands();
        readCommands();
    }

    /** Applies the event; returns the commands it sent, joined by spaces. */
    juce::String apply (Event event)
    {
        auto& connection = *processor->getConnection();

        switch (event)
        {
            case Event::relayOn:
            case Event::relayOff:
                SharedAudioRegion::setFlag (region->isRelayEnabled, event == Event::relayOn);
                break;
            case Event::standaloneOnline:
            case Event::standaloneOffline:
                SharedAudioRegion::setFlag (region->isStandaloneOnline, event == Event::standaloneOnline);
                break;
            case Event::hostPlays:
            case Event::hostStops:
                playHead.isPlaying = event == Event::hostPlays;
                break;
            case Event::recordStart:
                connection.messageReceived (juce::MemoryBlock ("record_start", 12));
                break;
            case Event::recordEnd:
                connection.messageReceived (juce::MemoryBlock ("record_end", 10));
                break;
            case Event::linkDown:
                connection.connectionLost();
                processor->beginConnecting();
                break;
            case Event::linkUp:
                connection.connectionMade();
                processor->finishConnecting();
                break;
            case Event::block:
                runBlock();
                break;
            case Event::blockWithoutPosition:
                playHead.reportsPosition = false;
                runBlock();
                playHead.reportsPosition = true;
                break;
        }

        processor->flushCommands();
        return readCommands();
    }

    AudioState getAudioState() const { return (AudioState) processor->audioState.load(); }
    bool isRelayAudioActive() const { return SharedAudioRegion::isSet (region->isRelayAudioActive); }
    bool isRecording() const { return SharedAudioRegion::isSet (region->isRecording); }

    enum class Output
    {
        passed,
        muted,
        other
    };

    Output lastOutput = Output::passed;

private:
    void runBlock()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.25f + (float) (c * 100 + i));

        processor->processBlock (buffer, midi);

        bool passed = true, muted = true;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                passed = passed && buffer.getSample (c, i) == 0.25f + (float) (c * 100 + i);
                muted = muted && buffer.getSample (c, i) == 0.0f;
            }

        lastOutput = passed ? Output::passed : (muted ? Output::muted : Output::other);
    }

    /** The command names logged since the last call. */
    juce::String readCommands()
    {
        juce::StringArray commands;
        log.clear();

        for (std::string line; std::getline (log, line);)
            if (const auto text = juce::String (line).trim(); text.contains ("Sending command: "))
                commands.add (text.fromFirstOccurrenceOf ("Sending command: ", false, false).upToFirstOccurrenceOf ("~", false, false));

        return commands.joinIntoString (" ");
    }

    TestPlayHead playHead;
    std::unique_ptr<QuorviaRelayAudioProcessor> processor;
    SharedAudioRegion* region = nullptr;
    std::ifstream log;
    juce::AudioBuffer<float> buffer { 2, 16 };
    juce::MidiBuffer midi;
};

/** Rules the relay keeps whatever the model says; each returns why it was broken, if it was. */
class Rules
{
public:
    juce::String check (Event event, const juce::String& command, const RelayModel& world, const RelayUnderTest& relay)
    {
        const bool linked = world.link == RelayModel::Link::linked;

        if (event == Event::recordStart)
            isRecordingAsked = true;
        else if (event == Event::recordEnd || event == Event::linkDown)
            isRecordingAsked = false;

        if (event == Event::linkUp || event == Event::linkDown)
            isPlayOpen = isListenOpen = false; // a new standalone application hears it all afresh

        if (command == "play" && std::exchange (isPlayOpen, true))
            return "two \"play\" without a \"stop\" between them";
        if (command == "stop" && ! std::exchange (isPlayOpen, false))
            return "\"stop\" without a \"play\" before it";
        if (command == "start_listen" && std::exchange (isListenOpen, true))
            return "two \"start_listen\" without a \"stop_listen\" between them";
        if (command == "stop_listen" && ! std::exchange (isListenOpen, false))
            return "\"stop_listen\" without a \"start_listen\" before it";

        if (event != Event::block && event != Event::blockWithoutPosition)
        {
            if (! command.isEmpty())
                return "a command sent outside a block";
        }
        else
        {
            lastBlockRelayed = relay.lastOutput == RelayUnderTest::Output::muted;

            if (relay.lastOutput == RelayUnderTest::Output::other)
                return "the block's output is neither the input nor silence";

            if (lastBlockRelayed && ! world.isRelayEnabled && ! isRecordingAsked)
                return "the track is silent while the relay is off";
        }

        if (relay.isRelayAudioActive() != lastBlockRelayed)
            return "isRelayAudioActive does not say whether the latest block relayed audio";

        // With the relay off and the standalone application listening, it is told so within
        // two blocks, one for a play and one for listening.
        closingBlocks = (linked && world.isStandaloneOnline && ! world.isRelayEnabled) ? closingBlocks + (event == Event::block || event == Event::blockWithoutPosition ? 1 : 0) : 0;

        if (closingBlocks >= 2 && (isPlayOpen || isListenOpen))
            return "the relay is off but the standalone application was not told";

        return {};
    }

private:
    bool isRecordingAsked = false;
    bool isPlayOpen = false, isListenOpen = false;
    bool lastBlockRelayed = false;
    int closingBlocks = 0;
};

class RelayModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        relay = std::make_unique<RelayUnderTest>();
        ASSERT_TRUE (relay->isReady());
    }

    /** Runs the events on a fresh instance and a fresh model; returns the number of events that
        ran before the first disagreement (all of them when there was none) and says why. */
    size_t run (const std::vector<Event>& events, juce::String& failure)
    {
        relay->reset();
        RelayModel model;
        Rules rules;

        for (size_t i = 0; i < events.size(); ++i)
        {
            ++steps;
            const auto event = events[i];
            const auto expected = model.apply (event);
            const auto actual = relay->apply (event);

            failure = compare (expected, actual, model);

            if (failure.isEmpty())
                failure = rules.check (event, actual, model, *relay);

            if (failure.isNotEmpty())
                return i + 1;
        }

        return events.size();
    }

    juce::String compare (const juce::String& expectedCommand, const juce::String& actualCommand, const RelayModel& model) const
    {
        if (actualCommand != expectedCommand)
            return "sent \"" + actualCommand + "\", expected \"" + expectedCommand + "\"";
        if (relay->getAudioState() != model.audioState)
            return "audio state " + juce::String ((int) relay->getAudioState()) + ", expected " + juce::String ((int) model.audioState);
        if ((relay->lastOutput == RelayUnderTest::Output::muted) != model.wasLastBlockMuted)
            return model.wasLastBlockMuted ? "the track passed, expected silence" : "the track is silent, expected it to pass";
        if (relay->isRelayAudioActive() != model.isRelayAudioActive)
            return juce::String ("isRelayAudioActive ") + (model.isRelayAudioActive ? "clear" : "set") + ", expected the opposite";
        if (relay->isRecording() != model.isRecording)
            return juce::String ("isRecording ") + (model.isRecording ? "clear" : "set") + ", expected the opposite";
        return {};
    }

    static juce::String describe (const std::vector<Event>& events, size_t count)
    {
        juce::StringArray names;
        for (size_t i = 0; i < count; ++i)
            names.add (RelayModel::getName (events[i]));
        return names.joinIntoString (", ");
    }

    std::unique_ptr<RelayUnderTest> relay;
    long steps = 0;
};

int readEnvironment (const char* name, int fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? juce::String (value).getIntValue() : fallback;
}
} // namespace

TEST_F (RelayModelTest, EveryShortSequenceFromALinkedRelayBehavesAsTheModelSays)
{
    // The usual start of a session: the standalone application is running with the relay on
    // and the link is made. From there, every sequence of events that can happen.
    const std::vector<Event> start { Event::relayOn, Event::standaloneOnline, Event::linkUp };
    const auto depth = (size_t) readEnvironment ("QUORVIA_MODEL_DEPTH", 6);

    std::vector<Event> shortest;
    juce::String shortestFailure;
    size_t limit = depth;
    long sequences = 0;
    std::vector<Event> events (start);

    // Runs every longest sequence; each checks all its prefixes on the way. After a failure
    // only shorter sequences are run, so what is left at the end is a shortest failing one.
    std::function<void (const RelayModel&)> extend = [&] (const RelayModel& model)
    {
        if (events.size() - start.size() >= limit)
        {
            ++sequences;
            juce::String failure;
            const auto ran = run (events, failure);

            if (failure.isNotEmpty())
            {
                shortest.assign (events.begin(), events.begin() + (long) ran);
                shortestFailure = failure;
                limit = ran > start.size() + 1 ? ran - start.size() - 1 : 0;
            }

            return;
        }

        for (const auto event : RelayModel::allEvents)
        {
            if (! model.canHappen (event))
                continue;

            auto next = model;
            next.apply (event);
            events.push_back (event);
            extend (next);
            events.pop_back();

            if (events.size() - start.size() >= limit)
                return;
        }
    };

    RelayModel model;
    for (const auto event : start)
        model.apply (event);

    extend (model);

    std::cout << "sequences of up to " << depth << " events after the start: " << sequences << " run, " << steps << " events\n";
    EXPECT_TRUE (shortest.empty()) << "shortest failing sequence: " << describe (shortest, shortest.size()) << "\n  " << shortestFailure;
}

TEST_F (RelayModelTest, ARandomWalkFromAFreshInstanceBehavesAsTheModelSays)
{
    // QUORVIA_MODEL_SEED repeats a run; its seed is printed either way.
    const auto seed = (unsigned) readEnvironment ("QUORVIA_MODEL_SEED", (int) (juce::Time::currentTimeMillis() & 0x7fffffff));
    const auto totalEvents = readEnvironment ("QUORVIA_MODEL_STEPS", 100000);
    std::cout << "seed " << seed << " (QUORVIA_MODEL_SEED=" << seed << " repeats this run)\n";

    std::mt19937 random (seed);
    constexpr size_t walkLength = 40; // each walk starts from a fresh instance, so a failure reads short

    while (steps < totalEvents)
    {
        RelayModel model;
        std::vector<Event> walk;

        while (walk.size() < walkLength)
        {
            std::vector<Event> possible;
            for (const auto event : RelayModel::allEvents)
                if (model.canHappen (event))
                    possible.push_back (event);

            // Blocks are what moves the relay: as likely as all the other events together.
            const auto event = (random() % 2 == 0) ? Event::block : possible[random() % possible.size()];
            model.apply (event);
            walk.push_back (event);
        }

        juce::String failure;
        const auto ran = run (walk, failure);
        ASSERT_TRUE (failure.isEmpty()) << "seed " << seed << ": " << describe (walk, ran) << "\n  " << failure;
    }

    std::cout << steps << " events\n";
}

TEST_F (RelayModelTest, AHostReportingOnlyTransportChangesGetsOnePlayAndAStopOnlyWhenItReportsStopped)
{
    // What JUCE's LV2 wrapper passes on from a host that sends a time:Position only when its
    // transport changes: a position in the roll's first block, none in the blocks after it.
    struct Step
    {
        Event event;
        const char* commands;
    };

    const Step steps[] = {
        { Event::relayOn, "" },
        { Event::standaloneOnline, "" },
        { Event::linkUp, "" },
        { Event::block, "start_listen" },
        { Event::hostPlays, "" },
        { Event::block, "play" },
        { Event::blockWithoutPosition, "" },
        { Event::blockWithoutPosition, "" },
        { Event::blockWithoutPosition, "" },
        { Event::hostStops, "" },
        { Event::blockWithoutPosition, "" }, // the stop is not reported yet
        { Event::block, "stop" },
        { Event::blockWithoutPosition, "" }, // stopped, and still listening since before the roll
        { Event::blockWithoutPosition, "" },
    };

    relay->reset();

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        EXPECT_EQ (relay->apply (steps[i].event), juce::String (steps[i].commands)) << "step " << i << ": " << RelayModel::getName (steps[i].event);
        EXPECT_EQ (relay->lastOutput, i >= 3 ? RelayUnderTest::Output::muted : RelayUnderTest::Output::passed) << "step " << i;
    }
}
