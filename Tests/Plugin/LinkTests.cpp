/*
 * Integration tests of the plug-in's link to the real standalone application, over its pipe FIFOs
 * and the shared audio region. The standalone runs as a child process in headless relay mode, and
 * its JSON event lines are read back. LinkTest builds a processor and opens and closes its editor
 * to start the link, then waits until the connection and QvRepo agree on the link state. TearDown
 * destroys the processor before the child and kills any process the counting launcher recorded.
 * The tests cover announcements, record commands, offline and killed peers, launching, prompt
 * destruction, rate-limited logging on a simulated clock, the FIFOs' modes while they are created,
 * and LinkWriteEnd under concurrent close and reopen.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Connection/LinkWriteEnd.h"
#include "Connection/RelayLinkSupervisor.h"
#include "Connection/RepeatedLineLimiter.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Support/Reliability.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"
#include "Views/ViewComponent.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace link_tests
{

namespace
{
/** A plug-in instance linked the way a host links it (by opening its editor) to our real
    standalone counterpart, over the real pipe and shared memory object. */
class LinkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The default path names no program, so no launch succeeds unless a test installs the
        // counting launcher below.
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
    }

    void TearDown() override
    {
        // The processor goes first, while its peer still exists, then the child process.
        destroyProcessor();
        standalone.reset();

        // A standalone application the plug-in launched is not our child: end it by its pid.
        juce::StringArray launched;
        // The wrapper appends one pid per line. Values of 0 or less and 1 are skipped: a missing
        // file or blank line parses as 0, and kill with 0 or -1 would signal the process group or
        // every process.
        launched.addLines (juce::File ("/tmp/launch/launches").loadFileAsString());
        for (const auto& pid : launched)
            if (pid.getIntValue() > 1)
                kill (pid.getIntValue(), SIGKILL);
    }

    std::unique_ptr<SubProcess> startStandalone()
    {
        // EXPECT rather than ASSERT, so the process is returned even if "ready" never came within
        // 10 s, and teardown can still end it.
        auto process = std::make_unique<SubProcess> (std::vector<std::string> { TestSupport::getStandalone().toStdString(), "--headless", "--relay", "on" });
        EXPECT_TRUE (process->waitForEvent ("ready", 10000).isObject()) << "quorvia did not come up";
        return process;
    }

    // With prepare false the processor has seen no rate or block size, which the first test shows
    // announced as 0~0.
    void createLinkedProcessor (double rate = 48000.0, int block = 256, bool prepare = true)
    {
        processor = std::make_unique<QuorviaRelayAudioProcessor>();

        if (prepare)
            processor->prepareToPlay (rate, block);

        // Opening the editor is what starts the link, as in a host. Closing it at once checks that
        // the link does not depend on the editor.
        editor.reset (processor->createEditor());
        editor.reset(); // closing the editor leaves the link running
    }

    // Both the connection object and the global QvRepo flag must match, since views read the
    // latter.
    bool waitForLink (bool linked, int timeoutMs)
    {
        return TestSupport::pumpMessagesUntil ([&]
                                               { return processor->getConnection()->isConnected() == linked && QvRepo::isQvConnected == linked; },
                                               timeoutMs);
    }

    // Waits for a "message" event whose text equals the given one exactly.
    juce::var waitForMessage (SubProcess& process, const juce::String& text, int timeoutMs = 5000)
    {
        return process.waitForEvent ("message", timeoutMs, [&] (const juce::var& e)
                                     { return e["text"].toString() == text; });
    }

    SharedAudioRegion* region() const { return processor->getConnection()->getRegion(); }

    /** A block of a host without a play head: it stores nothing, but the position resets
        that the message and connect threads asked for land at its start. */
    void runHostBlock()
    {
        // 2 channels of 64 samples, processed with no play head set.
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** Points the plug-in at a wrapper that counts its launches in /tmp/launch/launches and
        then becomes the real standalone application. */
    static bool useCountingLauncher()
    {
        const juce::File wrapper ("/tmp/launch/quorvia");
        // $$ is the shell's pid. Because exec replaces the shell with the standalone, that pid
        // stays the standalone's, so tests can signal it and TearDown can kill it.
        const auto script = "#!/bin/sh\n"
                            "echo $$ >> /tmp/launch/launches\n"
                            "exec '" +
                            TestSupport::getStandalone() + "' --headless --relay on\n";

        if (! wrapper.getParentDirectory().createDirectory().wasOk())
            return false;

        // Writes the script with "\n" line endings and makes it executable; any failure returns
        // false.
        if (! wrapper.replaceWithText (script, false, false, "\n") || ! wrapper.setExecutePermission (true))
            return false;

        setenv ("QUORVIA_STANDALONE_PATH", wrapper.getFullPathName().toRawUTF8(), 1);
        return true;
    }

    static int countLaunches()
    {
        juce::StringArray lines;
        // Trimming and removing empty lines makes a missing or empty file count as 0 launches.
        lines.addLines (juce::File ("/tmp/launch/launches").loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines.size();
    }

    /** Destroys the instance and returns how long that took, in milliseconds. */
    double destroyProcessor()
    {
        // The time covers both the editor and the processor being destroyed.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        processor.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    std::unique_ptr<SubProcess> standalone;
    std::unique_ptr<QuorviaRelayAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (LinkTest, AnnouncesRateAndBlockSizeAndSaysGoodbye)
{
    struct Case
    {
        bool prepare;
        const char* announcement;
    };

    // Prepared, the announcement carries 48000~256; unprepared, it carries 0~0. Each round runs a
    // fresh standalone, which quits at the end.
    for (const auto& c : { Case { true, "relay_connected~1~48000~256" }, Case { false, "relay_connected~1~0~0" } })
    {
        standalone = startStandalone();
        createLinkedProcessor (48000.0, 256, c.prepare);

        ASSERT_TRUE (waitForLink (true, 5000));
        EXPECT_TRUE (waitForMessage (*standalone, c.announcement).isObject()) << c.announcement;
        EXPECT_EQ (processor->audioState, AudioState::Relaying) << "the standalone application enabled the relay";
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return processor->isConnectFinished.load(); },
                                                     2000))
            << "the connect thread ends once the pipe is open";

        // Destroying the instance must tell the standalone relay_connected~0 before it goes.
        destroyProcessor();
        EXPECT_TRUE (waitForMessage (*standalone, "relay_connected~0").isObject());

        standalone->writeLine ("quit");
        EXPECT_EQ (standalone->waitForExit (5000), 0);
    }

    // One link log line per round, two in all.
    EXPECT_EQ (TestSupport::countLogLines ("Relay connected to the standalone!"), 2);
}

TEST_F (LinkTest, TellsTheStandaloneEveryNewRateOrBlockSizeTheHostPreparesOnce)
{
    // The editor is opened before the host's first prepare; each later prepare is told once
    // when it changes something, and not at all when it repeats the values.
    struct Step
    {
        double rate;
        int block;
        const char* announcement; // nullptr: nothing new is told
    };

    // A nullptr announcement means nothing new is expected. 44100.9 with the same block counts as
    // no change, so the fraction is not compared. Repeating 96000~1024 is not told again.
    const Step steps[] = { { 44100.0, 512, "relay_connected~1~44100~512" },
                           { 44100.9, 512, nullptr },
                           { 44100.0, 1024, "relay_connected~1~44100~1024" },
                           { 96000.0, 1024, "relay_connected~1~96000~1024" },
                           { 96000.0, 1024, nullptr } };

    standalone = startStandalone();
    // Rate 0 and block 0 without a prepare, so the first announcement is 0~0.
    createLinkedProcessor (0.0, 0, false);
    ASSERT_TRUE (waitForLink (true, 5000));
    ASSERT_TRUE (waitForMessage (*standalone, "relay_connected~1~0~0").isObject());

    // Collects, in order, every relay_connected~1~ message the child has printed so far. Comparing
    // the whole list catches a repeated announcement as well as a missing one.
    const auto announcements = [&]
    {
        juce::StringArray texts;
        for (const auto& line : standalone->getLines())
            if (const auto e = juce::JSON::parse (juce::String (line)); e["event"].toString() == "message" && e["text"].toString().startsWith ("relay_connected~1~"))
                texts.add (e["text"].toString());
        return texts;
    };

    juce::StringArray expected { "relay_connected~1~0~0" };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.rate) + "~" + juce::String (step.block));
        processor->prepareToPlay (step.rate, step.block);

        if (step.announcement != nullptr)
        {
            expected.add (step.announcement);
            EXPECT_TRUE (waitForMessage (*standalone, step.announcement, 3000).isObject());
        }
        else
        {
            // Three cycles of the connection loop.
            juce::Thread::sleep (300);
        }

        EXPECT_EQ (announcements(), expected);
    }

    // Three changes are logged, 44100~512, 44100~1024 and 96000~1024, and the last of them once.
    EXPECT_EQ (TestSupport::countLogLines ("Relay format changed: "), 3);
    EXPECT_EQ (TestSupport::countLogLines ("Relay format changed: 96000~1024"), 1);
}

TEST_F (LinkTest, TellsTheViewsThroughTheUIBusWhenTheLinkComesAndGoes)
{
    struct RecordingListener : public juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override { received.add (message); }
        juce::StringArray received;
    } listener;

    standalone = startStandalone();
    createLinkedProcessor();

    // Opening the editor built the bus; the link comes up later, on the message thread.
    ASSERT_NE (QvRepo::eventManager, nullptr);
    // The listener is added before the link exists, so it hears the first qv_connected~1.
    QvRepo::eventManager->AddUIListener (&listener);

    ASSERT_TRUE (waitForLink (true, 5000));
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return listener.received.size() == 1; },
                                                 2000));
    EXPECT_EQ (listener.received[0], "qv_connected~1");

    // Quitting the standalone drops the link, and the bus then tells listeners qv_connected~0
    // after the earlier ~1.
    standalone->writeLine ("quit");
    EXPECT_EQ (standalone->waitForExit (5000), 0);
    ASSERT_TRUE (waitForLink (false, 5000));
    TestSupport::pumpMessagesFor (200);
    EXPECT_EQ (listener.received, juce::StringArray ("qv_connected~1", "qv_connected~0"));

    // The last instance empties the registry: nobody is told about links any more.
    destroyProcessor();
    // Destroying the only instance clears QvRepo::eventManager.
    EXPECT_EQ (QvRepo::eventManager, nullptr);
}

TEST_F (LinkTest, RecordMessagesMatchTheWholeTextInAnyCase)
{
    standalone = startStandalone();
    createLinkedProcessor();
    ASSERT_TRUE (waitForLink (true, 5000));
    ASSERT_EQ (processor->audioState, AudioState::Relaying);
    // A first block applies any position reset left from linking, so each case starts clean.
    runHostBlock();

    struct Case
    {
        const char* text;
        AudioState expectedState;
        bool expectedRecording;
        bool resetsPositions;
    };

    // Only the whole text, in any case, counts. A start while already recording keeps Recording,
    // and the next end still returns to Relaying.
    const Case cases[] = {
        { "RECORD_START", AudioState::Recording, true, true },
        { "Record_End", AudioState::Relaying, false, true },
        { "record_start please", AudioState::Relaying, false, false }, // not the whole text
        { "record_start", AudioState::Recording, true, true },
        { "record_START", AudioState::Recording, true, true }, // a repeated start keeps the state to go back to
        { "record_end", AudioState::Relaying, false, true },
        { "stop everything", AudioState::Relaying, false, false },
    };

    for (const auto& c : cases)
    {
        // Positions set to non-zero values before each message show whether that message reset
        // them.
        region()->writePosition = 480;
        region()->readPosition = 96;

        standalone->writeLine (std::string ("send ") + c.text);
        // Waits for the plug-in's log of exactly this text, so the next block runs after the
        // message was handled.
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return TestSupport::countExactLogLines (juce::String ("Receiving message: ") + c.text) == 1; },
                                                     5000))
            << c.text;
        // The reset the message thread asked for lands at the start of this block.
        runHostBlock();

        EXPECT_EQ (processor->audioState, c.expectedState) << c.text;
        EXPECT_EQ (SharedAudioRegion::isSet (region()->isRecording), c.expectedRecording) << c.text;
        // The standalone application follows writePosition with its readPosition, so only
        // the plug-in's own resets show there.
        EXPECT_EQ (region()->writePosition, c.resetsPositions ? 0 : 480) << c.text;

        if (c.resetsPositions)
        {
            // Only checked where a reset happened: otherwise the standalone may have moved
            // readPosition after writePosition.
            EXPECT_EQ (region()->readPosition, 0) << c.text;
        }
    }
}

TEST_F (LinkTest, DropsAPipeWhosePeerWentOfflineAndRelinksWhenItIsBack)
{
    standalone = startStandalone();
    createLinkedProcessor();
    ASSERT_TRUE (waitForLink (true, 5000));
    ASSERT_TRUE (waitForMessage (*standalone, "relay_connected~1~48000~256").isObject());

    // Marks recording as active and the standalone as offline while the pipe is still open, as if
    // it went offline without closing the pipe.
    runHostBlock();
    region()->writePosition = 300;
    SharedAudioRegion::setFlag (region()->isRecording, true);
    SharedAudioRegion::setFlag (region()->isStandaloneOnline, false);

    // The plug-in must notice the cleared flag and drop the link within a second.
    ASSERT_TRUE (waitForLink (false, 1000));
    EXPECT_EQ (TestSupport::countLogLines ("Host offline, but connection thinks we still online. Manually disconnecting..."), 1);
    EXPECT_EQ (TestSupport::countLogLines ("Relay disconnected"), 1);
    EXPECT_EQ (processor->audioState, AudioState::Idle);
    runHostBlock();
    // Dropping the link resets writePosition and clears isRecording at the next block.
    EXPECT_EQ (region()->writePosition, 0);
    EXPECT_FALSE (SharedAudioRegion::isSet (region()->isRecording));

    SharedAudioRegion::setFlag (region()->isStandaloneOnline, true);
    // Setting the flag back lets the plug-in link again to the same running standalone.
    ASSERT_TRUE (waitForLink (true, 3000));

    int announcements = 0;
    // Counts the announcement from the first link plus the one sent after relinking; the wait ends
    // at two.
    standalone->waitForLine ([&] (const std::string& line)
                             { return (announcements += juce::String (line).contains ("\"relay_connected~1~48000~256\"") ? 1 : 0) == 2; },
                             3000);
    EXPECT_EQ (announcements, 2);
}

TEST_F (LinkTest, NoticesAKilledStandaloneWithinASecondAndRelinksAfterRestart)
{
    standalone = startStandalone();
    createLinkedProcessor();
    ASSERT_TRUE (waitForLink (true, 5000));

    // Three rounds of kill and restart on the same processor.
    for (int round = 0; round < 3; ++round)
    {
        runHostBlock();
        region()->writePosition = 123;

        standalone->signal (SIGKILL);
        standalone->waitForExit (2000);
        // Captured after the kill: the plug-in's reset must leave readPosition alone, unlike
        // writePosition.
        const auto readPosition = region()->readPosition.load(); // nobody moves it from here on
        // SIGKILL gives the standalone no chance to clear its online flag, so only the stalled
        // pipe reveals its death.
        ASSERT_TRUE (SharedAudioRegion::isSet (region()->isStandaloneOnline)) << "a killed server leaves its flag set";

        const auto killedAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (waitForLink (false, 1000)) << "round " << round;
        // Measured from after the child's exit was seen, so the detection itself must take under
        // 1000 ms.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - killedAt, 1000.0);
        EXPECT_EQ (processor->audioState, AudioState::Idle);
        runHostBlock();
        EXPECT_EQ (region()->writePosition, 0);
        EXPECT_EQ (region()->readPosition, readPosition);

        // Its stale FIFOs and flag must not pass for a link.
        TestSupport::pumpMessagesFor (600);
        // Still unlinked after 600 ms with no standalone running.
        EXPECT_FALSE (processor->getConnection()->isConnected());

        standalone = startStandalone();
        ASSERT_TRUE (waitForLink (true, 3000)) << "round " << round;
        EXPECT_TRUE (waitForMessage (*standalone, "relay_connected~1~48000~256").isObject());
    }

    // One such log line per round: the plug-in noticed the stalled pipe each time.
    EXPECT_EQ (TestSupport::countLogLines ("ERROR standalone application stopped reading the pipe without going offline. Disconnecting..."), 3);
}

TEST_F (LinkTest, LaunchesTheStandaloneOnceThroughTheConfiguredPath)
{
    // Launches go through the wrapper, which records each one.
    ASSERT_TRUE (useCountingLauncher());

    createLinkedProcessor();
    ASSERT_TRUE (waitForLink (true, 8000));
    EXPECT_EQ (TestSupport::countLogLines ("standalone Path: /tmp/launch/quorvia"), 1);

    // The user quits it: the plug-in waits for it and never launches it again.
    const auto launches = juce::File ("/tmp/launch/launches");
    // The wrapper's recorded pid is the standalone's own, thanks to exec.
    const auto pid = launches.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 1);
    ASSERT_EQ (kill (pid, SIGTERM), 0);

    ASSERT_TRUE (waitForLink (false, 2000));
    // 1.5 s of pumping gives the loop time to launch again if it were going to.
    TestSupport::pumpMessagesFor (1500);

    EXPECT_EQ (countLaunches(), 1);
    EXPECT_EQ (TestSupport::countLogLines ("standalone Path: "), 1);
}

TEST_F (LinkTest, AStandaloneSomeoneElseCouldHaveReplacedIsNeverStartedAndTheLogSaysWhy)
{
    ASSERT_TRUE (useCountingLauncher());
    // Mode 0757 lets every user write the program, so the plug-in must refuse to run it.
    ASSERT_EQ (chmod ("/tmp/launch/quorvia", 0757), 0);

    createLinkedProcessor();
    // The log names the path and its owner, followed by the mode text checked below.
    const juce::String refusal ("ERROR could not start the standalone application at /tmp/launch/quorvia: not starting /tmp/launch/quorvia: "
                                "/tmp/launch/quorvia (owned by ");
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return TestSupport::countLogLines (refusal) == 1; },
                                                 10000))
        << TestSupport::readAllLogs();

    const auto logs = TestSupport::readAllLogs();
    EXPECT_TRUE (logs.contains (", mode 0757) can be changed by every user; only a program that you or root own")) << logs;
    TestSupport::pumpMessagesFor (1000);
    EXPECT_EQ (countLaunches(), 0);
    // One refusal for the whole test: the path is not tried again.
    EXPECT_EQ (TestSupport::countLogLines ("ERROR could not start the standalone application"), 1) << "refused once, not retried";
}

TEST_F (LinkTest, AnOnlineFlagLeftByADeadStandaloneDoesNotKeepTheNextOneFromBeingLaunched)
{
    // What a standalone application killed in an earlier session leaves behind.
    ASSERT_EQ (TestSupport::leaveDeadStandalonesObjects(), "");
    ASSERT_TRUE (useCountingLauncher());

    createLinkedProcessor();

    // While the flag could still belong to a standalone application that is recreating its
    // pipe, nothing is launched.
    TestSupport::pumpMessagesFor (1000);
    EXPECT_EQ (countLaunches(), 0);

    ASSERT_TRUE (waitForLink (true, 10000)) << "the plug-in launches a standalone application and links to it";
    EXPECT_EQ (countLaunches(), 1);
    // After 2000 ms without anyone reading the pipe, the flag is taken as stale, and exactly one
    // launch follows.
    EXPECT_EQ (TestSupport::countLogLines ("The standalone application's online flag is set but nobody has read the pipe for 2000 ms: "
                                           "it was left by one that stopped, so it counts as offline"),
               1);
}

TEST_F (LinkTest, WaitsQuietlyWhileNoStandaloneIsRunning)
{
    createLinkedProcessor();
    TestSupport::pumpMessagesFor (1500);

    // The launch fails (no program at the path); from then on only the connect passes of
    // one waiting connect thread show, one every 350 ms, and of those only the first and,
    // after a second, one with the count of those held back.
    EXPECT_EQ (TestSupport::countLogLines ("standalone Path: /nonexistent/quorvia"), 1);
    // Only one connect thread is started, despite the failed launch.
    EXPECT_EQ (TestSupport::countLogLines ("connection thread starting"), 1);
    const auto passes = TestSupport::countLogLines ("connection thread running, ID : 0x");
    EXPECT_GE (passes, 1);
    EXPECT_LE (passes, 2);
    // Connect attempts themselves are not logged while no standalone is running.
    EXPECT_EQ (TestSupport::countLogLines ("Trying to connect to standalone..."), 0);
    EXPECT_FALSE (processor->getConnection()->isConnected());
}

TEST (LinkSupervisor, AStandaloneThatStaysAwayCostsAFewLinesADay)
{
    // A day of connect passes, one every 350 ms, against no standalone application, on a
    // clock the test moves instead of sleeping.
    QvProcessConnection connection;
    // The shared state the processor normally owns, passed to the supervisor by reference, all
    // starting idle.
    std::atomic<std::int32_t> audioState { AudioState::Idle };
    std::atomic<bool> playing { false }, listening { false }, launched { false }, shuttingDown { false }, loopStarted { false },
        connectActive { false }, connectFinished { false }, linkLost { false };
    std::atomic<int> failures { 0 }, rate { 48000 }, block { 256 };
    std::thread connectThread, loopThread;
    const std::shared_ptr<juce::FileLogger> noLogger;
    juce::StringArray lines;
    double nowMs = 1000.0;

    // The first lambda collects each line the supervisor writes. The last serves nowMs as the
    // clock, which the loop advances by 350 ms per pass instead of sleeping.
    RelayLinkSupervisor supervisor ({ connection, audioState, playing, listening, launched, failures, shuttingDown, rate, block,
                                      loopStarted, connectActive, connectFinished, linkLost, connectThread, loopThread, noLogger,
                                      [&] (const juce::String& line)
                                      { lines.add (line); },
                                      []
                                      { return AudioState::Idle; },
                                      [] {},
                                      [&]
                                      { return nowMs; } });

    // 86400000 / 350 gives 246857 passes after integer division.
    constexpr int passes = 24 * 60 * 60 * 1000 / 350;

    for (int i = 0; i < passes; ++i, nowMs += 350.0)
        ASSERT_FALSE (supervisor.connectToStandalone());

    ASSERT_FALSE (lines.isEmpty());
    const auto line = lines[0];
    EXPECT_TRUE (line.startsWith ("connection thread running, ID : 0x")) << line;
    // At most 40 lines for the whole day instead of 246857.
    EXPECT_LE (lines.size(), 40) << "instead of one line per pass";

    // Every pass is accounted for, except those held back since the last line.
    int accounted = 0;

    for (const auto& written : lines)
    {
        ASSERT_TRUE (written == line || written.startsWith (line + " (repeated ")) << written;
        // A line ending in " (repeated 5" stands for 1 + 5 = 6 passes. A plain line has nothing
        // after the marker, getIntValue gives 0, and it stands for one pass.
        accounted += 1 + written.fromFirstOccurrenceOf (" (repeated ", false, false).getIntValue();
    }

    EXPECT_LE (accounted, passes);
    // The lower bound allows for the passes still held back in the last window, at most
    // maxWindowMs / 350 plus one.
    EXPECT_GE (accounted, passes - (int) (RepeatedLineLimiter::maxWindowMs / 350.0) - 1);
    std::cout << "[ measured ] " << passes << " passes, " << lines.size() << " lines" << std::endl;
}

TEST_F (LinkTest, DestructionReturnsPromptlyWhateverThePeerIsDoing)
{
    // Each peer case is something destruction must not wait on: no standalone, an online flag with
    // no pipe, a killed standalone's leftover flag, a stopped process, and a stopped process whose
    // pipe is full.
    enum class Peer
    {
        neverStarted,
        onlineFlagWithoutPipe,
        killedWithFlagLeft,
        stopped,
        stoppedWithFullPipe
    };

    for (const auto peer : { Peer::neverStarted, Peer::onlineFlagWithoutPipe, Peer::killedWithFlagLeft, Peer::stopped, Peer::stoppedWithFullPipe })
    {
        // Removing the shared memory object first means no flag from an earlier case carries over.
        SharedMemoryAccess::remove();

        if (peer == Peer::stopped || peer == Peer::stoppedWithFullPipe || peer == Peer::killedWithFlagLeft)
            standalone = startStandalone();

        createLinkedProcessor();

        if (peer == Peer::onlineFlagWithoutPipe)
        {
            // The flag claims a standalone while none exists, and two connect timeouts show the
            // plug-in retrying against it.
            SharedAudioRegion::setFlag (region()->isStandaloneOnline, true);
            ASSERT_TRUE (TestSupport::pumpMessagesUntil ([]
                                                         { return TestSupport::countLogLines ("Timeout connecting to standalone, continuing...") >= 2; },
                                                         3000));
        }
        else if (peer != Peer::neverStarted)
        {
            ASSERT_TRUE (waitForLink (true, 5000));

            if (peer == Peer::killedWithFlagLeft)
            {
                standalone->signal (SIGKILL);
                standalone->waitForExit (2000);
            }
            else
            {
                // SIGSTOP keeps the process and its pipe alive while nothing reads.
                standalone->signal (SIGSTOP);
            }

            if (peer == Peer::stoppedWithFullPipe)
            {
                // The stopped peer drains nothing; sends must give up rather than wait.
                int refused = 0;
                // Sends until the first refusal, at most 20000. Exactly one refusal shows the pipe
                // filled up and that a send on a full pipe returns instead of blocking.
                for (int i = 0; i < 20000 && refused == 0; ++i)
                    refused += processor->getConnection()->sendText ("play~" + juce::String (i) + ".000000") ? 0 : 1;
                EXPECT_EQ (refused, 1);
            }
        }
        else
        {
            TestSupport::pumpMessagesFor (400);
        }

        // Under 500 ms in every case.
        EXPECT_LT (destroyProcessor(), 500.0) << "peer case " << (int) peer;

        if (standalone != nullptr)
        {
            // The child is resumed before it is reset, so it is not left stopped.
            standalone->signal (SIGCONT);
            standalone.reset();
        }
    }
}

TEST_F (LinkTest, AHundredInstancesComeAndGoAtRandomMomentsOfTheirConnectPasses)
{
    enum class Peer
    {
        absent,
        running,
        stopped,
        killedMidPass
    };

    struct Phase
    {
        Peer peer;
        int cycles;
        const char* name;
    };

    // Without a standalone application the loop launches one, so in that phase destruction
    // meets a launch in flight, which it must not wait for.
    const Phase phases[] = {
        { Peer::absent, 25, "absent" },
        { Peer::running, 25, "running" },
        { Peer::stopped, 25, "stopped" },
        { Peer::killedMidPass, 25, "killed mid-pass" },
    };
    constexpr double maxDestructionMs = 500.0;

    // Each thread of this process is one entry in /proc/self/task.
    const auto countThreads = []
    { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };

    // One cycle first, so that what JUCE starts once per process (its timer thread, say) is
    // part of the baseline.
    createLinkedProcessor();
    destroyProcessor();
    TestSupport::pumpMessagesFor (100);
    const auto threadsAtStart = countThreads();
    const auto viewsAtStart = ViewComponent::getNumLiveViews();

    // The seed is printed with each failure so a run can be repeated.
    const auto seed = (unsigned) juce::Time::currentTimeMillis();
    std::mt19937 random (seed);
    // Random pauses of 0 to 300 ms catch destruction at varying points of a connect pass.
    std::uniform_int_distribution<int> pause (0, 300);
    double slowestMs = 0.0, slowestWithoutLaunchMs = 0.0;
    int tooSlow = 0, cycles = 0;

    for (const auto& phase : phases)
    {
        if (phase.peer == Peer::running || phase.peer == Peer::stopped)
            standalone = startStandalone();

        for (int i = 0; i < phase.cycles; ++i, ++cycles)
        {
            // killedMidPass starts a fresh standalone every cycle and kills it during the pause.
            // stopped pauses the one shared standalone each cycle and resumes it after
            // destruction.
            if (phase.peer == Peer::killedMidPass)
                standalone = startStandalone();
            else if (phase.peer == Peer::stopped)
                standalone->signal (SIGSTOP);

            processor = std::make_unique<QuorviaRelayAudioProcessor>();
            processor->prepareToPlay (48000.0, 256);
            editor.reset (processor->createEditor());
            TestSupport::pumpMessagesFor (pause (random));

            if (phase.peer == Peer::killedMidPass)
            {
                standalone->signal (SIGKILL);
                standalone->waitForExit (2000);
                TestSupport::pumpMessagesFor (pause (random));
            }

            const auto ms = destroyProcessor();
            slowestMs = juce::jmax (slowestMs, ms);
            // The absent phase is left out of slowestWithoutLaunchMs, since a launch may be in
            // flight there.
            slowestWithoutLaunchMs = phase.peer == Peer::absent ? slowestWithoutLaunchMs : juce::jmax (slowestWithoutLaunchMs, ms);
            tooSlow += ms < maxDestructionMs ? 0 : 1;
            EXPECT_LT (ms, maxDestructionMs) << phase.name << " cycle " << i << " seed " << seed;

            if (phase.peer == Peer::stopped)
                standalone->signal (SIGCONT);

            if (phase.peer == Peer::killedMidPass)
                standalone.reset();
        }

        if (standalone != nullptr)
        {
            standalone->writeLine ("quit");
            EXPECT_EQ (standalone->waitForExit (5000), 0) << phase.name;
            standalone.reset();
        }
    }

    // Some instances got as far as the link before they went, so destruction met that too.
    const auto links = TestSupport::countLogLines ("Relay connected to the standalone!");
    // At least some cycles got as far as a link, so destruction was also tried against a live
    // link.
    EXPECT_GT (links, 0);

    EXPECT_EQ (ViewComponent::getNumLiveViews(), viewsAtStart);
    // Every instance was counted out of the registry.
    EXPECT_EQ (QvRepo::pluginCount.load(), 0);
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return countThreads() == threadsAtStart; },
                                                 2000))
        << countThreads() << " threads, " << threadsAtStart << " at the start";

    // The failure count adds slow destructions to any difference in threads or live views from the
    // start.
    Reliability::report ("create, open editor, destroy at random moments of a connect pass (quorvia absent, running, stopped, killed)", cycles,
                         "slowest destruction " + Reliability::ms (slowestWithoutLaunchMs) + " (" + Reliability::ms (slowestMs) + " with a launch in flight), " + juce::String (links) + " linked before destruction, threads and views back to their start counts",
                         tooSlow + std::abs (countThreads() - threadsAtStart) + std::abs (ViewComponent::getNumLiveViews() - viewsAtStart));
}

namespace
{
/** Whether the pipe's FIFOs are ever open to other users while they are made: it watches the
    folder they are made in and looks at each FIFO's mode from the moment it appears, where a
    thief of commands would try to open it. (Another user cannot even enter the folder; the
    FIFOs' own modes are the second wall.) */
class FifoModeWatcher
{
public:
    // Counts that the child sends back when it finishes.
    struct Result
    {
        int fifosSeen = 0;    // creations of the pipe's FIFOs the watcher saw
        int fifosOpened = 0;  // of those, how many were ever seen with group or other bits
        bool setUpOk = false; // it watches the folder
    };

    // Forks a child that watches the folder with inotify. The ready pipe tells the parent whether
    // the watch was set up; the report pipe carries the two counts at the end. Closing the
    // parent's end of the stop pipe tells the child to finish.
    explicit FifoModeWatcher (const juce::String& folderToWatch)
        : folder (folderToWatch.toStdString())
    {
        int ready[2], report[2], stop[2];

        // If any pipe fails, pid stays -1, setUp stays false, and finish returns an empty Result.
        if (::pipe (ready) != 0 || ::pipe (report) != 0 || ::pipe (stop) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            // A child of a threaded process: system calls only, nothing that allocates.
            ::close (ready[0]);
            ::close (report[0]);
            ::close (stop[1]);
            // watch never returns: it ends the child with _exit.
            watch (folder.c_str(), ready[1], report[1], stop[0]);
        }

        ::close (ready[1]);
        ::close (report[1]);
        ::close (stop[0]);
        reportFd = report[0];
        stopFd = stop[1];

        char answer = 0;
        // Blocks until the child has added its watch, so no FIFO made after the constructor
        // returns can be missed.
        setUp = ::read (ready[0], &answer, 1) == 1 && answer == 'y';
        ::close (ready[0]);
    }

    ~FifoModeWatcher()
    {
        finish();
    }

    bool isWatching() const { return setUp; }

    // Closing stopFd wakes the child's poll on the stop pipe, after which it writes its counts and
    // exits. Setting pid to -1 makes later calls, including the destructor's, return an empty
    // Result.
    Result finish()
    {
        Result result;

        if (pid <= 0)
            return result;

        ::close (stopFd);
        int counts[2] = {};
        // setUpOk needs both a working watch and a complete report of two ints.
        result.setUpOk = setUp && ::read (reportFd, counts, sizeof (counts)) == (ssize_t) sizeof (counts);
        result.fifosSeen = counts[0];
        result.fifosOpened = counts[1];
        ::close (reportFd);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
        return result;
    }

private:
    [[noreturn]] static void watch (const char* folder, int readyFd, int reportFd, int stopFd)
    {
        // IN_CLOEXEC keeps the inotify descriptor out of programs started by exec.
        const int notify = ::inotify_init1 (IN_CLOEXEC);
        const auto watching = notify >= 0 && ::inotify_add_watch (notify, folder, IN_CREATE) >= 0;

        // 'y' only when the watch on the folder was added.
        const char answer = watching ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write (readyFd, &answer, 1);

        int counts[2] = {};

        while (watching)
        {
            pollfd descriptors[] = { { notify, POLLIN, 0 }, { stopFd, POLLIN, 0 } };

            // The loop ends on a poll error or on any event on the stop pipe, including its
            // closing.
            if (::poll (descriptors, 2, -1) < 0 || descriptors[1].revents != 0)
                break;

            // Aligned for the inotify_event header, so the casts below are valid.
            alignas (inotify_event) char events[4096];
            const auto numRead = ::read (notify, events, sizeof (events));

            // Each record is the header followed by len bytes of name, so the offset advances by
            // both.
            for (ssize_t at = 0; at < numRead;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (events + at);
                at += (ssize_t) (sizeof (inotify_event) + event->len);

                // Only the pipe's two FIFO names are counted; nameless events and other files are
                // skipped.
                if (event->len == 0 || (std::strcmp (event->name, "RelayConnection_in") != 0 && std::strcmp (event->name, "RelayConnection_out") != 0))
                    continue;

                ++counts[0];
                // Built with bounded strncat into a stack buffer, since nothing may allocate in
                // this child.
                char path[512] = {};
                std::strncat (path, folder, 400);
                std::strncat (path, "/", 2);
                std::strncat (path, event->name, 64);

                // Keep looking for a while: a FIFO open to others only until it is narrowed
                // must still be caught.
                for (int attempt = 0; attempt < 2000; ++attempt)
                {
                    struct stat info = {};

                    if (::lstat (path, &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
                    {
                        ++counts[1];
                        break;
                    }
                }
            }
        }

        // _exit skips the atexit handlers and destructors copied from the parent.
        written = ::write (reportFd, counts, sizeof (counts));
        ::_exit (0);
    }

    const std::string folder;
    pid_t pid = -1;
    int reportFd = -1, stopFd = -1;
    bool setUp = false;
};
} // namespace

TEST_F (LinkTest, ThePipesFifosAreNeverOpenToOtherUsersWhileTheStandaloneCreatesThem)
{
    // 50 starts with two FIFOs each, so 100 creations should be seen.
    constexpr int starts = 50;
    juce::String error;
    const auto folder = PipeEndpoints::preparePipeFolder (error);
    ASSERT_TRUE (folder.isNotEmpty()) << error;
    // The watch is in place before the first start, so every creation of the FIFOs falls under it.
    FifoModeWatcher watcher (folder);
    ASSERT_TRUE (watcher.isWatching());

    for (int start = 0; start < starts; ++start)
    {
        auto process = startStandalone();
        ASSERT_TRUE (process->writeLine ("quit"));
        ASSERT_EQ (process->waitForExit (5000), 0);
    }

    const auto result = watcher.finish();
    ASSERT_TRUE (result.setUpOk);
    EXPECT_EQ (result.fifosSeen, 2 * starts) << "the watcher saw every FIFO being made";
    EXPECT_EQ (result.fifosOpened, 0) << "a FIFO of the pipe was open to other users";

    Reliability::report ("the pipe's FIFOs watched while they are made (inotify on the runtime folder)", starts,
                         juce::String (result.fifosSeen) + " FIFOs seen being made, " + juce::String (result.fifosOpened) + " ever open to other users",
                         result.fifosOpened);
}

TEST (LinkWriteEnd, AWriterNeverHitsADescriptorClosedUnderItAndEveryFrameArrivesWhole)
{
    // The audio thread writes while the connection loop ends and makes links. A write that
    // used a descriptor already closed would land in whatever file took its number next:
    // here a file opened right after each close, which must stay empty.
    const auto folder = juce::File::createTempFile ("link-write-end");
    ASSERT_TRUE (folder.createDirectory());
    const auto fifoPath = folder.getChildFile ("fifo").getFullPathName();
    const auto bystanderPath = folder.getChildFile ("bystander").getFullPathName();
    ASSERT_EQ (::mkfifo (fifoPath.toRawUTF8(), 0600), 0);

    // Opening the read end O_RDWR means the FIFO always has a reader. That lets a non-blocking
    // write-end open succeed, where it would otherwise fail without a reader.
    const int readEnd = ::open (fifoPath.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (readEnd, 0);
    const auto openWriteEnd = [&]
    { return ::open (fifoPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); };

    // The header word each frame must start with, checked by the reader.
    constexpr juce::uint32 magic = 0x51565251;
    const char payload[] = "play~1234.500000";
    // 16 bytes without the terminator, giving 8 + 16 = 24-byte frames.
    constexpr size_t payloadSize = sizeof (payload) - 1;

    LinkWriteEnd writeEnd;
    writeEnd.open (openWriteEnd());

    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    // Writes frames until stopped, counting only those reported as written.
    std::thread audioThread ([&]
                             {
                                 while (! stop)
                                     if (writeEnd.writeWhole (magic, payload, payloadSize) == PipeFrameWriter::Result::written)
                                         ++written; });

    // The FIFO's reader, as quorvia's: every frame must be a whole one.
    // It stops only once the writer has stopped and the FIFO is empty, so it reads every frame.
    std::atomic<bool> isWriterDone { false };
    std::atomic<int> framesRead { 0 }, badFrames { 0 };
    std::thread reader ([&]
                        {
                            std::vector<char> stream;
                            char chunk[4096];

                            for (;;)
                            {
                                // The read end is non-blocking: no data yields the thread, and
                                // once the writer has finished, no data ends the loop.
                                const auto got = ::read (readEnd, chunk, sizeof (chunk));

                                if (got > 0)
                                    stream.insert (stream.end(), chunk, chunk + got);
                                else if (isWriterDone)
                                    break;
                                else
                                    std::this_thread::yield();

                                constexpr size_t frameSize = 8 + payloadSize;

                                while (stream.size() >= frameSize)
                                {
                                    const auto* frame = stream.data();
                                    // A frame is a 4-byte little-endian magic, a 4-byte
                                    // little-endian payload length, then the payload.
                                    const auto isWhole = juce::ByteOrder::littleEndianInt (frame) == magic
                                                      && juce::ByteOrder::littleEndianInt (frame + 4) == payloadSize
                                                      && std::memcmp (frame + 8, payload, payloadSize) == 0;
                                    ++(isWhole ? framesRead : badFrames);
                                    stream.erase (stream.begin(), stream.begin() + (std::ptrdiff_t) frameSize);
                                }
                            } });

    // 5000 rounds of closing the write end and reopening it while the writer thread keeps writing.
    for (int round = 0; round < 5000; ++round)
    {
        writeEnd.close();
        // Opened right after the close, the bystander takes the lowest free descriptor number,
        // most often the one just closed. Any write through a stale descriptor would then land in
        // it.
        const int bystander = ::open (bystanderPath.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        writeEnd.open (openWriteEnd());
        ::close (bystander);
    }

    stop = true;
    audioThread.join();
    // Set only after the writer is joined, so the reader drains everything still in the FIFO
    // before stopping.
    isWriterDone = true;
    reader.join();
    writeEnd.close();
    ::close (readEnd);

    EXPECT_EQ (folder.getChildFile ("bystander").getSize(), 0) << "a write went to a closed descriptor's successor";
    EXPECT_EQ (badFrames.load(), 0);
    EXPECT_GT (written.load(), 0);
    // Equal counts mean no frame was lost or split across a close and reopen.
    EXPECT_EQ (framesRead.load(), written.load()) << "every frame written arrives, whole";
    folder.deleteRecursively();
}

} // namespace link_tests
} // namespace
