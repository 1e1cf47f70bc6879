#include "Shared/RegionFollower.h"
#include "Support/RelayingProcessorTest.h"

#include <gtest/gtest.h>

#include <vector>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace region_follower_tests
{

namespace
{
class RegionFollowerTest : public RelayingProcessorTest
{
};
} // namespace

// The real block callback stores a ramp while a follower takes at chosen moments, and resets the
// positions as at a transport command. Whatever the interleaving, the follower hands over each
// sample at most once and in order; with blocks of the announced size, or a reset it can see the
// end of, it hands over every one; what it skips it counts.
TEST_F (RegionFollowerTest, HandsOverEverySampleOnceInOrderOrCountsWhatItSkipped)
{
    using Step = RegionFollower::Step;
    constexpr int betweenTakes = -1;

    enum class Loss
    {
        none,    // every sample handed over
        exact,   // the skipped samples are counted exactly
        counted, // some are skipped; the count is a lower bound
    };

    struct Case
    {
        const char* name;
        int announced;
        std::vector<int> sizes; // block sizes, cycled
        int blocks;
        int blocksPerTake;       // the relay stores this many blocks, then the follower takes
        int takesPerBlock;       // this many times in a row
        int blocksDuringTake;    // and the relay stores this many during the first of them,
        RegionFollower::Step at; // at this step
        Loss loss;

        struct
        {
            int every = 0;       // rounds (blocks, then takes); 0: no resets
            int at = 0;          // betweenTakes, or a Step of the round's first take
            int blocksAfter = 1; // stored after each reset, the first in the reset's own block
            int times = 1;       // resets in a row
        } reset = {};
    };

    const Case cases[] = {
        { "one take per block", 512, { 512 }, 400, 1, 1, 0, Step::copied, Loss::none },
        { "two blocks back to back", 512, { 512 }, 400, 2, 1, 0, Step::copied, Loss::none },
        { "seven small blocks per take", 32, { 32 }, 6000, 7, 1, 0, Step::copied, Loss::none },
        { "a block that ends the areas exactly", 16, { 16 }, 9000, 5, 1, 0, Step::copied, Loss::none },
        { "half the areas", 24000, { 24000 }, 12, 1, 2, 0, Step::copied, Loss::none },
        { "8192, three per take", 8192, { 8192 }, 60, 3, 1, 0, Step::copied, Loss::none },
        { "long blocks, one take each", 30000, { 30000 }, 8, 1, 1, 0, Step::copied, Loss::none },
        { "long blocks, takes between them", 30000, { 30000 }, 8, 1, 3, 0, Step::copied, Loss::none },
        { "long blocks, each stored while a take checks", 30000, { 30000 }, 8, 0, 1, 1, Step::copied, Loss::none },
        { "long and short blocks", 30000, { 30000, 10000, 30000, 5000 }, 12, 1, 1, 0, Step::copied, Loss::none },
        { "a restart at 0 while a take checks", 512, { 512 }, 5000, 46, 1, 46, Step::copied, Loss::exact },
        { "the relay a whole pass ahead during a take", 512, { 512 }, 300, 46, 1, 46, Step::claimed, Loss::exact },
        { "blocks shorter than announced, one take each", 512, { 512, 100 }, 400, 1, 1, 0, Step::copied, Loss::none },
        { "blocks shorter than announced, five per take", 512, { 512, 100, 300 }, 600, 5, 1, 0, Step::copied, Loss::counted },
        { "no announcement, three per take", 0, { 256 }, 600, 3, 1, 0, Step::copied, Loss::counted },
        // An LV2 host announces the bound of its blocks, 8192, and runs 1024-sample periods.
        { "periods shorter than announced, one take each", 8192, { 1024 }, 200, 1, 1, 0, Step::copied, Loss::none },
        { "periods shorter than announced, two takes per block", 8192, { 1024 }, 200, 1, 2, 0, Step::copied, Loss::none },
        { "short periods far below the announced block, one take each", 8192, { 128 }, 2000, 1, 1, 0, Step::copied, Loss::none },
        // Several periods per take leave the pass end unknown under a bound: the tail is
        // skipped and counted, never handed over twice.
        { "periods shorter than announced, three per take", 8192, { 1024 }, 200, 3, 1, 0, Step::copied, Loss::counted },
        { "short periods far below the announced block, seven per take", 8192, { 128 }, 2000, 7, 1, 0, Step::copied, Loss::counted },
        { "blocks of varying sizes below the announced block, one take each", 8192, { 1024, 100, 300 }, 300, 1, 1, 0, Step::copied, Loss::none },
        { "blocks of varying sizes below the announced block, five per take", 8192, { 1024, 100, 300 }, 300, 5, 1, 0, Step::copied, Loss::counted },
        // A reset cuts the pass short wherever it stands; what the follower had not taken of it
        // comes before the new pass, whether the reset lands between takes or at any step of one.
        { "16-sample blocks, a reset between takes", 16, { 16 }, 6000, 7, 1, 0, Step::copied, Loss::none, { 40, betweenTakes } },
        { "16-sample blocks, a reset after a take's copy", 16, { 16 }, 6000, 7, 1, 0, Step::copied, Loss::none, { 40, (int) Step::copied } },
        { "64-sample blocks, a reset before a take loads the write position", 64, { 64 }, 3000, 3, 1, 0, Step::copied, Loss::none, { 20, (int) Step::loadedCursor } },
        { "64-sample blocks, a reset before a take's claim", 64, { 64 }, 3000, 3, 1, 0, Step::copied, Loss::none, { 20, (int) Step::loadedWritePosition } },
        { "64-sample blocks, a reset after a take's claim", 64, { 64 }, 3000, 3, 1, 0, Step::copied, Loss::none, { 20, (int) Step::claimed } },
        { "64-sample blocks, a reset after a take's copy", 64, { 64 }, 3000, 3, 1, 0, Step::copied, Loss::none, { 20, (int) Step::copied } },
        { "512-sample blocks, a reset and two blocks between takes", 512, { 512 }, 400, 2, 1, 0, Step::copied, Loss::none, { 5, betweenTakes, 2 } },
        { "512-sample blocks, a reset after a take's claim", 512, { 512 }, 400, 2, 1, 0, Step::copied, Loss::none, { 5, (int) Step::claimed } },
        { "8192-sample blocks, a reset between takes", 8192, { 8192 }, 60, 1, 1, 0, Step::copied, Loss::none, { 4, betweenTakes } },
        { "8192-sample blocks, a reset before a take's claim", 8192, { 8192 }, 60, 1, 1, 0, Step::copied, Loss::none, { 4, (int) Step::loadedWritePosition } },
        { "blocks of varying sizes, a reset between takes", 512, { 512, 100, 300 }, 600, 3, 1, 0, Step::copied, Loss::none, { 7, betweenTakes } },
        { "blocks of varying sizes, a reset after a take's copy", 512, { 512, 100, 300 }, 600, 3, 1, 0, Step::copied, Loss::none, { 7, (int) Step::copied } },
        // Only the last reset's pass end is known, and a restart at 0 before a reset leaves
        // what followed it under the new pass: counted.
        { "two resets between takes", 512, { 512 }, 400, 3, 1, 0, Step::copied, Loss::counted, { 5, betweenTakes, 1, 2 } },
        { "a restart at 0 and a reset, both between takes", 512, { 512 }, 1000, 10, 1, 0, Step::copied, Loss::exact, { 10, betweenTakes } },
        { "a reset and a whole pass after it between takes", 8192, { 8192 }, 100, 1, 1, 0, Step::copied, Loss::exact, { 5, betweenTakes, 5 } },
    };

    juce::AudioBuffer<float> copy (2, SharedAudioRegion::channelCapacity);

    for (const auto& c : cases)
    {
        region->resetPositions();
        nextSample = 1;

        RegionFollower follower (*standaloneView);
        follower.setBlockSize (c.announced);
        Collector collector;
        juce::int64 lost = 0;
        size_t sizeIndex = 0;
        const auto nextBlock = [&]
        { runBlock (c.sizes[sizeIndex++ % c.sizes.size()]); };

        // As at a transport command: the reset lands at the start of the next block.
        const auto landResets = [&]
        {
            for (int r = 0; r < c.reset.times; ++r)
            {
                processor->requestPositionReset (QuorviaRelayAudioProcessor::PositionReset::bothPositions);
                for (int b = 0; b < c.reset.blocksAfter; ++b)
                    nextBlock();
            }
        };

        bool storing = false;
        bool resetting = false; // this round's reset has yet to land at its step
        follower.betweenSteps = [&] (RegionFollower::Step step)
        {
            if (step == c.at && ! storing)
            {
                storing = true;
                for (int b = 0; b < c.blocksDuringTake; ++b)
                    nextBlock();
            }

            if (resetting && (int) step == c.reset.at)
            {
                resetting = false;
                landResets();
            }
        };

        const auto takeOnce = [&]
        {
            const auto taken = follower.take (copy);
            collector.relayAudioRead (copy.getReadPointer (0, taken.offset), copy.getReadPointer (1, taken.offset), taken.length);
            lost += taken.lost;
        };

        if (c.blocksPerTake == 0)
            nextBlock();

        for (int round = 1; nextSample - 1 < c.blocks * c.sizes[0]; ++round)
        {
            for (int b = 0; b < c.blocksPerTake; ++b)
                nextBlock();

            storing = false;
            resetting = c.reset.every > 0 && round % c.reset.every == 0;

            if (resetting && c.reset.at == betweenTakes)
            {
                resetting = false;
                landResets();
            }

            for (int t = 0; t < c.takesPerBlock; ++t)
                takeOnce();
        }

        follower.betweenSteps = nullptr;
        takeOnce();
        takeOnce();

        const auto stored = nextSample - 1;
        const auto& got = collector.lefts;
        ASSERT_EQ (collector.rights.size(), got.size()) << c.name;

        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ (collector.rights[i], -got[i]) << c.name << " at " << i;
            ASSERT_TRUE (i == 0 || got[i] > got[i - 1]) << c.name << ": " << got[i] << " after " << got[i - 1];
            ASSERT_TRUE (got[i] >= 1 && got[i] <= (float) stored) << c.name << ": " << got[i];
        }

        const auto missing = (juce::int64) stored - (juce::int64) got.size();

        switch (c.loss)
        {
            case Loss::none:
                EXPECT_EQ (missing, 0) << c.name;
                EXPECT_EQ (lost, 0) << c.name;
                break;
            case Loss::exact:
                EXPECT_GT (missing, 0) << c.name;
                EXPECT_EQ (lost, missing) << c.name;
                break;
            case Loss::counted:
                EXPECT_GT (missing, 0) << c.name;
                EXPECT_GT (lost, 0) << c.name;
                EXPECT_LE (lost, missing) << c.name;
                break;
        }
    }
}

// The period the follower reports, which the reader polls at and playback sizes its delay
// from: the announced block, or a shorter one when every advance of the write position is a
// multiple of it; a new announcement starts over.
TEST_F (RegionFollowerTest, ReportsTheShorterPeriodTheWritePositionAdvancesByOrTheAnnouncedBlock)
{
    struct Case
    {
        const char* name;
        int announced;
        std::vector<int> sizes; // block sizes, cycled, one take after each
        int period;
    };

    const Case cases[] = {
        { "blocks of the announced size", 512, { 512 }, 512 },
        { "periods of 1024 under an announced 8192", 8192, { 1024 }, 1024 },
        { "periods of 64 under an announced 8192", 8192, { 64 }, 64 },
        { "periods shorter than trusted", 8192, { 32 }, 8192 },
        { "blocks of varying sizes", 8192, { 1024, 100, 300 }, 8192 },
        { "no announcement", 0, { 256 }, 0 },
    };

    juce::AudioBuffer<float> copy (2, SharedAudioRegion::channelCapacity);

    for (const auto& c : cases)
    {
        region->resetPositions();
        RegionFollower follower (*standaloneView);
        follower.setBlockSize (c.announced);

        for (int b = 0; b < 300; ++b)
        {
            runBlock (c.sizes[(size_t) b % c.sizes.size()]);
            follower.take (copy);
        }

        EXPECT_EQ (follower.getPeriod(), c.period) << c.name;

        follower.setBlockSize (c.announced);
        EXPECT_EQ (follower.getPeriod(), c.announced) << c.name << ": announced again";
    }
}

// A relay that stopped in the middle of a reset, or another process, can leave the reset word odd
// for good. The follower waits a few takes for the reset to end, then follows the positions
// alone: nothing is lost or handed over twice, and no word sends it outside the areas.
TEST_F (RegionFollowerTest, AResetWordLeftUnderWayHoldsTheFollowerUpOnlyForAFewTakes)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> copy (2, SharedAudioRegion::channelCapacity);
    region->resetPositions();
    nextSample = 1;

    RegionFollower follower (*standaloneView);
    follower.setBlockSize (blockSize);
    Collector collector;
    juce::int64 lost = 0;
    int emptyTakes = 0;

    for (int b = 0; b < 90; ++b)
    {
        if (b == 30)
            region->reserved = region->reserved.load() | (1u << 16) | 0xffffu;

        runBlock (blockSize);
        const auto taken = follower.take (copy);
        collector.relayAudioRead (copy.getReadPointer (0, taken.offset), copy.getReadPointer (1, taken.offset), taken.length);
        lost += taken.lost;
        emptyTakes += taken.length == 0 ? 1 : 0;
    }

    EXPECT_EQ (emptyTakes, RegionFollower::maximumUnsettledTakes);
    EXPECT_EQ (lost, 0);
    ASSERT_EQ (collector.lefts.size(), (size_t) 90 * blockSize);

    for (size_t i = 0; i < collector.lefts.size(); ++i)
        ASSERT_EQ (collector.lefts[i], (float) (i + 1)) << i;
}

} // namespace region_follower_tests
} // namespace
