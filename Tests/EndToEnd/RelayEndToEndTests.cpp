#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/SharedAudioRegion.h"
#include "Support/FloatWav.h"
#include "Support/HostDriver.h"
#include "Support/QuorviaWindow.h"
#include "Support/Reliability.h"
#include "Support/SubProcess.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <csignal>
#include <utility>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace relay_end_to_end_tests
{

/**
    The real bundle in relay-host (JUCE's VST3 hosting) with its editor open under Xvfb,
    linked to the real standalone counterpart over the real pipe and shared memory object.
*/
namespace
{
const juce::File recording ("/tmp/relayed.wav");
const juce::File fedInput ("/tmp/fed.wav");

class RelayEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (TestSupport::getRelayHost().isEmpty() || ! VirtualDisplay::isAvailable())
            GTEST_SKIP() << "needs relay-host and Xvfb";

        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE (display->getName().isNotEmpty());
    }

    void TearDown() override
    {
        // A clean exit: under the sanitizers a report (a leak, say) ends the host otherwise.
        if (host != nullptr)
        {
            EXPECT_EQ (host->quit(), 0) << "relay-host exited cleanly";
        }

        if (standalone != nullptr)
        {
            standalone->writeLine ("quit");
            standalone->waitForExit (5000);
        }
    }

    /** Ends a session as a user would: the host destroys the instance (which tells quorvia it
        leaves), quorvia quits, then the host; both exit cleanly. quorvia's lines stay readable. */
    void endSession (int instance = 0, int standaloneExitTimeoutMs = 5000)
    {
        ASSERT_TRUE (host->run ("destroy " + juce::String (instance))["ok"]);
        standalone->writeLine ("quit");
        ASSERT_EQ (standalone->waitForExit (standaloneExitTimeoutMs), 0);
        EXPECT_EQ (host->quit(), 0);
        host.reset();
    }

    void link (int blockSize, bool isRelayEnabled = true)
    {
        startStandalone (isRelayEnabled);
        startHost (blockSize);
        ASSERT_TRUE (host->run ("editor open 0")["ok"]);
        ASSERT_TRUE (waitForRelay (8000));

        // The connect thread finishes just after its announcement.
        ASSERT_TRUE (host->run ("sleep 200")["ok"]);
    }

    void startStandalone (bool isRelayEnabled = true)
    {
        standalone = std::make_unique<SubProcess> (std::vector<std::string> { TestSupport::getStandalone().toStdString(), "--headless", "--relay", isRelayEnabled ? "on" : "off", "--record", recording.getFullPathName().toStdString() });
        ASSERT_TRUE (standalone->waitForEvent ("ready", 10000).isObject());
    }

    void startHost (int blockSize)
    {
        host = std::make_unique<HostDriver> (display->getName(), 48000.0, blockSize, std::vector<std::string> { "QUORVIA_STANDALONE_PATH=/nonexistent/quorvia" }, juce::Array<juce::File> { bundle });
        ASSERT_TRUE (host->run ("create")["ok"]);
    }

    /** Waits until the standalone application reports the relay linked. */
    bool waitForRelay (int timeoutMs)
    {
        return standalone->waitForEvent ("relay", timeoutMs, [] (const juce::var& e)
                                         { return (bool) e["connected"]; })
            .isObject();
    }

    /** The standalone application's answer to "status". */
    juce::var standaloneStatus()
    {
        sendToStandalone ("status", "status");
        const auto lines = standalone->getLines();

        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (const auto event = juce::JSON::parse (juce::String (*line)); event["event"].toString() == "status")
                return event;

        return {};
    }

    /** Transport commands the standalone application has received, in order. */
    juce::StringArray receivedCommands() const
    {
        juce::StringArray commands;
        for (const auto& line : standalone->getLines())
        {
            const auto event = juce::JSON::parse (juce::String (line));
            const auto text = event["text"].toString();
            if (event["event"].toString() == "message" && ! text.startsWith ("relay_connected"))
                commands.add (text);
        }
        return commands;
    }

    juce::StringArray waitForCommands (int count)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (receivedCommands().size() < count && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        return receivedCommands();
    }

    /** Relays numBlocks blocks the host plays from the first to the last and returns how many
        of their frames the standalone application did not read. Nothing else may reset the
        positions meanwhile: a play or stop drops what the reader has not yet fetched. */
    int relayWhilePlaying (int numBlocks)
    {
        // Whatever the reader still has to catch up on (after a SIGCONT, say) is read first.
        auto before = (int) standaloneStatus()["samplesRead"];
        for (int settled = 0; settled < 40; ++settled)
        {
            juce::Thread::sleep (50);
            const auto now = (int) standaloneStatus()["samplesRead"];
            if (std::exchange (before, now) == now)
                break;
        }

        const auto answer = host->run ("process 0 " + juce::String (numBlocks) + " realtime play 0:" + juce::String (numBlocks));
        EXPECT_EQ ((int) answer["silentBlocks"], numBlocks) << "the track is relayed";
        juce::Thread::sleep (100);
        return numBlocks * (int) answer["samples"] / juce::jmax (1, (int) answer["blocks"]) - ((int) standaloneStatus()["samplesRead"] - before);
    }

    /** How many received commands have the given name. */
    int countCommands (const juce::String& name) const
    {
        int count = 0;
        for (const auto& command : receivedCommands())
            count += nameOf (command) == name ? 1 : 0;
        return count;
    }

    static juce::String nameOf (const juce::String& command) { return command.upToFirstOccurrenceOf ("~", false, false); }
    static double timeOf (const juce::String& command) { return command.fromFirstOccurrenceOf ("~", false, false).getDoubleValue(); }

    /** Counts the blocks of the latest process call whose output was of the given kind. */
    int countBlocks (const juce::String& output) const
    {
        int count = 0;
        for (const auto& block : host->getBlocks())
            count += block["output"].toString() == output ? 1 : 0;
        return count;
    }

    void sendToStandalone (const std::string& command, const juce::String& expectedEvent)
    {
        const auto before = standalone->getLines().size();
        standalone->writeLine (command);
        size_t index = 0;
        standalone->waitForLine ([&] (const std::string& line)
                                 { return index++ >= before && juce::JSON::parse (juce::String (line))["event"].toString() == expectedEvent; },
                                 5000);
    }

    /** What quorvia does before a step's blocks, what the blocks send and what the host hears. */
    struct Step
    {
        const char* standaloneCommand; // a headless command, restartWithRelayOff, or null
        const char* process;
        juce::StringArray expectedCommands; // sent by these blocks, to the quorvia running now
        const char* expectedOutput;
    };

    static constexpr const char* restartWithRelayOff = "(quit, then start again with the relay off)";

    void runSteps (const std::vector<Step>& steps)
    {
        juce::StringArray expected;

        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (step.standaloneCommand != nullptr ? step.standaloneCommand : "") + " " + step.process);
            const juce::String command (step.standaloneCommand != nullptr ? step.standaloneCommand : "");

            if (command == restartWithRelayOff)
            {
                standalone->writeLine ("quit");
                ASSERT_EQ (standalone->waitForExit (5000), 0);
                ASSERT_TRUE (host->run ("sleep 500")["ok"]); // the link is lost, a connect thread waits
                startStandalone (false);
                ASSERT_TRUE (waitForRelay (8000));
                ASSERT_TRUE (host->run ("sleep 200")["ok"]);
                expected.clear(); // a new quorvia has heard nothing yet
            }
            else if (command.startsWith ("record"))
            {
                sendToStandalone (command.toStdString(), "sent");
                ASSERT_TRUE (host->run ("sleep 200")["ok"]); // the message reaches the plug-in
            }
            else if (command.isNotEmpty())
            {
                sendToStandalone (command.toStdString(), "relayEnabled");
            }

            ASSERT_TRUE (host->run (step.process)["ok"]);
            EXPECT_EQ (countBlocks (step.expectedOutput), 20);

            expected.addArray (step.expectedCommands);
            juce::StringArray names;
            for (const auto& received : waitForCommands (expected.size()))
                names.add (nameOf (received));

            ASSERT_EQ (names, expected);
        }
    }

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<SubProcess> standalone;
    std::unique_ptr<HostDriver> host;
    juce::File bundle = TestSupport::getBundle(); // what relay-host loads
};

/** The same relay through either build of the plug-in: JUCE's VST3 or LV2 hosting in relay-host. */
class RelayEndToEndInEachFormat : public RelayEndToEnd,
                                  public testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        bundle = isLv2() ? TestSupport::getLv2Bundle() : TestSupport::getBundle();

        if (bundle == juce::File())
            GTEST_SKIP() << "this build makes no " << GetParam() << " bundle";

        RelayEndToEnd::SetUp();
    }

    static bool isLv2() { return juce::String (GetParam()) == "LV2"; }
};

INSTANTIATE_TEST_SUITE_P (Formats, RelayEndToEndInEachFormat, testing::Values ("VST3", "LV2"), [] (const auto& info)
                          { return std::string (info.param); });

} // namespace

TEST_P (RelayEndToEndInEachFormat, PlayAndStopRelayTheTrackBitForBit)
{
    // One block size divides 48000, two do not; each run relays more than a second, so the
    // write position wraps at the end of the channel areas.
    for (const int blockSize : { 480, 441, 2048 })
    {
        SCOPED_TRACE (blockSize);
        recording.deleteFile();
        link (blockSize);

        const int numBlocks = (int) (1.6 * 48000 / blockSize);
        const int playFrom = numBlocks / 4, playTo = 3 * numBlocks / 4;

        const auto answer = host->run ("process 0 " + juce::String (numBlocks) + " realtime play " + juce::String (playFrom) + ":" + juce::String (playTo) + " blocks dump " + fedInput.getFullPathName());
        ASSERT_TRUE (answer["ok"]) << juce::JSON::toString (answer);
        ASSERT_EQ (host->getBlocks().size(), numBlocks);

        // The relay was enabled while the host stood still: it listened from the first block,
        // so the host heard nothing of the track for the whole run.
        EXPECT_EQ (countBlocks ("silent"), numBlocks);

        const auto commands = waitForCommands (3);
        ASSERT_EQ (commands.size(), 3) << commands.joinIntoString (" ");
        EXPECT_EQ (nameOf (commands[0]), "start_listen");
        EXPECT_EQ (nameOf (commands[1]), "play");
        EXPECT_EQ (nameOf (commands[2]), "stop");

        for (const auto& command : commands)
            EXPECT_TRUE (command.fromFirstOccurrenceOf (".", false, false).containsOnly ("0123456789") && command.fromFirstOccurrenceOf (".", false, false).length() == 6)
                << command;

        // Time stamps follow the host's audio clock: the play range lasted (to - from) blocks.
        const double expectedMs = (playTo - playFrom) * blockSize * 1000.0 / 48000.0;
        EXPECT_NEAR (timeOf (commands[2]) - timeOf (commands[1]), expectedMs, 40.0);
        EXPECT_LT (timeOf (commands[0]), timeOf (commands[1]));

        ASSERT_NO_FATAL_FAILURE (endSession());
        standalone.reset();

        const auto relayed = FloatWav::read (recording);
        const auto fed = FloatWav::read (fedInput);
        ASSERT_TRUE (relayed.isValid);
        ASSERT_TRUE (fed.isValid);
        ASSERT_EQ (fed.left.size(), (size_t) numBlocks * (size_t) blockSize);
        ASSERT_EQ (relayed.left.size(), fed.left.size());
        EXPECT_EQ (relayed.sampleRate, 48000.0);
        EXPECT_TRUE (relayed.left == fed.left) << "left channel differs";
        EXPECT_TRUE (relayed.right == fed.right) << "right channel differs";
    }

    EXPECT_GE (TestSupport::countLogLines ("Sending command: play~"), 3);
    EXPECT_EQ (TestSupport::countLogLines ("FAIL Sending command: "), 0);
}

TEST_F (RelayEndToEnd, PlayAndStopCutNothingOutOfTheRecordingEvenWithTheReaderHeldOffAcrossThem)
{
    // Small blocks: every transport command resets the positions, and the relay's next block
    // lands at 0 at once. The relay listens while the host stands still, so quorvia records one
    // unbroken track across every command.
    constexpr int blockSize = 64;
    recording.deleteFile();
    link (blockSize);

    struct Call
    {
        const char* blocks;
        bool heldOff; // quorvia stopped (SIGSTOP) for the call, after its reader caught up
    };

    // Held off, quorvia has not taken the ten blocks before a command when the pass after it
    // starts over at 0: what the command cut off must still reach the recording.
    const Call calls[] = {
        { "300", false },
        { "20 play 10:20", true },
        { "300 play 0:300", false },
        { "20 play 0:10", true },
        { "300", false },
        { "20 play 10:20", true },
        { "300 play 0:300", false },
        { "20 play 0:10", true },
        { "600 play 100:200 play 300:400 play 500:600", false },
    };
    const juce::StringArray expectedCommands { "start_listen", "play", "stop", "play", "stop", "play", "stop", "play", "stop", "play" };

    std::vector<juce::File> fedParts;

    for (const auto& call : calls)
    {
        SCOPED_TRACE (call.blocks);
        const auto fedPart = fedInput.getSiblingFile ("fed-" + juce::String ((int) fedParts.size()) + ".wav");
        fedParts.push_back (fedPart);

        if (call.heldOff)
        {
            // What quorvia has read stops growing: its reader has taken everything stored.
            auto before = (int) standaloneStatus()["samplesRead"];
            for (int settled = 0; settled < 40; ++settled)
            {
                juce::Thread::sleep (50);
                if (const auto now = (int) standaloneStatus()["samplesRead"]; std::exchange (before, now) == now)
                    break;
            }

            standalone->signal (SIGSTOP);
        }

        const auto answer = host->run ("process 0 " + juce::String (call.blocks) + " realtime dump " + fedPart.getFullPathName());

        if (call.heldOff)
            standalone->signal (SIGCONT);

        ASSERT_TRUE (answer["ok"]) << juce::JSON::toString (answer);
        EXPECT_EQ ((int) answer["silentBlocks"], (int) answer["blocks"]) << "the track is relayed throughout";
    }

    juce::StringArray names;
    for (const auto& command : waitForCommands (expectedCommands.size()))
        names.add (nameOf (command));
    EXPECT_EQ (names, expectedCommands);

    ASSERT_NO_FATAL_FAILURE (endSession());

    int reportedLost = 0;
    for (const auto& line : standalone->getLines())
        if (const auto event = juce::JSON::parse (juce::String (line)); event["event"].toString() == "xruns")
            reportedLost = juce::jmax (reportedLost, (int) event["lostSamples"]);
    standalone.reset();

    FloatWav fed;
    for (const auto& part : fedParts)
    {
        const auto wav = FloatWav::read (part);
        ASSERT_TRUE (wav.isValid) << part.getFullPathName();
        fed.left.insert (fed.left.end(), wav.left.begin(), wav.left.end());
        fed.right.insert (fed.right.end(), wav.right.begin(), wav.right.end());
        part.deleteFile();
    }

    const auto relayed = FloatWav::read (recording);
    ASSERT_TRUE (relayed.isValid);
    EXPECT_EQ (reportedLost, 0) << "quorvia's lostSamples";
    ASSERT_EQ (fed.left.size(), (size_t) 1880 * blockSize);
    EXPECT_EQ (relayed.left.size(), fed.left.size()) << "samples missing from the recording";

    // Where the recording first departs from what the host fed, if it does.
    const auto departsAt = std::mismatch (fed.left.begin(), fed.left.end(), relayed.left.begin(), relayed.left.end()).first - fed.left.begin();
    EXPECT_EQ (departsAt, (std::ptrdiff_t) fed.left.size()) << "the recording departs from the fed track at this sample";
    EXPECT_TRUE (relayed.left == fed.left) << "left channel differs";
    EXPECT_TRUE (relayed.right == fed.right) << "right channel differs";
}

TEST_F (RelayEndToEnd, AHostThatPreparesAnotherRateIsFollowedAndTheRecordingGoesOnInAFileAtThatRate)
{
    const auto secondPart = recording.getSiblingFile (recording.getFileNameWithoutExtension() + "-2.wav");
    const juce::File fedAfter ("/tmp/fed-after.wav");
    recording.deleteFile();
    secondPart.deleteFile();

    // Linked at 48000; the relay was enabled while the host stood still, so it listens and
    // relays every block.
    link (480);
    ASSERT_TRUE (host->run ("process 0 50 realtime dump " + fedInput.getFullPathName())["ok"]);

    const auto waitUntilRead = [&] (int samples)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while ((int) standaloneStatus()["samplesRead"] < samples && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        return (int) standaloneStatus()["samplesRead"];
    };

    ASSERT_EQ (waitUntilRead (50 * 480), 50 * 480);

    const auto prepared = host->run ("prepare 0 44100 512");
    ASSERT_TRUE (prepared["ok"]) << juce::JSON::toString (prepared);

    const auto changed = standalone->waitForEvent ("relay", 3000, [] (const juce::var& e)
                                                   { return (bool) e["changed"]; });
    ASSERT_TRUE (changed.isObject()) << "the standalone application hears the new rate";
    EXPECT_EQ ((double) changed["sampleRate"], 44100.0);
    EXPECT_EQ ((int) changed["blockSize"], 512);
    EXPECT_EQ ((double) changed["previousSampleRate"], 48000.0);
    EXPECT_EQ ((int) changed["previousBlockSize"], 480);

    ASSERT_TRUE (host->run ("process 0 40 realtime dump " + fedAfter.getFullPathName())["ok"]);
    ASSERT_EQ (waitUntilRead (50 * 480 + 40 * 512), 50 * 480 + 40 * 512);

    const auto split = standalone->waitForEvent ("recording", 3000);
    ASSERT_TRUE (split.isObject());
    EXPECT_EQ (split["action"].toString(), "split");
    EXPECT_EQ (split["file"].toString(), secondPart.getFullPathName());
    EXPECT_EQ ((int) split["previousSamples"], 50 * 480);

    // Once per change, however often the connection loop looks.
    ASSERT_TRUE (host->run ("prepare 0 44100 512")["ok"]);
    ASSERT_TRUE (host->run ("sleep 300")["ok"]);

    ASSERT_NO_FATAL_FAILURE (endSession());

    juce::StringArray announcements;
    for (const auto& line : standalone->getLines())
        if (const auto e = juce::JSON::parse (juce::String (line)); e["event"].toString() == "message" && e["text"].toString().startsWith ("relay_connected~1~"))
            announcements.add (e["text"].toString());
    EXPECT_EQ (announcements, juce::StringArray ({ "relay_connected~1~48000~480", "relay_connected~1~44100~512" }));
    EXPECT_EQ (TestSupport::countLogLines ("Relay format changed: 44100~512"), 1);
    standalone.reset();

    struct Part
    {
        juce::File recorded, fed;
        double rate;
    };

    for (const auto& part : { Part { recording, fedInput, 48000.0 }, Part { secondPart, fedAfter, 44100.0 } })
    {
        SCOPED_TRACE (part.recorded.getFileName());
        const auto relayed = FloatWav::read (part.recorded);
        const auto fed = FloatWav::read (part.fed);
        ASSERT_TRUE (relayed.isValid);
        ASSERT_TRUE (fed.isValid);
        EXPECT_EQ (relayed.sampleRate, part.rate);
        EXPECT_EQ (fed.sampleRate, part.rate);
        ASSERT_EQ (relayed.left.size(), fed.left.size());
        EXPECT_TRUE (relayed.left == fed.left) << "left channel differs";
        EXPECT_TRUE (relayed.right == fed.right) << "right channel differs";
    }
}

TEST_P (RelayEndToEndInEachFormat, ListeningFollowsTheRelaySwitchOnlyWhileTheHostIsStopped)
{
    link (512);

    runSteps ({
        { nullptr, "process 0 20 realtime blocks", { "start_listen" }, "silent" },
        { "disable", "process 0 20 realtime blocks", { "stop_listen" }, "passed" },
        { "enable", "process 0 20 realtime blocks", { "start_listen" }, "silent" },
        { "disable", "process 0 20 realtime blocks", { "stop_listen" }, "passed" },
        { nullptr, "process 0 20 realtime play 0:20 blocks", {}, "passed" },               // disabled: the host plays alone
        { "enable", "process 0 20 realtime play 0:20 blocks", { "play" }, "silent" },      // never start_listen while playing
        { nullptr, "process 0 20 realtime blocks", { "stop", "start_listen" }, "silent" }, // still enabled: listening follows
    });
}

TEST_P (RelayEndToEndInEachFormat, SwitchingTheRelayOffWhileTheHostPlaysStopsAndGivesTheTrackBack)
{
    link (512);

    runSteps ({
        { nullptr, "process 0 20 realtime play 0:20 blocks", { "play" }, "silent" },
        { "disable", "process 0 20 realtime play 0:20 blocks", { "stop" }, "passed" },
        { nullptr, "process 0 20 realtime blocks", {}, "passed" },
        { "enable", "process 0 20 realtime play 0:20 blocks", { "play" }, "silent" },
        { "disable", "process 0 20 realtime blocks", { "stop" }, "passed" }, // off, then the host stops
    });
}

TEST_F (RelayEndToEnd, ARecordingOutlastsTheRelaySwitchAndItsEndLeavesTheTrackToTheHost)
{
    link (512);

    // Switching the relay off during a recording closes the listening but not the recording:
    // the track stays with the standalone application until it ends the recording.
    runSteps ({
        { nullptr, "process 0 20 realtime blocks", { "start_listen" }, "silent" },
        { "record start", "process 0 20 realtime blocks", {}, "silent" },
        { "disable", "process 0 20 realtime blocks", { "stop_listen" }, "silent" },
        { "record end", "process 0 20 realtime blocks", {}, "passed" },
    });
}

TEST_F (RelayEndToEnd, AStandaloneBackWithTheRelayOffFindsTheTrackWithTheHost)
{
    link (512);

    runSteps ({
        { nullptr, "process 0 20 realtime blocks", { "start_listen" }, "silent" },
        { restartWithRelayOff, "process 0 20 realtime blocks", {}, "passed" },
        { "enable", "process 0 20 realtime blocks", { "start_listen" }, "silent" },
    });
}

TEST_F (RelayEndToEnd, RecordingRelaysUntilTheStandaloneEndsIt)
{
    link (512, false);

    ASSERT_TRUE (host->run ("process 0 10 realtime blocks")["ok"]);
    EXPECT_EQ (countBlocks ("passed"), 10) << "relay disabled: the host hears the track";

    sendToStandalone ("record start", "sent");
    ASSERT_TRUE (host->run ("sleep 200")["ok"]);
    ASSERT_TRUE (host->run ("process 0 10 realtime blocks")["ok"]);
    EXPECT_EQ (countBlocks ("silent"), 10) << "recording relays the track";

    sendToStandalone ("status", "status");
    const auto status = juce::JSON::parse (juce::String (standalone->getLines().back()));
    EXPECT_TRUE ((bool) status["isRecording"]) << standalone->getLines().back();

    sendToStandalone ("record end", "sent");
    ASSERT_TRUE (host->run ("sleep 200")["ok"]);
    ASSERT_TRUE (host->run ("process 0 10 realtime blocks")["ok"]);
    EXPECT_EQ (countBlocks ("passed"), 10) << "back to the state before recording";
    EXPECT_EQ (receivedCommands().size(), 0);
    EXPECT_EQ (TestSupport::countExactLogLines ("Receiving message: record_start"), 1);
    EXPECT_EQ (TestSupport::countExactLogLines ("Receiving message: record_end"), 1);
}

TEST_F (RelayEndToEnd, ARecordingAskedForBeforeTheLinkStartsWithItAndHoldsEveryRelayedSample)
{
    // The relay is off, so only the recording relays the track: what quorvia writes down came
    // because the relay records. One row asks from the console and writes everything down
    // with --record; the other asks with the window's record button, for a take.
    struct Case
    {
        const char* how;
        bool window;
    };

    constexpr int blockSize = 512, numBlocks = 100;
    int asked = 0;

    for (const auto& c : { Case { "record start on the console, --record FILE", false }, Case { "the window's record button, a take", true } })
    {
        SCOPED_TRACE (c.how);

        if (c.window && ! QuorviaWindow::canClick())
            continue; // needs xdotool to click

        TemporaryFolder home; // and with it the music folder
        recording.deleteFile();
        std::vector<std::string> arguments { TestSupport::getStandalone().toStdString(), "--relay", "off", "--audio-device", "none" };
        auto environment = c.window ? QuorviaWindow::environment (display->getName()) : std::vector<std::string> {};
        environment.push_back ("HOME=" + home.getFile().getFullPathName().toStdString());

        if (! c.window)
            arguments.insert (arguments.end(), { "--headless", "--record", recording.getFullPathName().toStdString() });

        standalone = std::make_unique<SubProcess> (arguments, environment);
        ASSERT_TRUE (standalone->waitForEvent ("ready", 20000).isObject());

        const auto isPending = [] (const juce::var& e)
        { return e["action"] == "pending"; };
        juce::var pending;

        if (c.window)
        {
            // A window mapped before its first layout on a slow (sanitized) build may miss the
            // click: it is clicked again only while it has said nothing of a recording, so a
            // second click can never cancel a start the first one made.
            for (int attempt = 0; attempt < 3 && ! pending.isObject(); ++attempt)
            {
                ASSERT_TRUE (QuorviaWindow::click (display->getName(), QuorviaWindow::recordButtonX, QuorviaWindow::recordButtonY));
                const auto said = standalone->waitForEvent ("recording", 3000);

                if (said.isObject())
                    pending = standalone->waitForEvent ("recording", 5000, isPending);
            }
        }
        else
        {
            standalone->writeLine ("record start");
            pending = standalone->waitForEvent ("recording", 5000, isPending);
        }

        ++asked;
        ASSERT_TRUE (pending.isObject()) << "no relay is linked: the start waits for one";
        EXPECT_EQ (pending["recording"].toString(), c.window ? "window" : "console");

        startHost (blockSize);
        ASSERT_TRUE (host->run ("editor open 0")["ok"]);
        ASSERT_TRUE (waitForRelay (8000));
        const auto started = standalone->waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                       { return e["action"] == "started"; });
        ASSERT_TRUE (started.isObject()) << "the start goes out when the relay announces itself";
        ASSERT_TRUE (host->run ("sleep 200")["ok"]); // it reaches the plug-in

        const auto answer = host->run ("process 0 " + juce::String (numBlocks) + " realtime blocks dump " + fedInput.getFullPathName());
        ASSERT_TRUE (answer["ok"]) << juce::JSON::toString (answer);
        EXPECT_EQ (countBlocks ("silent"), numBlocks) << "recording relays the track with the relay off";

        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while ((int) standaloneStatus()["samplesRead"] < numBlocks * blockSize && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);

        standalone->writeLine ("record end");
        const auto finished = standalone->waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                        { return e["action"] == "finished"; });
        ASSERT_TRUE (finished.isObject());
        EXPECT_FALSE (finished.hasProperty ("reason")) << "ended by the user, not by the link";

        ASSERT_NO_FATAL_FAILURE (endSession (0, 10000));
        standalone.reset();

        const juce::File file (c.window ? started["file"].toString() : recording.getFullPathName());

        if (c.window)
        {
            EXPECT_EQ (file.getParentDirectory(), home.getFile().getChildFile ("Music"));
            EXPECT_EQ (home.getFile().getChildFile ("Music").getNumberOfChildFiles (juce::File::findFiles), 1);
        }

        const auto relayed = FloatWav::read (file);
        const auto fed = FloatWav::read (fedInput);
        ASSERT_TRUE (relayed.isValid) << file.getFullPathName();
        ASSERT_TRUE (fed.isValid);
        ASSERT_EQ (fed.left.size(), (size_t) numBlocks * blockSize);
        ASSERT_EQ (relayed.left.size(), fed.left.size()) << "every relayed sample, none short";
        EXPECT_EQ (relayed.sampleRate, 48000.0);
        EXPECT_TRUE (relayed.left == fed.left) << "left channel differs";
        EXPECT_TRUE (relayed.right == fed.right) << "right channel differs";
    }

    EXPECT_EQ (TestSupport::countExactLogLines ("Receiving message: record_start"), asked);
    EXPECT_EQ (TestSupport::countExactLogLines ("Receiving message: record_end"), asked);
}

TEST_F (RelayEndToEnd, OfflineRenderingPassesAudioAndSendsNothing)
{
    link (1024);

    ASSERT_TRUE (host->run ("process 0 30 fast offline play 5:25 blocks")["ok"]);
    EXPECT_EQ (countBlocks ("passed"), 30);

    ASSERT_TRUE (host->run ("sleep 300")["ok"]);
    EXPECT_EQ (receivedCommands().size(), 0);
}

TEST_P (RelayEndToEndInEachFormat, ASecondInstanceShowsTheNoticeAndLeavesTheFirstLinked)
{
    link (512);

    ASSERT_TRUE (host->run ("create")["ok"]);
    const auto notice = host->run ("editor open 1");
    ASSERT_TRUE (notice["ok"]);
    EXPECT_EQ ((int) notice["width"], 360);
    EXPECT_EQ ((int) notice["height"], 356);

    ASSERT_TRUE (host->run ("process 0 10 realtime play 0:10 blocks")["ok"]);
    EXPECT_EQ (countBlocks ("silent"), 10);
    const auto commands = waitForCommands (1);
    ASSERT_EQ (commands.size(), 1);
    EXPECT_EQ (nameOf (commands[0]), "play");

    int announcements = 0;
    for (const auto& line : standalone->getLines())
        announcements += juce::String (line).contains ("relay_connected~1~") ? 1 : 0;
    EXPECT_EQ (announcements, 1);

    // The linked instance's editor, opened again while the extra instance is there, is its own
    // editor: the notice is for the extra instance only.
    ASSERT_TRUE (host->run ("editor close 0")["ok"]);
    const auto reopened = host->run ("editor open 0");
    ASSERT_TRUE (reopened["ok"]);
    EXPECT_EQ ((int) reopened["width"], 375);
    EXPECT_EQ ((int) reopened["height"], 300);
    ASSERT_TRUE (host->run ("process 0 10 realtime blocks")["ok"]);
    EXPECT_EQ (countBlocks ("silent"), 10) << "still relaying";
}

TEST_P (RelayEndToEndInEachFormat, ABypassedInstanceGivesTheTrackBackClosesThePlayAndKeepsTheStopReportedMeanwhile)
{
    link (512);

    // An LV2 host that reports the transport only when it changes: the stop of block 150 is
    // reported only in that block, which is bypassed. A VST3 host reports it in every block.
    if (isLv2())
    {
        ASSERT_TRUE (host->run ("positions 0 changes")["ok"]);
    }

    ASSERT_TRUE (host->run ("process 0 220 realtime play 0:150 bypass 100:200 blocks")["ok"]);
    const auto blocks = host->getBlocks();
    ASSERT_EQ (blocks.size(), 220);

    for (int i = 0; i < 220; ++i)
    {
        const auto bypassed = i >= 100 && i < 200;
        EXPECT_EQ (blocks[i]["output"].toString(), bypassed ? "passed" : "silent") << "block " << i;
    }

    // "play" with the roll; "stop" when the bypass begins, not when it ends; listening once the
    // bypass is over and the host is known to have stopped meanwhile.
    const auto commands = waitForCommands (3);
    ASSERT_EQ (commands.size(), 3) << commands.joinIntoString (" ");
    EXPECT_EQ (nameOf (commands[0]), "play");
    EXPECT_EQ (nameOf (commands[1]), "stop");
    EXPECT_EQ (nameOf (commands[2]), "start_listen");

    const double blockMs = 512 * 1000.0 / 48000.0;
    EXPECT_NEAR (timeOf (commands[1]) - timeOf (commands[0]), 100 * blockMs, 2 * blockMs + 40.0);
    EXPECT_NEAR (timeOf (commands[2]) - timeOf (commands[0]), 200 * blockMs, 2 * blockMs + 40.0);

    ASSERT_TRUE (host->run ("sleep 300")["ok"]);
    EXPECT_EQ (receivedCommands().size(), 3) << receivedCommands().joinIntoString (" ");
}

TEST_F (RelayEndToEnd, AnLv2HostThatSendsThePositionOnlyWhenTheTransportChangesGetsOnePlayAndOneStop)
{
    bundle = TestSupport::getLv2Bundle();

    if (bundle == juce::File())
        GTEST_SKIP() << "this build makes no LV2 bundle";

    link (512);

    // JUCE's LV2 hosting sends a time:Position in blocks 0 (stopped), 10 (rolling) and 50
    // (stopped) only; the blocks between carry none.
    ASSERT_TRUE (host->run ("positions 0 changes")["ok"]);
    ASSERT_TRUE (host->run ("process 0 60 realtime play 10:50 blocks")["ok"]);
    EXPECT_EQ (countBlocks ("silent"), 60) << "the track is relayed throughout";

    ASSERT_TRUE (host->run ("sleep 300")["ok"]);
    const auto commands = receivedCommands();
    ASSERT_EQ (commands.size(), 3) << commands.joinIntoString (" ");
    EXPECT_EQ (nameOf (commands[0]), "start_listen");
    EXPECT_EQ (nameOf (commands[1]), "play");
    EXPECT_EQ (nameOf (commands[2]), "stop");
    EXPECT_NEAR (timeOf (commands[2]) - timeOf (commands[1]), 40 * 512 * 1000.0 / 48000.0, 40.0) << "the roll lasted 40 blocks";
}

TEST_F (RelayEndToEnd, TheVst3AndTheLv2BuildInOneHostLinkOnceAndUnloadCleanly)
{
    if (TestSupport::getLv2Bundle() == juce::File())
        GTEST_SKIP() << "this build makes no LV2 bundle";

    const juce::Array<juce::File> bundles { TestSupport::getBundle(), TestSupport::getLv2Bundle() };

    // Two copies of the plug-in's code in one process: each counts only its own instances, so
    // the relay lock alone keeps the second build from linking.
    for (const int linkingBundle : { 0, 1 })
    {
        SCOPED_TRACE (linkingBundle == 0 ? "VST3 editor opened first" : "LV2 editor opened first");
        startStandalone();
        host = std::make_unique<HostDriver> (display->getName(), 48000.0, 512, std::vector<std::string> { "QUORVIA_STANDALONE_PATH=/nonexistent/quorvia" }, bundles);

        const auto linking = host->run ("create " + juce::String (linkingBundle));
        const auto other = host->run ("create " + juce::String (1 - linkingBundle));
        ASSERT_TRUE (linking["ok"]) << juce::JSON::toString (linking);
        ASSERT_TRUE (other["ok"]) << juce::JSON::toString (other);
        EXPECT_NE (linking["format"].toString(), other["format"].toString());

        ASSERT_TRUE (host->run ("editor open 0")["ok"]);
        ASSERT_TRUE (waitForRelay (8000));
        ASSERT_TRUE (host->run ("sleep 200")["ok"]);

        const auto notice = host->run ("editor open 1");
        ASSERT_TRUE (notice["ok"]);
        EXPECT_EQ ((int) notice["width"], 360) << "the other build shows that it is not the linked one";
        EXPECT_EQ ((int) notice["height"], 356);
        ASSERT_TRUE (host->run ("sleep 500")["ok"]); // time for a connection loop it must not start

        ASSERT_TRUE (host->run ("process 1 10 realtime play 0:10 blocks")["ok"]);
        EXPECT_EQ (countBlocks ("passed"), 10) << "the other build leaves the track to the host";
        ASSERT_TRUE (host->run ("process 0 10 realtime play 0:10 blocks")["ok"]);
        EXPECT_EQ (countBlocks ("silent"), 10);
        ASSERT_TRUE (host->run ("sleep 300")["ok"]);

        const auto commands = receivedCommands();
        ASSERT_EQ (commands.size(), 1) << commands.joinIntoString (" ");
        EXPECT_EQ (nameOf (commands[0]), "play");

        int announcements = 0;
        for (const auto& line : standalone->getLines())
            announcements += juce::String (line).contains ("relay_connected~1~") ? 1 : 0;
        EXPECT_EQ (announcements, 1) << "one link";

        EXPECT_EQ (host->quit(), 0) << "both builds unload cleanly";
        host.reset();
        standalone->writeLine ("quit");
        ASSERT_EQ (standalone->waitForExit (5000), 0);
        standalone.reset();
    }
}

TEST_F (RelayEndToEnd, TheEditorShowsTheMainViewAndFollowsTheLink)
{
    link (512);

    const auto editor = host->run ("editor size 0");
    ASSERT_TRUE (editor["ok"]);
    ASSERT_EQ ((int) editor["width"], 375);
    ASSERT_EQ ((int) editor["height"], 300);
    juce::File (QUORVIA_TEST_OUTPUT_DIR).createDirectory();

    // A picture of the editor alone: relay-host crops the screen to it.
    struct Picture
    {
        juce::Image image;

        juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

        int count (juce::Rectangle<int> area, juce::Colour colour) const
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto p = at (x, y);
                    n += (std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12 && std::abs (p.getBlue() - colour.getBlue()) < 12)
                             ? 1
                             : 0;
                }
            return n;
        }
    };

    const auto take = [&] (const juce::File& file)
    {
        host->run ("sleep 300"); // the link message reaches the view, which repaints
        EXPECT_TRUE (host->run ("screenshot " + file.getFullPathName() + " 0")["ok"]);
        return Picture { juce::ImageFileFormat::loadFrom (file) };
    };

    const juce::Rectangle<int> indicator (100, 140, 24, 24);
    const auto green = juce::Colour (0xFF04C564), grey = juce::Colour (0xFFADADAD), background = juce::Colour (0xFF1D1734);

    const auto connected = take (juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("editor-connected.png"));
    ASSERT_TRUE (connected.image.isValid());
    EXPECT_EQ (connected.at (8, 8).getARGB(), background.getARGB());
    EXPECT_EQ (connected.at (366, 130).getARGB(), background.getARGB());
    EXPECT_GT (connected.count (indicator, green), 200) << "a green indicator while linked";
    EXPECT_EQ (connected.count (indicator, grey), 0);

    // The logo's gradient: orange at the bottom left, blue at the top right, many shades.
    juce::SortedSet<juce::uint32> shades;
    for (int y = 24; y < 87; y += 3)
        for (int x = 161; x < 215; x += 3)
            shades.add (connected.at (x, y).getARGB());
    EXPECT_GT (shades.size(), 20) << "the logo is not a flat colour";

    standalone->writeLine ("quit");
    ASSERT_EQ (standalone->waitForExit (5000), 0);
    standalone.reset();

    const auto disconnected = take (juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("editor-disconnected.png"));
    EXPECT_GT (disconnected.count (indicator, grey), 200) << "a grey indicator once the link is gone";
    EXPECT_EQ (disconnected.count (indicator, green), 0);
    EXPECT_EQ (disconnected.at (8, 8).getARGB(), background.getARGB());
}

//==============================================================================
// Faults injected while the relay runs. Each test ends with one RELIABILITY line.

TEST_F (RelayEndToEnd, AKilledStandaloneLetsTheTrackThroughWithinASecondAndTheRelayComesBack)
{
    constexpr int blockSize = 512;
    constexpr int cycles = 20;
    constexpr int killRunBlocks = 140; // about 1.5 s, the kill 0.3 s into it
    constexpr int checkRunBlocks = 30;
    link (blockSize);
    ASSERT_TRUE (host->run ("sleep 200")["ok"]);

    double maxGapMs = 0.0;
    int lost = 0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));

        // The host plays; quorvia is killed in the middle of the run.
        host->send ("process 0 " + juce::String (killRunBlocks) + " realtime play 0:" + juce::String (killRunBlocks) + " blocks");
        juce::Thread::sleep (300);
        const auto killedAt = juce::Time::getMillisecondCounterHiRes();
        standalone->signal (SIGKILL);
        standalone->waitForExit (2000);
        standalone.reset();

        const auto killRun = host->collect (10000);
        ASSERT_TRUE (killRun["ok"]) << juce::JSON::toString (killRun);
        ASSERT_EQ (host->getBlocks().size(), killRunBlocks);
        EXPECT_EQ ((int) killRun["otherBlocks"], 0) << "a block is either relayed or passed whole";

        // From the first block that passes the track on, every block must pass it.
        int firstPassing = killRunBlocks;
        while (firstPassing > 0 && host->getBlocks()[firstPassing - 1]["output"].toString() == "passed")
            --firstPassing;

        ASSERT_LT (firstPassing, killRunBlocks) << "the track never came through after the kill";
        const auto gapMs = (double) host->getBlocks()[firstPassing]["endedAtMs"] - killedAt;
        EXPECT_LT (gapMs, 1000.0);
        maxGapMs = juce::jmax (maxGapMs, gapMs);

        // The plug-in is left alone: the next quorvia is found by the running connection loop.
        startStandalone();
        ASSERT_TRUE (waitForRelay (5000));
        ASSERT_TRUE (host->run ("sleep 200")["ok"]);

        // The new quorvia reads every frame relayed while the host plays on...
        const auto lostFrames = relayWhilePlaying (checkRunBlocks);
        EXPECT_EQ (lostFrames, 0);

        // ...and hears the host play and stop.
        ASSERT_TRUE (host->run ("process 0 2 realtime")["ok"]);
        const auto commands = waitForCommands (3);
        lost += lostFrames + (countCommands ("play") == 1 ? 0 : 1) + (countCommands ("stop") == 1 ? 0 : 1);
        EXPECT_EQ (countCommands ("play"), 1) << commands.joinIntoString (" ");
        EXPECT_EQ (countCommands ("stop"), 1) << commands.joinIntoString (" ");
    }

    // Each kill is noticed, and said in the log.
    EXPECT_EQ (TestSupport::countLogLines ("ERROR standalone application stopped reading the pipe without going offline. Disconnecting..."), cycles);
    EXPECT_EQ (TestSupport::countLogLines ("Relay connected to the standalone!"), cycles + 1);

    Reliability::report ("kill -9 of quorvia while relaying and playing", cycles,
                         "max passthrough gap " + Reliability::ms (maxGapMs) + ", relinked without touching the plug-in", lost);
}

TEST_F (RelayEndToEnd, AStoppedStandaloneNeverHoldsTheAudioThreadAndHearsEverythingWhenContinued)
{
    constexpr int blockSize = 512;
    constexpr int numBlocks = 10 * 48000 / blockSize; // ten seconds
    constexpr int toggleBlocks = 47;                  // play and stop by turns, every half second
    link (blockSize);

    juce::String ranges;
    int numRanges = 0;

    for (int from = 0; from + toggleBlocks < numBlocks; from += 2 * toggleBlocks, ++numRanges)
        ranges << " play " << from << ":" << (from + toggleBlocks);

    standalone->signal (SIGSTOP);
    const auto stoppedRun = host->run ("process 0 " + juce::String (numBlocks) + " realtime" + ranges, 30000);
    standalone->signal (SIGCONT);

    ASSERT_TRUE (stoppedRun["ok"]) << juce::JSON::toString (stoppedRun);

    // A block that waited shows as a voluntary context switch whatever the load. How long a
    // block takes is the benchmarks' business; here it only has to fit its own period, which
    // a write held by the stopped reader never would (sanitizers and a loaded machine stretch
    // blocks to a few milliseconds, a held write to the whole ten seconds).
    const auto maxBlockMs = (double) stoppedRun["maxUnpreemptedBlockMs"];
    EXPECT_LT (maxBlockMs, 1000.0 * blockSize / 48000.0) << juce::JSON::toString (stoppedRun);
    EXPECT_EQ ((int) stoppedRun["waitingBlocks"], 0) << "the audio thread waited";
    EXPECT_EQ ((int) stoppedRun["silentBlocks"], numBlocks) << "the relay kept relaying";

    // The commands waited in the pipe and arrive in order once quorvia runs again.
    auto commands = waitForCommands (2 * numRanges + 1);
    const int missedWhileStopped = juce::jmax (0, numRanges - countCommands ("play")) + juce::jmax (0, numRanges - countCommands ("stop"));
    EXPECT_EQ (countCommands ("play"), numRanges) << commands.joinIntoString (" ");
    EXPECT_EQ (countCommands ("stop"), numRanges) << commands.joinIntoString (" ");

    // The link held through the stop; relaying goes on as before.
    const auto lostFrames = relayWhilePlaying (30);
    EXPECT_EQ (lostFrames, 0);
    ASSERT_TRUE (host->run ("process 0 2 realtime")["ok"]);
    commands = waitForCommands (2 * numRanges + 3);
    const int missedAfter = (countCommands ("play") == numRanges + 1 ? 0 : 1) + (countCommands ("stop") == numRanges + 1 ? 0 : 1);
    EXPECT_EQ (missedAfter, 0) << commands.joinIntoString (" ");
    EXPECT_EQ (TestSupport::countLogLines ("Relay disconnected"), 0);

    Reliability::report ("SIGSTOP of quorvia for 10 s while the host plays and stops", 2 * numRanges,
                         "max block " + Reliability::ms (maxBlockMs) + " (" + Reliability::ms ((double) stoppedRun["maxBlockMs"]) + " with preemption), " + juce::String ((int) stoppedRun["waitingBlocks"]) + " blocks waited, link held, relay resumed after SIGCONT",
                         missedWhileStopped + missedAfter + lostFrames);
}

TEST_F (RelayEndToEnd, ADeadServersFifosAndOnlineFlagAreNoLinkUntilARealServerStarts)
{
    // What a killed server leaves behind: its FIFOs, and the region with its flags set.
    ASSERT_EQ (TestSupport::leaveDeadStandalonesObjects ([] (SharedAudioRegion& stale)
                                                         {
                                                             SharedAudioRegion::setFlag (stale.isRelayEnabled, true);
                                                             stale.writePosition = 4321;
                                                             stale.readPosition = 1234; }),
               "");

    startHost (512);
    const auto opened = host->run ("editor open 0", 5000);
    ASSERT_TRUE (opened["ok"]) << "opening the editor must not wait on the stale pipe";
    EXPECT_LT ((double) opened["ms"], 2000.0);

    // Not linked: the host keeps hearing its track, and the log says why, once.
    const auto unlinked = host->run ("process 0 60 realtime play 10:40 blocks");
    ASSERT_TRUE (unlinked["ok"]);
    EXPECT_EQ ((int) unlinked["passedBlocks"], 60);
    EXPECT_EQ (TestSupport::countLogLines ("ERROR cannot use the pipe RelayConnection: no standalone application reads " + PipeEndpoints::getFifoPath ("RelayConnection", true)), 1);
    EXPECT_EQ (TestSupport::countLogLines ("Relay connected to the standalone!"), 0);

    // A real server replaces the stale objects, and the waiting plug-in links to it.
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    startStandalone();
    ASSERT_TRUE (waitForRelay (5000)) << "quorvia copes with the stale objects and the plug-in links";
    const auto linkMs = juce::Time::getMillisecondCounterHiRes() - startedAt;
    ASSERT_TRUE (host->run ("sleep 200")["ok"]);

    const auto linked = host->run ("process 0 30 realtime play 0:20 blocks");
    ASSERT_TRUE (linked["ok"]);
    EXPECT_EQ ((int) linked["silentBlocks"], 30);
    const auto commands = waitForCommands (2);
    const int lost = (countCommands ("play") == 1 ? 0 : 1) + (countCommands ("stop") == 1 ? 0 : 1);
    EXPECT_EQ (lost, 0) << commands.joinIntoString (" ");

    Reliability::report ("stale FIFOs and online flag of a dead server before the plug-in starts", 1,
                         "no link to them, editor opened in " + Reliability::ms ((double) opened["ms"]) + ", linked " + Reliability::ms (linkMs) + " after a real quorvia started",
                         lost);
}

TEST_F (RelayEndToEnd, HostileRegionValuesWhileRelayingAreSurvivedAndStayInBounds)
{
    constexpr int blockSize = 512;
    constexpr int runBlocks = 40;
    link (blockSize);

    juce::String error;
    const auto mapping = SharedMemoryAccess::openOrCreate (error);
    ASSERT_NE (mapping, nullptr) << error;
    auto& region = *SharedMemoryAccess::getRegion (*mapping);

    // Nobody writes the bytes after the sample areas, and only the relay's resets write the
    // word before them, with what they record; an index that slipped would write either.
    std::memset (region.spare, 0xA5, sizeof (region.spare));

    using Flag = std::atomic<std::uint8_t> SharedAudioRegion::*;
    const auto position = [&] (std::atomic<std::int32_t> SharedAudioRegion::*field, std::int32_t value)
    { return [&region, field, value]
      { (region.*field).store (value); }; };
    const auto flag = [&] (Flag field, std::uint8_t value)
    { return [&region, field, value]
      { (region.*field).store (value); }; };
    const auto resetWord = [&] (std::uint32_t value)
    { return [&region, value]
      { region.reserved.store (value); }; };

    struct Case
    {
        std::string what;
        std::function<void()> write;
    };

    // A flag byte other than 0 counts as set (SharedAudioRegion::isSet), so with the relay
    // enabled and the server online in every case the track stays relayed.
    std::vector<Case> cases = {
        { "writePosition -1", position (&SharedAudioRegion::writePosition, -1) },
        { "writePosition INT32_MIN", position (&SharedAudioRegion::writePosition, INT32_MIN) },
        { "writePosition INT32_MAX", position (&SharedAudioRegion::writePosition, INT32_MAX) },
        { "writePosition 48001", position (&SharedAudioRegion::writePosition, 48001) },
        { "writePosition 47999", position (&SharedAudioRegion::writePosition, 47999) },
        { "readPosition -5", position (&SharedAudioRegion::readPosition, -5) },
        { "readPosition INT32_MAX", position (&SharedAudioRegion::readPosition, INT32_MAX) },
        // A reset under way for good, with a pass end beyond the areas; an end beyond them alone;
        // one reset after another, each recording another end.
        { "reset word 0xFFFFFFFF", resetWord (0xFFFFFFFF) },
        { "reset word ending a pass at 65535", resetWord (SharedAudioRegion::resetWord (2, 65535)) },
        { "reset word moving at every write", [&region, n = 0u]() mutable
          { n += 2;
            region.reserved.store (SharedAudioRegion::resetWord ((std::uint16_t) n, (std::int32_t) (n * 7919u % 65536u))); } },
    };

    for (const std::uint8_t value : { 2, 0x80, 0xFF })
        for (const auto& [name, field] : { std::pair<const char*, Flag> { "isRelayEnabled", &SharedAudioRegion::isRelayEnabled },
                                           { "isStandaloneOnline", &SharedAudioRegion::isStandaloneOnline },
                                           { "isRelayAudioActive", &SharedAudioRegion::isRelayAudioActive },
                                           { "isRecording", &SharedAudioRegion::isRecording },
                                           { "isRelayPresent", &SharedAudioRegion::isRelayPresent } })
            cases.push_back ({ std::string (name) + " " + std::to_string (value), flag (field, value) });

    int misbehaved = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto wordBefore = region.reserved.load();

        // The value is written over and over while the host plays and stops, so that each
        // read of it, by either side, sees it.
        host->send ("process 0 " + juce::String (runBlocks) + " realtime play 10:30");
        const auto until = juce::Time::getMillisecondCounterHiRes() + runBlocks * blockSize * 1000.0 / 48000.0;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            c.write();
            juce::Thread::sleep (1);
        }

        const auto answer = host->collect (10000);
        ASSERT_TRUE (answer["ok"]) << "relay-host survives";
        EXPECT_EQ ((int) answer["silentBlocks"], runBlocks);
        EXPECT_EQ ((int) answer["nonFinite"], 0);
        ASSERT_TRUE (standaloneStatus().isObject()) << "quorvia survives";

        for (const auto byte : region.spare)
            EXPECT_EQ (byte, 0xA5);

        // The run's play and stop each recorded at most one reset, and a pass end inside the areas.
        if (! c.what.starts_with ("reset word"))
        {
            const auto word = region.reserved.load();
            EXPECT_FALSE (SharedAudioRegion::isResetUnderWay (word)) << std::hex << word;
            EXPECT_LE (word & 0xffffu, (std::uint32_t) SharedAudioRegion::channelCapacity) << std::hex << word;
            EXPECT_LE ((std::uint16_t) (SharedAudioRegion::resetSequence (word) - SharedAudioRegion::resetSequence (wordBefore)), 4) << std::hex << word;
        }

        misbehaved += (! answer["ok"] || (int) answer["silentBlocks"] != runBlocks) ? 1 : 0;

        // Back to what the two sides had written.
        region.writePosition = 0;
        region.readPosition = 0;
        if (c.what.starts_with ("reset word"))
            region.reserved = wordBefore;
        for (const auto field : { &SharedAudioRegion::isRelayEnabled, &SharedAudioRegion::isStandaloneOnline, &SharedAudioRegion::isRelayPresent })
            SharedAudioRegion::setFlag (region.*field, true);
        SharedAudioRegion::setFlag (region.isRecording, false);
    }

    // Sane values again: the relay still works end to end.
    const auto commandsBefore = receivedCommands().size();
    const auto lostFrames = relayWhilePlaying (30);
    EXPECT_EQ (lostFrames, 0);
    ASSERT_TRUE (host->run ("process 0 2 realtime")["ok"]);
    const auto commands = waitForCommands (commandsBefore + 3);
    EXPECT_TRUE (commands.size() >= commandsBefore + 2 && nameOf (commands[commandsBefore]) == "play" && nameOf (commands[commandsBefore + 1]) == "stop")
        << commands.joinIntoString (" ");

    Reliability::report ("hostile positions and flag bytes in the region while relaying", (int) cases.size(),
                         "no crash, no write outside the sample areas, relaying throughout",
                         misbehaved + lostFrames);
}

TEST_F (RelayEndToEnd, TheStandaloneFollowsTheRegionsNameSoALaterInstanceRelaysBitForBit)
{
    // What a relay's destructor does when it finds the online flag clear: remove the object
    // by name while quorvia still maps it. Then, before quorvia notices or not, a relay may
    // already have created the next object under the name.
    struct Case
    {
        const char* what;
        bool createdAgainAtOnce;
        const char* expectedReason;
    };

    const Case cases[] = {
        { "name removed", false, "the shared memory object was removed" },
        { "name removed and created again", true, "another object took the shared memory object's name" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        constexpr int blockSize = 480;
        recording.deleteFile();
        link (blockSize);

        ASSERT_TRUE (host->run ("destroy 0")["ok"]);

        // Held as a relay that still maps the object would hold it.
        juce::String error;
        const auto previous = SharedMemoryAccess::openOrCreate (error);
        ASSERT_NE (previous, nullptr) << error;
        ASSERT_TRUE (SharedMemoryAccess::remove());

        std::unique_ptr<boost::interprocess::mapped_region> created;

        if (c.createdAgainAtOnce)
        {
            created = SharedMemoryAccess::openOrCreate (error);
            ASSERT_NE (created, nullptr) << error;
        }

        const auto remapped = standalone->waitForEvent ("region", 3000);
        ASSERT_TRUE (remapped.isObject()) << "quorvia notices that its object lost the name";
        EXPECT_EQ (remapped["action"].toString(), "remapped");
        EXPECT_EQ (remapped["reason"].toString(), c.expectedReason);

        // Its own flags now live in the object under the name.
        if (created == nullptr)
            created = SharedMemoryAccess::openOrCreate (error);

        ASSERT_NE (created, nullptr) << error;
        const auto& current = *SharedMemoryAccess::getRegion (*created);
        EXPECT_TRUE (SharedAudioRegion::isSet (current.isStandaloneOnline));
        EXPECT_TRUE (SharedAudioRegion::isSet (current.isRelayEnabled));

        // The old object's holders never remove the name again, and relay nothing into it.
        const auto& old = *SharedMemoryAccess::getRegion (*previous);
        EXPECT_TRUE (SharedAudioRegion::isSet (old.isStandaloneOnline));
        EXPECT_FALSE (SharedAudioRegion::isSet (old.isRelayEnabled));

        // A new instance links normally, and what it relays reaches quorvia unchanged.
        const auto linksBefore = standalone->getLines().size();
        ASSERT_TRUE (host->run ("create")["ok"]);
        ASSERT_TRUE (host->run ("editor open 1")["ok"]);
        size_t index = 0;
        ASSERT_FALSE (standalone->waitForLine ([&] (const std::string& line)
                                               {
                                                   const auto event = juce::JSON::parse (juce::String (line));
                                                   return index++ >= linksBefore && event["event"].toString() == "relay" && (bool) event["connected"]; },
                                               8000)
                          .empty())
            << "the new instance links";
        ASSERT_TRUE (host->run ("sleep 200")["ok"]);

        const int numBlocks = 150;
        const auto answer = host->run ("process 1 " + juce::String (numBlocks) + " realtime play 30:120 blocks dump " + fedInput.getFullPathName());
        ASSERT_TRUE (answer["ok"]) << juce::JSON::toString (answer);
        EXPECT_EQ (countBlocks ("silent"), numBlocks) << "the track is relayed";

        ASSERT_NO_FATAL_FAILURE (endSession (1));
        standalone.reset();
        created.reset();
        SharedMemoryAccess::remove();

        const auto relayed = FloatWav::read (recording);
        const auto fed = FloatWav::read (fedInput);
        ASSERT_TRUE (relayed.isValid);
        ASSERT_TRUE (fed.isValid);
        ASSERT_EQ (fed.left.size(), (size_t) numBlocks * (size_t) blockSize);
        ASSERT_EQ (relayed.left.size(), fed.left.size());
        EXPECT_TRUE (relayed.left == fed.left) << "left channel differs";
        EXPECT_TRUE (relayed.right == fed.right) << "right channel differs";
    }
}

} // namespace relay_end_to_end_tests
} // namespace
