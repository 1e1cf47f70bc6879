/*
 * Runs an audio plug-in instance on its own thread, block by block, feeding it a generated sine or
 * ramp signal and summarising what comes back. renderAll generates each block and keeps a copy of
 * the input. It sets the test play head and optional bypass from scripted block ranges, and times
 * processBlock under the instance's callback lock. It then classifies the output against the input
 * and folds the samples into peaks, sums, RMS and a hash. run then posts the completion to the
 * message thread, guarded by a shared flag that the destructor clears, so a renderer destroyed
 * first does not report.
 */
#include "BlockRenderer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <sys/resource.h>

// The alive flag is shared so that a completion already queued can tell whether this renderer
// still exists.
BlockRenderer::BlockRenderer (juce::AudioPluginInstance& instanceToDrive,
                              TestSignalPlayHead& playHeadToAdvance,
                              juce::int64 startSignalPosition,
                              RenderRequest requestToRun,
                              Completion onFinished)
    : juce::Thread ("audio")
    , instance (instanceToDrive)
    , playHead (playHeadToAdvance)
    , startPosition (startSignalPosition)
    , request (std::move (requestToRun))
    , completion (std::move (onFinished))
    , alive (std::make_shared<std::atomic<bool>> (true))
{
}

BlockRenderer::~BlockRenderer()
{
    // Cleared before stopping, so a completion queued by run does nothing once destruction has
    // begun. The thread then gets up to ten seconds to leave its loop.
    alive->store (false);
    stopThread (10000);
}

void BlockRenderer::start()
{
    startThread();
}

float BlockRenderer::testSignal (int channel, juce::int64 sampleIndex, double sampleRate) noexcept
{
    // Each channel gets its own pitch, 440 Hz times its number plus one, so channel 1 plays 880
    // Hz. The phase is reduced to one cycle in double before the sine, so large sample indices
    // keep their precision. The amplitude is 0.5.
    const auto frequency = 440.0 * (channel + 1);
    const auto phase = std::fmod ((double) sampleIndex * frequency / sampleRate, 1.0);
    return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * phase));
}

float BlockRenderer::rampSignal (int channel, juce::int64 sampleIndex) noexcept
{
    // A sawtooth that repeats every 2^23 samples. Sample 2^22 is 0.5 on channel 0 and −0.5 on
    // every other channel.
    constexpr juce::int64 period = 1 << 23;
    const auto value = (float) (sampleIndex % period) / (float) period;
    return channel == 0 ? value : -value;
}

const char* BlockRenderer::describe (BlockOutput output) noexcept
{
    // other breaks out to the shared return, which also answers any value outside the enum.
    switch (output)
    {
        case BlockOutput::passed:
            return "passed";
        case BlockOutput::silent:
            return "silent";
        case BlockOutput::other:
            break;
    }

    return "other";
}

void BlockRenderer::run()
{
    renderAll();

    // The lambda holds its own copy of the shared flag, which outlives the renderer, so the check
    // still works after this renderer is gone.
    auto flag = alive;
    juce::MessageManager::callAsync ([this, flag]
                                     {
                                         if (! flag->load())
                                             return;

                                         // The completion may delete this renderer, so nothing of it is used after.
                                         auto done = std::move (completion);
                                         // summary is moved out as well, because the completion
                                         // may destroy the member holding it.
                                         const auto result = std::move (summary);
                                         done (result); });
}

bool BlockRenderer::isPlayingBlock (int block) const noexcept
{
    return isInRanges (request.playRanges, block);
}

bool BlockRenderer::isInRanges (const std::vector<std::pair<int, int>>& ranges, int block) noexcept
{
    // Ranges are half-open: {2, 5} covers blocks 2, 3 and 4. An empty list covers no block.
    for (const auto& range : ranges)
        if (block >= range.first && block < range.second)
            return true;

    return false;
}

bool BlockRenderer::waitUntilDue (double dueMs)
{
    // Short naps, so that stopping the thread is never held up by a long block.
    for (;;)
    {
        // Returns true as soon as the counter reaches dueMs, at once if it already has. Returns
        // false if the thread is asked to exit first.
        const auto remaining = dueMs - juce::Time::getMillisecondCounterHiRes();

        if (remaining <= 0.0)
            return true;

        if (threadShouldExit())
            return false;

        std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (juce::jmin (remaining, 20.0)));
    }
}

namespace
{
// A block passes when every output channel is byte-identical to the input generated for it. It is
// silent when every output sample is zero, and other otherwise. Pass is checked first: channels
// beyond the plug-in's inputs were fed zeros, so a plug-in with no inputs that outputs zeros
// counts as passed, not silent.
BlockOutput classify (const juce::AudioBuffer<float>& output, int numOutputs, const std::vector<std::vector<float>>& input, int numSamples)
{
    auto passed = true;
    auto silent = true;

    for (int channel = 0; channel < numOutputs; ++channel)
    {
        const auto* out = output.getReadPointer (channel);

        // memcmp compares bits, so a -0.0 in place of 0.0 breaks a pass even though == would
        // accept it.
        if (passed && std::memcmp (out, input[(size_t) channel].data(), (size_t) numSamples * sizeof (float)) != 0)
            passed = false;

        for (int i = 0; silent && i < numSamples; ++i)
            silent = out[i] == 0.0f;
    }

    return passed ? BlockOutput::passed : (silent ? BlockOutput::silent : BlockOutput::other);
}
} // namespace

void BlockRenderer::renderAll()
{
    const auto sampleRate = instance.getSampleRate();
    // A positive period can only shrink the instance's block size. A period of 128 with a
    // 512-sample instance renders 128-sample blocks.
    const auto blockSize = request.period > 0 ? juce::jmin (request.period, instance.getBlockSize()) : instance.getBlockSize();
    const auto numInputs = instance.getTotalNumInputChannels();
    const auto numOutputs = instance.getTotalNumOutputChannels();
    const auto numBlocks = request.numBlocks;

    // Set before the preparation check, so an early return still reports where the signal stands.
    summary.endSignalPosition = startPosition;

    if (sampleRate <= 0.0 || blockSize <= 0)
    {
        summary.error = "the instance is not prepared";
        return;
    }

    // Everything is allocated before the first block, so the loop itself never allocates.
    const auto numChannels = juce::jmax (1, numInputs, numOutputs);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    // input keeps the generated samples because processBlock overwrites the buffer in place.
    std::vector<std::vector<float>> input ((size_t) numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<double> sumOfSquares ((size_t) numOutputs, 0.0);
    summary.peak.assign ((size_t) numOutputs, 0.0);
    summary.sum.assign ((size_t) numOutputs, 0.0);

    if (request.reportBlocks)
        summary.blockReports.reserve ((size_t) numBlocks);

    // The dump holds only the first two channels, sized for every requested block. Without a
    // writer it has no channels, so the copy below is skipped.
    constexpr int dumpChannels = 2;
    juce::AudioBuffer<float> dump;

    if (request.dumpWriter != nullptr)
    {
        dump.setSize (dumpChannels, numBlocks * blockSize);
        dump.clear();
    }

    const auto previouslyPlaying = playHead.isPlaying();
    // The play head's flag is scripted only when play ranges are given; otherwise this run leaves
    // it alone.
    const auto scripted = ! request.playRanges.empty();

    if (request.offline)
        instance.setNonRealtime (true);

    // The hash's starting value; the four bytes of each finite output sample are folded in below.
    juce::uint64 hash = 14695981039346656037ull;
    auto position = startPosition;
    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    // Block n is due at the start time plus n × blockMs, so 512 samples at 48 kHz make each block
    // 10.67 ms.
    const auto blockMs = 1000.0 * blockSize / sampleRate;

    for (int block = 0; block < numBlocks && ! threadShouldExit(); ++block)
    {
        if (request.realtime)
        {
            const auto due = startTime + block * blockMs;

            // A stop request while waiting ends the run at a block boundary.
            if (! waitUntilDue (due))
                break;

            summary.maxLateMs = juce::jmax (summary.maxLateMs, juce::Time::getMillisecondCounterHiRes() - due);
        }

        midi.clear();

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);

            for (int i = 0; i < blockSize; ++i)
                samples[i] = channel >= numInputs ? 0.0f
                             : request.ramp       ? rampSignal (channel, position + i)
                                                  : testSignal (channel, position + i, sampleRate);

            std::memcpy (input[(size_t) channel].data(), samples, (size_t) blockSize * sizeof (float));

            if (channel < dump.getNumChannels())
                dump.copyFrom (channel, block * blockSize, samples, blockSize);
        }

        // The plug-in reads the play head inside processBlock, so the flag must be this block's by then.
        if (scripted)
            playHead.setPlaying (isPlayingBlock (block));

        // The plug-in sees the parameter's new value in the block it is set for: JUCE's hosting
        // hands it over with that block's process call.
        if (! request.bypassRanges.empty())
            if (auto* bypass = instance.getBypassParameter())
                if (const auto value = isInRanges (request.bypassRanges, block) ? 1.0f : 0.0f; bypass->getValue() != value)
                    bypass->setValueNotifyingHost (value);

        playHead.beginBlock();
        const auto playing = playHead.isPlaying();
        double blockEnd = 0.0;

        {
            const juce::ScopedLock lock (instance.getCallbackLock());
            rusage before {}, after {};
            // getrusage on this thread counts context switches around the call. No involuntary
            // switch means the timing was not preempted. A voluntary switch means the thread
            // waited for something during the block.
            getrusage (RUSAGE_THREAD, &before);
            const auto blockStart = juce::Time::getMillisecondCounterHiRes();

            // A suspended instance is not called. Its cleared buffer is classified like any other
            // output.
            if (instance.isSuspended())
                buffer.clear();
            else
                instance.processBlock (buffer, midi);

            blockEnd = juce::Time::getMillisecondCounterHiRes();
            getrusage (RUSAGE_THREAD, &after);

            const auto blockMs = blockEnd - blockStart;
            summary.maxBlockMs = juce::jmax (summary.maxBlockMs, blockMs);

            if (after.ru_nivcsw == before.ru_nivcsw)
                summary.maxUnpreemptedBlockMs = juce::jmax (summary.maxUnpreemptedBlockMs, blockMs);

            summary.waitingBlocks += after.ru_nvcsw != before.ru_nvcsw ? 1 : 0;
        }

        // midi is cleared before each block, so this counts the events the plug-in left in it.
        summary.midiOut += midi.getNumEvents();

        const auto output = classify (buffer, numOutputs, input, blockSize);
        summary.passedBlocks += output == BlockOutput::passed ? 1 : 0;
        summary.silentBlocks += output == BlockOutput::silent ? 1 : 0;
        summary.otherBlocks += output == BlockOutput::other ? 1 : 0;
        summary.playingBlocks += playing ? 1 : 0;

        if (request.reportBlocks)
            summary.blockReports.push_back ({ block, playing, output, blockEnd });

        for (int channel = 0; channel < numOutputs; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            const auto c = (size_t) channel;

            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = samples[i];

                // Non-finite samples are counted and kept out of the peaks, sums and hash. They
                // still count in the RMS divisor, summary.samples.
                if (! std::isfinite (value))
                {
                    ++summary.nonFinite;
                    continue;
                }

                summary.peak[c] = juce::jmax (summary.peak[c], (double) std::abs (value));
                summary.sum[c] += value;
                sumOfSquares[c] += (double) value * value;

                // The float's bit pattern is hashed one byte at a time, low byte first, so any
                // changed bit of the output changes the hash.
                juce::uint32 bits = 0;
                std::memcpy (&bits, &value, sizeof (bits));

                for (int byte = 0; byte < 4; ++byte)
                {
                    hash ^= (bits >> (8 * byte)) & 0xff;
                    hash *= 1099511628211ull;
                }
            }
        }

        playHead.advance (blockSize);
        position += blockSize;
        ++summary.blocks;
    }

    summary.milliseconds = juce::Time::getMillisecondCounterHiRes() - startTime;

    if (request.offline)
        instance.setNonRealtime (false);

    // The play ranges belong to this run; the transport command's flag holds again after it.
    if (scripted)
        playHead.setPlaying (previouslyPlaying);

    // Counts only the blocks actually rendered, so a stopped run reports its shortened length.
    summary.samples = (juce::int64) summary.blocks * blockSize;
    summary.endSignalPosition = position;
    summary.hash = hash;
    summary.rms.resize ((size_t) numOutputs);

    for (size_t c = 0; c < sumOfSquares.size(); ++c)
        summary.rms[c] = summary.samples > 0 ? std::sqrt (sumOfSquares[c] / (double) summary.samples) : 0.0;

    if (request.dumpWriter != nullptr)
        writeDump (dump, summary.blocks * blockSize);
}

void BlockRenderer::writeDump (const juce::AudioBuffer<float>& input, int numSamples)
{
    // A 32-bit WavAudioFormat writer stores IEEE floats as they are, so the file holds the exact input.
    constexpr int chunk = 65536;
    auto written = true;

    // Writes in chunks of 65536 samples and stops at the first failed write.
    for (int start = 0; start < numSamples && written; start += chunk)
        written = request.dumpWriter->writeFromAudioSampleBuffer (input, start, juce::jmin (chunk, numSamples - start));

    // Flushed even after a failed write; written stays false if either step failed.
    written = request.dumpWriter->flush() && written;
    request.dumpWriter.reset(); // finalises the header

    // dumpedSamples is set only when everything was written. An error already in the summary is
    // kept.
    if (written)
        summary.dumpedSamples = numSamples;
    else if (summary.error.isEmpty())
        summary.error = "cannot write the dump";
}
