#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Platform/SharedMemoryAccess.h"
#include "Support/RelayWorld.h"
#include "Support/TestSupport.h"
#include "Support/UserView.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace relay_transition_tests
{

/**
    The real processor, in process, driven through generated sequences of events and checked
    after every event by UserView: what a user of the relay must see, written without the
    processor's own rules.
*/
namespace relay_transitions
{
using Event = RelayWorld::Event;
using Output = UserView::Output;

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
    without a pipe, so every command is sent to a closed pipe and logged as a failed send. The
    region is also mapped here, so that its flags can be read after the instance is gone. */
class RelayUnderTest
{
public:
    RelayUnderTest() { setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1); }

    bool create()
    {
        const auto logsBefore = TestSupport::getLogFiles();

        processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->prepareToPlay (48000.0, 16);
        processor->setPlayHead (&playHead);
        processor->getConnection()->createSharedMemory();

        juce::String error;
        mapping = SharedMemoryAccess::openOrCreate (error);
        region = mapping != nullptr ? SharedMemoryAccess::getRegion (*mapping) : nullptr;

        log.close();
        log.clear();

        for (const auto& file : TestSupport::getLogFiles())
            if (! logsBefore.contains (file))
            {
                logFile = file;
                log.open (file.getFullPathName().toStdString());
            }

        return region != nullptr && log.is_open();
    }

    /** Back to a fresh instance whose first connect pass has just started, with the
        standalone application offline and the relay off. */
    bool reset()
    {
        if (processor == nullptr && ! create())
            return false;

        auto& connection = *processor->getConnection();

        if (connection.isLinkReported())
            connection.connectionLost();

        SharedAudioRegion::setFlag (region->isRelayEnabled, false);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, false);
        SharedAudioRegion::setFlag (region->isRecording, false);
        playHead.isPlaying = false;
        processor->prepareToPlay (48000.0, 16);
        processor->previousAudioState = AudioState::Idle;
        processor->beginConnecting();

        // A fresh instance has written nothing yet: one inert block clears the flag.
        runBlock (false);
        processor->flushCommands();
        readCommands();
        return true;
    }

    /** Applies the event and tells what it showed. */
    UserView::Observation apply (Event event)
    {
        UserView::Observation seen;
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
            case Event::pipeFails:
                connection.connectionLost();
                break;
            case Event::loopNotices:
                processor->beginConnecting();
                break;
            case Event::linkUp:
                connection.connectionMade();
                processor->finishConnecting();
                break;
            case Event::block:
                seen.output = runBlock (false);
                break;
            case Event::blockWithoutPosition:
                playHead.reportsPosition = false;
                seen.output = runBlock (false);
                playHead.reportsPosition = true;
                break;
            case Event::bypassedBlock:
                seen.output = runBlock (true);
                break;
            case Event::offlineBlock:
                processor->setNonRealtime (true);
                seen.output = runBlock (false);
                processor->setNonRealtime (false);
                break;
            case Event::prepare:
                // Another rate and block size each time; the blocks stay within either.
                isPreparedLarge = ! isPreparedLarge;
                processor->prepareToPlay (isPreparedLarge ? 96000.0 : 44100.0, isPreparedLarge ? 512 : 16);
                break;
            case Event::destroy:
                processor.reset();
                break;
        }

        // Only a block sends commands: the log is read after blocks, and after the instance's
        // end for anything sent on the way out.
        if (RelayWorld::isBlock (event) || event == Event::destroy)
        {
            if (processor != nullptr)
                processor->flushCommands();

            seen.commands = readCommands();
        }

        // The searches end thousands of instances: each one's log goes with it, so that finding
        // the next one's stays quick.
        if (event == Event::destroy)
        {
            log.close();
            logFile.deleteFile();
        }
        seen.isRelayAudioActive = SharedAudioRegion::isSet (region->isRelayAudioActive);
        seen.isRecording = SharedAudioRegion::isSet (region->isRecording);
        seen.isRelayPresent = SharedAudioRegion::isSet (region->isRelayPresent);
        seen.isStateRecording = processor != nullptr && processor->audioState.load() == AudioState::Recording;
        return seen;
    }

private:
    Output runBlock (bool bypassed)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.25f + (float) (c * 100 + i));

        if (bypassed)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);

        bool passed = true, muted = true;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                passed = passed && buffer.getSample (c, i) == 0.25f + (float) (c * 100 + i);
                muted = muted && buffer.getSample (c, i) == 0.0f;
            }

        return passed ? Output::passed : (muted ? Output::muted : Output::other);
    }

    /** The command names logged since the last call. */
    juce::StringArray readCommands()
    {
        juce::StringArray commands;
        log.clear();

        for (std::string line; std::getline (log, line);)
            if (const auto text = juce::String (line).trim(); text.contains ("Sending command: "))
                commands.add (text.fromFirstOccurrenceOf ("Sending command: ", false, false).upToFirstOccurrenceOf ("~", false, false));

        return commands;
    }

    TestPlayHead playHead;
    std::unique_ptr<QuorviaRelayAudioProcessor> processor;
    std::unique_ptr<boost::interprocess::mapped_region> mapping;
    SharedAudioRegion* region = nullptr;
    std::ifstream log;
    juce::File logFile;
    juce::AudioBuffer<float> buffer { 2, 16 };
    juce::MidiBuffer midi;
    bool isPreparedLarge = false;
};

class RelayTransitionTest : public testing::Test
{
protected:
    /** Runs the events on a fresh instance; returns the number of events that ran up to the
        first thing a user would see wrong (all of them when there was none) and says what. */
    size_t run (const std::vector<Event>& events, juce::String& failure)
    {
        failure = {};

        if (! relay.reset())
        {
            failure = "no instance with a mapped region and a log";
            return 0;
        }

        RelayWorld world;
        UserView view;

        for (size_t i = 0; i < events.size(); ++i)
        {
            ++steps;
            world.apply (events[i]);
            failure = view.check (events[i], world, relay.apply (events[i]));

            if (failure.isNotEmpty())
                return i + 1;
        }

        return events.size();
    }

    static juce::String describe (const std::vector<Event>& events, size_t count)
    {
        juce::StringArray names;
        for (size_t i = 0; i < count; ++i)
            names.add (RelayWorld::getName (events[i]));
        return names.joinIntoString (", ");
    }

    static int readEnvironment (const char* name, int fallback)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String (value).getIntValue() : fallback;
    }

    RelayUnderTest relay;
    long steps = 0;
};
} // namespace relay_transitions

using namespace relay_transitions;

TEST_F (RelayTransitionTest, EveryShortSequenceFromALinkedRelayShowsTheUserTheRightThing)
{
    // The usual start of a session: the standalone application is running with the relay on
    // and the link is made. From there, every sequence of events that can happen.
    const std::vector<Event> start { Event::relayOn, Event::standaloneOnline, Event::linkUp };
    const auto depth = (size_t) readEnvironment ("QUORVIA_MODEL_DEPTH", 5);

    std::vector<Event> shortest;
    juce::String shortestFailure;
    size_t limit = depth;
    long sequences = 0;
    std::vector<Event> events (start);

    // Runs every longest sequence (or one the instance's end cuts short); each checks all its
    // prefixes on the way. After a failure only shorter sequences are run, so what is left at
    // the end is a shortest failing one.
    std::function<void (const RelayWorld&)> extend = [&] (const RelayWorld& world)
    {
        if (events.size() - start.size() >= limit || world.isDestroyed)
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

        for (const auto event : RelayWorld::allEvents)
        {
            if (! world.canHappen (event))
                continue;

            auto next = world;
            next.apply (event);
            events.push_back (event);
            extend (next);
            events.pop_back();

            if (events.size() - start.size() >= limit)
                return;
        }
    };

    RelayWorld world;
    for (const auto event : start)
        world.apply (event);

    extend (world);

    std::cout << "sequences of up to " << depth << " events after the start: " << sequences << " run, " << steps << " events\n";
    EXPECT_TRUE (shortest.empty()) << "shortest failing sequence: " << describe (shortest, shortest.size()) << "\n  " << shortestFailure;
}

TEST_F (RelayTransitionTest, ARandomWalkFromAFreshInstanceShowsTheUserTheRightThing)
{
    // QUORVIA_MODEL_SEED repeats a run; its seed is printed either way.
    const auto seed = (unsigned) readEnvironment ("QUORVIA_MODEL_SEED", (int) (juce::Time::currentTimeMillis() & 0x7fffffff));
    const auto totalEvents = readEnvironment ("QUORVIA_MODEL_STEPS", 100000);
    std::cout << "seed " << seed << " (QUORVIA_MODEL_SEED=" << seed << " repeats this run)\n";

    std::mt19937 random (seed);
    constexpr size_t walkLength = 60; // each walk starts from a fresh instance, so a failure reads short

    while (steps < totalEvents)
    {
        RelayWorld world;
        std::vector<Event> walk;

        while (walk.size() < walkLength && ! world.isDestroyed)
        {
            std::vector<Event> possible;
            for (const auto event : RelayWorld::allEvents)
                if (world.canHappen (event) && (event != Event::destroy || random() % 8 == 0))
                    possible.push_back (event);

            // Blocks are what moves the relay: as likely as all the other events together.
            const auto event = (random() % 2 == 0) ? Event::block : possible[random() % possible.size()];
            world.apply (event);
            walk.push_back (event);
        }

        juce::String failure;
        const auto ran = run (walk, failure);
        ASSERT_TRUE (failure.isEmpty()) << "seed " << seed << ": " << describe (walk, ran) << "\n  " << failure;
    }

    std::cout << steps << " events\n";
}

TEST_F (RelayTransitionTest, PathsThatOnceWentWrongNowShowTheUserTheRightThing)
{
    // Each of these went wrong before: the state stuck at Idle after the standalone application
    // went offline while its relay was switched off and on; the active flag left set by an
    // instance destroyed during a roll; a bypass that kept the standalone application playing
    // and lost the stop the host reported meanwhile; a recording ended by switching the relay
    // off.
    const std::vector<Event> start { Event::relayOn, Event::standaloneOnline, Event::linkUp, Event::block };
    const std::vector<std::vector<Event>> paths {
        { Event::standaloneOffline, Event::relayOff, Event::block, Event::relayOn, Event::standaloneOnline, Event::block },
        { Event::hostPlays, Event::block, Event::block, Event::destroy },
        { Event::hostPlays, Event::block, Event::bypassedBlock, Event::bypassedBlock, Event::block },
        { Event::hostPlays, Event::block, Event::hostStops, Event::bypassedBlock, Event::blockWithoutPosition, Event::blockWithoutPosition },
        { Event::recordStart, Event::relayOff, Event::block, Event::block },
        { Event::hostPlays, Event::block, Event::pipeFails, Event::block, Event::loopNotices, Event::block, Event::linkUp, Event::block, Event::block },
    };

    for (const auto& path : paths)
    {
        auto events = start;
        events.insert (events.end(), path.begin(), path.end());

        juce::String failure;
        const auto ran = run (events, failure);
        EXPECT_TRUE (failure.isEmpty()) << describe (events, ran) << "\n  " << failure;
    }
}

TEST_F (RelayTransitionTest, AHostReportingOnlyTransportChangesGetsOnePlayAndAStopOnlyWhenItReportsStopped)
{
    // What JUCE's LV2 wrapper passes on from a host that sends a time:Position only when its
    // transport changes: a position in the roll's first block, none in the blocks after it.
    struct Step
    {
        Event event;
        const char* commands;
        Output output;
    };

    const Step script[] = {
        { Event::relayOn, "", Output::none },
        { Event::standaloneOnline, "", Output::none },
        { Event::linkUp, "", Output::none },
        { Event::block, "start_listen", Output::muted },
        { Event::hostPlays, "", Output::none },
        { Event::block, "play", Output::muted },
        { Event::blockWithoutPosition, "", Output::muted },
        { Event::blockWithoutPosition, "", Output::muted },
        { Event::hostStops, "", Output::none },
        { Event::blockWithoutPosition, "", Output::muted }, // the stop is not reported yet
        { Event::block, "stop", Output::muted },
        { Event::blockWithoutPosition, "", Output::muted }, // stopped, and still listening since before the roll
        { Event::blockWithoutPosition, "", Output::muted },
    };

    ASSERT_TRUE (relay.reset());

    for (size_t i = 0; i < std::size (script); ++i)
    {
        const auto seen = relay.apply (script[i].event);
        EXPECT_EQ (seen.commands.joinIntoString (" "), juce::String (script[i].commands)) << "step " << i << ": " << RelayWorld::getName (script[i].event);
        EXPECT_EQ (seen.output, script[i].output) << "step " << i;
    }
}

} // namespace relay_transition_tests
} // namespace
