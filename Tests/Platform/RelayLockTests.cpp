/*
 * Tests the lock that lets only one holder at a time relay. The lock is a 0600 file in the runtime
 * folder. A second holder is refused until the first is released, and a lock path that is a link,
 * a folder or another user's file is refused outright. The last test starts a headless standalone
 * and two host-driver processes on a virtual display. It checks that the second host shows a
 * notice and keeps its own audio, while the first relays. When the first process is killed, the
 * next editor opened in the second host links.
 */
#include "Platform/RelayLock.h"
#include "Platform/RuntimeFolder.h"
#include "Support/FloatWav.h"
#include "Support/HostDriver.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace relay_lock_tests
{

TEST (RelayLock, OneHolderAtATimeReleasedWithItsHolder)
{
    const auto file = RelayLock::getLockFile();
    // If XDG_RUNTIME_DIR is unset, the "?" default makes the expected path visibly wrong instead
    // of silently matching.
    EXPECT_EQ (file, juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", "?") + "/quorvia/relay.lock"));

    juce::String failure;
    auto first = std::make_unique<RelayLock>();
    RelayLock second;

    // Acquiring again by the same holder succeeds. A second object in the same process is still
    // excluded, and its failure text says the file is locked.
    EXPECT_EQ (first->tryAcquire (failure), RelayLock::Result::acquired);
    EXPECT_EQ (first->tryAcquire (failure), RelayLock::Result::acquired) << "taking it again is fine";
    EXPECT_EQ (second.tryAcquire (failure), RelayLock::Result::heldElsewhere);
    EXPECT_TRUE (failure.contains ("is locked"));

    struct stat info = {};
    ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600);

    // Destroying the holder releases the lock, so the waiting object can take it.
    first.reset();
    EXPECT_EQ (second.tryAcquire (failure), RelayLock::Result::acquired);
}

TEST (RelayLock, RefusesALockFileItCannotTrust)
{
    const auto path = RelayLock::getLockFile().getFullPathName();
    juce::String error;
    // prepare must succeed so that the runtime folder exists before each row puts something at the
    // lock path.
    ASSERT_TRUE (RuntimeFolder::prepare (error).isNotEmpty()) << error;

    struct Case
    {
        const char* name;
        std::function<bool()> prepare;
        bool needsRoot;
    };

    // Rows: a dangling symlink, a file owned by uid 65534, and a directory. Each must give failed,
    // not heldElsewhere, and leave the lock not held.
    const Case cases[] = {
        { "symbolic link", [&]
          { return symlink ((path + ".elsewhere").toRawUTF8(), path.toRawUTF8()) == 0; },
          false },
        { "another user's file", [&]
          {
              // chown to another uid succeeds only as root, so this row runs only under the
              // isolated root.
              return juce::File (path).create().wasOk() && chown (path.toRawUTF8(), 65534, 65534) == 0;
          },
          true },
        { "a folder", [&]
          { return juce::File (path).createDirectory().wasOk(); },
          false },
    };

    for (const auto& c : cases)
    {
        if (c.needsRoot && ! TestSupport::isIsolatedRoot())
            continue;

        // Both removals run so that whatever the previous row left at the path is cleared before
        // the next one.
        juce::File (path).deleteRecursively();
        unlink (path.toRawUTF8());
        ASSERT_TRUE (c.prepare()) << c.name;

        RelayLock lock;
        juce::String failure;
        EXPECT_EQ (lock.tryAcquire (failure), RelayLock::Result::failed) << c.name;
        EXPECT_FALSE (lock.isHeld()) << c.name;
    }

    juce::File (path).deleteRecursively();
    unlink (path.toRawUTF8());
}

TEST (RelayLock, ASecondHostProcessShowsTheNoticeUntilTheFirstDies)
{
    // Needs the relay-host program and Xvfb; otherwise the test is skipped.
    if (TestSupport::getRelayHost().isEmpty() || ! VirtualDisplay::isAvailable())
        GTEST_SKIP() << "needs relay-host and Xvfb";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty());

    const juce::File recording ("/tmp/relayed.wav"), fed ("/tmp/fed.wav");
    // The standalone runs headless with relay on and records what it receives. Its JSON events are
    // read from its output.
    SubProcess standalone ({ TestSupport::getStandalone().toStdString(), "--headless", "--relay", "on", "--record", recording.getFullPathName().toStdString() });
    ASSERT_TRUE (standalone.waitForEvent ("ready", 10000).isObject());

    // Both hosts get a standalone path that does not exist.
    const std::vector<std::string> environment { "QUORVIA_STANDALONE_PATH=/nonexistent/quorvia" };
    // The first host is held by a pointer so it can be killed and destroyed later in the test.
    auto first = std::make_unique<HostDriver> (display.getName(), 48000.0, 512, environment);
    HostDriver second (display.getName(), 48000.0, 512, environment);

    ASSERT_TRUE (first->run ("create")["ok"]);
    ASSERT_TRUE (first->run ("editor open 0")["ok"]);
    // Waits up to 8000 ms for a relay event whose connected field is true.
    ASSERT_TRUE (standalone.waitForEvent ("relay", 8000, [] (const juce::var& e)
                                          { return (bool) e["connected"]; })
                     .isObject());
    ASSERT_TRUE (first->run ("sleep 200")["ok"]);

    ASSERT_TRUE (second.run ("create")["ok"]);
    // The second host's editor opens as the notice, with a size different from the linked editor's
    // 375-pixel width below.
    const auto notice = second.run ("editor open 0");
    ASSERT_TRUE (notice["ok"]);
    EXPECT_EQ ((int) notice["width"], 360);
    EXPECT_EQ ((int) notice["height"], 356);
    // Reopening the editor still succeeds.
    ASSERT_TRUE (second.run ("editor reopen 0")["ok"]);

    // Both hosts play at once; only the first relays, and the recording is its track alone.
    second.send ("process 0 150 realtime play 10:140 blocks");
    // send does not wait for an answer, so the second host processes while the first runs. collect
    // then reads the second host's reply.
    const auto answer = first->run ("process 0 150 realtime play 20:120 blocks dump " + fed.getFullPathName());
    const auto secondAnswer = second.collect();
    ASSERT_TRUE (answer["ok"]);
    ASSERT_TRUE (secondAnswer["ok"]);
    // All 150 of the first host's blocks are silent, while all 150 of the second host's blocks
    // pass.
    EXPECT_EQ ((int) answer["silentBlocks"], 150) << "the first host relays";
    EXPECT_EQ ((int) secondAnswer["passedBlocks"], 150) << "the second host keeps its audio";

    // Takes the text of each message event up to its first "~" to get the sequence of commands.
    juce::StringArray commands;
    for (const auto& line : standalone.getLines())
    {
        const auto event = juce::JSON::parse (juce::String (line));
        if (event["event"].toString() == "message")
            commands.add (event["text"].toString().upToFirstOccurrenceOf ("~", false, false));
    }
    EXPECT_EQ (commands, juce::StringArray ({ "relay_connected", "start_listen", "play", "stop" })) << commands.joinIntoString (" ");

    // The holder dies without a word; the next editor opened in the second host links.
    kill (first->getPid(), SIGKILL);
    first.reset();

    ASSERT_TRUE (second.run ("editor close 0")["ok"]);
    const auto linked = second.run ("editor open 0");
    ASSERT_TRUE (linked["ok"]);
    // The width now matches a linked editor rather than the notice.
    EXPECT_EQ ((int) linked["width"], 375);

    int announcements = 0;
    // Two link-up lines with 48000 Hz and 512 samples are expected: one from the first host and
    // one from the second host after relinking.
    standalone.waitForLine ([&] (const std::string& line)
                            { return juce::String (line).contains ("relay_connected~1~48000~512") && ++announcements == 2; },
                            8000);
    EXPECT_EQ (announcements, 2);

    // The refusal is logged exactly once across the run.
    EXPECT_EQ (TestSupport::countLogLines ("Another host holds the relay, this instance does not link"), 1);

    EXPECT_EQ (second.quit(), 0);
    standalone.writeLine ("quit");
    ASSERT_EQ (standalone.waitForExit (5000), 0);

    const auto relayed = FloatWav::read (recording);
    const auto input = FloatWav::read (fed);
    ASSERT_TRUE (relayed.isValid && input.isValid);
    ASSERT_EQ (relayed.left.size(), input.left.size());
    // The recording must match what the first host was fed, sample for sample, in both channels.
    EXPECT_TRUE (relayed.left == input.left && relayed.right == input.right) << "the relayed track is the first host's, bit for bit";
}

} // namespace relay_lock_tests
} // namespace
