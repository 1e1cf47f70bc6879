#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Connection/InboundMessageQueue.h"
#include "Logic/Context/QvRepo.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/PipeFrameReader.h"
#include "Shared/RelayProtocol.h"
#include "Support/Reliability.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace pipe_garbage_tests
{

namespace
{
/** The server's end of the pipe, made as the standalone application makes it, with the test
    choosing every byte the plug-in reads. */
class HostileServer
{
public:
    HostileServer()
    {
        for (const auto& path : { inPath, outPath })
        {
            ::unlink (path.toRawUTF8());
            EXPECT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0) << path;
        }

        // Holding the FIFO the plug-in writes open for reading is what makes a server live.
        readEnd = ::open (inPath.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE (readEnd, 0);
        openWriter();
    }

    ~HostileServer()
    {
        closeWriter();
        ::close (readEnd);

        for (const auto& path : { inPath, outPath })
            ::unlink (path.toRawUTF8());
    }

    void openWriter()
    {
        writeEnd = ::open (outPath.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE (writeEnd, 0);
    }

    void closeWriter()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);

        writeEnd = -1;
    }

    bool write (const std::string& bytes)
    {
        size_t done = 0;

        while (done < bytes.size())
        {
            const auto written = ::write (writeEnd, bytes.data() + done, bytes.size() - done);

            if (written < 0 && errno != EAGAIN)
                return false;

            if (written > 0)
                done += (size_t) written;
            else
                TestSupport::pumpMessagesFor (5); // the plug-in drains on its own thread
        }

        return true;
    }

    int getWriteEnd() const { return writeEnd; }

    /** Throws away what the plug-in sent, so its sends always find room. */
    void drain() { takeReceived(); }

    /** What the plug-in sent since the last look. */
    std::string takeReceived()
    {
        std::string received;
        char buffer[4096];

        for (ssize_t got; (got = ::read (readEnd, buffer, sizeof (buffer))) > 0;)
            received.append (buffer, (size_t) got);

        return received;
    }

private:
    const juce::String inPath = PipeEndpoints::getFifoPath (QvProcessConnection::pipeName, true);
    const juce::String outPath = PipeEndpoints::getFifoPath (QvProcessConnection::pipeName, false);
    int readEnd = -1;
    int writeEnd = -1;
};

std::string frame (juce::uint32 magic, juce::uint32 declaredSize, const std::string& payload = {})
{
    std::string bytes;

    for (const auto value : { magic, declaredSize })
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) ((value >> shift) & 0xff);

    return bytes + payload;
}

std::string message (const std::string& text)
{
    return frame (QvProcessConnection::magicHeader, (juce::uint32) text.size(), text);
}

/** Writes bytes into the FIFO at path as one more writer would, waiting for room while the
    reader drains it; false when the FIFO has no reader or the bytes do not fit in time. */
bool writeToFifo (const juce::String& path, const std::string& bytes, int timeoutMs)
{
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    size_t done = 0;

    while (done < bytes.size() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto written = ::write (fd, bytes.data() + done, bytes.size() - done);

        if (written > 0)
            done += (size_t) written;
        else if (written < 0 && errno != EAGAIN)
            break;
        else
            juce::Thread::sleep (1);
    }

    ::close (fd);
    return done == bytes.size();
}

/** How many "pipe recreated" lines quorvia printed from line number from on. */
int countRecreatedPipes (const SubProcess& quorvia, size_t from)
{
    const auto lines = quorvia.getLines();
    int count = 0;

    for (auto i = from; i < lines.size(); ++i)
        if (const auto event = juce::JSON::parse (juce::String (lines[i])); event["event"] == "pipe" && event["action"] == "recreated")
            ++count;

    return count;
}

/** A "VmPeak:"/"VmHWM:" line of /proc/self/status (or of another process's), in KiB: the
    largest address space and resident set the process has had. An allocation of a declared
    2 GiB shows in the first even while its pages are untouched. */
juce::int64 statusKiB (const juce::String& field, const juce::String& statusFile = "/proc/self/status")
{
    juce::StringArray lines;
    lines.addLines (juce::File (statusFile).loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

using Lines = std::vector<std::pair<juce::String, int>>;

/** One kind of hostile (or merely odd) input on the pipe, and what a reader makes of it. */
struct Case
{
    const char* name;
    std::string bytes;
    bool writerGoesAway;
    Lines expectedLines; // the plug-in's exact log lines and how often each appears
    bool dropsLink;      // the reader gives up on the pipe (rather than reading on)
};

/** The table both ends of the link are tried with. */
std::vector<Case> hostileCases()
{
    const auto magic = QvProcessConnection::magicHeader;
    const juce::String dropping = ", dropping the link";

    const std::string limitText (PipeFrameReader::maxPayloadBytes, 'q');

    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += message (i % 2 == 0 ? "record_start" : "record_end");

    return {
        { "wrong magic", frame (0x12345678, 5), false, { { "ERROR pipe frame with magic 0x12345678 instead of 0xf2b49e2c" + dropping, 1 } }, true },
        { "2 GiB declared", frame (magic, 0x7fffffff), false, { { "ERROR pipe frame declares 2147483647 bytes, more than the 65536 allowed" + dropping, 1 } }, true },
        { "negative as int32", frame (magic, 0x80000000), false, { { "ERROR pipe frame declares 2147483648 bytes, more than the 65536 allowed" + dropping, 1 } }, true },
        { "all ones", frame (magic, 0xffffffff), false, { { "ERROR pipe frame declares 4294967295 bytes, more than the 65536 allowed" + dropping, 1 } }, true },
        { "one past the limit", frame (magic, PipeFrameReader::maxPayloadBytes + 1), false, { { "ERROR pipe frame declares 65537 bytes, more than the 65536 allowed" + dropping, 1 } }, true },
        { "truncated payload", frame (magic, 100, std::string (10, 'x')), true, { { "ERROR pipe frame payload stopped after 10 of 100 bytes" + dropping, 1 } }, true },
        { "truncated header", frame (magic, 100).substr (0, 5), true, { { "ERROR pipe frame header stopped after 5 of 8 bytes" + dropping, 1 } }, true },
        { "unknown texts", message ("stop everything") + message ("") + message ("RECORD") + message ("record_end~1"), false, { { "Receiving message: stop everything", 1 }, { "Receiving message: RECORD", 1 }, { "Receiving message: record_end~1", 1 } }, false },
        { "exactly the limit", message (limitText), false, { { "Receiving message: " + limitText.substr (0, 493) + "\xe2\x80\xa6 (65555 bytes)", 1 } }, false },
        { "1000 valid frames", burst, false, { { "Receiving message: record_start", 500 }, { "Receiving message: record_end", 500 } }, false },
    };
}

/** A plug-in instance linked the way a host links it, to a server that is the test itself. */
class PipeGarbageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        SharedMemoryAccess::remove();

        juce::String error;
        mapping = SharedMemoryAccess::openOrCreate (error);
        ASSERT_NE (mapping, nullptr) << error;
        auto* region = SharedMemoryAccess::getRegion (*mapping);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, true);
        SharedAudioRegion::setFlag (region->isRelayEnabled, true);
    }

    void TearDown() override
    {
        destroyProcessor();
        mapping.reset();
        SharedMemoryAccess::remove();
    }

    void createLinkedProcessor()
    {
        processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    }

    bool waitForLink (int timeoutMs)
    {
        return TestSupport::pumpMessagesUntil ([&]
                                               { return processor->getConnection()->isConnected() && QvRepo::isQvConnected; },
                                               timeoutMs);
    }

    double destroyProcessor()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    std::unique_ptr<boost::interprocess::mapped_region> mapping;
    std::unique_ptr<QuorviaRelayAudioProcessor> processor;
};
} // namespace

TEST_F (PipeGarbageTest, HostileFramesAreRefusedWithoutAllocatingWhatTheyDeclare)
{
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE (c.name);
        HostileServer server;
        createLinkedProcessor();
        ASSERT_TRUE (waitForLink (5000));
        ASSERT_EQ (processor->audioState, AudioState::Relaying);

        const auto countsOf = [&]
        {
            std::vector<int> counts;
            for (const auto& line : c.expectedLines)
                counts.push_back (TestSupport::countExactLogLines (line.first));
            counts.push_back (TestSupport::countExactLogLines ("Relay disconnected"));
            return counts;
        };

        auto expected = countsOf();
        for (size_t i = 0; i < c.expectedLines.size(); ++i)
            expected[i] += c.expectedLines[i].second;
        expected.back() += c.dropsLink ? 1 : 0;

        const auto peakBefore = statusKiB ("VmPeak:");
        const auto residentBefore = statusKiB ("VmHWM:");

        ASSERT_TRUE (server.write (c.bytes));

        if (c.writerGoesAway)
            server.closeWriter();

        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return countsOf() == expected; },
                                                     5000));
        const auto counts = countsOf();
        EXPECT_EQ (counts, expected);

        // Messages that should have been received and logged but were not.
        int lost = 0;
        for (size_t i = 0; i < c.expectedLines.size(); ++i)
            lost += juce::jmax (0, expected[i] - counts[i]);

        // The server behaves again: there is a link, and it carries messages.
        if (c.writerGoesAway)
            server.openWriter();

        server.drain();
        ASSERT_TRUE (waitForLink (5000));
        const auto probe = std::string ("probe after ") + c.name;
        ASSERT_TRUE (server.write (message (probe)));
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return TestSupport::countExactLogLines ("Receiving message: " + probe) == 1; },
                                                     5000));

        EXPECT_EQ (processor->audioState, AudioState::Relaying);
        EXPECT_FALSE (processor->getConnection()->isRegionFlagSet (&SharedAudioRegion::isRecording));

        const auto peakGrowth = statusKiB ("VmPeak:") - peakBefore;
        const auto residentGrowth = statusKiB ("VmHWM:") - residentBefore;
        // Only a buffer of a declared 2 GiB or more shows here: the first malloc of a new
        // thread already reserves 128 MiB of address space for its arena.
        EXPECT_LT (peakGrowth, 1024 * 1024) << "KiB of address space";

        const auto destroyMs = destroyProcessor();
        EXPECT_LT (destroyMs, 500.0);

        std::cout << "[ measured ] " << c.name << ": VmPeak +" << peakGrowth << " KiB, VmHWM +" << residentGrowth
                  << " KiB, destroyed in " << destroyMs << " ms" << std::endl;

        Reliability::report (juce::String ("garbage on the pipe: ") + c.name, c.name == std::string ("1000 valid frames") ? 1000 : 1,
                             "address space +" + juce::String (peakGrowth) + " KiB, " + (c.dropsLink ? "link dropped and re-made" : "link kept") + ", destroyed in " + Reliability::ms (destroyMs),
                             lost);
    }
}

TEST_F (PipeGarbageTest, CommandsTravelOverTheLinksOpenDescriptorWithoutLookingAtThePathAgain)
{
    HostileServer server;
    createLinkedProcessor();
    ASSERT_TRUE (waitForLink (5000));

    // The announcement first, so that only the command is left to read afterwards.
    std::string announced;
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return (announced += server.takeReceived()).find ("relay_connected~1~") != std::string::npos; },
                                                 5000));

    // Another FIFO now sits at the path, with a reader that has stopped draining it: whoever
    // opened the path to look before a send would find it full and give up. The link keeps the
    // descriptor it opened, and the connection loop, which only asks whether anyone reads the
    // path, keeps the link.
    const auto path = PipeEndpoints::getFifoPath (QvProcessConnection::pipeName, true);
    ASSERT_EQ (::unlink (path.toRawUTF8()), 0);
    ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0);
    const int decoy = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (decoy, 0);
    const std::string filler (48 * 1024, 'x');
    ASSERT_EQ (::write (decoy, filler.data(), filler.size()), (ssize_t) filler.size());

    const juce::String commands[] = { "play~1.000000", "stop~2.000000", "start_listen~3.000000" };
    std::string expected;

    for (const auto& command : commands)
    {
        EXPECT_TRUE (processor->getConnection()->sendText (command)) << command;
        expected += message (command.toStdString());
    }

    EXPECT_EQ (server.takeReceived(), expected);

    int queued = 0;
    EXPECT_EQ (::ioctl (decoy, FIONREAD, &queued), 0);
    EXPECT_EQ (queued, (int) filler.size()) << "nothing went to the FIFO at the path";
    EXPECT_TRUE (processor->getConnection()->isConnected());

    ::close (decoy);
}

TEST_F (PipeGarbageTest, DestructionInsideAnUnfinishedFrameReturnsPromptly)
{
    for (const bool writerGoesAway : { false, true })
    {
        HostileServer server;
        createLinkedProcessor();
        ASSERT_TRUE (waitForLink (5000));

        ASSERT_TRUE (server.write (frame (QvProcessConnection::magicHeader, 100, std::string (10, 'x'))));

        if (writerGoesAway)
            server.closeWriter();

        TestSupport::pumpMessagesFor (100); // the reader now waits for the other 90 bytes

        const auto destroyMs = destroyProcessor();
        EXPECT_LT (destroyMs, 500.0) << "writer goes away: " << writerGoesAway;
        std::cout << "[ measured ] writer goes away " << writerGoesAway << ": destroyed in " << destroyMs << " ms" << std::endl;
    }
}

TEST_F (PipeGarbageTest, AFloodWhileTheMessageThreadIsBusyStaysBoundedAndTheLinkKeepsWorking)
{
    HostileServer server;
    createLinkedProcessor();
    ASSERT_TRUE (waitForLink (5000));
    ASSERT_EQ (processor->audioState, AudioState::Relaying);

    // The host's message thread is busy: nothing is pumped while the reader takes the flood.
    constexpr int flood = 20000;
    std::string bytes;
    for (int i = 0; i < flood; ++i)
        bytes += message ("record_end");

    size_t done = 0;
    size_t mostQueued = 0;

    while (done < bytes.size())
    {
        const auto written = ::write (server.getWriteEnd(), bytes.data() + done, bytes.size() - done);

        if (written > 0)
            done += (size_t) written;
        else
            juce::Thread::sleep (1);

        mostQueued = std::max (mostQueued, processor->getConnection()->getQueuedMessageCount());
    }

    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    juce::Thread::sleep (200); // the reader has read it all
    mostQueued = std::max (mostQueued, processor->getConnection()->getQueuedMessageCount());
    EXPECT_LE (mostQueued, InboundMessageQueue::maxMessages);

    // Each frame is either delivered or counted as dropped, the drops on one line.
    const juce::String droppedLine ("ERROR the message thread fell behind: ");
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return TestSupport::countLogLines (droppedLine) == 1; },
                                                 5000));
    TestSupport::pumpMessagesFor (100);
    juce::StringArray lines;
    lines.addLines (TestSupport::readAllLogs());
    int dropped = 0;
    for (const auto& line : lines)
        if (line.startsWith (droppedLine))
            dropped = line.fromFirstOccurrenceOf (droppedLine, false, false).getIntValue();

    const auto delivered = TestSupport::countExactLogLines ("Receiving message: record_end");
    EXPECT_GT (dropped, 0);
    EXPECT_LE (delivered, (int) InboundMessageQueue::maxMessages);
    EXPECT_EQ (delivered + dropped, flood);
    EXPECT_EQ (TestSupport::countLogLines (droppedLine), 1);
    EXPECT_EQ (processor->getConnection()->getQueuedMessageCount(), 0u);

    // The link carries the next valid message as before.
    server.drain();
    ASSERT_TRUE (server.write (message ("record_start")));
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return processor->audioState == AudioState::Recording; },
                                                 5000));
    EXPECT_TRUE (processor->getConnection()->isRegionFlagSet (&SharedAudioRegion::isRecording));
    EXPECT_TRUE (processor->getConnection()->isConnected());
    std::cout << "[ measured ] flood of " << flood << ": " << delivered << " delivered, " << dropped << " dropped, at most " << mostQueued << " queued" << std::endl;
}

TEST (StandalonePipeGarbage, AfterEachHostileRowQuorviaPrintsTheNextPlayWithinASecondAndAHalfInBoundedMemory)
{
    // Under the sanitizers every freed block waits in a quarantine and stays resident, so the
    // thousand frames of one row add up; the bound still lies far below the gigabytes the
    // hostile headers declare.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr int residentGrowthBoundKiB = 8 * 1024;
#else
    constexpr int residentGrowthBoundKiB = 1024;
#endif
#else
    constexpr int residentGrowthBoundKiB = 1024;
#endif

    SubProcess quorvia ({ TestSupport::getStandalone().toStdString(), "--headless", "--audio-device", "none" });
    ASSERT_TRUE (quorvia.waitForEvent ("ready", 10000).isObject());

    const auto inPath = PipeEndpoints::getFifoPath (RelayProtocol::pipeName, true);
    const auto statusFile = "/proc/" + juce::String (quorvia.getPid()) + "/status";
    int plays = 0;

    // A relay's "play": sent again if the pipe it went into was gone or being replaced, until
    // quorvia prints it. Returns whether it did.
    const auto playHeard = [&] (size_t from, double deadlineMs)
    {
        const auto text = "play~" + std::to_string (++plays) + ".000000";

        while (juce::Time::getMillisecondCounterHiRes() < deadlineMs)
        {
            if (writeToFifo (inPath, message (text), 500) && quorvia.waitForEventFrom (from, "message", 300, [&] (const juce::var& e)
                                                                                       { return e["text"].toString() == juce::String (text); })
                                                                 .isObject())
                return true;

            juce::Thread::sleep (10);
        }

        return false;
    };

    // Every path has run once before the baseline is taken.
    ASSERT_TRUE (playHeard (0, juce::Time::getMillisecondCounterHiRes() + 5000));
    const auto residentBefore = statusKiB ("VmHWM:", statusFile);
    ASSERT_GT (residentBefore, 0);

    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE (c.name);
        const auto from = quorvia.getLines().size();

        // Each row comes from a writer of its own that leaves at once: quorvia's read end is
        // its own writer too, so it never sees the end of the file.
        ASSERT_TRUE (writeToFifo (inPath, c.bytes, 5000));
        const auto start = juce::Time::getMillisecondCounterHiRes();

        // A relay speaks again once the pipe it used is replaced, or at once if it stays.
        if (c.dropsLink)
        {
            EXPECT_TRUE (quorvia.waitForEventFrom (from, "pipe", 5000, [] (const juce::var& e)
                                                   { return e["action"] == "recreated"; })
                             .isObject());
        }

        EXPECT_TRUE (playHeard (from, start + 5000));
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_LT (elapsedMs, 1500.0);
        EXPECT_EQ (countRecreatedPipes (quorvia, from), c.dropsLink ? 1 : 0);

        const auto residentGrowth = statusKiB ("VmHWM:", statusFile) - residentBefore;
        EXPECT_LT (residentGrowth, residentGrowthBoundKiB) << "KiB of resident memory";
        EXPECT_TRUE (quorvia.isRunning());

        std::cout << "[ measured ] quorvia, " << c.name << ": next play printed after " << elapsedMs << " ms, VmHWM +"
                  << residentGrowth << " KiB, VmRSS " << statusKiB ("VmRSS:", statusFile) << " KiB" << std::endl;

        Reliability::report (juce::String ("garbage on quorvia's pipe: ") + c.name, 1,
                             "next play printed after " + Reliability::ms (elapsedMs) + ", resident memory +" + juce::String (residentGrowth) + " KiB, " + (c.dropsLink ? "pipe recreated" : "pipe kept"),
                             elapsedMs < 1500.0 ? 0 : 1);
    }

    quorvia.writeLine ("quit");
    EXPECT_EQ (quorvia.waitForExit (10000), 0);
}

} // namespace pipe_garbage_tests
} // namespace
