/*
 * Tests of the relay processor as a host sees it: its fixed identity, programs and state, how
 * prepareToPlay stores rate and block size, the removal of temporary settings files at
 * construction, instance counting in QvRepo, which editor an instance opens beside another, how
 * log lines are escaped and cut, and the bound on log files. Each test builds processors directly
 * and checks the results through QvRepo's statics, the file system and TestSupport's log counters.
 * Before every test the fixture points QUORVIA_STANDALONE_PATH at a path that does not exist.
 */
#include "Audio/MultiPluginEditor.h"
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Audio/QuorviaRelayAudioProcessorEditor.h"
#include "Logic/Context/QvRepo.h"
#include "Platform/PlatformFolders.h"
#include "Platform/SharedMemoryAccess.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace processor_tests
{

namespace
{
class ProcessorTest : public testing::Test
{
protected:
    // The last argument 1 overwrites any value inherited from the environment, so every test sees
    // the same path.
    void SetUp() override
    {
        // Nothing here may start a real standalone application.
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
    }
};
} // namespace

TEST_F (ProcessorTest, ReportsItsFixedIdentityStateAndPrograms)
{
    QuorviaRelayAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Quorvia");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Program 3 does not exist; with only one program the current one stays 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default") << "its one program keeps its name";

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The state is 100 bytes whatever the processor has done.
    EXPECT_EQ (state.getSize(), 100u);

    // This text is longer than the 100-byte state; the comparison below shows that
    // setStateInformation leaves what getStateInformation returns unchanged.
    const juce::String foreignState ("a state from some other plug-in, longer than a hundred bytes ............................................");
    processor.setStateInformation (foreignState.toRawUTF8(), (int) foreignState.getNumBytesAsUTF8());
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, state);
}

TEST_F (ProcessorTest, PrepareToPlayTruncatesTheRateTowardZero)
{
    struct Case
    {
        double rate;
        int block;
        int expectedRate;
    };

    // The rate is cut toward zero: 44100.9 gives 44100 and 0.99 gives 0, while 1.0e12 is past
    // INT_MAX and also gives 0; the block size is stored as given.
    const Case cases[] = {
        { 44100.9, 512, 44100 },
        { 48000.0, 1, 48000 },
        { 0.99, 64, 0 },
        { 1.0e12, 32, 0 }, // beyond int: reported as unknown rather than undefined
    };

    QuorviaRelayAudioProcessor processor;
    // Before any prepareToPlay both values are 0.
    EXPECT_EQ (processor.sampleRate, 0);
    EXPECT_EQ (processor.blockSize, 0);

    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.sampleRate, c.expectedRate) << c.rate;
        EXPECT_EQ (processor.blockSize, c.block) << c.rate;
    }
}

TEST_F (ProcessorTest, RemovesOnlyTemporarySettingsFilesDirectlyInTheSettingsFolder)
{
    struct Case
    {
        const char* path;
        bool shouldRemain;
    };

    // A file directly in the folder whose name holds "_temp" and ends in ".settings" is removed; a
    // file in a subfolder, with another extension or with "_TEMP" in capitals stays.
    const Case cases[] = {
        { "a_temp.settings", false },
        { "_temp.settings", false },
        { "x_temp_y.settings", false },
        { "a.settings", true },
        { "a_temp.txt", true },
        { "b_TEMP.settings", true }, // the match is case-sensitive
        { "sub/x_temp.settings", true },
    };

    const auto folder = PlatformFolders::getSettingsFolder();
    for (const auto& c : cases)
        ASSERT_TRUE (folder.getChildFile (c.path).create().wasOk()) << c.path;

    // Building the processor alone runs the removal; nothing else is called before the files are
    // checked.
    QuorviaRelayAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.path).existsAsFile(), c.shouldRemain) << c.path;
}

TEST_F (ProcessorTest, CountsInstancesAndEmptiesTheRegistryWithTheLastOne)
{
    // A fresh map, so the test can see the last instance's destruction set settingsManager back to
    // null.
    QvRepo::settingsManager = std::make_unique<std::map<juce::int64, int>>();

    auto first = std::make_unique<QuorviaRelayAudioProcessor>();
    auto second = std::make_unique<QuorviaRelayAudioProcessor>();
    EXPECT_EQ (QvRepo::pluginCount, 2);
    // The registry points at the first instance built, not the latest one.
    EXPECT_EQ (QvRepo::processor, first.get());

    first.reset();
    EXPECT_EQ (QvRepo::pluginCount, 1);
    EXPECT_NE (QvRepo::settingsManager, nullptr);
    // Destroying the registered instance clears the pointer even though another instance lives on.
    EXPECT_EQ (QvRepo::processor, nullptr) << "the registry must not keep a destroyed instance";

    second.reset();
    EXPECT_EQ (QvRepo::pluginCount, 0);
    EXPECT_EQ (QvRepo::settingsManager, nullptr);

    // Cleanup on an already empty registry must not fail.
    QvRepo::Cleanup(); // a second clean-up finds nothing and does nothing
}

TEST_F (ProcessorTest, EditorOpenedBesideAnotherInstanceIsTheNoticeAndLinksNothing)
{
    auto first = std::make_unique<QuorviaRelayAudioProcessor>();
    auto second = std::make_unique<QuorviaRelayAudioProcessor>();

    // While the first instance lives, the second's editor is the 360 by 356 notice; it maps no
    // region, starts no connection loop and creates no shared memory object.
    std::unique_ptr<juce::AudioProcessorEditor> notice (second->createEditor());
    ASSERT_NE (dynamic_cast<MultiPluginEditor*> (notice.get()), nullptr);
    EXPECT_EQ (notice->getWidth(), 360);
    EXPECT_EQ (notice->getHeight(), 356);
    EXPECT_EQ (second->getConnection()->getRegion(), nullptr);
    EXPECT_FALSE (second->isConnectionLoopStarted);
    EXPECT_FALSE (juce::File (SharedMemoryAccess::getObjectPath()).exists());
    notice.reset();

    // Once the first instance is gone, the second's next editor is the full one, and opening it
    // maps the region and starts the loop.
    first.reset();
    std::unique_ptr<juce::AudioProcessorEditor> editor (second->createEditor());
    EXPECT_NE (dynamic_cast<QuorviaRelayAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_NE (second->getConnection()->getRegion(), nullptr);
    EXPECT_TRUE (second->isConnectionLoopStarted);
    editor.reset();
    second.reset();

    // The log shows "Creating editor..." once, so only the full editor writes that line, not the
    // notice.
    EXPECT_EQ (TestSupport::countLogLines ("Creating editor..."), 1);
}

TEST_F (ProcessorTest, ReopeningTheEditorMapsOnceAndStartsOneLoop)
{
    auto processor = std::make_unique<QuorviaRelayAudioProcessor>();

    // Each of three open and close cycles sets QvRepo::editor to the open editor and back to null
    // when it closes.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        EXPECT_EQ (QvRepo::editor, editor.get());
        editor.reset();
        EXPECT_EQ (QvRepo::editor, nullptr);
    }

    // The loop's first line, before the instance goes (its log closes first).
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([]
                                                 { return TestSupport::countLogLines ("Connection loop has started") > 0; },
                                                 2000));
    // The instance is destroyed only after the loop's first line is seen, because destruction
    // closes the log.
    processor.reset();

    EXPECT_EQ (TestSupport::countLogLines ("Creating editor..."), 3);
    // Across three editors the region is mapped once, the loop thread is started once and shutdown
    // is logged once.
    EXPECT_EQ (TestSupport::countLogLines ("Shared memory created sucessfully"), 1);
    EXPECT_EQ (TestSupport::countLogLines ("trying to launch connectionLoop thread start..."), 1);
    EXPECT_EQ (TestSupport::countLogLines ("Connection loop has started, ID : 0x"), 1);
    EXPECT_EQ (TestSupport::countLogLines ("Relay shutting down.."), 1);
}

TEST_F (ProcessorTest, EveryLogLineStaysOneShortLine)
{
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const juce::String hundredKiB = juce::String::repeatedString ("q", 100 * 1024);

    struct Case
    {
        juce::String written;
        juce::String logged;
    };

    // Control characters are escaped (\n and \r by letter, others as \xHH), and a line over 512
    // bytes is cut and ends with the ellipsis and its original size in bytes. For example, the
    // 19-byte prefix leaves 512 - 19 = 493 "q"s and gives 19 + 102400 = 102419; 256 escaped
    // newlines take 2 bytes each, 512 in all; "café " is 6 bytes and each "é" 2, so 6 + 253 × 2 =
    // 512 and the original is 6 + 600 = 606.
    const Case cases[] = {
        { "Receiving message: x\nRelay connected to the standalone!", "Receiving message: x\\nRelay connected to the standalone!" },
        { "a\r\tb" + juce::String::charToString (0x7f) + "c", "a\\r\\x09b\\x7Fc" },
        { "Receiving message: " + hundredKiB, "Receiving message: " + hundredKiB.substring (0, 512 - 19) + ellipsis + " (102419 bytes)" },
        { juce::String::repeatedString ("\n", 300), juce::String::repeatedString ("\\n", 256) + ellipsis + " (300 bytes)" },
        { juce::String::fromUTF8 ("caf\xc3\xa9 ") + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300),
          juce::String::fromUTF8 ("caf\xc3\xa9 ") + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 253) + ellipsis + " (606 bytes)" },
        { "Relay shutting down..", "Relay shutting down.." }, // the fixed texts stay as they are
    };

    {
        // The scope ends the processor, so its log is complete before the lines are counted.
        QuorviaRelayAudioProcessor processor;

        for (const auto& c : cases)
            processor.writeLog (c.written);
    }

    for (const auto& c : cases)
    {
        EXPECT_EQ (TestSupport::countExactLogLines (c.logged), 1) << c.logged.substring (0, 80);
        // Each logged line stays within 512 bytes plus a little room for the ellipsis and the byte
        // count.
        EXPECT_LE (c.logged.getNumBytesAsUTF8(), 512 + 20);
    }

    // The first case's newline was escaped, so its second half never appears as a line of its own.
    EXPECT_EQ (TestSupport::countExactLogLines ("Relay connected to the standalone!"), 0) << "a forged line";
}

TEST_F (ProcessorTest, InstancesComingAndGoingKeepABoundedNumberOfLogFiles)
{
    TemporaryFolder state;
    // Logs go under QuorviaRelay/logs in this temporary folder, away from the user's real state.
    setenv ("XDG_STATE_HOME", state.getFile().getFullPathName().toRawUTF8(), 1);
    const auto logs = state.getFile().getChildFile ("QuorviaRelay/logs");
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);

    // Another host's instance, still writing; a file that is no log; an old oversized log.
    const auto live = state.write ("QuorviaRelay/logs/quorvia-live.txt", "Relay Tests\n");
    const auto other = state.write ("QuorviaRelay/logs/notes.txt", "kept\n");
    const auto big = logs.getChildFile ("quorvia-big.txt");
    big.create();
    // truncate grows the empty file to one byte over maxLogBytes without writing any data.
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), PlatformFolders::maxLogBytes + 1), 0);
    // The two old files are dated two days back, with the oversized log one hour later than
    // notes.txt.
    other.setLastModificationTime (longAgo);
    big.setLastModificationTime (longAgo + juce::RelativeTime::hours (1));

    constexpr int cycles = 500;
    juce::Array<juce::File> created;

    for (int i = 0; i < cycles; ++i)
    {
        // The files present before this instance is built, so the file it creates can be told
        // apart afterwards.
        const auto before = logs.findChildFiles (juce::File::findFiles, false, "quorvia-*.txt");
        {
            QuorviaRelayAudioProcessor processor;
        }

        // The instance is gone: its file ages as if each instance had lived a minute.
        for (const auto& file : logs.findChildFiles (juce::File::findFiles, false, "quorvia-*.txt"))
        {
            if (! before.contains (file))
            {
                created.add (file);
                // Each new file is dated after both old files and one minute after the file of the
                // cycle before, which orders all of them by age.
                file.setLastModificationTime (longAgo + juce::RelativeTime::hours (2) + juce::RelativeTime::minutes (i));
            }
        }
    }

    unsetenv ("XDG_STATE_HOME");

    // Every one of the 500 instances added exactly one file of its own.
    ASSERT_EQ (created.size(), cycles) << "each instance has its own file";
    const auto remaining = logs.findChildFiles (juce::File::findFiles, false, "quorvia-*.txt");
    EXPECT_LE (remaining.size(), PlatformFolders::maxLogFiles);
    EXPECT_TRUE (live.existsAsFile()) << "a file in use is never removed";
    EXPECT_TRUE (other.existsAsFile()) << "only log files are removed";
    EXPECT_FALSE (big.existsAsFile()) << "the size limit holds";

    // The newest survive: the files of the last instances, the one of the last one included.
    for (int i = cycles - (PlatformFolders::maxLogFiles - 2); i < cycles; ++i)
        EXPECT_TRUE (created[i].existsAsFile()) << i;
}

} // namespace processor_tests
} // namespace
