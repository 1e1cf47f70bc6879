#include "RegionFollower.h"
#include "Support/RelayingProcessorTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class RegionFollowerTest : public RelayingProcessorTest
{
};
} // namespace

// The real block callback stores a ramp while a follower takes at chosen moments. Whatever the
// interleaving, the follower hands over each sample at most once and in order; with blocks of
// the announced size it hands over every one; what it skips it counts.
TEST_F (RegionFollowerTest, HandsOverEverySampleOnceInOrderOrCountsWhatItSkipped)
{
    using Step = RegionFollower::Step;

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

        bool storing = false;
        follower.betweenSteps = [&] (RegionFollower::Step step)
        {
            if (step == c.at && ! storing)
            {
                storing = true;
                for (int b = 0; b < c.blocksDuringTake; ++b)
                    nextBlock();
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

        while (nextSample - 1 < c.blocks * c.sizes[0])
        {
            for (int b = 0; b < c.blocksPerTake; ++b)
                nextBlock();

            storing = false;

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
