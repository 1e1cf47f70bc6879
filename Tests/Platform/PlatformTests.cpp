/*
 * Tests how the plug-in finds and starts the standalone application, and where logs and settings
 * are kept. The path tests cover three sources of the answer: an environment override, a module
 * path that matches a known install layout, and a fake tree of real files and symlinks that is
 * resolved to decide which installation a module belongs to. The launch tests start a shell script
 * that records its pid, $0 and argument count in a report file and then execs sleep. While it
 * sleeps, /proc shows its descriptors, session and parent. A table of modes and owners checks that
 * a program other users could change is refused, and that checkProgram and launch give the same
 * message. The tests set and unset process-wide environment variables, so each one depends on the
 * values the one before it left.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Platform/PlatformFolders.h"
#include "Platform/StandaloneLauncher.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace platform_tests
{

TEST (Platform, StandalonePathComesFromTheEnvironmentOrTheInstallPrefix)
{
    // The override is answered exactly as given, even though nothing exists at that path.
    setenv ("QUORVIA_STANDALONE_PATH", "/opt/somewhere/quorvia", 1);
    EXPECT_EQ (StandaloneLauncher::getAppPath(), "/opt/somewhere/quorvia");

    // Without the override, the answer is built from the install prefix, so only its tail is fixed
    // here.
    unsetenv ("QUORVIA_STANDALONE_PATH");
    EXPECT_TRUE (StandaloneLauncher::getAppPath().endsWith ("/bin/quorvia")) << StandaloneLauncher::getAppPath();
}

TEST (Platform, InstalledModuleFindsTheStandaloneOfItsOwnInstallation)
{
    struct Case
    {
        const char* modulePath;
        const char* expected;
    };

    // A VST3 module at <prefix>/lib/vst3/<bundle>.vst3/Contents/<arch>/<name>.so, or an LV2 one at
    // <prefix>/lib/lv2/<bundle>.lv2/lib<name>.so, maps to <prefix>/bin. For example
    // /stage/usr/local/lib/lv2/... gives /stage/usr/local/bin, and a prefix containing a space is
    // kept. The per-user ~/.vst3 and ~/.lv2 folders map to ~/.local/bin. An empty answer means no
    // match: a build tree, a multiarch lib folder, a wrong bundle or binary name, an LV2 binary
    // without the lib prefix, a non-module, a relative path, or nothing at all.
    const Case cases[] = {
        { "/usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "/usr/bin/quorvia" },
        { "/opt/q r/lib/vst3/Quorvia.vst3/Contents/aarch64-linux/Quorvia.so", "/opt/q r/bin/quorvia" },
        { "/usr/lib/lv2/Quorvia.lv2/libQuorvia.so", "/usr/bin/quorvia" },
        { "/stage/usr/local/lib/lv2/Quorvia.lv2/libQuorvia.so", "/stage/usr/local/bin/quorvia" },
        { "/home/ann/.vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "/home/ann/.local/bin/quorvia" },
        { "/home/ann/.lv2/Quorvia.lv2/libQuorvia.so", "/home/ann/.local/bin/quorvia" },
        // Layouts we never install: the configured path is used instead.
        { "/work/build/Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "" },
        { "/usr/lib/x86_64-linux-gnu/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "" },
        { "/usr/lib/vst3/Other.vst3/Contents/x86_64-linux/Quorvia.so", "" },
        { "/usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/libOther.so", "" },
        { "/usr/lib/lv2/Quorvia.lv2/Quorvia.so", "" },
        { "/usr/bin/relay-host", "" },
        { "lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "" },
        { "", "" },
    };

    // The expected text is wrapped in juce::String, so an empty row compares against an empty
    // string.
    for (const auto& c : cases)
        EXPECT_EQ (StandaloneLauncher::getPathNextToModule (c.modulePath), juce::String (c.expected)) << c.modulePath;
}

// Comparing the two as juce::File lets equivalent spellings of the same path compare equal.
TEST (Platform, ModulePathNamesTheLoadedFileHoldingTheLauncher)
{
    // In this test program the launcher is linked statically: the module is the program itself.
    EXPECT_EQ (juce::File (StandaloneLauncher::getModulePath()),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

// Builds a real tree with symlinks under a temporary folder, then checks that getAppPathForModule
// follows the links to the installation a module really lives in.
TEST (Platform, ModuleStartsTheStandaloneOfTheInstallationItResolvesTo)
{
    const TemporaryFolder root;
    // Answers are resolved paths: so are the expected ones.
    char resolvedRoot[PATH_MAX];
    // realpath also resolves links above the temporary folder, so the expected paths match answers
    // that come from resolved module paths.
    ASSERT_NE (realpath (root.getFile().getFullPathName().toRawUTF8(), resolvedRoot), nullptr);
    const juce::File base (resolvedRoot);
    const auto at = [&] (const char* relative)
    { return base.getChildFile (relative).getFullPathName(); };
    // Only files written through this helper get the execute bit. An ASSERT inside the lambda ends
    // only the lambda, not the test.
    const auto executable = [&] (const char* relative)
    {
        const auto file = root.write (relative, "#!/bin/sh\n");
        ASSERT_TRUE (file.setExecutePermission (true));
    };
    // The parent folder must exist before symlink can create the link; the target is an absolute
    // path inside the tree.
    const auto link = [&] (const char* relative, const char* target)
    {
        base.getChildFile (relative).getParentDirectory().createDirectory();
        ASSERT_EQ (symlink (at (target).toRawUTF8(), at (relative).toRawUTF8()), 0) << relative;
    };

    // A system installation, and the user's plug-in folders linking into it.
    root.write ("usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "module");
    root.write ("usr/lib/lv2/Quorvia.lv2/libQuorvia.so", "module");
    executable ("usr/bin/quorvia");
    // The per-user VST3 bundle links into the system bundle, and the whole per-user LV2 folder
    // links into the system LV2 folder. A module found through either link therefore belongs to
    // usr and is answered with usr/bin, not the user's .local/bin.
    link ("ann/.vst3/Quorvia.vst3", "usr/lib/vst3/Quorvia.vst3");
    link ("ann/.lv2", "usr/lib/lv2");
    // A package whose application is missing, a user installation, a user copy without its
    // application, and a build tree.
    root.write ("pkg/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "module");
    root.write ("bob/.vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "module");
    executable ("bob/.local/bin/quorvia");
    root.write ("eve/.lv2/Quorvia.lv2/libQuorvia.so", "module");
    root.write ("build/VST3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", "module");

    // With no module, the configured answer comes back; rows whose module has no usable
    // installation expect exactly this value.
    const auto configured = StandaloneLauncher::getAppPathForModule ({});
    EXPECT_TRUE (configured.endsWith ("/bin/quorvia")) << configured;

    struct Case
    {
        const char* module;
        juce::String expected;
    };

    // The row with ../ and ./ shows the path is normalised before matching. A prefix layout
    // answers its own bin path even when no application is there (pkg). A per-user copy without an
    // application, and a build tree, fall back to the configured path.
    const Case cases[] = {
        { "ann/.vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", at ("usr/bin/quorvia") },
        { "ann/.lv2/Quorvia.lv2/libQuorvia.so", at ("usr/bin/quorvia") },
        { "usr/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", at ("usr/bin/quorvia") },
        { "usr/lib/vst3/../vst3/./Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", at ("usr/bin/quorvia") },
        { "pkg/lib/vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", at ("pkg/bin/quorvia") }, // its own, never another prefix's
        { "bob/.vst3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", at ("bob/.local/bin/quorvia") },
        { "eve/.lv2/Quorvia.lv2/libQuorvia.so", configured },
        { "build/VST3/Quorvia.vst3/Contents/x86_64-linux/Quorvia.so", configured },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StandaloneLauncher::getAppPathForModule (at (c.module)), c.expected) << c.module;
}

namespace
{
// Writes into folder a program that records its pid, its $0 and its argument count, then
// sleeps, so that what it was started with can be read from /proc while it runs.
juce::File writeRecordingProgram (const juce::File& folder, const juce::String& name, const juce::File& report)
{
    // The report is written to a .part file and then renamed, so a poller that sees the file never
    // reads it half-written. exec keeps the pid while the process turns into sleep.
    const auto program = folder.getChildFile (name);
    program.replaceWithText ("#!/bin/sh\n"
                             "printf '%s\\n%s\\n%s\\n' \"$$\" \"$0\" \"$#\" > '" +
                                 report.getFullPathName() + ".part'\n"
                                                            "mv '" +
                                 report.getFullPathName() + ".part' '" + report.getFullPathName() + "'\n"
                                                                                                    "exec sleep 30\n",
                             false, false, "\n");
    // 0755 makes the script runnable and leaves it writable by its owner only.
    chmod (program.getFullPathName().toRawUTF8(), 0755);
    return program;
}

// Maps each open descriptor of pid to its /proc link target. An unreadable link maps to an empty
// string, and a process that is gone yields an empty map.
std::map<int, juce::String> readDescriptors (int pid)
{
    std::map<int, juce::String> descriptors;
    const auto folder = "/proc/" + juce::String (pid) + "/fd";

    if (auto* directory = opendir (folder.toRawUTF8()))
    {
        while (const auto* entry = readdir (directory))
        {
            // Skips the . and .. entries.
            if (entry->d_name[0] == '.')
                continue;

            char target[PATH_MAX] {};
            // readlink does not add a terminator, so the zeroed buffer reserves one byte and the
            // returned length bounds the string.
            const auto length = readlink ((folder + "/" + entry->d_name).toRawUTF8(), target, sizeof (target) - 1);
            descriptors[atoi (entry->d_name)] = length > 0 ? juce::String::fromUTF8 (target, (int) length) : juce::String();
        }

        closedir (directory);
    }

    return descriptors;
}
} // namespace

TEST (Platform, LauncherRunsExactlyThePathDetachedWithoutAShellOrTheHostsDescriptors)
{
    // A path a shell would split into two commands.
    const juce::File folder ("/tmp/launch test; touch /tmp/injected");
    // Both the folder name and the program name contain a space, and the folder name also contains
    // a ';'.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    const juce::File report ("/tmp/launch-report");
    const auto program = writeRecordingProgram (folder, "fake standalone", report);

    // Descriptors of the host that a careless launch would hand on: a file and a pipe, both
    // without close-on-exec.
    const int hostFile = open ("/tmp", O_RDONLY | O_DIRECTORY);
    int hostPipe[2] = { -1, -1 };
    ASSERT_GE (hostFile, 0);
    ASSERT_EQ (pipe (hostPipe), 0);

    // The path contains ';' and spaces, so it reaches the program intact only if it is not handed
    // to a shell.
    const auto launched = StandaloneLauncher::launch (program.getFullPathName());
    ASSERT_TRUE (launched.wasOk()) << launched.getErrorMessage();
    // Waits up to 10000 ms, pumping messages, for the renamed report to appear.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return report.existsAsFile(); },
                                                 10000));

    const auto fields = juce::StringArray::fromLines (report.loadFileAsString().trim());
    ASSERT_EQ (fields.size(), 3) << report.loadFileAsString();
    const int pid = fields[0].getIntValue();
    ASSERT_GT (pid, 1);
    // $0 equal to the full path shows the path was executed as one word. A shell would have split
    // it at ';' and created /tmp/injected.
    EXPECT_EQ (fields[1], program.getFullPathName()) << "exactly the path";
    EXPECT_EQ (fields[2], "0") << "no arguments";
    EXPECT_FALSE (juce::File ("/tmp/injected").exists());

    // The program exec's sleep, which may hold a locale file for a moment while it starts: a
    // descriptor handed on by the launch stays for good, so wait for the set to settle.
    std::map<int, juce::String> descriptors;
    // The wait's result is not asserted: the checks below report whatever descriptor set was seen
    // last, after it shrank to three and the exe became sleep, or after the time ran out.
    TestSupport::pumpMessagesUntil ([&]
                                    {
                                        descriptors = readDescriptors (pid);
                                        return descriptors.size() <= 3 && juce::File ("/proc/" + juce::String (pid) + "/exe").getLinkedTarget().getFileName() == "sleep"; },
                                    10000);
    juce::StringArray held;
    for (const auto& [fd, target] : descriptors)
        held.add (juce::String (fd) + " -> " + target);
    EXPECT_EQ (descriptors.size(), 3u) << "only stdin, stdout and stderr: " << held.joinIntoString (", ");
    // A descriptor that is absent shows as "closed", so the failure message tells a closed
    // descriptor apart from a wrong target.
    for (const int fd : { 0, 1, 2 })
        EXPECT_EQ (descriptors.count (fd) != 0 ? descriptors.at (fd) : juce::String ("closed"), "/dev/null") << "descriptor " << fd;

    // getsid (0) is this test's own session.
    EXPECT_NE (getsid (pid), getsid (0)) << "the program runs in a session of its own";
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    // The PPid line of /proc/<pid>/status must not name this process.
    EXPECT_FALSE (status.contains ("\nPPid:\t" + juce::String (getpid()) + "\n")) << "the program is not our child";

    kill (pid, SIGKILL);
    close (hostFile);
    close (hostPipe[0]);
    close (hostPipe[1]);

    int childStatus = 0;
    // waitpid (-1, WNOHANG) returns -1 only when this process has no children at all, so no
    // intermediate process of the launch is left unreaped.
    EXPECT_EQ (waitpid (-1, &childStatus, WNOHANG), -1) << "nothing left for us to reap";

    // A path that does not exist, a relative path and an empty path are each refused.
    EXPECT_FALSE (StandaloneLauncher::launch ("/nonexistent/quorvia").wasOk());
    EXPECT_FALSE (StandaloneLauncher::launch ("relative/quorvia").wasOk());
    EXPECT_FALSE (StandaloneLauncher::launch ("").wasOk());
}

TEST (Platform, LauncherRefusesAProgramSomeoneElseCouldHavePlaced)
{
    // <root>/up/bin/quorvia; each row sets the modes and owners, the program records a start.
    struct Case
    {
        const char* what;
        // Permission bits for the folder above bin, for bin itself and for the program.
        mode_t up, bin, file;
        uid_t binOwner, fileOwner;
        const char* refusal; // null: started
    };

    // Any uid other than the user's works here; the refusal text must then name it.
    constexpr uid_t other = 4242;
    const auto me = geteuid();

    // A sticky folder above bin is accepted, but a sticky bin that everyone can write is refused.
    // So the sticky bit excuses only the folders above the program's own folder.
    const Case cases[] = {
        { "only the user or root can change it", 0755, 0755, 0755, me, me, nullptr },
        { "a folder above is sticky", 01777, 0755, 0755, me, me, nullptr },
        { "the program is group-writable", 0755, 0755, 0775, me, me, "can be changed by the members of group" },
        { "the program is writable by everyone", 0755, 0755, 0757, me, me, "can be changed by every user" },
        { "its folder is writable by everyone", 0755, 0777, 0755, me, me, "/up/bin (owned by" },
        { "its folder is sticky but writable by everyone", 0755, 01777, 0755, me, me, "/up/bin (owned by" },
        { "its folder is group-writable", 0755, 0775, 0755, me, me, "/up/bin (owned by" },
        { "a folder above is writable by everyone", 0777, 0755, 0755, me, me, "/up (owned by" },
        { "the program belongs to another user", 0755, 0755, 0755, me, other, "belongs to uid 4242" },
        { "its folder belongs to another user", 0755, 0755, 0755, other, me, "/up/bin belongs to uid 4242" },
        { "the program is not executable", 0755, 0755, 0644, me, me, "not an executable file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Giving a file to another uid needs root, so those rows are reported as skipped for other
        // users.
        if ((c.binOwner != me || c.fileOwner != me) && me != 0)
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": changing an owner needs root" << std::endl;
            continue;
        }

        const TemporaryFolder root;
        const auto bin = root.getFile().getChildFile ("up/bin");
        ASSERT_TRUE (bin.createDirectory().wasOk());
        const auto report = root.getFile().getChildFile ("started");
        const auto program = writeRecordingProgram (bin, "quorvia", report);

        ASSERT_EQ (chmod (program.getFullPathName().toRawUTF8(), c.file), 0);
        ASSERT_EQ (chmod (bin.getFullPathName().toRawUTF8(), c.bin), 0);
        ASSERT_EQ (chmod (bin.getParentDirectory().getFullPathName().toRawUTF8(), c.up), 0);
        // A gid of -1 leaves the group as it is.
        ASSERT_EQ (chown (program.getFullPathName().toRawUTF8(), c.fileOwner, (gid_t) -1), 0);
        ASSERT_EQ (chown (bin.getFullPathName().toRawUTF8(), c.binOwner, (gid_t) -1), 0);

        // A link from a folder anyone can write changes nothing: what it leads to is checked.
        const auto link = root.getFile().getChildFile ("open/quorvia");
        link.getParentDirectory().createDirectory();
        // The folder holding the link is sticky and writable by everyone.
        chmod (link.getParentDirectory().getFullPathName().toRawUTF8(), 01777);
        ASSERT_EQ (symlink (program.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        // Each row must give the same outcome for the program and for a link to it, because the
        // check is made on the link's target.
        for (const auto& path : { program, link })
        {
            const auto checked = StandaloneLauncher::checkProgram (path.getFullPathName());
            const auto launched = StandaloneLauncher::launch (path.getFullPathName());

            if (c.refusal == nullptr)
            {
                EXPECT_TRUE (checked.wasOk()) << checked.getErrorMessage();
                EXPECT_TRUE (launched.wasOk()) << launched.getErrorMessage();
                EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                             { return report.existsAsFile(); },
                                                             10000));
                // The first line of the report is the pid. The report is deleted so that the
                // link's run must write a new one.
                kill (juce::StringArray::fromLines (report.loadFileAsString())[0].getIntValue(), SIGKILL);
                report.deleteFile();
                continue;
            }

            const auto message = launched.getErrorMessage();
            EXPECT_FALSE (launched.wasOk());
            // checkProgram and launch must give the same message.
            EXPECT_EQ (checked.getErrorMessage(), message);
            EXPECT_TRUE (message.contains ("not starting " + path.getFullPathName())) << message; // what
            EXPECT_TRUE (message.contains (c.refusal)) << message;                                // whose, and how
            EXPECT_TRUE (message.contains ("QUORVIA_STANDALONE_PATH")) << message;                // what to do
            // The message must be a single line.
            EXPECT_FALSE (message.containsAnyOf ("\r\n"));
        }

        // Let the folder go whatever the row did to it.
        chmod (bin.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
        // The owner is given back to the user before the temporary folder goes out of scope.
        chown (bin.getFullPathName().toRawUTF8(), me, (gid_t) -1);
        // Refused rows wait 200 ms so that a program started by mistake would have time to write
        // its report. Started rows deleted their report already.
        TestSupport::pumpMessagesFor (c.refusal == nullptr ? 0 : 200);
        EXPECT_FALSE (report.existsAsFile()) << "a refused program never runs";
    }
}

// The log folder is XDG_STATE_HOME when it is absolute, and ~/.local/state when it is relative or
// unset.
TEST (Platform, LogsGoToADateStampedFileUnderTheStateFolder)
{
    struct Case
    {
        const char* stateHome;
        const char* expectedFolder;
    };

    const Case cases[] = {
        { "/tmp/state", "/tmp/state" },
        { "relative/state", "~/.local/state" }, // a relative value is ignored
        { nullptr, "~/.local/state" },
    };

    for (const auto& c : cases)
    {
        if (c.stateHome != nullptr)
            setenv ("XDG_STATE_HOME", c.stateHome, 1);
        else
            unsetenv ("XDG_STATE_HOME");

        EXPECT_EQ (PlatformFolders::getLogFolder(), juce::File (c.expectedFolder)) << c.expectedFolder;
    }

    // Two processor instances are built and destroyed, each logging under /tmp/state, with the
    // standalone path pointing at a file that does not exist.
    setenv ("XDG_STATE_HOME", "/tmp/state", 1);
    setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
    {
        QuorviaRelayAudioProcessor first, second;
    }
    unsetenv ("XDG_STATE_HOME");

    // Only plain files directly in <state>/QuorviaRelay/logs are counted.
    const auto logs = juce::File ("/tmp/state/QuorviaRelay/logs").findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (logs.size(), 2) << "each instance has its own file";

    for (const auto& log : logs)
    {
        const auto name = log.getFileName();
        // The name is a date and time stamp with an optional "(n)" counter before .txt, so two
        // instances still get separate files.
        EXPECT_TRUE (std::regex_match (name.toStdString(), std::regex (R"(quorvia-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(\(\d+\))?\.txt)"))) << name;
        EXPECT_TRUE (log.loadFileAsString().contains ("Relay Tests"));
    }

    // The settings folder is fixed under ~/.config and does not follow XDG_STATE_HOME.
    EXPECT_EQ (PlatformFolders::getSettingsFolder(), juce::File ("~/.config/Quorvia"));
}

} // namespace platform_tests
} // namespace
