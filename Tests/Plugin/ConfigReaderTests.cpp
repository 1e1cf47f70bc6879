/*
 * Tests the key=value configuration reader and how a developer build finds the project's
 * configuration file. The reader is a singleton whose table keeps growing across parseFile calls
 * until deleteInstance. The fixture deletes the instance before and after each test and writes
 * files into a temporary folder. Case tables cover line-format quirks, missing or unreadable
 * files, and bytes that are not valid UTF-8, with errors detected by capturing stderr. The last
 * test loads a copied bundle into an external host under a virtual display and uses inotify to see
 * which files the plug-in opened.
 */
#include "Logic/Config/ConfigReader.h"
#include "Platform/PlatformFolders.h"
#include "Support/HostDriver.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace config_reader_tests
{

namespace
{
class ConfigReaderTest : public testing::Test
{
protected:
    void SetUp() override { ConfigReader::deleteInstance(); }
    void TearDown() override { ConfigReader::deleteInstance(); }

    juce::File write (const juce::String& text) { return folder.write ("config.txt", text); }

    TemporaryFolder folder;
};

struct LineCase
{
    const char* text;
    const char* key;
    const char* expected;
};
} // namespace

TEST_F (ConfigReaderTest, KeepsEveryQuirkOfTheLineFormat)
{
    // Each case parses one text and reads one key. Because nothing is trimmed, "E = 3" stores the
    // key "E " with the value " 3".
    const LineCase cases[] = {
        { "A=1\nA=2", "A", "2" }, // the last line wins
        { "B=x=y", "B", "x=y" },  // split at the first "="
        { "=x", "", "" },         // empty key: nothing added
        { "C=", "C", "" },        // empty value: nothing added
        { "no equals sign", "no equals sign", "" },
        { "D=#FFFFFF", "D", "" }, // "#" anywhere drops the line
        { "# E=1", "# E", "" },
        { "E = 3", "E ", " 3" }, // no trimming
        { "E = 3", "E", "" },
        { "F=1\r\nG=2\r\n", "F", "1" }, // CR LF like LF
        { "F=1\r\nG=2\r\n", "G", "2" },
        { "H=1\rI=2", "I", "2" },   // a lone CR ends a line too
        { "key=Value", "KEY", "" }, // keys are case-sensitive
        { "", "anything", "" },
    };

    for (const auto& c : cases)
    {
        // CR and LF are escaped so the trace shows them.
        SCOPED_TRACE (juce::String (c.text).replace ("\r", "\\r").replace ("\n", "\\n").toStdString() + " / " + c.key);
        // A fresh instance per case keeps keys from earlier cases out of the table.
        ConfigReader::deleteInstance();
        ConfigReader::getInstance()->parseFile (write (c.text).getFullPathName());
        EXPECT_EQ (ConfigReader::getInstance()->getValue (c.key), juce::String (c.expected));
    }
}

TEST_F (ConfigReaderTest, FilesAccumulateAndCleanupStartsAfresh)
{
    auto* reader = ConfigReader::getInstance();
    EXPECT_EQ (reader->getValue ("LOCATION_OF_RESOURCE_FOLDER"), "") << "before any file";

    reader->parseFile (write ("A=1\nB=2").getFullPathName());
    reader->parseFile (write ("B=3").getFullPathName());
    EXPECT_EQ (reader->getValue ("A"), "1");
    EXPECT_EQ (reader->getValue ("B"), "3");
    EXPECT_EQ (ConfigReader::getInstance(), reader);

    ConfigReader::deleteInstance();
    EXPECT_EQ (ConfigReader::getInstance()->getValue ("A"), "");
}

TEST_F (ConfigReaderTest, MissingOrUnreadableFilesLeaveTheTableAsItWas)
{
    auto* reader = ConfigReader::getInstance();
    reader->parseFile (write ("A=1").getFullPathName());

    // Each of these paths must log "Unable to find default Config file" and leave A at 1: a
    // missing file, a folder with a trailing slash, a relative path, and an empty path.
    const juce::String paths[] = {
        folder.getFile().getChildFile ("absent.txt").getFullPathName(),
        folder.getFile().getFullPathName() + "/",
        "relative/config.txt",
        "",
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.toStdString());
        testing::internal::CaptureStderr();
        reader->parseFile (path);
        EXPECT_NE (testing::internal::GetCapturedStderr().find ("Unable to find default Config file"), std::string::npos);
        EXPECT_EQ (reader->getValue ("A"), "1");
    }

    auto unreadable = write ("A=2");
    // chmod 0 removes every permission bit.
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0), 0);

    // Checked only when opening really fails; a process that can read the file anyway skips the
    // check.
    if (! juce::FileInputStream (unreadable).openedOk())
    {
        testing::internal::CaptureStderr();
        reader->parseFile (unreadable.getFullPathName());
        EXPECT_NE (testing::internal::GetCapturedStderr().find ("Found the config file but cannot Open it"), std::string::npos);
        EXPECT_EQ (reader->getValue ("A"), "1");
    }
}

TEST_F (ConfigReaderTest, BytesThatAreNotUtf8TextAreRefused)
{
    struct Case
    {
        std::string bytes;
        const char* key;
        const char* expected;
        bool refused;
    };

    // The whole literal except its terminating zero.
    const auto bytes = [] (const auto& literal)
    { return std::string (literal, sizeof (literal) - 1); };

    // A refused file adds no keys at all, not even the lines before the bad bytes, such as "A=1"
    // in the second case.
    const Case cases[] = {
        { bytes ("\xff_\xbd\nA=1"), "A", "", true },                      // a lead byte promising more than follows
        { bytes ("A=1\n\xe2\x82"), "A", "", true },                       // cut off inside a character
        { bytes ("A=1\nB=x\xe0\x8d\x9ay"), "B", "", true },               // an overlong form of U+035A
        { bytes ("A=\xc0\x80\nB=2"), "B", "", true },                     // an overlong zero
        { bytes ("A=\xed\xa0\x80"), "A", "", true },                      // a surrogate
        { bytes ("A=\xf4\x90\x80\x80"), "A", "", true },                  // above U+10FFFF
        { bytes ("A=\xf0\x9f\x8e\xb5"), "A", "\xf0\x9f\x8e\xb5", false }, // four bytes, well-formed
        { bytes ("\xef\xbb\xbf"
                 "A=1"),
          "A", "1", false },                               // a byte-order mark is dropped
        { bytes ("A=1\nB=2\0\xff\xff"), "B", "2", false }, // a zero byte ends the text
        { bytes ("K=\xc3\xa9t\xc3\xa9"), "K", "\xc3\xa9t\xc3\xa9", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()).toStdString());
        ConfigReader::deleteInstance();
        const auto file = folder.getFile().getChildFile ("config.txt");
        file.replaceWithData (c.bytes.data(), c.bytes.size());

        testing::internal::CaptureStderr();
        ConfigReader::getInstance()->parseFile (file.getFullPathName());
        const auto output = testing::internal::GetCapturedStderr();

        // The refusal message must appear exactly in the refused cases.
        EXPECT_EQ (output.find ("is not UTF-8 text, ignored") != std::string::npos, c.refused);
        EXPECT_EQ (ConfigReader::getInstance()->getValue (c.key), juce::String::fromUTF8 (c.expected));
    }
}

TEST (DeveloperConfig, ADevelopmentBundleFindsTheProjectsConfigurationFile)
{
    const auto bundle = juce::File (QUORVIA_TEST_BUNDLE);
    const auto image = bundle.getChildFile ("Contents/x86_64-linux/Quorvia.so");
    const auto project = juce::File (QUORVIA_TEST_SOURCE_DIR);

    // The image inside Contents and the bundle itself must lead to the same file: six folders
    // above the bundle, then Source/Resources/Config/config.txt.
    EXPECT_EQ (PlatformFolders::getDeveloperConfigFile (image), PlatformFolders::getDeveloperConfigFile (bundle));
    EXPECT_EQ (PlatformFolders::getDeveloperConfigFile (bundle),
               bundle.getChildFile ("../../../../../../Source/Resources/Config/config.txt"));

    // A build folder directly inside the project, as the build script makes it.
    if (bundle.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory() == project)
    {
        const auto found = PlatformFolders::getDeveloperConfigFile (image);
        EXPECT_EQ (found, project.getChildFile ("Source/Resources/Config/config.txt"));
        EXPECT_TRUE (found.existsAsFile());
    }
}

TEST (DeveloperConfig, OnlyADeveloperBuildLooksAtTheProjectsConfigurationFile)
{
    if (TestSupport::getRelayHost().isEmpty() || ! VirtualDisplay::isAvailable())
        GTEST_SKIP() << "needs relay-host and Xvfb";

    // A project laid out as the build script lays one out, the bundle six folders below it,
    // with a configuration file in its place: the file another user could put above a bundle
    // built in a shared folder such as /tmp.
    const TemporaryFolder project;
    const auto bundle = project.getFile().getChildFile ("build/Source/QuorviaRelay_artefacts/Release/VST3/Quorvia.vst3");
    ASSERT_TRUE (bundle.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (TestSupport::getBundle().copyDirectoryTo (bundle));
    const auto resources = project.write ("Resources/Fonts/readme.txt", "fonts").getParentDirectory().getParentDirectory();
    const auto config = project.write ("Source/Resources/Config/config.txt", "LOCATION_OF_RESOURCE_FOLDER=" + resources.getFullPathName() + "\n");

    // The watcher is nonblocking, so the read loop below stops with -1 once no events are queued
    // instead of waiting.
    const int watcher = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watcher, 0);
    // Both folders are watched for opens and reads, so any look at the configuration file or the
    // resource folder is recorded.
    ASSERT_GE (inotify_add_watch (watcher, config.getParentDirectory().getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE (inotify_add_watch (watcher, resources.getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS), 0);

    {
        VirtualDisplay display;
        ASSERT_TRUE (display.getName().isNotEmpty()) << "Xvfb did not start";

        // The host gets the missing standalone path and loads only the copied bundle. Creating,
        // opening the editor and destroying make the plug-in do its start-up work.
        HostDriver host (display.getName(), 48000.0, 128, { "QUORVIA_STANDALONE_PATH=/nonexistent/quorvia" }, { bundle });
        ASSERT_TRUE (host.run ("create")["ok"]);
        ASSERT_TRUE (host.run ("editor open 0")["ok"]);
        ASSERT_TRUE (host.run ("destroy 0")["ok"]);
        EXPECT_EQ (host.quit(), 0);
    }

    juce::StringArray touched;
    // The buffer is aligned so each record can be read as an inotify_event.
    alignas (inotify_event) char buffer[4096];

    for (ssize_t length; (length = read (watcher, buffer, sizeof (buffer))) > 0;)
    {
        for (auto* at = buffer; at < buffer + length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (at);
            // Events on a watched folder itself carry no name and are recorded as "(folder)".
            touched.addIfNotAlreadyThere (event->len > 0 ? juce::String (event->name) : juce::String ("(folder)"));
            // Each record is a fixed header followed by len bytes of name.
            at += sizeof (inotify_event) + event->len;
        }
    }

    close (watcher);

#if QUORVIA_DEVELOPER_CONFIG
    EXPECT_TRUE (touched.contains ("config.txt")) << "a developer build reads its project's file";
    EXPECT_TRUE (touched.contains ("(folder)")) << "and the resource folder it names";
#else
    EXPECT_TRUE (touched.isEmpty()) << "looked at: " << touched.joinIntoString (", ");
#endif
}

} // namespace config_reader_tests
} // namespace
