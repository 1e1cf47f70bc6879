/*
 * Tests the platform layer: how the standalone application's path is found, how it is launched,
 * and where logs and settings go. The path can come from an environment variable, from the install
 * prefix, or from where the loaded plug-in module sits. The tests set and unset process-wide
 * variables such as QUORVIA_STANDALONE_PATH and XDG_STATE_HOME, so each test sets the ones it
 * relies on itself. The launch test runs a shell script that reports its session, parent and
 * argument count, and compares them with this process. The log test builds two processors and
 * inspects the files they leave.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Platform/PlatformFolders.h"
#include "Platform/StandaloneLauncher.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sys/wait.h>

TEST (Platform, StandalonePathComesFromTheEnvironmentOrTheInstallPrefix)
{
    setenv ("QUORVIA_STANDALONE_PATH", "/opt/somewhere/quorvia", 1);
    // With the variable set, its value is returned exactly as given.
    EXPECT_EQ (StandaloneLauncher::getAppPath(), "/opt/somewhere/quorvia");

    unsetenv ("QUORVIA_STANDALONE_PATH");
    // Without it, the path is derived from the install prefix; only the "/bin/quorvia" ending is
    // checked, since the prefix depends on the build.
    EXPECT_TRUE (StandaloneLauncher::getAppPath().endsWith ("/bin/quorvia")) << StandaloneLauncher::getAppPath();
}

TEST (Platform, InstalledModuleFindsTheStandaloneOfItsOwnInstallation)
{
    struct Case
    {
        const char* modulePath;
        const char* expected;
    };

    // System VST3 and LV2 layouts map from lib/... to the bin folder under the same prefix,
    // keeping spaces, so "/opt/q r/lib/vst3/..." gives "/opt/q r/bin/quorvia". The per-user
    // ~/.vst3 and ~/.lv2 folders map to ~/.local/bin. An empty expectation means the layout is not
    // recognised.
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

    for (const auto& c : cases)
        EXPECT_EQ (StandaloneLauncher::getPathNextToModule (c.modulePath), juce::String (c.expected)) << c.modulePath;
}

TEST (Platform, ModulePathNamesTheLoadedFileHoldingTheLauncher)
{
    // In this test program the launcher is linked statically: the module is the program itself.
    EXPECT_EQ (juce::File (StandaloneLauncher::getModulePath()),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

TEST (Platform, LauncherRunsExactlyThePathDetachedAndWithoutAShell)
{
    // A path a shell would split into two commands.
    const juce::File folder ("/tmp/launch test; touch /tmp/injected");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto program = folder.getChildFile ("fake standalone");
    const juce::File report ("/tmp/launch-report");

    // The script writes a .part file and then renames it, so the report appears whole and the wait
    // below, which only checks that the file exists, never reads half a line. The fields are pid,
    // session id, parent pid and argument count.
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n"
                                          "echo \"$$ $(ps -o sid= -p $$) $(ps -o ppid= -p $$) $#\" > /tmp/launch-report.part\n"
                                          "mv /tmp/launch-report.part /tmp/launch-report\n",
                                          false, false, "\n"));
    ASSERT_TRUE (program.setExecutePermission (true));

    ASSERT_TRUE (StandaloneLauncher::launch (program.getFullPathName()));
    // The launched program runs on its own, so the message loop is pumped for up to 5000 ms until
    // the report exists.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return report.existsAsFile(); },
                                                 5000));

    auto fields = juce::StringArray::fromTokens (report.loadFileAsString().trim(), " ", "");
    // Splitting on single spaces leaves empty tokens where ps pads its output, and these are
    // dropped before counting.
    fields.removeEmptyStrings();
    ASSERT_EQ (fields.size(), 4) << report.loadFileAsString();
    EXPECT_NE (fields[1].getIntValue(), (int) getsid (0)) << "the program runs in a session of its own";
    EXPECT_NE (fields[2].getIntValue(), (int) getpid()) << "the program is not our child";
    EXPECT_EQ (fields[3], "0") << "no arguments";
    // A shell would have run the text after the semicolon in the folder name as a second command,
    // creating this file.
    EXPECT_FALSE (juce::File ("/tmp/injected").exists());

    int status = 0;
    // With -1 and WNOHANG, waitpid returns -1 only when this process has no children at all, so
    // the launch left nothing behind.
    EXPECT_EQ (waitpid (-1, &status, WNOHANG), -1) << "nothing left for us to reap";

    EXPECT_FALSE (StandaloneLauncher::launch ("/nonexistent/quorvia"));
    EXPECT_FALSE (StandaloneLauncher::launch ("relative/quorvia"));
    EXPECT_FALSE (StandaloneLauncher::launch (""));
}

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

    // The standalone path points at a missing file so that constructing processors starts no real
    // program.
    setenv ("XDG_STATE_HOME", "/tmp/state", 1);
    setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
    {
        // Two processors are created within the same second; the file-name pattern below allows a
        // "(n)" suffix, which lets the second get a file of its own.
        QuorviaRelayAudioProcessor first, second;
    }
    unsetenv ("XDG_STATE_HOME");

    const auto logs = juce::File ("/tmp/state/QuorviaRelay/logs").findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (logs.size(), 2) << "each instance has its own file";

    for (const auto& log : logs)
    {
        const auto name = log.getFileName();
        // The name is "quorvia-" followed by a date and time stamp, an optional parenthesised
        // number, and ".txt".
        EXPECT_TRUE (std::regex_match (name.toStdString(), std::regex (R"(quorvia-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(\(\d+\))?\.txt)"))) << name;
        EXPECT_TRUE (log.loadFileAsString().contains ("Relay Tests"));
    }

    // The settings folder does not follow XDG_STATE_HOME.
    EXPECT_EQ (PlatformFolders::getSettingsFolder(), juce::File ("~/.config/Quorvia"));
}
