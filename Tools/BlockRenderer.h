#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSignalPlayHead.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** How one `process` command wants its blocks rendered. */
struct RenderRequest
{
    int numBlocks = 0;

    /** Paced at the audio clock (block k due at start + k * blockSize / rate) instead of as fast as possible. */
    bool realtime = false;

    /** setNonRealtime (true) for the run, false after it. */
    bool offline = false;

    /** Feeds rampSignal() instead of testSignal(): every sample tells its own index, so a copy of the stream
        shows exactly which samples it lost or repeated. */
    bool ramp = false;

    /** Blocks [first, second) of the run are played; when empty, the play head's current flag is kept. */
    std::vector<std::pair<int, int>> playRanges;

    /** Blocks [first, second) of the run are bypassed through the plug-in's bypass parameter, as a
        DAW's bypass button does; when empty, the parameter is left alone. */
    std::vector<std::pair<int, int>> bypassRanges;

    /** Keeps one BlockReport per block. */
    bool reportBlocks = false;

    /** Samples per processBlock call, shorter than the prepared block as hosts that announce
        only a bound call (0: the prepared block). */
    int period = 0;

    /** When set, receives the run's whole input once the blocks are done (32-bit float, bit-exact). */
    std::unique_ptr<juce::AudioFormatWriter> dumpWriter;
};

/** How a block's output compares with its input. */
enum class BlockOutput
{
    passed, // every sample bit-identical to the input
    silent, // every sample 0
    other
};

struct BlockReport
{
    int index = 0;
    bool playing = false;
    BlockOutput output = BlockOutput::other;

    /** When processBlock returned, on the monotonic millisecond clock every process shares
        (juce::Time::getMillisecondCounterHiRes), so tests can line blocks up with their own events. */
    double endedAtMs = 0.0;
};

/** What one run of processBlock calls produced, per output channel. */
struct RenderSummary
{
    int blocks = 0;
    juce::int64 samples = 0;
    double milliseconds = 0.0;
    std::vector<double> peak, rms, sum;
    juce::int64 nonFinite = 0;
    juce::uint64 hash = 0;
    int midiOut = 0;
    juce::int64 endSignalPosition = 0;
    int passedBlocks = 0, silentBlocks = 0, otherBlocks = 0, playingBlocks = 0;
    double maxLateMs = 0.0;
    double maxBlockMs = 0.0; // the longest processBlock call, wall time

    /** The longest processBlock call during which the scheduler did not take the CPU away
        from the thread: what the plug-in itself took, on a busy machine too. */
    double maxUnpreemptedBlockMs = 0.0;

    /** processBlock calls during which the thread gave up the CPU itself (a voluntary context
        switch: it waited on a lock, a pipe, a sleep, a page from disk...). */
    int waitingBlocks = 0;
    juce::int64 dumpedSamples = 0;
    std::vector<BlockReport> blockReports;
    juce::String error;
};

/** Feeds blocks of a deterministic test signal through an instance on its own "audio" thread, the way a host's
    audio callback would, so the plug-in sees a real audio thread while the message loop keeps running.

    Input, channel c, sample k: 0.5 * sin (2 pi * 440 Hz * (c + 1) * k / rate), with k continuing from
    startSignalPosition. The completion is called on the message thread, unless the renderer was deleted first.
*/
class BlockRenderer : private juce::Thread
{
public:
    using Completion = std::function<void (const RenderSummary&)>;

    BlockRenderer (juce::AudioPluginInstance& instanceToDrive,
                   TestSignalPlayHead& playHeadToAdvance,
                   juce::int64 startSignalPosition,
                   RenderRequest requestToRun,
                   Completion onFinished);

    ~BlockRenderer() override;

    void start();

    static float testSignal (int channel, juce::int64 sampleIndex, double sampleRate) noexcept;

    /** (sampleIndex mod 2^23) / 2^23 on channel 0 and its negation on the others: exact in a float. */
    static float rampSignal (int channel, juce::int64 sampleIndex) noexcept;

    static const char* describe (BlockOutput) noexcept;

private:
    void run() override;
    void renderAll();
    bool waitUntilDue (double dueMs);
    void writeDump (const juce::AudioBuffer<float>& input, int numSamples);
    bool isPlayingBlock (int block) const noexcept;
    static bool isInRanges (const std::vector<std::pair<int, int>>& ranges, int block) noexcept;

    juce::AudioPluginInstance& instance;
    TestSignalPlayHead& playHead;
    const juce::int64 startPosition;
    RenderRequest request;
    Completion completion;
    RenderSummary summary;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockRenderer)
};
