/*
 * Tests the processor's block callback against the shared audio region. It checks the play, stop,
 * start_listen and stop_listen transitions, copying input into the region while silencing output,
 * wrap-around of the write position, the conditions that leave a block untouched, and that steady
 * blocks allocate nothing. The fixture points the standalone path at a missing file, maps the
 * region and marks the connect pass finished. Commands therefore fail to send and show up only as
 * log lines, which the tests read back. A test play head supplies the transport state. In the
 * realtime sanitizer build, steady blocks also run inside a nonblocking function.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Support/AllocationCounter.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace block_callback_tests
{

namespace
{
/** A play head whose transport the test sets. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    // Only the playing flag is filled in; every other position field stays unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (isPlaying.load());
        return info;
    }

    // Atomic so the audio thread started in the allocation test can read it.
    std::atomic<bool> isPlaying { false };
};

/** An instance with a mapped region and a finished connect pass, as after linking, but
    without a pipe: commands come out of the sender as "FAIL Sending command: " lines. */
class BlockCallbackTest : public testing::Test
{
protected:
    // The order matters: the environment is set before construction, and createSharedMemory runs
    // before getRegion, which would otherwise give null. isConnectFinished is set because
    // processBlock does nothing until the connect pass has finished.
    void SetUp() override
    {
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->prepareToPlay (48000.0, 512);
        processor->setPlayHead (&playHead);
        processor->getConnection()->createSharedMemory();
        region = processor->getConnection()->getRegion();
        ASSERT_NE (region, nullptr);
        processor->isConnectFinished = true;
    }

    void setFlags (bool isEnabled, bool isOnline)
    {
        SharedAudioRegion::setFlag (region->isRelayEnabled, isEnabled);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, isOnline);
    }

    /** A stereo block whose samples are all different and none zero. */
    static juce::AudioBuffer<float> makeBlock (int numSamples, int numChannels = 2, float offset = 0.0f)
    {
        // Each sample is offset + 1 + 0.5·channel + 0.0001·index, so channel 1, sample 10 is
        // 1.501. No sample is zero, so silenced output or a misplaced copy is always detectable.
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, offset + 1.0f + (float) c * 0.5f + (float) i * 1.0e-4f);
        return buffer;
    }

    void runBlock (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** The command lines the sender has logged so far. */
    static juce::StringArray commandLines()
    {
        juce::StringArray lines, commands;
        // All logs are reread on every call, and the count keeps growing over a test because
        // earlier lines stay in the logs.
        lines.addLines (TestSupport::readAllLogs());
        for (const auto& line : lines)
            if (line.contains ("Sending command: "))
                commands.add (line);
        return commands;
    }

    static juce::StringArray waitForCommandLines (int count)
    {
        // Commands are logged from the message thread, so messages are pumped for up to 3000 ms.
        // Whatever has been found is returned even if the count was not reached, which lets the
        // caller's size check report the shortfall.
        TestSupport::pumpMessagesUntil ([count]
                                        { return commandLines().size() >= count; },
                                        3000);
        return commandLines();
    }

    TestPlayHead playHead;
    std::unique_ptr<QuorviaRelayAudioProcessor> processor;
    SharedAudioRegion* region = nullptr;
};
} // namespace

TEST_F (BlockCallbackTest, TransportTransitionsFollowTheRelayFlagsOneAtATime)
{
    struct Case
    {
        const char* name;
        bool isEnabled, isOnline, isPlaying, wasPlaying, wasListening;
        const char* command; // null: no command
        bool isRelayPlaying, isRelayListening;
        AudioState audioState;
    };

    // Each case sets the relay flags, the transport and the previous playing and listening state,
    // then expects at most one command. For example, "host starts while listening" sends play and
    // keeps isRelayListening true.
    const Case cases[] = {
        { "host starts", true, true, true, false, false, "play", true, false, AudioState::Relaying },
        { "host starts while listening", true, true, true, false, true, "play", true, true, AudioState::Relaying },
        { "host stops", true, true, false, true, false, "stop", false, false, AudioState::Relaying },
        { "relay enabled while stopped", true, true, false, false, false, "start_listen", false, true, AudioState::Relaying },
        { "relay disabled while listening", false, true, false, false, true, "stop_listen", false, false, AudioState::Idle },
        { "relay disabled while playing", false, true, true, true, false, "stop", false, false, AudioState::Idle },
        { "relay disabled while playing after listening", false, true, true, false, true, "stop_listen", false, false, AudioState::Idle },
        { "standalone offline", true, false, true, false, false, nullptr, false, false, AudioState::Idle },
        // No transition, yet the relay is on and the standalone application online: the track
        // is relayed, whatever state the block found.
        { "playing and playing", true, true, true, true, false, nullptr, true, false, AudioState::Relaying },
        { "listening and stopped", true, true, false, false, true, nullptr, false, true, AudioState::Relaying },
    };

    int expectedCommands = 0;

    for (const auto& c : cases)
    {
        setFlags (c.isEnabled, c.isOnline);
        processor->isRelayPlaying = c.wasPlaying;
        processor->isRelayListening = c.wasListening;
        // audioState is reset to Idle so the expected state shows what this block set.
        processor->audioState = AudioState::Idle;
        playHead.isPlaying = c.isPlaying;
        // Nonzero positions make the transition's reset to 0 visible in readPosition.
        region->writePosition = 700;
        region->readPosition = 300;

        auto block = makeBlock (64);
        runBlock (block);

        EXPECT_EQ (processor->isRelayPlaying, c.isRelayPlaying) << c.name;
        EXPECT_EQ (processor->isRelayListening, c.isRelayListening) << c.name;
        EXPECT_EQ (processor->audioState, c.audioState) << c.name;

        if (c.command != nullptr)
        {
            ++expectedCommands;
            const auto lines = waitForCommandLines (expectedCommands);
            ASSERT_EQ (lines.size(), expectedCommands) << c.name;

            // A line must match exactly: the command, "~", then a number with six decimals.
            const std::regex format (std::string ("FAIL Sending command: ") + c.command + R"(~\d+\.\d{6})");
            EXPECT_TRUE (std::regex_match (lines[expectedCommands - 1].toStdString(), format)) << lines[expectedCommands - 1];
            EXPECT_EQ (region->readPosition, 0) << c.name << ": a transition restarts both positions";
        }
        else
        {
            EXPECT_EQ (region->readPosition, 300) << c.name;
        }
    }

    // After a pause, no late command may have arrived.
    TestSupport::pumpMessagesFor (100);
    EXPECT_EQ (commandLines().size(), expectedCommands);
}

TEST_F (BlockCallbackTest, RelayingCopiesTheInputAndSilencesTheOutput)
{
    setFlags (true, true);
    playHead.isPlaying = true;

    auto first = makeBlock (512);
    const auto input = first;
    // The play transition and the copy happen in the same block, so the region already holds this
    // block's input.
    runBlock (first); // "play": from here on the relay copies

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (first.getMagnitude (c, 0, 512), 0.0f) << "output channel " << c;
        // The left area takes channel 0 and the right area takes channel 1, both starting at
        // position 0.
        EXPECT_EQ (std::memcmp (c == 0 ? region->leftSamples : region->rightSamples, input.getReadPointer (c), 512 * sizeof (float)), 0);
    }

    EXPECT_EQ (region->writePosition, 512);
    EXPECT_TRUE (SharedAudioRegion::isSet (region->isRelayAudioActive));

    // The relay switched off: the block passes untouched and the region shows no relayed audio.
    setFlags (false, true);
    auto idle = makeBlock (512);
    const auto idleInput = idle;
    runBlock (idle);
    EXPECT_EQ (std::memcmp (idle.getReadPointer (0), idleInput.getReadPointer (0), 512 * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (idle.getReadPointer (1), idleInput.getReadPointer (1), 512 * sizeof (float)), 0);
    EXPECT_FALSE (SharedAudioRegion::isSet (region->isRelayAudioActive));
}

TEST_F (BlockCallbackTest, BlocksLandInsideTheChannelAreasWhateverTheWritePosition)
{
    setFlags (true, true);
    // The state is preset to relaying and playing so that no transition resets the write position
    // each case sets.
    processor->isRelayPlaying = true;
    playHead.isPlaying = true;
    processor->audioState = AudioState::Relaying;

    struct Case
    {
        std::int32_t writePosition;
        int numSamples;
        int numChannels;
        int expectedStart;
        std::int32_t expectedWritePosition;
    };

    // Each channel area holds 48000 samples. A block of 512 at 47800 would end at 48312, so it
    // starts again at 0 and leaves the write position at 512. Negative and out-of-range positions
    // count as 0. With 50000 samples, the first 2000 are skipped and the last 48000 are written
    // from 0.
    const Case cases[] = {
        { 0, 512, 2, 0, 512 },
        { 47488, 512, 2, 47488, 48000 }, // ends exactly at the end: stored in place
        { 47800, 512, 2, 0, 512 },       // would cross the end: restarts at 0
        { 48000, 512, 2, 0, 512 },
        { -5, 512, 2, 0, 512 }, // another process wrote nonsense: counts as 0
        { 1000000, 512, 2, 0, 512 },
        { INT32_MIN, 64, 2, 0, 64 },
        { 100, 256, 1, 100, 356 },    // mono: the one channel goes to both areas
        { 100, 256, 0, 100, 356 },    // no channels: silence
        { 3000, 48000, 2, 0, 48000 }, // a full second fits exactly
        { 3000, 50000, 2, 0, 48000 }, // longer: its last 48000 samples are kept
    };

    for (const auto& c : cases)
    {
        // The -9 sentinel shows any write outside the expected span.
        std::fill (std::begin (region->leftSamples), std::end (region->leftSamples), -9.0f);
        std::fill (std::begin (region->rightSamples), std::end (region->rightSamples), -9.0f);
        region->writePosition = c.writePosition;

        auto block = makeBlock (c.numSamples, c.numChannels);
        const auto input = block;
        runBlock (block);

        const auto label = juce::String (c.writePosition) + "+" + juce::String (c.numSamples) + "x" + juce::String (c.numChannels);
        EXPECT_EQ (region->writePosition, c.expectedWritePosition) << label;

        // For 50000 samples, stored is 48000 and skipped is 2000, so area[i] must equal input
        // sample 2000 + i.
        const int stored = juce::jmin (c.numSamples, 48000);
        const int skipped = c.numSamples - stored;

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* area = channel == 0 ? region->leftSamples : region->rightSamples;
            // For mono, both areas read channel 0. With no channels the index is -1, but it is
            // never used because the expected value is then 0.
            const int sourceChannel = juce::jmin (channel, c.numChannels - 1);

            // A stride of 97 checks samples spread across the whole span without checking every
            // one.
            for (int i = 0; i < stored; i += 97)
            {
                const float expected = c.numChannels == 0 ? 0.0f : input.getSample (sourceChannel, skipped + i);
                ASSERT_EQ (area[c.expectedStart + i], expected) << label << " channel " << channel << " sample " << i;
            }

            // The samples just before and just after the written span must keep the sentinel.
            if (c.expectedStart > 0)
            {
                EXPECT_EQ (area[c.expectedStart - 1], -9.0f) << label;
            }

            if (c.expectedStart + stored < 48000)
            {
                EXPECT_EQ (area[c.expectedStart + stored], -9.0f) << label;
            }
        }

        // Only the channels the block actually has are checked for silence.
        for (int channel = 0; channel < c.numChannels; ++channel)
            EXPECT_EQ (block.getMagnitude (channel, 0, c.numSamples), 0.0f) << label;
    }
}

TEST_F (BlockCallbackTest, DoesNothingOfflineBeforeTheLinkOrWithoutAPlayHead)
{
    setFlags (true, true);
    processor->audioState = AudioState::Relaying;
    playHead.isPlaying = true;

    // Each condition is undone at the end of its loop pass, so they are tested one at a time.
    const std::function<void()> conditions[] = {
        [this]
        { processor->setNonRealtime (true); },
        [this]
        { processor->isConnectFinished = false; },
        [this]
        { processor->setPlayHead (nullptr); },
    };

    for (const auto& makeInert : conditions)
    {
        makeInert();
        region->writePosition = 0;
        const auto before = processor->lastProcessBlockTime.load();
        // Without the pause, the coarse clock might not move, and the timestamp check could fail
        // even though the block ran.
        juce::Thread::sleep (20); // longer than a tick of the coarse clock

        auto block = makeBlock (256);
        const auto input = block;
        runBlock (block);

        // The block time is still updated while every other effect is skipped.
        EXPECT_GT (processor->lastProcessBlockTime.load(), before);
        EXPECT_EQ (std::memcmp (block.getReadPointer (0), input.getReadPointer (0), 256 * sizeof (float)), 0);
        EXPECT_EQ (region->writePosition, 0);
        EXPECT_FALSE (processor->isRelayPlaying);

        processor->setNonRealtime (false);
        processor->isConnectFinished = true;
        processor->setPlayHead (&playHead);
    }

    TestSupport::pumpMessagesFor (100);
    EXPECT_EQ (commandLines().size(), 0);
}

TEST_F (BlockCallbackTest, SteadyBlocksAllocateNothing)
{
    setFlags (true, true);
    playHead.isPlaying = true;

    auto block = makeBlock (512);
    // This first block, run outside the counted thread, makes the play transition and any
    // allocation that comes with it.
    runBlock (block); // the "play" transition

    // It starts at -1 so that a thread which never stores a result cannot pass as zero
    // allocations.
    std::atomic<int> allocations { -1 };

    // The host's audio thread: a thread of its own, counting only its own allocations.
    std::thread audioThread ([&]
                             {
                                 // The buffer and MIDI buffer are built before counting starts, so
                                 // their own allocations are not counted.
                                 juce::AudioBuffer<float> buffer (2, 512);
                                 juce::MidiBuffer midi;

                                 AllocationCounter::start();

                                 for (int i = 0; i < 1000; ++i)
                                 {
                                     buffer.setSample (0, 0, (float) i);
                                     processor->processBlock (buffer, midi);
                                 }

                                 allocations = AllocationCounter::stop(); });
    audioThread.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (processor->audioState, AudioState::Relaying);
    // The thousand steady blocks must add no command line to the one from the transition.
    EXPECT_EQ (waitForCommandLines (1).size(), 1) << "only the transition sent a command";
}

#if QUORVIA_REALTIME_SANITIZER
// Under clang's realtime sanitizer (its own build, see scripts/test.sh): any allocation, lock or
// blocking system call made while a [[clang::nonblocking]] function runs ends the process
// with a report.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"

namespace
{
// Because of the nonblocking attribute, the sanitizer checks everything the function calls,
// including processBlock and processBlockBypassed.
void processWatched (QuorviaRelayAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int count, bool isBypassed) [[clang::nonblocking]]
{
    for (int i = 0; i < count; ++i)
    {
        buffer.setSample (0, 0, (float) i);

        if (isBypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }
}

void allocateWatched() [[clang::nonblocking]]
{
    // The volatile pointer keeps the allocation from being optimised away, so the sanitizer has a
    // real allocation to report.
    auto* volatile block = new int[16];
    delete[] block;
}
} // namespace

TEST_F (BlockCallbackTest, SteadyBlocksPassTheRealtimeSanitizer)
{
    struct Case
    {
        const char* name;
        bool isEnabled, isOnline, isPlaying;
        AudioState expected;
        bool isBypassed = false;
    };

    // A few blocks outside the watch make each case's transitions (stopping, then listening);
    // the watched blocks only repeat the steady state.
    const Case cases[] = {
        { "relaying while the host plays", true, true, true, AudioState::Relaying },
        { "listening while the host is stopped", true, true, false, AudioState::Relaying },
        { "relay switched off", false, true, false, AudioState::Idle },
        { "standalone offline", true, false, true, AudioState::Idle },
        { "bypassed while the host plays", true, true, true, AudioState::Relaying, true },
    };

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setFlags (c.isEnabled, c.isOnline);
        playHead.isPlaying = c.isPlaying;

        // Three unwatched blocks first make the transitions for the new flags.
        for (int i = 0; i < 3; ++i)
            if (c.isBypassed)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);

        processWatched (*processor, buffer, midi, 1000, c.isBypassed);
        EXPECT_EQ (processor->audioState, c.expected);
    }
}

TEST (RealtimeSanitizer, EndsTheProcessOnAnAllocationInAWatchedFunction)
{
    // The process must end with a report naming RealtimeSanitizer, which shows the sanitizer is
    // active in this build.
    EXPECT_DEATH (allocateWatched(), "RealtimeSanitizer");
}

#pragma clang diagnostic pop
#endif

} // namespace block_callback_tests
} // namespace
