/*
 * Tests the shared audio region that the relay plugin and the standalone application both map. It
 * covers the byte offset of each field, what each reset call writes, how write positions from the
 * other side are clamped, and what the processor does when it maps, unmaps or is refused. The
 * fixture removes the object before each test and can map the region itself as the standalone
 * does. It keeps that mapping in a member so the region pointer stays valid. Later tests build the
 * object's path or the pipe paths by hand, with links, folders, wrong owners or wrong sizes. They
 * check that each is mapped, replaced or refused with its exact message, and that what was there
 * keeps its size.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/SharedAudioRegion.h"
#include "Support/Reliability.h"
#include "Support/TestSupport.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace shared_region_tests
{

namespace
{
// The object's path, computed once for the whole file; the tests stat, open and unlink it
// directly.
const juce::String shmPath = SharedMemoryAccess::getObjectPath();

class SharedRegionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The final 1 overwrites any value the environment already holds.
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        // Each test starts with no object, so contents from an earlier test can't carry over.
        SharedMemoryAccess::remove();
    }

    /** Maps the region the way the standalone application does. */
    SharedAudioRegion* mapAsStandalone()
    {
        juce::String error;
        // Stored in the member: the region pointer returned below is valid only while this mapping
        // lives, and resetting the member unmaps it.
        mapping = SharedMemoryAccess::openOrCreate (error);
        return mapping != nullptr ? SharedMemoryAccess::getRegion (*mapping) : nullptr;
    }

    std::unique_ptr<boost::interprocess::mapped_region> mapping;
};

// Reads through memcpy, so any byte offset can be read without forming a misaligned pointer.
template <typename Value>
Value readAt (const void* base, size_t offset)
{
    Value v;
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

    // Left samples start at byte 4; with 48000 floats of 4 bytes, the last is at 4 + 47999 * 4 =
    // 192000 and the right area starts at 4 + 48000 * 4 = 192004.
    EXPECT_EQ (readAt<float> (region, 4), 0.25f);
    EXPECT_EQ (readAt<float> (region, 4 + 47999 * 4), -0.5f);
    EXPECT_EQ (readAt<float> (region, 192004), 0.75f);
    const auto* bytes = reinterpret_cast<const unsigned char*> (region);
    // The right area ends at 192004 + 192000 = 384004, where writePosition starts; little-endian,
    // 0x01020304 puts 0x04 in its first byte and 0x01 in its fourth.
    EXPECT_EQ (bytes[384004], 0x04); // little-endian
    EXPECT_EQ (bytes[384007], 0x01);
    EXPECT_EQ (readAt<std::int32_t> (region, 384008), -7);
    // The three flags set above land on bytes 384012, 384014 and 384016, and the bytes between
    // them stay zero.
    EXPECT_EQ (bytes[384012], 1);
    EXPECT_EQ (bytes[384013], 0);
    EXPECT_EQ (bytes[384014], 1);
    EXPECT_EQ (bytes[384015], 0);
    EXPECT_EQ (bytes[384016], 1);

    // The test's own runtime folder (scripts/isolate.sh makes one as logind would).
    EXPECT_EQ (shmPath, juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", "?") + "/quorvia/RelayMemory");
    struct stat info = {};
    ASSERT_EQ (stat (shmPath.toRawUTF8(), &info), 0);
    // 384020 bytes is the whole layout, so the object has exactly the region's size.
    EXPECT_EQ (info.st_size, 384020);
    EXPECT_EQ (info.st_mode & 0777, 0600) << "only its owner may read or write the region";
}

TEST_F (SharedRegionTest, ResetsWriteExactlyTheirPositionBytes)
{
    auto* region = mapAsStandalone();
    ASSERT_NE (region, nullptr);
    auto* bytes = reinterpret_cast<unsigned char*> (region);

    // Fills the 20 bytes from the last right sample to the end with 0xAB, so any byte a reset
    // writes shows up as changed.
    std::memset (bytes + 384000, 0xAB, 20);
    // Only bytes 384004 to 384007, the write position, may become zero.
    region->resetWritePosition();
    for (size_t i = 384000; i < 384020; ++i)
        EXPECT_EQ (bytes[i], (i >= 384004 && i < 384008) ? 0 : 0xAB) << i;

    std::memset (bytes + 384000, 0xAB, 20);
    // resetPositions clears the read position too: bytes 384004 to 384011.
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

    struct Case
    {
        const char* name;
        std::uint32_t before;
        std::int32_t written;
        bool bothPositions;
        std::uint32_t after;
    };

    // Worked cases: from 0 with 512 written, the sequence becomes 2 and the pass end 512. From
    // sequence 0xfffe it wraps to 0. An odd 0x11, a reset left under way, moves to the next even
    // value 0x12 rather than by two. With 0 written, or 48001, which lies beyond the areas, the
    // word stays as it was.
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
        // A non-zero read position shows which of the two resets also clears it.
        region->readPosition = 77;

        if (c.bothPositions)
            region->resetPositions();
        else
            region->resetWritePosition();

        EXPECT_EQ (region->reserved.load(), c.after) << c.name;
        // A finished reset never leaves an odd sequence behind.
        EXPECT_FALSE (R::isResetUnderWay (region->reserved.load())) << c.name;
        EXPECT_EQ (region->writePosition.load(), 0) << c.name;
        EXPECT_EQ (region->readPosition.load(), c.bothPositions ? 0 : 77) << c.name;
    }

    // What another process may have written there is never a pass end outside the areas.
    EXPECT_EQ (R::resetPassEnd (0xffffffff), 0);
    // A pass end of exactly 48000, the areas' full length, is kept.
    EXPECT_EQ (R::resetPassEnd (R::resetWord (2, 48000)), 48000);
    EXPECT_TRUE (R::isResetUnderWay (0xffffffff));
}

TEST_F (SharedRegionTest, HostileWritePositionsAreNeverUsedAsIndexes)
{
    auto* region = mapAsStandalone();
    ASSERT_NE (region, nullptr);

    // Pairs of raw write position and the value that must be used: 0 to 48000 pass unchanged,
    // while anything above or below, both int32 limits included, becomes 0.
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
    // Mapped first, as by the standalone, with a read position and the enabled flag set before the
    // processor exists.
    auto* standaloneView = mapAsStandalone();
    ASSERT_NE (standaloneView, nullptr);
    standaloneView->readPosition = 1234;
    SharedAudioRegion::setFlag (standaloneView->isRelayEnabled, true);

    QuorviaRelayAudioProcessor processor;
    auto* connection = processor.getConnection();
    // The processor maps nothing until createSharedMemory is called.
    EXPECT_EQ (connection->getRegion(), nullptr);

    connection->createSharedMemory();
    auto* region = connection->getRegion();
    ASSERT_NE (region, nullptr);
    // Mapping sets the relay-present flag, which the standalone's own view sees, and leaves the
    // earlier read position in place.
    EXPECT_TRUE (SharedAudioRegion::isSet (standaloneView->isRelayPresent));
    EXPECT_EQ (region->readPosition, 1234);
    // With the enabled flag set beforehand, the processor rests in Relaying.
    EXPECT_EQ (processor.restingAudioState(), AudioState::Relaying);

    connection->createSharedMemory(); // a second editor maps nothing new
    EXPECT_EQ (connection->getRegion(), region);
    // Across both calls the success line is logged once, so the second call mapped nothing.
    EXPECT_EQ (TestSupport::countLogLines ("Shared memory created sucessfully"), 1);
}

TEST_F (SharedRegionTest, DestructionRemovesTheObjectOnlyWhileTheStandaloneIsOffline)
{
    for (const bool isStandaloneOnline : { false, true })
    {
        // Clears the object the previous iteration may have left.
        SharedMemoryAccess::remove();

        auto processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->getConnection()->createSharedMemory();
        auto* region = processor->getConnection()->getRegion();
        ASSERT_NE (region, nullptr);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, isStandaloneOnline);
        SharedAudioRegion::setFlag (region->isRecording, true);
        region->writePosition = 300;
        region->readPosition = 200;

        // Destroying the processor unmaps the region; while the standalone is offline the object
        // is removed, and otherwise it stays.
        processor.reset();

        EXPECT_EQ (juce::File (shmPath).exists(), isStandaloneOnline);

        if (isStandaloneOnline)
        {
            // Maps again as the standalone to see what the processor left: not present, not
            // recording, write position 0, read position still 200.
            auto* left = mapAsStandalone();
            ASSERT_NE (left, nullptr);
            EXPECT_FALSE (SharedAudioRegion::isSet (left->isRelayPresent));
            EXPECT_FALSE (SharedAudioRegion::isSet (left->isRecording));
            EXPECT_EQ (left->writePosition, 0);
            EXPECT_EQ (left->readPosition, 200);
            // Unmaps before the next iteration removes the object.
            mapping.reset();
        }
    }
}

TEST_F (SharedRegionTest, RefusesAnObjectOwnedByAnotherUser)
{
    // Giving the object to another user needs root, so the test runs only where TestSupport
    // reports an isolated root.
    if (! TestSupport::isIsolatedRoot())
        GTEST_SKIP() << "needs root in a private namespace to give the object away";

    juce::String error;
    // Creates the runtime folder holding the object's path; an empty result fails the test and
    // prints the error.
    ASSERT_TRUE (PipeEndpoints::preparePipeFolder (error).isNotEmpty()) << error;
    // An empty object at the region's path, handed to user 65534 below.
    const int fd = open (shmPath.toRawUTF8(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (fchown (fd, 65534, 65534), 0);
    close (fd);

    QuorviaRelayAudioProcessor processor;
    processor.getConnection()->createSharedMemory();

    EXPECT_EQ (processor.getConnection()->getRegion(), nullptr);
    EXPECT_EQ (TestSupport::countLogLines ("Shared memory error: " + shmPath + " belongs to " + RuntimeFolder::describeUser (65534) + "; remove it as that user or as root"), 1);

    struct stat info = {};
    ASSERT_EQ (stat (shmPath.toRawUTF8(), &info), 0);
    // Still empty: the refusal happens before any resizing.
    EXPECT_EQ (info.st_size, 0) << "a refused object must not be touched";
}

TEST_F (SharedRegionTest, RefusesPipesThatAreNotOwnFifosOrHaveNoServer)
{
    // true names the _in path and false the _out path, as the asserts below pin.
    const auto in = PipeEndpoints::getFifoPath ("RelayConnection", true);
    const auto out = PipeEndpoints::getFifoPath ("RelayConnection", false);
    const auto elsewhere = juce::File (in).getSiblingFile ("elsewhere").getFullPathName();
    ASSERT_EQ (in, RuntimeFolder::getPath() + "/RelayConnection_in");
    ASSERT_EQ (out, RuntimeFolder::getPath() + "/RelayConnection_out");
    juce::String error;
    ASSERT_TRUE (PipeEndpoints::preparePipeFolder (error).isNotEmpty()) << error;

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        juce::String expectedReason;
        // When true, a reader is opened on the in FIFO so that only the checked property can fail;
        // the stale case sets it false to show a missing server.
        bool hasReader = true;
    };

    // Both FIFOs with mode 0600, owned by the running user.
    const auto makeFifos = [&]
    {
        mkfifo (in.toRawUTF8(), 0600);
        mkfifo (out.toRawUTF8(), 0600);
    };

    const Case cases[] = {
        { "missing", [] {}, in + " is missing" },
        { "stale fifos of a dead server", makeFifos, "no standalone application reads " + in, false },
        { "regular file", [&]
          {
              juce::File (in).create();
              mkfifo (out.toRawUTF8(), 0600);
          },
          in + " is not a FIFO" },
        { "symbolic link", [&]
          {
              mkfifo (elsewhere.toRawUTF8(), 0600);
              symlink (elsewhere.toRawUTF8(), in.toRawUTF8());
              mkfifo (out.toRawUTF8(), 0600);
          },
          in + " is a symbolic link" },
        // Only the descriptors, once opened, show this: the path is a FIFO of this user.
        { "open to other users", [&]
          {
              makeFifos();
              // The FIFOs are this user's; only the wider mode of out differs, and the message
              // gives that mode in octal.
              chmod (out.toRawUTF8(), 0666);
          },
          out + " is open to other users (mode 0666)" },
        { "foreign owner", [&]
          {
              makeFifos();
              chown (out.toRawUTF8(), 65534, 65534);
          },
          out + " belongs to " + RuntimeFolder::describeUser (65534) },
    };

    QuorviaRelayAudioProcessor processor;

    for (const auto& c : cases)
    {
        // chown to another user needs root, so this case is skipped elsewhere.
        if (std::string (c.name) == "foreign owner" && ! TestSupport::isIsolatedRoot())
            continue;

        // Removes both FIFOs and the link target, so each case starts from nothing.
        for (const auto& path : { in, out, elsewhere })
            unlink (path.toRawUTF8());

        c.prepare();

        // A reader on the server's FIFO, so only the checked property can fail the attempt.
        const int reader = c.hasReader ? open (in.toRawUTF8(), O_RDONLY | O_NONBLOCK) : -1;

        juce::String failure;
        // One processor serves every case, so isConnected also shows that a failed attempt leaves
        // no connection behind.
        EXPECT_FALSE (processor.getConnection()->connectToStandalonePipe (failure)) << c.name;
        EXPECT_EQ (failure, c.expectedReason) << c.name;
        EXPECT_FALSE (processor.getConnection()->isConnected()) << c.name;

        if (reader >= 0)
            close (reader);
    }
}

TEST_F (SharedRegionTest, TheObjectIsCheckedBeforeItIsMappedAndNeverResized)
{
    juce::String error;
    ASSERT_TRUE (PipeEndpoints::preparePipeFolder (error).isNotEmpty()) << error;
    const auto other = juce::File (shmPath).getSiblingFile ("other-file");
    constexpr auto totalSize = (off_t) SharedAudioRegion::totalSize;

    struct Case
    {
        const char* name;
        off_t size; // of a file of this user at the object's name; -1: something else
        std::function<void()> prepare;
        const char* refusal; // empty: mapped, at the object's name afterwards
        bool isKept;         // the object found is the one mapped (else a new one is)
    };

    // Returns a step that creates the object as a file of this user with the given size and "keep"
    // in its first four bytes; size is captured by value since the step runs after file returns.
    const auto file = [&] (off_t size)
    {
        return [&, size]
        {
            const int fd = open (shmPath.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            ASSERT_GE (fd, 0);
            ASSERT_EQ (ftruncate (fd, size), 0);
            ASSERT_EQ (pwrite (fd, "keep", 4, 0), 4);
            close (fd);
        };
    };

    // An object of the right size is kept. An empty, short or longer one is replaced by a new
    // object. A link, a second name or a folder is refused with the path in the error.
    const Case cases[] = {
        { "of the right size", totalSize, file (totalSize), "", true },
        { "empty: its creator died before sizing it", 0, [&]
          { ASSERT_EQ (close (open (shmPath.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)), 0); },
          "", false },
        { "cut short under a mapping", 4096, file (4096), "", false },
        { "longer", 4 * totalSize, file (4 * totalSize), "", false },
        { "a symbolic link to a file of the user", -1, [&]
          {
              other.replaceWithText ("keep me");
              ASSERT_EQ (symlink (other.getFullPathName().toRawUTF8(), shmPath.toRawUTF8()), 0);
          },
          "is a symbolic link", false },
        { "a second name of a file of the user", -1, [&]
          {
              other.replaceWithText ("keep me");
              ASSERT_EQ (link (other.getFullPathName().toRawUTF8(), shmPath.toRawUTF8()), 0);
          },
          "has other names", false },
        { "a folder", -1, [&]
          { ASSERT_EQ (mkdir (shmPath.toRawUTF8(), 0700), 0); },
          "cannot open", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // deleteRecursively removes the folder of the last case, unlink a leftover link, and
        // deleteFile the link target.
        juce::File (shmPath).deleteRecursively();
        unlink (shmPath.toRawUTF8());
        other.deleteFile();
        ASSERT_NO_FATAL_FAILURE (c.prepare());

        // Another process's view of what is there now: a descriptor, and a mapping of it.
        const int held = open (shmPath.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat before = {};
        void* heldMapping = MAP_FAILED;

        if (c.size >= 0)
        {
            ASSERT_GE (held, 0);
            ASSERT_EQ (fstat (held, &before), 0);

            // A zero-length file can't be mapped, so the empty case holds only the descriptor.
            if (c.size > 0)
                heldMapping = mmap (nullptr, (size_t) c.size, PROT_READ, MAP_SHARED, held, 0);
        }

        SharedMemoryAccess::ObjectIdentity identity;
        juce::String replaced;
        // identity receives the device and inode of what was mapped, and replaced a message when a
        // new object took the path's place.
        const auto mapped = SharedMemoryAccess::openOrCreate (error, &identity, &replaced);

        // An empty refusal string marks a case that must map.
        if (*c.refusal != 0)
        {
            EXPECT_EQ (mapped, nullptr);
            EXPECT_TRUE (error.contains (shmPath) && error.contains (c.refusal)) << error;

            // Behind a link or a second name, the other file must keep its text.
            if (other.exists())
            {
                EXPECT_EQ (other.loadFileAsString(), "keep me");
            }
        }
        else
        {
            ASSERT_NE (mapped, nullptr) << error;
            struct stat now = {};
            ASSERT_EQ (stat (shmPath.toRawUTF8(), &now), 0);
            EXPECT_EQ (now.st_size, totalSize);
            EXPECT_EQ (identity, (SharedMemoryAccess::ObjectIdentity { (std::uint64_t) now.st_dev, (std::uint64_t) now.st_ino }));
            // The held descriptor's inode tells whether the object found was mapped or a new one
            // replaced it.
            EXPECT_EQ ((std::uint64_t) now.st_ino == (std::uint64_t) before.st_ino, c.isKept);
            EXPECT_EQ (std::memcmp (mapped->get_address(), "keep", 4) == 0, c.isKept) << "contents are kept only in the object found";
            // The 4096 case, for example, expects "replaced <path> of 4096 bytes (not 384020) by a
            // new object".
            EXPECT_EQ (replaced, c.isKept ? juce::String() : "replaced " + shmPath + " of " + juce::String ((juce::int64) c.size) + " bytes (not 384020) by a new object");
        }

        if (c.size >= 0)
        {
            // What was there is never resized, so its mappings stay whole.
            struct stat after = {};
            // The old file keeps its size, while a replacement gets a new inode.
            ASSERT_EQ (fstat (held, &after), 0);
            EXPECT_EQ (after.st_size, c.size);

            if (heldMapping != MAP_FAILED)
            {
                EXPECT_EQ (std::memcmp (heldMapping, "keep", 4), 0);
                // Touching the last byte would fault had the file shrunk; the byte is zero because
                // ftruncate zero-fills and "keep" lies only in the first four bytes.
                EXPECT_EQ (static_cast<const char*> (heldMapping)[c.size - 1], 0) << "the last page is still there";
                munmap (heldMapping, (size_t) c.size);
            }
        }

        if (held >= 0)
            close (held);
    }

    other.deleteFile();

    // Reports how many cases ran and whether any of them failed.
    Reliability::report ("the region's object empty, cut short or longer (mapped meanwhile), a link, a second name or a folder", (int) std::size (cases),
                         "nothing resized (every mapping of what was there kept its pages), a new object for the wrong sizes, the rest refused with the path",
                         HasFailure() ? 1 : 0);
}

} // namespace shared_region_tests
} // namespace
