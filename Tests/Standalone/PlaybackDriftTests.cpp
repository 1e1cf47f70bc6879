#include "Playback/AudioPlayback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <iostream>
#include <vector>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace playback_drift_tests
{

/**
    An hour of playback with the relay's clock running apart from the device's, simulated:
    the host writes its blocks on its own clock, a reader hands on what it finds every few
    milliseconds, and the device pulls its blocks on its clock, all stepped by one fake clock
    without threads or sleeping. The left channel carries a sine, the right one an impulse
    at the start of a host block about every second.
*/
namespace
{
// Under the sanitizers every rate and block size is divided by four: the blocks last as long,
// so the timing is the same, and the simulated hour stays affordable.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define QUORVIA_DRIFT_SCALED_DOWN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVIA_DRIFT_SCALED_DOWN 1
#endif
#ifdef QUORVIA_DRIFT_SCALED_DOWN
constexpr int scaleDown = 4;
#else
constexpr int scaleDown = 1;
#endif
constexpr double deviceRate = 48000.0 / scaleDown;
constexpr double simulatedSeconds = 3600.0;
constexpr double settlingSeconds = 120.0;
constexpr double windowSeconds = 10.0;
constexpr double sineHz = 1000.0;
constexpr int impulseEveryBlocks = 13; // not a multiple of the polling pattern

struct FakeClock : AudioPlayback::Clock
{
    double now = 0.0;
    double getSeconds() const noexcept override { return now; }
};

struct DriftCase
{
    const char* name;
    double sourceRate;
    double ppm; // how much faster the relay's clock runs than the device's
    int hostBlock, deviceBlock;
    double pollSeconds;
    double lateness;         // up to how late the reader's and the device's threads run, seconds
    double heldWithin;       // how close to the target the delay stays over each window, seconds
    double startStall = 0.0; // how long the reader stalls from the host's second block on, seconds
    int announcedBlock = 0;  // the block the host announced, when only a bound above hostBlock
};

void PrintTo (const DriftCase& c, std::ostream* os)
{
    *os << c.name;
}

/** Positive-going zero crossings of one channel, and the sine's frequency over windows. */
struct FrequencyMeter
{
    double expectedHz = 0.0;
    double worstError = 0.0;
    int windows = 0;
    float previous = 0.0f;
    double first = -1.0, last = -1.0;
    juce::int64 crossings = 0, windowEnd = 0;

    void add (const float* samples, int numSamples, juce::int64 position, bool settled)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto index = position + i;

            if (index >= windowEnd)
                finishWindow (index, settled);

            if (previous < 0.0f && samples[i] >= 0.0f)
            {
                last = (double) (index - 1) + previous / (previous - samples[i]);

                if (first < 0.0)
                    first = last;

                ++crossings;
            }

            previous = samples[i];
        }
    }

    void finishWindow (juce::int64 index, bool settled)
    {
        if (settled && crossings > 100)
        {
            const auto hz = (double) (crossings - 1) / (last - first) * deviceRate;
            worstError = std::max (worstError, std::abs (hz / expectedHz - 1.0));
            ++windows;
        }

        first = last = -1.0;
        crossings = 0;
        windowEnd = index + (juce::int64) (windowSeconds * deviceRate);
    }
};

/** Finds the impulses in the output (a resampled one spreads over a few samples: its
    centroid says where it is) and compares when they play with when they arrived. */
struct DelayMeter
{
    double target = 0.0;
    std::deque<double> arrivals; // when each impulse's block was handed on
    double sum = 0.0, weightedPosition = 0.0;
    int zeros = 0;
    double worstSingle = 0.0, worstWindow = 0.0, windowSum = 0.0;
    int windowCount = 0, settledCount = 0, unmatched = 0;
    double windowStart = settlingSeconds;

    void add (const float* samples, int numSamples, juce::int64 position)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (samples[i] != 0.0f)
            {
                sum += samples[i];
                weightedPosition += samples[i] * (double) (position + i);
                zeros = 0;
            }
            else if (sum != 0.0 && ++zeros > 16)
            {
                found (weightedPosition / sum / deviceRate);
                sum = weightedPosition = 0.0;
            }
        }
    }

    void found (double playedAt)
    {
        if (arrivals.empty())
        {
            ++unmatched;
            return;
        }

        const auto delay = playedAt - arrivals.front();
        arrivals.pop_front();

        if (playedAt < settlingSeconds)
            return;

        ++settledCount;
        worstSingle = std::max (worstSingle, std::abs (delay - target));

        if (playedAt >= windowStart + windowSeconds)
        {
            if (windowCount > 0)
                worstWindow = std::max (worstWindow, std::abs (windowSum / windowCount - target));

            windowSum = 0.0;
            windowCount = 0;
            windowStart += windowSeconds * std::floor ((playedAt - windowStart) / windowSeconds);
        }

        windowSum += delay;
        ++windowCount;
    }
};

class PlaybackDrift : public testing::TestWithParam<DriftCase>
{
};

TEST_P (PlaybackDrift, PlaybackHoldsItsDelayAndPitchAgainstADriftingRelayClock)
{
    const auto c = GetParam();
    const auto sourceRate = c.sourceRate / scaleDown;
    const auto hostBlock = c.hostBlock / scaleDown, deviceBlock = c.deviceBlock / scaleDown;
    FakeClock clock;
    AudioPlayback playback (AudioPlayback::defaultFifoCapacity, &clock);
    playback.setSource (sourceRate, c.announcedBlock > 0 ? c.announcedBlock / scaleDown : hostBlock);
    playback.relayPeriod (hostBlock); // what the reader finds in the region
    playback.prepare (deviceRate, deviceBlock);
    const auto equalClocks = c.ppm == 0.0 && sourceRate == deviceRate;

    // The host's clock: its blocks come every hostBlock / (sourceRate * (1 + ppm)) seconds.
    const auto hostPeriod = hostBlock / (sourceRate * (1.0 + c.ppm * 1.0e-6));
    const auto devicePeriod = deviceBlock / deviceRate;

    // What the host wrote and the reader has not yet taken, and where impulses start in it.
    std::vector<float> pendingLeft, pendingRight;
    std::vector<int> pendingImpulses;
    std::vector<float> left ((size_t) deviceBlock), right ((size_t) deviceBlock);
    float* const outputs[] = { left.data(), right.data() };

    // The sine as a rotating phasor, renormalised each block.
    const auto step = juce::MathConstants<double>::twoPi * sineHz / sourceRate;
    const auto stepRe = std::cos (step), stepIm = std::sin (step);
    double re = 1.0, im = 0.0;

    FrequencyMeter frequency;
    frequency.expectedHz = sineHz * (1.0 + c.ppm * 1.0e-6);
    DelayMeter delays;

    juce::int64 blocksWritten = 0, polls = 0, callbacks = 0;
    bool correctionStayedZero = true;
    double settledCorrectionSum = 0.0;
    juce::int64 settledCallbacks = 0;
    // The threads wake a little late, by a fixed sequence of amounts; the device still plays
    // each block on time. The reader's polls sit off the host's grid, as a thread's would.
    juce::Random random (42);
    auto pollAt = 0.37 * c.pollSeconds;
    auto callbackAt = 0.0;

    for (;;)
    {
        const auto writeAt = (double) blocksWritten * hostPeriod;
        const auto next = std::min ({ writeAt, pollAt, callbackAt });

        if (next >= simulatedSeconds)
            break;

        clock.now = next;

        if (next == writeAt)
        {
            if (blocksWritten % impulseEveryBlocks == 0)
                pendingImpulses.push_back ((int) pendingLeft.size());

            for (int i = 0; i < hostBlock; ++i)
            {
                pendingLeft.push_back ((float) im);
                pendingRight.push_back (i == 0 && blocksWritten % impulseEveryBlocks == 0 ? 1.0f : 0.0f);
                const auto nextRe = re * stepRe - im * stepIm;
                im = re * stepIm + im * stepRe;
                re = nextRe;
            }

            const auto norm = std::sqrt (re * re + im * im);
            re /= norm;
            im /= norm;
            ++blocksWritten;
        }
        else if (next == pollAt)
        {
            playback.relayActivity (true);
            const auto stalled = next >= hostPeriod && next < hostPeriod + c.startStall;

            if (! pendingLeft.empty() && ! stalled)
            {
                for (const auto offset : pendingImpulses)
                    delays.arrivals.push_back (next + offset / sourceRate);

                playback.relayAudioRead (pendingLeft.data(), pendingRight.data(), (int) pendingLeft.size());
                pendingLeft.clear();
                pendingRight.clear();
                pendingImpulses.clear();
            }

            ++polls;
            pollAt = ((double) polls + 0.37) * c.pollSeconds + random.nextDouble() * c.lateness;
        }
        else
        {
            playback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, deviceBlock, {});
            const auto position = callbacks * deviceBlock;
            const auto settled = next >= settlingSeconds;
            frequency.add (left.data(), deviceBlock, position, settled);
            delays.target = playback.getTargetDelay();
            delays.add (right.data(), deviceBlock, position);
            correctionStayedZero = correctionStayedZero && playback.getDriftCorrection() == 0.0;

            if (settled)
            {
                settledCorrectionSum += playback.getDriftCorrection();
                ++settledCallbacks;
            }

            ++callbacks;
            callbackAt = (double) callbacks * devicePeriod + random.nextDouble() * c.lateness;
        }
    }

    const auto target = playback.getTargetDelay();
    const auto meanCorrectionPpm = settledCorrectionSum / (double) settledCallbacks * 1.0e6;
    const auto pollAllowance = c.pollSeconds;
    std::cout << "[ measured ] " << c.name << ": target delay " << target * 1000.0 << " ms, settled delay within "
              << delays.worstWindow * 1000.0 << " ms of it over each " << windowSeconds << " s (single impulses within "
              << delays.worstSingle * 1000.0 << " ms), frequency error up to " << frequency.worstError * 100.0
              << " %, mean correction " << meanCorrectionPpm << " ppm" << std::endl;
    RecordProperty ("targetDelayMs", juce::String (target * 1000.0, 3).toStdString());
    RecordProperty ("worstWindowDelayErrorMs", juce::String (delays.worstWindow * 1000.0, 3).toStdString());
    RecordProperty ("frequencyErrorPercent", juce::String (frequency.worstError * 100.0, 6).toStdString());

    EXPECT_EQ (playback.getUnderruns(), 0);
    EXPECT_EQ (playback.getOverruns(), 0);
    EXPECT_EQ (delays.unmatched, 0);
    const auto settledImpulses = (simulatedSeconds - settlingSeconds) / hostPeriod / impulseEveryBlocks;
    EXPECT_GT (delays.settledCount, 0.9 * settledImpulses) << "the impulses of the settled hour were all found";
    EXPECT_LT (delays.worstWindow, c.heldWithin) << "the held delay";
    EXPECT_LT (delays.worstSingle, c.heldWithin + pollAllowance + c.lateness) << "each block, give or take the reader's polling";
    EXPECT_GT (frequency.windows, 300);
    EXPECT_LT (frequency.worstError, 1.0e-4);
    EXPECT_LE (target, (double) hostBlock / sourceRate + (double) deviceBlock / deviceRate + 0.002 + 1.0e-9);

    if (equalClocks)
        EXPECT_TRUE (correctionStayedZero) << "equal clocks keep the copy path";
    else
        EXPECT_NEAR (meanCorrectionPpm, c.ppm, 2.0) << "the correction follows the drift";
}

INSTANTIATE_TEST_SUITE_P (Clocks, PlaybackDrift,
                          // Equal clocks never correct: the delay stays where priming put it, within
                          // the late threads' jitter of the target and well inside the dead band.
                          testing::Values (DriftCase { "RelayFaster100ppm", 48000.0, 100.0, 512, 512, 0.001, 0.0, 0.001 },
                                           DriftCase { "RelaySlower100ppm", 48000.0, -100.0, 512, 512, 0.001, 0.0, 0.001 },
                                           DriftCase { "RelayFaster500ppm", 48000.0, 500.0, 512, 512, 0.001, 0.0, 0.001 },
                                           DriftCase { "RelaySlower500ppm", 48000.0, -500.0, 512, 512, 0.001, 0.0, 0.001 },
                                           DriftCase { "EqualClocksOnLateThreads", 48000.0, 0.0, 512, 512, 0.001, 0.003, 0.002 },
                                           // ... and a start behind a stalled reader leaves it above the
                                           // target by the stall, still without leaving the copy path.
                                           DriftCase { "EqualClocksAfterAStalledStart", 48000.0, 0.0, 512, 512, 0.001, 0.0, 0.009, 0.005 },
                                           DriftCase { "Relay44100Faster100ppmPolledEvery5ms", 44100.0, 100.0, 512, 512, 0.005, 0.002, 0.001 },
                                           // An LV2 host announces 8192 and runs 1024-sample periods:
                                           // the delay follows the period, not the bound.
                                           DriftCase { "RelayFaster100ppmWithPeriodsBelowTheAnnouncedBlock", 48000.0, 100.0, 1024, 512, 0.005, 0.001, 0.001, 0.0, 8192 }),
                          [] (const testing::TestParamInfo<DriftCase>& info)
                          { return std::string (info.param.name); });
} // namespace

} // namespace playback_drift_tests
} // namespace
