/*
 * Checks the shared region's layout and behaviour through a real mapping. The fixture removes any
 * existing object and maps it the way the standalone does. Tests then read fields back at raw byte
 * offsets, run the position resets with the pass end they record, and check how the write position
 * is clamped. Further tests build a QuorviaRelayAudioProcessor, whose connection maps the same
 * object. They check that mapping marks the relay present, that destruction removes or keeps the
 * object depending on the standalone's online flag, and that objects or pipes with the wrong
 * owner, type or mode are refused with a stated reason.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/SharedAudioRegion.h"
#include "Support/TestSupport.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Path of the object on the filesystem; tests stat, open and chown it directly to see what the
// access code created or must refuse.
const char* const shmPath = "/dev/shm/RelayMemory";

class SharedRegionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Points the standalone path variable at a location that does not exist, then removes any
        // object an earlier test left, so each test starts from a freshly created region.
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        SharedMemoryAccess::remove();
    }

    /** Maps the region the way the standalone application does. */
    SharedAudioRegion* mapAsStandalone()
    {
        juce::String error;
        // A failed open leaves a null mapping with the reason in error; the mapping is kept in the
        // fixture so the returned region pointer stays valid for the whole test.
        mapping = SharedMemoryAccess::openOrCreate (error);
        return mapping != nullptr ? SharedMemoryAccess::getRegion (*mapping) : nullptr;
    }

    // Owns the test's own view; resetting it unmaps that view, as the destruction test does before
    // its next pass.
    std::unique_ptr<boost::interprocess::mapped_region> mapping;
};

template <typename Value>
Value readAt (const void* base, size_t offset)
{
    Value v;
    // Copies the bytes instead of casting the pointer, so the offset need not be aligned for
    // Value.
    std::memcpy (&v, static_cast<const char*> (base) + offset, sizeof (v));
    return v;
}
} // namespace

TEST_F (SharedRegionTest, FieldsLandAtTheirByteOffsets)
{
    auto* region = mapAsStandalone();
    ASSERT_NE (region, nullptr);

    region->leftSamples[0] = 0.25f;
    region->leftSamples[47999] = -0.5f;
    region->rightSamples[0] = 0.75f;
    region->writePosition = 0x01020304;
    region->readPosition = -7;
    SharedAudioRegion::setFlag (region->isRelayAudioActive, true);
    SharedAudioRegion::setFlag (region->isStandaloneOnline, true);
    SharedAudioRegion::setFlag (region->isRecording, true);

    // The left area starts at byte 4 and holds 48000 floats, so the right area begins at 4 + 48000
    // * 4 = 192004, and its 192000 bytes end at 384004, where the write position starts.
    EXPECT_EQ (readAt<float> (region, 4), 0.25f);
    EXPECT_EQ (readAt<float> (region, 4 + 47999 * 4), -0.5f);
    EXPECT_EQ (readAt<float> (region, 192004), 0.75f);
    const auto* bytes = reinterpret_cast<const unsigned char*> (region);
    // 0x01020304 stored little-endian puts 0x04 in the first byte and 0x01 in the fourth.
    EXPECT_EQ (bytes[384004], 0x04); // little-endian
    EXPECT_EQ (bytes[384007], 0x01);
    EXPECT_EQ (readAt<std::int32_t> (region, 384008), -7);
    // The three flags set land on 384012, 384014 and 384016, and the bytes between them read zero.
    EXPECT_EQ (bytes[384012], 1);
    EXPECT_EQ (bytes[384013], 0);
    EXPECT_EQ (bytes[384014], 1);
    EXPECT_EQ (bytes[384015], 0);
    EXPECT_EQ (bytes[384016], 1);

    EXPECT_EQ (SharedMemoryAccess::getObjectPath(), shmPath) << "the path reported is where the object is";
    struct stat info = {};
    ASSERT_EQ (stat (shmPath, &info), 0);
    // The object's size is exactly the region's 384020 bytes, and its permission bits allow only
    // the owner to read and write.
    EXPECT_EQ (info.st_size, 384020);
    EXPECT_EQ (info.st_mode & 0777, 0600) << "only its owner may read or write the region";
}

TEST_F (SharedRegionTest, ResetsWriteExactlyTheirPositionBytes)
{
    auto* region = mapAsStandalone();
    ASSERT_NE (region, nullptr);
    auto* bytes = reinterpret_cast<unsigned char*> (region);

    // Filling these 20 bytes with 0xAB also makes the write position negative, so the reset
    // records no pass end and any other byte it touched would show.
    std::memset (bytes + 384000, 0xAB, 20);
    region->resetWritePosition();
    for (size_t i = 384000; i < 384020; ++i)
        EXPECT_EQ (bytes[i], (i >= 384004 && i < 384008) ? 0 : 0xAB) << i;

    std::memset (bytes + 384000, 0xAB, 20);
    region->resetPositions();
    for (size_t i = 384000; i < 384020; ++i)
        EXPECT_EQ (bytes[i], (i >= 384004 && i < 384012) ? 0 : 0xAB) << i;
}

// Each reset that cuts off written samples records where the pass ended and advances the
// sequence by two (it is odd only while the reset is under way); a reset with nothing written
// since the last one records nothing. The reader takes the cut-off tail from there.
TEST_F (SharedRegionTest, AResetRecordsWhereThePassItCutOffEnded)
{
    auto* region = mapAsStandalone();
    ASSERT_NE (region, nullptr);

    using R = SharedAudioRegion;

    // Each case presets the reserved word and the write position, runs one reset, and gives the
    // word that reset must leave.
    struct Case
    {
        const char* name;
        std::uint32_t before;
        std::int32_t written;
        bool bothPositions;
        std::uint32_t after;
    };

    // Traced: a sequence of 0xfffe advances past the top to 0, an odd 0x11 left under way moves on
    // to the even 0x12, and a write position of 48001, beyond the areas, keeps the old word.
    const Case cases[] = {
        { "a new region, 512 written", 0, 512, true, R::resetWord (2, 512) },
        { "the next reset, the areas full", R::resetWord (2, 512), 48000, true, R::resetWord (4, 48000) },
        { "nothing written since the last reset", R::resetWord (4, 48000), 0, true, R::resetWord (4, 48000) },
        { "the write position alone", R::resetWord (4, 48000), 100, false, R::resetWord (6, 100) },
        { "the sequence wraps", R::resetWord (0xfffe, 7), 9, true, R::resetWord (0, 9) },
        { "after a reset a relay left under way", R::resetWord (0x11, 7), 9, true, R::resetWord (0x12, 9) },
        { "a write position beyond the areas", R::resetWord (2, 5), 48001, false, R::resetWord (2, 5) },
    };

    for (const auto& c : cases)
    {
        region->reserved = c.before;
        region->writePosition = c.written;
        // The non-zero read position shows that only resetPositions clears it.
        region->readPosition = 77;

        if (c.bothPositions)
            region->resetPositions();
        else
            region->resetWritePosition();

        EXPECT_EQ (region->reserved.load(), c.after) << c.name;
        // Whatever the starting word, including the odd 0x11, the word must end with the reset
        // finished.
        EXPECT_FALSE (R::isResetUnderWay (region->reserved.load())) << c.name;
        EXPECT_EQ (region->writePosition.load(), 0) << c.name;
        EXPECT_EQ (region->readPosition.load(), c.bothPositions ? 0 : 77) << c.name;
    }

    // What another process may have written there is never a pass end outside the areas.
    EXPECT_EQ (R::resetPassEnd (0xffffffff), 0);
    // A word in range gives back its pass end, here all 48000 samples, while an all-ones word
    // counts as a reset still under way.
    EXPECT_EQ (R::resetPassEnd (R::resetWord (2, 48000)), 48000);
    EXPECT_TRUE (R::isResetUnderWay (0xffffffff));
}

TEST_F (SharedRegionTest, HostileWritePositionsAreNeverUsedAsIndexes)
{
    auto* region = mapAsStandalone();
    ASSERT_NE (region, nullptr);

    // Pairs of a stored write position and the index clampedWritePosition must return: 0 to 48000
    // pass through, while negative values and anything above 48000 become 0.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        { 0, 0 },
        { 512, 512 },
        { 48000, 48000 },
        { 48001, 0 },
        { -1, 0 },
        { INT32_MIN, 0 },
        { INT32_MAX, 0 },
    };

    for (const auto& [written, used] : cases)
    {
        region->writePosition = written;
        EXPECT_EQ (region->clampedWritePosition(), used) << written;
    }
}

TEST_F (SharedRegionTest, MappingMarksTheRelayPresentAndKeepsExistingContents)
{
    auto* standaloneView = mapAsStandalone();
    ASSERT_NE (standaloneView, nullptr);
    // These writes come before the processor maps and must survive its mapping; with
    // isRelayEnabled set, the processor is expected to rest in Relaying.
    standaloneView->readPosition = 1234;
    SharedAudioRegion::setFlag (standaloneView->isRelayEnabled, true);

    QuorviaRelayAudioProcessor processor;
    auto* connection = processor.getConnection();
    // The connection maps nothing until createSharedMemory is called.
    EXPECT_EQ (connection->getRegion(), nullptr);

    connection->createSharedMemory();
    auto* region = connection->getRegion();
    ASSERT_NE (region, nullptr);
    EXPECT_TRUE (SharedAudioRegion::isSet (standaloneView->isRelayPresent));
    EXPECT_EQ (region->readPosition, 1234);
    EXPECT_EQ (processor.restingAudioState(), AudioState::Relaying);

    connection->createSharedMemory(); // a second editor maps nothing new
    EXPECT_EQ (connection->getRegion(), region);
    EXPECT_EQ (TestSupport::countLogLines ("Shared memory created sucessfully"), 1);
}

TEST_F (SharedRegionTest, DestructionRemovesTheObjectOnlyWhileTheStandaloneIsOffline)
{
    // Runs the same teardown with the standalone offline and then online; the remove at the top
    // clears what the previous pass left.
    for (const bool isStandaloneOnline : { false, true })
    {
        SharedMemoryAccess::remove();

        auto processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->getConnection()->createSharedMemory();
        auto* region = processor->getConnection()->getRegion();
        ASSERT_NE (region, nullptr);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, isStandaloneOnline);
        SharedAudioRegion::setFlag (region->isRecording, true);
        region->writePosition = 300;
        region->readPosition = 200;

        // Destroying the processor releases its view, and the object must then exist only if the
        // standalone was online.
        processor.reset();

        EXPECT_EQ (juce::File (shmPath).exists(), isStandaloneOnline);

        if (isStandaloneOnline)
        {
            auto* left = mapAsStandalone();
            ASSERT_NE (left, nullptr);
            // A kept object has presence and recording cleared and its write position reset, while
            // the read position of 200 is left for the standalone.
            EXPECT_FALSE (SharedAudioRegion::isSet (left->isRelayPresent));
            EXPECT_FALSE (SharedAudioRegion::isSet (left->isRecording));
            EXPECT_EQ (left->writePosition, 0);
            EXPECT_EQ (left->readPosition, 200);
            // Releases this view before the next pass removes the object.
            mapping.reset();
        }
    }
}

TEST_F (SharedRegionTest, RefusesAnObjectOwnedByAnotherUser)
{
    // Giving the object to another user needs chown, so the test runs only as root in an isolated
    // namespace.
    if (! TestSupport::isIsolatedRoot())
        GTEST_SKIP() << "needs root in a private namespace to give the object away";

    // Creates the object empty and owned by user 65534, so createSharedMemory finds one it does
    // not own.
    const int fd = open (shmPath, O_CREAT | O_RDWR, 0666);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (fchown (fd, 65534, 65534), 0);
    close (fd);

    QuorviaRelayAudioProcessor processor;
    processor.getConnection()->createSharedMemory();

    EXPECT_EQ (processor.getConnection()->getRegion(), nullptr);
    EXPECT_EQ (TestSupport::countLogLines ("Shared memory error: the shared memory object RelayMemory belongs to user 65534"), 1);

    struct stat info = {};
    ASSERT_EQ (stat (shmPath, &info), 0);
    // A size still zero shows the refused object was neither resized nor mapped.
    EXPECT_EQ (info.st_size, 0) << "a refused object must not be touched";
}

TEST_F (SharedRegionTest, RefusesPipesThatAreNotOwnFifosOrHaveNoServer)
{
    const auto in = PipeEndpoints::getFifoPath ("RelayConnection", true);
    const auto out = PipeEndpoints::getFifoPath ("RelayConnection", false);
    ASSERT_EQ (in, "/tmp/RelayConnection_in");
    ASSERT_EQ (out, "/tmp/RelayConnection_out");

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* expectedReason;
        // Only the stale-FIFO case leaves the server's end without a reader.
        bool hasReader = true;
    };

    const auto makeFifos = []
    {
        mkfifo ("/tmp/RelayConnection_in", 0600);
        mkfifo ("/tmp/RelayConnection_out", 0600);
    };

    const Case cases[] = {
        { "missing", [] {}, "/tmp/RelayConnection_in is missing" },
        { "stale fifos of a dead server", makeFifos, "no standalone application reads /tmp/RelayConnection_in", false },
        { "regular file", []
          {
              juce::File ("/tmp/RelayConnection_in").create();
              mkfifo ("/tmp/RelayConnection_out", 0600);
          },
          "/tmp/RelayConnection_in is not a FIFO" },
        { "symbolic link", []
          {
              mkfifo ("/tmp/elsewhere", 0600);
              symlink ("/tmp/elsewhere", "/tmp/RelayConnection_in");
              mkfifo ("/tmp/RelayConnection_out", 0600);
          },
          "/tmp/RelayConnection_in is a symbolic link" },
        // Only the descriptors, once opened, show this: the path is a FIFO of this user.
        { "open to other users", [makeFifos]
          {
              makeFifos();
              chmod ("/tmp/RelayConnection_out", 0666);
          },
          "/tmp/RelayConnection_out is open to other users (mode 0666)" },
        { "foreign owner", [makeFifos]
          {
              makeFifos();
              chown ("/tmp/RelayConnection_out", 65534, 65534);
          },
          "/tmp/RelayConnection_out belongs to user 65534" },
    };

    // A single processor serves every case, so each failed attempt must leave its connection
    // unconnected for the next one.
    QuorviaRelayAudioProcessor processor;

    for (const auto& c : cases)
    {
        if (std::string (c.name) == "foreign owner" && ! TestSupport::isIsolatedRoot())
            continue;

        // Removing all three paths first keeps one case's files from carrying over into the next.
        for (const auto* path : { "/tmp/RelayConnection_in", "/tmp/RelayConnection_out", "/tmp/elsewhere" })
            unlink (path);

        c.prepare();

        // A reader on the server's FIFO, so only the checked property can fail the attempt.
        const int reader = c.hasReader ? open ("/tmp/RelayConnection_in", O_RDONLY | O_NONBLOCK) : -1;

        juce::String failure;
        // The attempt must fail with exactly the expected reason and leave the connection
        // unconnected.
        EXPECT_FALSE (processor.getConnection()->connectToStandalonePipe (failure)) << c.name;
        EXPECT_EQ (failure, c.expectedReason) << c.name;
        EXPECT_FALSE (processor.getConnection()->isConnected()) << c.name;

        if (reader >= 0)
            close (reader);
    }
}
