/*
 * These tests stand in for the standalone server by making both named FIFOs themselves, linking a
 * real processor instance to them, and writing chosen bytes into the pipe the plug-in reads. Each
 * case then counts exact log lines, checks whether the link was dropped, reads VmPeak growth from
 * /proc/self/status, and times destruction. HostileServer owns the FIFOs for one case, and frame
 * and message build the 8-byte header plus payload. After each bad input the same server must
 * re-link and carry a probe message, so recovery is part of every check.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Connection/InboundMessageQueue.h"
#include "Connection/PipeFrameReader.h"
#include "Logic/Context/QvRepo.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Support/Reliability.h"
#include "Support/TestSupport.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** The server's end of the pipe, made as the standalone application makes it, with the test
    choosing every byte the plug-in reads. */
class HostileServer
{
public:
    // A FIFO left by an earlier run is unlinked first, since mkfifo fails when the name already
    // exists.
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
        // The write end is opened O_RDWR, so the plug-in sees no end of file until closeWriter
        // runs, even while nothing else holds the FIFO for writing.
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

    // Closing the only writer makes the plug-in's reader see end of file, which the truncated
    // cases need. Resetting to -1 makes a second call, as from the destructor, do nothing.
    void closeWriter()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);

        writeEnd = -1;
    }

    // A nonblocking write may take only part of the bytes when the FIFO is full. On EAGAIN or a
    // zero-byte write the loop pumps messages for 5 ms and retries. Any other error returns false,
    // and true means every byte was written.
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
    void drain()
    {
        // Reads until read returns no data, which on this nonblocking end is -1 with EAGAIN once
        // the FIFO is empty.
        char buffer[4096];
        while (::read (readEnd, buffer, sizeof (buffer)) > 0)
        {
        }
    }

private:
    // The true path is the FIFO the plug-in writes, which is held open by readEnd; the false path
    // is the one it reads.
    const juce::String inPath = PipeEndpoints::getFifoPath (QvProcessConnection::pipeName, true);
    const juce::String outPath = PipeEndpoints::getFifoPath (QvProcessConnection::pipeName, false);
    int readEnd = -1;
    int writeEnd = -1;
};

// Each of magic and declaredSize is written as four bytes, least significant first. For example,
// frame (0x12345678, 5) gives 78 56 34 12 05 00 00 00. The payload is appended unchecked, so the
// declared size may disagree with it.
std::string frame (juce::uint32 magic, juce::uint32 declaredSize, const std::string& payload = {})
{
    std::string bytes;

    for (const auto value : { magic, declaredSize })
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) ((value >> shift) & 0xff);

    return bytes + payload;
}

// A well-formed frame whose declared size is the text's length; empty text gives a header with
// size 0 and no payload.
std::string message (const std::string& text)
{
    return frame (QvProcessConnection::magicHeader, (juce::uint32) text.size(), text);
}

/** A "VmPeak:"/"VmHWM:" line of /proc/self/status, in KiB: the largest address space and
    resident set this process has had. An allocation of a declared 2 GiB shows in the first
    even while its pages are untouched. */
juce::int64 statusKiB (const juce::String& field)
{
    juce::StringArray lines;
    // Returns -1 when the field is absent, so a caller's difference is then meaningless.
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

/** A plug-in instance linked the way a host links it, to a server that is the test itself. */
class PipeGarbageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        // Removes any region left by an earlier run, so openOrCreate starts from a fresh one.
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

    // Both the connection and QvRepo's flag must report the link; messages are pumped until then
    // or until timeoutMs runs out.
    bool waitForLink (int timeoutMs)
    {
        return TestSupport::pumpMessagesUntil ([&]
                                               { return processor->getConnection()->isConnected() && QvRepo::isQvConnected; },
                                               timeoutMs);
    }

    // The time spent in reset includes whatever the destructor waits for, and the tests bound it
    // at 500 ms.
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
    using Lines = std::vector<std::pair<juce::String, int>>;
    const auto magic = QvProcessConnection::magicHeader;
    const juce::String dropping = ", dropping the link";

    // The largest payload allowed; one more byte is the "one past the limit" case.
    const std::string limitText (PipeFrameReader::maxPayloadBytes, 'q');

    std::string burst;
    // Alternates 500 record_start and 500 record_end frames. The last one, i = 999, is record_end,
    // so recording ends off.
    for (int i = 0; i < 1000; ++i)
        burst += message (i % 2 == 0 ? "record_start" : "record_end");

    struct Case
    {
        const char* name;
        std::string bytes;
        bool writerGoesAway;
        Lines expectedLines; // exact log lines and how often each appears
        bool dropsLink;
    };

    // The logged size of the limit case is 65555: the 19 characters of "Receiving message: " plus
    // 65536 payload bytes. The truncated cases close the writer because the reader only learns of
    // the shortfall at end of file. The empty message is expected to log nothing.
    const Case cases[] = {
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

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostileServer server;
        createLinkedProcessor();
        ASSERT_TRUE (waitForLink (5000));
        ASSERT_EQ (processor->audioState, AudioState::Relaying);

        // The log keeps growing across cases, so counts are compared against this case's starting
        // counts plus the expected increments. The last entry counts "Relay disconnected" lines.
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
        // A dropped link adds exactly one disconnect line, and a kept link adds none.
        expected.back() += c.dropsLink ? 1 : 0;

        const auto peakBefore = statusKiB ("VmPeak:");
        const auto residentBefore = statusKiB ("VmHWM:");

        ASSERT_TRUE (server.write (c.bytes));

        if (c.writerGoesAway)
            server.closeWriter();

        // Waits for the counts to match, then compares once more so a mismatch prints both
        // vectors.
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return countsOf() == expected; },
                                                     5000));
        const auto counts = countsOf();
        EXPECT_EQ (counts, expected);

        // Messages that should have been received and logged but were not.
        int lost = 0;
        // Only shortfalls count as lost; extra log lines do not reduce the total.
        for (size_t i = 0; i < c.expectedLines.size(); ++i)
            lost += juce::jmax (0, expected[i] - counts[i]);

        // The server behaves again: there is a link, and it carries messages.
        if (c.writerGoesAway)
            server.openWriter();

        // Clears what the plug-in sent during the case so its later sends find room.
        server.drain();
        ASSERT_TRUE (waitForLink (5000));
        const auto probe = std::string ("probe after ") + c.name;
        ASSERT_TRUE (server.write (message (probe)));
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return TestSupport::countExactLogLines ("Receiving message: " + probe) == 1; },
                                                     5000));

        EXPECT_EQ (processor->audioState, AudioState::Relaying);
        // No case may leave recording on; even the burst ends with record_end.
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

        // The burst counts as 1000 trials and every other case as one.
        Reliability::report (juce::String ("garbage on the pipe: ") + c.name, c.name == std::string ("1000 valid frames") ? 1000 : 1,
                             "address space +" + juce::String (peakGrowth) + " KiB, " + (c.dropsLink ? "link dropped and re-made" : "link kept") + ", destroyed in " + Reliability::ms (destroyMs),
                             lost);
    }
}

TEST_F (PipeGarbageTest, DestructionInsideAnUnfinishedFrameReturnsPromptly)
{
    // Runs once with the writer held open, where the reader waits for data, and once with end of
    // file after a short payload.
    for (const bool writerGoesAway : { false, true })
    {
        HostileServer server;
        createLinkedProcessor();
        ASSERT_TRUE (waitForLink (5000));

        // Declares 100 bytes but sends 10, leaving the reader inside the frame.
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
    // Each frame is 18 bytes, 8 of header and 10 of text, so 360000 bytes in all.
    std::string bytes;
    for (int i = 0; i < flood; ++i)
        bytes += message ("record_end");

    size_t done = 0;
    size_t mostQueued = 0;

    // Sleeping instead of pumping keeps the message thread from delivering anything while the
    // flood is written.
    while (done < bytes.size())
    {
        const auto written = ::write (server.getWriteEnd(), bytes.data() + done, bytes.size() - done);

        if (written > 0)
            done += (size_t) written;
        else
            juce::Thread::sleep (1);

        // The queue length is sampled after each write to find the largest it reached.
        mostQueued = std::max (mostQueued, processor->getConnection()->getQueuedMessageCount());
    }

    // The writing ran on the message thread, so no message was delivered while it ran.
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
    // The drop count is parsed from the number after the prefix on the single expected line.
    for (const auto& line : lines)
        if (line.startsWith (droppedLine))
            dropped = line.fromFirstOccurrenceOf (droppedLine, false, false).getIntValue();

    const auto delivered = TestSupport::countExactLogLines ("Receiving message: record_end");
    EXPECT_GT (dropped, 0);
    EXPECT_LE (delivered, (int) InboundMessageQueue::maxMessages);
    // Every frame is either delivered or counted as dropped, none lost silently.
    EXPECT_EQ (delivered + dropped, flood);
    EXPECT_EQ (TestSupport::countLogLines (droppedLine), 1);
    EXPECT_EQ (processor->getConnection()->getQueuedMessageCount(), 0u);

    // The link carries the next valid message as before.
    server.drain();
    // A record_start after the flood must still move the processor to Recording and set the region
    // flag.
    ASSERT_TRUE (server.write (message ("record_start")));
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return processor->audioState == AudioState::Recording; },
                                                 5000));
    EXPECT_TRUE (processor->getConnection()->isRegionFlagSet (&SharedAudioRegion::isRecording));
    EXPECT_TRUE (processor->getConnection()->isConnected());
    std::cout << "[ measured ] flood of " << flood << ": " << delivered << " delivered, " << dropped << " dropped, at most " << mostQueued << " queued" << std::endl;
}
