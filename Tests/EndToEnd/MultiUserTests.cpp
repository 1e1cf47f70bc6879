#include "Platform/RuntimeFolder.h"
#include "Support/FloatWav.h"
#include "Support/HostDriver.h"
#include "Support/Reliability.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace multi_user_tests
{

/**
    Two users on one machine, each with the real quorvia and relay-host (loading the real
    bundle) run under their own uid: what one leaves behind or prepares in advance must not
    stop the other's relay, and both relay at the same time, each to its own quorvia.

    The test process is root in a private mount namespace (scripts/isolate.sh): /tmp, /dev/shm
    and /run/user are its own, and it makes the users' runtime folders the way logind does.
*/
namespace
{
constexpr uid_t alice = 1001;   // the user whose relay must work
constexpr uid_t nobody = 65534; // the other user, with a name in the user database

juce::String id (uid_t uid)
{
    return juce::String ((juce::int64) uid);
}

/** One user's side: a home, a runtime folder or none, and that user's quorvia and relay-host. */
class UserSide
{
public:
    UserSide (uid_t userId, bool hasRuntimeFolder)
        : uid (userId)
        , home ("/tmp/home-" + id (userId))
        , runtimeFolder (hasRuntimeFolder ? getRuntimeRoot() + "/" + id (userId) : juce::String())
    {
        makeOwnFolder (home.getFullPathName(), 0755);

        if (hasRuntimeFolder)
            makeOwnFolder (runtimeFolder, 0700);
    }

    ~UserSide() { stop(); }

    /** Where logind would put runtime folders: beside the test's own. */
    static juce::String getRuntimeRoot()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", "/run/user/0")).getParentDirectory().getFullPathName();
    }

    std::vector<std::string> getEnvironment() const
    {
        // An empty XDG_RUNTIME_DIR is no runtime folder, as under su, sudo or cron.
        return { "HOME=" + home.getFullPathName().toStdString(), "XDG_RUNTIME_DIR=" + runtimeFolder.toStdString(),
                 "QUORVIA_STANDALONE_PATH=/nonexistent/quorvia" };
    }

    void startStandalone()
    {
        standalone = std::make_unique<SubProcess> (TestSupport::asUser (uid, { TestSupport::getStandalone().toStdString(), "--headless", "--relay", "on", "--record", getRecording().getFullPathName().toStdString() }),
                                                   getEnvironment());
    }

    bool waitForStandaloneReady() { return standalone->waitForEvent ("ready", 20000).isObject(); }

    void startHost (const juce::String& display, int blockSize)
    {
        auto environment = getEnvironment();
        host = std::make_unique<HostDriver> (display, 48000.0, blockSize, environment, juce::Array<juce::File> { TestSupport::getBundle() },
                                             TestSupport::asUser (uid, {}));
    }

    bool waitForRelay()
    {
        return standalone->waitForEvent ("relay", 20000, [] (const juce::var& e)
                                         { return (bool) e["connected"]; })
            .isObject();
    }

    juce::String processCommand (int numBlocks, bool ramp) const
    {
        return "process 0 " + juce::String (numBlocks) + " realtime play " + juce::String (numBlocks / 4) + ":" + juce::String (3 * numBlocks / 4) + (ramp ? " ramp" : "") + " dump " + getFedInput().getFullPathName();
    }

    /** The host destroys the instance, quorvia quits, then the host; both cleanly. */
    void endSession()
    {
        ASSERT_TRUE (host->run ("destroy 0")["ok"]);
        standalone->writeLine ("quit");
        ASSERT_EQ (standalone->waitForExit (10000), 0);
        EXPECT_EQ (host->quit(), 0);
        host.reset();
    }

    void stop()
    {
        if (host != nullptr)
            host->quit();

        if (standalone != nullptr && standalone->isRunning())
        {
            standalone->writeLine ("quit");
            standalone->waitForExit (5000);
        }

        host.reset();
        standalone.reset();
    }

    /** Empty when quorvia recorded exactly what the host fed the plug-in; else what differs. */
    juce::String compareRecording (size_t expectedFrames) const
    {
        const auto relayed = FloatWav::read (getRecording());
        const auto fed = FloatWav::read (getFedInput());

        if (! relayed.isValid || ! fed.isValid)
            return "no recording or no input dump";

        if (fed.left.size() != expectedFrames || relayed.left.size() != fed.left.size())
            return "recorded " + juce::String ((juce::int64) relayed.left.size()) + " frames of " + juce::String ((juce::int64) fed.left.size()) + " fed, " + juce::String ((juce::int64) expectedFrames) + " expected";

        if (relayed.left != fed.left || relayed.right != fed.right)
            return "the recording differs from the input";

        return {};
    }

    juce::File getRecording() const { return home.getChildFile ("relayed.wav"); }
    juce::File getFedInput() const { return home.getChildFile ("fed.wav"); }

    const uid_t uid;
    const juce::File home;
    const juce::String runtimeFolder;
    std::unique_ptr<SubProcess> standalone;
    std::unique_ptr<HostDriver> host;

private:
    void makeOwnFolder (const juce::String& path, mode_t mode) const
    {
        ::mkdir (path.toRawUTF8(), mode);
        ::chmod (path.toRawUTF8(), mode);
        [[maybe_unused]] const auto owned = ::chown (path.toRawUTF8(), uid, uid);
    }
};

class MultiUser : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! TestSupport::isIsolatedRoot())
            GTEST_SKIP() << "needs root in a private namespace to act as two users";

        if (TestSupport::getRelayHost().isEmpty() || ! VirtualDisplay::isAvailable())
            GTEST_SKIP() << "needs relay-host and Xvfb";

        // Another uid must be able to run the built programs and read the bundle.
        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start (toStringArray (TestSupport::asUser (alice, { "/bin/sh", "-c", "test -x \"$0\" && test -x \"$1\" && test -r \"$2\"", TestSupport::getStandalone().toStdString(), TestSupport::getRelayHost().toStdString(), TestSupport::getBundle().getFullPathName().toStdString() }))));
        probe.waitForProcessToFinish (10000);

        if (probe.getExitCode() != 0)
            GTEST_SKIP() << "uid " << alice << " cannot run the programs of this build (folder permissions)";

        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE (display->getName().isNotEmpty());
    }

    static juce::StringArray toStringArray (const std::vector<std::string>& arguments)
    {
        juce::StringArray result;

        for (const auto& a : arguments)
            result.add (a);

        return result;
    }

    /** Links the user's quorvia and host, relays about a second of audio (the test signal, or
        the ramp) and checks that quorvia recorded exactly what the host fed the plug-in. */
    void relayBitForBit (UserSide& user, int blockSize, bool ramp)
    {
        user.startStandalone();
        ASSERT_TRUE (user.waitForStandaloneReady()) << "quorvia of uid " << user.uid << " starts";
        user.startHost (display->getName(), blockSize);
        ASSERT_TRUE (user.host->run ("create")["ok"]);
        ASSERT_TRUE (user.host->run ("editor open 0")["ok"]);
        ASSERT_TRUE (user.waitForRelay()) << "the relay of uid " << user.uid << " links";
        ASSERT_TRUE (user.host->run ("sleep 200")["ok"]);

        const int numBlocks = 48000 / blockSize;
        ASSERT_TRUE (user.host->run (user.processCommand (numBlocks, ramp))["ok"]);
        ASSERT_NO_FATAL_FAILURE (user.endSession());
        EXPECT_EQ (user.compareRecording ((size_t) (numBlocks * blockSize)), juce::String());
    }

    /** Puts a thing of kind at path that belongs to the other user. */
    static void takeName (const juce::String& path, const juce::String& kind)
    {
        const auto* p = path.toRawUTF8();

        if (kind == "FIFO")
            ::mkfifo (p, 0600);
        else if (kind == "file")
            ::close (::open (p, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        else if (kind == "symbolic link")
            ::symlink ("/tmp/home-65534", p);
        else if (kind == "folder")
            ::mkdir (p, 0777);
        else if (kind == "private folder")
            ::mkdir (p, 0700);

        ::chmod (p, kind == "folder" ? 0777 : kind == "private folder" ? 0700
                                                                       : 0600);
        [[maybe_unused]] const auto owned = ::lchown (p, nobody, nobody);
    }

    std::unique_ptr<VirtualDisplay> display;
};

/** The relay's names before they became per user: machine-wide, open to anyone to take first. */
std::vector<juce::String> oldMachineWideNames (uid_t victim)
{
    return { "/tmp/RelayConnection_in", "/tmp/RelayConnection_out", "/dev/shm/RelayMemory", "/tmp/quorvia-relay-" + id (victim) + ".lock" };
}

class MultiUserNameTakenInAdvance : public MultiUser,
                                    public testing::WithParamInterface<const char*>
{
};

INSTANTIATE_TEST_SUITE_P (Kinds, MultiUserNameTakenInAdvance, testing::Values ("FIFO", "file", "symbolic link", "folder"), [] (const auto& info)
                          { return juce::String (info.param).removeCharacters (" ").toStdString(); });
} // namespace

TEST_F (MultiUser, AnotherUsersLeftoversChangeNothing)
{
    // The other user relays once and both its programs are killed: its region, FIFOs and lock
    // stay in its folder. Its old-style leftovers sit at the machine-wide names as well.
    {
        UserSide other (nobody, true);
        ASSERT_TRUE (juce::File ("/tmp/home-65534").isDirectory());
        other.startStandalone();
        ASSERT_TRUE (other.waitForStandaloneReady());
        other.startHost (display->getName(), 512);
        ASSERT_TRUE (other.host->run ("create")["ok"]);
        ASSERT_TRUE (other.host->run ("editor open 0")["ok"]);
        ASSERT_TRUE (other.waitForRelay());

        other.host->run ("sleep 200");
        ::kill (other.host->getPid(), SIGKILL);
        other.standalone->signal (SIGKILL);
        other.standalone->waitForExit (5000);
        other.host.reset();
        other.standalone.reset();

        for (const auto* name : { "RelayMemory", "RelayConnection_in", "RelayConnection_out", "relay.lock" })
            EXPECT_TRUE (juce::File (other.runtimeFolder + "/quorvia/" + name).exists()) << name << " left behind";

        for (const auto& name : oldMachineWideNames (alice))
            takeName (name, name.contains ("RelayConnection") ? "FIFO" : "file");
    }

    for (const bool hasRuntimeFolder : { true, false })
    {
        SCOPED_TRACE (hasRuntimeFolder ? "with a runtime folder" : "without a runtime folder");
        UserSide user (alice, hasRuntimeFolder);
        ASSERT_NO_FATAL_FAILURE (relayBitForBit (user, 480, false));
    }

    Reliability::report ("another user's leftovers (killed quorvia and host; old machine-wide names)", 2,
                         "the relay linked and recorded bit for bit, with and without a runtime folder", HasFailure() ? 1 : 0);
}

TEST_P (MultiUserNameTakenInAdvance, EveryOldNameTakenByAnotherUserLeavesTheRelayWorking)
{
    const juce::String kind (GetParam());

    for (const auto& name : oldMachineWideNames (alice))
        takeName (name, kind);

    // The old lock held as well, with no runtime folder: it is not the relay's lock any more.
    const int heldLock = kind == "file" ? ::open (oldMachineWideNames (alice).back().toRawUTF8(), O_RDONLY | O_CLOEXEC) : -1;

    if (heldLock >= 0)
    {
        ASSERT_EQ (::flock (heldLock, LOCK_EX | LOCK_NB), 0);
    }

    {
        UserSide user (alice, false);
        ASSERT_NO_FATAL_FAILURE (relayBitForBit (user, 441, false));
    }

    if (heldLock >= 0)
        ::close (heldLock);

    for (const auto& name : oldMachineWideNames (alice))
    {
        struct stat info = {};
        EXPECT_TRUE (::lstat (name.toRawUTF8(), &info) == 0 && info.st_uid == nobody) << name << " is left as it was";
    }

    Reliability::report ("another user's " + kind + " at every old machine-wide name" + (heldLock >= 0 ? ", the old lock held" : ""), 1,
                         "the relay linked without a runtime folder and recorded bit for bit", HasFailure() ? 1 : 0);
}

TEST_F (MultiUser, AFallbackFolderTakenInAdvanceIsRefusedWithWhoseItIsAndWhatToDo)
{
    const juce::String fallback ("/tmp/quorvia-" + id (alice));
    UserSide user (alice, false);
    UserSide other (nobody, true);

    // Users as the user database names them here ("nobody (uid 65534)", "uid 1001").
    const auto owner = RuntimeFolder::describeUser (nobody);
    const auto self = RuntimeFolder::describeUser (alice);

    struct Case
    {
        const char* kind;
        juce::String expected; // after the path
        bool isOthers;         // in the way is the other user's
    };

    const Case cases[] = {
        { "FIFO", "is a file of " + owner + ", not a folder: remove it", true },
        { "file", "is a file of " + owner + ", not a folder: remove it", true },
        { "symbolic link", "is a symbolic link of " + owner + ", not a folder: remove it", true },
        { "private folder", "belongs to " + owner + ", not to " + self + ": remove it", true },
        { "folder", "belongs to " + owner + ", not to " + self + ": remove it", true },
        { "a folder of the user's own, open to others", "has mode 0755, not 0700", false },
    };

    int refused = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        juce::File (fallback).deleteRecursively();
        ::unlink (fallback.toRawUTF8());

        if (c.isOthers)
        {
            takeName (fallback, c.kind);
        }
        else
        {
            ::mkdir (fallback.toRawUTF8(), 0755);
            ::chmod (fallback.toRawUTF8(), 0755);
            ASSERT_EQ (::chown (fallback.toRawUTF8(), alice, alice), 0);
        }

        struct stat before = {};
        ASSERT_EQ (::lstat (fallback.toRawUTF8(), &before), 0);

        // quorvia says it on its error output and exits.
        juce::ChildProcess standalone;
        std::vector<std::string> command { "/usr/bin/env", "XDG_RUNTIME_DIR=", "HOME=" + user.home.getFullPathName().toStdString(), TestSupport::getStandalone().toStdString(), "--headless" };
        ASSERT_TRUE (standalone.start (toStringArray (TestSupport::asUser (alice, command)), juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = standalone.readAllProcessOutput();
        standalone.waitForProcessToFinish (20000);

        EXPECT_NE (standalone.getExitCode(), 0u);
        EXPECT_TRUE (output.contains (fallback + " " + c.expected)) << output;
        refused += output.contains (fallback) ? 1 : 0;

        struct stat after = {};
        ASSERT_EQ (::lstat (fallback.toRawUTF8(), &after), 0);
        EXPECT_TRUE (after.st_ino == before.st_ino && after.st_uid == before.st_uid && after.st_mode == before.st_mode) << "what is in the way is left alone";
    }

    // The plug-in logs it, and does not link: with the folder taken, it has no region. Its
    // editor is the main view ("Disconnected"), not the notice about another instance.
    juce::File (fallback).deleteRecursively();
    takeName (fallback, "private folder");
    user.startHost (display->getName(), 512);
    ASSERT_TRUE (user.host->run ("create")["ok"]);
    const auto editor = user.host->run ("editor open 0");
    ASSERT_TRUE (editor["ok"]);
    EXPECT_EQ ((int) editor["width"], 375) << juce::JSON::toString (editor);
    EXPECT_EQ ((int) editor["height"], 300);
    ASSERT_TRUE (user.host->run ("sleep 500")["ok"]);
    EXPECT_EQ (user.host->quit(), 0);
    user.host.reset();

    juce::String logs;
    for (const auto& file : user.home.getChildFile (".local/state/QuorviaRelay/logs").findChildFiles (juce::File::findFiles, false, "*.txt"))
        logs += file.loadFileAsString();

    EXPECT_TRUE (logs.contains (fallback + " belongs to " + owner + ", not to " + self + ": remove it")) << logs;
    EXPECT_EQ (logs.indexOf ("Relay connected to the standalone!"), -1);

    Reliability::report ("the fallback runtime folder taken in advance (FIFO, file, link, folders) or open to others", (int) std::size (cases),
                         juce::String (refused) + " refused, each naming the path, its owner and what to do; nothing touched", (int) std::size (cases) - refused);
}

TEST_F (MultiUser, TwoUsersRelayAtOnceEachToItsOwnQuorviaBitForBit)
{
    // One with a runtime folder, one without: both kinds of folder at once.
    UserSide first (alice, true);
    UserSide second (nobody, false);
    const int blockSize[] = { 480, 256 };
    UserSide* users[] = { &first, &second };

    for (auto* user : users)
    {
        user->startStandalone();
        ASSERT_TRUE (user->waitForStandaloneReady()) << "quorvia of uid " << user->uid << " starts";
    }

    for (int i = 0; i < 2; ++i)
    {
        users[i]->startHost (display->getName(), blockSize[i]);
        ASSERT_TRUE (users[i]->host->run ("create")["ok"]);
        ASSERT_TRUE (users[i]->host->run ("editor open 0")["ok"]);
    }

    for (auto* user : users)
    {
        ASSERT_TRUE (user->waitForRelay()) << "the relay of uid " << user->uid << " links";
        ASSERT_TRUE (user->host->run ("sleep 200")["ok"]);

        // Each user's names are in that user's own folder, and theirs.
        const auto folder = user->runtimeFolder.isNotEmpty() ? user->runtimeFolder + "/quorvia" : "/tmp/quorvia-" + id (user->uid);

        for (const auto* name : { "", "/RelayMemory", "/RelayConnection_in", "/RelayConnection_out", "/relay.lock" })
        {
            struct stat info = {};
            EXPECT_TRUE (::lstat ((folder + name).toRawUTF8(), &info) == 0 && info.st_uid == user->uid) << folder << name;
        }
    }

    // Different signals at the same time: the test tone for one, the ramp for the other.
    for (int i = 0; i < 2; ++i)
        users[i]->host->send (users[i]->processCommand (48000 / blockSize[i], i == 1));

    for (auto* user : users)
        ASSERT_TRUE (user->host->collect (30000)["ok"]);

    int differing = 0;

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NO_FATAL_FAILURE (users[i]->endSession());
        const auto difference = users[i]->compareRecording ((size_t) ((48000 / blockSize[i]) * blockSize[i]));
        EXPECT_EQ (difference, juce::String()) << "uid " << users[i]->uid;
        differing += difference.isEmpty() ? 0 : 1;
    }

    Reliability::report ("two users relaying at once (one with a runtime folder, one without; tone and ramp)", 2,
                         "each relay linked to its own quorvia and recorded its own signal bit for bit", differing);
}

} // namespace multi_user_tests
} // namespace
