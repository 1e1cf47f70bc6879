#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSignalPlayHead.h"

#include <functional>
#include <memory>
#include <vector>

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
                   int numBlocksToRender,
                   Completion onFinished);

    ~BlockRenderer() override;

    void start();

    static float testSignal (int channel, juce::int64 sampleIndex, double sampleRate) noexcept;

private:
    void run() override;
    void renderAll();

    juce::AudioPluginInstance& instance;
    TestSignalPlayHead& playHead;
    const juce::int64 startPosition;
    const int numBlocks;
    Completion completion;
    RenderSummary summary;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockRenderer)
};
