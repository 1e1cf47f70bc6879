#include "Shared/RegionFollower.h"
#include "Shared/RelayAudioReader.h"
#include "Support/RelayingProcessorTest.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace position_reset_tests
{

namespace
{
class PositionResetTest : public RelayingProcessorTest
{
};

class RelayAudioReaderTest : public RelayingProcessorTest
{
};
} // namespace

TEST_F (PositionResetTest, ResetsFromOtherThreadsLandBetweenBlocksExactlyOnce)
{
    enum class Moment
    {
        beforeBlock,
        duringBlock,
        beforeBlockOfAConnectPass
    };

    struct Case
    {
        const char* name;
        const char* message; // null: the link is lost
        Moment moment;
        std::pair<int, int> afterBlock, afterNextBlock; // write and read position
    };

    // Block A lies at 0..99 and the standalone application has read 40 of it when the reset
    // is asked for around block B; then block C follows.
    const Case cases[] = {
        { "record_start before B", "record_start", Moment::beforeBlock, { 100, 0 }, { 200, 0 } },
        { "record_start during B", "record_start", Moment::duringBlock, { 200, 40 }, { 100, 0 } },
        { "record_start before a connect pass's block", "record_start", Moment::beforeBlockOfAConnectPass, { 0, 0 }, { 100, 0 } },
        { "link lost before B", nullptr, Moment::beforeBlock, { 0, 40 }, { 0, 40 } },
        { "link lost during B", nullptr, Moment::duringBlock, { 100, 40 }, { 0, 40 } },
    };

    for (const auto& c : cases)
    {
        // Each case on a link that is up: one lost in the case before is over.
        processor->getConnection()->connectionMade();
        processor->audioState = AudioState::Relaying;
        region->resetPositions();
        runBlock();
        region->readPosition = 40;

        const auto reset = [&]
        {
            if (c.message != nullptr)
            {
                receive (c.message);
            }
            else
            {
                processor->getConnection()->connectionMade();
                processor->getConnection()->connectionLost();
            }
        };

        if (c.moment == Moment::duringBlock)
        {
            playHead.midBlockAction = reset;
        }
        else
        {
            reset();
            EXPECT_EQ (positions(), std::make_pair (100, 40)) << c.name << ": nothing moves before the next block";
        }

        runBlock (100, c.moment == Moment::beforeBlockOfAConnectPass);
        EXPECT_EQ (positions(), c.afterBlock) << c.name;

        runBlock();
        EXPECT_EQ (positions(), c.afterNextBlock) << c.name;
    }
}

TEST_F (PositionResetTest, AResetOverlappingAPollNeverHandsOnASampleTwiceOrOutOfOrder)
{
    using Step = RegionFollower::Step;
    constexpr int afterThePoll = -1;

    struct Case
    {
        const char* name;
        bool hasReadSinceTheLastReset;
        int resetAt; // a Step, or afterThePoll
        int blocksAfterTheReset;
        std::vector<std::pair<int, int>> delivered; // ranges of the ramp, in order
    };

    // Before the poll: blocks 1..100 and 101..200 with 1..100 already read, or one reset and
    // block 1..100 not read yet. The reset is followed by blocks 201.., and once the poll
    // is over by one more block.
    const Case cases[] = {
        { "between the loads", true, (int) Step::loadedCursor, 2, { { 201, 500 } } },
        { "before the claim", true, (int) Step::loadedWritePosition, 2, { { 201, 500 } } },
        { "after the claim", true, (int) Step::claimed, 2, { { 201, 500 } } },
        { "after the copy", true, (int) Step::copied, 2, { { 201, 500 } } },
        { "after the poll", true, afterThePoll, 2, { { 101, 500 } } },
        { "from 0, between the loads", false, (int) Step::loadedCursor, 2, { { 201, 500 } } },
        { "from 0, before the claim", false, (int) Step::loadedWritePosition, 2, { { 201, 500 } } },
        { "from 0, before the claim, nothing refilled", false, (int) Step::loadedWritePosition, 0, { { 201, 300 } } },
        { "from 0, after the claim", false, (int) Step::claimed, 2, { { 201, 500 } } },
        { "from 0, after the copy", false, (int) Step::copied, 2, { { 201, 500 } } },
        { "from 0, after the poll", false, afterThePoll, 2, { { 1, 100 }, { 201, 500 } } },
    };

    juce::AudioBuffer<float> copy (2, SharedAudioRegion::channelCapacity);

    for (const auto& c : cases)
    {
        Collector collector;
        processor->audioState = AudioState::Relaying;
        region->resetPositions();
        nextSample = 1;

        RegionFollower follower (*standaloneView);
        follower.setBlockSize (100);
        const auto poll = [&] (std::function<void (Step)> betweenSteps)
        {
            follower.betweenSteps = std::move (betweenSteps);
            const auto taken = follower.take (copy);
            collector.relayAudioRead (copy.getReadPointer (0, taken.offset), copy.getReadPointer (1, taken.offset), taken.length);
        };

        if (c.hasReadSinceTheLastReset)
        {
            runBlock();
            poll ([] (Step) {});
            collector = {};
            runBlock();
        }
        else
        {
            receive ("record_start");
            runBlock();
        }

        nextSample = 201;
        const auto resetAndRefill = [&]
        {
            receive ("record_start");
            runBlock (100, c.blocksAfterTheReset == 0);

            for (int b = 1; b < c.blocksAfterTheReset; ++b)
                runBlock();
        };

        poll ([&] (Step step)
              {
                  if ((int) step == c.resetAt)
                      resetAndRefill(); });

        if (c.resetAt == afterThePoll)
            resetAndRefill();

        runBlock();

        for (int polls = 0; polls < 3; ++polls)
            poll ([] (Step) {});

        std::vector<float> expected;
        for (const auto& [first, last] : c.delivered)
            for (int v = first; v <= last; ++v)
                expected.push_back ((float) v);

        EXPECT_EQ (collector.lefts, expected) << c.name;
        ASSERT_EQ (collector.rights.size(), collector.lefts.size()) << c.name;
        for (size_t i = 0; i < collector.lefts.size(); ++i)
            ASSERT_EQ (collector.rights[i], -collector.lefts[i]) << c.name << " at " << i;
    }
}

TEST_F (PositionResetTest, ResetsFromAnotherThreadNeverLetTheReaderHandOnStaleOrRepeatedAudio)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds (2);
    std::atomic<bool> isRunning { true };
    std::atomic<int> resetsAsked { 0 };

    Collector collector;
    collector.lefts.reserve (2'000'000);
    collector.rights.reserve (2'000'000);
    RelayAudioReader reader (*standaloneView, &collector);
    reader.start();

    // The first ramp value of every block the relay stored at index 0: where a reset (or a
    // restart of the areas) lets the reader's audio start again.
    std::vector<int> restarts;

    std::thread audioThread ([&]
                             {
                                 const int sizes[] = { 64, 100, 256, 511 };
                                 for (int b = 0; steady_clock::now() < deadline; ++b)
                                 {
                                     const int n = sizes[b % 4];
                                     const int first = nextSample;
                                     runBlock (n);
                                     if (region->writePosition.load() == n)
                                         restarts.push_back (first);
                                     std::this_thread::sleep_for (microseconds (300));
                                 }
                                 isRunning = false; });

    std::thread messageThread ([&]
                               {
                                   std::minstd_rand random (7);
                                   while (isRunning)
                                   {
                                       processor->requestPositionReset (QuorviaRelayAudioProcessor::PositionReset::bothPositions);
                                       ++resetsAsked;
                                       std::this_thread::sleep_for (microseconds (random() % 3000));
                                   } });

    audioThread.join();
    messageThread.join();
    std::this_thread::sleep_for (milliseconds (50));
    reader.stop();

    const std::set<int> restartSet (restarts.begin(), restarts.end());
    const auto& lefts = collector.lefts;
    ASSERT_EQ (collector.rights.size(), lefts.size());
    EXPECT_GT (lefts.size(), 10'000u);
    EXPECT_GT (resetsAsked.load(), 100);
    EXPECT_GT (restarts.size(), 100u);

    int stale = 0, unexplainedGaps = 0, unpaired = 0;

    for (size_t i = 0; i < lefts.size(); ++i)
    {
        unpaired += collector.rights[i] != -lefts[i] ? 1 : 0;

        if (i > 0 && lefts[i] <= lefts[i - 1])
            ++stale;
        else if ((i == 0 || lefts[i] != lefts[i - 1] + 1.0f) && restartSet.count ((int) lefts[i]) == 0)
            ++unexplainedGaps;
    }

    EXPECT_EQ (stale, 0) << "samples handed on again or older than the last one";
    EXPECT_EQ (unexplainedGaps, 0) << "audio that resumed anywhere but at the start of a block stored after a reset";
    EXPECT_EQ (unpaired, 0);
}

TEST_F (RelayAudioReaderTest, BlocksStoredBeforeTheRelayLeftReachTheConsumerAfterItAndWhenTheReaderFinishes)
{
    processor->audioState = AudioState::Relaying;
    region->resetPositions();

    Collector collector;
    RelayAudioReader reader (*standaloneView, &collector);
    reader.setSource (48000.0, 100);

    runBlock(); // 1..100
    reader.pollOnce();

    // The relay's last block, then it leaves (its host removes it) before the reader looks.
    runBlock(); // 101..200
    SharedAudioRegion::setFlag (region->isRelayAudioActive, false);
    reader.pollOnce();

    // Idle at this poll and the one before: nothing is handed on, whatever the region holds
    // (a region left by an earlier relay, say).
    region->writePosition.store (region->writePosition.load() + 50);
    reader.pollOnce();
    EXPECT_EQ (collector.lefts.size(), 200u);

    // A program that quits right after a block: the thread's last poll may not have come yet.
    region->resetPositions();
    nextSample = 301;
    reader.start();
    runBlock(); // 301..400
    reader.finish();

    std::vector<float> expected;
    for (int v = 1; v <= 200; ++v)
        expected.push_back ((float) v);
    for (int v = 301; v <= 400; ++v)
        expected.push_back ((float) v);

    EXPECT_EQ (collector.lefts, expected);
    EXPECT_EQ (reader.getSamplesRead(), 300);
}

} // namespace position_reset_tests
} // namespace
